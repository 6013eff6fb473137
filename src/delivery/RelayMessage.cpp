// Relay messages from a message source; see RelayMessage.h.
#include "delivery/RelayMessage.h"

#include <ctime>

#include "core/Errors.h"
#include "delivery/SmtpClient.h"

// Builds one relay message in three steps: it rejects a line break in any header field, assembles
// the default header block for the source to edit, then writes each header, the empty line and
// every body line with CR LF after it.
std::string RelayMessageText(TMessageSource& source, TMessageInput input) {
  const std::pair<const char*, const std::string*> values[] = {{"HdrFrom", &input.headerFrom},
                                                               {"HdrTo", &input.headerTo},
                                                               {"HdrSubject", &input.subject},
                                                               {"CharSet", &input.charSet}};
  // A CR or LF here would begin a new header line, so the check runs before anything is built, and
  // the text names the field, e.g. "HdrSubject contains a line break".
  for (const auto& [name, value] : values)
    if (value->find_first_of("\r\n") != std::string::npos)
      throw EQuillcastError(std::string(name) + " contains a line break");
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::vector<std::string> headers = {
      "From: " + input.headerFrom,
      "To: " + input.headerTo,
      "Subject: " + input.subject,
      "Mime-Version: 1.0",
      std::string("Content-Type: ") + (input.contentType == ctHTML ? "text/html" : "text/plain") + "; charset=\"" +
          (input.charSet.empty() ? std::string("iso-8859-1") : input.charSet) + "\"",
      "Date: " + SmtpDateText(local),
  };
  // The attachments are cleared before the input reaches the source, so the source never sees any.
  input.attachments.clear();
  const std::unique_ptr<TDeliveryMessage> message = source.Message(std::move(input));
  // The source may edit or replace this list before it is written out.
  message->Headers(headers);
  std::string text;
  for (const std::string& header : headers) text += header + "\r\n";
  // This empty line separates the header block from the body.
  text += "\r\n";
  std::string line;
  while (message->NextLine(line)) text += line + "\r\n";
  return text;
}

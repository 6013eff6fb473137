// What a delivery worker sends to one recipient: TMessageSource makes, per recipient, the
// TDeliveryMessage that gives the header block and the body lines. The worker asks nothing
// else for message text, so a different builder changes every message by being set on the
// engine (TSmtpRelayServer::SetMessageSource). TPlainMessageSource is the one used by default.
// Standard C++ only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

enum TContentType { ctHTML = 0, ctPlainText = 1 };

// The longest line a message may carry, without its CR LF (RFC 5322 section 2.1.1).
constexpr size_t MaxMessageLine = 998;

// Everything the engine and its OnGetData handler decided for one recipient's message.
struct TMessageInput {
  int recipientIndex = 0;
  int tag = 0;
  std::string address;      // the envelope recipient
  std::string envelopeFrom;  // MAIL FROM
  std::string headerFrom;
  std::string headerTo;
  std::string subject;
  std::string charSet;
  TContentType contentType = ctPlainText;
  std::vector<std::string> body;  // one entry per line, as given
  std::vector<std::string> attachments;
};

// One recipient's message, asked for its lines while it is being sent.
class TDeliveryMessage {
public:
  virtual ~TDeliveryMessage() = default;
  // The header block the SMTP client assembled (From, To, Subject, Mime-Version, Content-Type,
  // Date, without the empty line that ends it), to edit or replace. Lines must hold no CR or LF
  // except where a header is folded on purpose (CR LF followed by a space or tab).
  virtual void Headers(std::vector<std::string>& lines) = 0;
  // The next body line, without line break; false when the body is finished. Lines are at most
  // MaxMessageLine octets and hold no CR or LF.
  virtual bool NextLine(std::string& line) = 0;
  // True when the message can be sent now. Otherwise false, and `ready` is called later, once,
  // from the event loop of the thread that asked, when it can (a message whose signature is
  // still being made elsewhere); it is not called when the message is destroyed first. The
  // worker asks before DATA, so it never blocks its thread on a message.
  virtual bool WhenReady(std::function<void()> ready) {
    (void)ready;
    return true;
  }
};

class TMessageSource {
public:
  virtual ~TMessageSource() = default;
  virtual std::unique_ptr<TDeliveryMessage> Message(TMessageInput input) = 0;
  // True when the SMTP client adds the attachments as MIME parts after the body lines; a
  // source that builds its own MIME structure returns false and the client attaches nothing.
  virtual bool ClientAttaches() const { return true; }
  // False for a source whose messages cannot carry the engine's Attachments: the engine then
  // refuses to start with any.
  virtual bool SendsAttachments() const { return true; }
};

// The position of the first line break (CR LF, LF or a bare CR) at or after `from`, or npos.
size_t FindLineBreak(const std::string& text, size_t from);

// Splits one body text into lines that can travel: a line break (CR LF, LF or a bare CR)
// ends a line, and a line longer than the limit is broken after its last space or tab within
// the limit (after the limit's last octet when it has none). Nothing is removed or changed:
// joining the pieces of one over-long line gives it back. Lines that start with "." get one
// octet less, for the dot that the SMTP client puts in front of them.
std::vector<std::string> SplitMessageLine(const std::string& text, size_t limit = MaxMessageLine);

// The message as the header block of the SMTP client and the body lines given, each split with
// SplitMessageLine.
class TPlainMessageSource : public TMessageSource {
public:
  std::unique_ptr<TDeliveryMessage> Message(TMessageInput input) override;
};

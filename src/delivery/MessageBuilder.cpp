// The message builder; see MessageBuilder.h. Header order: From, To, Subject, Date, Message-ID,
// MIME-Version, Content-Type, Content-Transfer-Encoding (single part), List-Unsubscribe; a
// signature goes in front of them all.
#include "delivery/MessageBuilder.h"

#include "delivery/HtmlText.h"
#include "delivery/QuotedPrintable.h"

#include <atomic>
#include <cstdio>
#include <random>

namespace {

const char HexDigits[] = "0123456789ABCDEF";

// A CR or LF would end the header line early and start another, so such values are rejected before
// anything is built.
void CheckOneLine(const char* what, const std::string& value) {
  if (value.find_first_of("\r\n") != std::string::npos)
    throw EMessageError(std::string(what) + " contains a line break");
}

// required only governs the empty check; an optional empty address passes. The length limit is
// MaxAddress, 254.
void CheckAddress(const char* what, const std::string& address, bool required) {
  CheckOneLine(what, address);
  if (required && address.empty()) throw EMessageError(std::string(what) + " is empty");
  if (address.size() > TMessageBuilder::MaxAddress)
    throw EMessageError(std::string(what) + " is longer than " + std::to_string(TMessageBuilder::MaxAddress) +
                        " characters");
}

// Accepts ASCII letters, digits, hyphen and dot, with no leading, trailing or doubled dot.
// Anything else, such as an underscore, makes Build fall back to "localhost".
bool IsDomainName(const std::string& domain) {
  if (domain.empty() || domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string::npos)
    return false;
  for (unsigned char c : domain)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
      return false;
  return true;
}

// The address as it stands in a mailto: URL inside angle brackets: everything but letters,
// digits and a few marks percent-encoded, so the URL cannot end early or split in two.
std::string MailtoAddress(const std::string& address) {
  std::string out;
  for (unsigned char c : address) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::string_view("-._~!$'*+@").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble, then low. A space (0x20) becomes "%20" and '>' becomes "%3E".
      out += HexDigits[c >> 4];
      out += HexDigits[c & 15];
    }
  }
  return out;
}

// Escapes the four characters special in element text and attribute values; here it guards the
// subject inside <title>.
std::string HtmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Looks only at the first non-blank line. Up to nine of its characters are lowercased and tested
// for a "<html" prefix or exactly "<!doctype". "<!DOCTYPE html>" gives "<!doctype" and "<HTML
// lang=x>" gives "<html lan", so both match. A leading comment line or all-blank input gives
// false.
bool IsWholeDocument(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    std::string start;
    for (size_t i = first; i < line.size() && start.size() < 9; ++i)
      start += static_cast<char>(line[i] >= 'A' && line[i] <= 'Z' ? line[i] + 32 : line[i]);
    return start.rfind("<html", 0) == 0 || start == "<!doctype";
  }
  return false;
}

// The converter's fragment inside html, head and body.
std::vector<std::string> HtmlDocument(const std::vector<std::string>& lines, const std::string& subject,
                                      const std::string& charSet) {
  if (IsWholeDocument(lines)) return lines;
  std::vector<std::string> out;
  out.reserve(lines.size() + 8);
  out.push_back("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">");
  out.push_back("<html>");
  out.push_back("<head>");
  out.push_back("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + charSet + "\">");
  out.push_back("<title>" + HtmlEscaped(subject) + "</title>");
  out.push_back("</head>");
  out.push_back("<body>");
  out.insert(out.end(), lines.begin(), lines.end());
  out.push_back("</body>");
  out.push_back("</html>");
  return out;
}

// Takes lines by value so a temporary can be passed in; each line is then moved into `to`.
void Append(std::vector<std::string>& to, std::vector<std::string> lines) {
  for (std::string& line : lines) to.push_back(std::move(line));
}

// One text part's body: its transfer encoding and its lines. A part inside a multipart body is
// also encoded when one of its lines would read as the boundary.
struct TEncodedText {
  const char* encoding;
  std::vector<std::string> lines;
};

// The boundary test runs only when a boundary is given and the content alone needs no
// quoted-printable. Any line starting with "--" plus the boundary counts, whatever follows it.
TEncodedText EncodeText(std::vector<std::string> lines, const std::string& boundary = {}) {
  bool quoted = NeedsQuotedPrintable(lines);
  if (!quoted && !boundary.empty()) {
    const std::string delimiter = "--" + boundary;
    for (const std::string& line : lines)
      if (line.compare(0, delimiter.size(), delimiter) == 0) quoted = true;
  }
  if (quoted) return {"quoted-printable", QuotedPrintableLines(lines)};
  return {"7bit", std::move(lines)};
}

}  // namespace

// The tag is drawn once per source, and the counter lives in a shared TIds, so all copies of the
// returned function share one sequence. fetch_add gives each call its own number, even across
// threads. The ids look like "<seconds>.<16 hex digits>.<counter in hex>".
TStampSource SystemStampSource() {
  struct TIds {
    std::atomic<unsigned long long> next{0};
    std::string tag;
  };
  auto ids = std::make_shared<TIds>();
  std::random_device random;
  // Two random_device draws are combined into one 64-bit value; the first is shifted into the
  // upper half.
  const unsigned long long bits = (static_cast<unsigned long long>(random()) << 32) ^ random();
  char tag[32];
  std::snprintf(tag, sizeof tag, "%016llx", bits);
  ids->tag = tag;
  return [ids] {
    TMessageStamp stamp;
    stamp.Time = std::time(nullptr);
    stamp.ZoneMinutes = LocalZoneMinutes(stamp.Time);
    // 96 bytes hold at most 20 digits of time, a 16-digit tag, 16 hex counter digits, two dots and
    // the terminator.
    char id[96];
    std::snprintf(id, sizeof id, "%lld.%s.%llx", static_cast<long long>(stamp.Time), ids->tag.c_str(),
                  ids->next.fetch_add(1));
    stamp.UniqueId = id;
    return stamp;
  };
}

std::string TBuiltMessage::Text() const {
  // Presizes for every line plus its CR LF, and 2 for the empty separator line, so the appends do
  // not reallocate.
  size_t size = 2;
  for (const std::string& line : Header) size += line.size() + 2;
  for (const std::string& line : Body) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const std::string& line : Header) text.append(line).append("\r\n");
  text += "\r\n";
  for (const std::string& line : Body) text.append(line).append("\r\n");
  return text;
}

// A line starting with a space or tab continues the previous field and is joined with CR LF,
// keeping the fold. An empty line, or any line before the first field, starts a new entry.
std::vector<std::string> TBuiltMessage::Fields() const {
  std::vector<std::string> fields;
  for (const std::string& line : Header) {
    if (!fields.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t'))
      fields.back().append("\r\n").append(line);
    else
      fields.push_back(line);
  }
  return fields;
}

TMessageBuilder::TMessageBuilder(TStampSource stamps) : m_stamps(std::move(stamps)) {}

void TMessageBuilder::SetCharSet(const std::string& charSet) {
  CheckOneLine("CharSet", charSet);
  // Allows 1 to 40 characters from letters, digits and - _ . : +. A space or quote fails, since
  // the name is written inside quotes in Content-Type.
  bool valid = !charSet.empty() && charSet.size() <= 40;
  for (unsigned char c : charSet)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
          c == '.' || c == ':' || c == '+'))
      valid = false;
  if (!valid) throw EMessageError("CharSet is not a charset name");
  m_charSet = charSet;
}

TBuiltMessage TMessageBuilder::Build(const TMessageParts& parts) const {
  CheckAddress("FromAddress", parts.From.address, true);
  CheckOneLine("FromName", parts.From.displayName);
  CheckAddress("ToAddress", parts.To.address, true);
  CheckOneLine("ToName", parts.To.displayName);
  CheckOneLine("Subject", parts.Subject);
  CheckAddress("ReturnAddress", parts.ReturnAddress, false);

  // One stamp per message: its UniqueId feeds both the Message-ID and the MIME boundary.
  const TMessageStamp stamp = m_stamps();
  std::string domain = AddressDomain(parts.From.address);
  if (!IsDomainName(domain)) domain = "localhost";

  TBuiltMessage message;
  message.MessageId = "<" + stamp.UniqueId + "@" + domain + ">";
  std::vector<std::string>& header = message.Header;
  Append(header, MailboxField("From", parts.From, m_charSet));
  Append(header, MailboxField("To", parts.To, m_charSet));
  Append(header, UnstructuredField("Subject", parts.Subject, m_charSet));
  header.push_back("Date: " + MailDateText(stamp.Time, stamp.ZoneMinutes));
  Append(header, WordsField("Message-ID", {message.MessageId}));
  header.push_back("MIME-Version: 1.0");
  const std::string textType = "text/plain; charset=\"" + m_charSet + "\"";

  if (parts.Format == bfPlainText) {
    TEncodedText text = EncodeText(TextLines(parts.Body));
    header.push_back("Content-Type: " + textType);
    header.push_back(std::string("Content-Transfer-Encoding: ") + text.encoding);
    message.Body = std::move(text.lines);
  } else {
    // The boundary comes from the unique id. EncodeText still checks every part line against it,
    // because a body line could begin the same way.
    const std::string boundary = "=_qc_" + stamp.UniqueId;
    const std::vector<std::string> html = TextLines(HtmlDocument(parts.Body, parts.Subject, m_charSet));
    TEncodedText text =
        EncodeText(parts.PlainText.empty() ? HtmlToTextLines(html) : TextLines(parts.PlainText), boundary);
    TEncodedText markup = EncodeText(html, boundary);
    Append(header, WordsField("Content-Type", {"multipart/alternative;", "boundary=\"" + boundary + "\""}));
    std::vector<std::string>& body = message.Body;
    body.reserve(text.lines.size() + markup.lines.size() + 12);
    body.push_back("This is a multi-part message in MIME format.");
    body.emplace_back();
    body.push_back("--" + boundary);
    body.push_back("Content-Type: " + textType);
    body.push_back(std::string("Content-Transfer-Encoding: ") + text.encoding);
    body.emplace_back();
    Append(body, std::move(text.lines));
    body.emplace_back();  // each part ends with a line break of its own
    body.push_back("--" + boundary);
    body.push_back("Content-Type: text/html; charset=\"" + m_charSet + "\"");
    body.push_back(std::string("Content-Transfer-Encoding: ") + markup.encoding);
    body.emplace_back();
    Append(body, std::move(markup.lines));
    body.emplace_back();
    body.push_back("--" + boundary + "--");
  }

  if (!parts.ReturnAddress.empty())
    Append(header, WordsField("List-Unsubscribe", {"<mailto:" + MailtoAddress(parts.ReturnAddress) +
                                                   "?subject=unsubscribe>"}));
  // Signing comes last, after the body and every other header line are final. The signature lines
  // are then inserted in front.
  if (m_signer) {
    std::vector<std::string> signature = m_signer->Sign(message);
    header.insert(header.begin(), std::make_move_iterator(signature.begin()),
                  std::make_move_iterator(signature.end()));
  }
  return message;
}

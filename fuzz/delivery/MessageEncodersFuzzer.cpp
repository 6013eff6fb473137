// Any bytes as subject, display name and body of a message: the quoted-printable lines and the
// header fields keep their limits (76 and 998 octets, encoded words of 75, folds that begin with
// a space) and decode, with the strict decoders below, to exactly what was given (display names
// with their blanks normalized); merge fields leave text without placeholders alone; a built
// message has no line over 998 octets and refuses CR or LF in a header value.
#include "delivery/HeaderEncoding.h"
#include "delivery/HtmlText.h"
#include "delivery/MergeFields.h"
#include "delivery/MessageBuilder.h"
#include "delivery/QuotedPrintable.h"
#include "BuiltTextModel.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "=XX" with upper-case digits, or a printable character; anything else aborts.
std::string DecodeEscapes(std::string_view text, bool underscoreIsSpace) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      Check(i + 2 < text.size());
      const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
      Check(high >= 0 && low >= 0);
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      Check((c >= 33 && c <= 126) || c == ' ' || c == '\t');
      out += underscoreIsSpace && c == '_' ? ' ' : c;
    }
  }
  return out;
}

// Quoted-printable lines back to text: every line but a soft-broken one ends with a line break.
std::string DecodeQuotedPrintable(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    Check(line.size() <= MaxQuotedPrintableLine);
    Check(line.rfind("From ", 0) != 0);
    const bool soft = !line.empty() && line.back() == '=';  // an escape never ends in "="
    if (!soft) Check(line.empty() || (line.back() != ' ' && line.back() != '\t'));
    out += DecodeEscapes(soft ? std::string_view(line).substr(0, line.size() - 1) : std::string_view(line), false);
    if (!soft) out += '\n';
  }
  return out;
}

// The text of "=?iso-8859-1?Q?...?=", or false when the token is no encoded word.
bool DecodeWord(std::string_view token, std::string& text) {
  static const std::string_view prefix = "=?iso-8859-1?Q?";
  if (token.size() < prefix.size() + 2 || token.substr(0, prefix.size()) != prefix ||
      token.substr(token.size() - 2) != "?=")
    return false;
  Check(token.size() <= MaxEncodedWord);
  const std::string_view inner = token.substr(prefix.size(), token.size() - prefix.size() - 2);
  Check(!inner.empty() && inner.find('?') == std::string_view::npos && inner.find(' ') == std::string_view::npos);
  text = DecodeEscapes(inner, true);
  return true;
}

// A folded field's value with its continuation lines joined and the blank after the colon gone;
// checks the line limits on the way.
std::string Unfolded(const std::vector<std::string>& lines, std::string_view name) {
  Check(!lines.empty() && lines[0].compare(0, name.size() + 1, std::string(name) + ":") == 0);
  std::string value;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    Check(line.size() <= MaxMailLine && line.find_first_of("\r\n") == std::string::npos);
    if (i > 0) Check(!line.empty() && line[0] == ' ' && line.find_first_not_of(' ') != std::string::npos);
    value += i == 0 ? line.substr(name.size() + 1) : line;
  }
  if (!value.empty()) {
    Check(value[0] == ' ');
    value.erase(0, 1);
  }
  return value;
}

// Words between single spaces; the blank between two encoded words is dropped (RFC 2047 6.2).
std::string DecodeWords(std::string_view value) {
  std::string out;
  if (value.empty()) return out;
  bool previousEncoded = false;
  size_t start = 0;
  bool first = true;
  while (start <= value.size()) {
    size_t space = value.find(' ', start);
    if (space == std::string_view::npos) space = value.size();
    const std::string_view token = value.substr(start, space - start);
    Check(!token.empty());
    std::string text;
    const bool encoded = DecodeWord(token, text);
    if (!first && !(encoded && previousEncoded)) out += ' ';
    out += encoded ? text : std::string(token);
    previousEncoded = encoded;
    first = false;
    start = space + 1;
  }
  return out;
}

std::string DecodePhrase(std::string_view phrase) {
  if (!phrase.empty() && phrase[0] == '"') {
    Check(phrase.size() >= 2 && phrase.back() == '"');
    std::string out;
    for (size_t i = 1; i + 1 < phrase.size(); ++i) {
      if (phrase[i] == '\\') ++i;
      Check(i + 1 < phrase.size());
      out += phrase[i];
    }
    return out;
  }
  return DecodeWords(phrase);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes cut the rest into subject, display name and body.
  const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t a = rest.size() * data[0] / 256, b = a + (rest.size() - a) * data[1] / 256;
  const std::string subject = rest.substr(0, a), name = rest.substr(a, b - a), body = rest.substr(b);

  const std::vector<std::string> lines = TextLines({body});
  for (const std::string& line : lines) Check(line.find_first_of("\r\n") == std::string::npos);
  std::string joined;
  for (const std::string& line : lines) joined += line + "\n";
  Check(DecodeQuotedPrintable(QuotedPrintableLines(lines)) == joined);

  const std::string oneLineSubject = WithoutLineBreaks(subject);
  Check(DecodeWords(Unfolded(UnstructuredField("Subject", oneLineSubject, "iso-8859-1"), "Subject")) ==
        oneLineSubject);

  const std::vector<std::string> from = MailboxField("From", {"a@b.example", name}, "iso-8859-1");
  const std::string value = Unfolded(from, "From");
  if (NormalizedName(name).empty()) {
    Check(value == "a@b.example");
  } else {
    const std::string suffix = " <a@b.example>";
    Check(value.size() > suffix.size() && value.compare(value.size() - suffix.size(), suffix.size(), suffix) == 0);
    Check(DecodePhrase(std::string_view(value).substr(0, value.size() - suffix.size())) == NormalizedName(name));
  }

  const TMergeValues values{name, subject, "M"};
  if (!HasMergeFields(body)) Check(FillMergeFields(body, values, mtHTML) == body);
  for (const std::string& line : FillMergeFields(lines, values)) (void)line;
  for (const std::string& line : HtmlToTextLines(lines)) Check(line.find_first_of("\r\n") == std::string::npos);

  TMessageParts parts;
  parts.From = {"press@acme.example", name};
  parts.To = {"editor@daily.example", subject.substr(0, 40)};
  parts.Subject = subject;
  parts.Format = data[0] & 1 ? bfHTML : bfPlainText;
  parts.Body = {body};
  parts.ReturnAddress = "press@acme.example";
  const TMessageBuilder builder([] { return TMessageStamp{1796980023, 60, "fuzz.1"}; });
  try {
    const TBuiltMessage message = builder.Build(parts);
    Check(name.find_first_of("\r\n") == std::string::npos && subject.find_first_of("\r\n") == std::string::npos);
    for (const auto* part : {&message.Header, &message.Body})
      for (const std::string& line : *part)
        Check(line.size() <= MaxMailLine && line.find_first_of("\r\n") == std::string::npos);
  } catch (const EMessageError&) {
    Check(name.find_first_of("\r\n") != std::string::npos || subject.find_first_of("\r\n") != std::string::npos);
  }
  return 0;
}

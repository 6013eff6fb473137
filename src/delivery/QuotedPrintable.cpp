// Body lines and quoted-printable encoding; see QuotedPrintable.h.
#include "delivery/QuotedPrintable.h"

namespace {

const char HexDigits[] = "0123456789ABCDEF";

bool StartsFrom(std::string_view text) { return text.substr(0, 5) == "From "; }

// The encoded form of line[at], for an encoded line that holds `used` characters so far.
void Token(std::string_view line, size_t at, size_t used, char (&out)[3], size_t& length) {
  const unsigned char c = static_cast<unsigned char>(line[at]);
  const bool last = at + 1 == line.size();
  bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
  if (literal && c == 'F' && used == 0 && StartsFrom(line.substr(at))) literal = false;
  if (literal) {
    out[0] = static_cast<char>(c);
    length = 1;
  } else {
    out[0] = '=';
    out[1] = HexDigits[c >> 4];
    out[2] = HexDigits[c & 15];
    length = 3;
  }
}

}  // namespace

void AppendTextLines(std::string_view text, std::vector<std::string>& out) {
  size_t start = 0;
  while (true) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      if (start < text.size() || start == 0) out.emplace_back(text.substr(start));
      return;
    }
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;  // CR LF is one break
    if (start == text.size()) return;
  }
}

std::vector<std::string> TextLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& line : lines) AppendTextLines(line, out);
  return out;
}

bool NeedsQuotedPrintable(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.size() > MaxPlainBodyLine) return true;
    for (unsigned char c : line)
      if ((c < 32 && c != '\t') || c > 126) return true;
  }
  return false;
}

void AppendQuotedPrintable(std::string_view line, std::vector<std::string>& out) {
  std::string encoded;
  encoded.reserve(MaxQuotedPrintableLine);
  char token[3];
  size_t length = 0;
  for (size_t at = 0; at < line.size(); ++at) {
    Token(line, at, encoded.size(), token, length);
    // Every encoded line but the last keeps one place for its "=" soft line break.
    const size_t limit = at + 1 == line.size() ? MaxQuotedPrintableLine : MaxQuotedPrintableLine - 1;
    if (encoded.size() + length > limit) {
      encoded += '=';
      out.push_back(std::move(encoded));
      encoded.clear();
      encoded.reserve(MaxQuotedPrintableLine);
      Token(line, at, 0, token, length);
    }
    encoded.append(token, length);
  }
  out.push_back(std::move(encoded));
}

std::vector<std::string> QuotedPrintableLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size() + lines.size() / 4);
  for (const std::string& line : lines) AppendQuotedPrintable(line, out);
  return out;
}

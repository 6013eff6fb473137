// Body lines and quoted-printable encoding; see QuotedPrintable.h.
#include "delivery/QuotedPrintable.h"

namespace {

const char HexDigits[] = "0123456789ABCDEF";

// Compares only the first five characters, case as written, so a text shorter than "From " gives
// false.
bool StartsFrom(std::string_view text) { return text.substr(0, 5) == "From "; }

// Octets that may stand for themselves (space and tab only inside a line).
struct TLiteralTable {
  // Printable ASCII except "=" stands for itself, and so do space and tab; every other octet,
  // including DEL and CR, is written "=XX".
  bool literal[256] = {};
  constexpr TLiteralTable() {
    for (int c = 33; c <= 126; ++c) literal[c] = c != '=';
    literal[32] = literal[9] = true;  // space and tab
  }
};
constexpr TLiteralTable Literals;

}  // namespace

void AppendTextLines(std::string_view text, std::vector<std::string>& out) {
  size_t start = 0;
  while (true) {
    size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    if (end == text.size()) {
      // "start == 0" keeps an empty text as one empty line. After a final line break start equals
      // the size, so nothing more is added.
      if (start < text.size() || start == 0) out.emplace_back(text.substr(start));
      return;
    }
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;  // CR LF is one break
    // A break at the very end returns here, so "a\r\nb\n" gives "a" and "b" and no empty third
    // line.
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
  const size_t size = line.size();
  char encoded[MaxQuotedPrintableLine + 4];
  size_t used = 0;
  for (size_t at = 0; at < size; ++at) {
    const unsigned char c = static_cast<unsigned char>(line[at]);
    const bool last = at + 1 == size;
    // A space or tab at the end of a line is escaped, so "a " becomes "a=20".
    bool literal = Literals.literal[c] && !(last && (c == ' ' || c == '\t'));
    if (literal && c == 'F' && used == 0 && StartsFrom(line.substr(at))) literal = false;
    // Every encoded line but the last keeps one place for its "=" soft line break.
    const size_t limit = last ? MaxQuotedPrintableLine : MaxQuotedPrintableLine - 1;
    // With 74 characters used and a 3-character "=XX" due, 77 exceeds 75: the line is closed at 75
    // with "=", and the escape starts the next line whole.
    if (used + (literal ? 1 : 3) > limit) {
      encoded[used++] = '=';
      out.emplace_back(encoded, used);
      used = 0;
      // The octet now begins a new encoded line, so "From " is checked again.
      if (literal && c == 'F' && StartsFrom(line.substr(at))) literal = false;
    }
    if (literal) {
      encoded[used++] = static_cast<char>(c);
    } else {
      encoded[used++] = '=';
      encoded[used++] = HexDigits[c >> 4];
      encoded[used++] = HexDigits[c & 15];
    }
  }
  // Runs even when nothing was encoded, so an empty input line gives one empty encoded line.
  out.emplace_back(encoded, used);
}

std::vector<std::string> QuotedPrintableLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size() + lines.size() / 4);
  for (const std::string& line : lines) AppendQuotedPrintable(line, out);
  return out;
}

// Plain text from HTML; see HtmlText.h.
#include "delivery/HtmlText.h"

#include <cstddef>
#include <string_view>

namespace {

// Names of the characters 160 to 255.
const char* const Latin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  return true;
}

// The character a reference stands for, or -1.
int Reference(std::string_view name) {
  if (name.empty()) return -1;
  // Numeric form, "#65" decimal or "#x41" hex; the check after each digit stops once the value
  // passes 255, so it cannot overflow, and 0, an empty digit run or a non-digit gives -1.
  if (name[0] == '#') {
    long value = 0;
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    const size_t start = hex ? 2 : 1;
    if (start >= name.size()) return -1;
    for (size_t i = start; i < name.size(); ++i) {
      const char c = Lower(name[i]);
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else return -1;
      value = value * (hex ? 16 : 10) + digit;
      if (value > 255) return -1;
    }
    return value == 0 ? -1 : static_cast<int>(value);
  }
  if (name == "amp") return '&';
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "quot") return '"';
  if (name == "apos") return '\'';
  // The table position gives the character: "nbsp" at index 0 is 160, "copy" at index 9 is 169.
  for (int i = 0; i < 96; ++i)
    if (name == Latin1Names[i]) return 160 + i;
  return -1;
}

// Collects output lines while collapsing whitespace: a blank only sets m_space when the line
// already has text, and that space is written only before the next character, so leading and
// trailing blanks of a line never appear.
class TTextLines {
public:
  void Character(char c) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      m_space = !m_line.empty();
      return;
    }
    if (m_space) m_line += ' ';
    m_space = false;
    m_line += c;
  }
  // evenEmpty lets a br on an empty line still produce an empty line; other line ends drop it.
  void EndLine(bool evenEmpty) {
    if (!m_line.empty() || evenEmpty) m_lines.push_back(std::move(m_line));
    m_line.clear();
    m_space = false;
  }
  void EndParagraph() {
    EndLine(false);
    // Adds a single empty separator line, so consecutive paragraph tags give at most one blank
    // line.
    if (!m_lines.empty() && !m_lines.back().empty()) m_lines.emplace_back();
  }
  std::vector<std::string> Take() {
    EndLine(false);
    while (!m_lines.empty() && m_lines.back().empty()) m_lines.pop_back();
    size_t first = 0;
    while (first < m_lines.size() && m_lines[first].empty()) ++first;
    m_lines.erase(m_lines.begin(), m_lines.begin() + static_cast<std::ptrdiff_t>(first));
    return std::move(m_lines);
  }

private:
  std::vector<std::string> m_lines;
  std::string m_line;
  bool m_space = false;
};

}  // namespace

std::vector<std::string> HtmlToTextLines(const std::vector<std::string>& html) {
  std::string source;
  // The newlines joining input lines are whitespace to Character, so source line breaks count only
  // as spaces.
  for (const std::string& line : html) {
    source += line;
    source += '\n';
  }
  const std::string_view text(source);
  TTextLines out;
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '&') {
      const size_t semicolon = text.find(';', at);
      // A reference must end with ";" at most 10 characters after the "&"; otherwise, or when the
      // name is unknown, the "&" is text and scanning goes on right after it.
      const int value = semicolon == std::string_view::npos || semicolon - at > 10
                            ? -1
                            : Reference(text.substr(at + 1, semicolon - at - 1));
      if (value < 0) {
        out.Character('&');
        ++at;
      } else {
        // nbsp becomes an ordinary space and so collapses like any other blank.
        out.Character(value == 160 ? ' ' : static_cast<char>(value));
        at = semicolon + 1;
      }
      continue;
    }
    if (c != '<') {
      out.Character(c);
      ++at;
      continue;
    }
    if (text.substr(at, 4) == "<!--") {
      const size_t end = text.find("-->", at + 4);
      // An unterminated comment swallows the rest of the document.
      at = end == std::string_view::npos ? text.size() : end + 3;
      continue;
    }
    // A tag: its name, then up to its ">" outside quoted attribute values.
    size_t pos = at + 1;
    const bool closing = pos < text.size() && text[pos] == '/';
    if (closing) ++pos;
    std::string name;
    while (pos < text.size() && ((Lower(text[pos]) >= 'a' && Lower(text[pos]) <= 'z') || (text[pos] >= '0' && text[pos] <= '9')))
      name += Lower(text[pos++]);
    // For example "a < b" keeps its "<", while "<!DOCTYPE ...>" and "<?xml ...?>" have no name but
    // are still skipped as tags.
    if (name.empty() && !(pos < text.size() && (text[pos] == '!' || text[pos] == '?'))) {
      out.Character('<');  // a "<" that opens no tag is text
      ++at;
      continue;
    }
    char quote = 0;
    // A ">" inside a quoted attribute value does not end the tag; an unclosed quote runs to the
    // end of the text.
    while (pos < text.size() && (quote || text[pos] != '>')) {
      if (quote && text[pos] == quote) quote = 0;
      else if (!quote && (text[pos] == '"' || text[pos] == '\'')) quote = text[pos];
      ++pos;
    }
    at = pos < text.size() ? pos + 1 : text.size();
    // The content of these elements is skipped up to a close tag matched case-insensitively, such
    // as "</STYLE>"; with no close tag the rest of the text is dropped.
    if (!closing && (name == "head" || name == "title" || name == "style" || name == "script")) {
      size_t end = at;
      while (end < text.size() && !StartsWithIgnoringCase(text.substr(end), "</" + name)) ++end;
      const size_t close = text.find('>', end);
      at = close == std::string_view::npos ? text.size() : close + 1;
      continue;
    }
    // Opening and closing tags act alike, so "<p>x</p>" separates x from both neighbours; any
    // other tag, such as b, adds no break or space.
    if (name == "br") {
      out.EndLine(true);
    } else if (name == "p" || name == "table" || name == "ul" || name == "ol" || name == "blockquote" ||
               name == "pre" || (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')) {
      out.EndParagraph();
    } else if (name == "div" || name == "tr" || name == "li" || name == "hr" || name == "body") {
      out.EndLine(false);
    }
  }
  return out.Take();
}

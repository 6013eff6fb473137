// The plain-text body layout: a greedy line breaker over single-byte text. Each step takes the
// longest piece from the current position that fits and ends before a space, preferring the last
// space of a run, and moves past exactly that one space.
#include "compose/PlainTextLayout.h"

#include <algorithm>

namespace plaintext {

namespace {

// The index of the space that ends the line starting at `start`, or npos when the rest fits or
// no space follows. Only called when the rest does not fit.
// Spaces that open the line (the paragraph's indentation) belong to its first word and are
// never a break.
std::size_t BreakAfter(std::string_view p, std::size_t start, std::size_t width) {
  const std::size_t limit = start + width;  // the line may end at p[limit] (a space)
  const std::size_t firstWord = p.find_first_not_of(' ', start);
  if (firstWord == std::string_view::npos) return std::string_view::npos;
  std::size_t anySpace = std::string_view::npos;
  for (std::size_t b = std::min(limit, p.size() - 1); b > firstWord; --b) {
    if (p[b] != ' ') continue;
    if (b + 1 >= p.size() || p[b + 1] != ' ') return b;  // the last space of its run
    if (anySpace == std::string_view::npos) anySpace = b;
  }
  if (anySpace != std::string_view::npos) return anySpace;
  // A word longer than the width: it stays whole, the line ends at the first space after it.
  return p.find(' ', std::max(limit + 1, firstWord));
}

}  // namespace

std::vector<std::string> WrapParagraph(std::string_view paragraph, std::size_t width) {
  width = std::max<std::size_t>(width, 1);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (paragraph.size() - start > width) {
    const std::size_t b = BreakAfter(paragraph, start, width);
    if (b == std::string_view::npos) break;
    lines.emplace_back(paragraph.substr(start, b - start));
    start = b + 1;
  }
  lines.emplace_back(paragraph.substr(start));
  return lines;
}

std::vector<std::string> SplitParagraphs(std::string_view text) {
  std::vector<std::string> paragraphs;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    paragraphs.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  paragraphs.emplace_back(text.substr(start));
  return paragraphs;
}

std::vector<std::string> LayOutBody(std::string_view text, bool wrap, std::size_t width) {
  std::vector<std::string> lines;
  for (const std::string& paragraph : SplitParagraphs(text)) {
    if (!wrap) {
      lines.push_back(paragraph);
      continue;
    }
    std::vector<std::string> wrapped = WrapParagraph(paragraph, width);
    lines.insert(lines.end(), std::make_move_iterator(wrapped.begin()),
                 std::make_move_iterator(wrapped.end()));
  }
  return lines;
}

}  // namespace plaintext

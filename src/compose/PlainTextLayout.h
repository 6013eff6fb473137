// The line layout of a release sent as plain text: every paragraph broken at spaces into lines of
// at most 76 characters (wrap on), or every paragraph one line (wrap off). Standard C++ on
// single-byte (Latin-1) text. Invariant: joining a paragraph's lines with one space gives the
// paragraph back, byte for byte; each break replaces exactly one space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plaintext {

// The fixed width of a wrapped plain-text body, in characters.
inline constexpr std::size_t kLineWidth = 76;

// One paragraph (no line ends in it) as lines of at most `width` characters, broken at spaces.
// A break goes after the last space of a run of spaces that still fits, so a line keeps the
// spaces between its words and the next line starts with a word; only when the run itself does
// not fit does the rest of it start the next line. A word longer than `width` stays whole on a
// line of its own; spaces that begin the paragraph are kept. An empty paragraph is one empty
// line. `width` 0 is taken as 1.
std::vector<std::string> WrapParagraph(std::string_view paragraph, std::size_t width = kLineWidth);

// The paragraphs of a text: CR LF, LF and CR each separate two paragraphs, so "a\n" is "a" and
// an empty paragraph, and "" is one empty paragraph.
std::vector<std::string> SplitParagraphs(std::string_view text);

// The body lines of a text: with `wrap`, every paragraph through WrapParagraph; without it,
// every paragraph one line.
std::vector<std::string> LayOutBody(std::string_view text, bool wrap, std::size_t width = kLineWidth);

}  // namespace plaintext

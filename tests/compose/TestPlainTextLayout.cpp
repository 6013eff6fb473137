// The plain-text body layout: paragraphs broken at spaces into lines of at most 76 characters,
// words longer than that kept whole, indentation kept, and nothing but the break spaces lost.
#include "compose/PlainTextLayout.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using TLines = std::vector<std::string>;

std::string Word(std::size_t length, char letter = 'w') { return std::string(length, letter); }
std::string Spaces(std::size_t count) { return std::string(count, ' '); }

std::string Joined(const TLines& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? " " : "") + lines[i];
  return out;
}

std::string Show(const TLines& lines) {
  std::string out;
  for (const std::string& l : lines) out += "[" + l + "] (" + std::to_string(l.size()) + ")\n";
  return out;
}

}  // namespace

TEST(PlainTextLayout, WrapsAParagraphAtSpaces) {
  const std::string w75 = Word(75), w76 = Word(76), w77 = Word(77), w80 = Word(80);
  struct TCase {
    const char* Name;
    std::string Paragraph;
    TLines Expected;
  } cases[] = {
      {"empty", "", {""}},
      {"short", "Hello world", {"Hello world"}},
      {"exactly 76", Word(70) + " " + Word(5), {Word(70) + " " + Word(5)}},
      {"77 breaks at the last space that fits", Word(70) + " " + Word(6), {Word(70), Word(6)}},
      {"space right at the width", w76 + " next", {w76, "next"}},
      {"word of 76 between short words", "a " + w76 + " b", {"a", w76, "b"}},
      {"word longer than the width stays whole", "a " + w80 + " b", {"a", w80, "b"}},
      {"only one long word", w80, {w80}},
      {"long word at the start", w77 + " tail", {w77, "tail"}},
      {"leading spaces kept", "    " + Word(70) + " " + Word(10),
       {"    " + Word(70), Word(10)}},
      {"leading spaces stay with a long first word", "   " + w80 + " x", {"   " + w80, "x"}},
      {"several lines", Word(40) + " " + Word(40) + " " + Word(40) + " " + Word(40),
       {Word(40), Word(40), Word(40), Word(40)}},
      {"many short words",
       "the quick brown fox jumps over the lazy dog and the quick brown fox jumps over the lazy "
       "dog again",
       {"the quick brown fox jumps over the lazy dog and the quick brown fox jumps",
        "over the lazy dog again"}},
      {"two spaces kept inside a line", "end.  Next " + Word(70),
       {"end.  Next", Word(70)}},
      {"a run of spaces that fits stays at the line end", Word(70) + "   " + Word(10),
       {Word(70) + "  ", Word(10)}},
      {"a run straddling the width: earlier word boundary preferred",
       Word(30) + " " + Word(43) + "     " + Word(5), {Word(30), Word(43) + "     " + Word(5)}},
      {"a run straddling the width without earlier boundary", Word(74) + "    " + Word(5),
       {Word(74) + "  ", " " + Word(5)}},
      {"trailing spaces", Word(10) + Spaces(3), {Word(10) + Spaces(3)}},
      {"only spaces", Spaces(100), {Spaces(100)}},
      {"tab is no break point", Word(40) + "\t" + Word(40), {Word(40) + "\t" + Word(40)}},
      {"latin-1 bytes count one each", std::string(70, '\xe9') + " caf\xe9s", {std::string(70, '\xe9') + " caf\xe9s"}},
      {"75 and one more word", w75 + " a", {w75, "a"}},
  };
  for (const TCase& c : cases) {
    const TLines lines = plaintext::WrapParagraph(c.Paragraph);
    EXPECT_EQ(lines, c.Expected) << c.Name << "\n" << Show(lines);
    EXPECT_EQ(Joined(lines), c.Paragraph) << c.Name;
  }
}

// Random paragraphs: no line is longer than the width unless it is one word (with the
// paragraph's indentation), no line but a first one starts with a space unless a run of spaces
// was too long, and the lines joined with one space give the paragraph back.
TEST(PlainTextLayout, RandomParagraphsKeepEveryCharacter) {
  std::mt19937 random(76);
  for (int round = 0; round < 2000; ++round) {
    std::string p;
    const int words = static_cast<int>(random() % 40);
    if (random() % 4 == 0) p += Spaces(random() % 6);
    for (int i = 0; i < words; ++i) {
      if (i) p += Spaces(1 + (random() % 8 == 0 ? random() % 4 : 0));
      p += Word(1 + (random() % 10 == 0 ? random() % 90 : random() % 9), static_cast<char>('a' + i % 26));
    }
    const std::size_t width = round % 3 == 0 ? 1 + random() % 30 : plaintext::kLineWidth;
    const TLines lines = plaintext::WrapParagraph(p, width);
    ASSERT_EQ(Joined(lines), p) << p;
    for (const std::string& line : lines) {
      const std::size_t word = line.find_first_not_of(' ');
      const bool oneWord = word == std::string::npos || line.find(' ', word) == std::string::npos;
      EXPECT_TRUE(line.size() <= width || oneWord) << "[" << line << "] in\n" << Show(lines);
    }
    // Greedy: a line and the first word of the next would not have fitted together (checked
    // where that word ends the paragraph or is followed by a single space: before a longer run
    // the break may come earlier, so that the next line does not start with spaces).
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      const std::string& next = lines[i + 1];
      if (next.empty() || next[0] == ' ') continue;
      const std::size_t end = next.find(' ');
      const std::size_t firstWord = end == std::string::npos ? next.size() : end;
      const bool singleSpaceAfter = end == std::string::npos || end + 1 >= next.size() ||
                                    next[end + 1] != ' ';
      if (i + 2 < lines.size() && end == std::string::npos) continue;  // its run was the break
      if (singleSpaceAfter && next.back() != ' ')
        EXPECT_GT(lines[i].size() + 1 + firstWord, width) << "width " << width << "\n" << Show(lines);
    }
  }
}

TEST(PlainTextLayout, LaysOutParagraphsWithWrapOnAndOff) {
  const std::string longParagraph = Word(50) + " " + Word(50);
  struct TCase {
    const char* Name;
    std::string Text;
    bool Wrap;
    TLines Expected;
  } cases[] = {
      {"wrap on", "Title\n" + longParagraph + "\n\nEnd", true,
       {"Title", Word(50), Word(50), "", "End"}},
      {"wrap off: one line per paragraph", "Title\n" + longParagraph + "\n\nEnd", false,
       {"Title", longParagraph, "", "End"}},
      {"CR LF and CR separate paragraphs", "a\r\nb\rc\n", true, {"a", "b", "c", ""}},
      {"empty text is one empty line", "", false, {""}},
      {"wrap off keeps a word longer than the width", Word(200), false, {Word(200)}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(plaintext::LayOutBody(c.Text, c.Wrap), c.Expected) << c.Name;
}

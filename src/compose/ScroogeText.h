// Text routines of the RTF-to-HTML converter that need no conversion state: the character and
// size mappings, the replace routine, line splitting and the restoration of typed links.
// All work on single-byte strings; none of them reads outside the string it is given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scrooge {

// Points to an HTML font size 1..7.
int HtmlSizeOfPoints(int points);

// A code 0..255 as HTML text: codes 160..255 become entity references unless noIsoCodes;
// 183 becomes nothing inside a list (the bullet of list items).
void AppendMappedChar(std::string& out, unsigned char code, bool inList, bool noIsoCodes);

// Parses an optionally negative decimal integer that fills the whole text (32-bit range).
bool ParseInt(std::string_view text, int& value);

// ASCII lower case.
std::string LowerCase(std::string_view text);

// Replaces the first occurrence of `search` (ignoring ASCII case when asked) and, when `all`,
// then every further one in exact case. An `all` replace whose replacement contains the search
// text would never end and fails with "Scrooge: recursive string replace".
std::string Replace(const std::string& text, const std::string& search,
                    const std::string& replacement, bool ignoreCase, bool all);

// Lines as a rich-text control reads them back: CR LF, LF and CR each end a line; a final line
// end adds no empty line.
std::vector<std::string> SplitLines(std::string_view text);

// Turns typed anchors and image tags of one output line back into live tags. A typed tag ends
// at the first ">" after its "<a href=" or "<img src=", provided no other "<" comes first;
// otherwise it stays text. From the left, an anchor is restored with its ">" and the first
// "</a>" after that ">"; an anchor typed inside a restored anchor's text stays text, and once no
// "</a>" follows, no later anchor is restored. Then every typed image tag that ends. A ">" typed
// before a tag ("1 > 0") is text and stays text; only a tag lying wholly within the line is
// restored.
void RestoreLinks(std::string& line);

}  // namespace scrooge

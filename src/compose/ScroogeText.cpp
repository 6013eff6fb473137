// Text routines of the RTF-to-HTML converter. RestoreLinks works from the positions of the
// escaped markers in the lower-cased line: restoring a tag never creates a new marker, so the
// markers found once stand for every later search of the line.
#include "compose/ScroogeText.h"

#include "compose/ScroogeError.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>

namespace scrooge {

namespace {

// HTML 4 names of the Latin-1 codes 160..255 (168 keeps its old name "die").
constexpr std::array<const char*, 96> kLatin1Entities = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",
    "die",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
    "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot",
    "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest",
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
    "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// Dropped by AppendMappedChar inside a list, and the check comes before the noIsoCodes test, so it
// vanishes there even when other high codes pass through unchanged.
constexpr unsigned char kMiddleDot = 183;

// ASCII only: every other byte, codes 128..255 included, passes unchanged, so a lowered copy keeps
// the length and positions of its source, which Replace and RestoreLinks rely on.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Start positions of the non-overlapping occurrences of `marker`, left to right.
std::vector<size_t> Occurrences(const std::string& text, std::string_view marker) {
  std::vector<size_t> found;
  // Each search resumes after the whole marker, so overlapping hits are skipped and the positions
  // come out ascending, as the binary searches in RestoreLinks need.
  for (size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + marker.size()))
    found.push_back(at);
  return found;
}

// One splice: Length bytes at Pos give way to Text; the texts RestoreLinks supplies are literals,
// so the views never dangle.
struct TEdit {
  size_t Pos;
  size_t Length;
  std::string_view Text;
};

// Sorted first because RestoreLinks adds every anchor edit before any image edit; the edits must
// not overlap, since each copy runs from the end of the previous splice up to the next Pos.
std::string ApplyEdits(const std::string& line, std::vector<TEdit>& edits) {
  std::sort(edits.begin(), edits.end(),
            [](const TEdit& a, const TEdit& b) { return a.Pos < b.Pos; });
  std::string out;
  out.reserve(line.size());
  size_t from = 0;
  for (const TEdit& e : edits) {
    out.append(line, from, e.Pos - from);
    out.append(e.Text);
    from = e.Pos + e.Length;
  }
  out.append(line, from, std::string::npos);
  return out;
}

constexpr std::string_view kAnchorOpen = "&lt;a href=";
constexpr std::string_view kAnchorClose = "&lt;/a&gt;";
constexpr std::string_view kImageOpen = "&lt;img src=";
constexpr std::string_view kGreater = "&gt;";
constexpr std::string_view kLess = "&lt;";

}  // namespace

int HtmlSizeOfPoints(int points) {
  if (points < 0) return 7;
  // Each test is the upper bound of a step in points, e.g. 11 points fails the 10 test and stops
  // at 12, giving 3; anything above 27 gives 7.
  if (points <= 8) return 1;
  if (points <= 10) return 2;
  if (points <= 12) return 3;
  if (points <= 14) return 4;
  if (points <= 18) return 5;
  if (points <= 27) return 6;
  return 7;
}

void AppendMappedChar(std::string& out, unsigned char code, bool inList, bool noIsoCodes) {
  if (code == kMiddleDot && inList) return;
  // For 160 and up the 96-entry table is indexed at code - 160, which stays within 0..95 for an
  // unsigned char; 160 itself gives "&nbsp;".
  if (noIsoCodes || code < 160) {
    out.push_back(static_cast<char>(code));
    return;
  }
  out.push_back('&');
  out.append(kLatin1Entities[code - 160]);
  out.push_back(';');
}

bool ParseInt(std::string_view text, int& value) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // A lone "-" or an empty text fails here; a leading "+" fails in the digit loop.
  if (text.empty()) return false;
  long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
    // Stopping once the magnitude passes INT_MAX + 1 means n * 10 + 9 on the next digit cannot
    // overflow long long; INT_MAX + 1 itself is let through for "-2147483648".
    if (n > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) n = -n;
  // Catches "2147483648", which passed the loop; on any failure `value` is left as it was.
  if (n > INT_MAX || n < INT_MIN) return false;
  value = static_cast<int>(n);
  return true;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

std::string Replace(const std::string& text, const std::string& search,
                    const std::string& replacement, bool ignoreCase, bool all) {
  if (search.empty()) return text;
  if (all && replacement.find(search) != std::string::npos)
    throw EScroogeError("Scrooge: recursive string replace");
  // Only this first search honours ignoreCase, on lowered copies whose positions equal the
  // original's; every later search is exact.
  size_t at = ignoreCase ? LowerCase(text).find(LowerCase(search)) : text.find(search);
  if (at == std::string::npos) return text;
  std::string out = text;
  out.replace(at, search.size(), replacement);
  // Text before the replaced place is unchanged and held no occurrence, so each new search may
  // start where an occurrence could first overlap the replacement.
  while (all) {
    // e.g. "ab" by "b" in "aab": the first replace at 1 leaves "ab", the search restarts at 0,
    // meets the occurrence straddling old text and replacement, and yields "b"; the test keeps
    // `from` from wrapping below 0.
    size_t from = at >= search.size() - 1 ? at - (search.size() - 1) : 0;
    at = out.find(search, from);
    if (at == std::string::npos) break;
    out.replace(at, search.size(), replacement);
  }
  return out;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    lines.emplace_back(text.substr(start, i - start));
    // CR LF counts as one line end but LF CR as two, e.g. "a\r\nb\n\nc\r" gives "a", "b", "", "c".
    i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

namespace {

// True when the line holds "&lt;" in any letter case, which every restorable tag begins with.
bool HasEscapedTag(const std::string& line) {
  // The bound check keeps the three reads after each "&" inside the line; this scan lets most
  // lines skip building the lowered copy.
  for (size_t at = line.find('&'); at != std::string::npos; at = line.find('&', at + 1))
    if (at + 3 < line.size() && Lower(line[at + 1]) == 'l' && Lower(line[at + 2]) == 't' &&
        line[at + 3] == ';')
      return true;
  return false;
}

}  // namespace

void RestoreLinks(std::string& line) {
  if (!HasEscapedTag(line)) return;
  // Markers are found in this copy, but the edits are applied to the original line at the same
  // positions, so the case of URLs and link text is kept.
  const std::string lower = LowerCase(line);
  const std::vector<size_t> anchors = Occurrences(lower, kAnchorOpen);
  const std::vector<size_t> images = Occurrences(lower, kImageOpen);
  if (anchors.empty() && images.empty()) return;
  const std::vector<size_t> closes = Occurrences(lower, kAnchorClose);
  const std::vector<size_t> greater = Occurrences(lower, kGreater);
  const std::vector<size_t> less = Occurrences(lower, kLess);
  // The ">" of the tag opened at `open`: the first one after it, provided no "<" comes first.
  auto tagEnd = [&](size_t open) -> std::optional<size_t> {
    const auto gt = std::upper_bound(greater.begin(), greater.end(), open);
    if (gt == greater.end()) return std::nullopt;
    const auto lt = std::upper_bound(less.begin(), less.end(), open);
    // This rule also keeps the edits apart: two tags cannot share a ">", since the later opener
    // would be a "<" before it, and a "</a>" cannot lend its ">" to an image for the same reason.
    if (lt != less.end() && *lt < *gt) return std::nullopt;
    return *gt;
  };
  std::vector<TEdit> edits;

  size_t restoredUpTo = 0;  // an anchor typed inside a restored anchor's text stays text
  for (size_t anchor : anchors) {
    if (anchor < restoredUpTo) continue;
    const std::optional<size_t> gt = tagEnd(anchor);
    if (!gt) continue;
    const auto close = std::upper_bound(closes.begin(), closes.end(), *gt);
    // Any later anchor's ">" lies at or after this one's, so no "</a>" could follow it either.
    if (close == closes.end()) break;
    // e.g. "&lt;a href=u&gt;t&lt;/a&gt;": anchor at 0, its ">" at 12, the close at 17, giving "<a
    // href=u>t</a>".
    edits.push_back({anchor, kAnchorOpen.size(), "<a href="});
    edits.push_back({*gt, kGreater.size(), ">"});
    edits.push_back({*close, kAnchorClose.size(), "</a>"});
    restoredUpTo = *close + kAnchorClose.size();
  }
  // Images are not held back by restoredUpTo, so an image typed in a restored link's text becomes
  // live as well.
  for (size_t image : images) {
    const std::optional<size_t> gt = tagEnd(image);
    if (!gt) continue;
    edits.push_back({image, kImageOpen.size(), "<img src="});
    edits.push_back({*gt, kGreater.size(), ">"});
  }
  line = ApplyEdits(line, edits);
}

}  // namespace scrooge

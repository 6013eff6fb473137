// TRtfReader. An RTF parser with a group stack: each group carries character and paragraph
// properties and a destination (text, font table, colour table, list marker, field instruction,
// or skipped). The
// text is collected as paragraphs of runs and laid into the document at the end. Every read is
// bounds-checked against the input; group depth only costs memory in proportion to the input.
#include "compose/RtfReader.h"

#include "compose/RtfCodePage.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// Words of RTF are mapped to these values; TRtfWriter has its own enums with the same names.
enum class TAlign { Left, Center, Right, Justify };
enum class TVAlign { Normal, Super, Sub };
// Where a group's characters go. Text builds runs, FontTable collects font names, and ColorTable
// reacts only to ";". FieldInstruction appends to the current field's instruction, while
// ListMarker and Skip drop everything.
enum class TDest { Text, Skip, FontTable, ColorTable, ListMarker, FieldInstruction };

// 24 half points is 12 points, used when no \fs is given; \fs values are clamped to
// 1..kMaxHalfPoints.
constexpr int kDefaultHalfPoints = 24;
constexpr int kMaxHalfPoints = 3276;

// Compared as a whole (operator==), so AppendText starts a new run whenever any property differs
// from the last run's, the link included.
struct TCharProps {
  int Font = -1;  // -1: the default font
  int HalfPoints = kDefaultHalfPoints;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool Strike = false;
  bool Hidden = false;
  // The \cf number as read. CharFormat sets a foreground only when this indexes a colour-table
  // entry that has RGB values.
  int Color = 0;
  TVAlign VAlign = TVAlign::Normal;
  QString Link;  // the target of the hyperlink field whose result this text is
  bool operator==(const TCharProps&) const = default;
};

struct TParaProps {
  TAlign Align = TAlign::Left;
  bool List = false;
};

// Copied whole when a group opens, so nested groups inherit every property; popping it on "}"
// restores the outer state.
struct TGroup {
  TCharProps Char;
  TParaProps Para;
  int Uc = 1;
  TDest Dest = TDest::Text;
  // Inherited by nested groups, so the \fldinst and \fldrslt groups inside a \field group find its
  // instruction.
  int Field = -1;  // the innermost field (index into the parser's instructions), -1 outside one
};

struct TRun {
  TCharProps Props;
  QString Text;
};

// Mark holds the character properties current at the paragraph's \par; the builder gives them to
// the block, so an empty paragraph keeps its look.
struct TParagraph {
  TParaProps Para;
  TCharProps Mark;
  std::vector<TRun> Runs;
};

struct TFontDef {
  QString Name;
  // Set at the entry's first ";", after which the entry's characters are ignored.
  bool NameDone = false;
};

struct TColorDef {
  std::optional<QRgb> Rgb;  // none: the automatic colour
};

// Groups whose content is never text of the release.
const std::unordered_set<std::string_view>& SkippedDestinations() {
  static const std::unordered_set<std::string_view> words = {
      "stylesheet", "info",      "pict",       "object",   "header",      "headerl",
      "headerr",    "headerf",   "footer",     "footerl",  "footerr",     "footerf",
      "footnote",   "pntext",    "listtext",   "xe",       "tc",          "txe",
      "rxe",        "filetbl",   "revtbl",     "listtable", "listoverridetable",
      "rsidtbl",    "generator", "themedata",  "colorschememapping",   "latentstyles",
      "datastore",  "xmlnstbl",  "mmathPr",    "nonshppict", "shppict",
      "shp",        "pgdsctbl",  "userprops",  "docvar",   "template",    "annotation",
      "atnid",      "atnauthor", "comment",    "ftnsep",   "ftnsepc",     "ftncn",
      "aftnsep",    "aftnsepc",  "aftncn",     "bkmkstart", "bkmkend",    "field-inst"};
  return words;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool TakesText(TDest dest) {
  return dest == TDest::Text || dest == TDest::FontTable || dest == TDest::FieldInstruction;
}
// Characters that would change the document's structure or mean nothing as text.
bool IsDroppedChar(QChar c) {
  // Tab and the line separator U+2028 (from \line) pass; other control characters, U+2029, U+FDD0,
  // U+FDD1 and U+FFFC are dropped.
  char16_t u = c.unicode();
  return (u < 0x20 && u != '\t') || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1 || u == 0xFFFC;
}
// The target of a HYPERLINK field instruction: its first argument, with "#bookmark" added for
// a \l switch; empty for any other field. Switch letters are written as "\\o" in RTF, so they
// reach the instruction as a backslash and a letter.
QString HyperlinkTarget(const QString& instruction) {
  // Splits at unquoted white space; quotes only toggle quoting, so an empty "" still gives a
  // token. For example, HYPERLINK "page.htm" \l "top" gives the tokens HYPERLINK, page.htm, \l and
  // top, and the result page.htm#top.
  QStringList tokens;
  QString token;
  bool quoted = false, any = false;
  for (QChar c : instruction) {
    if (c == QLatin1Char('"')) {
      quoted = !quoted;
      any = true;
    } else if (!quoted && c.isSpace()) {
      if (any) tokens << token;
      token.clear();
      any = false;
    } else {
      token += c;
      any = true;
    }
  }
  if (any) tokens << token;
  if (tokens.isEmpty() || tokens.front().compare(QLatin1String("HYPERLINK"), Qt::CaseInsensitive) != 0)
    return QString();
  QString address, bookmark;
  for (qsizetype i = 1; i < tokens.size(); ++i) {
    const QString& t = tokens[i];
    // \o and \t take their argument along; any other two-character switch is dropped alone. Only
    // the first plain token becomes the address.
    if (t.size() == 2 && t[0] == QLatin1Char('\\')) {
      const QChar letter = t[1].toLower();
      if (letter == QLatin1Char('l') && i + 1 < tokens.size())
        bookmark = tokens[++i];
      else if ((letter == QLatin1Char('o') || letter == QLatin1Char('t')) && i + 1 < tokens.size())
        ++i;  // tooltip, target frame
    } else if (address.isEmpty()) {
      address = t;
    }
  }
  if (!bookmark.isEmpty()) address += QLatin1Char('#') + bookmark;
  return address;
}

bool IsUnderlineWord(std::string_view w) {
  // Underline styles such as "uld" or "ulth" count as underline; "ulnone" and the underline colour
  // words starting "ulc" do not.
  return w.size() >= 2 && w.substr(0, 2) == "ul" && w != "ulnone" && w.substr(0, 3) != "ulc";
}

class TParser {
public:
  // The base group sits under the document's own "{\rtf1" group, so that group is at depth 2 and
  // closing it ends the document.
  explicit TParser(const QByteArray& data) : m_data(data) { m_groups.push_back(TGroup()); }

  std::vector<TParagraph> Parse() {
    while (m_pos < Size() && !m_ended) {
      char c = At(m_pos);
      if (c == '{') {
        OpenGroup();
        ++m_pos;
      } else if (c == '}') {
        CloseGroup();
        ++m_pos;
      } else if (c == '\\') {
        ReadControl();
      } else {
        // Bare CR and LF are formatting of the RTF source, not text; every other byte goes through
        // the code page.
        if (c != '\r' && c != '\n') TextByte(c);
        ++m_pos;
      }
    }
    // Input without its closing brace still yields the paragraph in progress.
    if (!m_ended) EndDocument();
    // The paragraphs are moved out, so a parser gives its content only once.
    return std::move(m_paragraphs);
  }

  const std::map<int, TFontDef>& Fonts() const { return m_fonts; }
  const std::vector<TColorDef>& Colors() const { return m_colors; }
  int DefaultFont() const { return m_defaultFont; }

private:
  // Only a reference: the bytes must outlive the parser, and the string_views of control words
  // point into them.
  const QByteArray& m_data;
  qsizetype m_pos = 0;
  std::vector<TGroup> m_groups;
  bool m_groupFresh = false;  // no token read yet in the innermost group
  bool m_starred = false;     // the innermost group opened with \*
  int m_ucSkip = 0;           // fallback characters still to skip after \uN
  std::map<int, TFontDef> m_fonts;
  // The \fN number of the font-table entry whose name is being read.
  int m_currentFont = 0;
  std::vector<TColorDef> m_colors;
  // Colour components gathered until the ";" that ends the entry.
  TColorDef m_pendingColor;
  std::vector<QString> m_fieldInstructions;  // one per \field met, in order
  int m_defaultFont = 0;
  std::vector<TParagraph> m_paragraphs;
  TParagraph m_paragraph;
  bool m_paragraphListed = false;  // a list-item marker was met in this paragraph
  bool m_ended = false;            // the document group has closed; the rest is ignored

  qsizetype Size() const { return m_data.size(); }
  // Yields '\0' past the end, so lookahead for hex digits and parameters needs no bounds checks at
  // the call sites.
  char At(qsizetype i) const { return i < Size() ? m_data.at(i) : '\0'; }
  TGroup& Group() { return m_groups.back(); }

  // ---- groups ----
  void OpenGroup() {
    m_groups.push_back(Group());
    // \* counts only as a group's first token, and pending fallback characters never cross a group
    // boundary.
    m_groupFresh = true;
    m_starred = false;
    m_ucSkip = 0;
  }

  void CloseGroup() {
    // Two groups means the one closing is the document group. The document is finished there, and
    // Parse stops reading.
    if (m_groups.size() == 2 && !m_ended) {
      EndDocument();
      m_ended = true;
    }
    // The base group is never popped, so extra "}" bytes are harmless.
    if (m_groups.size() > 1) m_groups.pop_back();
    m_groupFresh = false;
    m_starred = false;
    m_ucSkip = 0;
  }

  void SetDestination(TDest dest) { Group().Dest = dest; }

  // The text group around a list-marker destination, whose paragraph properties it changes.
  TGroup* EnclosingTextGroup() {
    for (auto it = m_groups.rbegin(); it != m_groups.rend(); ++it)
      if (it->Dest == TDest::Text) return &*it;
    return nullptr;
  }

  // ---- control words and symbols ----
  void ReadControl() {
    ++m_pos;  // the backslash
    // A backslash as the last byte is ignored.
    if (m_pos >= Size()) return;
    char c = At(m_pos);
    if (IsLetter(c)) return ReadWord();
    ++m_pos;
    switch (c) {
      case '\'': {
        int high = HexValue(At(m_pos)), low = HexValue(At(m_pos + 1));
        // With a malformed \' only the backslash and quote are consumed, and the bytes after them
        // are read as text.
        if (high < 0 || low < 0) return;
        m_pos += 2;
        // For example, \'e9 gives 14 * 16 + 9 = 233, which CharOfByte maps to a character.
        return ByteChar(static_cast<unsigned char>(high * 16 + low));
      }
      case '*':
        // A \* that is not the group's first token is ignored.
        if (m_groupFresh) m_starred = true;
        return;
      case '\\': case '{': case '}':
        return SymbolChar(QChar(static_cast<char16_t>(c)));
      case '~':
        return SymbolChar(QChar(0x00A0));
      case '_':
        return SymbolChar(QChar(0x2011));
      case '-':
        return SymbolChar(QChar(0x00AD));
      // A backslash before a line end works as \par.
      case '\r': case '\n':
        return Word("par", false, 0);
      default:
        return;
    }
  }

  void ReadWord() {
    qsizetype start = m_pos;
    while (m_pos < Size() && IsLetter(At(m_pos)) && m_pos - start < 32) ++m_pos;
    std::string_view word(m_data.constData() + start, static_cast<size_t>(m_pos - start));
    bool negative = At(m_pos) == '-' && IsDigit(At(m_pos + 1));
    if (negative) ++m_pos;
    bool hasParam = IsDigit(At(m_pos));
    long long value = 0;
    // Only the first 10 digits are summed, so the value fits in long long before clamping. For
    // example, \fs99999999999 gives 9999999999, then INT_MAX, then 3276 in CharacterWord.
    for (int digits = 0; IsDigit(At(m_pos)); ++m_pos)
      if (++digits <= 10) value = value * 10 + (At(m_pos) - '0');
    // One space after a control word is its delimiter, not text.
    if (At(m_pos) == ' ') ++m_pos;
    value = std::clamp<long long>(negative ? -value : value, INT_MIN, INT_MAX);
    if (word == "bin" && hasParam) {
      // \binN skips N raw bytes, but never past the end of the input.
      m_pos += qBound<qsizetype>(0, static_cast<qsizetype>(value), Size() - m_pos);
      return;
    }
    Word(word, hasParam, static_cast<int>(value));
  }

  void Word(std::string_view w, bool hasParam, int n) {
    // Order matters. A skipped group swallows everything. The group's first word may open a
    // destination. An unknown starred first word skips the group. Only then does the destination
    // decide.
    const bool fresh = m_groupFresh;
    m_groupFresh = false;
    TDest dest = Group().Dest;
    if (dest == TDest::Skip) return;
    if (fresh && OpenDestination(w)) return;
    if (fresh && m_starred) return SetDestination(TDest::Skip);
    switch (dest) {
      case TDest::FontTable:
        if (w == "u") return UnicodeChar(n);
        return FontTableWord(w, n);
      case TDest::ColorTable: return ColorTableWord(w, n);
      case TDest::ListMarker: return;
      case TDest::FieldInstruction:
        if (w == "u") UnicodeChar(n);
        return;
      default: break;
    }
    if (m_ucSkip > 0 && SkipFallback()) return;
    // Words none of these know are ignored.
    if (DocumentWord(w, n) || ParagraphWord(w, hasParam, n) || CharacterWord(w, hasParam, n))
      return;
    SpecialCharacterWord(w, n);
  }

  // A word that opens a destination of its own; true when it did.
  bool OpenDestination(std::string_view w) {
    if (w == "fonttbl") {
      SetDestination(TDest::FontTable);
    } else if (w == "colortbl") {
      SetDestination(TDest::ColorTable);
    } else if (w == "pn") {
      if (TGroup* text = EnclosingTextGroup()) text->Para.List = true;
      SetDestination(TDest::ListMarker);
    } else if (w == "field") {
      // The field group stays a text group; only its index into the instructions is recorded, for
      // its children to inherit.
      Group().Field = static_cast<int>(m_fieldInstructions.size());
      m_fieldInstructions.emplace_back();
      return false;  // an ordinary group otherwise
    } else if (w == "fldinst") {
      // An instruction outside any field is skipped.
      SetDestination(Group().Field >= 0 ? TDest::FieldInstruction : TDest::Skip);
    } else if (w == "fldrslt") {
      // The field's result is text of the release, also when written {\*\fldrslt ...}; a
      // hyperlink's target goes with it.
      if (Group().Dest != TDest::Text) return false;
      // Returning true keeps a starred result from being skipped. The link goes into the group's
      // character properties, so every run of the result becomes anchor text.
      if (Group().Field >= 0)
        Group().Char.Link = HyperlinkTarget(m_fieldInstructions[static_cast<size_t>(Group().Field)]);
    } else if (w == "pntext" || w == "listtext") {
      // The written bullet text is dropped; it only marks the paragraph as a list item.
      m_paragraphListed = true;
      SetDestination(TDest::Skip);
    } else if (SkippedDestinations().count(w)) {
      SetDestination(TDest::Skip);
    } else {
      return false;
    }
    return true;
  }

  void FontTableWord(std::string_view w, int n) {
    // Each \fN starts a fresh entry and replaces any earlier entry with that number; other words
    // in the table, such as \fcharset, are ignored.
    if (w != "f") return;
    m_currentFont = n;
    m_fonts[n] = TFontDef();
  }

  void ColorTableWord(std::string_view w, int n) {
    // Components are clamped to 0..255; a component not given stays 0 unless set earlier in the
    // same entry.
    int component = qBound(0, n, 255);
    QRgb rgb = m_pendingColor.Rgb.value_or(0);
    if (w == "red")
      rgb = qRgb(component, qGreen(rgb), qBlue(rgb));
    else if (w == "green")
      rgb = qRgb(qRed(rgb), component, qBlue(rgb));
    else if (w == "blue")
      rgb = qRgb(qRed(rgb), qGreen(rgb), component);
    else
      return;
    // Only the 24 RGB bits are kept.
    m_pendingColor.Rgb = rgb & 0xFFFFFFu;
  }

  bool DocumentWord(std::string_view w, int n) {
    if (w == "deff")
      m_defaultFont = n;
    else if (w == "uc")
      Group().Uc = qBound(0, n, 16);
    else
      return false;
    return true;
  }

  bool ParagraphWord(std::string_view w, bool hasParam, int n) {
    TParaProps& p = Group().Para;
    if (w == "par") {
      EndParagraph();
    } else if (w == "pard") {
      // \pard resets alignment and the list flag.
      p = TParaProps();
    } else if (w == "ql") {
      p.Align = TAlign::Left;
    } else if (w == "qc") {
      p.Align = TAlign::Center;
    } else if (w == "qr") {
      p.Align = TAlign::Right;
    } else if (w == "qj" || w == "qd") {
      p.Align = TAlign::Justify;
    } else if (w == "ls") {
      // \ls0 means no list; a bare \ls or any positive number means a list.
      p.List = !hasParam || n > 0;
    } else if (w == "row" || w == "nestrow") {
      // A table row ends a paragraph and cells become tabs, so a table reads as tab-separated
      // lines.
      EndParagraph();
    } else {
      return false;
    }
    return true;
  }

  bool CharacterWord(std::string_view w, bool hasParam, int n) {
    TCharProps& c = Group().Char;
    // A bare word or a non-zero number turns the property on; \b0 turns it off.
    const bool on = !hasParam || n != 0;
    if (w == "plain") {
      c = TCharProps();
    } else if (w == "b") {
      c.Bold = on;
    } else if (w == "i") {
      c.Italic = on;
    } else if (w == "ulnone") {
      c.Underline = false;
    } else if (IsUnderlineWord(w)) {
      c.Underline = on;
    } else if (w == "strike" || w == "striked") {
      c.Strike = on;
    } else if (w == "v") {
      c.Hidden = on;
    } else if (w == "f") {
      c.Font = n;
    } else if (w == "fs") {
      // A bare \fs restores the default size.
      c.HalfPoints = hasParam ? qBound(1, n, kMaxHalfPoints) : kDefaultHalfPoints;
    } else if (w == "cf") {
      c.Color = n;
    } else if (w == "super") {
      c.VAlign = TVAlign::Super;
    } else if (w == "sub") {
      c.VAlign = TVAlign::Sub;
    } else if (w == "nosupersub") {
      c.VAlign = TVAlign::Normal;
    } else if (w == "up") {
      // Raised text (by N half points, 6 without a number) reads as superscript, lowered as
      // subscript; \up0 and \dn0 end either.
      c.VAlign = hasParam && n == 0 ? TVAlign::Normal : TVAlign::Super;
    } else if (w == "dn") {
      c.VAlign = hasParam && n == 0 ? TVAlign::Normal : TVAlign::Sub;
    } else {
      return false;
    }
    return true;
  }

  void SpecialCharacterWord(std::string_view w, int n) {
    // \line becomes U+2028, a line break inside the paragraph; em, en and quarter-em spaces become
    // plain spaces.
    static const std::map<std::string_view, char16_t> kChars = {
        {"tab", u'\t'},       {"cell", u'\t'},      {"nestcell", u'\t'}, {"line", 0x2028},
        {"emdash", 0x2014},   {"endash", 0x2013},   {"bullet", 0x2022},  {"lquote", 0x2018},
        {"rquote", 0x2019},   {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
        {"emspace", u' '},    {"enspace", u' '},    {"qmspace", u' '}};
    if (w == "u") return UnicodeChar(n);
    auto it = kChars.find(w);
    if (it != kChars.end()) TextChar(QChar(it->second));
  }

  void UnicodeChar(int n) {
    TextChar(QChar(static_cast<char16_t>(n < 0 ? n + 65536 : n)));
    // The next Uc characters are the fallback for readers without Unicode and are dropped.
    m_ucSkip = Group().Uc;
  }

  // ---- text ----
  // Counts one fallback character of a \uN; true when this character is to be dropped.
  bool SkipFallback() {
    if (m_ucSkip <= 0) return false;
    --m_ucSkip;
    return true;
  }

  void TextByte(char c) {
    switch (Group().Dest) {
      case TDest::FontTable:
        if (SkipFallback()) return;
        return FontNameChar(rtf::CharOfByte(static_cast<unsigned char>(c)));
      case TDest::ColorTable:
        // Text other than ";" is ignored in the colour table. Each ";" ends an entry, so the usual
        // leading ";" gives index 0 an entry without RGB.
        if (c == ';') PushColor();
        return;
      case TDest::Text:
        if (SkipFallback()) return;
        return AppendText(rtf::CharOfByte(static_cast<unsigned char>(c)));
      case TDest::FieldInstruction:
        if (SkipFallback()) return;
        return FieldInstructionChar(rtf::CharOfByte(static_cast<unsigned char>(c)));
      default:
        return;
    }
  }

  void ByteChar(unsigned char byte) { SymbolChar(rtf::CharOfByte(byte)); }

  void SymbolChar(QChar c) {
    m_groupFresh = false;
    // A control symbol counts as a fallback character only where a destination takes text.
    if (TakesText(Group().Dest) && SkipFallback()) return;
    TextChar(c);
  }

  void TextChar(QChar c) {
    m_groupFresh = false;
    switch (Group().Dest) {
      case TDest::FontTable: return FontNameChar(c);
      case TDest::Text: return AppendText(c);
      case TDest::FieldInstruction: return FieldInstructionChar(c);
      default: return;
    }
  }

  void FontNameChar(QChar c) {
    auto it = m_fonts.find(m_currentFont);
    // Characters outside a known entry or after its ";" are dropped.
    if (it == m_fonts.end() || it->second.NameDone || IsDroppedChar(c)) return;
    if (c == QLatin1Char(';'))
      it->second.NameDone = true;
    else
      it->second.Name += c;
  }

  void FieldInstructionChar(QChar c) {
    if (Group().Field >= 0) m_fieldInstructions[static_cast<size_t>(Group().Field)] += c;
  }

  void PushColor() {
    m_colors.push_back(m_pendingColor);
    m_pendingColor = TColorDef();
  }

  void AppendText(QChar c) {
    m_groupFresh = false;
    const TCharProps& props = Group().Char;
    // Hidden text (\v) is dropped, and so is text at base level before any group has opened.
    if (props.Hidden || m_groups.size() < 2 || IsDroppedChar(c)) return;
    // Consecutive characters with equal properties join one run.
    if (m_paragraph.Runs.empty() || !(m_paragraph.Runs.back().Props == props))
      m_paragraph.Runs.push_back({props, QString()});
    m_paragraph.Runs.back().Text += c;
  }

  // The last \par is the document's final paragraph mark: an empty paragraph after it is no
  // paragraph of its own. Text after it (no closing \par) is one.
  void EndDocument() {
    // "{\rtf1 a\par b\par}" gives the paragraphs a and b, and so does "{\rtf1 a\par b}". "{\rtf1}"
    // still gives one empty paragraph.
    if (m_paragraph.Runs.empty() && !m_paragraphs.empty()) return;
    EndParagraph();
  }

  void EndParagraph() {
    // A paragraph takes the properties current at its \par, not those where its text began.
    m_paragraph.Para = Group().Para;
    m_paragraph.Para.List = m_paragraph.Para.List || m_paragraphListed;
    m_paragraph.Mark = Group().Char;
    // The mark never carries a link.
    m_paragraph.Mark.Link.clear();
    m_paragraphs.push_back(std::move(m_paragraph));
    m_paragraph = TParagraph();
    m_paragraphListed = false;
  }
};

// Lays the parsed paragraphs into the document.
class TDocumentBuilder {
public:
  // Reads fonts and colours from the parser, so it must run after Parse.
  TDocumentBuilder(const TParser& parser, QTextDocument& doc) : m_parser(parser), m_doc(doc) {}

  void Build(const std::vector<TParagraph>& paragraphs) {
    QTextCursor cursor(&m_doc);
    cursor.beginEditBlock();  // one change for the whole load
    QTextList* list = nullptr;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
      const TParagraph& p = paragraphs[i];
      QTextBlockFormat block = BlockFormat(p.Para);
      QTextCharFormat mark = CharFormat(p.Mark);
      // The first paragraph reuses the block of the cleared document, so N paragraphs give exactly
      // N blocks.
      if (i == 0) {
        cursor.setBlockFormat(block);
        cursor.setBlockCharFormat(mark);
      } else {
        cursor.insertBlock(block, mark);
      }
      // Consecutive list paragraphs share one QTextList, and a non-list paragraph ends the chain.
      // Every list is built as a disc list, whatever the source numbering.
      if (!p.Para.List)
        list = nullptr;
      else if (list)
        list->add(cursor.block());
      else
        list = cursor.createList(QTextListFormat::ListDisc);
      for (const TRun& run : p.Runs) cursor.insertText(run.Text, CharFormat(run.Props));
    }
    cursor.endEditBlock();
  }

private:
  const TParser& m_parser;
  QTextDocument& m_doc;

  static QTextBlockFormat BlockFormat(const TParaProps& p) {
    QTextBlockFormat f;
    if (p.Align == TAlign::Center) f.setAlignment(Qt::AlignHCenter);
    if (p.Align == TAlign::Right) f.setAlignment(Qt::AlignRight);
    if (p.Align == TAlign::Justify) f.setAlignment(Qt::AlignJustify);
    return f;
  }

  QString FamilyOf(int font) const {
    const auto& fonts = m_parser.Fonts();
    // A font of -1 or an unknown number falls back to the \deff entry; without either, the family
    // is left unset.
    auto it = fonts.find(font < 0 ? m_parser.DefaultFont() : font);
    if (it == fonts.end()) it = fonts.find(m_parser.DefaultFont());
    return it == fonts.end() ? QString() : it->second.Name.trimmed();
  }

  QTextCharFormat CharFormat(const TCharProps& c) const {
    QTextCharFormat f;
    QString family = FamilyOf(c.Font);
    if (!family.isEmpty()) f.setFontFamilies({family});
    // For example, 21 half points gives 10.5 points.
    f.setFontPointSize(c.HalfPoints / 2.0);
    // Weight, italic, underline and strike-out are always set explicitly, so a run never takes
    // them from the block.
    f.setFontWeight(c.Bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(c.Italic);
    f.setFontUnderline(c.Underline);
    f.setFontStrikeOut(c.Strike);
    const auto& colors = m_parser.Colors();
    if (c.Color >= 0 && static_cast<size_t>(c.Color) < colors.size() && colors[c.Color].Rgb)
      f.setForeground(QColor(*colors[c.Color].Rgb));
    if (c.VAlign == TVAlign::Super) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    if (c.VAlign == TVAlign::Sub) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    if (!c.Link.isEmpty()) {
      f.setAnchor(true);
      f.setAnchorHref(c.Link);
    }
    return f;
  }
};

// The prefix must match exactly and is case-sensitive; anything before it, such as blanks, makes
// the input plain text.
bool LooksLikeRtf(const QByteArray& data) { return data.startsWith("{\\rtf"); }

// Text that is not RTF: one paragraph per line, bytes in the editor's code page.
void ReadPlainText(const QByteArray& data, QTextDocument& doc) {
  QString text;
  text.reserve(data.size());
  for (char c : data) text += rtf::CharOfByte(static_cast<unsigned char>(c));
  // CR LF and a lone CR both become LF. One trailing line end is dropped, so "a\r\n" gives one
  // block, not two.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  doc.setPlainText(text);
}

}  // namespace

void TRtfReader::Read(const QByteArray& data, QTextDocument& document) {
  // Undo is switched off for the clear and the load, so they leave no undo step; the caller's
  // setting is restored afterwards.
  const bool undo = document.isUndoRedoEnabled();
  document.setUndoRedoEnabled(false);
  document.clear();
  if (LooksLikeRtf(data)) {
    TParser parser(data);
    std::vector<TParagraph> paragraphs = parser.Parse();
    TDocumentBuilder(parser, document).Build(paragraphs);
  } else {
    ReadPlainText(data, document);
  }
  document.setUndoRedoEnabled(undo);
}

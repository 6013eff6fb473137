// TRtfWriter. The document is first flattened into paragraphs of runs whose formats are fully
// resolved (the document's default font fills what a run leaves open), the font and colour tables
// are numbered in order of first use, and only then is the RTF emitted, each format change as
// the control words that differ from what was last written.
#include "compose/RtfWriter.h"

#include "compose/RtfCodePage.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <optional>
#include <vector>

namespace {

enum class TAlign { Left, Center, Right, Justify };
enum class TVAlign { Normal, Super, Sub };

// A run's look with every property resolved. FontIndex and ColorIndex are filled in by
// TTables::Number and are left out of SameLook.
struct TRunFormat {
  QString Family;
  int HalfPoints = 24;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool Strike = false;
  std::optional<QRgb> Color;  // none: the automatic colour
  TVAlign VAlign = TVAlign::Normal;
  int FontIndex = 0;          // numbered once the tables are built
  int ColorIndex = 0;
  // Adjacent fragments differing only in what is not written, such as anchors, merge into one run.
  bool SameLook(const TRunFormat& o) const {
    return Family == o.Family && HalfPoints == o.HalfPoints && Bold == o.Bold &&
           Italic == o.Italic && Underline == o.Underline && Strike == o.Strike &&
           Color == o.Color && VAlign == o.VAlign;
  }
};

struct TRun {
  TRunFormat Format;
  QString Text;
};

// A paragraph; Mark is the format of an empty paragraph.
struct TParagraph {
  TAlign Align = TAlign::Left;
  bool Bullet = false;
  TRunFormat Mark;
  std::vector<TRun> Runs;
  // Decides whether a paragraph must repeat \pard and its layout words.
  bool SameLayout(const TParagraph& o) const { return Align == o.Align && Bullet == o.Bullet; }
};

int HalfPointsOf(double points) {
  // A size that is not positive, as when a font is set in pixels, counts as 12 points. For
  // example, 10.5 points gives 21 half points, and the minimum is 1.
  if (points <= 0) points = 12;
  return qMax(1, qRound(points * 2));
}

// A name as the font table can hold it: no ";", no control characters, no outer blanks.
QString CleanFontName(QString name) {
  // A ";" would end the font-table entry early.
  name.remove(QLatin1Char(';'));
  name.removeIf([](QChar c) { return c.unicode() < 0x20; });
  return name.trimmed();
}

QString FamilyOf(const QTextCharFormat& f, const QFont& fallback) {
  const QStringList families = f.fontFamilies().toStringList();
  // The format's first family comes first, then the default font's family, then "Arial".
  QString name = families.isEmpty() ? QString() : CleanFontName(families.first());
  if (name.isEmpty()) name = CleanFontName(fallback.family());
  return name.isEmpty() ? QStringLiteral("Arial") : name;
}

bool UnderlinedOf(const QTextCharFormat& f, const QFont& fallback) {
  // An underline style wins when set, and the spell-check squiggle does not count; otherwise
  // FontUnderline decides, then the default font.
  if (f.hasProperty(QTextFormat::TextUnderlineStyle)) {
    auto style = f.underlineStyle();
    return style != QTextCharFormat::NoUnderline && style != QTextCharFormat::SpellCheckUnderline;
  }
  if (f.hasProperty(QTextFormat::FontUnderline)) return f.fontUnderline();
  return fallback.underline();
}

TRunFormat ResolveFormat(const QTextCharFormat& f, const QFont& fallback) {
  TRunFormat r;
  r.Family = FamilyOf(f, fallback);
  r.HalfPoints = HalfPointsOf(f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize()
                                                                          : fallback.pointSizeF());
  int weight = f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() : fallback.weight();
  // Weights from DemiBold upwards count as bold.
  r.Bold = weight >= QFont::DemiBold;
  r.Italic = f.hasProperty(QTextFormat::FontItalic) ? f.fontItalic() : fallback.italic();
  r.Underline = UnderlinedOf(f, fallback);
  r.Strike = f.hasProperty(QTextFormat::FontStrikeOut) ? f.fontStrikeOut() : fallback.strikeOut();
  // A colour only when a brush is set; the alpha channel is dropped.
  if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
    r.Color = f.foreground().color().rgb() & 0xFFFFFFu;
  if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) r.VAlign = TVAlign::Super;
  if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) r.VAlign = TVAlign::Sub;
  return r;
}

// The plain form: the default font's family and size, with every other property off.
TRunFormat DefaultFormat(const QFont& font) {
  TRunFormat r;
  r.Family = FamilyOf(QTextCharFormat(), font);
  r.HalfPoints = HalfPointsOf(font.pointSizeF());
  return r;
}

// Characters the RTF has no place for: control characters other than tab and line breaks,
// and the document's own structure marks.
bool IsWritten(QChar c) {
  const char16_t u = c.unicode();
  // LF and vertical tab are kept because Char writes them as \line.
  if (u < 0x20) return u == '\t' || u == '\n' || u == '\v';
  return u != 0x7F && u != 0xFFFC && u != 0xFDD0 && u != 0xFDD1 && u != 0x2029;
}

QString WrittenText(QString text) {
  text.removeIf([](QChar c) { return !IsWritten(c); });
  return text;
}

TAlign AlignOf(const QTextBlock& block) {
  Qt::Alignment a = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
  if (a & Qt::AlignJustify) return TAlign::Justify;
  if (a & Qt::AlignHCenter) return TAlign::Center;
  if (a & Qt::AlignRight) return TAlign::Right;
  return TAlign::Left;
}

// One paragraph per block, empty blocks included. Fragments with no writable text are skipped, and
// neighbours with the same look merge.
std::vector<TParagraph> RichParagraphs(const QTextDocument& doc) {
  const QFont fallback = doc.defaultFont();
  std::vector<TParagraph> paragraphs;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    TParagraph p;
    p.Align = AlignOf(block);
    p.Bullet = block.textList() != nullptr;
    p.Mark = ResolveFormat(block.charFormat(), fallback);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QString text = fragment.isValid() ? WrittenText(fragment.text()) : QString();
      if (text.isEmpty()) continue;
      TRunFormat format = ResolveFormat(fragment.charFormat(), fallback);
      if (!p.Runs.empty() && p.Runs.back().Format.SameLook(format))
        p.Runs.back().Text += text;
      else
        p.Runs.push_back({format, text});
    }
    paragraphs.push_back(std::move(p));
  }
  return paragraphs;
}

// Every block in the default format, with bullets and alignment dropped.
std::vector<TParagraph> PlainParagraphs(const QTextDocument& doc) {
  const TRunFormat format = DefaultFormat(doc.defaultFont());
  std::vector<TParagraph> paragraphs;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    TParagraph p;
    p.Mark = format;
    const QString text = WrittenText(block.text());
    if (!text.isEmpty()) p.Runs.push_back({format, text});
    paragraphs.push_back(std::move(p));
  }
  return paragraphs;
}

// Font and colour tables in order of first use. Automatic text that follows coloured text is
// written as black: the converter reads \cf0 as the first listed colour, not as "no colour".
class TTables {
public:
  void Number(std::vector<TParagraph>& paragraphs) {
    for (TParagraph& p : paragraphs) {
      // Only an empty paragraph writes its mark, so only then is the mark numbered.
      if (p.Runs.empty()) Number(p.Mark);
      for (TRun& run : p.Runs) Number(run.Format);
      m_bullets = m_bullets || p.Bullet;
    }
    // The bullet font takes the number after every font in use.
    if (m_bullets) m_symbolFont = static_cast<int>(m_fonts.size());
  }
  const QStringList& Fonts() const { return m_fonts; }
  const std::vector<QRgb>& Colors() const { return m_colors; }
  int SymbolFont() const { return m_symbolFont; }
  bool HasBullets() const { return m_bullets; }

private:
  QStringList m_fonts;
  std::vector<QRgb> m_colors;
  // Set once any numbered format has had a colour.
  bool m_colored = false;
  bool m_bullets = false;
  int m_symbolFont = -1;

  void Number(TRunFormat& f) {
    int font = static_cast<int>(m_fonts.indexOf(f.Family));
    if (font < 0) {
      font = static_cast<int>(m_fonts.size());
      m_fonts.append(f.Family);
    }
    f.FontIndex = font;
    std::optional<QRgb> color = f.Color;
    // Runs red, automatic, red give red index 1, the automatic one black at index 2, and red 1
    // again. Automatic text before any colour keeps index 0.
    if (!color && m_colored) color = 0x000000u;
    f.ColorIndex = color ? ColorIndex(*color) : 0;
    m_colored = m_colored || color.has_value();
  }
  // Indices start at 1 because the colour table opens with an empty entry for index 0; equal
  // colours share one entry.
  int ColorIndex(QRgb rgb) {
    for (size_t i = 0; i < m_colors.size(); ++i)
      if (m_colors[i] == rgb) return static_cast<int>(i) + 1;
    m_colors.push_back(rgb);
    return static_cast<int>(m_colors.size());
  }
};

// Writes RTF tokens, putting the delimiting space after a control word only where text follows.
class TRtfOut {
public:
  // Collects the bytes. A space is written after a control word only when a letter follows,
  // because a letter or digit would join the word: \b then x gives "\b x", while \b then \i gives
  // "\b\i".
  QByteArray Bytes;

  void Raw(const char* text) {
    Bytes += text;
    m_pendingSpace = false;
  }
  void Word(const char* word) {
    Bytes += word;
    m_pendingSpace = true;
  }
  void Word(const char* word, int number) {
    Bytes += word;
    Bytes += QByteArray::number(number);
    m_pendingSpace = true;
  }
  void Hex(unsigned char byte) {
    static const char kDigits[] = "0123456789abcdef";
    Bytes += "\\'";
    Bytes += kDigits[byte >> 4];
    Bytes += kDigits[byte & 15];
    m_pendingSpace = false;
  }
  void Letter(char c) {
    if (m_pendingSpace) Bytes += ' ';
    Bytes += c;
    m_pendingSpace = false;
  }
  void Text(const QString& text) {
    for (QChar c : text) Char(c);
  }
  // A font name: letters, escapes and \'xx or \uN only, which every reader takes as name text.
  void Name(const QString& name) {
    for (QChar c : name) {
      const char16_t u = c.unicode();
      if (u == '\\' || u == '{' || u == '}')
        Escaped(static_cast<char>(u));
      else if (u >= 0x20 && u < 0x7F)
        Letter(static_cast<char>(u));
      else
        NonAscii(c);
    }
  }

private:
  bool m_pendingSpace = false;

  void Char(QChar c) {
    const char16_t u = c.unicode();
    switch (u) {
      case '\\': case '{': case '}': Escaped(static_cast<char>(u)); return;
      case '\t': Word("\\tab"); return;
      // LF, vertical tab and U+2028 all become line breaks inside the paragraph.
      case '\n': case '\v': case 0x2028: Word("\\line"); return;
      case 0x2018: Word("\\lquote"); return;
      case 0x2019: Word("\\rquote"); return;
      case 0x201C: Word("\\ldblquote"); return;
      case 0x201D: Word("\\rdblquote"); return;
      default: break;
    }
    if (!IsWritten(c)) return;
    // Printable ASCII is written as is; 0x7F was already dropped by IsWritten.
    if (u < 0x7F) return Letter(static_cast<char>(u));
    NonAscii(c);
  }

  void Escaped(char c) {
    Bytes += '\\';
    Bytes += c;
    m_pendingSpace = false;
  }

  // A code-page byte as \'xx, anything else as \uN with "?" for readers without Unicode.
  void NonAscii(QChar c) {
    if (unsigned char b = rtf::ByteOfChar(c); b >= 0x80) return Hex(b);
    Word("\\u", static_cast<int16_t>(c.unicode()));
    Letter('?');
  }
};

class TWriterRun {
public:
  // The tables are numbered before anything is written, since the header lists them first.
  TWriterRun(std::vector<TParagraph> paragraphs) : m_paragraphs(std::move(paragraphs)) {
    m_tables.Number(m_paragraphs);
  }

  QByteArray Write() {
    WriteHeader();
    for (size_t i = 0; i < m_paragraphs.size(); ++i) {
      WriteParagraph(m_paragraphs[i], i == 0 ? nullptr : &m_paragraphs[i - 1]);
      // Every paragraph ends with \par, the last included; TRtfReader adds no empty paragraph
      // after the final one.
      m_out.Word("\\par");
      m_out.Raw("\r\n");
    }
    m_out.Raw("}\r\n");
    return m_out.Bytes;
  }

private:
  std::vector<TParagraph> m_paragraphs;
  TTables m_tables;
  TRtfOut m_out;
  // Persists across runs, so a TWriterRun writes once.
  std::optional<TRunFormat> m_written;  // none before the first run

  void WriteHeader() {
    // Font 0 is the first family used, so \deff0 names it.
    m_out.Raw("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl");
    const QStringList& fonts = m_tables.Fonts();
    for (int i = 0; i < fonts.size(); ++i) WriteFontEntry(i, fonts[i], 0);
    // The bullet font is written with charset 2 under the number TTables reserved for it.
    if (m_tables.HasBullets()) WriteFontEntry(m_tables.SymbolFont(), QStringLiteral("Symbol"), 2);
    m_out.Raw("}\r\n{\\colortbl ;");
    for (QRgb rgb : m_tables.Colors()) {
      m_out.Word("\\red", qRed(rgb));
      m_out.Word("\\green", qGreen(rgb));
      m_out.Word("\\blue", qBlue(rgb));
      m_out.Raw(";");
    }
    m_out.Raw("}\r\n");
    m_out.Word("\\viewkind4");
    m_out.Word("\\uc1");
  }

  void WriteFontEntry(int index, const QString& name, int charset) {
    m_out.Raw("{");
    m_out.Word("\\f", index);
    m_out.Word("\\fnil");
    m_out.Word("\\fcharset", charset);
    m_out.Name(name);
    m_out.Raw(";}");
  }

  void WriteParagraph(const TParagraph& p, const TParagraph* previous) {
    // \pard resets paragraph properties, so layout is written only when alignment or the bullet
    // flag differs from the previous paragraph. A bullet paragraph continuing a list writes only
    // its bullet text.
    if (!previous || !p.SameLayout(*previous)) {
      m_out.Word("\\pard");
      if (p.Bullet) WriteBulletGroups();
      if (p.Align == TAlign::Center) m_out.Word("\\qc");
      if (p.Align == TAlign::Right) m_out.Word("\\qr");
      if (p.Align == TAlign::Justify) m_out.Word("\\qj");
    } else if (p.Bullet) {
      WriteBulletText();
    }
    // An empty paragraph writes its mark format so its size and font survive.
    if (p.Runs.empty()) WriteFormat(p.Mark);
    for (const TRun& run : p.Runs) {
      WriteFormat(run.Format);
      m_out.Text(run.Text);
    }
  }

  // Bullet text in the bullet font followed by a tab, as shown by readers that ignore the \pn
  // group.
  void WriteBulletText() {
    m_out.Raw("{");
    m_out.Word("\\pntext");
    m_out.Word("\\f", m_tables.SymbolFont());
    m_out.Hex(0xB7);
    m_out.Word("\\tab");
    m_out.Raw("}");
  }

  // The \pn group describes the bullet list; \fi-360 and \li360 give a hanging indent of 360
  // twips.
  void WriteBulletGroups() {
    WriteBulletText();
    m_out.Raw("{");
    m_out.Word("\\*");
    m_out.Word("\\pn");
    m_out.Word("\\pnlvlblt");
    m_out.Word("\\pnf", m_tables.SymbolFont());
    m_out.Word("\\pnindent0");
    m_out.Raw("{");
    m_out.Word("\\pntxtb");
    m_out.Hex(0xB7);
    m_out.Raw("}}");
    m_out.Word("\\fi-360");
    m_out.Word("\\li360");
  }

  static void Toggle(TRtfOut& out, bool was, bool now, const char* on, const char* off) {
    if (was != now) out.Word(now ? on : off);
  }

  void WriteFormat(const TRunFormat& f) {
    // The first run is compared with a default TRunFormat, so only properties that are on are
    // written, while its font and size are always written. A colour index of 0 writes no \cf.
    const bool first = !m_written;
    const TRunFormat was = first ? TRunFormat() : *m_written;
    if (f.ColorIndex != was.ColorIndex) m_out.Word("\\cf", f.ColorIndex);
    if (first || f.FontIndex != was.FontIndex) m_out.Word("\\f", f.FontIndex);
    if (first || f.HalfPoints != was.HalfPoints) m_out.Word("\\fs", f.HalfPoints);
    Toggle(m_out, was.Bold, f.Bold, "\\b", "\\b0");
    Toggle(m_out, was.Italic, f.Italic, "\\i", "\\i0");
    Toggle(m_out, was.Underline, f.Underline, "\\ul", "\\ulnone");
    Toggle(m_out, was.Strike, f.Strike, "\\strike", "\\strike0");
    // Readers keep \super open under a following \sub (and the other way round): the
    // position is reset first when it switches directly between the two.
    if (f.VAlign != was.VAlign && f.VAlign != TVAlign::Normal && was.VAlign != TVAlign::Normal)
      m_out.Word("\\nosupersub");
    if (f.VAlign != was.VAlign)
      m_out.Word(f.VAlign == TVAlign::Super ? "\\super"
                 : f.VAlign == TVAlign::Sub ? "\\sub"
                                            : "\\nosupersub");
    m_written = f;
  }
};

}  // namespace

// The mode picks the flattening: full formats, or the default font throughout.
QByteArray TRtfWriter::Write(const QTextDocument& document, TRichTextMode mode) {
  return TWriterRun(mode == TRichTextMode::Rich ? RichParagraphs(document)
                                                : PlainParagraphs(document))
      .Write();
}

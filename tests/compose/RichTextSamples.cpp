// Sample documents and document summaries for the rich-text tests.
#include "RichTextSamples.h"

#include "support/TestEnvironment.h"

#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>

namespace {

// Builds a character format with exactly one font family and a point size. Every run in
// BuildRichRelease starts from a copy of this, so each emphasised run differs from the body text
// in only the one property it sets.
QTextCharFormat Format(const QString& family, double points) {
  QTextCharFormat f;
  f.setFontFamilies({family});
  f.setFontPointSize(points);
  return f;
}

// Whitespace, the two bullet marks and the no-break space all count as blank. ShownText drops
// these characters and NormalizedText turns them into spaces, so list markers written out as text
// and differing spacing do not make two documents compare unequal.
bool IsBlank(QChar c) {
  return c.isSpace() || c == QChar(0x2022) || c == QChar(0x00B7) || c == QChar::Nbsp;
}

}  // namespace

void BuildRichRelease(QTextDocument& doc) {
  // The document is cleared first, so a document that was already used ends up with the same
  // content as a fresh one.
  doc.clear();
  QTextCursor c(&doc);
  const QTextCharFormat body = Format(QStringLiteral("Arial"), 10);

  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignHCenter);
  // The alignment is set on the document's single existing block before any text goes in, because
  // the title fills that block rather than a new one.
  c.setBlockFormat(centred);
  QTextCharFormat title = Format(QStringLiteral("Arial"), 14);
  title.setFontWeight(QFont::Bold);
  c.insertText(QStringLiteral("Quillcast 4.3 launches"), title);

  // Each new paragraph gets the body format as its character format. Without it, the paragraph
  // would start with the bold 14-point title format.
  c.insertBlock(QTextBlockFormat(), body);
  c.insertText(QStringLiteral("Plain text with "), body);
  // Before each emphasised word, f is reset to body. That keeps the emphases from piling up, so
  // "italic" is not also bold and "struck" is not also underlined.
  QTextCharFormat f = body;
  f.setFontWeight(QFont::Bold);
  c.insertText(QStringLiteral("bold"), f);
  c.insertText(QStringLiteral(", "), body);
  f = body;
  f.setFontItalic(true);
  c.insertText(QStringLiteral("italic"), f);
  c.insertText(QStringLiteral(", "), body);
  f = body;
  f.setFontUnderline(true);
  c.insertText(QStringLiteral("underlined"), f);
  c.insertText(QStringLiteral(" and "), body);
  f = body;
  f.setFontStrikeOut(true);
  c.insertText(QStringLiteral("struck"), f);
  c.insertText(QStringLiteral(" words."), body);

  QTextBlockFormat right;
  right.setAlignment(Qt::AlignRight);
  c.insertBlock(right, body);
  f = body;
  f.setForeground(QColor(0xFF, 0, 0));
  c.insertText(QStringLiteral("Red right"), f);
  // The body format has no foreground, so the text after the red run uses the automatic colour.
  // This is the colour-then-automatic case.
  c.insertText(QStringLiteral(" then automatic"), body);

  c.insertBlock(QTextBlockFormat(), body);
  // The current paragraph becomes a disc list. The plain insertBlock after it keeps that block
  // format, so "Second item" joins the same list.
  c.createList(QTextListFormat::ListDisc);
  c.insertText(QStringLiteral("First item"), body);
  c.insertBlock();
  c.insertText(QStringLiteral("Second item"), body);

  // A fresh block format carries no list, so this paragraph leaves the bullet list.
  c.insertBlock(QTextBlockFormat(), body);
  c.insertText(QStringLiteral("Big Courier"), Format(QStringLiteral("Courier New"), 18));
  // This run mixes characters from Latin-1 and from beyond it with the braces, backslash and tab
  // that RTF writes specially.
  c.insertText(QString::fromUtf8(" caf\u00e9 \u2013 \u201cquoted\u201d \u2018single\u2019 "
                                 "\u20ac5 {braces} \\ back\tafter tab"),
               body);

  c.insertBlock(QTextBlockFormat(), body);
  // U+2028 is a line separator, so "Line two" breaks within the same paragraph instead of starting
  // a new block.
  c.insertText(QString::fromUtf8("Line one\u2028Line two E=mc"), body);
  f = body;
  f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
  c.insertText(QStringLiteral("2"), f);
  // The markup is inserted as literal text. A round trip must keep it as characters, not turn it
  // into a link.
  c.insertText(QStringLiteral(" see <a href=\"page.htm\">page</a> & more"), body);

  c.insertBlock(QTextBlockFormat(), body);
  // Two block insertions in a row leave one empty paragraph before the last line.
  c.insertBlock(QTextBlockFormat(), body);
  c.insertText(QString::fromUtf8("Last line \u00fcn\u00efc\u00f6d\u00e9 \u2603 \u00a0end"), body);
}

// Walks every block and fragment in document order and records one entry per non-blank character.
// Fragment text holds no paragraph separators, so paragraph breaks never appear in the result.
std::vector<TShownChar> ShownText(const QTextDocument& doc) {
  std::vector<TShownChar> shown;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat f = fragment.charFormat();
      for (QChar c : fragment.text()) {
        if (IsBlank(c)) continue;
        // Any weight from DemiBold up counts as bold, so a weight of 600 and one of 700 both give
        // Bold = true.
        shown.push_back({c, f.fontWeight() >= QFont::DemiBold, f.fontItalic(),
                         f.fontUnderline(), f.fontStrikeOut()});
      }
    }
  }
  return shown;
}

QString NormalizedText(const QTextDocument& doc) {
  QString text = doc.toPlainText();
  for (QChar& c : text)
    if (IsBlank(c)) c = QLatin1Char(' ');
  return text.simplified();
}

QByteArray ReadDataFile(const QString& name) {
  QFile file(SourceDir() + QStringLiteral("/tests/compose/data/") + name);
  // An unreadable or missing file gives an empty array instead of an error, so the caller sees
  // empty input.
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

QString DescribeFirstDifference(const std::vector<TShownChar>& a, const std::vector<TShownChar>& b) {
  auto describe = [](const TShownChar& s) {
    return QStringLiteral("'%1' b%2 i%3 u%4 s%5")
        .arg(s.Char)
        .arg(s.Bold)
        .arg(s.Italic)
        .arg(s.Underline)
        .arg(s.Strike);
  };
  // Only the indices both vectors share are compared. If one vector is a prefix of the other, or
  // the two are equal, the message reports the two sizes instead.
  for (size_t i = 0; i < qMin(a.size(), b.size()); ++i)
    if (!(a[i] == b[i]))
      return QStringLiteral("at %1: %2 vs %3").arg(i).arg(describe(a[i]), describe(b[i]));
  return QStringLiteral("sizes %1 vs %2").arg(a.size()).arg(b.size());
}

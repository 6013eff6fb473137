// The editor's RTF both ways: what the writer writes reads back to a document that writes the
// same bytes again, and the converter's HTML of it shows what the document shows.
#include "compose/RichTextToHtml.h"
#include "compose/RtfCodePage.h"
#include "compose/RtfReader.h"
#include "compose/RtfWriter.h"
#include "compose/Scrooge.h"

#include "RichTextSamples.h"

#include <QTextBlock>
#include <QTextCursor>
#include <gtest/gtest.h>

TEST(RichTextRoundTrip, WriterReaderWriterGivesTheSameRtf) {
  QTextDocument original;
  BuildRichRelease(original);
  QTextDocument empty;
  QTextDocument fromLibreOffice;
  TRtfReader::Read(ReadDataFile("libreoffice-release.rtf"), fromLibreOffice);
  QTextDocument unwritable;  // a formatted run of nothing the RTF can hold
  QTextCursor cursor(&unwritable);
  cursor.insertText(QStringLiteral("text"));
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  cursor.insertText(QString(QChar(1)) + QChar(0x7F), bold);
  for (QTextDocument* doc : {&original, &empty, &fromLibreOffice, &unwritable}) {
    for (TRichTextMode mode : {TRichTextMode::Rich, TRichTextMode::Plain}) {
      const QByteArray first = TRtfWriter::Write(*doc, mode);
      QTextDocument reread;
      TRtfReader::Read(first, reread);
      EXPECT_EQ(TRtfWriter::Write(reread, mode).toStdString(), first.toStdString());
      if (doc != &unwritable) EXPECT_EQ(reread.toPlainText(), doc->toPlainText());
    }
  }
}

namespace {

// A character as a mail reader shows it after the conversion: typographic quotes become plain
// ones, and what the single-byte code page lacks becomes "?".
QChar AsMailed(QChar c) {
  switch (c.unicode()) {
    case 0x2018: case 0x2019: return QLatin1Char('\'');
    case 0x201C: case 0x201D: return QLatin1Char('"');
    default: return rtf::ByteOfChar(c) || c.isNull() ? c : QLatin1Char('?');
  }
}

QString AsMailed(QString text) {
  for (QChar& c : text) c = AsMailed(c);
  return text;
}

// Mail readers take the body's bytes in the Windows form of Latin-1.
QString DecodeMailBody(const std::string& html) {
  QString text;
  for (char c : html) text += rtf::CharOfByte(static_cast<unsigned char>(c));
  return text;
}

// Typed markup that the converter makes live no longer shows as text; the link shows underlined.
void MakeTypedLinkLive(QTextDocument& doc) {
  for (const QString& markup : {QStringLiteral("<a href=\"page.htm\">"), QStringLiteral("</a>")}) {
    QTextCursor found = doc.find(markup);
    ASSERT_FALSE(found.isNull());
    found.removeSelectedText();
  }
  QTextCursor link = doc.find(QStringLiteral("see page"));
  link.setPosition(link.selectionEnd() - 4);
  link.setPosition(link.position() + 4, QTextCursor::KeepAnchor);
  QTextCharFormat underline;
  underline.setFontUnderline(true);
  link.mergeCharFormat(underline);
}

}  // namespace

TEST(RichTextRoundTrip, ConvertedHtmlShowsWhatTheDocumentShows) {
  QTextDocument doc;
  BuildRichRelease(doc);
  TScrooge converter;
  const std::string html = DocumentToHtml(converter, doc);
  // Qt's HTML import knows strike-through only as <s>; mail readers know <STRIKE> too.
  QString markup = DecodeMailBody(html);
  markup.replace(QStringLiteral("STRIKE>"), QStringLiteral("s>"));
  QTextDocument shown;
  shown.setHtml(markup);
  QTextDocument typed;
  BuildRichRelease(typed);
  MakeTypedLinkLive(typed);
  EXPECT_EQ(NormalizedText(shown).toStdString(), AsMailed(NormalizedText(typed)).toStdString());
  auto expected = ShownText(typed);
  for (TShownChar& c : expected) c.Char = AsMailed(c.Char);
  const auto actual = ShownText(shown);
  EXPECT_TRUE(actual == expected) << DescribeFirstDifference(actual, expected).toStdString();
  // The typed anchor is live; text after coloured text is no longer coloured.
  EXPECT_NE(html.find("<a href=\"page.htm\">page</a>"), std::string::npos) << html;
  QTextCursor after = shown.find(QStringLiteral("then automatic"));
  ASSERT_FALSE(after.isNull());
  EXPECT_EQ(after.charFormat().foreground().color(), QColor(Qt::black)) << html;
  QTextCursor red = shown.find(QStringLiteral("Red right"));
  EXPECT_EQ(red.charFormat().foreground().color(), QColor(255, 0, 0));
  EXPECT_TRUE(red.block().blockFormat().alignment().testFlag(Qt::AlignRight));
}

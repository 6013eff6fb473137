// The RTF writer: the exact form the converter and stored projects rely on, plain mode, how
// characters are written, and the judgement of a real RTF reader (unrtf) on what it writes.
#include "compose/RtfWriter.h"

#include "RichTextSamples.h"
#include "support/PeerProcess.h"

#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextList>
#include <gtest/gtest.h>

namespace {

// Arial at 10 points matches the header's \f0\fs20, so runs in this format need no font or size
// words in the body.
QTextCharFormat Arial10() {
  QTextCharFormat f;
  f.setFontFamilies({QStringLiteral("Arial")});
  f.setFontPointSize(10);
  return f;
}

QByteArray WriteOneParagraph(const QString& text) {
  QTextDocument doc;
  QTextCursor(&doc).insertText(text, Arial10());
  return TRtfWriter::Write(doc);
}

// What stands between the header's \fs20 and the paragraph's \par.
QByteArray ParagraphBody(const QByteArray& rtf) {
  const QByteArray start = "\\pard\\f0\\fs20";
  // indexOf finds the first \pard\f0\fs20 and lastIndexOf the final \par, so the middle is the
  // whole one-paragraph body.
  qsizetype from = rtf.indexOf(start) + start.size();
  return rtf.mid(from, rtf.lastIndexOf("\\par\r\n}") - from);
}

}  // namespace

TEST(RtfWriter, WritesTheFormTheConverterExpects) {
  QTextDocument doc;
  QTextCursor c(&doc);
  c.insertText(QStringLiteral("Hello "), Arial10());
  QTextCharFormat red = Arial10();
  red.setForeground(QColor(255, 0, 0));
  red.setFontWeight(QFont::Bold);
  c.insertText(QStringLiteral("World"), red);
  c.insertText(QStringLiteral(" again"), Arial10());
  c.insertBlock(QTextBlockFormat(), Arial10());
  c.createList(QTextListFormat::ListDisc);
  c.insertText(QStringLiteral("Item"), Arial10());
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignHCenter);
  c.insertBlock(centred, Arial10());
  c.insertText(QString::fromUtf8("\u00e9{x}"), Arial10());

  // " again" after the red run needs an explicit black, so black becomes colour table entry 2
  // (\cf2). The bullet list is indented with \fi-360\li360, é is written as \'e9 and the braces
  // are escaped.
  EXPECT_EQ(TRtfWriter::Write(doc).toStdString(),
            "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}"
            "{\\f1\\fnil\\fcharset2 Symbol;}}\r\n"
            "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue0;}\r\n"
            "\\viewkind4\\uc1\\pard\\f0\\fs20 Hello \\cf1\\b World\\cf2\\b0  again\\par\r\n"
            "\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}"
            "\\fi-360\\li360 Item\\par\r\n"
            "\\pard\\qc\\'e9\\{x\\}\\par\r\n"
            "}\r\n");
}

TEST(RtfWriter, PlainModeWritesOneFontAndNoFormatting) {
  QTextDocument doc;
  // The default font of the document supplies the only font; 11 points are written as \fs22.
  doc.setDefaultFont(QFont(QStringLiteral("Courier New"), 11));
  BuildRichRelease(doc);
  const QByteArray rtf = TRtfWriter::Write(doc, TRichTextMode::Plain);
  EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl"
                             "{\\f0\\fnil\\fcharset0 Courier New;}}\r\n{\\colortbl ;}\r\n"
                             "\\viewkind4\\uc1\\pard\\f0\\fs22 Quillcast 4.3 launches\\par\r\n"
                             "Plain text with bold, italic,"))
      << rtf.toStdString();
  // Each word must be followed by a space or a backslash to count, so "\b" does not match inside
  // "\blue" and "\f1" not inside a longer number.
  for (const char* word : {"\\b", "\\i", "\\ul", "\\strike", "\\cf", "\\qc", "\\qr", "\\pntext", "\\f1"})
    EXPECT_FALSE(rtf.contains(QByteArray(word) + ' ') || rtf.contains(QByteArray(word) + '\\'))
        << word;
  EXPECT_TRUE(rtf.endsWith("\\par\r\n}\r\n"));
}

TEST(RtfWriter, WritesCharactersAsSingleBytes) {
  struct TCase {
    const char* Text;  // UTF-8
    const char* Rtf;
  } cases[] = {
      {"caf\u00e9 \u00a0\u00ff", " caf\\'e9 \\'a0\\'ff"},
      {"\u20ac\u2013\u2014\u2022", "\\'80\\'96\\'97\\'95"},
      {"\u201cq\u201d \u2018s\u2019", "\\ldblquote q\\rdblquote  \\lquote s\\rquote"},
      {"\u2603x", "\\u9731 ?x"},
      {"\U0001F600", "\\u-10179 ?\\u-8704 ?"},
      {"a\tb\u2028c", " a\\tab b\\line c"},
      {"\\{}", "\\\\\\{\\}"},
      {"a\x01\x7f" "b", " ab"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ParagraphBody(WriteOneParagraph(QString::fromUtf8(c.Text))).toStdString(), c.Rtf)
        << c.Text;
}

// A real RTF reader from Debian sees the same text and emphasis as the editor.
TEST(RtfWriter, UnrtfReadsTheSameTextAndEmphasis) {
  // The test is skipped when unrtf is not installed.
  if (!HaveProgram(QStringLiteral("unrtf"))) GTEST_SKIP() << "unrtf is not installed";
  QTextDocument doc;
  BuildRichRelease(doc);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("release.rtf"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(TRtfWriter::Write(doc));
  file.close();
  QByteArray html;
  // unrtf's HTML is parsed by Qt, so both sides are compared as documents rather than as markup.
  ASSERT_EQ(RunProgram(QStringLiteral("unrtf"), {QStringLiteral("--html"), path}, &html), 0);
  QTextDocument seen;
  seen.setHtml(QString::fromUtf8(html));
  EXPECT_EQ(NormalizedText(seen), NormalizedText(doc));
  const auto expected = ShownText(doc), actual = ShownText(seen);
  EXPECT_TRUE(actual == expected) << DescribeFirstDifference(actual, expected).toStdString();
}

// Switching straight between superscript and subscript resets the position first, so a
// reader never keeps the first one open.
TEST(RtfWriter, SuperscriptThenSubscriptResetsThePositionBetween) {
  QTextDocument doc;
  QTextCursor c(&doc);
  QTextCharFormat super = Arial10(), sub = Arial10();
  super.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
  sub.setVerticalAlignment(QTextCharFormat::AlignSubScript);
  c.insertText(QStringLiteral("a"), Arial10());
  c.insertText(QStringLiteral("2"), super);
  c.insertText(QStringLiteral("i"), sub);
  c.insertText(QStringLiteral("3"), super);
  c.insertText(QStringLiteral("b"), Arial10());
  // \nosupersub is written between the superscript and the subscript, and again before returning
  // to plain text.
  EXPECT_EQ(ParagraphBody(TRtfWriter::Write(doc)).toStdString(),
            " a\\super 2\\nosupersub\\sub i\\nosupersub\\super 3\\nosupersub b");
}

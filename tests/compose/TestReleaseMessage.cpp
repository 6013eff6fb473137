// What a mailing takes of the assembled release: the converter's configuration, the HTML body
// read back by libxml2's HTML parser (xmllint) with its text intact, the plain-text body at 76
// characters or one line per paragraph, and the single-byte text.
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <gtest/gtest.h>

#include "compose/ReleaseAssembly.h"
#include "compose/ReleaseMessage.h"
#include "compose/Scrooge.h"

namespace {

// Every field is first set to something other than what the mailing needs, so each expectation
// below can pass only if ConfigureReleaseConverter itself wrote that value.
TEST(ReleaseConverter, ConfiguredAsTheMailingNeedsIt) {
  TScrooge converter;
  // kAllBits switches every option on, soWrapHTML included, so the later check proves the
  // configuration removes the page skeleton and does not just start from a default.
  converter.Options = TScroogeOptions::FromBits(TScroogeOptions::kAllBits);
  converter.OSDetect = osWindows;
  converter.DefaultFontName = "Times";
  converter.DefaultFontSize = 14;
  converter.TabWidth = 4;
  converter.MetaContentType.clear();
  ConfigureReleaseConverter(converter);
  // Comparing Bits() of the whole set makes any extra option fail as well as any missing one, not
  // only the nine listed here.
  const TScroogeOptions expected{soUseColors,       soUseDefaultFont, soUseTitle,
                                 soOptimize,        soReplaceStrings, soProcessFontFace,
                                 soProcessFontSize, soMoreCompatible, soHyperlinks};
  EXPECT_EQ(converter.Options.Bits(), expected.Bits());
  EXPECT_FALSE(converter.Options.Has(soWrapHTML));
  EXPECT_EQ(converter.OSDetect, osAutoDetect);
  EXPECT_EQ(converter.DefaultFontName, "Arial");
  EXPECT_EQ(converter.DefaultFontSize, 10);
  EXPECT_EQ(converter.TabWidth, 0);
  EXPECT_EQ(converter.MetaContentType, "text/html;CHARSET=iso8859-1");
}

// A release that uses every toolbar feature, a bullet list, accented letters, a web address
// and a typed anchor.
void BuildToolbarRelease(QTextDocument& doc) {
  QTextCursor c(&doc);
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignHCenter);
  // Setting the format of the cursor's first block centres the headline paragraph.
  c.setBlockFormat(centred);
  QTextCharFormat f;
  f.setFontFamilies({QStringLiteral("Liberation Serif")});
  f.setFontPointSize(20);
  f.setFontWeight(QFont::Bold);
  c.insertText(QStringLiteral("Larkspur opens a caf\u00e9 for editors"), f);

  // A fresh block with an empty character format keeps the headline's bold 20-point serif from
  // carrying into the next paragraph.
  c.insertBlock(QTextBlockFormat(), QTextCharFormat());
  c.insertText(QStringLiteral("Plain, "));
  // The format is reset before each run, so each run differs from plain text by exactly one
  // toolbar feature.
  f = QTextCharFormat();
  f.setFontItalic(true);
  c.insertText(QStringLiteral("italic"), f);
  c.insertText(QStringLiteral(", "), QTextCharFormat());
  f = QTextCharFormat();
  f.setFontUnderline(true);
  c.insertText(QStringLiteral("underlined"), f);
  c.insertText(QStringLiteral(" and "), QTextCharFormat());
  f = QTextCharFormat();
  f.setForeground(QColor(0x00, 0x80, 0x80));
  c.insertText(QStringLiteral("teal"), f);
  // The typed anchor markup, the ampersand and "<more>" are literal characters in the document:
  // the converter must make the anchor live and escape the rest.
  c.insertText(QStringLiteral(" words. See www.larkspur.example/news or "
                              "<a href=\"http://larkspur.example/\">our site</a> & <more>."),
               QTextCharFormat());

  QTextBlockFormat right;
  right.setAlignment(Qt::AlignRight);
  c.insertBlock(right, QTextCharFormat());
  c.insertText(QStringLiteral("Right-aligned na\u00efve line"));
  c.insertBlock(QTextBlockFormat(), QTextCharFormat());
  // The block just inserted becomes the first item of a disc list.
  c.createList(QTextListFormat::ListDisc);
  c.insertText(QStringLiteral("First point"));
  // insertBlock() with no arguments reuses the current block format, list included, so the second
  // point joins the same list.
  c.insertBlock();
  c.insertText(QStringLiteral("Second point"));
  // A fresh block format carries no list, so the closing paragraph stands outside it.
  c.insertBlock(QTextBlockFormat(), QTextCharFormat());
  c.insertText(QStringLiteral("Closing paragraph."));
}

// Compares texts by their words only: non-breaking spaces become plain spaces, then simplified()
// trims the ends and collapses every run of whitespace, line ends included, to one space.
QString Normalized(QString text) {
  text.replace(QChar::Nbsp, QLatin1Char(' '));
  return text.simplified();
}

// exitCode stays -1 when xmllint never started, so the caller's assertion fails with an empty
// error text in that case.
struct TXmllintResult {
  int exitCode = -1;
  QString text;
  QString errors;
};

// The text content of an HTML fragment as libxml2's HTML parser reads it.
TXmllintResult ReadWithXmllint(const QByteArray& html) {
  TXmllintResult result;
  QProcess xmllint;
  // "--xpath string(/)" prints the concatenated text of the whole parsed document, and "-" makes
  // xmllint read the HTML from standard input.
  xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--html"), QStringLiteral("--xpath"),
                                            QStringLiteral("string(/)"), QStringLiteral("-")});
  if (!xmllint.waitForStarted()) return result;
  xmllint.write(html);
  // Closing the write channel sends end-of-file; without it xmllint would keep waiting for input
  // until the timeout.
  xmllint.closeWriteChannel();
  // Waits at most 30 seconds; the exit code and both outputs are read whatever the outcome.
  xmllint.waitForFinished(30000);
  result.exitCode = xmllint.exitCode();
  result.text = QString::fromUtf8(xmllint.readAllStandardOutput());
  result.errors = QString::fromUtf8(xmllint.readAllStandardError());
  return result;
}

TEST(ReleaseMessage, HtmlBodyIsReadBackByXmllintWithItsText) {
  // The test is skipped, not failed, on machines without the xmllint program.
  if (QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty())
    GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
  QTextDocument body;
  BuildToolbarRelease(body);
  TReleaseParts parts;
  parts.Body = &body;
  parts.Headline = QStringLiteral("Headline");
  parts.Contact.Company = QStringLiteral("Larkspur Ltd");
  // The removal notice uses CR LF line ends and quotes; the read-back comparison below checks that
  // its text survives the conversion too.
  parts.IncludeNotice = true;
  parts.RemoveNotice = QStringLiteral("REMOVE INFORMATION:\r\n\r\nReply with \"remove\".");
  QTextDocument assembled;
  AssemblePreview(parts, assembled);

  // The subject keeps its leading spaces; only its characters are turned into single bytes, so é
  // becomes 0xE9.
  const TReleaseMessage message =
      BuildReleaseMessage(QStringLiteral("  Caf\u00e9 news"), assembled, TMessageFormat::Html, true);
  EXPECT_EQ(message.Subject, "  Caf\xe9 news");
  EXPECT_EQ(message.ContentType, "text/html");
  ASSERT_FALSE(message.BodyLines.empty());
  std::string html;
  for (const std::string& line : message.BodyLines) {
    // No body line may hold CR or LF; the loop joins the lines with CR LF to rebuild the body as
    // it is mailed.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    html += line + "\r\n";
  }
  // No page skeleton; the default font wraps the body; the typed anchor is live.
  EXPECT_EQ(html.find("<HTML>"), std::string::npos);
  // rfind(x, 0) == 0 is a starts-with test: the body must begin with the default-font wrapper. The
  // failure message shows the first 80 bytes.
  EXPECT_EQ(html.rfind("<FONT FACE=\"Arial\" SIZE=2>", 0), 0u) << html.substr(0, 80);
  EXPECT_NE(html.find("<a href=\"http://larkspur.example/\">our site</a>"), std::string::npos);
  EXPECT_NE(html.find("<B>"), std::string::npos);
  EXPECT_NE(html.find("<I>"), std::string::npos);
  EXPECT_NE(html.find("<U>"), std::string::npos);
  // #008080 is the teal foreground set in BuildToolbarRelease from the components 0x00, 0x80,
  // 0x80.
  EXPECT_NE(html.find("#008080"), std::string::npos);
  EXPECT_NE(html.find("ALIGN=CENTER"), std::string::npos);
  EXPECT_NE(html.find("ALIGN=RIGHT"), std::string::npos);
  EXPECT_NE(html.find("<UL>"), std::string::npos);

  // Latin-1 bytes to the parser, as the message declares them.
  const TXmllintResult read =
      ReadWithXmllint(QByteArray::fromStdString("<meta http-equiv=\"content-type\" "
                                                "content=\"text/html;charset=iso-8859-1\">" +
                                                html));
  // The meta tag is put in front because the body has no page skeleton of its own; it tells the
  // parser that the bytes are Latin-1, so 0xE9 reads as é. A non-zero exit shows xmllint's error
  // text.
  ASSERT_EQ(read.exitCode, 0) << read.errors.toStdString();
  // The anchor markup is typed text in the document but a live link in the HTML, so only its link
  // text is expected in the parsed result.
  QString expected = assembled.toPlainText();
  expected.replace(QStringLiteral("<a href=\"http://larkspur.example/\">our site</a>"),
                   QStringLiteral("our site"));
  // Normalizing both sides means <BR> placement, line ends and non-breaking spaces do not matter,
  // only the words and their order.
  EXPECT_EQ(Normalized(read.text), Normalized(expected));
}

TEST(ReleaseMessage, WrapToggleLeavesTheHtmlBodyAlone) {
  QTextDocument doc;
  // 300 'w' characters with each "wwwww" replaced by "word " give 60 words in one 300-character
  // paragraph, far longer than a 76-character line, so wrapping would matter if it touched HTML.
  doc.setPlainText(QString(300, QLatin1Char('w')).replace(QLatin1String("wwwww"), QLatin1String("word ")));
  const auto wrapped = BuildReleaseMessage("s", doc, TMessageFormat::Html, true);
  const auto unwrapped = BuildReleaseMessage("s", doc, TMessageFormat::Html, false);
  EXPECT_EQ(wrapped.BodyLines, unwrapped.BodyLines);
}

// Builds the expected byte lines from C string literals, so the expectations can hold single-byte
// escapes.
std::vector<std::string> Bytes(std::initializer_list<const char*> lines) {
  return {lines.begin(), lines.end()};
}

TEST(ReleaseMessage, PlainTextBodyAt76CharactersOrOneLinePerParagraph) {
  const QString longParagraph = QStringLiteral(
      "Larkspur Ltd today announced that its press office will move to a larger building on "
      "Main Street in the spring, so that editors can visit.");
  QTextDocument doc;
  // The blocks are the heading, a line of one space (kept as it is), the long paragraph, an empty
  // line, and "Last" and "line" joined by U+2028. The trailing newline adds an empty final block
  // that produces no line.
  doc.setPlainText(QStringLiteral("FOR IMMEDIATE RELEASE\n \n") + longParagraph +
                   QStringLiteral("\n\nLast\u2028line\n"));

  const TReleaseMessage wrapped = BuildReleaseMessage("s", doc, TMessageFormat::PlainText, true);
  EXPECT_EQ(wrapped.ContentType, "text/plain");
  // The break falls at the last space that fits: the first line ends with "larger" at 72
  // characters, because adding " building" would make 81. The space at the break is dropped, and
  // U+2028 splits its paragraph into two lines.
  EXPECT_EQ(wrapped.BodyLines,
            Bytes({"FOR IMMEDIATE RELEASE", " ",
                   "Larkspur Ltd today announced that its press office will move to a larger",
                   "building on Main Street in the spring, so that editors can visit.", "", "Last", "line"}));
  for (const std::string& line : wrapped.BodyLines) EXPECT_LE(line.size(), 76u);

  const TReleaseMessage unwrapped = BuildReleaseMessage("s", doc, TMessageFormat::PlainText, false);
  // Without wrapping, each paragraph is one line however long it is.
  EXPECT_EQ(unwrapped.BodyLines, (std::vector<std::string>{"FOR IMMEDIATE RELEASE", " ",
                                                           longParagraph.toStdString(), "", "Last", "line"}));
  // The wrapped preview lines match the mailed lines one for one.
  EXPECT_EQ(PlainTextViewLines(doc, true).size(), wrapped.BodyLines.size());
}

TEST(ReleaseMessage, TextIsSingleByte) {
  QTextDocument doc;
  // The text holds é, the euro sign, curly double quotes, a CJK character and a tab.
  doc.setPlainText(QStringLiteral("caf\u00e9 \u20ac5 \u201cq\u201d \u65e5\tend"));
  const TReleaseMessage message =
      BuildReleaseMessage(QStringLiteral("\u00fcber \u65e5"), doc, TMessageFormat::PlainText, true);
  // In the Windows form of Latin-1, ü is 0xFC and the CJK character has no byte, so it becomes
  // "?". The literal is split so the hex escape cannot swallow the "b" that follows.
  EXPECT_EQ(message.Subject,
            "\xfc"
            "ber ?");
  ASSERT_EQ(message.BodyLines.size(), 1u);
  // é becomes 0xE9, € 0x80 and the curly quotes 0x93 and 0x94, while the tab stays as it is.
  EXPECT_EQ(message.BodyLines[0],
            "caf\xe9 \x80"
            "5 \x93q\x94 ?\tend");
  // FromMessageBytes maps the bytes back; only the "?" written for the unmappable character cannot
  // return to the original.
  EXPECT_EQ(FromMessageBytes(message.BodyLines[0]), QStringLiteral("caf\u00e9 \u20ac5 \u201cq\u201d ?\tend"));
}

TEST(ReleaseMessage, EmptyReleaseHasNoPlainLines) {
  QTextDocument doc;
  // An empty document yields no lines at all.
  EXPECT_TRUE(BuildReleaseMessage("", doc, TMessageFormat::PlainText, true).BodyLines.empty());
  // "\n" gives two empty blocks but only one empty line, because the final empty block writes
  // nothing.
  doc.setPlainText(QStringLiteral("\n"));
  EXPECT_EQ(BuildReleaseMessage("", doc, TMessageFormat::PlainText, true).BodyLines,
            std::vector<std::string>{""});
}

}  // namespace

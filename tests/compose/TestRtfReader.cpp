// The RTF reader: releases as project files hold them, RTF made by real word processors
// (LibreOffice, pandoc, AbiWord, latex2rtf's shape), fields and links, raised and lowered text,
// Unicode and skipped groups, text that is not RTF, and input cut anywhere.
#include "compose/RtfReader.h"

#include "RichTextSamples.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <gtest/gtest.h>

#include <random>

namespace {

// Collects the blocks in document order so the tests can index them.
std::vector<QTextBlock> Blocks(const QTextDocument& doc) {
  std::vector<QTextBlock> blocks;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) blocks.push_back(b);
  return blocks;
}

// The format of the first occurrence of `text`.
QTextCharFormat FormatOf(const QTextDocument& doc, const QString& text) {
  // If the text is not found, the test fails but a format is still returned.
  QTextCursor found = doc.find(text);
  EXPECT_FALSE(found.isNull()) << text.toStdString();
  // charFormat() reports the character before the cursor, so stepping one past the start of the
  // match reads the match's first character and not the one before it.
  found.setPosition(found.selectionStart() + 1);
  return found.charFormat();
}

Qt::Alignment AlignmentOf(const QTextBlock& block) {
  // Only the horizontal bits are kept, so any vertical alignment set by the reader does not spoil
  // the comparison.
  return block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
}

// Any weight of DemiBold or more counts as bold, so the reader need not use exactly QFont::Bold.
bool Bold(const QTextCharFormat& f) { return f.fontWeight() >= QFont::DemiBold; }

QTextDocument* Read(const QByteArray& rtf) {
  // The caller owns the returned document; the tests hold it in a unique_ptr.
  auto* doc = new QTextDocument;
  TRtfReader::Read(rtf, *doc);
  return doc;
}

}  // namespace

TEST(RtfReader, ReadsAReleaseWithFontsColoursBulletsAndAlignment) {
  // \fs values are half-points, \cf1 indexes a colour table whose entry 0 is the lone ";" (the
  // automatic colour), \'e9 is a byte of code page 1252, and each \pntext group holds the bullet
  // drawn before an item.
  const QByteArray rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
      "{\\f1\\fnil\\fcharset2 Symbol;}{\\f2\\fmodern Courier New;}}\r\n"
      "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
      "\\viewkind4\\uc1\\pard\\qc\\b\\f0\\fs28 Title\\par\r\n"
      "\\pard\\b0\\fs20 Hello \\cf1\\i red\\cf0\\i0 , caf\\'e9\\par\r\n"
      "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}"
      "\\fi-720\\li720 One\\par\r\n"
      "{\\pntext\\f1\\'B7\\tab}Two\\par\r\n"
      "\\pard\\qr\\f2\\ul Code\\ulnone\\par\r\n"
      "}\r\n";
  std::unique_ptr<QTextDocument> doc(Read(rtf));
  const auto blocks = Blocks(*doc);
  ASSERT_EQ(blocks.size(), 5u);
  // The space after \i0 only ends the control word, so the comma follows "red" directly.
  const QStringList texts = {"Title", QString::fromUtf8("Hello red, caf\u00e9"), "One", "Two", "Code"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(blocks[i].text(), texts[i]);
  EXPECT_EQ(AlignmentOf(blocks[0]), Qt::AlignHCenter);
  EXPECT_EQ(AlignmentOf(blocks[4]), Qt::AlignRight);
  // "Two" has no \pard of its own, so it stays in the list that "One" opened; the \pard before
  // "Code" ends the list.
  EXPECT_EQ(blocks[1].textList(), nullptr);
  ASSERT_NE(blocks[2].textList(), nullptr);
  EXPECT_EQ(blocks[2].textList(), blocks[3].textList());
  EXPECT_EQ(blocks[4].textList(), nullptr);

  const QTextCharFormat title = FormatOf(*doc, "Title");
  EXPECT_TRUE(Bold(title));
  // \fs28 is 28 half-points, that is 14 points.
  EXPECT_EQ(title.fontPointSize(), 14);
  EXPECT_EQ(title.fontFamilies().toStringList(), QStringList{"Arial"});
  const QTextCharFormat red = FormatOf(*doc, "red");
  EXPECT_TRUE(red.fontItalic());
  EXPECT_FALSE(Bold(red));
  EXPECT_EQ(red.foreground().color(), QColor(255, 0, 0));
  EXPECT_FALSE(FormatOf(*doc, "caf").hasProperty(QTextFormat::ForegroundBrush));  // \cf0: automatic
  const QTextCharFormat code = FormatOf(*doc, "Code");
  EXPECT_TRUE(code.fontUnderline());
  EXPECT_EQ(code.fontFamilies().toStringList(), QStringList{"Courier New"});
}

TEST(RtfReader, ReadsLibreOfficeOutput) {
  const QByteArray rtf = ReadDataFile("libreoffice-release.rtf");
  ASSERT_FALSE(rtf.isEmpty());
  std::unique_ptr<QTextDocument> doc(Read(rtf));
  const auto blocks = Blocks(*doc);
  // The checks test each feature on and off ("Plain" is not bold, "words" is not struck), so the
  // reader must reset formats when a run ends and not only set them.
  ASSERT_EQ(blocks.size(), 6u);
  EXPECT_EQ(blocks[0].text(), "Quillcast launches");
  EXPECT_EQ(AlignmentOf(blocks[0]), Qt::AlignHCenter);
  EXPECT_TRUE(Bold(FormatOf(*doc, "Quillcast")));
  EXPECT_EQ(blocks[1].text(), "Plain text with bold, italic, underlined and struck words.");
  EXPECT_TRUE(Bold(FormatOf(*doc, "bold")));
  EXPECT_FALSE(Bold(FormatOf(*doc, "Plain")));
  EXPECT_TRUE(FormatOf(*doc, "italic").fontItalic());
  EXPECT_TRUE(FormatOf(*doc, "underlined").fontUnderline());
  EXPECT_TRUE(FormatOf(*doc, "struck").fontStrikeOut());
  EXPECT_FALSE(FormatOf(*doc, "words").fontStrikeOut());
  EXPECT_EQ(AlignmentOf(blocks[2]), Qt::AlignRight);
  EXPECT_EQ(FormatOf(*doc, "Red right").foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(blocks[3].text(), "First item");
  EXPECT_EQ(blocks[4].text(), "Second item");
  ASSERT_NE(blocks[3].textList(), nullptr);
  EXPECT_EQ(blocks[3].textList(), blocks[4].textList());
  EXPECT_EQ(blocks[5].text(), QString::fromUtf8("Big Courier caf\u00e9 \u2013 \u201cquoted\u201d \u20ac5"));
  const QTextCharFormat big = FormatOf(*doc, "Big");
  EXPECT_EQ(big.fontFamilies().toStringList(), QStringList{"Courier New"});
  EXPECT_EQ(big.fontPointSize(), 18);
}

TEST(RtfReader, ReadsPandocOutput) {
  std::unique_ptr<QTextDocument> doc(Read(ReadDataFile("pandoc-release.rtf")));
  const auto blocks = Blocks(*doc);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].text(), "Quillcast launches with style and old news.");
  EXPECT_TRUE(Bold(FormatOf(*doc, "launches")));
  EXPECT_FALSE(Bold(FormatOf(*doc, "with")));
  EXPECT_TRUE(FormatOf(*doc, "style").fontItalic());
  EXPECT_TRUE(FormatOf(*doc, "old").fontStrikeOut());
  EXPECT_EQ(blocks[1].text(), QString::fromUtf8("\u2022\tFirst item"));  // pandoc's bullets are text
  // The escaped braces and backslash are read as literal characters.
  EXPECT_EQ(blocks[3].text(),
            QString::fromUtf8("Caf\u00e9 \u2013 \u201cquoted\u201d \u20ac5 {braces} \\ back"));
}

TEST(RtfReader, UnicodeFallbacksAndSkippedGroups) {
  struct TCase {
    const char* Rtf;
    const char* Text;  // UTF-8
  } cases[] = {
      {"{\\rtf1 a\\u8364?b\\uc2\\u8364\\'80\\'80c\\uc0\\u8364 d}", "a\u20acb\u20acc\u20acd"},
      {"{\\rtf1 {\\uc3\\u9731}x\\u-10179?\\u-8704?}", "\u2603x\U0001F600"},
      {"{\\rtf1 a{\\*\\unknown b}{\\stylesheet{c}}{\\info{\\title d}}\\bin3 {}}e\\v f\\v0 g}", "aeg"},
      {"{\\rtf1 a\\~b\\_c\\emdash\\endash\\bullet\\tab\\line x}", "a\u00a0b\u2011c\u2014\u2013\u2022\t\u2028x"},
      {"{\\rtf1{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt link}}}", "link"},
      {"{\\rtf1 one\\par two\\par}trailing", "one\ntwo"},
      {"{\\rtf1 \\'41\\'e9\\'93\\'zz}", "A\u00e9\u201czz"},
  };
  // In the third case \bin3 skips the three bytes "{}}", one of them an unmatched closing brace;
  // \v hides "f". In the last case, \'93 without \ansicpg still reads as code page 1252, and the
  // invalid pair "zz" stays as text.
  for (const TCase& c : cases) {
    std::unique_ptr<QTextDocument> doc(Read(c.Rtf));
    // toRawText keeps U+00A0, U+2011 and U+2028, which toPlainText would alter; only paragraph
    // separators are turned into "\n" for comparison.
    EXPECT_EQ(doc->toRawText().replace(QChar::ParagraphSeparator, '\n'), QString::fromUtf8(c.Text))
        << c.Rtf;
  }
}

TEST(RtfReader, TakesTextThatIsNotRtfAsPlainLines) {
  // Input without an RTF header becomes lines split at CR LF, with 0xE9 read as é; the final CR LF
  // adds no empty line.
  std::unique_ptr<QTextDocument> doc(Read("First line\r\nSecond caf\xe9\r\n"));
  EXPECT_EQ(doc->toPlainText(), QString::fromUtf8("First line\nSecond caf\u00e9"));
  doc.reset(Read(""));
  // Empty input leaves the single empty block that every QTextDocument has.
  EXPECT_EQ(doc->blockCount(), 1);
  EXPECT_TRUE(doc->toPlainText().isEmpty());
}

TEST(RtfReader, SurvivesInputCutAnywhereOrGarbled) {
  const QByteArray rtf = ReadDataFile("libreoffice-release.rtf");
  QTextDocument doc;
  // The prefixes grow 7 bytes at a time from 0 up to the whole file; the same document is read
  // into each time.
  for (qsizetype n = 0; n <= rtf.size(); n += 7) TRtfReader::Read(rtf.left(n), doc);
  // The fixed seed makes the garbling the same on every run; each round overwrites 20 random bytes
  // with characters that matter to RTF syntax.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    QByteArray garbled = rtf;
    for (int k = 0; k < 20; ++k)
      garbled[static_cast<qsizetype>(random() % garbled.size())] = "{}\\'0a-*;"[random() % 9];
    TRtfReader::Read(garbled, doc);
  }
  TRtfReader::Read("{\\rtf1 \\fs999999999999 \\cf-5 \\f-3 \\uc99999 a\\u-99999999 xy\\bin99999999", doc);
  EXPECT_EQ(doc.toPlainText().size(), 2);
}

// AbiWord's RTF (abiword --to=rtf abiword-release.html): colours from a table that opens with a
// colour, a link written as a field with {\*\fldrslt ...}, sub- and superscript.
TEST(RtfReader, ReadsAbiWordOutput) {
  const QByteArray rtf = ReadDataFile("abiword-release.rtf");
  ASSERT_FALSE(rtf.isEmpty());
  std::unique_ptr<QTextDocument> doc(Read(rtf));
  const auto blocks = Blocks(*doc);
  // At least three blocks are required; any further ones are not checked.
  ASSERT_GE(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].text(), "Plain red words and blue words.");
  EXPECT_EQ(FormatOf(*doc, "red words").foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(FormatOf(*doc, "blue words").foreground().color(), QColor(0, 0, 255));
  EXPECT_EQ(blocks[1].text(), "Before link to Acme after");
  const QTextCharFormat link = FormatOf(*doc, "link to Acme");
  EXPECT_TRUE(link.isAnchor());
  EXPECT_EQ(link.anchorHref(), "http://acme.example/");
  EXPECT_FALSE(FormatOf(*doc, "after").isAnchor());
  EXPECT_EQ(blocks[2].text(), "E = mc2 and H2O");
  QTextCursor at(blocks[2]);
  // The cursor sits after the seventh character, so charFormat() reports the "2" of "mc2" that
  // comes before it.
  at.setPosition(blocks[2].position() + 7);  // after "E = mc2"
  EXPECT_EQ(at.charFormat().verticalAlignment(), QTextCharFormat::AlignSuperScript);
  at.setPosition(blocks[2].position() + 14);  // after "E = mc2 and H2"
  EXPECT_EQ(at.charFormat().verticalAlignment(), QTextCharFormat::AlignSubScript);
}

// Raised and lowered text (\up, \dn) as latex2rtf and word processors write it.
TEST(RtfReader, ReadsRaisedAndLoweredTextAsSuperAndSubscript) {
  std::unique_ptr<QTextDocument> doc(Read(ReadDataFile("raised-lowered.rtf")));
  const auto blocks = Blocks(*doc);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].text(), "Einstein wrote E=mc2 and water is H2O.");
  EXPECT_EQ(blocks[1].text(), "Word raises by points: xn and yk end.");
  struct TCase {
    int Block;
    int Offset;  // of the character
    QTextCharFormat::VerticalAlignment Expected;
  } cases[] = {
      {0, 19, QTextCharFormat::AlignSuperScript},  // the 2 of mc2
      {0, 18, QTextCharFormat::AlignNormal},       // its c
      {0, 20, QTextCharFormat::AlignNormal},       // the space after the group
      {0, 35, QTextCharFormat::AlignSubScript},    // the 2 of H2O
      {0, 36, QTextCharFormat::AlignNormal},       // its O
      {1, 24, QTextCharFormat::AlignSuperScript},  // n after \up4
      {1, 25, QTextCharFormat::AlignNormal},       // after \up0
      {1, 31, QTextCharFormat::AlignSubScript},    // k after \dn4
      {1, 32, QTextCharFormat::AlignNormal},       // after \dn0
  };
  // Offsets are 0-based characters within the block; the extra +1 puts the cursor just after that
  // character, whose format charFormat() then reports.
  for (const TCase& c : cases) {
    QTextCursor at(blocks[static_cast<size_t>(c.Block)]);
    at.setPosition(blocks[static_cast<size_t>(c.Block)].position() + c.Offset + 1);
    EXPECT_EQ(at.charFormat().verticalAlignment(), c.Expected)
        << c.Block << ":" << c.Offset;
  }
  // The first "2 and" is the raised 2 of mc2, and FormatOf reads that "2": raised text is also set
  // at 8 points.
  EXPECT_EQ(FormatOf(*doc, "2 and").fontPointSize(), 8);
}

// A field's result is text of the release; a HYPERLINK field's target goes with it as the
// characters' anchor.
TEST(RtfReader, KeepsFieldResultsAndTheirLinks) {
  struct TCase {
    const char* Rtf;
    const char* Text;
    const char* LinkText;  // nullptr: no anchor anywhere
    const char* Href;
  } cases[] = {
      {"{\\rtf1 Before {\\field{\\*\\fldinst HYPERLINK \"http://acme.example/\"}"
       "{\\*\\fldrslt link to Acme}} after}",
       "Before link to Acme after", "link to Acme", "http://acme.example/"},
      {"{\\rtf1 {\\field{\\*\\fldinst {\\f0 HYPERLINK \"x.htm\" \\\\o \"tip\"}}{\\fldrslt{\\ul x}}}y}",
       "xy", "x", "x.htm"},
      {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \\\\l \"part2\"}{\\fldrslt Part}}}", "Part", "Part",
       "#part2"},
      {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"page.htm\" \\\\l \"top\"}{\\fldrslt up}}}", "up",
       "up", "page.htm#top"},
      {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK http://bare.example}{\\fldrslt bare}}}", "bare",
       "bare", "http://bare.example"},
      {"{\\rtf1 {\\field{\\*\\fldinst hyperlink \"caf\\'e9.htm\"}{\\fldrslt caf\\'e9}}}",
       "caf\u00e9", "caf", "caf\u00e9.htm"},
      {"{\\rtf1 Page {\\field{\\*\\fldinst PAGE \\\\* MERGEFORMAT}{\\fldrslt 3}} of 9}",
       "Page 3 of 9", nullptr, nullptr},
      {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"a\\par b\"}{\\fldrslt one\\par two}}}",
       "one\ntwo", "two", "ab"},
      {"{\\rtf1 {\\*\\fldrslt stray} text}", "stray text", nullptr, nullptr},
  };
  for (const TCase& c : cases) {
    std::unique_ptr<QTextDocument> doc(Read(c.Rtf));
    EXPECT_EQ(doc->toRawText().replace(QChar::ParagraphSeparator, '\n'), QString::fromUtf8(c.Text))
        << c.Rtf;
    // FormatOf reads the match's second character, which for "caf" avoids the é.
    if (c.LinkText) {
      const QTextCharFormat f = FormatOf(*doc, QString::fromUtf8(c.LinkText));
      EXPECT_TRUE(f.isAnchor()) << c.Rtf;
      EXPECT_EQ(f.anchorHref(), QString::fromUtf8(c.Href)) << c.Rtf;
    } else {
      // With no link expected, every fragment of every block must be free of an anchor.
      for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
          EXPECT_FALSE(it.fragment().charFormat().isAnchor()) << c.Rtf;
    }
  }
}

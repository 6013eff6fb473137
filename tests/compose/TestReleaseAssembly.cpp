// AssemblePreview over plain inputs: the order of date line, contact block, headline, body and
// remove notice, the "CONTACT INFO:" rule, blank lines, rich and plain bodies.
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <gtest/gtest.h>

#include "compose/ReleaseAssembly.h"

namespace {

// Gathers each block's text in document order, so an empty document still yields one entry because
// a QTextDocument always holds at least one block.
QStringList Paragraphs(const QTextDocument& doc) {
  QStringList lines;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) lines.append(b.text());
  return lines;
}

// Brackets each line so that leading and trailing spaces, and the lone " " separator lines, show
// up in failure output.
std::string Show(const QStringList& lines) {
  std::string out;
  for (const QString& l : lines) out += "[" + l.toStdString() + "]\n";
  return out;
}

// Every field is filled in. kFullBlock shows that the output order is not the field order: company
// comes before contact, phone and fax get prefixes, and e-mail and web site come last.
TContactBlock FullContact() {
  TContactBlock c;
  c.Contact = "Jane Roe";
  c.Company = "Larkspur Ltd";
  c.Address1 = "12 Main St";
  c.Address2 = "Suite 4";
  c.City = "Springfield";
  c.State = "IL";
  c.Zip = "62701";
  c.Country = "USA";
  c.EMail = "press@larkspur.example";
  c.WebSite = "www.larkspur.example";
  c.Phone = "555-0100";
  c.Fax = "555-0101";
  return c;
}

// Uses CR LF line ends. The trailing CR LF adds no empty entry, which is why kNoticeLines has four
// lines, and the space at the end of the third line is kept.
const QString kNotice = QStringLiteral(
    "REMOVE INFORMATION:\r\n\r\nThis Press Release is being sent to a handful of targeted \r\n"
    "press release from us.\r\n");
const QStringList kNoticeLines = {"REMOVE INFORMATION:", "",
                                  "This Press Release is being sent to a handful of targeted ",
                                  "press release from us."};

// The name becomes the test-name suffix through the generator at the end of
// INSTANTIATE_TEST_SUITE_P, so each name must be unique and made of letters, digits and
// underscores.
struct TAssemblyCase {
  const char* name;
  QString body;
  QString headline;
  TContactBlock contact;
  TContactPosition position;
  TReleaseDateChoice date;
  bool notice;
  QStringList expected;
};

class AssemblePreviewCases : public ::testing::TestWithParam<TAssemblyCase> {};

// RichText is false here, so the body goes through as plain paragraphs. The target is filled
// beforehand, so an exact match proves that AssemblePreview replaces earlier content rather than
// appending to it.
TEST_P(AssemblePreviewCases, GivesTheLinesInOrder) {
  const TAssemblyCase& c = GetParam();
  QTextDocument body;
  body.setPlainText(c.body);
  TReleaseParts parts;
  parts.Body = &body;
  parts.RichText = false;
  parts.Headline = c.headline;
  parts.Contact = c.contact;
  parts.ContactPosition = c.position;
  parts.DateChoice = c.date;
  // With the en_US locale this date becomes "3/5/26" in the SpecificDate case. The Immediate and
  // NoReleaseDate cases show no date text at all.
  parts.ReleaseDate = QDate(2026, 3, 5);
  parts.Locale = QLocale(QLocale::English, QLocale::UnitedStates);
  parts.IncludeNotice = c.notice;
  parts.RemoveNotice = kNotice;
  QTextDocument assembled;
  assembled.setPlainText(QStringLiteral("left over from the last assembly"));
  AssemblePreview(parts, assembled);
  EXPECT_EQ(Paragraphs(assembled), c.expected) << Show(Paragraphs(assembled));
}

// No person, company, phone, fax, e-mail or site, so the expected block has no "CONTACT INFO:"
// heading. City, state and zip share one line as "City, ST  zip", with two spaces before the zip.
TContactBlock AddressOnly() {
  TContactBlock c;
  c.Address1 = "12 Main St";
  c.City = "Springfield";
  c.State = "IL";
  c.Zip = "62701";
  return c;
}

// The contact keeps its leading spaces in the output ("  Jane Roe"), while a phone made only of
// spaces yields no "Phone:" line.
TContactBlock PersonOnly() {
  TContactBlock c;
  c.Contact = "  Jane Roe";  // as typed
  c.Phone = "   ";           // blanks count as empty
  return c;
}

// Ends with a single-space line, which the contact block always carries. Even an empty block gives
// just {" "}, as ContactBlockLines shows.
const QStringList kFullBlock = {"CONTACT INFO:",
                                "Larkspur Ltd",
                                "Jane Roe",
                                "12 Main St",
                                "Suite 4",
                                "Springfield, IL  62701",
                                "USA",
                                "Phone: 555-0100",
                                "Fax: 555-0101",
                                "press@larkspur.example",
                                "www.larkspur.example",
                                " "};

// Concatenates the groups in the order given, to build the expected line lists.
QStringList Join(std::initializer_list<QStringList> parts) {
  QStringList all;
  for (const QStringList& p : parts) all += p;
  return all;
}

// The " " lines are separators. In EmptyContactAtTopImmediate, one follows the date line and the
// other is what remains of the empty contact block. With Bottom placement, a " " comes after the
// body, the block brings its own " ", and another " " comes before the notice.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssemblePreviewCases,
    ::testing::Values(
        TAssemblyCase{"EmptyContactAtTopImmediate",
                      "Body text.",
                      "",
                      {},
                      TContactPosition::Top,
                      TReleaseDateChoice::Immediate,
                      false,
                      {"FOR IMMEDIATE RELEASE", " ", " ", "Body text."}},
        TAssemblyCase{"EmptyBodyKeepsItsEmptyParagraph",
                      "",
                      "",
                      {},
                      TContactPosition::Top,
                      TReleaseDateChoice::Immediate,
                      false,
                      {"FOR IMMEDIATE RELEASE", " ", " ", ""}},
        TAssemblyCase{"AddressOnlyHasNoHeading",
                      "Body",
                      "",
                      AddressOnly(),
                      TContactPosition::Top,
                      TReleaseDateChoice::NoReleaseDate,
                      false,
                      {"12 Main St", "Springfield, IL  62701", " ", "Body"}},
        TAssemblyCase{"PersonOnlyHasTheHeading",
                      "Body",
                      "",
                      PersonOnly(),
                      TContactPosition::Top,
                      TReleaseDateChoice::NoReleaseDate,
                      false,
                      {"CONTACT INFO:", "  Jane Roe", " ", "Body"}},
        TAssemblyCase{"NoDateNoContactWithHeadline",
                      "Body one.\nBody two.",
                      "Big News",
                      FullContact(),
                      TContactPosition::DontInsert,
                      TReleaseDateChoice::NoReleaseDate,
                      false,
                      {"Big News", " ", "Body one.", "Body two."}},
        TAssemblyCase{"BlankHeadlineIsLeftOut",
                      "Body",
                      " \t ",
                      {},
                      TContactPosition::DontInsert,
                      TReleaseDateChoice::NoReleaseDate,
                      false,
                      {"Body"}},
        TAssemblyCase{"EverythingAtTop", "Body one.\nBody two.", "  Big News", FullContact(),
                      TContactPosition::Top, TReleaseDateChoice::SpecificDate, true,
                      Join({{"RELEASE DATE: 3/5/26", " "},
                            kFullBlock,
                            {"  Big News", " ", "Body one.", "Body two.", " "},
                            kNoticeLines})},
        TAssemblyCase{"ContactAtBottomWithNotice", "Body one.\nBody two.", "Big News", FullContact(),
                      TContactPosition::Bottom, TReleaseDateChoice::Immediate, true,
                      Join({{"FOR IMMEDIATE RELEASE", " ", "Big News", " ", "Body one.", "Body two.", " "},
                            kFullBlock,
                            {" "},
                            kNoticeLines})},
        TAssemblyCase{"BottomAfterAnEmptyLastParagraph",
                      "Body\n",
                      "",
                      AddressOnly(),
                      TContactPosition::Bottom,
                      TReleaseDateChoice::NoReleaseDate,
                      false,
                      {"Body", " ", "12 Main St", "Springfield, IL  62701", " "}},
        TAssemblyCase{"NoticeOnEmptyRelease",
                      "",
                      "",
                      {},
                      TContactPosition::DontInsert,
                      TReleaseDateChoice::NoReleaseDate,
                      true,
                      Join({{" "}, kNoticeLines})}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty block gives only the separator. A fax or a company alone brings the heading, and a zip
// without city or state stands alone on its line.
TEST(ContactBlockLines, EachFieldOnlyWhenFilledIn) {
  TContactBlock c;
  EXPECT_EQ(ContactBlockLines(c), QStringList{" "});
  c.Fax = "1";
  EXPECT_EQ(ContactBlockLines(c), (QStringList{"CONTACT INFO:", "Fax: 1", " "}));
  c = {};
  c.Company = "Acme";
  c.Zip = "12345";
  EXPECT_EQ(ContactBlockLines(c), (QStringList{"CONTACT INFO:", "Acme", "12345", " "}));
}

// CR LF, LF and a lone CR each end a line, and CR LF counts as one end. A final line end adds no
// empty entry, so "" gives nothing and "\r\n" gives one empty line.
TEST(TextLines, SplitsAtEveryLineEnd) {
  EXPECT_EQ(TextLines(""), QStringList{});
  EXPECT_EQ(TextLines("a"), QStringList{"a"});
  EXPECT_EQ(TextLines("a\r\nb\r\n"), (QStringList{"a", "b"}));
  EXPECT_EQ(TextLines("a\n\nb\rc"), (QStringList{"a", "", "b", "c"}));
  EXPECT_EQ(TextLines("\r\n"), QStringList{""});
}

// The German short format is day.month.two-digit-year. The date line is the first block because no
// contact is inserted above it.
TEST(AssemblePreview, SpecificDateInTheLocaleShortFormat) {
  QTextDocument body, assembled;
  TReleaseParts parts;
  parts.Body = &body;
  parts.ContactPosition = TContactPosition::DontInsert;
  parts.DateChoice = TReleaseDateChoice::SpecificDate;
  parts.ReleaseDate = QDate(2026, 11, 28);
  parts.Locale = QLocale(QLocale::German, QLocale::Germany);
  AssemblePreview(parts, assembled);
  EXPECT_EQ(assembled.begin().text(), "RELEASE DATE: 28.11.26");
}

// The rich body keeps its formatting, alignment and bullets; lines put before it take the
// format that text typed at the top would get; plain-text assembly drops every format.
TEST(AssemblePreview, RichBodyKeepsFormattingAndInsertedLinesTakeTheFirstFormat) {
  // The body has a centred, bold, maroon title, a plain paragraph and a two-item disc list, so
  // alignment, character format and list membership can each be checked after assembly.
  QTextDocument body;
  QFont font("Liberation Serif");
  font.setPointSize(11);
  body.setDefaultFont(font);
  QTextCursor c(&body);
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignHCenter);
  c.setBlockFormat(centred);
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  bold.setForeground(QColor(0x80, 0, 0));
  c.insertText("Title", bold);
  // Empty formats are passed so the next paragraph does not inherit the centring and bold from the
  // title.
  c.insertBlock(QTextBlockFormat(), QTextCharFormat());
  c.insertText("Plain paragraph", QTextCharFormat());
  c.insertBlock(QTextBlockFormat(), QTextCharFormat());
  c.createList(QTextListFormat::ListDisc);
  c.insertText("Point one");
  c.insertBlock();
  c.insertText("Point two");

  // RichText is left at its default here. The formatting checks below show that the default
  // assembles rich text, and the later plain pass sets it to false explicitly.
  TReleaseParts parts;
  parts.Body = &body;
  parts.Headline = "Headline";
  parts.ContactPosition = TContactPosition::DontInsert;
  parts.DateChoice = TReleaseDateChoice::Immediate;
  parts.IncludeNotice = true;
  parts.RemoveNotice = "Notice";
  QTextDocument assembled;
  AssemblePreview(parts, assembled);

  ASSERT_EQ(Paragraphs(assembled), (QStringList{"FOR IMMEDIATE RELEASE", " ", "Headline", " ", "Title",
                                                "Plain paragraph", "Point one", "Point two", " ", "Notice"}));
  // The assembled document takes the body's default font, not Qt's.
  EXPECT_EQ(assembled.defaultFont(), font);
  // The title is block 4 because four lines come before it: the date line, " ", the headline and "
  // ".
  const QTextBlock title = assembled.findBlockByNumber(4);
  EXPECT_EQ(title.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(title.begin().fragment().charFormat().fontWeight(), QFont::Bold);
  EXPECT_EQ(assembled.findBlockByNumber(5).begin().fragment().charFormat().fontWeight(), QFont::Normal);
  ASSERT_NE(assembled.findBlockByNumber(6).textList(), nullptr);
  // Both bullet items must still belong to one QTextList, not to two separate lists.
  EXPECT_EQ(assembled.findBlockByNumber(6).textList(), assembled.findBlockByNumber(7).textList());
  // The date line is typed where the title began: bold, maroon.
  const QTextCharFormat dateFormat = assembled.begin().begin().fragment().charFormat();
  EXPECT_EQ(dateFormat.fontWeight(), QFont::Bold);
  EXPECT_EQ(dateFormat.foreground().color(), QColor(0x80, 0, 0));
  // Assembly leaves no undo history in the target document.
  EXPECT_FALSE(assembled.isUndoAvailable());

  // Reusing the same rich-assembled document in plain mode gives the same ten paragraphs, but with
  // no list and no explicit font weight on any fragment.
  parts.RichText = false;
  AssemblePreview(parts, assembled);
  EXPECT_EQ(Paragraphs(assembled).size(), 10);
  for (QTextBlock b = assembled.begin(); b.isValid(); b = b.next()) {
    EXPECT_EQ(b.textList(), nullptr);
    for (auto it = b.begin(); !it.atEnd(); ++it)
      EXPECT_FALSE(it.fragment().charFormat().hasProperty(QTextFormat::FontWeight)) << b.text().toStdString();
  }
}

}  // namespace

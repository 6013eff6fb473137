// The text side of importing: the delimited-line splitter, the import-file decoder, the cutting
// of a file into records (quoted fields over several lines) and the column-title recognition.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Errors.h"
#include "targeting/CSVStringInfo.h"
#include "targeting/ImportFields.h"
#include "targeting/ImportFile.h"

namespace {

using TFields = std::vector<std::string>;

// The name becomes the test-name suffix through the lambda at the end of the instantiation, so it
// must be unique in the suite and usable in a gtest name. The other fields are the delimiter, the
// input text and the fields both splitters must return.
struct TSplitCase {
  const char* name;
  char delimiter;
  std::string text;
  TFields fields;
};

class SplitterCases : public ::testing::TestWithParam<TSplitCase> {};

// Each case runs through two splitters, the stateful TCSVStringInfo and the free SplitDelimited,
// against one expected list. A rule changed in one splitter and not in the other fails here.
TEST_P(SplitterCases, SplitsAsTheRulesSay) {
  const TSplitCase& c = GetParam();
  // The delimiter is set before the text because SetDelimitChar does not split again (see
  // SplitterErrorFollowsTheLastText). Setting it after SetSourceString would leave the fields
  // split by the old delimiter.
  TCSVStringInfo csv;
  csv.SetDelimitChar(c.delimiter);
  csv.SetSourceString(c.text);
  // No case here has empty text, so every case expects no error.
  EXPECT_FALSE(csv.Error());
  EXPECT_EQ(csv.FieldList(), c.fields);
  EXPECT_EQ(SplitDelimited(c.text, c.delimiter), c.fields);
}

// Rules the table pins. A trailing delimiter adds no field ("a,b," gives two), yet a lone ","
// still gives one empty field. A quote opens a quoted field only as a field's first character.
// Inside, a doubled quote is one quote, and a quote followed by anything but the delimiter or the
// end stays text ("\"a\" ,b" is one field). An unterminated quote runs to the end. Nothing is
// trimmed, and high bytes pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    ImportText, SplitterCases,
    ::testing::Values(
        TSplitCase{"plain", ',', "a,b,c", {"a", "b", "c"}},
        TSplitCase{"empty_middle", ',', "a,,b", {"a", "", "b"}},
        TSplitCase{"delimiter_at_end_gives_no_field", ',', "a,b,", {"a", "b"}},
        TSplitCase{"empty_first", ',', ",a", {"", "a"}},
        TSplitCase{"only_delimiter", ',', ",", {""}},
        TSplitCase{"two_delimiters", ',', ",,", {"", ""}},
        TSplitCase{"quoted_with_delimiter", ',', "\"Smith, John\",Boston", {"Smith, John", "Boston"}},
        TSplitCase{"doubled_quotes_are_one", ',', "\"Acme \"\"Widgets\"\" Inc\",NY",
                   {"Acme \"Widgets\" Inc", "NY"}},
        TSplitCase{"only_quotes", ',', "\"\"\"quoted\"\"\"", {"\"quoted\""}},
        TSplitCase{"doubled_quote_before_close", ',', "\"a\"\"\",b", {"a\"", "b"}},
        TSplitCase{"empty_quoted", ',', "\"\",x", {"", "x"}},
        TSplitCase{"empty_quoted_last", ',', "a,\"\"", {"a", ""}},
        TSplitCase{"quoted_then_final_delimiter", ',', "\"a\",", {"a"}},
        TSplitCase{"quoted_alone", ',', "\"a\"", {"a"}},
        TSplitCase{"blank_before_quote_is_plain", ',', " \"a\",b", {" \"a\"", "b"}},
        TSplitCase{"lone_quote_inside_stays", ',', "\"abc\"def\",x", {"abc\"def", "x"}},
        TSplitCase{"quote_then_blank_does_not_close", ',', "\"a\" ,b", {"a\" ,b"}},
        TSplitCase{"unterminated_runs_to_end", ',', "\"unterminated,x", {"unterminated,x"}},
        TSplitCase{"lone_quote", ',', "\"", {""}},
        TSplitCase{"no_trimming", ',', "  a  , b ", {"  a  ", " b "}},
        TSplitCase{"tab_is_text_for_commas", ',', "a\tb,c", {"a\tb", "c"}},
        TSplitCase{"tab_delimited", '\t', "a\tb\t\tc", {"a", "b", "", "c"}},
        TSplitCase{"tab_quoted", '\t', "\"x\ty\"\tz,w", {"x\ty", "z,w"}},
        TSplitCase{"line_break_inside_quotes", ',', "\"12 Main St\nSuite 4\",Boston",
                   {"12 Main St\nSuite 4", "Boston"}},
        TSplitCase{"latin1_bytes_kept", ',', "Caf\xE9,M\xFCller", {"Caf\xE9", "M\xFCller"}}),
    [](const ::testing::TestParamInfo<TSplitCase>& info) { return std::string(info.param.name); });

// A fresh splitter has comma as its delimiter and reports an error before it has any text. The
// error follows the latest SetSourceString: non-empty text clears it, and empty text sets it again
// with no fields left.
TEST(ImportText, SplitterErrorFollowsTheLastText) {
  TCSVStringInfo csv;
  EXPECT_TRUE(csv.Error());
  EXPECT_EQ(csv.DelimitChar(), ',');
  csv.SetSourceString("a,b");
  EXPECT_FALSE(csv.Error());
  csv.SetSourceString("");
  EXPECT_TRUE(csv.Error());
  EXPECT_TRUE(csv.FieldList().empty());
  csv.SetDelimitChar('\t');  // does not split again
  EXPECT_TRUE(csv.FieldList().empty());
}

// bytes is a std::string so that embedded NULs survive. The UTF-16 cases build it with an explicit
// length because a literal read only up to its first NUL would be cut short. replaced counts the
// characters the decoder turned into '?'.
struct TDecodeCase {
  const char* name;
  std::string bytes;
  std::string text;
  TImportEncoding encoding;
  size_t replaced;
};

class DecodeCases : public ::testing::TestWithParam<TDecodeCase> {};

// Text, detected encoding and replacement count are all compared. A case that produces the right
// text through the wrong detection still fails.
TEST_P(DecodeCases, DecodesToLatin1) {
  const TDecodeCase& c = GetParam();
  const TImportText text = DecodeImportBytes(c.bytes);
  EXPECT_EQ(text.text, c.text);
  EXPECT_EQ(text.encoding, c.encoding);
  EXPECT_EQ(text.replaced, c.replaced);
}

// Valid UTF-8, including plain ASCII and empty input, reports Utf8, or Utf8Bom when it has a BOM.
// It becomes one byte per character, and each character beyond Latin-1 becomes one '?' and is
// counted. One bad sequence anywhere (overlong, surrogate, cut short, out of range) makes the
// whole input Bytes, unchanged, with a leading BOM still dropped (bom_then_latin1). In UTF-16 a
// surrogate pair gives one '?', and so does a dangling final byte.
INSTANTIATE_TEST_SUITE_P(
    ImportText, DecodeCases,
    ::testing::Values(
        TDecodeCase{"ascii", "a,b\r\n", "a,b\r\n", TImportEncoding::Utf8, 0},
        TDecodeCase{"empty", "", "", TImportEncoding::Utf8, 0},
        TDecodeCase{"utf8_bom_latin1_range", "\xEF\xBB\xBFZo\xC3\xAB,\xC3\x9F", "Zo\xEB,\xDF",
                    TImportEncoding::Utf8Bom, 0},
        TDecodeCase{"utf8_beyond_latin1", "\xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x82\xAC", "?\xF3" "d? ?",
                    TImportEncoding::Utf8, 3},
        TDecodeCase{"utf8_four_bytes", "a\xF0\x9F\x98\x80" "b", "a?b", TImportEncoding::Utf8, 1},
        TDecodeCase{"latin1_file", "Zo\xEB M\xFCller", "Zo\xEB M\xFCller", TImportEncoding::Bytes, 0},
        TDecodeCase{"overlong", "a\xC0\xAF", "a\xC0\xAF", TImportEncoding::Bytes, 0},
        TDecodeCase{"surrogate_in_utf8", "\xED\xA0\x80", "\xED\xA0\x80", TImportEncoding::Bytes, 0},
        TDecodeCase{"cut_sequence", "x\xE2\x82", "x\xE2\x82", TImportEncoding::Bytes, 0},
        TDecodeCase{"above_u10ffff", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80", TImportEncoding::Bytes, 0},
        TDecodeCase{"bom_then_latin1", "\xEF\xBB\xBF" "Caf\xE9", "Caf\xE9", TImportEncoding::Bytes, 0},
        TDecodeCase{"utf16le", std::string("\xFF\xFE" "A\0\xE9\0,\0\x41\x01", 10), "A\xE9,?",
                    TImportEncoding::Utf16LE, 1},
        TDecodeCase{"utf16be_pair", std::string("\xFE\xFF\0x\xD8\x3D\xDE\x00\0y", 10), "x?y",
                    TImportEncoding::Utf16BE, 1},
        TDecodeCase{"utf16_dangling_byte", std::string("\xFF\xFEz\0q", 5), "z?", TImportEncoding::Utf16LE, 1}),
    [](const ::testing::TestParamInfo<TDecodeCase>& info) { return std::string(info.param.name); });

// ReadImportFile reports failure by throwing EFileError.
TEST(ImportText, ReadImportFileRefusesWhatCannotBeRead) {
  try {
    ReadImportFile("/nonexistent-folder/contacts.csv");
    // Reached only if the call returns normally. An exception of another type escapes the catch,
    // and gtest fails the test for that too.
    FAIL() << "no refusal";
  } catch (const EFileError& error) {
    // The whole message is compared exactly: the path in quotes, then the reason text for the
    // failed open.
    EXPECT_EQ(std::string(error.what()),
              "Cannot open file \"/nonexistent-folder/contacts.csv\". No such file or directory");
  }
  EXPECT_THROW(ReadImportFile("/"), EFileError);  // a folder opens but does not read
}

// The delimiter takes part because whether a quote closes depends on the character after it (see
// the last two cases).
struct TLinesCase {
  const char* name;
  char delimiter;
  std::string text;
  TFields lines;
};

class LineCases : public ::testing::TestWithParam<TLinesCase> {};

TEST_P(LineCases, CutsIntoRecords) {
  const TLinesCase& c = GetParam();
  EXPECT_EQ(SplitImportLines(c.text, c.delimiter), c.lines);
}

// CRLF, LF and lone CR each end a record. A final break adds no record, but inner blank lines stay
// as empty records. Empty text gives none, and a lone break gives one empty record. A break inside
// a quoted field joins lines into one record, stored as LF, with the quotes kept. A quote that
// never closes falls back to its own line. A quote followed by a tab closes only in a tab file; in
// a comma file the field runs on to the next closing quote.
INSTANTIATE_TEST_SUITE_P(
    ImportText, LineCases,
    ::testing::Values(
        TLinesCase{"crlf", ',', "a\r\nb\r\n", {"a", "b"}},
        TLinesCase{"lf_without_final_break", ',', "a\nb", {"a", "b"}},
        TLinesCase{"cr_only", ',', "a\rb\r", {"a", "b"}},
        TLinesCase{"blank_lines_kept", ',', "a\n\nb\n\n", {"a", "", "b", ""}},
        TLinesCase{"empty_text", ',', "", {}},
        TLinesCase{"one_break", ',', "\r\n", {""}},
        TLinesCase{"quoted_over_lines", ',', "\"12 Main St\r\nSuite 4\",Boston\r\nnext",
                   {"\"12 Main St\nSuite 4\",Boston", "next"}},
        TLinesCase{"several_breaks", ',', "x,\"a\n\nb\nc\"\ny", {"x,\"a\n\nb\nc\"", "y"}},
        TLinesCase{"doubled_quote_before_break", ',', "\"say \"\"hi\"\"\nthere\",x\nz",
                   {"\"say \"\"hi\"\"\nthere\",x", "z"}},
        TLinesCase{"closing_quote_at_line_end", ',', "\"a\"\nb", {"\"a\"", "b"}},
        TLinesCase{"unterminated_keeps_its_line", ',', "\"oops,x\nb,c\nd", {"\"oops,x", "b,c", "d"}},
        TLinesCase{"unterminated_later", ',', "a\n\"x\ny\"\n\"open\nz", {"a", "\"x\ny\"", "\"open", "z"}},
        TLinesCase{"quote_followed_by_tab_comma_file", ',', "\"a,b\"\tc\nd\"", {"\"a,b\"\tc\nd\""}},
        TLinesCase{"quote_followed_by_tab_tab_file", '\t', "\"a,b\"\tc\nd\"", {"\"a,b\"\tc", "d\""}}),
    [](const ::testing::TestParamInfo<TLinesCase>& info) { return std::string(info.param.name); });

TEST(ImportText, ManyUnterminatedQuotesStayOneLineEach) {
  // Each line opens a quoted field that never closes; every line stays on its own, and the
  // cutting stays linear (a rescan per line would take minutes here).
  std::string text;
  const int lines = 200000;
  for (int i = 0; i < lines; ++i) text += "\"open " + std::to_string(i) + ",x\n";
  const std::vector<std::string> records = SplitImportLines(text, ',');
  // One record per input line shows that each unterminated quote fell back to its own line instead
  // of swallowing the lines after it.
  ASSERT_EQ(records.size(), size_t(lines));
  // Spot check in the middle: the record is its line without the LF, with the opening quote kept.
  EXPECT_EQ(records[12345], "\"open 12345,x");
}

// SplitPlainLines breaks on CRLF and LF without looking at quotes. The quoted "a...b" becomes two
// records, and the empty line between two LFs stays an empty record.
TEST(ImportText, PlainLinesIgnoreQuotes) {
  EXPECT_EQ(SplitPlainLines("\"a\r\nb\"\n\nc"), (TFields{"\"a", "b\"", "", "c"}));
}

// ---- column titles ----

using F = TImportField;

// Splits a sample title line with the comma rules above into the column list RecogniseTitleLine
// takes.
TFields Titles(const std::string& line) { return SplitDelimited(line, ','); }

// mapping holds one entry per column, in column order, and Select marks a column left unmapped.
// Here the Business columns fill the address fields while the Home columns stay Select. Only the
// first e-mail column maps.
TEST(ImportTitles, OutlookExport) {
  const TTitleLine t = RecogniseTitleLine(Titles(
      "Title,First Name,Middle Name,Last Name,Suffix,Company,Department,Job Title,Business Street,"
      "Business Street 2,Business Street 3,Business City,Business State,Business Postal Code,"
      "Business Country/Region,Home Street,Home City,Home State,Home Postal Code,"
      "Home Country/Region,Business Fax,Business Phone,Home Phone,Mobile Phone,E-mail Address,"
      "E-mail Type,E-mail Display Name,E-mail 2 Address,Web Page"));
  ASSERT_TRUE(t.isTitles);
  const std::vector<F> expected = {
      F::Select,  F::FirstName, F::Select, F::LastName, F::Select,  F::Company, F::Select,
      F::Select,  F::Address1,  F::Address2, F::Select, F::City,    F::State,   F::Zip,
      F::Country, F::Select,    F::Select, F::Select,   F::Select,  F::Select,  F::Fax,
      F::Phone,   F::Select,    F::Select, F::Email,    F::Select,  F::Select,  F::Select,
      F::WebSite};
  EXPECT_EQ(t.mapping, expected);
}

// The bare "Name" column stays Select while Given and Family Name map. In each numbered group only
// the Value column maps, and "Extended Address" fills Address2.
TEST(ImportTitles, GoogleContactsExport) {
  const TTitleLine t = RecogniseTitleLine(Titles(
      "Name,Given Name,Additional Name,Family Name,Nickname,Organization 1 - Name,"
      "Organization 1 - Title,E-mail 1 - Type,E-mail 1 - Value,E-mail 2 - Value,Phone 1 - Type,"
      "Phone 1 - Value,Address 1 - Street,Address 1 - Extended Address,Address 1 - City,"
      "Address 1 - Region,Address 1 - Postal Code,Address 1 - Country,Website 1 - Value"));
  ASSERT_TRUE(t.isTitles);
  const std::vector<F> expected = {
      F::Select, F::FirstName, F::Select,   F::LastName, F::Select, F::Company, F::Select,
      F::Select, F::Email,     F::Select,   F::Select,   F::Phone,  F::Address1, F::Address2,
      F::City,   F::State,     F::Zip,      F::Country,  F::WebSite};
  EXPECT_EQ(t.mapping, expected);
}

// Here the Work columns fill the address fields and phone while the Home columns stay Select. Only
// the first of Primary/Secondary Email and Web Page 1/2 maps.
TEST(ImportTitles, ThunderbirdExport) {
  const TTitleLine t = RecogniseTitleLine(Titles(
      "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,Screen Name,"
      "Work Phone,Home Phone,Fax Number,Pager Number,Mobile Number,Home Address,Home Address 2,"
      "Home City,Home State,Home ZipCode,Home Country,Work Address,Work Address 2,Work City,"
      "Work State,Work ZipCode,Work Country,Job Title,Department,Organization,Web Page 1,Web Page 2"));
  ASSERT_TRUE(t.isTitles);
  const std::vector<F> expected = {
      F::FirstName, F::LastName, F::Select,  F::Select,   F::Email,   F::Select, F::Select,
      F::Phone,     F::Select,   F::Fax,     F::Select,   F::Select,  F::Select, F::Select,
      F::Select,    F::Select,   F::Select,  F::Select,   F::Address1, F::Address2, F::City,
      F::State,     F::Zip,      F::Country, F::Select,   F::Select,  F::Company, F::WebSite,
      F::Select};
  EXPECT_EQ(t.mapping, expected);
}

// The program's own export titles are exactly ImportFieldName of their mapped fields, so an
// exported file maps back column for column; the loop compares field i's name with column i's
// title. The spreadsheet line shows upper-case titles and synonyms (Surname, Post Code, URL,
// organisation) being accepted.
TEST(ImportTitles, OwnExportAndSpreadsheetTitles) {
  const TTitleLine own = RecogniseTitleLine(Titles(
      "Media Type,Company,First Name,Last Name,Address Line 1,Address Line 2,City,State,Zip,Phone,"
      "Fax,Country,E-Mail,Web Site"));
  ASSERT_TRUE(own.isTitles);
  for (size_t i = 0; i < own.mapping.size(); ++i) {
    EXPECT_EQ(std::string(ImportFieldName(own.mapping[i])), Titles(
        "Media Type,Company,First Name,Last Name,Address Line 1,Address Line 2,City,State,Zip,"
        "Phone,Fax,Country,E-Mail,Web Site")[i]);
  }
  const TTitleLine sheet = RecogniseTitleLine(Titles("EMAIL ADDRESS,organisation,Surname,Post Code,URL"));
  EXPECT_TRUE(sheet.isTitles);
  EXPECT_EQ(sheet.mapping, (std::vector<F>{F::Email, F::Company, F::LastName, F::Zip, F::WebSite}));
}

// These cases bound the decision. A data line is rejected, and so is a line whose other columns
// match but which holds an address. "Boston,Email", with one matching column of two, is rejected,
// while a lone "E-mail" is accepted. An empty line gives no titles.
TEST(ImportTitles, ContactLinesAreNotTitles) {
  EXPECT_FALSE(RecogniseTitleLine(Titles("Jane,Doe,jane@news.example,Boston")).isTitles);
  // Titles would match, but an address is never a title.
  EXPECT_FALSE(RecogniseTitleLine(Titles("City,State,jane@news.example")).isTitles);
  EXPECT_FALSE(RecogniseTitleLine(Titles("Radio,Chat AM,Boston,MA")).isTitles);
  EXPECT_FALSE(RecogniseTitleLine(Titles("")).isTitles);
  EXPECT_TRUE(RecogniseTitleLine(Titles("E-mail")).isTitles);   // a one-column address list
  EXPECT_FALSE(RecogniseTitleLine(Titles("Boston")).isTitles);
  EXPECT_FALSE(RecogniseTitleLine(Titles("Boston,Email")).isTitles);  // one title of two
}

// Walks every TImportField value by number, so both arrays must list kImportFieldCount entries in
// enum order. A field added to the enum must be added to both arrays, or the loop indexes past
// their ends. The first two values have display names but no record field. Company's record field
// is MediaName.
TEST(ImportTitles, FieldNamesAndRecordFields) {
  const char* const names[] = {"<Select Import Field>", "<Don't Import>", "Media Type", "Company",
                               "First Name", "Last Name", "Address Line 1", "Address Line 2",
                               "City", "State", "Zip", "Country", "Phone", "Fax", "E-Mail",
                               "Web Site"};
  const char* const fields[] = {nullptr, nullptr, "MediaType", "MediaName", "FirstName",
                                "LastName", "Address1", "Address2", "City", "State", "Zip",
                                "Country", "Phone", "Fax", "Email", "WebSite"};
  for (int f = 0; f < kImportFieldCount; ++f) {
    EXPECT_STREQ(ImportFieldName(F(f)), names[f]);
    if (fields[f]) EXPECT_STREQ(RecordFieldOf(F(f)), fields[f]);
    else EXPECT_EQ(RecordFieldOf(F(f)), nullptr);
  }
}

}  // namespace

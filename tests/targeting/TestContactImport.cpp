// Posting import lines into a contacts table, and the removed-addresses table: defaults,
// mapping, refusals part-way, the shipped definition and what the mailing session reads.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

#include "ImportTestSupport.h"
#include "support/MediaFixture.h"
#include "storage/tables/MiniTable.h"
#include "storage/container/StreamContainer.h"
#include "storage/tables/TableCreator.h"
#include "storage/tables/TableDefinition.h"
#include "targeting/ContactImport.h"
#include "targeting/RemovedAddresses.h"

namespace {

using F = TImportField;

// Each test starts from an empty contacts table written into `dir` and opened in `table`. Every
// value the import passes to its progress callback lands in `progress`.
class ContactImportTest : public ::testing::Test {
protected:
  void SetUp() override {
    WriteMediaTable(dir.path(), "My Contacts", {}, true);
    OpenContacts();
  }
  // This is called again after the table files are replaced, as in the required-field test, which
  // closes the table, recreates it and reopens it.
  void OpenContacts() {
    table.SetTableName((dir.path() + "/My Contacts.mti").toStdString());
    table.Open();
  }
  // `lines` is held by pointer, so it must outlive the ImportContacts call. `mapping` names the
  // field of each column by position, and `first` skips leading lines, so 1 leaves out a title
  // line. ImportContacts either returns the number of lines posted or throws EImportLineFailed,
  // which reaches the test.
  size_t Import(const std::vector<std::string>& lines, std::vector<F> mapping, size_t first = 0) {
    TContactImport import;
    import.lines = &lines;
    import.mapping = std::move(mapping);
    import.firstLine = first;
    import.progress = [this](size_t posted) { progress.push_back(posted); };
    return ImportContacts(table, import);
  }

  QTemporaryDir dir;
  TMiniTable table;
  std::vector<size_t> progress;
};

TEST_F(ContactImportTest, DefaultsMappingAndTheLaterColumnWinning) {
  const std::vector<std::string> lines = {
      "Radio,Chat AM,chat@am.example,Boston,Second Name",  // two columns name the company
      "",                                                   // a blank line: defaults only
      "   ,  ,x@y.example",                                 // blanks: the unspecified names
      "TV",                                                 // fewer fields than columns
      "\"Acme \"\"Widgets\"\" Inc\",\"Smith, John\",,Denver",
  };
  // The fifth column is mapped to Company again. It comes later, so the first line's company
  // becomes "Second Name" and not "Chat AM".
  ASSERT_EQ(Import(lines, {F::MediaType, F::Company, F::Email, F::City, F::Company}), 5u);
  // Progress reports the running count after each posted line, so five lines give 1 to 5.
  EXPECT_EQ(progress, (std::vector<size_t>{1, 2, 3, 4, 5}));
  ExpectSound(table);

  // ReadContacts returns the table's order, which is by media type. Sorting by RecordID below
  // brings back the order of the lines.
  std::vector<TMediaRecord> records = ReadContacts(table);
  ASSERT_EQ(records.size(), 5u);
  // The table orders by media type; find each by its first import order through RecordID.
  std::sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.recordID < b.recordID; });
  EXPECT_EQ(records[0].mediaType, "Radio");
  EXPECT_EQ(records[0].mediaName, "Second Name");
  EXPECT_EQ(records[0].city, "Boston");
  EXPECT_EQ(records[0].EmailAddress(), "chat@am.example");
  for (int i : {1, 2}) {
    EXPECT_EQ(records[size_t(i)].mediaType, "Unspecified Media Type");
    EXPECT_EQ(records[size_t(i)].mediaName, "Unspecified Company Name");
  }
  EXPECT_EQ(records[1].EmailAddress(), "");
  // An empty address is still stored in its scrambled form, not left as a raw field.
  EXPECT_EQ(records[1].email, ScrambleText(kContainerKey, ""));
  EXPECT_EQ(records[2].EmailAddress(), "x@y.example");
  EXPECT_EQ(records[3].mediaType, "TV");
  EXPECT_EQ(records[3].mediaName, "Unspecified Company Name");
  // Inside a quoted field, a doubled quote becomes one quote and a comma stays part of the value.
  EXPECT_EQ(records[4].mediaType, "Acme \"Widgets\" Inc");
  EXPECT_EQ(records[4].mediaName, "Smith, John");
  EXPECT_EQ(records[4].EmailAddress(), "");  // an empty column is an empty address
  EXPECT_EQ(records[4].city, "Denver");
  // RecordIDs come from the table, one each.
  for (size_t i = 1; i < records.size(); ++i) EXPECT_LT(records[i - 1].recordID, records[i].recordID);
}

TEST_F(ContactImportTest, SkipEntriesAndATitleLineLeftOut) {
  const std::vector<std::string> lines = {"Company,E-mail,Notes", "Daily Planet,desk@planet.example,x"};
  // With `first` = 1 the title line is skipped. The DontImport and Select columns both leave their
  // values out, so the address stays empty.
  ASSERT_EQ(Import(lines, {F::Company, F::DontImport, F::Select}, 1), 1u);
  const std::vector<TMediaRecord> records = ReadContacts(table);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].mediaName, "Daily Planet");
  EXPECT_EQ(records[0].EmailAddress(), "");
  EXPECT_EQ(records[0].mediaType, "Unspecified Media Type");
}

// The third line (index 2) holds an address too long for its field. The exception carries the
// table's message, the zero-based line and the count posted before it. The table is left in Browse
// with the two earlier records, and the closed files pass verify.
TEST_F(ContactImportTest, ARefusedLineEndsTheImportAndKeepsTheRecordsBefore) {
  const std::string tooLong = UnpackableText(600);
  const std::vector<std::string> lines = {"One,one@x.example", "Two,two@x.example",
                                          "Three," + tooLong + "@x.example", "Four,four@x.example"};
  try {
    Import(lines, {F::Company, F::Email});
    FAIL() << "no refusal";
  } catch (const EImportLineFailed& failed) {
    EXPECT_EQ(std::string(failed.what()), "Value too long for field 'Email'");
    EXPECT_EQ(failed.Line(), 2u);
    EXPECT_EQ(failed.Posted(), 2u);
  }
  EXPECT_EQ(table.State(), TMiniTable::TState::Browse);
  EXPECT_EQ(table.RecordCount(), 2);
  ExpectSound(table);
  table.Close();
  ExpectFileVerifies(dir.path() + "/My Contacts.mti");
}

TEST_F(ContactImportTest, AddressesOfManyBlocksLandInTheirOwnRecords) {
  // Addresses are scrambled ahead, a block of lines at a time; every record must get its own,
  // the last E-Mail column a line has must win, and a refusal far into the file must name its
  // line. The table keeps the order it was walked in.
  std::vector<std::string> lines;
  for (int i = 0; i < 7000; ++i) {
    const std::string n = std::to_string(i);
    lines.push_back(i % 3 == 0 ? "C" + n + ",first" + n + "@x.example"
                               : "C" + n + ",first" + n + "@x.example,second" + n + "@x.example");
  }
  // This line's single address column holds text too long to store, so the import stops here with
  // exactly 6100 lines posted.
  lines[6100] = "C6100," + UnpackableText(600);
  try {
    Import(lines, {F::Company, F::Email, F::Email});
    FAIL() << "no refusal";
  } catch (const EImportLineFailed& failed) {
    EXPECT_EQ(failed.Line(), 6100u);
    EXPECT_EQ(failed.Posted(), 6100u);
  }
  // The import leaves the index as it found it: empty here, and "RecordID" after SetIndexName
  // below.
  EXPECT_EQ(table.IndexName(), "");
  ExpectSound(table);
  std::vector<TMediaRecord> records = ReadContacts(table);
  ASSERT_EQ(records.size(), 6100u);
  std::sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.recordID < b.recordID; });
  for (size_t i = 0; i < records.size(); ++i) {
    const QString n = QString::number(i);
    ASSERT_EQ(records[i].mediaName, "C" + n);
    ASSERT_EQ(records[i].EmailAddress(), (i % 3 == 0 ? "first" : "second") + n + "@x.example") << i;
  }
  // The order the user's table is walked in is the one it had.
  table.SetIndexName("RecordID");
  ASSERT_EQ(Import({"Z,z@x.example"}, {F::Company, F::Email}), 1u);
  EXPECT_EQ(table.IndexName(), "RecordID");
}

// The schema is the shipped one, with " required" added to the Phone field. If that field line
// were missing, find would return npos and replace would throw std::out_of_range.
TEST_F(ContactImportTest, ATableThatRequiresAFieldRefusesLinesWithoutIt) {
  table.Close();
  std::string schema = ReadShippedSchema("contacts.schema");
  const std::string phone = "field Phone S 26";
  schema.replace(schema.find(phone), phone.size(), phone + " required");
  CreateTable((dir.path() + "/My Contacts.mti").toStdString(), ParseTableSchema(schema));
  OpenContacts();
  const std::vector<std::string> lines = {"A,555-0100", "B,", "C,555-0102"};
  try {
    Import(lines, {F::Company, F::Phone});
    FAIL() << "no refusal";
  } catch (const EImportLineFailed& failed) {
    EXPECT_EQ(std::string(failed.what()), "Field 'Phone' must have a value");
    EXPECT_EQ(failed.Line(), 1u);
    EXPECT_EQ(failed.Posted(), 1u);
  }
  EXPECT_EQ(table.RecordCount(), 1);
  ExpectSound(table);
}

// ---- the removed-addresses table ----

TEST(RemovedAddresses, CreatedWithTheShippedDefinitionAndNeverReplaced) {
  // The built-in schema must serialize exactly as the shipped file does. EnsureRemoveEmailsTable
  // returns true when it creates the table and false when one exists, and it keeps the rows
  // already stored.
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString() + "/";
  EXPECT_EQ(RemoveEmailsSchema().MakeDefinition().Serialize(),
            ParseTableSchema(ReadShippedSchema("removeemails.schema")).MakeDefinition().Serialize());
  ASSERT_TRUE(EnsureRemoveEmailsTable(folder));
  EXPECT_TRUE(QFile::exists(dir.path() + "/RemoveEmails.mti"));
  TMiniTable table;
  OpenRemoveEmails(table, folder);
  AddRemovedAddress(table, "a@x.example");
  table.Close();
  EXPECT_FALSE(EnsureRemoveEmailsTable(folder));  // there is one: left as it is
  EXPECT_EQ(ReadRemovedAddresses(folder), (std::vector<std::string>{"a@x.example"}));
  ExpectFileVerifies(dir.path() + "/RemoveEmails.mti");
}

TEST(RemovedAddresses, TheMailingSessionReadsEveryValueInOrder) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString() + "/";
  // With no table in the folder, the read returns an empty list and throws nothing.
  EXPECT_TRUE(ReadRemovedAddresses(folder).empty());  // no table: nothing removed
  EnsureRemoveEmailsTable(folder);
  TMiniTable table;
  OpenRemoveEmails(table, folder);
  // A duplicate and a value that is not an address are both stored, and they come back in the
  // order they were added.
  for (const char* a : {"zed@x.example", "Amy@X.example", "zed@x.example", "not an address"})
    AddRemovedAddress(table, a);
  // Email is required and an empty value counts as null, so the add throws, and the table returns
  // to Browse rather than staying in Insert.
  EXPECT_THROW(AddRemovedAddress(table, ""), EQuillcastError);  // required: empty is null
  EXPECT_EQ(table.State(), TMiniTable::TState::Browse);
  const std::vector<std::string> expected = {"zed@x.example", "Amy@X.example", "zed@x.example",
                                             "not an address"};
  // The session's own table object is closed, renamed and reopened.
  EXPECT_EQ(ReadRemovedAddresses(table, folder), expected);
  EXPECT_TRUE(table.Active());
  table.Close();
  EXPECT_EQ(ReadRemovedAddresses(folder), expected);
}

TEST(RemovedAddresses, ATableWithoutEmailIsRefused) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString() + "/";
  // A table with an Address field but no Email field: opening it throws the table's own message
  // and leaves `table` inactive.
  CreateTable(folder + "RemoveEmails.mti", ParseTableSchema("version 5.0\nfield Address S 101\nindex ByAddress Address primary\n"));
  TMiniTable table;
  try {
    OpenRemoveEmails(table, folder);
    FAIL() << "no refusal";
  } catch (const EQuillcastError& error) {
    EXPECT_EQ(std::string(error.what()), "Field 'Email' not found");
  }
  EXPECT_FALSE(table.Active());
}

}  // namespace

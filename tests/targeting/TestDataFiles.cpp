// Data files, loading the tree, the search, saved selections and recipients, on real tables.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/MediaFixture.h"
#include "storage/tables/MiniTable.h"
#include "support/QtPrinters.h"
#include "targeting/DataFiles.h"
#include "targeting/MediaSearch.h"
#include "targeting/MediaSelection.h"
#include "targeting/SavedSelection.h"

namespace {

// Records with categories, a category carried over to the next media type, and an empty one.
const std::vector<TFixtureRecord> kMedia = {
    {"Daily Newspaper", "", "Boston Globe", "news@globe.example", "Boston", "02134", "MA"},
    {"Daily Newspaper", "", "Harbor Herald", "", "Boston", "0210", "MA"},
    {"Magazine", "Travel", "Roads & Rails", "ed@roads.example", "Denver", "80202", "CO"},
    {"Magazine", "Travel", "Sails Monthly", "!", "Miami", "33101", "FL"},
    {"Magazine", "Food", "Bites", "desk@bites.example", "New York", "10021", "NY"},
    {"Radio", "Food", "Kitchen FM", "am@kitchen.example", "Austin", "73301", "TX"},
    {"Radio", "Talk", "Chat AM", "chat@am.example", "Boston", "02101", "MA"},
};

// The fixture writes kMedia as a "USA Media" table in a temporary directory, opens it and builds
// the media tree into the selection. The members are destroyed in reverse order, so the table is
// closed before the temporary directory is removed.
class DataFilesTest : public ::testing::Test {
protected:
  // The table has to be written, named and opened before BuildMediaTree reads it. The empty
  // callback means no progress is reported.
  void SetUp() override {
    WriteMediaTable(dir.path(), "USA Media", kMedia);
    table.SetTableName((dir.path() + "/USA Media.mti").toStdString());
    table.Open();
    BuildMediaTree(table, selection.Tree(), TDataFileKind::UsaMedia, {});
  }
  QTemporaryDir dir;
  TMiniTable table;
  TMediaSelection selection;
  // This reference is bound during construction, so it depends on selection being declared above
  // it; members are initialised in declaration order.
  TMediaTree& tree = selection.Tree();
};

// Only names ending in ".mti", in either case, are listed, and "RemoveEmails" is left out. The
// display names drop the extension and are sorted without regard to case, which puts "alpha"
// before "My Contacts". DataFileKind also ignores case but needs the whole name, so "My Contacts
// 2" becomes OtherMedia.
TEST(DataFileListTest, ListsMtiFilesButTheRemovedAddresses) {
  QTemporaryDir dir;
  // Each file is created empty; the temporary QFile closes it when the statement ends.
  for (const char* name : {"RemoveEmails.mti", "USA Media.mti", "My Contacts.mti", "zeta.MTI",
                           "alpha.mti", "notes.txt", "USA Media.MTD"})
    QFile(dir.filePath(name)).open(QIODevice::WriteOnly);
  QStringList names;
  for (const TDataFile& file : DiscoverDataFiles(dir.path())) names << file.displayName;
  EXPECT_EQ(names, (QStringList{"alpha", "My Contacts", "USA Media", "zeta"}));
  // fileName keeps the extension in the case it had on disk.
  EXPECT_EQ(DiscoverDataFiles(dir.path()).last().fileName, "zeta.MTI");
  EXPECT_EQ(DataFileKind("MY CONTACTS"), TDataFileKind::MyContacts);
  EXPECT_EQ(DataFileKind("My Contacts 2"), TDataFileKind::OtherMedia);
}

// Each media type is followed by its category nodes and records. Kitchen FM's "Food" equals the
// category of the record before it, so no second "Food" node is made and it sits straight after
// "Radio". That gives 7 records, 3 media types and only 3 categories.
TEST_F(DataFilesTest, TheTreeFollowsTheTableOrder) {
  ASSERT_EQ(tree.Count(), 7 + 3 + 3);  // records, media types, categories
  QStringList captions;
  for (int i = 0; i < tree.Count(); ++i) captions << tree.Node(i).caption;
  EXPECT_EQ(captions, (QStringList{"Daily Newspaper", "Boston Globe", "Harbor Herald", "Magazine",
                                   "Travel", "Roads & Rails", "Sails Monthly", "Food", "Bites",
                                   "Radio", "Kitchen FM", "Talk", "Chat AM"}));
}

// Each case lists the tree indexes of its hits in tree order, and every hit must point at a node
// captioned with its own media name. The zip search matches at the start of the value, so "021"
// misses 10021. Key words match anywhere in the name. A company must match the whole name,
// ignoring case, which is why "bite" finds nothing.
TEST_F(DataFilesTest, SearchKindsAndTheirTreeIndexes) {
  const struct { TSearchKind kind; const char* text; std::vector<int> indexes; } cases[] = {
      {TSearchKind::Zip, "021", {1, 2, 12}},          // 02134, 0210, 02101 but not 10021
      {TSearchKind::KeyWord, "ail", {5, 6}},          // Roads & Rails, Sails Monthly
      {TSearchKind::Company, "bites", {8}},
      {TSearchKind::Company, "bite", {}},
      {TSearchKind::City, "boston", {1, 2, 12}},
      {TSearchKind::State, "tx", {10}},               // a record under a carried-over category
  };
  for (const auto& c : cases) {
    std::vector<int> indexes;
    for (const TSearchHit& hit : SearchRecords(table, c.kind, c.text, TDataFileKind::UsaMedia, {})) {
      indexes.push_back(hit.treeIndex);
      EXPECT_EQ(tree.Node(hit.treeIndex).caption, hit.record.mediaName);
    }
    EXPECT_EQ(indexes, c.indexes) << c.text;
  }
  // The message is built only from its arguments; the count need not match any search.
  EXPECT_EQ(SearchResultMessage(3, TSearchKind::KeyWord, "globe"),
            "There are 3 records with the Key Word \"globe\"");
}

TEST(SearchCaseTest, AccentedLettersMatchInTheOtherCase) {
  // Latin-1 bytes, as the data files hold them: "L'\xC9cho de Qu\xE9bec" is L'Echo de Quebec with
  // a capital E acute and a small e acute.
  QTemporaryDir dir;
  // Both records share one media type and have no category, so their tree indexes are 1 and 2.
  WriteMediaTable(dir.path(), "Canada Media",
                  {{"Daily", "", "L'\xC9" "cho de Qu\xE9" "bec", "", "Qu\xE9" "bec", "G1K", "QC"},
                   {"Daily", "", "Le Devoir", "", "Montr\xE9" "al", "H3A", "QC"}});
  TMiniTable table;
  table.SetTableName((dir.path() + "/Canada Media.mti").toStdString());
  table.Open();
  // Case is folded for accented Latin-1 letters, so the capital and the small accented e match
  // each other. An accented letter never matches its plain letter.
  const struct { TSearchKind kind; const char* text; std::vector<int> indexes; } cases[] = {
      {TSearchKind::City, "QU\xC9" "BEC", {1}},
      {TSearchKind::City, "qu\xE9" "bec", {1}},
      {TSearchKind::City, "MONTR\xC9" "AL", {2}},
      {TSearchKind::KeyWord, "\xE9" "cho", {1}},
      {TSearchKind::KeyWord, "QU\xC9" "BEC", {1}},
      {TSearchKind::City, "quebec", {}},  // an accent is no other letter
  };
  for (const auto& c : cases) {
    std::vector<int> indexes;
    // fromLatin1 maps each byte to the code point of the same value, so the query compares like
    // for like with the Latin-1 bytes in the table.
    for (const TSearchHit& hit :
         SearchRecords(table, c.kind, QString::fromLatin1(c.text), TDataFileKind::CanadaMedia, {}))
      indexes.push_back(hit.treeIndex);
    EXPECT_EQ(indexes, c.indexes) << c.text;
  }
}

// Clicking the Travel category (4) checks both its records, 5 and 6. The saved text is their tree
// indexes, each ending in CRLF.
TEST_F(DataFilesTest, SelectionsSurviveSaveAndRestore) {
  selection.Click(4);   // Travel: both of its records
  selection.Click(12);  // Chat AM
  const QByteArray saved = SavedSelectionText(tree, TDataFileKind::UsaMedia);
  EXPECT_EQ(saved, "5\r\n6\r\n12\r\n");

  TMediaSelection restored;
  // The selection is restored into a newly built tree. The extra "999" line lies beyond the 13
  // nodes and selects nothing. The progress total is collected but not checked.
  BuildMediaTree(table, restored.Tree(), TDataFileKind::UsaMedia, {});
  int progress = 0;
  RestoreSelection(restored, saved + "999\r\n", TDataFileKind::UsaMedia,
                   [&](int n) { progress += n; });
  // Travel shows as Checked because all of its records are selected.
  EXPECT_EQ(restored.Tree().SelectedRecords(), (std::vector<int>{5, 6, 12}));
  EXPECT_EQ(restored.Tree().State(4), TCheckState::Checked);

  // Kinds are looked up from names ignoring case. Canada and Europe save under the same entry, but
  // Europe restores from none.
  EXPECT_EQ(SelectionEntryToSave(DataFileKind("USA MEDIA")), "USAContacts");
  EXPECT_EQ(SelectionEntryToSave(DataFileKind("Canada Media")), "CanadaContacts");
  EXPECT_EQ(SelectionEntryToSave(DataFileKind("Europe Media")), "CanadaContacts");
  EXPECT_EQ(SelectionEntryToRestore(DataFileKind("Europe Media")), "");
  EXPECT_EQ(SelectionEntryToRestore(DataFileKind("my contacts")), "MyContacts");
}

// Clicking a media type checks everything under it. Recipients are (address, tree index) pairs in
// tree order. Harbor Herald has an empty address and Sails Monthly has "!", so neither is
// included.
TEST_F(DataFilesTest, RecipientsComeInTreeOrderWithoutEmptyOrBrokenAddresses) {
  selection.Click(0);  // Daily: Boston Globe and Harbor Herald (no address)
  selection.Click(3);  // Magazine: Roads & Rails, Sails Monthly (broken), Bites
  selection.Click(12);
  const TRecipientList recipients = DeriveRecipients(tree, table, TDataFileKind::UsaMedia);
  EXPECT_EQ(recipients, (TRecipientList{{"news@globe.example", 1},
                                        {"ed@roads.example", 5},
                                        {"desk@bites.example", 8},
                                        {"chat@am.example", 12}}));
}

// A selection large enough to be unscrambled on several threads keeps its tree order, and each
// address stays with its own node; broken and empty ones are still left out.
TEST(DeriveRecipientsTest, ALargeSelectionKeepsEveryAddressWithItsNode) {
  QTemporaryDir dir;
  std::vector<std::string> addresses;
  // The pattern gives "!" at 7, 507, …, 2507 (6 records) and an empty address at 3, 703, 1403,
  // 2103 and 2803 (5 records). No index is in both sets, hence 3000 − 6 − 5 = 2989 addresses.
  for (int i = 0; i < 3000; ++i)
    addresses.push_back(i % 500 == 7 ? "!" : i % 700 == 3 ? "" : "r" + std::to_string(i) + "@x.example");
  std::vector<TFixtureRecord> records;
  // Only the first four fields are given, so all records share one media type with no category and
  // sit directly under node 0.
  for (const std::string& a : addresses) records.push_back({"Daily Newspaper", "", "Paper", a.c_str()});
  WriteMediaTable(dir.path(), "USA Media", records);
  TMiniTable table;
  table.SetTableName((dir.path() + "/USA Media.mti").toStdString());
  table.Open();
  TMediaSelection selection;
  BuildMediaTree(table, selection.Tree(), TDataFileKind::UsaMedia, {});
  selection.Click(0);
  const TRecipientList recipients = DeriveRecipients(selection.Tree(), table, TDataFileKind::UsaMedia);
  TRecipientList expected;
  for (int node : selection.Tree().SelectedRecords()) {
    // For this file a node's data is the record's zero-based position in the table, which is used
    // here to index the address list.
    const std::string& a = addresses[std::size_t(selection.Tree().Node(node).data)];
    if (!a.empty() && a != "!") expected.append({QString::fromStdString(a), node});
  }
  EXPECT_EQ(expected.size(), 3000 - 6 - 5);
  EXPECT_EQ(recipients, expected);
}

// For My Contacts the tree is grouped by media type, in name order. Records keep table order
// within a group, so Channel 9 comes before Channel 4. Selections are saved as record IDs taken
// from the node data, not as tree indexes.
TEST(ContactsFileTest, MyContactsAreReachedByRecordIDAndSavedAsRecordIDs) {
  QTemporaryDir dir;
  WriteMediaTable(dir.path(), "My Contacts",
                  {{"TV", "", "Channel 9", "tips@nine.example"}, {"Blog", "", "Pressroom", "me@pr.example"},
                   {"TV", "", "Channel 4", "four@tv.example"}},
                  true);
  TMiniTable table;
  table.SetTableName((dir.path() + "/My Contacts.mti").toStdString());
  table.Open();
  TMediaSelection selection;
  int steps = 0;
  BuildMediaTree(table, selection.Tree(), TDataFileKind::MyContacts, [&](int n) { steps += n; });
  // The progress callback's steps add up to the number of records.
  EXPECT_EQ(steps, 3);
  const TMediaTree& tree = selection.Tree();
  ASSERT_EQ(tree.Count(), 5);  // Blog, Pressroom, TV, Channel 9, Channel 4 (by media type)
  EXPECT_EQ(tree.Node(0).caption, "Blog");
  selection.Click(3);
  selection.Click(1);
  const QByteArray saved = SavedSelectionText(tree, TDataFileKind::MyContacts);
  QStringList ids;
  for (int node : tree.SelectedRecords()) ids << QString::number(tree.Node(node).data);
  // The IDs follow SelectedRecords order, each ending in CRLF, and are compared as Latin-1 bytes.
  EXPECT_EQ(saved, (ids.join("\r\n") + "\r\n").toLatin1());

  TMediaSelection restored;
  BuildMediaTree(table, restored.Tree(), TDataFileKind::MyContacts, {});
  RestoreSelection(restored, saved, TDataFileKind::MyContacts, {});
  EXPECT_EQ(restored.Tree().SelectedRecords(), tree.SelectedRecords());
  // Even here, recipients pair each address with its tree index in tree order.
  EXPECT_EQ(DeriveRecipients(tree, table, TDataFileKind::MyContacts),
            (TRecipientList{{"me@pr.example", 1}, {"tips@nine.example", 3}}));
}

}  // namespace

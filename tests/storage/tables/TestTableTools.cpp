// The table tool and the shipped data files: qctable creates, dumps and verifies tables; the
// data files laid into the program folder by the build have their schemas, their sizes, the
// record order the media tree needs, and addresses that unscramble to reserved domains.
#include "TableTestSupport.h"

#include "storage/tables/MiniTable.h"
#include "storage/container/StreamContainer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sys/wait.h>

namespace {

// Runs the table tool and reads shipped data files through the table API. RunCommand merges stderr
// into the pipe, reads everything until end of output, then closes it and returns the exit code,
// or -1 if the shell could not start or did not exit normally. The tool test creates a table from
// a schema text file, adds two rows, expects dump and verify to succeed, then corrupts the page
// file and expects verify to return 1. The remaining tests open the shipped tables read-only and
// check counts, record order, field layout and label geometry.
int RunCommand(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  std::string text;
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  int status = ::pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes make the shell pass a path with spaces as one argument.
std::string Quote(const std::string& path) { return "'" + path + "'"; }

TEST(TableTool, CreatesDumpsAndVerifies) {
  TTempFolder folder;
  std::string schema = folder.File("s.txt"), table = folder.File("people.mti");
  std::ofstream(schema) << "version 5.0\nfield ID A\nfield \"Full Name\" S 31 required\n"
                           "index ById ID primary\nindex ByName \"Full Name\" case-insensitive\n";
  std::string tool = QC_TABLE_TOOL, out;
  ASSERT_EQ(RunCommand(tool + " create " + Quote(table) + " " + Quote(schema), &out), 0) << out;
  {
    TMiniTable t;
    t.SetTableName(table);
    t.Open();
    t.Append();
    t.SetFieldValue("Full Name", std::string("Ann\x01Lee", 7));
    t.Post();
    t.Append();
    t.SetFieldValue("Full Name", "Bo");
    t.Post();
  }
  ASSERT_EQ(RunCommand(tool + " dump " + Quote(table), &out), 0) << out;
  EXPECT_NE(out.find("# field Full Name S 31 required"), std::string::npos) << out;
  EXPECT_NE(out.find("# index ByName Full Name case-insensitive"), std::string::npos) << out;
  EXPECT_NE(out.find("0\tAnn\\x01Lee"), std::string::npos) << out;
  EXPECT_EQ(RunCommand(tool + " verify " + Quote(table), &out), 0) << out;
  {  // the second index entry names a slot past the end of the record file
    std::fstream pages(folder.File("people.ma1"), std::ios::in | std::ios::out | std::ios::binary);
    // The bytes 9,0,0,0 store slot 9 as a little-endian int32. Only two records exist, so their
    // slots are 0 and 1.
    pages.seekp(2 * 4096 + 8);
    const char slot[4] = {9, 0, 0, 0};
    pages.write(slot, 4);
  }
  EXPECT_EQ(RunCommand(tool + " verify " + Quote(table), &out), 1) << out;
  // An unreadable schema path must give exit code 2, distinct from the 1 that verify returns for a
  // broken table.
  EXPECT_EQ(RunCommand(tool + " create " + Quote(table) + " /nonexistent/schema", &out), 2);
}

std::string Program(const std::string& name) { return std::string(QC_BIN_DIR) + "/" + name; }

TEST(ShippedDataFiles, MediaFilesHoldOrderedRecordsWithReservedAddresses) {
  // Each pair is a table file and its minimum record count.
  for (auto [name, minimum] : {std::pair<const char*, int>{"USA Media.mti", 20000}, {"Canada Media.mti", 5000}}) {
    TMiniTable t;
    t.SetTableName(Program(name));
    t.SetReadOnly(true);
    t.Open();
    EXPECT_GE(t.RecordCount(), minimum) << name;
    EXPECT_TRUE(t.Engine().Verify().empty()) << name;
    std::set<std::string> typesSeen, categoriesSeen;
    std::string lastType, lastCategory;
    int64_t position = 0;
    // position counts from 0 with each Next, so RecordID must match the walk order exactly, with
    // no gaps or repeats.
    for (t.First(); !t.AtEnd(); t.Next(), ++position) {
      ASSERT_EQ(t.FieldByName("RecordID").AsInteger(), position) << name;
      std::string type = t.FieldByName("MediaType").AsString();
      std::string category = t.FieldByName("Magazine_category").AsString();
      // A type seen before but not just now means its records are split into separate runs.
      // Categories reset per type, so one category may recur under another type.
      if (type != lastType) {
        ASSERT_TRUE(typesSeen.insert(type).second) << name << ": " << type << " not adjacent";
        categoriesSeen.clear();
        lastCategory.clear();
      }
      // Empty categories are skipped, so uncategorised records may sit between the runs of a
      // category.
      if (!category.empty() && category != lastCategory) {
        ASSERT_TRUE(categoriesSeen.insert(category).second) << name << ": " << category << " not adjacent";
      }
      lastType = type;
      lastCategory = category;
      // Records 0, 97, 194 and so on are sampled.
      if (position % 97 == 0) {  // a sample: every address unscrambles to a reserved domain
        std::string address = UnscrambleText("QXT805", t.FieldBytes("Email"));
        std::string domain = address.substr(address.find('@') + 1);
        // A name ending in ".example" needs at least one character before the dot, hence the size
        // check above 8.
        bool reserved = domain == "example.com" || domain == "example.net" || domain == "example.org" ||
                        (domain.size() > 8 && domain.substr(domain.size() - 8) == ".example");
        EXPECT_TRUE(reserved) << address;
      }
    }
    EXPECT_GE(typesSeen.size(), 8u) << name;
  }
}

TEST(ShippedDataFiles, ContactsRemovedAddressesAndLabels) {
  TMiniTable contacts;
  contacts.SetTableName(Program("My Contacts.mti"));
  contacts.SetReadOnly(true);
  contacts.Open();
  EXPECT_EQ(contacts.RecordCount(), 0);
  EXPECT_EQ(contacts.FieldByName("RecordID").DataType(), 'A');

  TMiniTable removed;
  removed.DeclareField("Email", 'S', 100, true);
  removed.SetTableName(Program("RemoveEmails.mti"));
  removed.SetReadOnly(true);
  removed.Open();
  EXPECT_EQ(removed.RecordCount(), 0);
  // The field is declared with size 100 and the opened field reports 101.
  EXPECT_EQ(removed.FieldByName("Email").Size(), 101);

  TMiniTable labels;
  labels.SetTableName(Program("Labels.mt"));
  labels.SetReadOnly(true);
  labels.Open();
  EXPECT_GE(labels.RecordCount(), 13);
  ASSERT_TRUE(labels.Locate("LabelName", {std::string("5160 Address")}));
  EXPECT_EQ(labels.FieldValue("LabelWidth"), TFieldValue(2.625));
  EXPECT_EQ(labels.FieldValue("LabelHeight"), TFieldValue(1.0));
  EXPECT_EQ(labels.FieldValue("Columns"), TFieldValue(int64_t(3)));
  EXPECT_EQ(labels.FieldValue("Rows"), TFieldValue(int64_t(10)));
  // For 5160: 3 × 2.625 = 7.875, so twice the left margin plus two gaps must be 0.625. The height
  // gives 10 × 1.0 = 10, so the top margin must be 0.5.
  for (labels.First(); !labels.AtEnd(); labels.Next()) {  // every sheet fits on letter paper
    double width = labels.FieldByName("PageLeftMargin").AsFloat() * 2 +
                   labels.FieldByName("Columns").AsFloat() * labels.FieldByName("LabelWidth").AsFloat() +
                   (labels.FieldByName("Columns").AsFloat() - 1) * labels.FieldByName("HGap").AsFloat();
    double height = labels.FieldByName("PageTopMargin").AsFloat() * 2 +
                    labels.FieldByName("Rows").AsFloat() * labels.FieldByName("LabelHeight").AsFloat();
    EXPECT_NEAR(width, 8.5, 0.01) << labels.FieldByName("LabelName").AsString();
    EXPECT_NEAR(height, 11.0, 0.01) << labels.FieldByName("LabelName").AsString();
  }
}

}  // namespace

// The table component: states, field types and conversions, defaults and ranges, posting,
// deleting, emptying, locating with and without an index, bookmarks, bound views, and the
// exact refusal messages.
#include "TableTestSupport.h"

#include "storage/tables/MiniTable.h"
#include "storage/tables/TableErrors.h"
#include "storage/tables/ZeroSafeText.h"

#include <gtest/gtest.h>

#include "support/ExpectError.h"

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

// RecordID is type A, which the tests below show being numbered 0, 1, 2 by the table. ByType is
// declared first, and the walks below come out in its order.
const char* kContactsSchema = R"(
field RecordID A
field MediaType S 41
field MediaName S 81
field City S 41
index ByType MediaType;RecordID
index ByRecordID RecordID
)";

// Each default, and the -5 to 500 range on ID, is checked in FieldTypesDefaultsAndRanges; changing
// one here means changing the expectations there.
const char* kTypesSchema = R"(
field ID I min=-5 max=500
field Flag B default=true
field Money C default=$12.50
field When D default=7/4/2021
field Ratio F
field Old R default=2.5
field Name S 11 default=none
field Memo M
index P ID
)";

class TMiniTableTest : public ::testing::Test {
protected:
  // Creates the table file in the test's temporary folder and returns its path without opening it.
  std::string Make(const std::string& name, const char* schema) {
    std::string path = m_folder.File(name);
    CreateTable(path, ParseTableSchema(schema));
    return path;
  }
  // The name must be set while the table is closed: SetTableName on an open table throws (see
  // EmptyTableBehaviour).
  void OpenTable(const std::string& path) {
    m_table.SetTableName(path);
    m_table.Open();
  }
  // The table assigns RecordID itself; the posted record stays current, which the tests read right
  // after.
  void AddContact(const std::string& type, const std::string& name) {
    m_table.Append();
    m_table.SetFieldValue("MediaType", type);
    m_table.SetFieldValue("MediaName", name);
    m_table.Post();
  }
  TTempFolder m_folder;
  TMiniTable m_table;
};

TEST_F(TMiniTableTest, OpeningFailuresLeaveTheTableClosed) {
  std::string missing = m_folder.File("none.mti");
  m_table.SetTableName(missing);
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { m_table.Open(); }, "File not found: " + missing));
  std::string path = Make("t.mti", kContactsSchema);
  // With the record file gone, the open fails with the exclusive-use message plus the suggestion
  // to rebuild.
  std::filesystem::remove(m_folder.File("t.MTD"));
  m_table.SetTableName(path);
  EXPECT_TRUE(ThrowsError<EQuillcastError>(
      [&] { m_table.Open(); },
      path + " cannot be opened for exclusive use.  The table may be corrupted. Suggest rebuild"));
  EXPECT_FALSE(m_table.Active());

  path = Make("u.mti", kContactsSchema);
  // While another object holds the table open for writing, this open gets the plain exclusive-use
  // message.
  TMiniTable writer;
  writer.SetTableName(path);
  writer.Open();
  m_table.SetTableName(path);
  EXPECT_TRUE(
      ThrowsError<EQuillcastError>([&] { m_table.Open(); }, path + " cannot be opened for exclusive use."));
  m_table.SetIndexName("NoSuchIndex");
  // The writer is closed first so the open gets past the lock and reaches the index-name check.
  writer.Close();
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { m_table.Open(); }, "NoSuchIndex is not a valid index name"));
  EXPECT_FALSE(m_table.Active());
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { m_table.First(); },
                                           "Cannot perform this operation on a closed dataset"));
}

TEST_F(TMiniTableTest, EmptyTableBehaviour) {
  OpenTable(Make("e.mti", kContactsSchema));
  EXPECT_TRUE(m_table.AtEnd());
  EXPECT_EQ(m_table.RecordCount(), 0);
  EXPECT_FALSE(m_table.Locate("RecordID", {int64_t(0)}));
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { m_table.Delete(); },
                                           "Cannot perform this operation on an empty dataset"));
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { m_table.SetTableName("x.mti"); },
                                           "Cannot perform this operation on an open dataset"));
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { m_table.SetFieldValue("City", "x"); },
                                           "Dataset not in edit or insert mode"));
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { m_table.FieldByName("Nope"); }, "Field 'Nope' not found"));
  // Edit on an empty table has no record to change, so the table switches to Insert.
  m_table.Edit();  // on an empty table: a new record
  EXPECT_EQ(m_table.State(), TMiniTable::TState::Insert);
  EXPECT_EQ(m_table.About(), "V5.0");
}

TEST_F(TMiniTableTest, AutoIncrementWalkingDeletingAndEmptying) {
  OpenTable(Make("c.mti", kContactsSchema));
  AddContact("Radio", "KXXX");
  AddContact("Daily", "Gazette");
  AddContact("Radio", "WAAA");
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { m_table.SetFieldValue("RecordID", int64_t(9)); },
                                           "Dataset not in edit or insert mode"));
  // In Edit mode the auto-increment field still refuses a value.
  m_table.Edit();
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { m_table.SetFieldValue("RecordID", int64_t(9)); },
                                           "Field 'RecordID' cannot be modified"));
  m_table.Cancel();
  // Index order: media type, then record id.
  std::vector<std::string> names;
  // IDs were 0 KXXX (Radio), 1 Gazette (Daily), 2 WAAA (Radio); by type then ID the walk is
  // Gazette, KXXX, WAAA.
  for (m_table.First(); !m_table.AtEnd(); m_table.Next()) names.push_back(m_table.FieldByName("MediaName").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"Gazette", "KXXX", "WAAA"}));
  m_table.First();
  // From position 1 of 3 only 2 moves are possible; MoveBy returns the distance actually moved.
  EXPECT_EQ(m_table.MoveBy(5), 2);  // stops at the last record
  EXPECT_TRUE(m_table.AtEnd());
  EXPECT_EQ(m_table.MoveBy(-10), -2);
  EXPECT_TRUE(m_table.AtStart());
  // Positions count from 1: position 2 is KXXX.
  m_table.SetRecordPosition(2);
  EXPECT_EQ(m_table.FieldByName("MediaName").AsString(), "KXXX");
  ASSERT_TRUE(m_table.Locate("RecordID", {int64_t(2)}));
  EXPECT_EQ(m_table.FieldByName("MediaName").AsString(), "WAAA");
  EXPECT_EQ(m_table.RecordPosition(), 3);
  m_table.Delete();  // the last one: the new last becomes current
  EXPECT_EQ(m_table.FieldByName("MediaName").AsString(), "KXXX");
  m_table.First();
  m_table.Delete();  // the following one becomes current
  EXPECT_EQ(m_table.FieldByName("MediaName").AsString(), "KXXX");
  AddContact("TV", "Channel 5");
  // Deletes do not reset the counter: IDs 0 to 2 were given out, so the next is 3.
  EXPECT_EQ(m_table.FieldByName("RecordID").AsInteger(), 3);
  m_table.EmptyTable();
  EXPECT_EQ(m_table.RecordCount(), 0);
  AddContact("TV", "Channel 6");
  // Emptying the table resets the counter, so numbering starts again at 0.
  EXPECT_EQ(m_table.FieldByName("RecordID").AsInteger(), 0);
  EXPECT_TRUE(m_table.Engine().Verify().empty());
}

TEST_F(TMiniTableTest, RemovedAddressesNeedAnEmailAndCutLongTexts) {
  std::string path = Make("RemoveEmails.mti", "field RemoveID A\nfield Email S 101 required\nindex P RemoveID\n");
  // Declared before opening, the field takes at most 100 characters, so the 120-character value
  // below is stored cut to 100.
  m_table.DeclareField("Email", 'S', 100, true);
  OpenTable(path);
  m_table.Append();
  m_table.SetFieldValue("Email", "");
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { m_table.Post(); }, "Field 'Email' must have a value"));
  // A refused Post leaves the record in Insert, so it can be corrected and posted again.
  EXPECT_EQ(m_table.State(), TMiniTable::TState::Insert);
  m_table.SetFieldValue("Email", std::string(120, 'a'));
  m_table.Post();
  EXPECT_EQ(m_table.FieldByName("Email").AsString(), std::string(100, 'a'));
  m_table.Close();
  m_table.SetReadOnly(true);
  m_table.Open();
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { m_table.Append(); }, "Cannot modify a read-only dataset"));
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { m_table.EmptyTable(); },
                                           "Unable to empty a table in ReadOnly mode"));
}

TEST_F(TMiniTableTest, FieldTypesDefaultsAndRanges) {
  OpenTable(Make("types.mti", kTypesSchema));
  m_table.Append();
  // Defaults are applied at Append, before any value is set; Ratio has none and starts null.
  EXPECT_EQ(m_table.FieldValue("Flag"), TFieldValue(true));
  EXPECT_EQ(m_table.FieldValue("Money"), TFieldValue(12.5));
  EXPECT_EQ(m_table.FieldByName("Money").DisplayText(), "$12.50");
  EXPECT_EQ(m_table.FieldByName("When").AsString(), "7/4/2021");
  EXPECT_EQ(m_table.FieldValue("Old"), TFieldValue(2.5));
  EXPECT_EQ(m_table.FieldValue("Name"), TFieldValue(std::string("none")));
  EXPECT_TRUE(m_table.FieldByName("Ratio").IsNull());
  // 501 is one above the declared maximum of 500.
  EXPECT_TRUE(ThrowsError<EQuillcastError>(
      [&] { m_table.SetFieldValue("ID", int64_t(501)); },
      "501 is not a valid value for field 'ID'. The allowed range is -5 to 500"));
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { m_table.SetFieldValue("ID", "twelve"); },
                                           "'twelve' is not a valid integer value"));
  // Text is converted to the field's type: "42" is accepted where "twelve" was refused.
  m_table.SetFieldValue("ID", "42");
  // Given as year-month-day with a 24-hour time, read back below as 2/29/2024 1:30:00 PM.
  m_table.SetFieldValue("When", "2024-02-29 13:30");
  m_table.SetFieldValue("Ratio", 0.125);
  m_table.SetFieldValue("Old", -1.75);
  // The Memo keeps all 19 bytes including the zero; the S field Name keeps only "ab".
  m_table.SetFieldValue("Memo", std::string("long text\0with zero", 19));
  m_table.SetFieldValue("Name", std::string("ab\0cd", 5));  // cut at the zero byte
  m_table.Post();
  m_table.Close();
  // Closing and reopening makes the checks below read what was written to the file.
  m_table.Open();
  EXPECT_EQ(m_table.FieldValue("ID"), TFieldValue(int64_t(42)));
  EXPECT_EQ(m_table.FieldByName("When").AsString(), "2/29/2024 1:30:00 PM");
  EXPECT_EQ(m_table.FieldValue("Ratio"), TFieldValue(0.125));
  EXPECT_EQ(m_table.FieldValue("Old"), TFieldValue(-1.75));
  EXPECT_EQ(m_table.FieldByName("Memo").AsString(), std::string("long text\0with zero", 19));
  EXPECT_EQ(m_table.FieldByName("Memo").DisplayText(), "(MEMO)");
  EXPECT_EQ(m_table.FieldValue("Name"), TFieldValue(std::string("ab")));
  // Memo fields cannot be used to locate.
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { m_table.Locate("Memo", {std::string("x")}); },
                                           "Memo is not a valid locate field."));
}

TEST_F(TMiniTableTest, BadBooleanDefaultIsRefused) {
  OpenTable(Make("b.mti", "field ID I\nfield Flag B default=maybe\nindex P ID\n"));
  // A bad default is only found when Append applies it, not when the table opens.
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { m_table.Append(); }, "maybe is not a valid data value"));
}

TEST_F(TMiniTableTest, DuplicateKeyAtPostIsADatabaseErrorAndKeepsTheState) {
  OpenTable(Make("d.mti", "field ID I\nfield Name S 20\nindex P ID\n"));
  m_table.Append();
  m_table.SetFieldValue("ID", int64_t(1));
  m_table.Post();
  m_table.Append();
  m_table.SetFieldValue("ID", int64_t(1));
  // A duplicate key at Post raises EDatabaseError, and the record stays in Insert so Cancel can
  // drop it.
  EXPECT_TRUE(ThrowsError<EDatabaseError>([&] { m_table.Post(); }, "Key violation due to duplicate record."));
  EXPECT_EQ(m_table.State(), TMiniTable::TState::Insert);
  m_table.Cancel();
  EXPECT_EQ(m_table.RecordCount(), 1);
}

TEST_F(TMiniTableTest, LocateWithAndWithoutIndexes) {
  OpenTable(Make("l.mti", kContactsSchema));
  // IDs 0 to 3 get types Radio, Radio, Daily, Radio and cities Austin, Boston, Austin, Boston.
  const char* names[] = {"Radio Alpha", "radio beta", "Daily Sun", "Radio Gamma"};
  for (int i = 0; i < 4; ++i) {
    AddContact(i == 2 ? "Daily" : "Radio", names[i]);
    m_table.Edit();
    m_table.SetFieldValue("City", i % 2 ? "Boston" : "Austin");
    m_table.Post();
  }
  struct TCase {
    std::string fields;
    std::vector<TFieldValue> values;
    TLocateOptions options;
    std::string found;  // empty: not found
  };
  std::vector<TCase> cases = {
      {"RecordID", {int64_t(3)}, {}, "Radio Gamma"},              // secondary index led by RecordID
      {"MediaType;RecordID", {std::string("Daily"), int64_t(2)}, {}, "Daily Sun"},
      {"MediaType", {std::string("Radio")}, {}, "Radio Alpha"},   // first of several in index order
      {"MediaName", {std::string("RADIO B")}, {true, true}, "radio beta"},  // no index: walked
      {"MediaName", {std::string("Radio B")}, {false, true}, ""},
      {"City;MediaType", {std::string("Boston"), std::string("Radio")}, {}, "radio beta"},
      {"RecordID", {int64_t(7)}, {}, ""},
  };
  for (const TCase& c : cases) {
    // Each case starts on RecordID 2 (Daily Sun), so a failed Locate is seen to leave that record
    // current.
    m_table.Locate("RecordID", {int64_t(2)});
    bool found = m_table.Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, !c.found.empty()) << c.fields;
    EXPECT_EQ(m_table.FieldByName("MediaName").AsString(), found ? c.found : "Daily Sun") << c.fields;
  }
}

TEST_F(TMiniTableTest, BookmarksAndBoundViews) {
  // Logs each notification the table sends to a linked view, in the order received.
  struct TView : TDataLink {
    std::vector<std::string> heard;
    void ActiveChanged(bool active) override { heard.push_back(active ? "open" : "close"); }
    void RecordChanged() override { heard.push_back("record"); }
    void FieldChanged(TField& f) override { heard.push_back("field " + f.FieldName()); }
    void StateChanged() override { heard.push_back("state"); }
  } view;
  std::string path = Make("v.mti", kContactsSchema);
  m_table.AddLink(&view);
  OpenTable(path);
  AddContact("Radio", "One");
  AddContact("Radio", "Two");
  TBookmark mark = m_table.GetBookmark();
  m_table.First();
  m_table.GotoBookmark(mark);
  EXPECT_EQ(m_table.FieldByName("MediaName").AsString(), "Two");
  // The bookmark now points at a deleted record, so going back to it throws.
  m_table.Delete();
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { m_table.GotoBookmark(mark); },
                                           "The bookmarked record is unavailable or deleted"));
  EXPECT_EQ(view.heard.front(), "open");
  EXPECT_NE(std::find(view.heard.begin(), view.heard.end(), "field MediaName"), view.heard.end());
  EXPECT_NE(std::find(view.heard.begin(), view.heard.end(), "state"), view.heard.end());
  m_table.Close();
  // Closing sends "close" followed by one more notification, so "close" is second from the end.
  EXPECT_EQ(view.heard[view.heard.size() - 2], "close");
}

TEST_F(TMiniTableTest, BytesWithZerosSurviveAStringField) {
  OpenTable(Make("z.mti", "field ID A\nfield Email S 80\nindex P ID\n"));
  std::vector<std::string> values = {std::string("&*\x00\x01\x02zz", 7), std::string("\x01start", 6), "&*plain"};
  for (const std::string& v : values) {
    m_table.Append();
    // Bytes with zeros go through SetFieldBytes and come back unchanged from FieldBytes.
    m_table.SetFieldBytes("Email", v);
    m_table.Post();
    EXPECT_EQ(m_table.FieldBytes("Email"), v);
  }
  // A plain text stored by an earlier writer reads as stored.
  EXPECT_EQ(m_table.FieldByName("Email").AsString(), "&*plain");
  EXPECT_EQ(DecodeZeroSafe(EncodeZeroSafe(values[0])), values[0]);
  EXPECT_TRUE(ThrowsError<EQuillcastError>(
      [&] {
        m_table.Append();
        // 80 zero bytes are refused in a field declared S 80.
        m_table.SetFieldBytes("Email", std::string(80, '\0'));
      },
      "Value too long for field 'Email'"));
}

}  // namespace

TEST_F(TMiniTableTest, FailuresWhileOpeningOrClosingLeaveTheTableClosed) {
  std::string path = Make("c.mti", kContactsSchema);
  OpenTable(path);
  AddContact("Radio", "One");
  // Every file write fails, so Close throws; the table must still end up closed with no fields.
  TTableFile::WriteFailsFor = [](const std::string&) { return true; };
  EXPECT_THROW(m_table.Close(), EQuillcastError);
  TTableFile::WriteFailsFor = nullptr;
  EXPECT_FALSE(m_table.Active());
  EXPECT_EQ(m_table.FieldCount(), 0);

  {  // the first record's slot marked free behind the table's back: reading it fails
    // Overwrites the first byte of the record file.
    std::fstream mtd(m_folder.File("c.MTD"), std::ios::in | std::ios::out | std::ios::binary);
    mtd.put(char(0xFF));
  }
  m_table.SetReadOnly(true);
  // A read-only open cannot repair the damage, so it fails and the table stays closed.
  EXPECT_THROW(m_table.Open(), EQuillcastError);
  EXPECT_FALSE(m_table.Active());
  m_table.SetReadOnly(false);
  m_table.Open();  // a writer repairs the table
  EXPECT_EQ(m_table.RecordCount(), 0);
}

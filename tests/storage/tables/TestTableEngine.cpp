// The table engine against its file format: page splits and releases, compaction at open,
// counters, failure codes, damaged files, and a long randomized run checked against a model
// (QC_TABLE_MODEL_ROUNDS rounds of 700 operations, default 6).
#include "TableTestSupport.h"

#include "storage/tables/TableErrors.h"

#include <gtest/gtest.h>

#include "support/ExpectError.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sys/stat.h>

namespace {

// The version number is written with std::to_string, so 5.0 becomes "version 5.000000"; the schema
// mixes a composite case-insensitive index, a descending one and a text one.
TTableSchema NumberedSchema(double version) {
  return ParseTableSchema("version " + std::to_string(version) + R"(
field ID A
field Name S 16
field Num I
field Price F
field Note S 40
index Primary ID
index ByName Name;Num case-insensitive
index ByNum Num descending
index ByNote Note
)");
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Holds the expected values of Name, Num and Note; Price is written but not checked.
struct TModelRow {
  std::string name;
  int32_t num = 0;
  bool numNull = false;
  std::string note;
};

// Mirrors the table in two maps keyed by ID: the expected row, and the slot where that record was
// last seen.
class TEngineModelRun {
public:
  TEngineModelRun(const std::string& path, uint32_t seed) : m_path(path), m_random(seed) {}

  void Step(TmtbDBEng& engine) {
    // Half the steps insert, three in ten update and two in ten delete; an empty model always
    // inserts, since Pick needs a row.
    int action = int(m_random() % 10);
    if (m_rows.empty() || action < 5) {
      Insert(engine);
    } else if (action < 8) {
      Update(engine);
    } else {
      Delete(engine);
    }
  }

  void Check(TmtbDBEng& engine) {
    // Compares count, Verify and, walking the Primary index (ascending ID, like the map), every
    // checked field of every record.
    ASSERT_EQ(engine.Count(), int64_t(m_rows.size()));
    std::vector<std::string> problems = engine.Verify();
    ASSERT_TRUE(problems.empty()) << JoinProblems(problems);
    engine.SetCurrentIndex(0);
    auto expected = m_rows.begin();
    for (bool more = engine.First(); more; more = engine.Next(), ++expected) {
      ASSERT_NE(expected, m_rows.end());
      TRecordImage rec(engine.Definition(), engine.CurrentRecord());
      ASSERT_EQ(rec.GetInt(0), expected->first);
      EXPECT_EQ(rec.GetText(1), expected->second.name);
      EXPECT_EQ(rec.IsNull(2), expected->second.numNull);
      if (!expected->second.numNull) {
        EXPECT_EQ(rec.GetInt(2), expected->second.num);
      }
      EXPECT_EQ(rec.GetText(4), expected->second.note);
      // Slots are refreshed on each walk, because records can move between opens (a writable open
      // compacts free slots).
      m_slots[expected->first] = engine.CurrentSlot();
    }
    EXPECT_EQ(expected, m_rows.end());
  }

private:
  TModelRow RandomRow() {
    // "alpha" and "ALPHA" collide in the case-insensitive ByName index; "" is stored as null by
    // Text.
    static const char* names[] = {"alpha", "Beta", "gamma", "ALPHA", "delta", "", "epsilon-longer"};
    TModelRow row;
    row.name = names[m_random() % 7];
    row.numNull = m_random() % 8 == 0;
    // Num is null one time in eight, else from -1000 to 999.
    row.num = row.numNull ? 0 : int32_t(m_random() % 2000) - 1000;
    if (m_random() % 3) row.note = "note " + std::to_string(m_random() % 50) + " with a long tail";
    return row;
  }

  void Fill(TRecordImage& rec, const TModelRow& row) {
    // Field 0 is left alone; Insert fills it from the counter.
    rec.Text(1, row.name);
    if (row.numNull) {
      rec.Null(2);
    } else {
      rec.Int(2, row.num);
    }
    rec.Float(3, row.num * 0.5);
    rec.Text(4, row.note);
  }

  void Insert(TmtbDBEng& engine) {
    TModelRow row = RandomRow();
    TRecordImage rec(engine);
    Fill(rec, row);
    // The counter is read before Insert, and the check below expects Insert to write that value
    // into the image.
    int32_t id = engine.NextAutoIncrement();
    int32_t slot = engine.Insert(rec.Data());
    ASSERT_EQ(rec.GetInt(0), id);
    m_rows[id] = row;
    m_slots[id] = slot;
  }

  std::map<int32_t, TModelRow>::iterator Pick() {
    auto it = m_rows.begin();
    // Needs a non-empty model: the modulo by size would divide by zero.
    std::advance(it, long(m_random() % m_rows.size()));
    return it;
  }

  void Update(TmtbDBEng& engine) {
    auto it = Pick();
    ASSERT_TRUE(engine.GotoSlot(m_slots[it->first]));
    engine.BeginEdit();
    // The current record is changed in place, so fields Fill does not touch keep their values.
    TRecordImage rec(engine.Definition(), engine.CurrentRecord());
    TModelRow row = RandomRow();
    Fill(rec, row);
    engine.Update(rec.Data());
    it->second = row;
    // Rewriting a record must not move it to another slot.
    EXPECT_EQ(engine.CurrentSlot(), m_slots[it->first]);
  }

  void Delete(TmtbDBEng& engine) {
    auto it = Pick();
    ASSERT_TRUE(engine.GotoSlot(m_slots[it->first]));
    engine.Delete();
    // The slot entry is erased first, while the iterator still names the ID.
    m_slots.erase(it->first);
    m_rows.erase(it);
  }

  std::string m_path;
  std::mt19937 m_random;
  std::map<int32_t, TModelRow> m_rows;
  std::map<int32_t, int32_t> m_slots;
};

class TEngineLevels : public ::testing::TestWithParam<double> {};

TEST_P(TEngineLevels, RandomizedOperationsMatchAModel) {
  TTempFolder folder;
  std::string path = folder.File("model.mti");
  CreateTable(path, NumberedSchema(GetParam()));
  TEngineModelRun run(path, 20240611);
  TmtbDBEng engine;
  int rounds = 6;  // QC_TABLE_MODEL_ROUNDS runs longer
  // QC_TABLE_MODEL_ROUNDS overrides the count; values below 1, or text that is not a number, give
  // 1 round.
  if (const char* env = std::getenv("QC_TABLE_MODEL_ROUNDS")) rounds = std::max(1, std::atoi(env));
  for (int round = 0; round < rounds; ++round) {
    // Every round reopens the table, so state read back from the files and any compaction at open
    // are checked too.
    ASSERT_EQ(engine.Open(path, false), 0) << engine.OpenFailure();
    run.Check(engine);
    for (int i = 0; i < 700; ++i) {
      run.Step(engine);
      // An ASSERT failing inside a helper only returns from that helper, so the loop stops here.
      if (HasFatalFailure()) return;
    }
    run.Check(engine);
    engine.Close();
  }
}

// Runs the same model on version 5.0 and 2.0 tables.
INSTANTIATE_TEST_SUITE_P(Levels, TEngineLevels, ::testing::Values(5.0, 2.0));

// Keys that agree beyond the 12-byte prefix are compared with their records, which searches keep
// in memory; every rewrite, deletion, reuse of a slot and emptying must reach those copies, or
// later entries land out of order.
TEST(TableEngine, RecordsComparedFromMemoryFollowEveryChange) {
  TTempFolder folder;
  std::string path = folder.File("compare.mti");
  CreateTable(path, ParseTableSchema("field ID A\nfield Name S 40\nindex P ID\nindex N Name\n"));
  TmtbDBEng engine;
  ASSERT_EQ(engine.Open(path, false), 0);
  auto name = [](int n) {
    char text[40];
    // All names share 21 characters, well past the 12-byte prefix, so every comparison in index N
    // falls back to records.
    std::snprintf(text, sizeof text, "correspondent-number-%04d", n);
    return std::string(text);
  };
  auto insert = [&](int n) { return engine.Insert(TRecordImage(engine).Text(1, name(n)).Data()); };
  auto seek = [&](int n) { return engine.SeekSlot(1, TRecordImage(engine).Text(1, name(n)).Data()); };
  auto expectOrdered = [&](const std::vector<int>& numbers) {
    ASSERT_TRUE(engine.Verify().empty()) << JoinProblems(engine.Verify());
    engine.SetCurrentIndex(1);
    std::vector<std::string> walked;
    for (bool more = engine.First(); more; more = engine.Next())
      walked.push_back(TRecordImage(engine.Definition(), engine.CurrentRecord()).GetText(1));
    std::vector<std::string> expected;
    for (int n : numbers) expected.push_back(name(n));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(walked, expected);
  };

  std::vector<int> numbers;
  std::map<int, int32_t> slots;
  // 600 records with the even numbers 0 to 1198.
  for (int n = 0; n < 1200; n += 2) {
    slots[n] = insert(n);
    numbers.push_back(n);
  }
  for (int n : numbers) ASSERT_EQ(seek(n), slots[n]);  // every record compared at least once

  // Rewritten in place with another key: the record moves.
  ASSERT_TRUE(engine.GotoSlot(slots[500]));
  engine.BeginEdit();
  // Record 500 becomes 1201 in the same slot; 499 and 501 land around its old place and 1199 and
  // 1203 around its new one.
  engine.Update(TRecordImage(engine.Definition(), engine.CurrentRecord()).Text(1, name(1201)).Data());
  std::replace(numbers.begin(), numbers.end(), 500, 1201);
  for (int n : {499, 501, 1199, 1203}) {
    insert(n);
    numbers.push_back(n);
  }
  EXPECT_EQ(seek(1201), slots[500]);
  expectOrdered(numbers);

  // Deleted, and its slot taken by a record of another key.
  ASSERT_TRUE(engine.GotoSlot(slots[100]));
  engine.Delete();
  numbers.erase(std::find(numbers.begin(), numbers.end(), 100));
  // The freed slot of record 100 is the one the next insert takes.
  EXPECT_EQ(insert(999), slots[100]);
  numbers.push_back(999);
  for (int n : {99, 101, 997, 1001}) {
    insert(n);
    numbers.push_back(n);
  }
  expectOrdered(numbers);

  // Emptied and filled again from the first slot on.
  engine.Empty();
  numbers.clear();
  // 400 records, 1199 down to 2 in steps of 3, inserted in falling order.
  for (int n = 1199; n > 0; n -= 3) {
    insert(n);
    numbers.push_back(n);
  }
  expectOrdered(numbers);
}

TEST(TableEngine, FullPageSplitsInto125And126AndAnEmptiedPageIsReleased) {
  TTempFolder folder;
  std::string path = folder.File("split.mti");
  CreateTable(path, ParseTableSchema("field ID I\nindex P ID\n"));
  TmtbDBEng engine;
  ASSERT_EQ(engine.Open(path, false), 0);
  // 250 even keys fill a single directory page.
  for (int i = 0; i < 250; ++i) engine.Insert(TRecordImage(engine).Int(0, i * 2).Data());
  TIndex& index = engine.IndexObject(0);
  ASSERT_EQ(index.DirCount(), 1u);
  EXPECT_EQ(index.Dir(0).count, 250);
  // 101 falls between 100 and 102; the 251 entries split into pages of 125 and 126.
  engine.Insert(TRecordImage(engine).Int(0, 101).Data());
  ASSERT_EQ(index.DirCount(), 2u);
  EXPECT_EQ(index.Dir(0).count, 125);
  EXPECT_EQ(index.Dir(1).count, 126);
  int32_t secondPage = index.Dir(1).page;
  EXPECT_TRUE(engine.Verify().empty()) << JoinProblems(engine.Verify());
  // Delete every record of the second page: the page returns to the free list.
  ASSERT_TRUE(engine.MoveToPosition(126));
  for (int i = 0; i < 126; ++i) engine.Delete();
  EXPECT_EQ(index.DirCount(), 1u);
  EXPECT_TRUE(index.FreePages().count(secondPage));
  EXPECT_EQ(engine.Count(), 125);
  EXPECT_TRUE(engine.Verify().empty()) << JoinProblems(engine.Verify());
}

TEST(TableEngine, ManyFreeSlotsAreCompactedWhenOpenedForWriting) {
  TTempFolder folder;
  std::string path = folder.File("compact.mti");
  CreateTable(path, ParseTableSchema("field ID I\nfield Name S 20\nindex P ID\nindex N Name\n"));
  TmtbDBEng engine;
  ASSERT_EQ(engine.Open(path, false), 0);
  for (int i = 0; i < 60; ++i) {
    engine.Insert(TRecordImage(engine).Int(0, i).Text(1, "n" + std::to_string(i % 7)).Data());
  }
  // After k deletions ID 2k is at position k + 1: IDs 1, 3, ..., 2k - 1 come before it.
  for (int i = 0; i < 60; i += 2) {  // delete the even ones: 30 free slots
    ASSERT_TRUE(engine.MoveToPosition(i / 2 + 1));
    engine.Delete();
  }
  engine.Close();
  std::string mtd = folder.File("compact.MTD");
  auto before = FileBytes(mtd);

  // Read-only: all 60 slots are still there and the record file is left byte for byte as it was.
  ASSERT_EQ(engine.Open(path, true), 0);  // read-only: no compaction, no writes
  EXPECT_EQ(engine.SlotCount(), 60);
  engine.Close();
  EXPECT_EQ(FileBytes(mtd), before);

  ASSERT_EQ(engine.Open(path, false), 0);
  // The writable open leaves 30 live records and 10 free slots out of 30 freed.
  EXPECT_EQ(engine.SlotCount(), 30 + 10);
  EXPECT_EQ(engine.FreeSlotCount(), 10);
  EXPECT_TRUE(engine.Verify().empty()) << JoinProblems(engine.Verify());
  int expected = 1;
  // The survivors are the odd IDs 1 to 59, so expected ends at 61.
  for (bool more = engine.First(); more; more = engine.Next(), expected += 2) {
    EXPECT_EQ(TRecordImage(engine.Definition(), engine.CurrentRecord()).GetInt(0), expected);
  }
  EXPECT_EQ(expected, 61);
}

TEST(TableEngine, AutoIncrementSurvivesDeletingTheOnlyRecordButNotEmptying) {
  TTempFolder folder;
  std::string path = folder.File("auto.mti");
  CreateTable(path, ParseTableSchema("field ID A\nfield Name S 10\nindex P ID\n"));
  TmtbDBEng engine;
  ASSERT_EQ(engine.Open(path, false), 0);
  TRecordImage a(engine), b(engine);
  engine.Insert(a.Text(1, "a").Data());
  engine.Insert(b.Text(1, "b").Data());
  // Type A fields get 0 and 1, written into the images by Insert.
  EXPECT_EQ(a.GetInt(0), 0);
  EXPECT_EQ(b.GetInt(0), 1);
  // The first Delete removes b, the last inserted and current; the second removes a.
  engine.Delete();
  engine.Delete();  // the only record left: the table is reset, the counter kept
  EXPECT_EQ(engine.SlotCount(), 0);
  engine.Close();
  ASSERT_EQ(engine.Open(path, false), 0);
  TRecordImage c(engine);
  engine.Insert(c.Text(1, "c").Data());
  // The counter survived the reset and a reopen: 0 and 1 were used, so c gets 2.
  EXPECT_EQ(c.GetInt(0), 2);
  engine.Empty();
  TRecordImage d(engine);
  engine.Insert(d.Text(1, "d").Data());
  // Empty resets the counter to 0.
  EXPECT_EQ(d.GetInt(0), 0);
  EXPECT_TRUE(engine.Verify().empty());
}

TEST(TableEngine, DuplicatePrimaryKeyIsRefusedAndChangesNothing) {
  TTempFolder folder;
  std::string path = folder.File("dup.mti");
  CreateTable(path, ParseTableSchema("field ID I\nfield Name S 10\nindex P ID\nindex N Name\n"));
  TmtbDBEng engine;
  ASSERT_EQ(engine.Open(path, false), 0);
  engine.Insert(TRecordImage(engine).Int(0, 1).Text(1, "one").Data());
  engine.Insert(TRecordImage(engine).Int(0, 2).Text(1, "two").Data());
  ASSERT_TRUE(ThrowsError<EDuplicateKeyError>(
      [&] { engine.Insert(TRecordImage(engine).Int(0, 1).Text(1, "again").Data()); },
      "Key violation due to duplicate record."));
  ASSERT_TRUE(engine.First());
  engine.BeginEdit();
  TRecordImage changed(engine.Definition(), engine.CurrentRecord());
  // Changing ID 1 to 2 collides with the other record; the count and indexes stay as they were.
  EXPECT_THROW(engine.Update(changed.Int(0, 2).Data()), EDuplicateKeyError);
  EXPECT_EQ(engine.Count(), 2);
  EXPECT_TRUE(engine.Verify().empty()) << JoinProblems(engine.Verify());
}

TEST(TableEngine, OpenFailureCodes) {
  TTempFolder folder;
  std::string path = folder.File("codes.mti");
  CreateTable(path, ParseTableSchema("field ID I\nindex P ID\n"));
  TmtbDBEng engine, other;
  // -1: the file is missing.
  EXPECT_EQ(engine.Open(folder.File("missing.mti"), false), -1);

  ASSERT_EQ(engine.Open(path, false), 0);
  EXPECT_EQ(other.Open(path, false), -1) << "a second writer must be shut out";
  // A second writer is refused while readers are let in.
  EXPECT_EQ(other.Open(path, true), 0) << "readers are not shut out";
  other.Close();
  engine.Close();

  {  // 77 fields in the header
    std::fstream def(path, std::ios::in | std::ios::out | std::ios::binary);
    def.seekp(320);
    const char fields[4] = {77, 0, 0, 0};
    def.write(fields, 4);
  }
  EXPECT_EQ(engine.Open(path, false), -2);
  CreateTable(path, ParseTableSchema("field ID I\nindex P ID\n"));
  std::filesystem::remove(folder.File("codes.MTD"));
  // -3: the record file is missing.
  EXPECT_EQ(engine.Open(path, false), -3);
  CreateTable(path, ParseTableSchema("field ID I\nindex P ID\n"));
  std::filesystem::remove(folder.File("codes.ma2"));
  // -4: the .ma2 file is missing; the table is recreated before each case so only one part is
  // gone.
  EXPECT_EQ(engine.Open(path, false), -4);
}

TEST(TableEngine, EntryPointingAtAFreeSlotFailsWithTheRecordFileMessage) {
  TTempFolder folder;
  std::string path = folder.File("free.mti");
  CreateTable(path, ParseTableSchema("field ID I\nfield Name S 30\nindex P ID\nindex N Name\n"));
  TmtbDBEng engine;
  ASSERT_EQ(engine.Open(path, false), 0);
  for (int i = 0; i < 3; ++i) {
    // The names share 20 characters, more than the prefix holds, so walking index N must read
    // records.
    engine.Insert(TRecordImage(engine).Int(0, i).Text(1, "same prefix for all " + std::to_string(i)).Data());
  }
  engine.Close();
  {  // mark slot 1 free behind the engine's back
    std::fstream mtd(folder.File("free.MTD"), std::ios::in | std::ios::out | std::ios::binary);
    // Slot 1 begins at recordLength * 1 in the record file.
    mtd.seekp(engine.RecordLength() * 1);
    mtd.put(char(0xFF));
  }
  // Read-only, so the open does not repair the damage.
  ASSERT_EQ(engine.Open(path, true), 0);
  engine.SetCurrentIndex(1);  // string prefixes cannot decide: records are read
  ASSERT_TRUE(engine.First());
  // First reads slot 0; Next reaches slot 1, the marked one.
  ASSERT_TRUE(engine.Next());
  EXPECT_TRUE(ThrowsError<EMiniTbRecMgrError>([&] { engine.CurrentRecord(); }, "I/O error on mtd file1/10"))
      << "a free slot was read as a record";
}

TEST(TableEngine, BlobsRoundTripAndShrinkWithoutLosingBlocks) {
  TTempFolder folder;
  std::string path = folder.File("blob.mti");
  CreateTable(path, ParseTableSchema("field ID I\nfield Memo M\nindex P ID\n"));
  TmtbDBEng engine;
  ASSERT_EQ(engine.Open(path, false), 0);
  std::string big(5000, 'x'), small("tiny");
  for (int i = 0; i < 30; ++i) {
    TRecordImage rec(engine);
    // Odd IDs get the 5000-byte memo, even ones "tiny".
    engine.Insert(rec.Int(0, i).Data(), {{1, i % 2 ? big : small}});
  }
  // Position 2 is ID 1, which holds the big memo.
  ASSERT_TRUE(engine.MoveToPosition(2));
  EXPECT_EQ(engine.ReadBlob(engine.CurrentRecord(), 1), big);
  engine.BeginEdit();
  TRecordImage rec(engine.Definition(), engine.CurrentRecord());
  // The memo shrinks from 5000 bytes to 4.
  engine.Update(rec.Data(), {{1, small}});
  EXPECT_EQ(engine.ReadBlob(engine.CurrentRecord(), 1), small);
  // Deletes the 20 records from position 2 on, IDs 1 to 20, leaving 0 and 21 to 29.
  for (int i = 0; i < 20; ++i) engine.Delete();
  EXPECT_TRUE(engine.Verify().empty()) << JoinProblems(engine.Verify());
  engine.Close();
  ASSERT_EQ(engine.Open(path, false), 0);
  EXPECT_TRUE(engine.Verify().empty()) << JoinProblems(engine.Verify());
  for (bool more = engine.First(); more; more = engine.Next()) {
    int32_t id = TRecordImage(engine.Definition(), engine.CurrentRecord()).GetInt(0);
    EXPECT_EQ(engine.ReadBlob(engine.CurrentRecord(), 1), id % 2 ? big : small);
  }
}

TEST(TableEngine, ChangingThePrimaryKeyReordersTiesInSecondaryIndexes) {
  TTempFolder folder;
  std::string path = folder.File("ties.mti");
  CreateTable(path, ParseTableSchema("field ID I\nfield Name S 10\nindex P ID\nindex N Name\n"));
  TmtbDBEng engine;
  ASSERT_EQ(engine.Open(path, false), 0);
  // All three names are equal, so index N orders them by ID.
  for (int id : {1, 2, 3}) engine.Insert(TRecordImage(engine).Int(0, id).Text(1, "same").Data());
  ASSERT_TRUE(engine.First());  // ID 1 becomes ID 9: last among the equal names
  engine.BeginEdit();
  TRecordImage changed(engine.Definition(), engine.CurrentRecord());
  engine.Update(changed.Int(0, 9).Data());
  EXPECT_TRUE(engine.Verify().empty()) << JoinProblems(engine.Verify());
  engine.SetCurrentIndex(1);
  std::vector<int32_t> order;
  for (bool more = engine.First(); more; more = engine.Next()) {
    order.push_back(TRecordImage(engine.Definition(), engine.CurrentRecord()).GetInt(0));
  }
  EXPECT_EQ(order, (std::vector<int32_t>{2, 3, 9}));
}

}  // namespace

// A change that fails part-way leaves the table marked, so the next writer rebuilds its indexes.
TEST(TableEngine, ChangeFailingInAnIndexIsRepairedAtTheNextOpen) {
  TTempFolder folder;
  std::string path = folder.File("fail.mti");
  CreateTable(path, ParseTableSchema("field ID I\nfield Name S 30\nindex P ID\nindex N Name\n"));
  TmtbDBEng engine;
  ASSERT_EQ(engine.Open(path, false), 0);
  auto record = [&](int id) {
    return TRecordImage(engine).Int(0, id).Text(1, "same prefix for all " + std::to_string(id));
  };
  for (int i = 0; i < 3; ++i) engine.Insert(record(i).Data());
  struct TFailingIndex {
    TFailingIndex() {
      // Fails every write to a path ending in ".MTD"; the destructor restores normal writes when
      // the block ends.
      TTableFile::WriteFailsFor = [](const std::string& p) { return p.size() > 4 && p.substr(p.size() - 4) == ".MTD"; };
    }
    ~TFailingIndex() { TTableFile::WriteFailsFor = nullptr; }
  };
  {
    TFailingIndex failing;
    // Both a new record and a rewrite fail while the record file cannot be written.
    EXPECT_THROW(engine.Insert(record(7).Data()), EQuillcastError);
    ASSERT_TRUE(engine.First());
    engine.BeginEdit();
    EXPECT_THROW(engine.Update(record(0).Text(1, "renamed").Data()), EQuillcastError);
  }
  engine.Close();
  // The writable open finds the table marked and rebuilds the indexes; each index must count the 3
  // good records.
  ASSERT_EQ(engine.Open(path, false), 0);
  EXPECT_TRUE(engine.Verify().empty()) << JoinProblems(engine.Verify());
  EXPECT_EQ(engine.Count(), 3);
  engine.SetCurrentIndex(1);
  EXPECT_EQ(engine.Count(), 3);
}

TEST(TableEngine, FailedCloseStillReleasesTheFilesAndTheWriterLock) {
  TTempFolder folder;
  std::string path = folder.File("close.mti");
  CreateTable(path, ParseTableSchema("field ID I\nindex P ID\n"));
  TmtbDBEng engine;
  ASSERT_EQ(engine.Open(path, false), 0);
  engine.Insert(TRecordImage(engine).Int(0, 5).Data());
  TTableFile::WriteFailsFor = [](const std::string&) { return true; };
  // Every write fails, so Close throws, but it must still give up the files and the writer lock.
  EXPECT_THROW(engine.Close(), EQuillcastError);
  TTableFile::WriteFailsFor = nullptr;
  EXPECT_FALSE(engine.IsOpen());
  TmtbDBEng next;
  // A new writer gets in, and the record inserted before the failed close is there.
  ASSERT_EQ(next.Open(path, false), 0);
  EXPECT_TRUE(next.Verify().empty()) << JoinProblems(next.Verify());
  EXPECT_EQ(next.Count(), 1);
}

// A record rewritten in place across a 4096-byte boundary goes through the one-record journal in
// index 0's page 1. Here a writer was killed inside such a rewrite: page 1 holds the mark and the
// journal with the new image, the slot is torn (new bytes up to the boundary, old after it). The
// next writable open puts the whole new record in and clears the journal.
TEST(TableEngine, TornRewriteAcrossAPageBoundaryIsRepairedFromTheJournal) {
  constexpr int64_t kPage = 4096;
  TTempFolder folder;
  std::string path = folder.File("journal.mti");
  CreateTable(path,
              ParseTableSchema("version 5.0\nfield ID I\nfield Name S 600\nindex P ID\nindex N Name\n"));
  TmtbDBEng engine;
  ASSERT_EQ(engine.Open(path, false), 0);
  const int64_t length = engine.Definition().recordLength;
  for (int i = 0; i < 12; ++i) {
    engine.Insert(TRecordImage(engine).Int(0, i).Text(1, "old name " + std::to_string(i)).Data());
  }
  int32_t slot = 0;  // the first slot that crosses a page boundary
  while ((slot * length) / kPage == ((slot + 1) * length - 1) / kPage) ++slot;
  ASSERT_TRUE(engine.GotoSlot(slot));
  const int32_t id = TRecordImage(engine.Definition(), engine.CurrentRecord()).GetInt(0);
  TRecordImage newer(engine);
  newer.Int(0, id).Text(1, std::string(590, 'z'));
  const std::vector<uint8_t> image(newer.Data(), newer.Data() + length);
  engine.Close();

  {  // what the killed writer left
    std::fstream page1(folder.File("journal.ma1"), std::ios::in | std::ios::out | std::ios::binary);
    uint8_t head[8];
    LittleEndian::Store<int32_t>(head, 0x52574351);  // open for writing
    // Holds the slot plus one; after repair both this word and the mark must be 0.
    LittleEndian::Store<int32_t>(head + 4, slot + 1);
    // The mark and slot go 12 bytes into page 1 of the .ma1 file, followed by the new record
    // image.
    page1.seekp(kPage + 12);
    page1.write(reinterpret_cast<const char*>(head), sizeof head);
    page1.write(reinterpret_cast<const char*>(image.data()), std::streamsize(length));
    std::fstream records(folder.File("journal.MTD"), std::ios::in | std::ios::out | std::ios::binary);
    // Only the bytes up to the next boundary are new: a slot at 3630 gets 466 new bytes, the rest
    // stays old.
    const int64_t start = slot * length, torn = kPage - start % kPage;
    records.seekp(start);
    records.write(reinterpret_cast<const char*>(image.data()), std::streamsize(torn));
    ASSERT_TRUE(page1.good() && records.good());
  }
  auto slotBytes = [&] {
    const std::vector<uint8_t> all = FileBytes(folder.File("journal.MTD"));
    return std::vector<uint8_t>(all.begin() + slot * length, all.begin() + (slot + 1) * length);
  };
  // Proves the tear is real: old bytes remain after the boundary.
  ASSERT_NE(slotBytes(), image) << "the slot is not torn";

  ASSERT_EQ(engine.Open(path, false), 0);
  EXPECT_TRUE(engine.Verify().empty()) << JoinProblems(engine.Verify());
  EXPECT_EQ(engine.Count(), 12);
  ASSERT_TRUE(engine.GotoSlot(slot));
  EXPECT_EQ(std::vector<uint8_t>(engine.CurrentRecord(), engine.CurrentRecord() + length), image);
  engine.SetCurrentIndex(1);  // the name index was rebuilt from the repaired record
  // 590 'z' sorts after every "old name" text, so the repaired record must be last in index N.
  ASSERT_TRUE(engine.Last());
  EXPECT_EQ(engine.CurrentSlot(), slot);
  engine.Close();
  EXPECT_EQ(slotBytes(), image);
  const std::vector<uint8_t> pages = FileBytes(folder.File("journal.ma1"));
  // Closing after the repair leaves both the mark and the journal's slot word at zero.
  EXPECT_EQ(LittleEndian::Load<int32_t>(pages.data() + kPage + 12), 0) << "mark left";
  EXPECT_EQ(LittleEndian::Load<int32_t>(pages.data() + kPage + 16), 0) << "journal left";
}

// Table engine against SQLite on 100,000 media records: inserting one record at a time (each
// written at once; SQLite in autocommit with synchronous=OFF and journal_mode=OFF), opening and
// walking all records, 100,000 random lookups by RecordID, 10,000 updates and 10,000 deletes.
// Both sides read or write every field of the media record.
#include "MediaDataGenerator.h"

#include "storage/tables/MiniTable.h"
#include "storage/container/StreamContainer.h"
#include "storage/tables/TableCreator.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Record IDs run from 0 to kRecords-1, so every lookup and change hits an existing record.
const int kRecords = 100000;
const int kLookups = 100000;
const int kChanges = 10000;
// Fields are listed in the order Values returns them. Index 13, Email, holds scrambled bytes, and
// both engines store it as bytes instead of text.
const char* kFields[] = {"MediaType", "Magazine_category", "MediaName", "FirstName", "LastName",
                         "Address1", "Address2", "City", "State", "Zip", "Country", "Phone",
                         "Fax", "Email", "WebSite"};

// scrambled[i] belongs to records[i]. lookups may repeat IDs; changes never do.
struct TData {
  std::vector<TMediaRecord> records;
  std::vector<std::string> scrambled;
  std::vector<int> lookups, changes;
  fs::path folder;
};

std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(QC_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Returns the 15 field values in kFields order, with the email replaced by its scrambled form.
// RecordID is not among them, so callers set it on their own.
std::vector<std::string> Values(const TData& d, size_t i) {
  const TMediaRecord& r = d.records[i];
  return {r.mediaType, r.category, r.mediaName, r.firstName, r.lastName, r.address1, r.address2,
          r.city, r.state, r.zip, r.country, r.phone, r.fax, d.scrambled[i], r.webSite};
}

// Built once, on the first call; main calls it before any timing. Fixed seeds (77 for the records,
// 5 for the IDs) give the same data on every run. Taking the first kChanges of a shuffled list of
// all IDs yields 10,000 distinct existing IDs, so no update or delete misses or repeats. The
// folder name carries the process id, and any leftover folder is removed first.
TData& Data() {
  static TData data = [] {
    TData d;
    d.records = GenerateMediaRecords(TMediaCountry::USA, kRecords, 77);
    for (const TMediaRecord& r : d.records) d.scrambled.push_back(ScrambleText("QXT805", r.email));
    std::mt19937 random(5);
    for (int i = 0; i < kLookups; ++i) d.lookups.push_back(int(random() % kRecords));
    std::vector<int> all(kRecords);
    for (int i = 0; i < kRecords; ++i) all[size_t(i)] = i;
    std::shuffle(all.begin(), all.end(), random);
    d.changes.assign(all.begin(), all.begin() + kChanges);
    d.folder = fs::temp_directory_path() / ("qc-table-bench-" + std::to_string(::getpid()));
    fs::remove_all(d.folder);
    fs::create_directories(d.folder);
    return d;
  }();
  return data;
}

// ---- Quillcast tables ----

std::string TablePath(const std::string& name) { return (Data().folder / (name + ".mti")).string(); }

// Creates the table from the schema in the source tree, then appends and posts each record in
// turn. RecordID is the index i, so an ID equals its position in records.
void FillTable(const std::string& path) {
  CreateTable(path, ParseTableSchema(ReadSource("tools/data/media.schema")));
  TMiniTable t;
  t.SetTableName(path);
  t.Open();
  TData& d = Data();
  for (size_t i = 0; i < d.records.size(); ++i) {
    t.Append();
    t.SetFieldValue("RecordID", int64_t(i));
    std::vector<std::string> values = Values(d, i);
    for (size_t f = 0; f < values.size(); ++f) {
      // Email is stored with SetFieldBytes; every other field is set as a string.
      if (f == 13) {
        t.SetFieldBytes(kFields[f], values[f]);
      } else {
        t.SetFieldValue(kFields[f], values[f]);
      }
    }
    t.Post();
  }
}

// A fresh copy of the filled table (filled once).
std::string TableCopy(const std::string& name) {
  // The master table is filled once per process. Later calls only copy its four files over the
  // named copy, so each call starts from the unmodified master.
  static bool filled = false;
  if (!filled) {
    FillTable(TablePath("master"));
    filled = true;
  }
  for (const char* ext : {".mti", ".MTD", ".ma1", ".ma2"}) {
    fs::copy_file(Data().folder / (std::string("master") + ext), Data().folder / (name + ext),
                  fs::copy_options::overwrite_existing);
  }
  return TablePath(name);
}

// Reads every field as a string, matching the SQLite walk that reads all 16 columns.
void ReadAllFields(TMiniTable& t, benchmark::State& state) {
  for (int f = 0; f < t.FieldCount(); ++f) benchmark::DoNotOptimize(t.FieldAt(f).AsString());
  (void)state;
}

// Each iteration creates and fills the table again at the same path, and the timing covers every
// record.
void BM_Insert_Quillcast(benchmark::State& state) {
  for (auto _ : state) {
    std::string path = TablePath("insert");
    FillTable(path);
  }
  state.SetItemsProcessed(int64_t(kRecords) * state.iterations());
}

// Open sits inside the loop, so opening the table is timed along with the walk.
void BM_OpenWalk_Quillcast(benchmark::State& state) {
  std::string path = TableCopy("walk");
  for (auto _ : state) {
    TMiniTable t;
    t.SetTableName(path);
    t.Open();
    for (t.First(); !t.AtEnd(); t.Next()) ReadAllFields(t, state);
  }
  state.SetItemsProcessed(int64_t(kRecords) * state.iterations());
}

// The table is opened once, outside the loop, so only the lookups are timed. Each lookup reads
// MediaName, matching the SQLite side's column 3.
void BM_Locate_Quillcast(benchmark::State& state) {
  std::string path = TableCopy("locate");
  TMiniTable t;
  t.SetTableName(path);
  t.Open();
  for (auto _ : state) {
    for (int id : Data().lookups) {
      if (!t.Locate("RecordID", {int64_t(id)})) state.SkipWithError("record not found");
      benchmark::DoNotOptimize(t.FieldByName("MediaName").AsString());
    }
  }
  state.SetItemsProcessed(int64_t(kLookups) * state.iterations());
}

// The copy is made with timing paused, so each iteration edits a fresh table while the open and
// the edits are timed.
void BM_Update_Quillcast(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = TableCopy("update");
    state.ResumeTiming();
    TMiniTable t;
    t.SetTableName(path);
    t.Open();
    for (int id : Data().changes) {
      t.Locate("RecordID", {int64_t(id)});
      t.Edit();
      t.SetFieldValue("City", "Springfield");
      t.SetFieldValue("Phone", "(555) 555-0100");
      t.Post();
    }
  }
  state.SetItemsProcessed(int64_t(kChanges) * state.iterations());
}

// The IDs are distinct, so each Locate finds a record that has not been deleted yet.
void BM_Delete_Quillcast(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = TableCopy("delete");
    state.ResumeTiming();
    TMiniTable t;
    t.SetTableName(path);
    t.Open();
    for (int id : Data().changes) {
      t.Locate("RecordID", {int64_t(id)});
      t.Delete();
    }
  }
  state.SetItemsProcessed(int64_t(kChanges) * state.iterations());
}

// ---- SQLite ----

std::string DbPath(const std::string& name) { return (Data().folder / (name + ".db")).string(); }

// Turning off synchronous and the journal removes syncs and journal writes. No return codes are
// checked.
sqlite3* OpenDb(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF;", nullptr, nullptr, nullptr);
  return db;
}

// The old file is removed first so CREATE TABLE runs on an empty database. RecordID is the INTEGER
// PRIMARY KEY, so lookups by ID go through the rowid. No transaction is opened, so each step
// autocommits one record, like the one-at-a-time posts of FillTable.
void FillDb(const std::string& path) {
  fs::remove(path);
  sqlite3* db = OpenDb(path);
  sqlite3_exec(db,
               "CREATE TABLE media(RecordID INTEGER PRIMARY KEY, MediaType TEXT, "
               "Magazine_category TEXT, MediaName TEXT, FirstName TEXT, LastName TEXT, "
               "Address1 TEXT, Address2 TEXT, City TEXT, State TEXT, Zip TEXT, Country TEXT, "
               "Phone TEXT, Fax TEXT, Email BLOB, WebSite TEXT)",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO media VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
  TData& d = Data();
  for (size_t i = 0; i < d.records.size(); ++i) {
    // Parameter 1 is RecordID, and field f binds to f+2 because parameters count from 1; Email (f
    // = 13) becomes parameter 15. SQLITE_TRANSIENT makes SQLite copy the data, since values is
    // destroyed after each record.
    sqlite3_bind_int(insert, 1, int(i));
    std::vector<std::string> values = Values(d, i);
    for (size_t f = 0; f < values.size(); ++f) {
      if (f == 13) {
        sqlite3_bind_blob(insert, int(f) + 2, values[f].data(), int(values[f].size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_text(insert, int(f) + 2, values[f].c_str(), int(values[f].size()), SQLITE_TRANSIENT);
      }
    }
    sqlite3_step(insert);
    // The reset lets the same statement run again; the next record's binds replace these ones.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

// Like TableCopy: the master database is filled once, then its single file is copied over the
// named copy.
std::string DbCopy(const std::string& name) {
  static bool filled = false;
  if (!filled) {
    FillDb(DbPath("master"));
    filled = true;
  }
  fs::copy_file(DbPath("master"), DbPath(name), fs::copy_options::overwrite_existing);
  return DbPath(name);
}

void BM_Insert_SQLite(benchmark::State& state) {
  for (auto _ : state) FillDb(DbPath("insert"));
  state.SetItemsProcessed(int64_t(kRecords) * state.iterations());
}

void BM_OpenWalk_SQLite(benchmark::State& state) {
  std::string path = DbCopy("walk");
  for (auto _ : state) {
    sqlite3* db = OpenDb(path);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM media ORDER BY RecordID", -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW) {
      // There are 16 columns: RecordID plus the 15 fields. A NULL column returns a null pointer
      // with 0 bytes, read here as an empty string.
      for (int c = 0; c < 16; ++c) {
        const unsigned char* text = sqlite3_column_text(select, c);
        benchmark::DoNotOptimize(std::string(text ? reinterpret_cast<const char*>(text) : "",
                                             size_t(sqlite3_column_bytes(select, c))));
      }
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
  }
  state.SetItemsProcessed(int64_t(kRecords) * state.iterations());
}

// Prepared once; each lookup binds, steps and resets. Column 3 is MediaName, after RecordID,
// MediaType and Magazine_category.
void BM_Locate_SQLite(benchmark::State& state) {
  std::string path = DbCopy("locate");
  sqlite3* db = OpenDb(path);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM media WHERE RecordID=?", -1, &select, nullptr);
  for (auto _ : state) {
    for (int id : Data().lookups) {
      sqlite3_bind_int(select, 1, id);
      if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError("record not found");
      const unsigned char* name = sqlite3_column_text(select, 3);
      benchmark::DoNotOptimize(std::string(reinterpret_cast<const char*>(name)));
      sqlite3_reset(select);
    }
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  state.SetItemsProcessed(int64_t(kLookups) * state.iterations());
}

// Shared by the update and delete benchmarks. With bindTexts, City and Phone take parameters 1 and
// 2 and the ID takes 3; without it, the ID is parameter 1. SQLITE_STATIC is used for these string
// literals. Each iteration gets a fresh copy named "change", made with timing paused.
void RunChanges(benchmark::State& state, const char* sql, bool bindTexts) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = DbCopy("change");
    state.ResumeTiming();
    sqlite3* db = OpenDb(path);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    for (int id : Data().changes) {
      int p = 1;
      if (bindTexts) {
        sqlite3_bind_text(stmt, p++, "Springfield", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, p++, "(555) 555-0100", -1, SQLITE_STATIC);
      }
      sqlite3_bind_int(stmt, p, id);
      sqlite3_step(stmt);
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  state.SetItemsProcessed(int64_t(kChanges) * state.iterations());
}

void BM_Update_SQLite(benchmark::State& state) {
  RunChanges(state, "UPDATE media SET City=?, Phone=? WHERE RecordID=?", true);
}

void BM_Delete_SQLite(benchmark::State& state) {
  RunChanges(state, "DELETE FROM media WHERE RecordID=?", false);
}

// Each benchmark is a single full pass over its data, run 3 times and measured in real time.
#define QC_TABLE_BENCH(fn) BENCHMARK(fn)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime()
QC_TABLE_BENCH(BM_Insert_Quillcast);
QC_TABLE_BENCH(BM_Insert_SQLite);
QC_TABLE_BENCH(BM_OpenWalk_Quillcast);
QC_TABLE_BENCH(BM_OpenWalk_SQLite);
QC_TABLE_BENCH(BM_Locate_Quillcast);
QC_TABLE_BENCH(BM_Locate_SQLite);
QC_TABLE_BENCH(BM_Update_Quillcast);
QC_TABLE_BENCH(BM_Update_SQLite);
QC_TABLE_BENCH(BM_Delete_Quillcast);
QC_TABLE_BENCH(BM_Delete_SQLite);

// Its static destructor removes the benchmark folder at exit; the error_code overload keeps a
// failed removal from throwing.
struct TCleanup {
  ~TCleanup() {
    std::error_code ignored;
    if (!Data().folder.empty()) fs::remove_all(Data().folder, ignored);
  }
} cleanup;

}  // namespace

int main(int argc, char** argv) {
  Data();  // records and scrambled addresses are made before any timing
  benchmark::Initialize(&argc, argv);
  // Arguments that Google Benchmark does not recognise end the program with exit code 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

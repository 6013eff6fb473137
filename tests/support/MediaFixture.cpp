// WriteTableRecords and WriteMediaTable; see MediaFixture.h.
#include "support/MediaFixture.h"

#include <QFile>
#include <gtest/gtest.h>

#include "storage/tables/MiniTable.h"
#include "storage/container/StreamContainer.h"
#include "storage/tables/TableCreator.h"
#include "support/TestEnvironment.h"
#include "targeting/MediaRecord.h"

namespace {
// Reads a schema file from tools/data in the source tree; if it cannot be opened, the test gets a
// failure but the function still returns, with whatever readAll gives.
std::string ReadSchema(const char* file) {
  QFile f(SourceDir() + "/tools/data/" + file);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file;
  return f.readAll().toStdString();
}
}  // namespace

// The table must be created with its schema and opened before any Append, and each record needs
// its own Append and Post; Close comes after the last record.
void WriteTableRecords(const QString& folder, const QString& name, bool contacts, int count,
                       const std::function<void(TMiniTable& table, int index)>& fill) {
  const std::string path = (folder + "/" + name + ".mti").toStdString();
  CreateTable(path, ParseTableSchema(ReadSchema(contacts ? "contacts.schema" : "media.schema")));
  TMiniTable table;
  table.SetTableName(path);
  table.Open();
  for (int i = 0; i < count; ++i) {
    table.Append();
    // Only a supplied data file gets RecordID here, equal to the record's index (0, 1, 2, …); a
    // contacts table fills RecordID itself. `fill` runs after this, so it can still override the
    // value.
    if (!contacts) table.SetFieldValue("RecordID", int64_t(i));
    fill(table, i);
    table.Post();
  }
  table.Close();
}

void WriteMediaTable(const QString& folder, const QString& name,
                     const std::vector<TFixtureRecord>& records, bool contacts) {
  // One record is written per entry of `records`, in order, so index i of the table is records[i].
  WriteTableRecords(folder, name, contacts, int(records.size()), [&records](TMiniTable& table, int i) {
    const TFixtureRecord& r = records[std::size_t(i)];
    table.SetFieldValue("MediaType", std::string(r.mediaType));
    table.SetFieldValue("Magazine_category", std::string(r.category));
    table.SetFieldValue("MediaName", std::string(r.mediaName));
    table.SetFieldValue("City", std::string(r.city));
    table.SetFieldValue("Zip", std::string(r.zip));
    table.SetFieldValue("State", std::string(r.state));
    const std::string email = r.email;
    // An "!" e-mail writes a fixed byte string that is not a scrambled container, for tests of
    // unreadable addresses. Any other address, the empty one included, is scrambled with
    // kContainerKey.
    table.SetFieldBytes("Email", email == "!" ? std::string("\x26\x20garbage")
                                              : ScrambleText(kContainerKey, email));
  });
}

// The vector is built once, on the first call, and every caller shares the same const instance.
const std::vector<TFixtureRecord>& SampleUsaMedia() {
  static const std::vector<TFixtureRecord> records = {
      {"Daily Newspaper", "", "Boston Globe", "news@globe.example", "Boston", "02134", "MA"},
      {"Daily Newspaper", "", "Harbor Herald", "", "Boston", "0210", "MA"},
      {"Magazine", "Travel", "Roads & Rails", "ed@roads.example", "Denver", "80202", "CO"},
      {"Magazine", "Food", "Bites", "desk@bites.example", "New York", "10021", "NY"},
      {"Radio", "", "Chat AM", "chat@am.example", "Boston", "02101", "MA"},
  };
  return records;
}

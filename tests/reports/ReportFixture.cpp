/*
 * Builds the data files that the report tests read. WriteFullTable hands the record count to
 * WriteTableRecords, whose callback fills the table for each index from the matching TFullRecord.
 * ManyRecords makes records in bulk, and CopyLabelStock puts the label sheet files beside them.
 */
#include "ReportFixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "storage/tables/MiniTable.h"
#include "support/MediaFixture.h"
#include "support/TestEnvironment.h"

void WriteFullTable(const QString& folder, const QString& name, const std::vector<TFullRecord>& records,
                    bool contacts) {
  WriteTableRecords(folder, name, contacts, int(records.size()), [&records](TMiniTable& table, int i) {
    const TFullRecord& r = records[std::size_t(i)];
    const std::pair<const char*, const std::string*> fields[] = {{"MediaType", &r.mediaType},
                                                                 {"Magazine_category", &r.category},
                                                                 {"MediaName", &r.mediaName},
                                                                 {"FirstName", &r.firstName},
                                                                 {"LastName", &r.lastName},
                                                                 {"Address1", &r.address1},
                                                                 {"Address2", &r.address2},
                                                                 {"City", &r.city},
                                                                 {"State", &r.state},
                                                                 {"Zip", &r.zip},
                                                                 {"Country", &r.country},
                                                                 {"Phone", &r.phone},
                                                                 {"Fax", &r.fax}};
    // Empty strings are skipped, which leaves those fields unset in the table rather than set to
    // empty text.
    for (const auto& [field, value] : fields)
      if (!value->empty()) table.SetFieldValue(field, *value);
  });
}

std::vector<TFullRecord> ManyRecords(int count) {
  std::vector<TFullRecord> records;
  records.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    // The media type changes every 250 records: indices 0 to 249 get "Type 0" and 250 to 499 get
    // "Type 1". The category and the second address line stay empty, and the other per-record
    // fields carry the index.
    records.push_back({"Type " + std::to_string(i / 250), "", "Outlet " + n, "First" + n, "Last" + n,
                       n + " Harbor Street", "", "Boston", "MA", "02110", "USA", "617-555-0100",
                       "617-555-0101"});
  }
  return records;
}

void CopyLabelStock(const QString& folder) {
  const QDir bin(BinDir());
  const QStringList files = bin.entryList({QStringLiteral("Labels.*")}, QDir::Files);
  // A failing ASSERT returns only from this function, so a caller that must stop on failure has to
  // check for a fatal failure itself.
  ASSERT_FALSE(files.isEmpty()) << "no Labels.mt in " << BinDir().toStdString();
  // QFile::copy does not overwrite, so this fails for a folder that already holds these files.
  for (const QString& file : files)
    ASSERT_TRUE(QFile::copy(bin.filePath(file), folder + "/" + file)) << file.toStdString();
}

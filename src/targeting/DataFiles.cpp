#include "targeting/DataFiles.h"

#include <QDir>

#include "storage/tables/MiniTable.h"
#include "targeting/MediaRecord.h"
#include "targeting/MediaTree.h"

QList<TDataFile> DiscoverDataFiles(const QString& folder) {
  QDir dir(folder);
  dir.setNameFilters({QStringLiteral("*.mti")});
  dir.setFilter(QDir::Files | QDir::Readable);
  dir.setSorting(QDir::Name | QDir::IgnoreCase);
  QList<TDataFile> files;
  for (const QString& name : dir.entryList()) {
    if (name.toUpper() == QLatin1String("REMOVEEMAILS.MTI")) continue;
    files.append({name.left(name.size() - 4), name});
  }
  return files;
}

bool IsMyContacts(const QString& displayName) {
  return displayName.compare(QLatin1String("My Contacts"), Qt::CaseInsensitive) == 0;
}
bool IsUsaMedia(const QString& displayName) {
  return displayName.compare(QLatin1String("USA Media"), Qt::CaseInsensitive) == 0;
}
bool IsCanadaMedia(const QString& displayName) {
  return displayName.compare(QLatin1String("Canada Media"), Qt::CaseInsensitive) == 0;
}

void BuildMediaTree(TMiniTable& table, TMediaTree& tree, bool myContacts,
                    const std::function<void(int)>& advance) {
  const TMediaFields fields(table);
  int passed = 0;
  for (table.First(); !table.AtEnd(); table.Next()) {
    tree.AddRecord(fields.MediaTypeBytes(), fields.CategoryBytes(), fields.MediaName(),
                   fields.RecordID());
    ++passed;
    if (!advance) continue;
    if (myContacts) advance(1);
    else if (passed % 100 == 0) advance(100);
  }
  tree.EndBuild();
}

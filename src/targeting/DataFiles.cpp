#include "targeting/DataFiles.h"

#include <QDir>

#include "storage/tables/MiniTable.h"
#include "targeting/LoadProgress.h"
#include "targeting/MediaFields.h"
#include "targeting/MediaTree.h"

QList<TDataFile> DiscoverDataFiles(const QString& folder) {
  QDir dir(folder);
  dir.setNameFilters({QStringLiteral("*.mti")});
  dir.setFilter(QDir::Files | QDir::Readable);
  dir.setSorting(QDir::Name | QDir::IgnoreCase);
  QList<TDataFile> files;
  for (const QString& name : dir.entryList()) {
    if (name.toUpper() == QLatin1String("REMOVEEMAILS.MTI")) continue;
    const QString displayName = name.left(name.size() - 4);
    files.append({displayName, name, DataFileKind(displayName)});
  }
  return files;
}

void BuildMediaTree(TMiniTable& table, TMediaTree& tree, TDataFileKind kind,
                    const std::function<void(int)>& advance) {
  const TMediaFields fields(table);
  TLoadProgress progress(kind, advance);
  for (table.First(); !table.AtEnd(); table.Next()) {
    tree.AddRecord(fields.MediaTypeBytes(), fields.CategoryBytes(), fields.MediaName(),
                   fields.RecordID());
    progress.ItemPassed();
  }
  tree.EndBuild();
}

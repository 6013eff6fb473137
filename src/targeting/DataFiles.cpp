/*
 * Finds data files in folders and builds the media tree from an open table. The one-folder scan
 * lists readable *.mti files and skips the removed-addresses table. The two-folder form lets a
 * user's file hide the program folder's file of the same name, then sorts the merged list.
 * BuildMediaTree walks the table once, adding each record and stepping progress.
 */
#include "targeting/DataFiles.h"

#include <QDir>
#include <algorithm>

#include "storage/tables/MiniTable.h"
#include "targeting/LoadProgress.h"
#include "targeting/MediaFields.h"
#include "targeting/MediaTree.h"

namespace {
QString WithSeparator(QString folder) {
  if (!folder.endsWith('/')) folder += '/';
  return folder;
}
}  // namespace

QList<TDataFile> DiscoverDataFiles(const QString& folder) {
  QDir dir(folder);
  dir.setNameFilters({QStringLiteral("*.mti")});
  dir.setFilter(QDir::Files | QDir::Readable);
  dir.setSorting(QDir::Name | QDir::IgnoreCase);
  QList<TDataFile> files;
  for (const QString& name : dir.entryList()) {
    if (name.toUpper() == QLatin1String("REMOVEEMAILS.MTI")) continue;
    // Drops the four characters of ".mti", which the name filter guarantees; e.g. "USA Media.mti"
    // gives "USA Media".
    const QString displayName = name.left(name.size() - 4);
    files.append({displayName, name, DataFileKind(displayName), WithSeparator(folder)});
  }
  return files;
}

QList<TDataFile> DiscoverDataFiles(const QString& programFolder, const QString& userFolder) {
  // The user's files go in first, so the any_of check below finds the user's copy and skips the
  // shipped one.
  QList<TDataFile> files = DiscoverDataFiles(userFolder);
  for (const TDataFile& shipped : DiscoverDataFiles(programFolder)) {
    const bool copied = std::any_of(files.begin(), files.end(), [&](const TDataFile& own) {
      return own.fileName.compare(shipped.fileName, Qt::CaseInsensitive) == 0;
    });
    if (!copied) files.append(shipped);
  }
  // Shipped files are appended after the user's, so the whole list is sorted again; stable_sort
  // keeps names differing only in case in gathering order.
  std::stable_sort(files.begin(), files.end(), [](const TDataFile& a, const TDataFile& b) {
    return a.fileName.compare(b.fileName, Qt::CaseInsensitive) < 0;
  });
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
  // EndBuild runs once after the last record, and also runs for an empty table.
  tree.EndBuild();
}

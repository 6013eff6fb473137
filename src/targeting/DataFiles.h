// The data files beside the program: tables whose main file ends in ".mti", listed by display
// name (the file name without its extension), "RemoveEmails.mti" excepted. Loading a data file
// builds the media tree from its records in table order.
#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "targeting/DataFileKind.h"

class TMediaTree;
class TMiniTable;

struct TDataFile {
  QString displayName;  // "USA Media"
  QString fileName;     // "USA Media.mti", as it lies in the folder
  TDataFileKind kind = TDataFileKind::OtherMedia;
  QString folder;       // where it lies, with a separator

  QString Path() const { return folder + fileName; }
};

// Sorted by name without regard to case; the removed-addresses table is never listed.
QList<TDataFile> DiscoverDataFiles(const QString& folder);
// The data files of a shared program folder and of the user's data folder together: a file of
// the user's folder stands in place of the program folder's file of the same name (the user's
// copy of a shipped table), compared without regard to case, so every name is listed once.
QList<TDataFile> DiscoverDataFiles(const QString& programFolder, const QString& userFolder);

// Builds the tree from the open table's records, from the first in table order. `advance`
// steps the progress as TLoadProgress does for the data file's kind.
void BuildMediaTree(TMiniTable& table, TMediaTree& tree, TDataFileKind kind,
                    const std::function<void(int)>& advance);

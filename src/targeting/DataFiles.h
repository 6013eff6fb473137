// The data files beside the program: tables whose main file ends in ".mti", listed by display
// name (the file name without its extension), "RemoveEmails.mti" excepted. Loading a data file
// builds the media tree from its records in table order.
#pragma once

#include <QList>
#include <QString>
#include <functional>

class TMediaTree;
class TMiniTable;

struct TDataFile {
  QString displayName;  // "USA Media"
  QString fileName;     // "USA Media.mti", as it lies in the folder
};

// Sorted by name without regard to case; the removed-addresses table is never listed.
QList<TDataFile> DiscoverDataFiles(const QString& folder);

// Display names with a meaning of their own, compared without regard to case.
bool IsMyContacts(const QString& displayName);
bool IsUsaMedia(const QString& displayName);
bool IsCanadaMedia(const QString& displayName);

// Builds the tree from the open table's records, from the first in table order. `advance` is
// called with the number of records to add to the progress: 1 per record for the user's own
// contacts, 100 per hundred records otherwise.
void BuildMediaTree(TMiniTable& table, TMediaTree& tree, bool myContacts,
                    const std::function<void(int)>& advance);

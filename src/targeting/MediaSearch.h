// The one-field search of the Target step over the loaded data file: five kinds, each a match
// rule on one field with both sides lower-cased. Every hit carries the tree index its record's
// node has in the media tree, computed by the tree's own grouping rule during the walk.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "targeting/DataFileKind.h"
#include "targeting/MediaRecord.h"

class TMiniTable;

enum class TSearchKind { KeyWord, Company, City, State, Zip };

// The list entries ("KeyWord", ...) and the labels of the result message ("Key Word", ...).
QStringList SearchKindNames();
QString SearchKindLabel(TSearchKind kind);

// Both sides are compared lower-cased.
bool SearchMatches(TSearchKind kind, const QString& fieldText, const QString& text);

struct TSearchHit {
  TMediaRecord record;
  int treeIndex = -1;
};

// Walks all records in table order; `advance` steps the progress as the loading does for the
// data file's kind.
std::vector<TSearchHit> SearchRecords(TMiniTable& table, TSearchKind kind, const QString& text,
                                      TDataFileKind dataFileKind,
                                      const std::function<void(int)>& advance);

// "There are %s records with the %s \"%s\"".
QString SearchResultMessage(int count, TSearchKind kind, const QString& text);

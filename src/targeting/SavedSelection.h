// What a project keeps of the selection, and the recipients a mailing derives from it.
//
// A project keeps one selection per kind of data file, each a text of decimal numbers, one per
// line: the RecordIDs of the checked records for the user's own contacts ("MyContacts"), their
// tree indexes for "USA Media" ("USAContacts") and for any other data file ("CanadaContacts").
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "base/RecipientList.h"

class TMediaSelection;
class TMediaTree;
class TMiniTable;

// The project entry a save writes for the loaded data file.
QString SelectionEntryToSave(const QString& displayName);
// The project entry a restore reads for it; empty for data files whose selection is not kept.
QString SelectionEntryToRestore(const QString& displayName);

// The selection as the entry's text (each number followed by CR LF).
QByteArray SavedSelectionText(const TMediaTree& tree, bool myContacts);

// Checks the saved nodes. `advance` steps the progress as the loading does (the caller shows
// the busy overlay and scales the bar with RestoreProgressMaximum).
void RestoreSelection(TMediaSelection& selection, const QByteArray& entryText, bool myContacts,
                      const std::function<void(int)>& advance);
int RestoreProgressMaximum(const TMediaTree& tree, const QByteArray& entryText, bool myContacts);

// The recipients of the selection, in tree order: every checked record's address with the tree
// index of its node. Records are reached by RecordID in the user's own contacts and by forward
// moves by position otherwise; an address that is empty or does not unscramble is skipped.
TRecipientList DeriveRecipients(const TMediaTree& tree, TMiniTable& table, bool myContacts);

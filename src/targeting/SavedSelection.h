// What a project keeps of the selection, and the recipients a mailing derives from it.
//
// A project keeps one selection per kind of data file, each a text of decimal numbers, one per
// line: the RecordIDs of the checked records for the user's own contacts ("MyContacts"), their
// tree indexes for "USA Media" ("USAContacts") and for any other data file ("CanadaContacts").
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "targeting/DataFileKind.h"
#include "targeting/RecipientList.h"

class TMediaSelection;
class TMediaTree;
class TMiniTable;

// The project entry a save writes for the loaded data file.
QString SelectionEntryToSave(TDataFileKind kind);
// The project entry a restore reads for it; empty for data files whose selection is not kept.
QString SelectionEntryToRestore(TDataFileKind kind);

// The selection as the entry's text (each number followed by CR LF).
QByteArray SavedSelectionText(const TMediaTree& tree, TDataFileKind kind);

// Checks the saved nodes. `advance` steps the progress as the loading does (the caller shows
// the busy overlay with RestoreProgressTotal as its total).
void RestoreSelection(TMediaSelection& selection, const QByteArray& entryText, TDataFileKind kind,
                      const std::function<void(int)>& advance);
// The steps of a restore: the tree's nodes less one for the user's own contacts, the entry's
// lines less one otherwise; 0 or less when there is nothing to step through.
int RestoreProgressTotal(const TMediaTree& tree, const QByteArray& entryText, TDataFileKind kind);

// The recipients of the selection, in tree order: every checked record's address with the tree
// index of its node, the records reached as TSelectedRecordWalk does; an address that is empty
// or does not unscramble is skipped.
TRecipientList DeriveRecipients(const TMediaTree& tree, TMiniTable& table, TDataFileKind kind,
                                const std::function<void(int)>& advance = {});

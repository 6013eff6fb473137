// The tables a user changes ("My Contacts", "RemoveEmails", any data file they edit) when the
// program folder is shared (an installation, ProgramFolder.h): the shipped table stays as the
// package laid it, and on first use its files are copied into the user's data folder, where
// the copy is used from then on. A copy once made is the user's: it is never replaced, so a
// newer package's table does not overwrite it. In a build's own folder tables are used in place.
#pragma once

#include <QString>

// The folder (with a separator) in which the table `mainFileName` ("My Contacts.mti") is used
// and may be changed: the program folder when it is the user's own; else the user's data
// folder, after copying the shipped table there when the user has no copy yet (when the program
// folder holds none either, nothing is copied and the caller may create the table there).
// Throws EFileError when the folder or the copy cannot be made.
QString ChangeableTableFolder(const QString& mainFileName);

// Copies the table `mainFileName` and its companion files (the same base name with other
// extensions) from the folder `from` to the folder `to`, the definition file last and under a
// temporary name until it is complete, so that a copy cut short is never taken for a whole
// one. Files of an earlier, unfinished copy are replaced. Throws EFileError.
void CopyTableFiles(const QString& from, const QString& to, const QString& mainFileName);

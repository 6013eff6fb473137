// The program folder: where the data files, the removed-addresses table, the label layouts, the
// dictionaries and the help file that come with the program lie, always ending in a path
// separator. Two layouts:
//   - a build: the executable's own folder (build/bin), used in place when it is writable;
//   - an installation: <prefix>/share/quillcast beside <prefix>/bin/quillcast. Its files belong
//     to the package and are only read; what the user changes is used from copies in the user's
//     data folder (UserDataFiles.h).
// A build folder that is not writable is treated like an installation.
#pragma once

#include <QString>

QString ProgramFolder();
// True when the program folder's files are shared and read only: the files a user changes are
// copied to the user's data folder and used from there.
bool SharedProgramFolder();
// The user's data folder (QStandardPaths::AppDataLocation: $XDG_DATA_HOME/Larkspur/Quillcast
// for the program), with a separator; it need not exist yet.
QString UserDataFolder();
// Where file dialogs start: the program folder when it is the user's own, else the user's
// documents folder.
QString DocumentFolder();

// For tests and tools that lay their own data folder: `folder` is used as a build's program
// folder (in place), or as a shared, read-only one when `shared` is true.
void SetProgramFolder(const QString& folder, bool shared = false);
void SetUserDataFolder(const QString& folder);

// The installed layout's data folder relative to the executable's folder ("../share/quillcast").
QString InstalledDataFolderFromBin();

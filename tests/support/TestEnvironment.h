// Gives a test process a private HOME, XDG folders and runtime folder, and a session-bus address
// that leads nowhere, so tests never touch the real user's settings, files or keyring. Call before the Q(Core)Application is created.
#pragma once

#include <QString>

void SetUpPrivateUserFolders();
// The private folder made by SetUpPrivateUserFolders (HOME of the test process).
QString PrivateHome();

// Paths of the source tree and of the program folder of the build (build/bin).
QString SourceDir();
QString BinDir();

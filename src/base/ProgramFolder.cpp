/*
 * Finds the folder of the program's own data once, on first use, and keeps it in process-wide
 * state together with whether it is shared. The installed layout relative to the executable is
 * checked first; otherwise the executable's folder is used. Tests can override both folders. Every
 * folder handed out ends in "/".
 */
#include "base/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

#ifndef QC_INSTALLED_DATA_FROM_BIN
#define QC_INSTALLED_DATA_FROM_BIN "../share/quillcast"
#endif

namespace {
QString g_folder;
bool g_shared = false;
QString g_userFolder;

QString WithSeparator(QString folder) {
  if (!folder.endsWith('/')) folder += '/';
  return folder;
}

bool Writable(const QString& folder) {
  return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

void FindProgramFolder() {
  const QString bin = QCoreApplication::applicationDirPath();
  // With the executable in /usr/bin, this path resolves to /usr/share/quillcast.
  const QString installed = QDir::cleanPath(bin + QLatin1Char('/') + InstalledDataFolderFromBin());
  if (QFileInfo(installed).isDir()) {
    g_folder = WithSeparator(installed);
    g_shared = true;
  } else {
    g_folder = WithSeparator(bin);
    g_shared = !Writable(g_folder);
  }
}
}  // namespace

QString InstalledDataFolderFromBin() { return QStringLiteral(QC_INSTALLED_DATA_FROM_BIN); }

QString ProgramFolder() {
  // An empty g_folder means the folder has not been looked up yet; SetProgramFolder fills it, so
  // the lookup is then skipped.
  if (g_folder.isEmpty()) FindProgramFolder();
  return g_folder;
}

bool SharedProgramFolder() {
  if (g_folder.isEmpty()) FindProgramFolder();
  return g_shared;
}

QString UserDataFolder() {
  if (!g_userFolder.isEmpty()) return g_userFolder;
  return WithSeparator(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString DocumentFolder() {
  if (!SharedProgramFolder()) return ProgramFolder();
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // If the documents location is not an existing folder, the home folder is used instead.
  return WithSeparator(QFileInfo(documents).isDir() ? documents : QDir::homePath());
}

void SetProgramFolder(const QString& folder, bool shared) {
  g_folder = WithSeparator(folder);
  g_shared = shared;
}

void SetUserDataFolder(const QString& folder) {
  // An empty folder clears the override, and the standard location applies again.
  g_userFolder = folder.isEmpty() ? QString() : WithSeparator(folder);
}

#include "base/ProgramFolder.h"

#include <QCoreApplication>

namespace {
QString g_folder;

QString WithSeparator(QString folder) {
  if (!folder.endsWith('/')) folder += '/';
  return folder;
}
}  // namespace

QString ProgramFolder() {
  if (g_folder.isEmpty()) g_folder = WithSeparator(QCoreApplication::applicationDirPath());
  return g_folder;
}

void SetProgramFolder(const QString& folder) { g_folder = WithSeparator(folder); }

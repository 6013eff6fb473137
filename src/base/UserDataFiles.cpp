/*
 * Makes a copy of a shipped table that the user can change. ChangeableTableFolder picks the folder
 * to use. When the user's data folder lacks the table, it calls CopyTableFiles, which copies the
 * companion files first and then the main file under a ".part" name before renaming it into place.
 * Every failure goes through Refuse, which throws EFileError, adding the reason when there is one.
 */
#include "base/UserDataFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/ProgramFolder.h"
#include "core/Errors.h"

namespace {

[[noreturn]] void Refuse(const QString& what, const QString& reason) {
  // An empty reason gives the bare description, with no trailing colon.
  const QString message = reason.isEmpty() ? what : what + QLatin1String(": ") + reason;
  throw EFileError(QFile::encodeName(message).toStdString());
}

void CopyOne(const QString& source, const QString& target) {
  // An existing target is removed first, because QFile::copy does not overwrite an existing file.
  if (QFileInfo::exists(target) && !QFile::remove(target))
    Refuse(QStringLiteral("Cannot replace %1").arg(target), QStringLiteral("permission denied"));
  QFile in(source);
  if (!in.copy(target))
    Refuse(QStringLiteral("Cannot copy %1 to %2").arg(source, target), in.errorString());
  // The copy is the user's to change, whatever the shipped file's permission bits were.
  QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

}  // namespace

void CopyTableFiles(const QString& from, const QString& to, const QString& mainFileName) {
  const QDir source(from);
  // Example: "My Contacts.mti" gives "My Contacts." as the prefix that companion files must share.
  const QString base = QFileInfo(mainFileName).completeBaseName() + QLatin1Char('.');
  if (!QDir().mkpath(to)) Refuse(QStringLiteral("Cannot create folder %1").arg(to), QString());
  const QDir target(to);
  for (const QString& name : source.entryList(QDir::Files | QDir::Readable)) {
    // With that prefix, "My Contacts.idx" is copied, but "My Contacts.old.idx" is skipped because
    // the rest of its name holds another dot. The main file is skipped here because it is copied
    // last.
    if (name == mainFileName || !name.startsWith(base) || name.mid(base.size()).contains('.'))
      continue;
    CopyOne(source.filePath(name), target.filePath(name));
  }
  const QString partial = target.filePath(mainFileName + QLatin1String(".part"));
  CopyOne(source.filePath(mainFileName), partial);
  const QString finalName = target.filePath(mainFileName);
  // The main file takes its final name only after its copy has finished, so a file under that name
  // is never half-copied.
  if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(finalName).constData()) != 0)
    Refuse(QStringLiteral("Cannot rename %1").arg(partial), QString::fromLocal8Bit(strerror(errno)));
}

QString ChangeableTableFolder(const QString& mainFileName) {
  // When the program folder is not shared, tables are changed in place there.
  if (!SharedProgramFolder()) return ProgramFolder();
  const QString user = UserDataFolder();
  // An existing user copy is used as it is, so it is never refreshed from the program folder.
  if (QFileInfo::exists(user + mainFileName)) return user;
  // When nothing is shipped, only the folder is made, and the caller creates the table in it.
  if (QFileInfo::exists(ProgramFolder() + mainFileName))
    CopyTableFiles(ProgramFolder(), user, mainFileName);
  else if (!QDir().mkpath(user))
    Refuse(QStringLiteral("Cannot create folder %1").arg(user), QString());
  return user;
}

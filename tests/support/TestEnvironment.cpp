#include "support/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

namespace {
QTemporaryDir* g_home = nullptr;
}

void SetUpPrivateUserFolders() {
  if (g_home) return;
  g_home = new QTemporaryDir(QDir::tempPath() + "/quillcast-test-XXXXXX");
  const QString root = g_home->path();
  const struct { const char* var; const char* sub; } folders[] = {
      {"HOME", ""}, {"XDG_CONFIG_HOME", "/config"}, {"XDG_DATA_HOME", "/data"},
      {"XDG_CACHE_HOME", "/cache"}, {"XDG_RUNTIME_DIR", "/runtime"}, {"TMPDIR", "/tmp"}};
  for (const auto& folder : folders) {
    const QString path = root + folder.sub;
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner);
    qputenv(folder.var, path.toLocal8Bit());
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // No test reaches the desktop's session bus (its keyring): the address leads nowhere, so a
  // keyring is absent at once. A keyring test starts a bus of its own and names it instead.
  qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root + "/runtime/no-bus").toLocal8Bit());
  // No test plays sounds.
  qputenv("QUILLCAST_NO_SOUND", "1");
  std::atexit([] { delete g_home; g_home = nullptr; });
}

QString PrivateHome() { return g_home ? g_home->path() : QString(); }

QString SourceDir() {
  const QByteArray dir = qgetenv("QC_SOURCE_DIR");
  return dir.isEmpty() ? QStringLiteral(QC_SOURCE_DIR) : QString::fromLocal8Bit(dir);
}

QString BinDir() {
  const QByteArray dir = qgetenv("QC_BIN_DIR");
  return dir.isEmpty() ? QStringLiteral(QC_BIN_DIR) : QString::fromLocal8Bit(dir);
}

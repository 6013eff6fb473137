/*
 * Keeps one running copy per user through a local socket. TryBecomeFirst first asks an existing
 * listener to come to the front, and becomes the listener only when nobody answers. A later copy
 * connects, writes one raise line and disconnects. The first copy reads that line in
 * OnNewConnection and emits RaiseRequested.
 */
#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QFileInfo>
#include <unistd.h>

namespace {
constexpr int kConnectMs = 1000;
const QByteArray kRaise = "raise\n";
}  // namespace

TMainInstance::TMainInstance(QString name, QObject* parent)
    : QObject(parent), m_name(name.isEmpty() ? DefaultName() : std::move(name)) {}

TMainInstance::~TMainInstance() {
  if (m_server) m_server->close();
}

QString TMainInstance::DefaultName() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // The runtime folder is used only when it exists as a folder. Otherwise the socket goes in the
  // temp folder with the user id appended, e.g. "-1000" for uid 1000, so users do not share a
  // socket.
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
    return QDir(runtime).filePath(QLatin1String(MutexName));
  return QDir(QDir::tempPath())
      .filePath(QLatin1String(MutexName) + QLatin1Char('-') + QString::number(getuid()));
}

bool TMainInstance::AskRunningCopyToRaise() {
  QLocalSocket socket;
  socket.connectToServer(m_name);
  if (!socket.waitForConnected(kConnectMs)) return false;
  socket.write(kRaise);
  socket.waitForBytesWritten(kConnectMs);
  socket.disconnectFromServer();
  return true;
}

bool TMainInstance::TryBecomeFirst() {
  if (AskRunningCopyToRaise()) return false;
  // Nobody answers: any socket file left there belongs to a copy that died.
  m_server = new QLocalServer(this);
  // Restricts connections to the same user.
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server->listen(m_name)) {
    // The stale socket file is removed and the listen is tried once more.
    QLocalServer::removeServer(m_name);
    if (!m_server->listen(m_name)) {
      // Another copy won the race between our probe and our listen.
      if (AskRunningCopyToRaise()) return false;
    }
  }
  connect(m_server, &QLocalServer::newConnection, this, &TMainInstance::OnNewConnection);
  return true;
}

void TMainInstance::OnNewConnection() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // Each readyRead checks only the bytes read at that moment, looking for "raise" without its
      // newline anywhere in them.
      if (socket->readAll().contains(kRaise.trimmed())) emit RaiseRequested();
    });
  }
}

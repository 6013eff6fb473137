#include "support/PeerProcess.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

// The server closes when the function returns, so the port is free again and another process could
// take it before the test does. Returns 0 when listening fails.
quint16 FreeTcpPort() {
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
  return server.serverPort();
}

quint16 FreeUdpPort() {
  QUdpSocket socket;
  if (!socket.bind(QHostAddress::LocalHost, 0)) return 0;
  return socket.localPort();
}

bool HaveProgram(const QString& program) {
  // A path starting with '/' is checked directly. Any other name is searched on PATH, then in
  // /usr/sbin and /sbin.
  if (program.startsWith('/')) return QFileInfo(program).isExecutable();
  return !QStandardPaths::findExecutable(program).isEmpty() ||
         !QStandardPaths::findExecutable(program, {"/usr/sbin", "/sbin"}).isEmpty();
}

int RunProgram(const QString& program, const QStringList& args, QByteArray* output,
               std::chrono::milliseconds timeout, const QString& workingDir) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  if (!workingDir.isEmpty()) process.setWorkingDirectory(workingDir);
  process.start(program, args);
  if (!process.waitForStarted(10000)) return -1;
  // Closing stdin gives the program end-of-file at once, so it cannot block waiting for input.
  process.closeWriteChannel();
  // On timeout the program is killed and given 5 seconds to exit, and no output is returned.
  if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
    process.kill();
    process.waitForFinished(5000);
    return -1;
  }
  if (output) *output = process.readAll();
  // A crash counts as -1, like a failure to start.
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TPeerProcess::~TPeerProcess() { Stop(); }

bool TPeerProcess::Start(const QString& program, const QStringList& args) {
  m_process.setProcessChannelMode(QProcess::MergedChannels);
  m_process.start(program, args);
  return m_process.waitForStarted(10000);
}

bool TPeerProcess::WaitForTcpPort(quint16 port, std::chrono::milliseconds timeout) {
  QElapsedTimer clock;
  clock.start();
  // Gives up early once the process has exited. Each round tries to connect for up to 200 ms, then
  // pauses 50 ms.
  while (clock.elapsed() < timeout.count()) {
    if (m_process.state() == QProcess::NotRunning) return false;
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    if (probe.waitForConnected(200)) {
      probe.abort();
      return true;
    }
    QThread::msleep(50);
  }
  return false;
}

bool TPeerProcess::WaitForOutput(const QByteArray& text, std::chrono::milliseconds timeout) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeout.count()) {
    // New output is collected before the exit check. A process that printed `text` and then ended
    // still counts as success.
    Output();
    if (m_output.contains(text)) return true;
    if (m_process.state() == QProcess::NotRunning) return false;
    m_process.waitForReadyRead(100);
  }
  return false;
}

// readAll empties the QProcess buffer, so m_output is the only full copy. Each call returns
// everything written so far.
QByteArray TPeerProcess::Output() {
  m_output += m_process.readAll();
  return m_output;
}

// Asks the process to terminate and waits 3 seconds, then kills it and waits 3 more.
void TPeerProcess::Stop() {
  if (m_process.state() == QProcess::NotRunning) return;
  m_process.terminate();
  if (!m_process.waitForFinished(3000)) {
    m_process.kill();
    m_process.waitForFinished(3000);
  }
}

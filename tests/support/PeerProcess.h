// Real peer programs (smtp-sink, dnsmasq, lha, python3 servers...) run by a test on 127.0.0.1
// and stopped by it. Tests talk to no other address.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>

// A port that was free on 127.0.0.1 a moment ago (the kernel's choice).
quint16 FreeTcpPort();
quint16 FreeUdpPort();

// Debian's interpreter, which has Debian's python3 modules (aiosmtpd, xlrd).
inline QString DebianPython() { return QStringLiteral("/usr/bin/python3"); }

// True when a program is on PATH (or an absolute path that exists and runs).
bool HaveProgram(const QString& program);

// Runs a command to its end; returns its exit code, -1 when it could not run or timed out.
int RunProgram(const QString& program, const QStringList& args, QByteArray* output = nullptr,
               std::chrono::milliseconds timeout = std::chrono::seconds(60),
               const QString& workingDir = QString());

// A server process kept for the lifetime of the object; killed at destruction.
class TPeerProcess {
public:
  TPeerProcess() = default;
  ~TPeerProcess();
  TPeerProcess(const TPeerProcess&) = delete;
  TPeerProcess& operator=(const TPeerProcess&) = delete;

  bool Start(const QString& program, const QStringList& args);
  // Waits until something accepts TCP connections on 127.0.0.1:port.
  bool WaitForTcpPort(quint16 port, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until the process wrote `text` on stdout or stderr.
  bool WaitForOutput(const QByteArray& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Stop();
  QByteArray Output();
  QProcess& Process() { return m_process; }

private:
  QProcess m_process;
  QByteArray m_output;
};

// Peer programs for the delivery tests.
#include "DeliveryPeers.h"

#include "support/TestEnvironment.h"

#include <QFile>
#include <unistd.h>

static QString PeerScript(const char* name) { return SourceDir() + "/tests/peers/" + name; }

std::unique_ptr<TDeliveryPeer> StartRecorder(const QStringList& extraArgs) {
  auto peer = std::make_unique<TDeliveryPeer>();
  peer->port = FreeTcpPort();
  QStringList args = {PeerScript("smtp_recorder.py"), "--port", QString::number(peer->port), "--dir",
                      peer->folder.path()};
  args += extraArgs;
  if (!peer->process->Start(DebianPython(), args) || !peer->process->WaitForOutput("READY")) return nullptr;
  return peer;
}

std::unique_ptr<TDeliveryPeer> StartSmtpSink(const QStringList& options) {
  auto peer = std::make_unique<TDeliveryPeer>();
  peer->port = FreeTcpPort();
  QStringList args;
  if (::geteuid() == 0) args << "-u" << "nobody";  // smtp-sink refuses to run as root otherwise
  args += options;
  args << QString("127.0.0.1:%1").arg(peer->port) << "64";
  if (!peer->process->Start("/usr/sbin/smtp-sink", args) || !peer->process->WaitForTcpPort(peer->port))
    return nullptr;
  return peer;
}

std::unique_ptr<TDeliveryPeer> StartDnsmasq(const QStringList& options) {
  auto peer = std::make_unique<TDeliveryPeer>();
  peer->port = FreeUdpPort();
  QStringList args = {"--keep-in-foreground", "--no-resolv", "--no-hosts", "--no-daemon",
                      QString("--port=%1").arg(peer->port), "--listen-address=127.0.0.1",
                      "--bind-interfaces", "--user=root", "--pid-file", "--log-facility=-"};
  args += options;
  if (!peer->process->Start("/usr/sbin/dnsmasq", args) || !peer->process->WaitForOutput("started"))
    return nullptr;
  return peer;
}

std::unique_ptr<TDeliveryPeer> StartDnsResponder(const QByteArray& scriptJson) {
  auto peer = std::make_unique<TDeliveryPeer>();
  peer->port = FreeUdpPort();
  const QString script = peer->folder.filePath("script.json");
  QFile file(script);
  if (!file.open(QIODevice::WriteOnly)) return nullptr;
  file.write(scriptJson);
  file.close();
  const QStringList args = {PeerScript("dns_responder.py"), "--port", QString::number(peer->port), "--script",
                            script, "--log", peer->folder.filePath("queries.log")};
  if (!peer->process->Start(DebianPython(), args) || !peer->process->WaitForOutput("READY")) return nullptr;
  return peer;
}

QByteArray WaitForFile(const QString& path, int timeoutMs) {
  WaitUntil([&] { return QFile::exists(path); }, timeoutMs);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

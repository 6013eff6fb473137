// Helpers of the relay tests; see RelayPeers.h.
#include "RelayPeers.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Runs in `folder` with a 60-second limit. A non-zero exit records a test failure carrying the
// command and its output, so callers only need to pass the false along.
bool Openssl(const QStringList& args, const QString& folder) {
  QByteArray output;
  const int code = RunProgram("openssl", args, &output, std::chrono::seconds(60), folder);
  if (code != 0) ADD_FAILURE() << "openssl " << args.join(' ').toStdString() << ": " << output.toStdString();
  return code == 0;
}

// A P-256 elliptic-curve key, written without a passphrase (-nodes) so the server can load it
// unattended.
const QStringList kEcKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

// A self-signed authority: writes name.key and name.pem into dir, valid for three days.
bool MakeAuthority(const QString& dir, const QString& name, const QString& subject) {
  return Openssl(QStringList{"req", "-x509"} + kEcKey +
                     QStringList{"-keyout", name + ".key", "-out", name + ".pem", "-days", "3", "-subj", subject},
                 dir);
}

// Writes the extension file (subject names, not a CA, server use), then makes a request from the
// shared server.key and has `authority` sign it. -CAcreateserial leaves a serial file beside the
// authority.
bool MakeServerCert(const QString& dir, const QString& authority, const QString& name, const QString& altNames) {
  QFile ext(dir + "/" + name + ".cnf");
  if (!ext.open(QIODevice::WriteOnly)) return false;
  ext.write(("subjectAltName=" + altNames + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n").toLatin1());
  ext.close();
  return Openssl({"req", "-new", "-key", "server.key", "-out", name + ".csr", "-subj", "/CN=relay test server"}, dir) &&
         Openssl({"x509", "-req", "-in", name + ".csr", "-CA", authority + ".pem", "-CAkey", authority + ".key",
                  "-CAcreateserial", "-out", name + ".pem", "-days", "3", "-extfile", name + ".cnf"},
                 dir);
}

}  // namespace

std::unique_ptr<TTestAuthority> MakeTestAuthority() {
  auto authority = std::make_unique<TTestAuthority>();
  const QString dir = authority->folder.path();
  // The order matters: the authorities and server.key must exist before any certificate is signed,
  // because all three certificates reuse that one key. The chain stops at the first failure.
  if (!MakeAuthority(dir, "ca", "/CN=Quillcast Test Authority") ||
      !MakeAuthority(dir, "stranger-ca", "/CN=An Authority Nobody Trusts") ||
      !Openssl({"genpkey", "-algorithm", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-out", "server.key"}, dir) ||
      !MakeServerCert(dir, "ca", "server", "IP:127.0.0.1,DNS:localhost") ||
      !MakeServerCert(dir, "ca", "other-name", "DNS:other.example") ||
      !MakeServerCert(dir, "stranger-ca", "stranger", "IP:127.0.0.1,DNS:localhost"))
    return nullptr;
  // The paths are filled in only once every file has been made.
  authority->caFile = dir + "/ca.pem";
  authority->cert = dir + "/server.pem";
  authority->key = dir + "/server.key";
  authority->otherNameCert = dir + "/other-name.pem";
  authority->strangerCert = dir + "/stranger.pem";
  return authority;
}

std::unique_ptr<TDeliveryPeer> StartRelayServer(const QStringList& options) {
  auto peer = std::make_unique<TDeliveryPeer>();
  peer->port = FreeTcpPort();
  QStringList args = {SourceDir() + "/tests/peers/relay_server.py", "--port", QString::number(peer->port), "--dir",
                      peer->folder.path()};
  args += options;
  // Returns only after the script prints READY, so tests can connect at once. On failure the peer
  // and its folder go away.
  if (!peer->process->Start(DebianPython(), args) || !peer->process->WaitForOutput("READY")) return nullptr;
  return peer;
}

QStringList RelayEvents(const TDeliveryPeer& server) {
  QFile file(server.folder.filePath("events.log"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  // Empty lines are skipped, so the trailing newline adds no entry.
  return QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

int CountEvents(const QStringList& events, const QString& word) {
  int count = 0;
  for (const QString& line : events)
    if (line.section(' ', 0, 0) == word) ++count;
  return count;
}

int MostConnectionsAtOnce(const QStringList& events) {
  int open = 0, most = 0;
  for (const QString& line : events) {
    // Counts up before comparing. For open, open, close, open the count goes 1, 2, 1, 2, so the
    // result is 2. This relies on the log keeping the order in which events happened.
    if (line.startsWith("open ")) most = std::max(most, ++open);
    if (line.startsWith("close ")) --open;
  }
  return most;
}

QByteArray RelaySessions(const TDeliveryPeer& server) {
  QByteArray bytes;
  for (const QString& name : QDir(server.folder.path()).entryList({"session-*.raw"}, QDir::Files)) {
    QFile file(server.folder.filePath(name));
    if (file.open(QIODevice::ReadOnly)) bytes += file.readAll();
  }
  return bytes;
}

QJsonArray RelayMessages(const TDeliveryPeer& server, int expected) {
  // Sessions are written when their connections close.
  WaitUntil([&] {
    const QStringList events = RelayEvents(server);
    // Waits for every opened connection to be closed and for at least `expected` messages to be
    // logged.
    return CountEvents(events, "open") == CountEvents(events, "close") && CountEvents(events, "message") >= expected;
  });
  QStringList args = {SourceDir() + "/tests/delivery/check_messages.py"};
  for (const QString& name : QDir(server.folder.path()).entryList({"session-*.raw"}, QDir::Files))
    args << server.folder.filePath(name);
  QByteArray output;
  // A non-zero exit fails the test but the output is still parsed. Output that is not JSON gives
  // an empty array.
  EXPECT_EQ(RunProgram(DebianPython(), args, &output), 0) << output.toStdString();
  const QJsonArray messages = QJsonDocument::fromJson(output).array();
  // Reports each message's error under the session it came from.
  for (const QJsonValue& message : messages)
    EXPECT_FALSE(message.toObject().contains("error"))
        << message["session"].toString().toStdString() << ": " << message["error"].toString().toStdString();
  return messages;
}

// Peer programs for the delivery tests.
#include "DeliveryPeers.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <QTcpSocket>
#include <QThread>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

// Peer scripts are found under tests/peers of SourceDir(), not next to the test binary.
static QString PeerScript(const char* name) { return SourceDir() + "/tests/peers/" + name; }

// The recorder gets its port and scratch folder first, and extraArgs are appended after them.
// Start-up counts as done only once the script prints READY. On either failure the function
// returns nullptr, and the unique_ptr destroys the half-made peer.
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
  // smtp-sink takes the listen address and then a backlog, here 64, as its last two arguments, so
  // the caller's options must come before them.
  args << QString("127.0.0.1:%1").arg(peer->port) << "64";
  // Readiness here is the TCP port accepting a connection, not a line of output.
  if (!peer->process->Start("/usr/sbin/smtp-sink", args) || !peer->process->WaitForTcpPort(peer->port))
    return nullptr;
  return peer;
}

std::unique_ptr<TDeliveryPeer> StartDnsmasq(const QStringList& options) {
  auto peer = std::make_unique<TDeliveryPeer>();
  peer->port = FreeUdpPort();
  // Foreground mode with logging to stderr lets WaitForOutput see dnsmasq's "started" line.
  // --no-resolv and --no-hosts leave the options as its only data, and --pid-file with no value
  // writes no pid file.
  QStringList args = {"--keep-in-foreground", "--no-resolv", "--no-hosts", "--no-daemon",
                      QString("--port=%1").arg(peer->port), "--listen-address=127.0.0.1",
                      "--bind-interfaces", "--user=root", "--pid-file", "--log-facility=-"};
  args += options;
  if (!peer->process->Start("/usr/sbin/dnsmasq", args) || !peer->process->WaitForOutput("started"))
    return nullptr;
  return peer;
}

TLoopbackHost::~TLoopbackHost() {
  // Closing the descriptor drops the flock, so another test process can claim this address.
  if (lockFd >= 0) ::close(lockFd);  // releases the lock
}

// Tells whether port 25 on the address can be bound now, which fails without privileges or while
// something else listens there. SO_REUSEADDR keeps a socket left in TIME_WAIT by an earlier test
// from making the address look taken. The probe is closed before returning, so the real server can
// bind later.
static bool CanBindPort25(const std::string& address) {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const int on = 1;
  ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(25);
  ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
  const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
  ::close(probe);
  return bound;
}

std::unique_ptr<TLoopbackHost> ClaimLoopbackHost() {
  // The start is offset by the pid so that test processes running side by side tend to try
  // different addresses first. For example, pid 12345 gives first = 145, so step 0 tries
  // 127.0.0.147.
  const int first = static_cast<int>(::getpid() % 200);
  for (int step = 0; step < 250; ++step) {
    const int x = 2 + (first + step) % 250;
    const std::string address = "127.0.0." + std::to_string(x);
    // The lock file is per address in /tmp, so every test process on the machine sees the same
    // one.
    const std::string lockPath = "/tmp/quillcast-tests-" + address + "-25.lock";
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    // LOCK_NB moves on at once when another process holds the lock instead of waiting. The bind
    // probe then also catches a listener that does not use these lock files.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !CanBindPort25(address)) {
      ::close(fd);
      continue;
    }
    auto host = std::make_unique<TLoopbackHost>();
    host->address = QString::fromStdString(address);
    // The descriptor now belongs to host; the lock lasts until the host is destroyed.
    host->lockFd = fd;
    return host;
  }
  return nullptr;
}

// Polls for up to 10 s: a connect attempt with a 200 ms timeout, then a 50 ms pause. It returns
// false as soon as the peer process has exited, so a peer that failed to start does not cost the
// full wait.
static bool WaitForTcp(TPeerProcess& process, const QString& host, quint16 port) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 10000) {
    if (process.Process().state() == QProcess::NotRunning) return false;
    QTcpSocket probe;
    probe.connectToHost(host, port);
    if (probe.waitForConnected(200)) {
      probe.abort();
      return true;
    }
    QThread::msleep(50);
  }
  return false;
}

std::unique_ptr<TDeliveryPeer> StartRecorderAt(const QString& host, const QStringList& extraArgs) {
  auto peer = std::make_unique<TDeliveryPeer>();
  // The port is fixed at 25 because the peer is reached through a mail exchanger on its own
  // claimed loopback address rather than on a free port.
  peer->port = 25;
  QStringList args = {PeerScript("smtp_recorder.py"), "--host", host, "--port", "25", "--dir", peer->folder.path()};
  args += extraArgs;
  if (!peer->process->Start(DebianPython(), args) || !peer->process->WaitForOutput("READY")) return nullptr;
  return peer;
}

std::unique_ptr<TDeliveryPeer> StartSmtpSinkAt(const QString& host, const QStringList& options) {
  auto peer = std::make_unique<TDeliveryPeer>();
  peer->port = 25;
  QStringList args;
  if (::geteuid() == 0) args << "-u" << "nobody";
  args += options;
  args << host + ":25" << "64";
  // WaitForTcp is used here because it probes the given host, while WaitForTcpPort is given only a
  // port.
  if (!peer->process->Start("/usr/sbin/smtp-sink", args) || !WaitForTcp(*peer->process, host, 25)) return nullptr;
  return peer;
}

std::unique_ptr<TDeliveryPeer> StartDnsZone(const QByteArray& zoneJson) {
  auto peer = std::make_unique<TDeliveryPeer>();
  peer->port = FreeUdpPort();
  // The zone file sits in the peer's own folder, so it lives exactly as long as the peer.
  const QString zone = peer->folder.filePath("zone.json");
  QFile file(zone);
  if (!file.open(QIODevice::WriteOnly)) return nullptr;
  file.write(zoneJson);
  file.close();
  const QStringList args = {PeerScript("dns_responder.py"), "--port", QString::number(peer->port), "--zone", zone,
                            "--log", peer->folder.filePath("queries.log")};
  if (!peer->process->Start(DebianPython(), args) || !peer->process->WaitForOutput("READY")) return nullptr;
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

std::unique_ptr<TTestCertificate> MakeTestCertificate() {
  auto made = std::make_unique<TTestCertificate>();
  made->cert = made->folder.filePath("cert.pem");
  made->key = made->folder.filePath("key.pem");
  // -nodes leaves the key unencrypted and -subj avoids interactive prompts. The certificate names
  // mx.test and is valid for two days.
  const QStringList args = {"req",   "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",   "/CN=mx.test",
                            "-days", "2",     "-keyout", made->key,  "-out",   made->cert};
  // Besides the exit code, the function checks that the certificate file really exists.
  if (RunProgram("openssl", args) != 0 || !QFile::exists(made->cert)) return nullptr;
  return made;
}

std::unique_ptr<TDeliveryPeer> StartTlsEcho(const QString& mode, const TTestCertificate* certificate) {
  auto peer = std::make_unique<TDeliveryPeer>();
  peer->port = FreeTcpPort();
  QStringList args = {PeerScript("tls_echo.py"),
                      "--port",
                      QString::number(peer->port),
                      "--dir",
                      peer->folder.path(),
                      "--mode",
                      mode};
  // The certificate is optional; without it only modes that need none can work.
  if (certificate) args << "--cert" << certificate->cert << "--key" << certificate->key;
  if (!peer->process->Start(DebianPython(), args) || !peer->process->WaitForOutput("READY")) return nullptr;
  return peer;
}

QByteArray WaitForFile(const QString& path, int timeoutMs) {
  // WaitUntil's result is not checked: if the file never appears, the open fails and an empty
  // array comes back, the same as for a missing or unreadable file.
  WaitUntil([&] { return QFile::exists(path); }, timeoutMs);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QJsonArray CheckedMessages(const TDeliveryPeer& recorder, int atLeast, const QStringList& checkOptions,
                           int timeoutMs) {
  QJsonArray messages;
  WaitUntil(
      [&] {
        // Each attempt lists the session files again and reruns the checker, so sessions that
        // arrive during the wait are included. messages keeps the last parse even when time runs
        // out with fewer than atLeast.
        QStringList args = QStringList{SourceDir() + "/tests/delivery/check_messages.py"} + checkOptions;
        for (const QString& name : QDir(recorder.folder.path()).entryList({"session-*.raw"}, QDir::Files, QDir::Name))
          args << recorder.folder.filePath(name);
        QByteArray output;
        // A non-zero exit from the checker counts as "not yet", and the wait goes on.
        if (RunProgram(DebianPython(), args, &output) != 0) return false;
        messages = QJsonDocument::fromJson(output).array();
        return messages.size() >= atLeast;
      },
      timeoutMs);
  return messages;
}

QStringList EnvelopeRecipients(const QJsonArray& messages) {
  QStringList to;
  for (const QJsonValue& m : messages) {
    // EXPECT_FALSE records the failure but lets the loop collect the remaining recipients.
    EXPECT_FALSE(m.toObject().contains("error")) << m.toObject()["error"].toString().toStdString();
    for (const QJsonValue& r : m.toObject()["to"].toArray()) to << r.toString().remove('<').remove('>');
  }
  to.sort();
  return to;
}

std::unique_ptr<TDeliveryPeer> StartMailDomainDns(const QString& exchanger) {
  auto dns = StartDnsmasq({"--local=/test/", "--mx-host=d0.test,mx.d0.test,10", "--host-record=mx.d0.test," + exchanger,
                           "--local=/in-addr.arpa/", "--ptr-record=1.0.0.127.in-addr.arpa,localhost"});
  if (!dns) return nullptr;
  QFile resolv(dns->folder.filePath("resolv.conf"));
  if (!resolv.open(QIODevice::WriteOnly)) return nullptr;
  // The port follows a colon because dnsmasq listens on the free UDP port, not on 53.
  resolv.write(QString("nameserver 127.0.0.1:%1\n").arg(dns->port).toLatin1());
  return dns;
}

// What the delivery benchmarks share: peer servers kept for one benchmark (smtp-sink, dnsmasq),
// a 127.0.0.x address whose port 25 a benchmark holds, the 4 KiB message body and the message
// sources of an engine run (the client's own message, or built and DKIM-signed ones).
#pragma once

#include "delivery/BuiltMessageSource.h"
#include "delivery/DkimSigner.h"
#include "delivery/MessageSource.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <arpa/inet.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace qcbench {

constexpr int Messages = 2000;
constexpr int Sessions = 10;
constexpr int MessageBytes = 4096;

constexpr int EngineDomains = 20;

inline quint16 FreePort(bool udp) {
  if (udp) {
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    return socket.localPort();
  }
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();
}

// A peer server kept running for one benchmark.
struct TServer {
  QProcess process;
  ~TServer() {
    process.terminate();
    if (!process.waitForFinished(3000)) process.kill();
    process.waitForFinished(3000);
  }
  bool Start(const QString& program, const QStringList& args, const QByteArray& readyText) {
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(5000)) return false;
    if (readyText.isEmpty()) return true;
    QByteArray output;
    for (int i = 0; i < 100 && !output.contains(readyText); ++i) {
      process.waitForReadyRead(100);
      output += process.readAll();
    }
    return output.contains(readyText);
  }
};

inline bool StartSmtpSink(TServer& sink, quint16 port) {
  QStringList args;
  if (::geteuid() == 0) args << "-u" << "nobody";
  args << QString("127.0.0.1:%1").arg(port) << "100";
  if (!sink.Start("/usr/sbin/smtp-sink", args, {})) return false;
  QThread::msleep(300);
  return sink.process.state() == QProcess::Running;
}

inline std::vector<std::string> MessageBody() {
  // 64 lines of 62 characters plus CR LF: 4096 bytes of body.
  std::vector<std::string> lines;
  for (int i = 0; i < MessageBytes / 64; ++i) lines.push_back(std::string(62, static_cast<char>('a' + i % 26)));
  return lines;
}

// A 127.0.0.x address whose port 25 nothing else uses; the lock file is the one the delivery
// tests take, so a test running meanwhile never shares the address.
struct TExchangerHost {
  std::string address;
  int lockFd = -1;
  ~TExchangerHost() {
    if (lockFd >= 0) ::close(lockFd);
  }
  bool Claim() {
    for (int x = 200; x < 250; ++x) {
      const std::string candidate = "127.0.0." + std::to_string(x);
      const std::string lockPath = "/tmp/quillcast-tests-" + candidate + "-25.lock";
      const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        continue;
      }
      const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int on = 1;
      ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in where{};
      where.sin_family = AF_INET;
      where.sin_port = htons(25);
      ::inet_pton(AF_INET, candidate.c_str(), &where.sin_addr);
      const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
      ::close(probe);
      if (!free) {
        ::close(fd);
        continue;
      }
      address = candidate;
      lockFd = fd;
      return true;
    }
    return false;
  }
};

// smtp-sink on port 25 of the host and dnsmasq answering MX for d0.bench ... d19.bench, whose
// exchangers mx.dN.bench all resolve to the host.
struct TEnginePeers {
  TExchangerHost host;
  TServer sink;
  TServer dns;
  quint16 dnsPort = 0;
  std::string error;

  // `ttl`: the time to live dnsmasq gives its records (0: no answer may be kept).
  bool Start(int ttl) {
    if (!host.Claim()) {
      error = "no 127.0.0.x address with a free port 25 (needs root)";
      return false;
    }
    QStringList sinkArgs;
    if (::geteuid() == 0) sinkArgs << "-u" << "nobody";
    sinkArgs << QString::fromStdString(host.address + ":25") << "100";
    if (!sink.Start("/usr/sbin/smtp-sink", sinkArgs, {})) {
      error = "smtp-sink did not start";
      return false;
    }
    dnsPort = FreePort(true);
    QStringList dnsArgs = {"--keep-in-foreground", "--no-resolv", "--no-hosts", "--no-daemon",
                           QString("--port=%1").arg(dnsPort), "--listen-address=127.0.0.1", "--bind-interfaces",
                           "--user=root", "--pid-file", "--log-facility=-", "--local=/bench/",
                           QString("--local-ttl=%1").arg(ttl)};
    for (int d = 0; d < EngineDomains; ++d) {
      dnsArgs << QString("--mx-host=d%1.bench,mx.d%1.bench,10").arg(d)
              << QString("--host-record=mx.d%1.bench,%2").arg(d).arg(QString::fromStdString(host.address));
    }
    if (!dns.Start("/usr/sbin/dnsmasq", dnsArgs, "started")) {
      error = "dnsmasq did not start";
      return false;
    }
    QThread::msleep(300);
    if (sink.process.state() != QProcess::Running) {
      error = "smtp-sink did not start";
      return false;
    }
    return true;
  }
  std::string Dns() const { return "127.0.0.1:" + std::to_string(dnsPort); }
};

// What the engine sends: the SMTP client's own header block and the body as given, or each
// recipient's message made by the message builder and signed with DKIM (the number is the key's
// size in bits).
enum TBenchMessage { bmPlain = 0, bmSigned2048 = 2048, bmSigned1024 = 1024 };

// The message source of a run; for signed messages the signer is made (and its key read) once,
// before the run, as a mailing does. Null when the key cannot be made.
inline std::shared_ptr<TMessageSource> BenchMessageSource(TBenchMessage kind) {
  if (kind == bmPlain) return std::make_shared<TPlainMessageSource>();
  static QTemporaryDir folder;
  const QString keyFile = folder.filePath(QString("bench-dkim-%1.pem").arg(kind));
  if (!QFile::exists(keyFile)) {
    QProcess openssl;
    openssl.start("openssl", {"genrsa", "-out", keyFile, QString::number(kind)});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) return nullptr;
  }
  const auto signer = TDkimSigner::FromSettings({"example.com", "bench", keyFile.toStdString()});
  return std::make_shared<TBuiltMessageSource>(signer);
}

}  // namespace qcbench

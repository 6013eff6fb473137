// Relay delivery throughput on 127.0.0.1: 2,000 messages of 4 KiB through TRelaySenders over 10
// connections into Postfix's smtp-sink, beside `smtp-source -s 10 -m 2000 -l 4096` into the
// same sink in the same run (rounds in turn, best of each); and the same mailing with STARTTLS
// (certificates made with openssl) into tests/peers/relay_server.py (aiosmtpd), beside the
// relay in clear and smtp-source into that server.
// Usage: bench_relay [rounds]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "delivery/RelaySenders.h"

#include "EnginePeers.h"

namespace {

using namespace qcbench;

// A 4 KiB message: a header block and 62-character lines up to 4096 bytes in all.
std::string Message(const TRelaySenders::TJob& job) {
  std::string text = "From: Bench <sender@example.com>\r\nTo: <" + job.address +
                     ">\r\nSubject: Benchmark\r\nDate: Tue, 11 Jun 2024 10:00:00 +0200\r\nMessage-ID: <" +
                     std::to_string(job.index) + ".bench@example.com>\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n\r\n";
  for (int i = 0; text.size() + 64 <= static_cast<size_t>(MessageBytes); ++i)
    text += std::string(62, static_cast<char>('a' + i % 26)) + "\r\n";
  return text;
}

// Result of one relay mailing: sent and failed are counted from RecipientDone, and seconds is the
// wall time until Finished or the timeout.
struct TRelayRun {
  int sent = 0;
  int failed = 0;
  double seconds = 0;
};

// Builds a new TRelaySenders on every call, so each round opens new connections. Recipients are
// numbered 0 to Messages-1 with distinct addresses. The lambdas capture run and finished by
// reference, so the event loop below must run before they are read. The timing starts before
// Start, so connection setup is included.
TRelayRun RunRelay(const TRelaySettings& settings) {
  TRelaySenders senders;
  senders.SetSettings(settings);
  senders.SetConnections(Sessions);
  senders.SetFrom("sender@example.com");
  std::vector<TRelayRecipient> recipients;
  for (int i = 0; i < Messages; ++i) recipients.push_back({"reader" + std::to_string(i) + "@example.net", i});
  senders.SetRecipients(recipients);
  senders.SetMessageFunction(&Message);
  TRelayRun run;
  bool finished = false;
  // A code of 0 counts as sent and any other code as failed; the ternary chooses which counter
  // gets the increment.
  QObject::connect(&senders, &TRelaySenders::RecipientDone,
                   [&](int, int code, const QString&, bool) { ++(code == 0 ? run.sent : run.failed); });
  QObject::connect(&senders, &TRelaySenders::Finished, [&](bool) { finished = true; });
  QElapsedTimer clock;
  clock.start();
  senders.Start();
  while (!finished && clock.elapsed() < 600000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  run.seconds = clock.nsecsElapsed() / 1e9;
  return run;
}

// Times the whole smtp-source process, including its start-up. Every message goes to a single
// recipient. Returns -1 on timeout or a non-zero exit, which is why callers test for a result of
// zero or less.
double SmtpSourceSeconds(quint16 port) {
  QElapsedTimer clock;
  clock.start();
  QProcess source;
  source.start("/usr/sbin/smtp-source",
               {"-s", QString::number(Sessions), "-m", QString::number(Messages), "-l", QString::number(MessageBytes),
                "-f", "sender@example.com", "-t", "reader@example.net", QString("127.0.0.1:%1").arg(port)});
  if (!source.waitForFinished(600000) || source.exitCode() != 0) return -1;
  return clock.nsecsElapsed() / 1e9;
}

// Plain connection to the loopback address on the given port. The STARTTLS run copies these
// settings and then overrides security and caFile.
TRelaySettings Settings(quint16 port) {
  TRelaySettings s;
  s.host = "127.0.0.1";
  s.port = port;
  s.signOn = "bench.example";
  return s;
}

// Runs openssl inside dir, so the relative key and certificate names are read and written there.
// Succeeds only if openssl ends within 60 s with exit code 0.
bool Openssl(const QStringList& args, const QString& dir) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start("openssl", args);
  return p.waitForFinished(60000) && p.exitCode() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // With no argument there are 3 rounds; a given argument that atoi reads as 0 or less becomes 1.
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

  // ---- smtp-sink: relay senders beside smtp-source ----
  {
    TServer sink;
    const quint16 port = FreePort(false);
    if (!StartSmtpSink(sink, port)) {
      std::fprintf(stderr, "smtp-sink did not start\n");
      return 1;
    }
    // The best values are the highest msg/s seen in any round. They start at 0, so if no relay
    // round sends every message, bestRelay stays 0 and so does the printed ratio.
    double bestRelay = 0, bestSource = 0;
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
      // Within each round smtp-source runs first and then the relay, so the two alternate against
      // the same sink. A failed smtp-source ends the program here.
      const double sourceSeconds = SmtpSourceSeconds(port);
      if (sourceSeconds <= 0) {
        std::fprintf(stderr, "smtp-source failed\n");
        return 1;
      }
      // For example, Messages = 2000 sent in 0.5 s gives 4000 msg/s.
      bestSource = std::max(bestSource, Messages / sourceSeconds);
      const TRelayRun run = RunRelay(Settings(port));
      failed += run.failed;
      // Only rounds that deliver every message count toward the best; failures still add to the
      // failed total. The round line divides run.sent by the time, so partial rounds are printed
      // too.
      if (run.sent == Messages) bestRelay = std::max(bestRelay, Messages / run.seconds);
      std::printf("round %d: smtp-source %.0f msg/s, relay %.0f msg/s (%d sent, %d failed)\n", round + 1,
                  Messages / sourceSeconds, run.sent / run.seconds, run.sent, run.failed);
    }
    std::printf("smtp-sink, %d messages of %d bytes, %d connections: relay %.0f msg/s, smtp-source %.0f msg/s, "
                "relay = %.2f x smtp-source (best of %d; %d failed)\n",
                Messages, MessageBytes, Sessions, bestRelay, bestSource, bestRelay / bestSource, rounds, failed);
  }

  // ---- aiosmtpd: STARTTLS, clear text, smtp-source ----
  {
    QTemporaryDir certs;
    const QString dir = certs.path();
    QFile ext(dir + "/ext.cnf");
    ext.open(QIODevice::WriteOnly);
    ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    ext.close();
    // Options shared by both key requests: a new P-256 EC key, written without a passphrase.
    const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // Three steps in order: a self-signed CA, then a server key with its request, then the CA
    // signs that request with ext.cnf. Because of ||, a failure skips the remaining steps.
    if (!Openssl(QStringList{"req", "-x509"} + ec + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Bench CA"}, dir) ||
        !Openssl(QStringList{"req"} + ec + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=bench"}, dir) ||
        !Openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                  "server.pem", "-days", "2", "-extfile", "ext.cnf"},
                 dir)) {
      std::fprintf(stderr, "openssl could not make the certificates\n");
      return 1;
    }
    QTemporaryDir spool;
    TServer server;
    const quint16 port = FreePort(false);
    if (!server.Start("/usr/bin/python3",
                      {QString(QC_SOURCE_DIR) + "/tests/peers/relay_server.py", "--port", QString::number(port), "--dir",
                       spool.path(), "--starttls", dir + "/server.pem", dir + "/server.key"},
                      "READY")) {
      std::fprintf(stderr, "relay_server.py did not start\n");
      return 1;
    }
    // STARTTLS settings with the CA that signed server.pem, so the relay can check the server's
    // certificate.
    TRelaySettings tls = Settings(port);
    tls.security = TSmtpSecurity::StartTls;
    tls.caFile = (dir + "/ca.pem").toStdString();
    double bestTls = 0, bestClear = 0, bestSource = 0;
    // Each round runs the relay with STARTTLS, then the relay in clear, then smtp-source, all
    // against the same server.
    for (int round = 0; round < rounds; ++round) {
      const TRelayRun secure = RunRelay(tls);
      if (secure.sent == Messages) bestTls = std::max(bestTls, Messages / secure.seconds);
      const TRelayRun clear = RunRelay(Settings(port));
      if (clear.sent == Messages) bestClear = std::max(bestClear, Messages / clear.seconds);
      const double sourceSeconds = SmtpSourceSeconds(port);
      // Unlike the smtp-sink block, a failed smtp-source does not stop the run here; its best
      // stays 0 and its round prints 0.
      if (sourceSeconds > 0) bestSource = std::max(bestSource, Messages / sourceSeconds);
      std::printf("round %d: relay STARTTLS %.0f msg/s (%d sent), relay in clear %.0f msg/s (%d sent), smtp-source "
                  "%.0f msg/s\n",
                  round + 1, secure.sent / secure.seconds, secure.sent, clear.sent / clear.seconds, clear.sent,
                  sourceSeconds > 0 ? Messages / sourceSeconds : 0.0);
    }
    std::printf("aiosmtpd, %d messages of %d bytes, %d connections: relay STARTTLS %.0f msg/s, relay in clear %.0f "
                "msg/s, smtp-source %.0f msg/s (best of %d)\n",
                Messages, MessageBytes, Sessions, bestTls, bestClear, bestSource, rounds);
  }
  return 0;
}

// Delivery throughput on 127.0.0.1: 2,000 messages of 4 KiB over 10 parallel connections (one
// connection per message) through TSmtpCli and through Postfix's smtp-source into one
// smtp-sink, and MX queries per second against dnsmasq with 10 queries outstanding.
#include "delivery/DnsQuery.h"
#include "delivery/SmtpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <QUdpSocket>
#include <benchmark/benchmark.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int Messages = 2000;
constexpr int Sessions = 10;
constexpr int MessageBytes = 4096;
constexpr int Queries = 20000;
constexpr int Outstanding = 10;

quint16 FreePort(bool udp) {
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

bool StartSmtpSink(TServer& sink, quint16 port) {
  QStringList args;
  if (::geteuid() == 0) args << "-u" << "nobody";
  args << QString("127.0.0.1:%1").arg(port) << "100";
  if (!sink.Start("/usr/sbin/smtp-sink", args, {})) return false;
  QThread::msleep(300);
  return sink.process.state() == QProcess::Running;
}

// One connection slot: message after message, each on its own connection.
struct TSender {
  TSmtpCli client;
  int* remaining;
  int* delivered;
  int* failed;
  const std::vector<std::string>* body;
  bool quitDone = false;

  void Next() {
    if (*remaining <= 0) return;
    --*remaining;
    quitDone = false;
    client.Open();
  }
  void Wire(quint16 port) {
    client.SetHost("127.0.0.1");
    client.SetPort(std::to_string(port));
    client.SetSignOn("bench.example");
    client.SetFromName("sender@example.com");
    client.SetRcptName({"reader@example.net"});
    client.SetHdrFrom("sender@example.com");
    client.SetHdrTo("reader@example.net");
    client.SetHdrSubject("Benchmark");
    client.OnGetData = [this](TCustomSmtpClient*, int n, std::string& line, int, bool& more) {
      if (n > static_cast<int>(body->size()))
        more = false;
      else
        line = (*body)[static_cast<size_t>(n - 1)];
    };
    client.OnSessionClosed = [this](TCustomSmtpClient*) {
      if (quitDone) QMetaObject::invokeMethod(&client, [this] { Next(); }, Qt::QueuedConnection);
    };
    client.OnRequestDone = [this](TCustomSmtpClient* c, TSmtpRequest request, int error) {
      if (error != 0) {
        ++*failed;
        c->Abort();
        QMetaObject::invokeMethod(&client, [this] { Next(); }, Qt::QueuedConnection);
        return;
      }
      switch (request) {
        case smtpConnect: c->MailFrom(); break;
        case smtpMailFrom: c->RcptTo(); break;
        case smtpRcptTo: c->Data(); break;
        case smtpData: c->Quit(); break;
        case smtpQuit:
          ++*delivered;
          quitDone = true;
          if (!c->Connected()) Next();
          break;
        default: break;
      }
    };
  }
};

std::vector<std::string> MessageBody() {
  // 64 lines of 62 characters plus CR LF: 4096 bytes of body.
  std::vector<std::string> lines;
  for (int i = 0; i < MessageBytes / 64; ++i) lines.push_back(std::string(62, static_cast<char>('a' + i % 26)));
  return lines;
}

void BM_SmtpSource(benchmark::State& state) {
  for (auto _ : state) {
    TServer sink;
    const quint16 port = FreePort(false);
    if (!StartSmtpSink(sink, port)) {
      state.SkipWithError("smtp-sink did not start");
      return;
    }
    QElapsedTimer clock;
    clock.start();
    QProcess source;
    source.start("/usr/sbin/smtp-source",
                 {"-s", QString::number(Sessions), "-m", QString::number(Messages), "-l",
                  QString::number(MessageBytes), "-f", "sender@example.com", "-t", "reader@example.net",
                  QString("127.0.0.1:%1").arg(port)});
    if (!source.waitForFinished(600000) || source.exitCode() != 0) {
      state.SkipWithError("smtp-source failed");
      return;
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    state.SetIterationTime(seconds);
    state.counters["messages_per_s"] = Messages / seconds;
  }
}

void BM_SmtpCliToSmtpSink(benchmark::State& state) {
  const std::vector<std::string> body = MessageBody();
  for (auto _ : state) {
    TServer sink;
    const quint16 port = FreePort(false);
    if (!StartSmtpSink(sink, port)) {
      state.SkipWithError("smtp-sink did not start");
      return;
    }
    int remaining = Messages, delivered = 0, failed = 0;
    std::vector<std::unique_ptr<TSender>> senders;
    for (int i = 0; i < Sessions; ++i) {
      auto sender = std::make_unique<TSender>();
      sender->remaining = &remaining;
      sender->delivered = &delivered;
      sender->failed = &failed;
      sender->body = &body;
      sender->Wire(port);
      senders.push_back(std::move(sender));
    }
    QElapsedTimer clock;
    clock.start();
    for (auto& sender : senders) sender->Next();
    while (delivered + failed < Messages && clock.elapsed() < 600000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = clock.nsecsElapsed() / 1e9;
    state.SetIterationTime(seconds);
    state.counters["messages_per_s"] = delivered / seconds;
    state.counters["failed"] = failed;
  }
}

void BM_MxQueriesToDnsmasq(benchmark::State& state) {
  for (auto _ : state) {
    TServer dns;
    const quint16 port = FreePort(true);
    if (!dns.Start("/usr/sbin/dnsmasq",
                   {"--keep-in-foreground", "--no-resolv", "--no-hosts", "--no-daemon",
                    QString("--port=%1").arg(port), "--listen-address=127.0.0.1", "--bind-interfaces",
                    "--user=root", "--pid-file", "--log-facility=-", "--local=/test/",
                    "--mx-host=bench.test,mx.bench.test,10"},
                   "started")) {
      state.SkipWithError("dnsmasq did not start");
      return;
    }
    int sent = 0, answered = 0;
    std::vector<std::unique_ptr<TDnsQuery>> queries;
    for (int i = 0; i < Outstanding; ++i) {
      auto query = std::make_unique<TDnsQuery>();
      query->SetAddr("127.0.0.1");
      query->SetPort(std::to_string(port));
      query->OnRequestDone = [&](TDnsQuery* q, int error) {
        if (error == 0 && q->MXCount() == 1) ++answered;
        if (sent < Queries) {
          ++sent;
          q->MXLookup("bench.test");
        }
      };
      queries.push_back(std::move(query));
    }
    QElapsedTimer clock;
    clock.start();
    for (auto& query : queries) {
      ++sent;
      query->MXLookup("bench.test");
    }
    while (answered < Queries && clock.elapsed() < 120000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = clock.nsecsElapsed() / 1e9;
    state.SetIterationTime(seconds);
    state.counters["queries_per_s"] = answered / seconds;
    state.counters["unanswered"] = Queries - answered;
  }
}

}  // namespace

BENCHMARK(BM_SmtpSource)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly()->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmtpCliToSmtpSink)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly()->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MxQueriesToDnsmasq)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly()->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

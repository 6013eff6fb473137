// Delivery throughput on 127.0.0.x: 2,000 messages of 4 KiB over 10 parallel connections (one
// connection per message) through TSmtpCli and through Postfix's smtp-source into one
// smtp-sink; MX queries per second against dnsmasq with 10 queries outstanding; and the whole
// direct-delivery engine (MX and address queries to dnsmasq, delivery to smtp-sink on port 25
// of a 127.0.0.x address) beside smtp-source into the same sink, with the client's own message or
// with built messages signed with DKIM (a 2048-bit key), and the peak memory of a
// 100,000-recipient mailing.
#include "delivery/BuiltMessageSource.h"
#include "delivery/DeliveryEngine.h"
#include "delivery/DkimSigner.h"
#include "delivery/DnsQuery.h"
#include "delivery/SmtpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "EnginePeers.h"

namespace {

using namespace qcbench;

constexpr int Queries = 20000;
constexpr int Outstanding = 10;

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


// ---- the direct-delivery engine end to end ----

constexpr int EngineRounds = 5;
constexpr int MemoryRecipients = 100000;

struct TEngineRun {
  int delivered = 0;
  int failed = 0;
  double seconds = 0;
};

// One mailing of `recipients` recipients over the 20 domains, 10 connections, 4 KiB messages;
// timed from Start to the last report.
TEngineRun RunEngine(const std::string& dns, int recipients,
                     std::shared_ptr<TMessageSource> source = std::make_shared<TPlainMessageSource>()) {
  TSmtpRelayServer engine;
  engine.SetMessageSource(std::move(source));
  engine.SetDns(dns);
  engine.SetConnections(Sessions);
  engine.SetFrom("sender@example.com");
  engine.SetHeaderFrom("<sender@example.com>");
  engine.SetSignon("bench.example");
  engine.SetSubject("Benchmark");
  engine.SetBody(MessageBody());
  engine.SetRetryDelays({});
  {
    std::vector<TDeliveryRecipient> list;
    list.reserve(static_cast<size_t>(recipients));
    for (int i = 0; i < recipients; ++i)
      list.push_back({"reader" + std::to_string(i) + "@d" + std::to_string(i % EngineDomains) + ".bench", i});
    engine.SetRecipients(std::move(list));
  }
  TEngineRun run;
  QElapsedTimer clock;
  engine.OnEMailProcessed = [&](TSmtpRelayServer*, int, int error) {
    ++(error == 0 ? run.delivered : run.failed);
    if (run.delivered + run.failed == recipients) run.seconds = clock.nsecsElapsed() / 1e9;
  };
  bool finished = false;
  engine.OnFinished = [&](TSmtpRelayServer*, bool) { finished = true; };
  clock.start();
  engine.Start();
  while (!finished && clock.elapsed() < 900000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return run;
}

double SmtpSourceSeconds(const std::string& host) {
  QElapsedTimer clock;
  clock.start();
  QProcess source;
  source.start("/usr/sbin/smtp-source",
               {"-s", QString::number(Sessions), "-m", QString::number(Messages), "-l", QString::number(MessageBytes),
                "-f", "sender@example.com", "-t", "reader@d0.bench", QString::fromStdString(host + ":25")});
  if (!source.waitForFinished(600000) || source.exitCode() != 0) return -1;
  return clock.nsecsElapsed() / 1e9;
}

// The engine and smtp-source, five rounds each in turn, into the same smtp-sink; the best rate
// of each and the engine's best as a multiple of smtp-source's best (the best of several
// rounds keeps other work on the machine out of the comparison as far as it can). The first
// argument is the TTL of dnsmasq's records: with 0 every recipient costs an MX and an address
// query, with 300 (a common zone setting) the engine keeps the answers and asks once per domain.
// The second is the message: 0 the client's own, 2048 or 1024 built and DKIM-signed per
// recipient with a key of that size (the signatures are made on every core).
void BM_EngineEndToEnd(benchmark::State& state) {
  for (auto _ : state) {
    const auto source = BenchMessageSource(static_cast<TBenchMessage>(state.range(1)));
    if (!source) {
      state.SkipWithError("openssl could not make a DKIM key");
      return;
    }
    TEnginePeers peers;
    if (!peers.Start(static_cast<int>(state.range(0)))) {
      state.SkipWithError(peers.error.c_str());
      return;
    }
    double bestEngine = 0, bestSource = 0;
    int failed = 0;
    for (int round = 0; round < EngineRounds; ++round) {
      const double sourceSeconds = SmtpSourceSeconds(peers.host.address);
      if (sourceSeconds <= 0) {
        state.SkipWithError("smtp-source failed");
        return;
      }
      bestSource = std::max(bestSource, Messages / sourceSeconds);
      const TEngineRun run = RunEngine(peers.Dns(), Messages, source);
      failed += run.failed;
      if (run.delivered == Messages) bestEngine = std::max(bestEngine, Messages / run.seconds);
    }
    state.SetIterationTime(Messages / std::max(bestEngine, 1e-9));
    state.counters["engine_msg_per_s"] = bestEngine;
    state.counters["smtp_source_msg_per_s"] = bestSource;
    state.counters["times_smtp_source"] = bestEngine / bestSource;
    state.counters["failed"] = failed;
  }
}

// The 100,000-recipient mailing runs in a child process of its own, whose peak resident set
// the kernel reports when it ends.
void BM_EngineMemory100k(benchmark::State& state) {
  for (auto _ : state) {
    TEnginePeers peers;
    if (!peers.Start(300)) {
      state.SkipWithError(peers.error.c_str());
      return;
    }
    const std::string dns = peers.Dns();
    const std::string count = std::to_string(MemoryRecipients);
    QElapsedTimer clock;
    clock.start();
    const pid_t child = ::fork();
    if (child == 0) {
      ::execl("/proc/self/exe", "bench_delivery", "--engine-mailing", dns.c_str(), count.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the 100,000-recipient mailing did not deliver every message");
      return;
    }
    state.SetIterationTime(seconds);
    state.counters["peak_rss_MB"] = usage.ru_maxrss / 1024.0;
    state.counters["msg_per_s"] = MemoryRecipients / seconds;
  }
}

}  // namespace

BENCHMARK(BM_SmtpSource)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly()->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmtpCliToSmtpSink)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly()->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MxQueriesToDnsmasq)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly()->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineEndToEnd)
    ->ArgNames({"ttl", "dkim"})
    ->Args({0, bmPlain})
    ->Args({300, bmPlain})
    ->Args({300, bmSigned2048})
    ->Args({300, bmSigned1024})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineMemory100k)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The child of BM_EngineMemory100k: one mailing, exit status 0 when every message went out.
  if (argc == 4 && std::strcmp(argv[1], "--engine-mailing") == 0) {
    const int recipients = std::atoi(argv[3]);
    const TEngineRun run = RunEngine(argv[2], recipients);
    return run.delivered == recipients ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

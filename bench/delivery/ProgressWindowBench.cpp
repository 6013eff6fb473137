// Whether the user interface stays responsive during direct delivery: the real "Send Press
// Release" window (TDirectProgressWindow, on Qt's offscreen platform) sends 2,000 messages of
// 4 KiB over 20 domains with 10 connections to smtp-sink on port 25 of a 127.0.0.x address,
// dnsmasq answering the MX and address queries. A timer asks every 10 ms; the gaps between its
// ticks are how long the event loop was held (a redraw, a click or a key waits that long).
// Reported: the longest gap, the 99th percentile, the number of gaps over 50 ms, and the rate.
// With the client's own message, and with built messages signed with DKIM (2048-bit key).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

#include "EnginePeers.h"
#include "delivery/DirectProgressWindow.h"

namespace {

using namespace qcbench;

void BM_DirectWindowResponsiveness(benchmark::State& state) {
  for (auto _ : state) {
    const auto source = BenchMessageSource(static_cast<TBenchMessage>(state.range(0)));
    if (!source) {
      state.SkipWithError("openssl could not make a DKIM key");
      return;
    }
    TEnginePeers peers;
    if (!peers.Start(300)) {
      state.SkipWithError(peers.error.c_str());
      return;
    }
    TRecipientList recipients;
    for (int i = 0; i < Messages; ++i)
      recipients.push_back({QString("reader%1@d%2.bench").arg(i).arg(i % EngineDomains), i});
    TRecipientList pending = recipients;
    TDirectDeliverySettings settings;
    settings.dns = peers.Dns();
    settings.connections = Sessions;
    settings.returnAddress = "sender@example.com";
    settings.subject = "Benchmark";
    settings.body = MessageBody();
    settings.messageSource = source;
    TDirectProgressWindow window(recipients, pending, settings);

    std::vector<double> gaps;
    gaps.reserve(100000);
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      gaps.push_back(sinceTick.nsecsElapsed() / 1e6);
      sinceTick.restart();
    });
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    ticker.start();
    window.show();  // starts sending
    while (!window.IsFinished() && clock.elapsed() < 600000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = clock.nsecsElapsed() / 1e9;
    ticker.stop();
    window.hide();
    if (window.Recorded() != Messages) {
      state.SkipWithError("not every recipient was recorded");
      return;
    }
    // The timer's own interval is not a stall.
    for (double& gap : gaps) gap = std::max(0.0, gap - 10.0);
    std::sort(gaps.begin(), gaps.end());
    state.SetIterationTime(seconds);
    state.counters["max_stall_ms"] = gaps.empty() ? 0 : gaps.back();
    state.counters["p99_stall_ms"] = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100];
    state.counters["stalls_over_50ms"] =
        double(std::count_if(gaps.begin(), gaps.end(), [](double gap) { return gap > 50; }));
    state.counters["msg_per_s"] = Messages / seconds;
  }
}

}  // namespace

BENCHMARK(BM_DirectWindowResponsiveness)
    ->ArgNames({"dkim"})
    ->Args({bmPlain})
    ->Args({bmSigned2048})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

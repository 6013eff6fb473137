// Start-up time: runs build/bin/quillcast with QUILLCAST_EXIT_AFTER_SHOW, which ends the program
// when the first-show sequence has run, and reports the median over several runs of the wall
// time of the whole process and of the program's own measure (process start to shown window).
// Usage: bench_startup [runs]   (uses the current display, or the offscreen platform without one)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

static double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
  const QString program = QStringLiteral(QC_BIN_DIR) + "/quillcast";
  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QUILLCAST_EXIT_AFTER_SHOW", "1");
  env.insert("QUILLCAST_NO_SOUND", "1");
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  env.insert("XDG_RUNTIME_DIR", home.path());
  const bool display = env.contains("DISPLAY") || env.contains("WAYLAND_DISPLAY");
  if (!display) env.insert("QT_QPA_PLATFORM", "offscreen");

  std::vector<double> wall, own;
  for (int i = 0; i < runs; ++i) {
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
      std::fprintf(stderr, "run %d failed: %s\n", i, process.readAllStandardError().constData());
      return 1;
    }
    wall.push_back(clock.nsecsElapsed() / 1e6);
    const QByteArray out = process.readAllStandardOutput();
    const int at = out.indexOf("startup-ms ");
    if (at >= 0) own.push_back(out.mid(at + 11).trimmed().toDouble());
  }
  std::printf("platform: %s, runs: %d\n", display ? "display" : "offscreen", runs);
  std::printf("start to shown window (program's own clock), median: %.1f ms\n", Median(own));
  std::printf("whole process including exit, median:          %.1f ms\n", Median(wall));
  return 0;
}

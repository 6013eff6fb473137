// Target step timings: loading "USA Media" and a generated data file of 100,000 records into
// the tree (through the target session, with the Target page showing it), checking a media
// type of at least 10,000 records until the counter has them, a keyword search over 100,000
// records, and the memory the loaded 100,000 records take. Medians of several runs, offscreen.
// Usage: bench_targeting [runs]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

#include "base/BusyOverlay.h"
#include "support/BenchTiming.h"
#include "base/ProgramFolder.h"
#include "storage/tables/MiniTable.h"
#include "targeting/MediaSearch.h"
#include "targeting/TargetPage.h"
#include "targeting/TargetSession.h"

namespace {

long ResidentKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool CopyTable(const QString& from, const QString& name, const QString& to) {
  for (const char* ext : {".mti", ".MTD", ".ma1", ".ma2"})
    if (!QFile::copy(from + "/" + name + ext, to + "/" + name + ext)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  QTemporaryDir folder;
  if (!CopyTable(QC_BIN_DIR, "USA Media", folder.path())) {
    std::fprintf(stderr, "USA Media not found in %s\n", QC_BIN_DIR);
    return 1;
  }
  QElapsedTimer made;
  made.start();
  if (QProcess::execute(QC_GENDATA, {"--media", folder.path() + "/Big Media.mti", "100000",
                                     QC_DATA_SOURCE}) != 0)
    return 1;
  std::printf("generated 100,000 records in %.1f s\n", made.elapsed() / 1000.0);
  SetProgramFolder(folder.path());

  TQuietOverlay overlay;
  TTargetSession session(overlay);
  TTargetPage page(session);
  page.resize(640, 400);
  page.show();
  session.DiscoverDataFiles();

  auto load = [&](const char* name) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
      session.SelectDataFile(name);
      times.push_back(TimeMs([&] { session.DataFileChange(); }));
      QApplication::processEvents();
    }
    return Median(times);
  };
  std::printf("load \"USA Media\" (%lld records) into the tree: %.1f ms\n",
              (long long)(session.SelectDataFile("USA Media"), session.DataFileChange(),
                          session.PressData().RecordCount()),
              load("USA Media"));

  const long before = ResidentKiB();
  const double big = load("Big Media");
  const long after = ResidentKiB();
  std::printf("load \"Big Media\" (100,000 records) into the tree: %.1f ms\n", big);
  std::printf("memory of the loaded 100,000 records (resident, tree and table): %.1f MB\n",
              std::max(0L, after - before) / 1024.0);

  // The largest media type: its node and its records.
  const TMediaTree& tree = session.Selection().Tree();
  int largest = -1, largestSize = 0;
  for (int node : tree.TopLevel()) {
    const int size = tree.Node(node).subtreeEnd - node - 1;
    if (size > largestSize) largest = node, largestSize = size;
  }
  std::vector<double> checks;
  int counted = 0;
  for (int i = 0; i < runs; ++i) {
    session.Selection().UncheckAll();
    QApplication::processEvents();
    checks.push_back(TimeMs([&] {
      session.Selection().Click(largest);
      counted = session.UpdateSelectCount();  // what the selection timer does when it fires
      QApplication::processEvents();       // the view repaints
    }));
  }
  std::printf("check a media type of %d nodes until the counter shows %d records: %.1f ms "
              "(plus the counter's fixed 500 ms delay)\n",
              largestSize, counted, Median(checks));

  std::vector<double> searches;
  size_t hits = 0;
  for (int i = 0; i < runs; ++i)
    searches.push_back(TimeMs([&] {
      hits = SearchRecords(session.PressData(), TSearchKind::KeyWord, "valley",
                           TDataFileKind::OtherMedia, {}).size();
    }));
  std::printf("keyword search over 100,000 records (%zu hits): %.1f ms\n", hits, Median(searches));
  return 0;
}

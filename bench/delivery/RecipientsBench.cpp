// Collecting a mailing's recipients: a generated data file of 100,000 records (its addresses
// repeat, as desks of one outlet share them), every record selected; the recipients derived
// from the tree (each record read and its address unscrambled), a removed-addresses table of
// 10,000 entries read (half of them match selected addresses, written in capitals or with a
// name in front), and the duplicates and removed addresses dropped. Medians of several runs.
// Usage: bench_recipients [runs]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "base/BusyOverlay.h"
#include "base/ProgramFolder.h"
#include "delivery/RecipientFilter.h"
#include "storage/tables/MiniTable.h"
#include "targeting/RemovedAddresses.h"
#include "targeting/TargetSession.h"

namespace {

class TQuietOverlay final : public TBusyOverlay {
public:
  void ShowLoadingPanel(const QString&, std::optional<int>) override {}
  void Advance(int) override {}
  void HideLoadingPanel() override {}
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double TimeMs(const std::function<void()>& work) {
  QElapsedTimer clock;
  clock.start();
  work();
  return clock.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  QTemporaryDir folder;
  if (QProcess::execute(QC_GENDATA, {"--media", folder.path() + "/Big Media.mti", "100000", QC_DATA_SOURCE}) != 0)
    return 1;
  SetProgramFolder(folder.path());
  const std::string programFolder = (folder.path() + "/").toStdString();

  TQuietOverlay overlay;
  TTargetSession session(overlay);
  session.DiscoverDataFiles();
  if (!session.SelectDataFile("Big Media")) return 1;
  session.DataFileChange();
  for (int node : session.Tree().TopLevel()) session.Selection().CheckTreeIndex(node);
  const int selected = session.UpdateSelectCount();

  // The removed list: every 8th derived address in capitals, every 8th (shifted) with a name in
  // front, and as many addresses that match nobody.
  const TRecipientList derived = session.DeriveRecipients();
  EnsureRemoveEmailsTable(programFolder);
  {
    TMiniTable table;
    OpenRemoveEmails(table, programFolder);
    for (int i = 0; i < 5000; ++i) {
      const QString address = derived[(i * 20) % derived.size()].address;
      AddRemovedAddress(table, (i % 2 ? "Reader " + address : address.toUpper()).toLatin1().toStdString());
    }
    for (int i = 0; i < 5000; ++i) AddRemovedAddress(table, "gone" + std::to_string(i) + "@nowhere.example");
  }

  std::vector<double> derive, read, filter, total;
  TFilteredRecipients result;
  for (int run = 0; run < runs; ++run) {
    TRecipientList recipients;
    std::vector<std::string> removed;
    const double d = TimeMs([&] { recipients = session.DeriveRecipients(); });
    const double r = TimeMs([&] { removed = ReadRemovedAddresses(programFolder); });
    const double f = TimeMs([&] { result = FilterRecipients(recipients, removed); });
    derive.push_back(d);
    read.push_back(r);
    filter.push_back(f);
    total.push_back(d + r + f);
  }
  std::printf("%d selected records, %lld derived recipients, 10,000 removed entries: %lld to send, %d duplicates, "
              "%d removed\n",
              selected, static_cast<long long>(derived.size()), static_cast<long long>(result.recipients.size()),
              result.duplicates, result.removed);
  std::printf("derive the recipients (read and unscramble each address): %.1f ms\n", Median(derive));
  std::printf("read the removed-addresses table: %.1f ms\n", Median(read));
  std::printf("drop duplicates and removed addresses: %.1f ms\n", Median(filter));
  std::printf("collecting in all: %.1f ms (median of %d)\n", Median(total), runs);
  return 0;
}

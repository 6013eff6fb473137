// Contact import timings on a generated 100,000-line address-book export (UTF-8 with a
// byte-order mark, CRLF, every field quoted, some streets over two lines): reading and cutting
// the file, splitting every line, the import alone into an empty "My Contacts" (every record
// posted, every address scrambled), the whole "Import Now" of the window with its progress bar,
// and the reload of the tree from the 100,000 contacts afterwards. Python's csv module reads
// the same file in the same run. Medians of several runs, offscreen.
// Usage: bench_import [runs] [lines]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "base/BusyOverlay.h"
#include "support/BenchTiming.h"
#include "base/Prompt.h"
#include "base/ProgramFolder.h"
#include "storage/tables/MiniTable.h"
#include "storage/tables/TableCreator.h"
#include "targeting/CSVStringInfo.h"
#include "targeting/ContactImport.h"
#include "targeting/ImportContactsWindow.h"
#include "targeting/ImportFile.h"
#include "targeting/TargetPage.h"
#include "targeting/TargetSession.h"

namespace {

std::string ReadText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

// An Outlook-style export of `lines` contacts and its title line.
QByteArray MakeExport(int lines) {
  QByteArray csv("\xEF\xBB\xBF");
  csv += "\"Media Type\",\"Company\",\"First Name\",\"Last Name\",\"Business Street\","
         "\"Business Street 2\",\"Business City\",\"Business State\",\"Business Postal Code\","
         "\"Business Country/Region\",\"Business Phone\",\"Business Fax\",\"E-mail Address\","
         "\"Web Page\"\r\n";
  const char* types[] = {"Daily Newspaper", "Magazine", "Radio", "Television", "Trade Journal",
                         "Web Site", "Wire Service"};
  for (int i = 0; i < lines; ++i) {
    const QByteArray n = QByteArray::number(i);
    const QByteArray street = i % 10 == 0 ? n + " Press Row\r\nFloor " + QByteArray::number(i % 40)
                                          : n + " Main Street";
    csv += "\"" + QByteArray(types[i % 7]) + "\",\"Caf\xC3\xA9 Outlet " + n + "\",\"Zo\xC3\xAB" +
           "\",\"Last" + n + "\",\"" + street + "\",\"Suite " + n + "\",\"Springfield\",\"IL\",\"6" +
           n.right(4) + "\",\"United States\",\"555-01" + n.right(2) + "\",\"555-02" + n.right(2) +
           "\",\"desk" + n + "@outlet" + QByteArray::number(i % 997) + ".example\",\"www.outlet" + n +
           ".example\"\r\n";
  }
  return csv;
}

void CreateContacts(const QString& folder) {
  CreateTable((folder + "/My Contacts.mti").toStdString(),
              ParseTableSchema(ReadText(QStringLiteral(QC_SOURCE_DIR "/tools/data/contacts.schema"))));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TQuietPrompt prompt;
  SetPrompt(&prompt);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  const int lines = argc > 2 ? std::max(1, atoi(argv[2])) : 100000;
  QTemporaryDir folder;
  const QString csvPath = folder.path() + "/contacts.csv";
  {
    QFile file(csvPath);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(MakeExport(lines));
  }
  std::printf("file: %d contacts, %.1f MiB\n", lines, double(QFile(csvPath).size()) / 1048576.0);

  std::vector<double> read, split, core, window, reload, python;
  for (int run = 0; run < runs; ++run) {
    // Reading and cutting into records; splitting every record.
    std::vector<std::string> records;
    read.push_back(TimeMs([&] {
      records = SplitImportLines(ReadImportFile(csvPath.toStdString()).text, ',');
    }));
    if (records.size() != size_t(lines) + 1) {
      std::fprintf(stderr, "expected %d records, got %zu\n", lines + 1, records.size());
      return 1;
    }
    size_t fields = 0;
    split.push_back(TimeMs([&] {
      std::vector<std::string> f;
      for (const std::string& r : records) {
        SplitDelimited(r, ',', f);
        fields += f.size();
      }
    }));

    // The import alone, into an empty table.
    QTemporaryDir coreFolder;
    CreateContacts(coreFolder.path());
    {
      TMiniTable table;
      table.SetTableName((coreFolder.path() + "/My Contacts.mti").toStdString());
      table.Open();
      const std::vector<TImportField> mapping = {TImportField::MediaType, TImportField::Company, TImportField::FirstName,
                 TImportField::LastName, TImportField::Address1, TImportField::Address2,
                 TImportField::City, TImportField::State, TImportField::Zip, TImportField::Country,
                 TImportField::Phone, TImportField::Fax, TImportField::Email, TImportField::WebSite};
      TContactImport import;
      import.lines = &records;
      import.mapping = mapping;
      import.firstLine = 1;
      size_t posted = 0;
      core.push_back(TimeMs([&] { posted = ImportContacts(table, import); }));
      if (posted != size_t(lines) || table.RecordCount() != lines) return 1;
    }

    // The window: load the file (its titles taken), "Import Now" with the progress bar, and the
    // reload of the tree that follows, through the target session (the Target page showing it)
    // as the user's import does.
    QTemporaryDir appFolder;
    CreateContacts(appFolder.path());
    SetProgramFolder(appFolder.path());
    TQuietOverlay overlay;
    TTargetSession session(overlay);
    TTargetPage page(session);
    session.DiscoverDataFiles();
    session.SelectDataFile(QStringLiteral("My Contacts"));
    session.DataFileChange();
    TImportContactsWindow importWindow;
    importWindow.ContactsTable = [&] { return &session.PressData(); };
    bool reloaded = false;
    importWindow.ReloadAfterImport = [&] {
      reload.push_back(TimeMs([&] { session.DataFileChange(); }));
      reloaded = true;
    };
    importWindow.show();
    window.push_back(TimeMs([&] {
      importWindow.LoadFile(csvPath);
      importWindow.ImportNowClick();
    }));
    if (!reloaded || session.PressData().RecordCount() != lines) {
      std::fprintf(stderr, "the window did not import every line\n");
      return 1;
    }
    window.back() -= reload.back();

    // Python's csv module on the same file (parse only).
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import csv,sys,time\n"
                               "t=time.perf_counter()\n"
                               "n=sum(1 for _ in csv.reader(open(sys.argv[1],newline='',encoding='utf-8-sig')))\n"
                               "print((time.perf_counter()-t)*1000, n)"),
                csvPath});
    if (peer.waitForFinished(120000) && peer.exitCode() == 0) {
      python.push_back(QString::fromLatin1(peer.readAll()).split(' ').value(0).toDouble());
    }
    std::printf("run %d: read %.0f ms, split %.0f ms (%zu fields), import %.0f ms, window %.0f ms, "
                "reload %.0f ms\n",
                run + 1, read.back(), split.back(), fields, core.back(), window.back(), reload.back());
  }
  std::printf("\nmedians of %d runs, %d contacts:\n", runs, lines);
  std::printf("  read, decode and cut the file   %8.0f ms\n", Median(read));
  std::printf("  split every line                %8.0f ms\n", Median(split));
  if (!python.empty()) std::printf("  python3 csv.reader (peer)       %8.0f ms\n", Median(python));
  std::printf("  import alone (post + scramble)  %8.0f ms\n", Median(core));
  std::printf("  window: load + Import Now       %8.0f ms   (limit 3000)\n", Median(window));
  std::printf("  reload of the tree afterwards   %8.0f ms   (limit 1000)\n", Median(reload));
  return 0;
}

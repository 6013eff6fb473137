// Project files on a large piece of work: a 1 MiB rich-text release (about 150 pages) and
// 20,000 checked records of the shipped "USA Media". Times saving the project, and opening it
// (the controls, the release into the editor, the data file with its selection restored) with
// the assembled release rebuilt, in the shown main window. Medians of several runs, offscreen.
// Usage: bench_project [runs]
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/BlastPage.h"
#include "app/MainWindow.h"
#include "app/ProjectCommands.h"
#include "base/ProgramFolder.h"
#include "base/Prompt.h"
#include "support/BenchTiming.h"
#include "compose/ComposePage.h"
#include "storage/tables/MiniTable.h"
#include "targeting/TargetSession.h"

namespace {

void Settle() {
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QTest::qWait(1);
  }
}

// Writes formatted paragraphs into the editor until the release it saves holds 1 MiB.
void WriteRelease(TComposePage& page) {
  QTextEdit& editor = *page.MyMessage();
  QTextCursor cursor(editor.document());
  QTextCharFormat plain, bold, italic, red;
  bold.setFontWeight(QFont::Bold);
  italic.setFontItalic(true);
  red.setForeground(QColor(255, 0, 0));
  for (int i = 0; page.MessageRtf().size() < (1 << 20); ++i) {
    for (int k = 0; k < 200; ++k) {
      cursor.insertText(QStringLiteral("Quillcast announces "), bold);
      cursor.insertText(QStringLiteral("a caf\u00e9 for press people, "), italic);
      cursor.insertText(QStringLiteral("available today "), red);
      cursor.insertText(QStringLiteral("at www.larkspur.example/news for every desk at once."), plain);
      cursor.insertBlock();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  TQuietPrompt prompt(TAnswer::No);
  SetPrompt(&prompt);
  SetProgramFolder(QStringLiteral(QC_BIN_DIR));

  TMainForm form;
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;
  form.FirstShow();  // loads "USA Media"
  TTargetSession& session = form.TargetSession();
  if (session.LoadedDataFile() != QLatin1String("USA Media")) return 1;
  WriteRelease(*form.ComposePage());
  form.ComposePage()->HeadLine()->setText(QStringLiteral("Quillcast launches"));
  const TMediaTree& tree = session.Tree();
  int checked = 0;
  for (int node = 0; node < tree.Count() && checked < 20000; ++node)
    if (tree.IsRecord(node) && session.Selection().CheckTreeIndex(node)) ++checked;
  Settle();
  std::printf("release %lld bytes of RTF, %d of %lld records checked\n",
              (long long)form.ComposePage()->MessageRtf().size(), checked,
              (long long)session.PressData().RecordCount());

  QTemporaryDir work;
  const QString path = work.filePath(QStringLiteral("large.pbp"));
  form.SetProjectPath(path);
  std::vector<double> save, open;
  for (int i = 0; i < runs; ++i) {
    save.push_back(TimeMs([&] { form.Project().WriteProject(); }));
    Settle();
  }
  for (int i = 0; i < runs; ++i) {
    open.push_back(TimeMs([&] {
      form.Project().OpenProjectFile(path);
      QApplication::processEvents();
    }));
    Settle();
  }
  const QByteArray rtf = form.ComposePage()->MessageRtf();
  std::printf("  release into the editor: %.1f ms\n", TimeMs([&] { form.ComposePage()->SetMessageRtf(rtf); }));
  std::printf("  data file with its selection: %.1f ms\n", TimeMs([&] { session.DataFileChange(); }));
  std::printf("  assemble: %.1f ms\n", TimeMs([&] { form.AssemblePreview(); }));
  if (int(session.Tree().SelectedRecords().size()) != checked) {
    std::fprintf(stderr, "the selection did not come back\n");
    return 1;
  }
  std::printf("project file %lld bytes\n", (long long)QFileInfo(path).size());
  std::printf("save the project: %.1f ms (median of %d)\n", Median(save), runs);
  std::printf("open the project and assemble the release: %.1f ms (median of %d)\n", Median(open), runs);
  SetPrompt(nullptr);
  return 0;
}

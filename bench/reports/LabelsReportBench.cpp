// Labels and the report on "USA Media" (20,400 records) with 20,000 records checked:
//  - LabelsLayOut: "&Print" of the labels window without showing the preview: the settings
//    written, the 20,000 records looked up and laid out on 5160 sheets (667 sheets);
//  - LabelsPaging: the next sheet in the preview window and a full repaint, at the fitted zoom;
//  - SelectionReportFirstPage: the report of the selection up to its first page shown: the
//    window made, 5,000 rows generated, the count, visibility and column widths set, the
//    window shown and painted.
// Peak memory is the whole process's (data file, tree and all) as getrusage reports it.
#include <QApplication>
#include <QTableView>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "base/ProgramFolder.h"
#include "base/SettingsStore.h"
#include "reports/LabelsForm.h"
#include "reports/PreviewForm.h"
#include "reports/PreviewPageView.h"
#include "reports/ReportForm.h"
#include "support/RecordingOverlay.h"
#include "targeting/TargetSession.h"

namespace {

constexpr int kChecked = 20000;

long PeakMemoryMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// "USA Media" loaded from the build's program folder, its first 20,000 records checked.
TTargetSession& Session() {
  static TRecordingOverlay overlay;
  static TTargetSession* session = [] {
    SetProgramFolder(QStringLiteral(QC_BIN_DIR));
    auto* s = new TTargetSession(overlay);
    s->DiscoverDataFiles();
    s->SelectDataFile(QStringLiteral("USA Media"));
    s->DataFileChange();
    TMediaTree& tree = s->Selection().Tree();
    int checked = 0;
    for (int node = 0; node < tree.Count() && checked < kChecked; ++node)
      if (tree.IsRecord(node)) {
        tree.SetState(node, TCheckState::Checked);
        ++checked;
      }
    return s;
  }();
  return *session;
}

TRecordingOverlay& Overlay() {
  static TRecordingOverlay overlay;
  return overlay;
}

TLabelsForm& LabelsForm() {
  static TSettingsStore settings;
  static TLabelsForm* form = [] {
    auto* f = new TLabelsForm(Session(), settings);
    f->PrepareList();
    f->PrepareShow();
    f->LayoutChosen(1);  // "5160 Address": 3 x 10
    return f;
  }();
  return *form;
}

void BM_LabelsLayOut(benchmark::State& state) {
  TLabelsForm& form = LabelsForm();
  for (auto _ : state) {
    if (!form.LayOutForPrint()) state.SkipWithError("nothing laid out");
    benchmark::DoNotOptimize(form.PP().PageCount());
  }
  state.counters["labels"] = double(Session().Tree().SelectedRecords().size());
  state.counters["sheets"] = form.PP().PageCount();
  state.counters["dpi"] = form.PP().Device().DpiX;
  state.counters["peak_MiB"] = double(PeakMemoryMiB());
}
BENCHMARK(BM_LabelsLayOut)->Unit(benchmark::kMillisecond)->MinTime(5);

void BM_LabelsPaging(benchmark::State& state) {
  TLabelsForm& form = LabelsForm();
  if (form.PP().PageCount() == 0) form.LayOutForPrint();
  TPreviewForm preview(form.PP());
  preview.show();
  preview.SetZoom(zoFitToPage);
  QApplication::processEvents();
  for (auto _ : state) {
    if (preview.CurrentPage() + 1 >= form.PP().PageCount())
      preview.FirstPage();
    else
      preview.NextPage();
    preview.PageView()->repaint();
  }
  state.counters["sheets"] = form.PP().PageCount();
  state.counters["view_px"] = preview.PageView()->PageRect().width();
}
BENCHMARK(BM_LabelsPaging)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_SelectionReportFirstPage(benchmark::State& state) {
  TTargetSession& session = Session();
  int rows = 0;
  bool next = false;
  for (auto _ : state) {
    TReportForm form(session);
    form.Report().GenerateSelectionPage(0, Overlay());
    form.PrepareShow();
    form.show();
    form.Grid()->viewport()->repaint();
    QApplication::processEvents();
    rows = form.Report().RowCountOfData();
    next = form.Report().HasNextPage();
    state.PauseTiming();
    form.hide();
    state.ResumeTiming();
  }
  state.counters["rows"] = rows;
  state.counters["next_page"] = next;
  state.counters["peak_MiB"] = double(PeakMemoryMiB());
}
BENCHMARK(BM_SelectionReportFirstPage)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

// The print preview on a 1 MiB release: paginating it into recorded pages (copy, layout and
// recording), and paging through the preview window one page at a time (page change and a
// full repaint of the page at the fitted zoom and at 100%).
// Without arguments pages are recorded against the screen (no printer); with --printer
// against Debian's PDF printer (1200 dpi) in a private cupsd, as on a machine with a printer.
#include <QApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <cstring>
#include <sys/resource.h>

#include "CupsSpooler.h"
#include "reports/PreviewForm.h"
#include "reports/PreviewPageView.h"
#include "reports/PreviewPrinter.h"
#include "reports/ReleasePrinting.h"
#include "support/TestEnvironment.h"

namespace {

constexpr int kReleaseChars = 1 << 20;

// A release as the editor holds it: a centred headline, paragraphs with bold, italic,
// underlined and coloured runs in a few sizes, repeated to 1 MiB of text.
const QTextDocument& Release() {
  static QTextDocument* document = [] {
    auto* doc = new QTextDocument;
    QTextCursor cursor(doc);
    QTextCharFormat plain;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat italic;
    italic.setFontItalic(true);
    QTextCharFormat link;
    link.setForeground(Qt::blue);
    link.setFontUnderline(true);
    QTextCharFormat headline;
    headline.setFontPointSize(16);
    headline.setFontWeight(QFont::Bold);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    QTextBlockFormat left;
    int section = 0;
    while (doc->characterCount() < kReleaseChars) {
      ++section;
      cursor.insertBlock(centred);
      cursor.insertText(QStringLiteral("Larkspur announces harbour office number %1").arg(section), headline);
      for (int p = 0; p < 4; ++p) {
        cursor.insertBlock(left);
        cursor.insertText(QStringLiteral("BOSTON - The company said on Monday that editors can "
                                         "reach its press desk by mail and telephone from today. "),
                          plain);
        cursor.insertText(QStringLiteral("The new office "), bold);
        cursor.insertText(QStringLiteral("opens at nine o'clock"), italic);
        cursor.insertText(QStringLiteral(" and serves newsrooms along the coast; details at "), plain);
        cursor.insertText(QStringLiteral("http://example.com/harbour"), link);
        cursor.insertText(QStringLiteral(". Reporters may book interviews, tours of the building and "
                                         "briefings on the company's plans for the coming year."),
                          plain);
      }
    }
    return doc;
  }();
  return *document;
}

long PeakMemoryMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

void BM_PaginateRelease(benchmark::State& state) {
  const QTextDocument& release = Release();
  TPreviewPrinter pp;
  for (auto _ : state) {
    LayOutRelease(pp, release);
    benchmark::DoNotOptimize(pp.PageCount());
  }
  state.counters["pages"] = pp.PageCount();
  state.counters["chars"] = release.characterCount();
  state.counters["dpi"] = pp.Device().DpiX;
  state.counters["peak_MiB"] = double(PeakMemoryMiB());
}
BENCHMARK(BM_PaginateRelease)->Unit(benchmark::kMillisecond)->MinTime(3);

// One step: the next page (from the last back to the first) and a full repaint.
void PageThrough(benchmark::State& state, TZoomOption zoom, double scale) {
  TPreviewPrinter pp;
  LayOutRelease(pp, Release());
  TPreviewForm form(pp);
  form.show();
  form.SetZoom(zoom, scale);
  QApplication::processEvents();
  for (auto _ : state) {
    if (form.CurrentPage() + 1 >= pp.PageCount())
      form.FirstPage();
    else
      form.NextPage();
    form.PageView()->repaint();
  }
  state.counters["pages"] = pp.PageCount();
  state.counters["view_px"] = form.PageView()->PageRect().width();
}

void BM_PagingFitToPage(benchmark::State& state) { PageThrough(state, zoFitToPage, 1); }
BENCHMARK(BM_PagingFitToPage)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_PagingAt100Percent(benchmark::State& state) { PageThrough(state, zoCustom, 1); }
BENCHMARK(BM_PagingAt100Percent)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  bool printer = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--printer") == 0)
      printer = true;
    else
      args.push_back(argv[i]);
  }
  int count = int(args.size());
  SetUpPrivateUserFolders();
  TCupsSpooler spooler;
  if (printer) {
    QString error;
    if (!spooler.Start(&error)) {
      fprintf(stderr, "bench_reports: no spooler: %s\n", qPrintable(error));
      return 1;
    }
  } else {
    // Whatever printers the machine has, pages are recorded against the screen.
    qputenv("CUPS_SERVER", "/nonexistent/quillcast-no-spooler.sock");
  }
  QApplication app(count, args.data());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

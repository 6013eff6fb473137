// The Compose step on a 1 MiB rich-text release (about 150 pages): loading it into the editor
// from the project's RTF, saving it, AssemblePreview into the Blast view, the HTML and the
// plain-text body a mailing sends, and typing a character at the end of the release (from the
// key event until every event it caused has been handled, painting and the red underlining of
// misspelt words included).
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QAbstractTextDocumentLayout>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

#include "compose/ComposePage.h"
#include "compose/SpellChecker.h"
#include "compose/SpellHighlighter.h"

namespace {

constexpr size_t kReleaseBytes = 1 << 20;

// A release as the editor saves it: headings, emphasis, colour, sizes, accents, bullets, web
// addresses, repeated to 1 MiB.
const QByteArray& ReleaseRtf() {
  static const QByteArray rtf = [] {
    std::string text =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}"
        "{\\f1\\fnil\\fcharset0 Courier New;}{\\f2\\fnil\\fcharset2 Symbol;}}\r\n"
        "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue0;}\r\n"
        "\\viewkind4\\uc1\\pard\\f0\\fs20 ";
    const std::string paragraphs =
        "\\pard\\qc\\fs28\\b Quillcast announces a caf\\'e9 for press people\\par\r\n"
        "\\pard\\fs20\\b0 The company said on Monday that its \\i new\\i0  service, \\ul available "
        "today\\ulnone , lets editors \\cf1 reach\\cf2  every desk at once. More at "
        "www.larkspur.example/news and https://example.org/press for the details of the "
        "launch, the prices and the people behind it.\\par\r\n"
        "\\pard{\\pntext\\f2\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf2\\pnindent0{\\pntxtb\\'b7}}"
        "\\fi-360\\li360 First point with \\strike old\\strike0  text\\par\r\n"
        "{\\pntext\\f2\\'b7\\tab}Second point \\f1 in code\\f0\\tab done\\par\r\n"
        "\\pard\\qr\\ldblquote Quoted\\rdblquote  na\\'efve\\par\r\n";
    while (text.size() + paragraphs.size() < kReleaseBytes) text += paragraphs;
    return QByteArray::fromStdString(text + "}\r\n");
  }();
  return rtf;
}

TContactBlock Contact() {
  TContactBlock c;
  c.Company = "Larkspur Ltd";
  c.Contact = "Jane Roe";
  c.Address1 = "12 Main St";
  c.City = "Springfield";
  c.State = "IL";
  c.Zip = "62701";
  c.EMail = "press@larkspur.example";
  return c;
}

const QString kNotice = QStringLiteral("REMOVE INFORMATION:\r\n\r\nReply with \"remove\".\r\n");

// A checker of Debian's en_US dictionary (the main dictionary of the program), with a personal
// word list in a scratch folder.
std::unique_ptr<TSpellChecker> MakeChecker() {
  static QTemporaryDir personal;
  return std::make_unique<TSpellChecker>(
      TDictionaryInfo{QStringLiteral("en_US"), QStringLiteral("/usr/share/hunspell/en_US.aff"),
                      QStringLiteral("/usr/share/hunspell/en_US.dic")},
      personal.path());
}

// Runs the event loop until nothing is left to do (the spelling marks, the layout in steps).
void Settle() {
  for (int i = 0; i < 50; ++i) {
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    QTest::qWait(2);
  }
}

// A shown Compose page and Blast view holding the release, with the red underlining on when
// `spelling`.
struct TComposeFixture {
  TComposePage page;
  QTextEdit preview;
  std::unique_ptr<TSpellChecker> checker;
  TComposeFixture(bool plain = false, bool spelling = false) {
    if (spelling) {
      checker = MakeChecker();
      page.SetSpellChecker(checker.get());
    }
    preview.setReadOnly(true);
    page.SetMessagePreview(&preview);
    page.resize(660, 450);
    preview.resize(660, 400);
    page.show();
    preview.show();
    if (plain) page.SetFormatChoices(false, true);
    page.SetMessageRtf(ReleaseRtf());
    page.HeadLine()->setText("Quillcast launches");
    // Lay the whole release out, as the view does in steps after it was loaded.
    QTextDocument* doc = page.MyMessage()->document();
    doc->documentLayout()->blockBoundingRect(doc->lastBlock());
    Settle();
    // The first marking of the whole release runs in slices from the event loop; typing is
    // measured once it has ended.
    while (page.SpellHighlighter()->IsMarking()) Settle();
  }
};

// Loading with the red underlining on: the release is read, laid out and every word checked.
void BM_LoadReleaseSpelling(benchmark::State& state) {
  TComposeFixture f(false, true);
  for (auto _ : state) {
    f.page.SetMessageRtf(ReleaseRtf());
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_LoadReleaseSpelling)->Unit(benchmark::kMillisecond);

void BM_LoadRelease(benchmark::State& state) {
  TComposePage page;
  for (auto _ : state) page.SetMessageRtf(ReleaseRtf());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ReleaseRtf().size());
}
BENCHMARK(BM_LoadRelease)->Unit(benchmark::kMillisecond);

// The same into the editor on screen (a project opened while the Compose step is in front).
void BM_LoadReleaseShown(benchmark::State& state) {
  TComposeFixture f;
  for (auto _ : state) f.page.SetMessageRtf(ReleaseRtf());
}
BENCHMARK(BM_LoadReleaseShown)->Unit(benchmark::kMillisecond);

void BM_SaveRelease(benchmark::State& state) {
  TComposePage page;
  page.SetMessageRtf(ReleaseRtf());
  for (auto _ : state) benchmark::DoNotOptimize(page.MessageRtf().size());
}
BENCHMARK(BM_SaveRelease)->Unit(benchmark::kMillisecond);

void BM_AssemblePreview(benchmark::State& state) {
  TComposeFixture f(state.range(0) == 1);
  for (auto _ : state) f.page.AssemblePreview(Contact(), TContactPosition::Top, true, kNotice);
  state.SetLabel(state.range(0) == 1 ? "plain text, wrapped view" : "rich text");
}
BENCHMARK(BM_AssemblePreview)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The assembly alone, into a document no view shows.
void BM_AssembleDocument(benchmark::State& state) {
  TComposePage page;
  page.SetMessageRtf(ReleaseRtf());
  TReleaseParts parts;
  parts.Body = page.MyMessage()->document();
  parts.Headline = "Quillcast launches";
  parts.Contact = Contact();
  parts.IncludeNotice = true;
  parts.RemoveNotice = kNotice;
  QTextDocument assembled;
  for (auto _ : state) AssemblePreview(parts, assembled);
}
BENCHMARK(BM_AssembleDocument)->Unit(benchmark::kMillisecond);

void BM_HtmlBody(benchmark::State& state) {
  TComposeFixture f;
  f.page.AssemblePreview(Contact(), TContactPosition::Top, true, kNotice);
  size_t lines = 0;
  for (auto _ : state) lines = f.page.ReleaseMessage().BodyLines.size();
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_HtmlBody)->Unit(benchmark::kMillisecond);

void BM_PlainBody(benchmark::State& state) {
  TComposeFixture f(true);
  f.page.AssemblePreview(Contact(), TContactPosition::Top, true, kNotice);
  size_t lines = 0;
  for (auto _ : state) lines = f.page.ReleaseMessage().BodyLines.size();
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_PlainBody)->Unit(benchmark::kMillisecond);

// One key press at the end of the release, from the event to the end of all it caused.
void BM_TypeAtEnd(benchmark::State& state) {
  TComposeFixture f(state.range(0) == 1, state.range(1) == 1);
  QTextEdit* editor = f.page.MyMessage();
  editor->setFocus();
  editor->moveCursor(QTextCursor::End);
  QApplication::processEvents();
  std::vector<double> ms;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(editor, Qt::Key_A);
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    const double elapsed = clock.nsecsElapsed() / 1e6;
    ms.push_back(elapsed);
    state.SetIterationTime(elapsed / 1000.0);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.counters["max_ms"] = ms.back();
  state.SetLabel(std::string(state.range(0) == 1 ? "plain text" : "rich text") +
                 (state.range(1) == 1 ? ", red underlining on" : ", no spell checker"));
}
BENCHMARK(BM_TypeAtEnd)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

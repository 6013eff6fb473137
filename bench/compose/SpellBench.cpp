// Spell checking on a 1 MiB rich-text release (about 150 pages) in a shown QTextEdit: a key typed
// at the end with the red underlining on and off (the whole keystroke: key event, marking,
// layout and a repaint), the first marking of the whole document, a Spell Checking walk over it,
// and the hunspell program on the same text as the peer.
#include "compose/SpellCheckSession.h"
#include "compose/SpellChecker.h"
#include "compose/SpellHighlighter.h"

#include "base/ProgramFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>

namespace {

constexpr int kReleaseChars = 1 << 20;

QString DictionaryFile() { return QStringLiteral(QC_BIN_DIR "/American.adm.dic"); }

// Words of the main dictionary (flags cut off), lower-case ones only, so the text reads as
// common prose to the checker.
QStringList Vocabulary() {
  QStringList words;
  QFile dic(DictionaryFile());
  if (!dic.open(QIODevice::ReadOnly)) return words;
  dic.readLine();  // the count
  while (!dic.atEnd()) {
    const QString line = QString::fromUtf8(dic.readLine()).trimmed();
    const QString word = line.section(QLatin1Char('/'), 0, 0);
    if (word.size() >= 2 && word.size() <= 10 && word.at(0).isLower() && !word.contains('\''))
      words << word;
  }
  return words;
}

// A release of about 1 MiB: paragraphs of sentences from 4,000 dictionary words, one word in
// fifty misspelt (two letters swapped), every seventh word bold or italic.
QString ReleaseHtml() {
  const QStringList all = Vocabulary();
  std::mt19937 random(150);
  QStringList words;
  for (int i = 0; i < 4000 && !all.isEmpty(); ++i) words << all[static_cast<int>(random() % all.size())];
  QString html;
  html.reserve(kReleaseChars * 2);
  int chars = 0;
  while (chars < kReleaseChars && !words.isEmpty()) {
    html += QLatin1String("<p>");
    for (int sentence = 0; sentence < 6; ++sentence) {
      const int length = 8 + static_cast<int>(random() % 12);
      for (int w = 0; w < length; ++w) {
        QString word = words[static_cast<int>(random() % words.size())];
        if (random() % 50 == 0 && word.size() > 3) std::swap(word[1], word[2]);
        if (w == 0) word[0] = word[0].toUpper();
        const int style = static_cast<int>(random() % 7);
        const QString piece = style == 0 ? "<b>" + word + "</b>" : style == 1 ? "<i>" + word + "</i>" : word;
        html += piece;
        html += w + 1 < length ? QLatin1String(" ") : QLatin1String(". ");
        chars += static_cast<int>(word.size()) + 1;
      }
    }
    html += QLatin1String("</p>\n");
    chars += 1;
  }
  return html;
}

const QString& Release() {
  static const QString html = ReleaseHtml();
  return html;
}

std::unique_ptr<TSpellChecker> Checker() {
  static QTemporaryDir personal;
  return std::make_unique<TSpellChecker>(TSpellChecker::MainDictionary(QStringLiteral(QC_BIN_DIR)),
                                         personal.path());
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// One key typed at the end of the shown release: key press and release, the marking of its
// paragraph, the layout, and a repaint of the editor, timed together. Arg 1: underlining on.
void BM_TypeAtEndOf1MiB(benchmark::State& state) {
  const bool underline = state.range(0) != 0;
  auto checker = Checker();
  QTextEdit editor;
  editor.resize(900, 700);
  editor.setHtml(Release());
  std::unique_ptr<TSpellHighlighter> highlighter;
  if (underline) highlighter = std::make_unique<TSpellHighlighter>(editor.document(), checker.get());
  editor.show();
  editor.moveCursor(QTextCursor::End);
  editor.ensureCursorVisible();
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 3000) QCoreApplication::processEvents();  // first layout and marking
  state.counters["chars"] = editor.document()->characterCount();
  state.counters["pages_A4"] = editor.document()->characterCount() / 7000.0;

  const QString typed = QStringLiteral("the quick brwn fox jumps ovr the lazy dog ");
  std::vector<double> ms;
  int k = 0;
  for (auto _ : state) {
    const QChar c = typed[k++ % typed.size()];
    QElapsedTimer clock;
    clock.start();
    if (c == QLatin1Char(' '))
      QTest::keyClick(&editor, Qt::Key_Space, Qt::NoModifier);
    else
      QTest::keyClick(&editor, c.toLatin1());
    QCoreApplication::processEvents();
    editor.viewport()->repaint();
    ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
  }
  state.counters["p50_ms"] = Percentile(ms, 0.5);
  state.counters["p99_ms"] = Percentile(ms, 0.99);
  state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
}
BENCHMARK(BM_TypeAtEndOf1MiB)->Arg(0)->Arg(1)->Iterations(400)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first marking of the whole shown release, which runs from the event loop in slices: the
// time until every paragraph is marked, and the longest the editor waited for one slice. Arg 0:
// a fresh checker (every word goes to Hunspell once), 1: the words already cached.
void BM_MarkWhole1MiB(benchmark::State& state) {
  QTextEdit editor;
  editor.resize(900, 700);
  editor.setHtml(Release());
  editor.show();
  auto checker = Checker();
  TSpellHighlighter highlighter(editor.document(), nullptr);
  while (highlighter.IsMarking()) QCoreApplication::processEvents();
  double longest = 0;
  int slices = 0;
  for (auto _ : state) {
    state.PauseTiming();
    highlighter.SetChecker(nullptr);
    while (highlighter.IsMarking()) QCoreApplication::processEvents();
    if (state.range(0) == 0) checker = Checker();
    state.ResumeTiming();
    highlighter.SetChecker(checker.get());
    while (highlighter.IsMarking()) {
      QElapsedTimer slice;
      slice.start();
      QCoreApplication::processEvents();
      longest = std::max(longest, static_cast<double>(slice.nsecsElapsed()) / 1e6);
      ++slices;
    }
  }
  state.counters["longest_slice_ms"] = longest;
  state.counters["slices"] = benchmark::Counter(slices, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MarkWhole1MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Every word of the release through the checker with an empty cache, as the first marking and a
// Spell Checking walk do (the walk adds Hunspell's suggestions for each word it stops at).
void BM_CheckEveryWord1MiB(benchmark::State& state) {
  QTextDocument doc;
  doc.setHtml(Release());
  const QString text = doc.toPlainText();
  const QList<TWordSpan> spans = TSpellChecker::WordsOf(text);
  int misspelt = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto checker = Checker();
    state.ResumeTiming();
    misspelt = 0;
    for (const TWordSpan& span : spans)
      if (!checker->IsCorrect(text.mid(span.Start, span.Length))) ++misspelt;
  }
  state.counters["words"] = static_cast<double>(spans.size());
  state.counters["misspelt"] = misspelt;
}
BENCHMARK(BM_CheckEveryWord1MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

// A Spell Checking walk: the time of each stop (finding the next misspelt word and Hunspell's
// suggestions for it), over the first 200 stops of the release.
class TIgnoreSome : public TSpellDecider {
public:
  int Asked = 0;
  TSpellDecision Decide(const TMisspelling&, TSpellChecker&) override {
    return {++Asked < 200 ? TSpellAction::Ignore : TSpellAction::Close, QString()};
  }
};

void BM_WalkStop1MiB(benchmark::State& state) {
  QTextDocument doc;
  doc.setHtml(Release());
  auto checker = Checker();
  int asked = 0;
  qint64 ns = 0;
  for (auto _ : state) {
    TIgnoreSome decider;
    QElapsedTimer clock;
    clock.start();
    RunSpellCheck(doc, *checker, decider);
    ns += clock.nsecsElapsed();
    asked += decider.Asked;
  }
  state.counters["stops"] = asked;
  state.counters["ms_per_stop"] = asked ? static_cast<double>(ns) / 1e6 / asked : 0;
}
BENCHMARK(BM_WalkStop1MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

// The peer: hunspell -l over the same text with the same dictionary, process start included.
void BM_HunspellPeerList1MiB(benchmark::State& state) {
  const QString hunspell = QStandardPaths::findExecutable(QStringLiteral("hunspell"));
  if (hunspell.isEmpty()) {
    state.SkipWithError("hunspell (the program) is not installed");
    return;
  }
  QTextDocument doc;
  doc.setHtml(Release());
  const QByteArray text = doc.toPlainText().toUtf8();
  int listed = 0;
  for (auto _ : state) {
    QProcess process;
    process.start(hunspell, {QStringLiteral("-d"), QStringLiteral(QC_BIN_DIR "/American.adm"),
                             QStringLiteral("-l")});
    process.waitForStarted();
    process.write(text);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    listed = static_cast<int>(process.readAllStandardOutput().count('\n'));
  }
  state.counters["misspelt"] = listed;
}
BENCHMARK(BM_HunspellPeerList1MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  SetProgramFolder(QStringLiteral(QC_BIN_DIR));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

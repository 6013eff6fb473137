// Throughput on a 1 MiB release: TScrooge (the mail body conversion), TRtfReader into a
// QTextDocument and TRtfWriter out of it; unrtf --html on the same bytes as the peer.
#include "compose/RtfReader.h"
#include "compose/RtfWriter.h"
#include "compose/Scrooge.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <benchmark/benchmark.h>

namespace {

// 1 << 20 = 1,048,576 bytes. Release() stays under this before its closing brace.
constexpr size_t kReleaseBytes = 1 << 20;

// A release as the editor saves it: paragraphs with emphasis, colour, sizes, accents, bullets
// and a typed link, repeated to 1 MiB.
const std::string& Release() {
  // Built once on the first call, so the benchmarks share it and none of them times its
  // construction.
  static const std::string rtf = [] {
    std::string text =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}"
        "{\\f1\\fnil\\fcharset0 Courier New;}{\\f2\\fnil\\fcharset2 Symbol;}}\r\n"
        "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue0;}\r\n"
        "\\viewkind4\\uc1\\pard\\f0\\fs20 ";
    const std::string paragraphs =
        "\\pard\\qc\\fs28\\b Quillcast announces a caf\\'e9 for press people\\par\r\n"
        "\\pard\\fs20\\b0 The company said on Monday that its \\i new\\i0  service, \\ul available "
        "today\\ulnone , lets editors \\cf1 reach\\cf2  every desk \\endash  at once. See "
        "<a href=\"http://example.com/news.htm\">the news page</a> & more.\\par\r\n"
        "\\pard{\\pntext\\f2\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf2\\pnindent0{\\pntxtb\\'b7}}"
        "\\fi-360\\li360 First point with \\strike old\\strike0  text\\par\r\n"
        "{\\pntext\\f2\\'b7\\tab}Second point \\f1 in code\\f0\\tab done\\par\r\n"
        "\\pard\\qr\\ldblquote Quoted\\rdblquote  \\u9731 ? na\\'efve\\par\r\n";
    while (text.size() + paragraphs.size() < kReleaseBytes) text += paragraphs;
    // The loop adds a block only while the sum stays below the limit, so the result is under 1 MiB
    // plus the closing "}\r\n" that ends the group opened by {\rtf1.
    return text + "}\r\n";
  }();
  return rtf;
}

void BM_ScroogeRelease(benchmark::State& state) {
  TScrooge scrooge;
  const std::string& rtf = Release();
  for (auto _ : state) benchmark::DoNotOptimize(scrooge.RtfToHtml(rtf));
  // Throughput counts RTF input bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rtf.size()));
}
BENCHMARK(BM_ScroogeRelease)->Unit(benchmark::kMillisecond);

void BM_RtfReaderRelease(benchmark::State& state) {
  const QByteArray rtf = QByteArray::fromStdString(Release());
  for (auto _ : state) {
    // A new document each iteration means Read always starts from an empty document, and the
    // construction is timed with it.
    QTextDocument doc;
    TRtfReader::Read(rtf, doc);
    benchmark::DoNotOptimize(doc.characterCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rtf.size()));
}
BENCHMARK(BM_RtfReaderRelease)->Unit(benchmark::kMillisecond);

void BM_RtfWriterRelease(benchmark::State& state) {
  QTextDocument doc;
  // The release is read once, outside the loop, so only writing is timed.
  TRtfReader::Read(QByteArray::fromStdString(Release()), doc);
  qsizetype written = 0;
  for (auto _ : state) written += TRtfWriter::Write(doc).size();
  // Unlike the other cases, throughput here counts the RTF bytes written, not the bytes read.
  state.SetBytesProcessed(written);
}
BENCHMARK(BM_RtfWriterRelease)->Unit(benchmark::kMillisecond);

// The peer: unrtf's RTF-to-HTML conversion of the same file, process start included.
void BM_UnrtfPeerRelease(benchmark::State& state) {
  const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
  if (unrtf.isEmpty()) {
    state.SkipWithError("unrtf is not installed");
    return;
  }
  // The temporary folder and its file are removed when `dir` leaves scope.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("release.rtf"));
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(Release().data(), static_cast<qint64>(Release().size()));
  file.close();
  for (auto _ : state) {
    QProcess process;
    process.start(unrtf, {QStringLiteral("--html"), path});
    // A timeout of -1 waits as long as unrtf takes.
    process.waitForFinished(-1);
    benchmark::DoNotOptimize(process.readAllStandardOutput().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Release().size()));
}
// Real time, because the child process's work is not in this thread's CPU time.
BENCHMARK(BM_UnrtfPeerRelease)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // QTextDocument needs a QGuiApplication for fonts and layout. The offscreen platform set above
  // lets this run without a display.
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

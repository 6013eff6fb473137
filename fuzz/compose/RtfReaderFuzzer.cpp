// Arbitrary bytes through TRtfReader into a QTextDocument. Whatever it reads, writing that
// document, reading the RTF back and writing again must give the same bytes.
#include "compose/RtfReader.h"
#include "compose/RtfWriter.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdlib>

// Each document frees several hundred kilobytes of Qt objects. AddressSanitizer holds freed
// memory back in its quarantine (256 MB by default) and its allocator keeps the pages of every
// size class it ever used, so the default quarantine alone takes the process past the 512 MB
// this fuzzer runs with, although the reader and writer free all they allocate (LeakSanitizer,
// heaptrack and valgrind find nothing). A smaller quarantine still catches use after free of
// the recent documents.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "fuzz_rtf_reader";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QTextDocument doc;
  TRtfReader::Read(bytes, doc);
  for (TRichTextMode mode : {TRichTextMode::Rich, TRichTextMode::Plain}) {
    const QByteArray first = TRtfWriter::Write(doc, mode);
    QTextDocument reread;
    TRtfReader::Read(first, reread);
    if (TRtfWriter::Write(reread, mode) != first) std::abort();
  }
  return 0;
}

// Arbitrary bytes through TRtfReader into a QTextDocument. Whatever it reads, writing that
// document, reading the RTF back and writing again must give the same bytes.
#include "compose/RtfReader.h"
#include "compose/RtfWriter.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdlib>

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

// Hostile import files through the reader, the record cutting, the line splitter and the
// title recognition. The first byte picks the delimiter (low two bits) and whether the bytes
// also go through a file (high four bits zero); the rest is the file. Checks: the file
// read from disk decodes as the bytes do; cutting loses and adds nothing (records joined by LF
// give the text with its line breaks as LF); the splitter object and function agree; fields
// written back quoted (quotation marks doubled) split into the same fields.
#include "targeting/CSVStringInfo.h"
#include "targeting/ImportFields.h"
#include "targeting/ImportFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

// The text with every CR LF and lone CR written as LF, and one final line break left off.
std::string Normalised(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string Quoted(const std::vector<std::string>& fields, char delimiter) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line.push_back(delimiter);
    line.push_back('"');
    for (char c : fields[i]) {
      if (c == '"') line.push_back('"');
      line.push_back(c);
    }
    line.push_back('"');
  }
  return line;
}

const std::string& ScratchFile() {
  static const std::string path = "/tmp/qc-fuzz-import-" + std::to_string(getpid());
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char kDelimiters[] = {',', '\t', ';', '|'};
  const char delimiter = kDelimiters[data[0] % 4];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const TImportText text = DecodeImportBytes(bytes);
  Check(text.replaced <= text.text.size(), "more replaced than written");
  if (text.encoding == TImportEncoding::Bytes) {
    Check(text.text == bytes || "\xEF\xBB\xBF" + text.text == bytes, "bytes not taken as they are");
  }
  // Through a file now and then: files cost the fuzzer more than the rest together.
  FILE* f = (data[0] & 0xF0) == 0 ? std::fopen(ScratchFile().c_str(), "wb") : nullptr;
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const TImportText read = ReadImportFile(ScratchFile());
    Check(read.text == text.text && read.replaced == text.replaced, "file and bytes differ");
  }

  const std::vector<std::string> records = SplitImportLines(text.text, delimiter);
  std::string joined;
  for (size_t i = 0; i < records.size(); ++i) {
    if (i) joined.push_back('\n');
    joined += records[i];
    Check(records[i].find('\r') == std::string::npos, "CR inside a record");
  }
  Check(joined == Normalised(text.text), "cutting lost or added text");
  const std::vector<std::string> plain = SplitPlainLines(text.text);
  Check(plain.size() >= records.size(), "fewer lines than records");

  TCSVStringInfo csv;
  csv.SetDelimitChar(delimiter);
  for (size_t r = 0; r < records.size(); ++r) {
    const std::string& record = records[r];
    csv.SetSourceString(record);
    Check(csv.Error() == record.empty(), "error flag");
    Check(csv.FieldList() == SplitDelimited(record, delimiter), "object and function differ");
    if (!csv.FieldList().empty()) {
      Check(SplitDelimited(Quoted(csv.FieldList(), delimiter), delimiter) == csv.FieldList(),
            "quoted fields do not split back");
    }
    if (r >= 4) continue;  // only a first line is ever read for titles
    const TTitleLine titles = RecogniseTitleLine(csv.FieldList());
    Check(titles.mapping.size() == csv.FieldList().size(), "mapping size");
    bool taken[kImportFieldCount] = {};
    for (TImportField f : titles.mapping) {
      if (f == TImportField::Select) continue;
      Check(!taken[int(f)], "one field mapped twice");
      taken[int(f)] = true;
    }
  }
  return 0;
}

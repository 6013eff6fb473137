// Hostile table file sets: the input describes the files of one table, which is then opened
// read-only and for writing, walked, verified, changed and closed. Every failure must be a
// refusal with a message (EQuillcastError), never a crash or a hang.
// Input: patches [file id: 1 byte][offset / 16: 2 bytes][length: 1 byte][bytes], each writing
// its bytes at the offset of a zero-filled file (length 0 only makes the file that long); file
// ids 0 to 6 stand for .mti, .MTD, .ma1, .ma2, .mb1, .mb2 and .blb.
#include "storage/tables/MiniTable.h"
#include "storage/tables/TableEngine.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* kExtensions[] = {".mti", ".MTD", ".ma1", ".ma2", ".mb1", ".mb2", ".blb"};

const fs::path& Folder() {
  static fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("qc-table-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

std::string Lay(const uint8_t* data, size_t size) {
  std::string files[7];
  bool present[7] = {};
  size_t pos = 0;
  while (pos + 4 <= size) {
    unsigned id = data[pos] % 7;
    size_t offset = size_t(data[pos + 1] | (data[pos + 2] << 8)) * 16;
    size_t length = std::min<size_t>(data[pos + 3], size - pos - 4);
    pos += 4;
    present[id] = true;
    std::string& file = files[id];
    if (file.size() < offset + length) file.resize(offset + length, '\0');
    file.replace(offset, length, reinterpret_cast<const char*>(data + pos), length);
    pos += length;
  }
  for (int id = 0; id < 7; ++id) {
    fs::path path = Folder() / (std::string("t") + kExtensions[id]);
    fs::remove(path);
    if (!present[id]) continue;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(files[id].data(), std::streamsize(files[id].size()));
  }
  return (Folder() / "t.mti").string();
}

void Walk(TmtbDBEng& engine) {
  int steps = 0;
  for (bool more = engine.First(); more && steps < 2000; more = engine.Next(), ++steps) {
    const uint8_t* record = engine.CurrentRecord();
    for (int f = 0; f < engine.FieldCount(); ++f) {
      if (IsBlobType(engine.Field(f).type)) engine.ReadBlob(record, f);
    }
  }
  engine.Verify();
}

void ReadOnly(const std::string& path) {
  TmtbDBEng engine;
  if (engine.Open(path, true) != 0) return;
  try {
    Walk(engine);
    engine.Last();
    engine.Prior();
    engine.MoveToPosition(engine.Count() / 2 + 1);
  } catch (const EQuillcastError&) {
  }
}

void Writable(const std::string& path) {
  TmtbDBEng engine;
  if (engine.Open(path, false) != 0) return;
  try {
    Walk(engine);
    std::vector<uint8_t> record(size_t(engine.RecordLength()), 0);
    engine.Insert(record.data());
    engine.BeginEdit();
    engine.Update(record.data());
    engine.Delete();
  } catch (const EQuillcastError&) {
  }
  try {
    engine.Close();
  } catch (const EQuillcastError&) {
  }
}

void Component(const std::string& path) {
  TMiniTable table;
  table.SetTableName(path);
  table.SetReadOnly(true);
  try {
    table.Open();
    int steps = 0;
    for (table.First(); !table.AtEnd() && steps < 500; table.Next(), ++steps) {
      for (int f = 0; f < table.FieldCount(); ++f) table.FieldAt(f).DisplayText();
    }
    if (table.FieldCount() > 0) table.Locate(table.FieldAt(0).FieldName(), {int64_t(1)});
  } catch (const EQuillcastError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = Lay(data, size);
  ReadOnly(path);
  Component(path);
  Writable(path);
  return 0;
}

#include "reports/XlsWriter.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "core/Errors.h"
#include "core/LittleEndian.h"

namespace {

constexpr size_t kMaxRows = 65536;
constexpr size_t kMaxColumns = 256;
constexpr size_t kMaxRecordData = 8224;
constexpr uint16_t kCellXf = 15;
constexpr size_t kMaxBuckets = 128;  // EXTSST entries

using LittleEndian::Append;

void Set32(std::string& out, size_t at, uint32_t v) { LittleEndian::Store<uint32_t>(&out[at], v); }

void Record(std::string& out, uint16_t type, const std::string& data) {
  Append<uint16_t>(out, type);
  Append<uint16_t>(out, static_cast<uint32_t>(data.size()));
  out += data;
}

std::string Bof(uint16_t kind) {
  std::string d;
  Append<uint16_t>(d, 0x0600);  // BIFF8
  Append<uint16_t>(d, kind);    // 0x0005 globals, 0x0010 worksheet
  Append<uint16_t>(d, 0x0DBB);  // build
  Append<uint16_t>(d, 0x07CC);  // year
  Append<uint32_t>(d, 0);
  Append<uint32_t>(d, 0x0006);
  return d;
}

// A string with an 8-bit length, characters stored one byte each (Latin-1 code points).
std::string ShortString(const std::string& text) {
  std::string d;
  const std::string t = text.substr(0, 255);
  d.push_back(char(t.size()));
  d.push_back(0);
  return d + t;
}

void Globals(std::string& out, const std::string& sheetName, size_t& boundSheetOffsetAt) {
  Record(out, 0x0809, Bof(0x0005));
  {
    std::string d;
    Append<uint16_t>(d, 1200);
    Record(out, 0x0042, d);
  }  // CODEPAGE: Unicode strings
  {
    std::string d;  // WINDOW1
    for (uint32_t v : {0u, 0u, 0x3000u, 0x2000u, 0x0038u, 0u, 0u, 1u, 0x0258u}) Append<uint16_t>(d, v);
    Record(out, 0x003D, d);
  }
  for (int i = 0; i < 5; ++i) {
    std::string d;  // FONT: Arial 10 (index 4 is never used by convention, still present)
    Append<uint16_t>(d, 200);
    Append<uint16_t>(d, 0);
    Append<uint16_t>(d, 0x7FFF);
    Append<uint16_t>(d, 400);
    Append<uint16_t>(d, 0);
    d.append(4, '\0');
    d += ShortString("Arial");
    Record(out, 0x0031, d);
  }
  for (int i = 0; i < 16; ++i) {
    std::string d;  // XF: fifteen style records, then the one all cells use
    Append<uint16_t>(d, 0);                         // font
    Append<uint16_t>(d, 0);                         // number format: General
    Append<uint16_t>(d, i < 15 ? 0xFFF5 : 0x0001);  // style XF / cell XF with parent 0
    d.push_back(0x20);                        // bottom aligned
    d.push_back(0);
    d.push_back(0);
    d.push_back(char(i < 15 ? 0xF4 : 0x00));
    Append<uint32_t>(d, 0);
    Append<uint32_t>(d, 0);
    Append<uint16_t>(d, 0x20C0);
    Record(out, 0x00E0, d);
  }
  {
    std::string d;
    Append<uint16_t>(d, 0x8000);
    d.push_back(0);
    d.push_back(char(0xFF));
    Record(out, 0x0293, d);
  }
  {
    std::string d;  // BOUNDSHEET: the sheet's stream offset is filled in later
    Append<uint32_t>(d, 0);
    Append<uint16_t>(d, 0);
    d += ShortString(sheetName);
    boundSheetOffsetAt = out.size() + 4;
    Record(out, 0x0085, d);
  }
}

// SST with CONTINUE records, and EXTSST pointing at the first string of every bucket. A bucket
// holds at least 8 strings, and more when that keeps the buckets at 128, so that EXTSST stays
// one record of at most 1026 bytes (its length field has 16 bits; at 8 strings a bucket 65,529
// strings would overflow it).
void SharedStrings(std::string& out, const std::vector<const std::string*>& unique,
                   uint32_t total) {
  struct TBucket { uint32_t streamPos; uint16_t offsetInRecord; };
  const size_t perBucket = std::clamp<size_t>((unique.size() + kMaxBuckets - 1) / kMaxBuckets, 8, 0xFFFF);
  std::vector<TBucket> buckets;
  std::string data;
  Append<uint32_t>(data, total);
  Append<uint32_t>(data, static_cast<uint32_t>(unique.size()));
  uint16_t type = 0x00FC;
  auto flush = [&] {
    Record(out, type, data);
    data.clear();
    type = 0x003C;
  };
  for (size_t i = 0; i < unique.size(); ++i) {
    const std::string& s = *unique[i];
    // The 3-byte string header never splits; a record ending with it would carry no character.
    if (data.size() + 3 + (s.empty() ? 0 : 1) > kMaxRecordData) flush();
    if (i % perBucket == 0 && buckets.size() < kMaxBuckets)
      buckets.push_back({static_cast<uint32_t>(out.size() + 4 + data.size()),
                         static_cast<uint16_t>(4 + data.size())});
    Append<uint16_t>(data, static_cast<uint32_t>(s.size()));
    data.push_back(0);  // one byte per character
    size_t done = 0;
    while (done < s.size()) {
      const size_t room = kMaxRecordData - data.size();
      const size_t take = std::min(room, s.size() - done);
      data.append(s, done, take);
      done += take;
      if (done < s.size()) {
        flush();
        data.push_back(0);  // a continued string repeats its option byte
      }
    }
  }
  flush();
  std::string ext;
  Append<uint16_t>(ext, static_cast<uint32_t>(perBucket));
  for (const TBucket& b : buckets) {
    Append<uint32_t>(ext, b.streamPos);
    Append<uint16_t>(ext, b.offsetInRecord);
    Append<uint16_t>(ext, 0);
  }
  Record(out, 0x00FF, ext);
}

std::string WorkbookStream(const TTextGrid& rows, const std::string& sheetName) {
  size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  if (rows.size() > kMaxRows || columns > kMaxColumns)
    throw EQuillcastError("A spreadsheet file holds at most 65536 rows and 256 columns; "
                          "save this report as comma-separated or text file instead.");

  std::unordered_map<std::string, uint32_t> index;
  std::vector<const std::string*> unique;
  uint32_t total = 0;
  for (const auto& row : rows)
    for (const std::string& cell : row) {
      if (cell.empty()) continue;
      ++total;
      auto [it, added] = index.emplace(cell, static_cast<uint32_t>(unique.size()));
      if (added) unique.push_back(&it->first);
    }

  std::string out;
  size_t boundSheetOffsetAt = 0;
  Globals(out, sheetName, boundSheetOffsetAt);
  SharedStrings(out, unique, total);
  Record(out, 0x000A, {});

  Set32(out, boundSheetOffsetAt, static_cast<uint32_t>(out.size()));
  Record(out, 0x0809, Bof(0x0010));
  {
    std::string d;  // DIMENSIONS
    Append<uint32_t>(d, 0);
    Append<uint32_t>(d, static_cast<uint32_t>(rows.size()));
    Append<uint16_t>(d, 0);
    Append<uint16_t>(d, static_cast<uint32_t>(columns));
    Append<uint16_t>(d, 0);
    Record(out, 0x0200, d);
  }
  {
    std::string d;  // WINDOW2
    Append<uint16_t>(d, 0x06B6);
    Append<uint16_t>(d, 0);
    Append<uint16_t>(d, 0);
    Append<uint32_t>(d, 0x40);
    Append<uint16_t>(d, 0);
    Append<uint16_t>(d, 0);
    Append<uint32_t>(d, 0);
    Record(out, 0x023E, d);
  }
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) {
      if (rows[r][c].empty()) continue;
      std::string d;  // LABELSST
      Append<uint16_t>(d, static_cast<uint32_t>(r));
      Append<uint16_t>(d, static_cast<uint32_t>(c));
      Append<uint16_t>(d, kCellXf);
      Append<uint32_t>(d, index.at(rows[r][c]));
      Record(out, 0x00FD, d);
    }
  Record(out, 0x000A, {});
  return out;
}

// The compound document: the workbook stream first, then the directory, then the FAT (and,
// for files beyond some 7 MB, DIFAT sectors). Streams below 4096 bytes would belong in the
// mini stream; the workbook is padded to 4096 so that it never does.
constexpr uint32_t kSector = 512;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kNoStream = 0xFFFFFFFF;

std::string DirEntry(const char* name, uint8_t type, uint32_t child, uint32_t start, uint32_t size) {
  std::string e(128, '\0');
  size_t len = 0;
  for (; name[len]; ++len) e[len * 2] = name[len];
  const uint32_t nameBytes = name[0] ? static_cast<uint32_t>((len + 1) * 2) : 0;
  LittleEndian::Store<uint16_t>(&e[64], uint16_t(nameBytes));
  e[66] = char(type);
  e[67] = type ? 1 : 0;  // black
  Set32(e, 68, kNoStream);
  Set32(e, 72, kNoStream);
  Set32(e, 76, child);
  Set32(e, 116, start);
  Set32(e, 120, size);
  return e;
}

std::string CompoundFile(std::string stream) {
  if (stream.size() < 4096) stream.resize(4096, '\0');
  const uint32_t size = static_cast<uint32_t>(stream.size());
  const uint32_t streamSectors = (size + kSector - 1) / kSector;
  stream.resize(size_t(streamSectors) * kSector, '\0');

  // Enough FAT sectors for every sector including themselves and the DIFAT sectors.
  uint32_t fat = 1, difat = 0;
  for (;;) {
    difat = fat > 109 ? (fat - 109 + 126) / 127 : 0;
    const uint32_t total = streamSectors + 1 + fat + difat;
    if (fat * 128 >= total) break;
    ++fat;
  }
  const uint32_t dirSector = streamSectors;
  const uint32_t firstFat = dirSector + 1;
  const uint32_t firstDifat = firstFat + fat;

  std::vector<uint32_t> table(size_t(fat) * 128, kFree);
  for (uint32_t i = 0; i < streamSectors; ++i) table[i] = i + 1 == streamSectors ? kEndOfChain : i + 1;
  table[dirSector] = kEndOfChain;
  for (uint32_t i = 0; i < fat; ++i) table[firstFat + i] = kFatSect;
  for (uint32_t i = 0; i < difat; ++i) table[firstDifat + i] = kDifSect;

  std::string header(kSector, '\0');
  const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  for (int i = 0; i < 8; ++i) header[i] = char(signature[i]);
  header[24] = 0x3E;                      // minor version
  header[26] = 0x03;                      // major version 3: 512-byte sectors
  header[28] = char(0xFE);                // byte order mark FFFE
  header[29] = char(0xFF);
  header[30] = 9;                         // sector shift
  header[32] = 6;                         // mini sector shift
  Set32(header, 44, fat);
  Set32(header, 48, dirSector);
  Set32(header, 56, 4096);                // mini stream cutoff
  Set32(header, 60, kEndOfChain);         // no mini FAT
  Set32(header, 68, difat ? firstDifat : kEndOfChain);
  Set32(header, 72, difat);
  for (uint32_t i = 0; i < 109; ++i) Set32(header, 76 + 4 * i, i < fat ? firstFat + i : kFree);

  std::string out = header + stream;
  out += DirEntry("Root Entry", 5, 1, kEndOfChain, 0);
  out += DirEntry("Workbook", 2, kNoStream, 0, size);
  out += DirEntry("", 0, kNoStream, 0, 0);
  out += DirEntry("", 0, kNoStream, 0, 0);
  for (uint32_t v : table) Append<uint32_t>(out, v);
  for (uint32_t d = 0; d < difat; ++d) {
    for (uint32_t k = 0; k < 127; ++k) {
      const uint32_t n = 109 + d * 127 + k;
      Append<uint32_t>(out, n < fat ? firstFat + n : kFree);
    }
    Append<uint32_t>(out, d + 1 < difat ? firstDifat + d + 1 : kEndOfChain);
  }
  return out;
}

}  // namespace

std::string BuildXlsFile(const TTextGrid& rows, const std::string& sheetName) {
  return CompoundFile(WorkbookStream(rows, sheetName));
}

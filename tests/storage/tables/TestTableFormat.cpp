// Table files laid out byte by byte from the file format, not by our own writer: a level-20 and
// a level-50 table with records out of slot order must open, walk in key order, locate, take new
// records and verify clean. This keeps the reader honest about offsets and layouts.
#include "TableTestSupport.h"

#include "storage/tables/MiniTable.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class TBytes {
public:
  explicit TBytes(size_t size) : m_bytes(size, 0) {}
  TBytes& I32(size_t at, int32_t v) {
    LittleEndian::Store<int32_t>(Grow(at, 4), v);
    return *this;
  }
  TBytes& I16(size_t at, int16_t v) {
    LittleEndian::Store<int16_t>(Grow(at, 2), v);
    return *this;
  }
  TBytes& Raw(size_t at, const std::string& bytes) {
    std::memcpy(Grow(at, bytes.size()), bytes.data(), bytes.size());
    return *this;
  }
  TBytes& Short(size_t at, const std::string& text) {  // length byte, then the characters
    return Raw(at, std::string(1, char(text.size())) + text);
  }
  void Save(const std::string& path) const {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(m_bytes.data()),
                                                std::streamsize(m_bytes.size()));
  }

private:
  uint8_t* Grow(size_t at, size_t n) {
    if (m_bytes.size() < at + n) m_bytes.resize(at + n, 0);
    return m_bytes.data() + at;
  }
  std::vector<uint8_t> m_bytes;
};

// Version reals: 2.0 = 2^1 x 1.0, 5.0 = 2^2 x 1.25.
const std::string kVersion20("\x82\0\0\0\0\0", 6);
const std::string kVersion50("\x83\0\0\0\0\x20", 6);

// Fields: Num (I, required, offset 2), Name (S 10, offset 6); record length 16; one index on Num.
void WriteDefinition(const std::string& path, const std::string& version) {
  TBytes def(520 * 4);
  def.I32(320, 2).I32(324, 1).I32(328, 16).I32(332, 0).Raw(418, version);
  def.Short(520, "Num").Raw(520 + 65, "I").I16(520 + 320, 4).I16(520 + 324, 2).I32(520 + 332, 1);
  def.Short(1040, "Name ").Raw(1040 + 65, "S").I16(1040 + 320, 10).I16(1040 + 324, 6);
  def.Short(1560, "Primary").I32(1560 + 320, 1).I32(1560 + 324, 0);
  def.Save(path);
}

// Slots: 0 = (30, carol), 1 = (10, alice), 2 = (20, bob); key order 1, 2, 0.
void WriteRecords(const std::string& path) {
  TBytes mtd(48);
  const std::pair<int, const char*> rows[] = {{30, "carol"}, {10, "alice"}, {20, "bob"}};
  for (int s = 0; s < 3; ++s) {
    size_t base = size_t(s) * 16;
    mtd.Raw(base, std::string("\x01\x01", 2)).I32(base + 2, rows[s].first).Raw(base + 6, rows[s].second);
  }
  mtd.Save(path);
}

std::string IntPrefix(int32_t v) {
  std::string p(12, '\0');
  LittleEndian::Store<int32_t>(reinterpret_cast<uint8_t*>(p.data()), v);
  p[3] = char(p[3] ^ 0x80);
  return p;
}

void ExpectReadable(const std::string& path) {
  TMiniTable t;
  t.SetTableName(path);
  t.Open();
  std::vector<std::string> names;
  for (t.First(); !t.AtEnd(); t.Next()) names.push_back(t.FieldByName("Name").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"alice", "bob", "carol"}));
  EXPECT_TRUE(t.FieldByName("Num").Required());
  ASSERT_TRUE(t.Locate("Num", {int64_t(20)}));
  EXPECT_EQ(t.FieldByName("Name").AsString(), "bob");
  EXPECT_FALSE(t.Locate("Num", {int64_t(25)}));
  EXPECT_TRUE(t.Engine().Verify().empty()) << JoinProblems(t.Engine().Verify());
  for (int n = 0; n < 40; ++n) {  // enough for splits in both formats
    t.Append();
    t.SetFieldValue("Num", int64_t(100 + n * 7 % 40));
    t.SetFieldValue("Name", "n" + std::to_string(n));
    t.Post();
  }
  EXPECT_EQ(t.RecordCount(), 43);
  EXPECT_TRUE(t.Engine().Verify().empty()) << JoinProblems(t.Engine().Verify());
  t.Close();
  t.Open();
  EXPECT_TRUE(t.Locate("Num", {int64_t(10)}));
  EXPECT_EQ(t.FieldByName("Name").AsString(), "alice");
}

TEST(TableFormat, HandLaidLevel20TableReads) {
  TTempFolder folder;
  std::string path = folder.File("old.mti");
  WriteDefinition(path, kVersion20);
  WriteRecords(folder.File("old.MTD"));
  TBytes pages(32 * 3);
  pages.I32(4, -1);                                   // page 0: no free page
  pages.I32(32, 0).I32(36, -1).I32(40, 0);             // page 1: counters
  pages.I32(64, 3).I32(68, 1).I32(72, 2).I32(76, 0);   // page 2: entries in key order
  pages.Save(folder.File("old.ma1"));
  TBytes dir(8);
  dir.I32(0, 2).I32(4, 1);
  dir.Save(folder.File("old.ma2"));
  ExpectReadable(path);
}

TEST(TableFormat, HandLaidLevel50TableReads) {
  TTempFolder folder;
  std::string path = folder.File("new.mti");
  WriteDefinition(path, kVersion50);
  WriteRecords(folder.File("new.MTD"));
  TBytes pages(4096 * 3);
  pages.I32(4, -1);
  pages.I32(4096, 0).I32(4096 + 4, -1).I32(4096 + 8, 0);
  size_t page2 = 8192;
  pages.I32(page2, 3).I32(page2 + 4, 1).I32(page2 + 8, 2).I32(page2 + 12, 0);
  pages.Raw(page2 + 1024, IntPrefix(10)).Raw(page2 + 1036, IntPrefix(20)).Raw(page2 + 1048, IntPrefix(30));
  pages.Save(folder.File("new.ma1"));
  TBytes dir(4096 * 2);
  dir.I32(0, 1);
  dir.I32(4096, 2).I32(4096 + 4, 1).Raw(4096 + 8, IntPrefix(10));
  dir.Save(folder.File("new.ma2"));
  ExpectReadable(path);
}

}  // namespace

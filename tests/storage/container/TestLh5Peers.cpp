// The -lh5- coder against LHA archivers as black boxes: lhasa extracts our coded bits wrapped in
// a minimal level-0 archive, and our decoder reads the -lh5- members of archives made by jlha.
#include "ContainerTestData.h"

#include "storage/container/lh5/Lh5Codec.h"

#include <gtest/gtest.h>

#include "support/TempFolder.h"

#include <filesystem>

using namespace ContainerTest;

namespace {

// A little-endian field of an archive; fails when the archive ends inside it.
template <typename T>
T Field(const std::string& s, std::size_t at) {
  if (at + sizeof(T) > s.size()) throw std::out_of_range("archive ends inside a field");
  return LittleEndian::Load<T>(s.data() + at);
}

struct TMember {
  std::string Method;
  std::uint32_t Original = 0;
  std::string Data;
};

// Members of an archive of header level 0, 1 or 2.
std::vector<TMember> ReadArchive(const std::string& a) {
  std::vector<TMember> members;
  std::size_t pos = 0;
  // The loop ends at the end of the archive or at a zero byte where the next header would begin;
  // the writer test appends one such byte after its members.
  while (pos < a.size() && a[pos] != '\0') {
    TMember m;
    // The header is laid out as follows: the method id is five bytes at offset 2, the packed size
    // is at 7, the original size is at 11, and the level byte is at 20. Each field is counted from
    // the start of the header.
    m.Method = a.substr(pos + 2, 5);
    std::uint32_t packed = Field<std::uint32_t>(a, pos + 7);
    m.Original = Field<std::uint32_t>(a, pos + 11);
    int level = std::uint8_t(a.at(pos + 20));
    std::size_t data = 0;
    if (level == 2) {
      // At level 2, the first 16-bit field is the size of the whole header, so the data starts
      // that far from pos.
      data = pos + Field<std::uint16_t>(a, pos);
    } else {
      // At levels 0 and 1, the first byte is the size of the base header without its two leading
      // bytes.
      std::size_t baseEnd = pos + 2 + std::uint8_t(a[pos]);
      data = baseEnd;
      if (level == 1) {
        for (std::uint32_t next = Field<std::uint16_t>(a, baseEnd - 2); next != 0;
             next = Field<std::uint16_t>(a, data - 2))
          data += next;
        packed -= std::uint32_t(data - baseEnd);
      }
    }
    m.Data = a.substr(data, packed);
    members.push_back(m);
    // The next header follows this member's packed data.
    pos = data + packed;
  }
  return members;
}

std::vector<std::pair<std::string, std::string>> PeerInputs() {
  // Repeating r puts every byte of the second half exactly 8192 bytes after its copy.
  std::string r = RandomBytes(8192, 77);
  return {
      {"empty", ""},
      {"one", "x"},
      {"a1000", std::string(1000, 'a')},
      {"text", EnglishText(60000)},
      {"random", RandomBytes(100000, 78)},
      {"blocks", EnglishText(1200000) + RandomBytes(50000, 79)},
      {"repeat8192", r + r},
  };
}

}  // namespace

TEST(Lh5Peers, LhasaExtractsWhatWeCode) {
  ASSERT_TRUE(HaveTool("lhasa")) << "lhasa (Debian package lhasa) is needed";
  TTempFolder folder("qc-container");
  const std::string dir = folder.Path().string();
  std::string archive;
  auto inputs = PeerInputs();
  // Each input becomes one level-0 member holding our coded bits. The zero byte pushed after them
  // ends the archive.
  for (const auto& [name, input] : inputs) archive += Lh5Level0Member(name, input, Lh5::EncodeBits(input));
  archive.push_back('\0');
  WriteFile(dir + "/ours.lzh", archive);
  std::filesystem::create_directory(dir + "/out");
  ASSERT_EQ(RunTool({"lhasa", "t", "ours.lzh"}, dir), 0) << "CRC test failed";
  ASSERT_EQ(RunTool({"lhasa", "xw=out", "ours.lzh"}, dir), 0);
  for (const auto& [name, input] : inputs) EXPECT_EQ(ReadFile(dir + "/out/" + name), input) << name;
}

TEST(Lh5Peers, WeDecodeWhatJlhaCodes) {
  ASSERT_TRUE(HaveTool("jlha")) << "jlha (Debian package jlha-utils) is needed";
  TTempFolder folder("qc-container");
  const std::string dir = folder.Path().string();
  auto inputs = PeerInputs();
  std::vector<std::string> argv = {"jlha", "ao5", "theirs.lzh"};
  for (const auto& [name, input] : inputs) {
    WriteFile(dir + "/" + name, input);
    argv.push_back(name);
  }
  ASSERT_EQ(RunTool(argv, dir), 0);
  std::vector<TMember> members = ReadArchive(ReadFile(dir + "/theirs.lzh"));
  // Members are matched to inputs by index, so this relies on jlha keeping the order of its
  // arguments.
  ASSERT_EQ(members.size(), inputs.size());
  int decoded = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].Method != "-lh5-") continue;  // jlha stores what does not shrink
    ASSERT_EQ(members[i].Original, inputs[i].second.size()) << inputs[i].first;
    EXPECT_EQ(Lh5::DecodeBits(members[i].Data, members[i].Original), inputs[i].second) << inputs[i].first;
    ++decoded;
  }
  // At least four of the seven members must be -lh5- and decode.
  EXPECT_GE(decoded, 4);
}

// The -lh5- coder and decoder: known bits, the parse (lookahead, longest and most recent match),
// the block cut, the 16-bit length limit, round trips, and refusal of malformed coded forms.
#include "ContainerTestData.h"

#include "storage/container/lh5/Lh5Codec.h"
#include "storage/container/lh5/Lh5HuffmanCode.h"
#include "storage/container/lh5/Lh5MatchFinder.h"
#include "storage/container/lh5/Lh5Parse.h"

#include "core/Errors.h"

#include <gtest/gtest.h>

#include "support/ExpectError.h"

#include <algorithm>
#include <cstdint>
#include <random>

using ContainerTest::EnglishText;
using ContainerTest::RandomBytes;

namespace {

// Packs a string of '0'/'1' (blanks ignored) into bytes, most significant bit first; a last
// partial byte is dropped, as the coder drops it.
std::string PackBits(const std::string& bits) {
  std::string out;
  int n = 0, acc = 0;
  for (char b : bits) {
    if (b == ' ') continue;
    acc = (acc << 1) | (b == '1');
    if (++n == 8) {
      out.push_back(char(acc));
      n = acc = 0;
    }
  }
  return out;
}

std::string Bits(unsigned value, int width) {
  std::string s;
  for (int i = width - 1; i >= 0; --i) s.push_back((value >> i) & 1 ? '1' : '0');
  return s + " ";
}

std::string WithLength(std::uint32_t length, const std::string& coded) {
  return LittleEndian::Bytes(length) + coded;
}

std::string CompressString(const std::string& input) {
  TMemoryStream src(input), dst;
  Lh5::Compress(src, dst);
  return dst.Bytes();
}

std::string DecompressString(const std::string& form) {
  TMemoryStream src(form), dst;
  Lh5::Decompress(src, dst);
  return dst.Bytes();
}

// Inputs of varied shape, made from fixed seeds: prose-like words, random bytes, small alphabets,
// runs, periodic data, log lines, copies from near the window's far end, and sizes around the
// coder's buffer boundaries.
std::string Words(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was",
                                       "with", "be", "by", "on", "not", "this", "are", "or", "from", "at", "which",
                                       "Software", "License", "copyright", "distribute", "modify", "program",
                                       "warranty", "conditions", "Public", "terms", "notice", "source", "code"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    s += kWords[rng() % (sizeof kWords / sizeof *kWords)];
    std::uint32_t k = rng() % 16;
    s += k == 0 ? ".\n" : k == 1 ? ", " : " ";
  }
  s.resize(size);
  return s;
}

std::string Letters(std::size_t size, std::uint32_t seed, unsigned alphabet) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = char('a' + rng() % alphabet);
  return s;
}

std::string Periodic(std::size_t size, std::size_t period, std::uint32_t seed) {
  std::string unit = ContainerTest::RandomBytes(period, seed), s;
  while (s.size() < size) s += unit;
  s.resize(size);
  // A few changed bytes, so that not every match is a full one.
  std::mt19937 rng(seed);
  for (std::size_t i = rng() % 3000; i < size; i += 1 + rng() % 3000) s[i] = char(rng());
  return s;
}

std::string LogLines(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    // One draw per statement, so that the order of the draws is fixed.
    std::uint32_t day = 10 + rng() % 18, minute = 10 + rng() % 50, server = 1000 + rng() % 5;
    std::uint32_t user = rng() % 300, took = rng() % 1000;
    s += "2024-03-" + std::to_string(day) + " 12:" + std::to_string(minute) + " INFO server[" +
         std::to_string(server) + "]: request for user" + std::to_string(user) + " took " + std::to_string(took) +
         " ms\n";
  }
  s.resize(size);
  return s;
}

std::string FarCopies(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s = ContainerTest::RandomBytes(9000, seed);
  while (s.size() < size) {
    std::size_t from = s.size() - (8186 + rng() % 10);
    std::size_t length = 3 + rng() % 300;
    for (std::size_t k = 0; k < length; ++k) s.push_back(s[from + k]);
    std::size_t gap = 1 + rng() % 20;
    s += ContainerTest::RandomBytes(gap, rng());
  }
  s.resize(size);
  return s;
}

std::vector<std::pair<std::string, std::string>> RecordedInputs() {
  std::vector<std::pair<std::string, std::string>> inputs;
  std::uint32_t seed = 100;
  for (std::size_t size : {std::size_t(7), std::size_t(258), std::size_t(8191), std::size_t(8193), std::size_t(8447),
                           std::size_t(8449), std::size_t(16384), std::size_t(16640), std::size_t(24833)}) {
    std::string n = std::to_string(size);
    inputs.push_back({"words " + n, Words(size, seed++)});
    inputs.push_back({"ab " + n, Letters(size, seed++, 2)});
    inputs.push_back({"far copies " + n, FarCopies(size, seed++)});
  }
  inputs.push_back({"words 300000", Words(300000, seed++)});
  inputs.push_back({"random 70000", ContainerTest::RandomBytes(70000, seed++)});
  inputs.push_back({"four letters 60000", Letters(60000, seed++, 4)});
  inputs.push_back({"log lines 200000", LogLines(200000, seed++)});
  inputs.push_back({"far copies 120000", FarCopies(120000, seed++)});
  inputs.push_back({"zeros 40000", std::string(40000, '\0')});
  for (std::size_t period : {std::size_t(3), std::size_t(257), std::size_t(8191), std::size_t(8192), std::size_t(8193)})
    inputs.push_back({"period " + std::to_string(period), Periodic(50000, period, seed++)});
  std::string mixed;
  for (std::uint32_t k = 0; k < 12; ++k) {
    mixed += Words(3000 + 500 * k, seed++);
    mixed += ContainerTest::RandomBytes(700 * k, seed++);
    mixed += std::string(100 * k, char('A' + k));
    mixed += Letters(2000, seed++, 3 + k);
    mixed += mixed.substr(mixed.size() / 3, 400 + 50 * k);
  }
  inputs.push_back({"mixed", mixed});
  return inputs;
}

// FNV-1a, 64 bits.
std::uint64_t Digest(const std::string& bytes) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

}  // namespace

TEST(Lh5Codec, EmptyInputIsLengthAndOneEmptyBlock) {
  EXPECT_EQ(CompressString(""), std::string(11, '\0'));
  EXPECT_EQ(DecompressString(std::string(11, '\0')), "");
}

TEST(Lh5Codec, SingleLiteralBlockHasTheDocumentedBits) {
  // N=1; code-length code: count 0, symbol 0; literal code: count 0, only symbol 'A' (65);
  // distance code: count 0, class 0; the symbol costs no bits; then 7 zero bits.
  std::string bits = Bits(1, 16) + Bits(0, 5) + Bits(0, 5) + Bits(0, 9) + Bits(65, 9) + Bits(0, 4) +
                     Bits(0, 4) + Bits(0, 7);
  EXPECT_EQ(CompressString("A"), WithLength(1, PackBits(bits)));
}

TEST(Lh5Codec, RepeatedByteIsOneLiteralThenLongestMatchesAtDistanceZero) {
  std::vector<TLh5Token> tokens = Lh5::ParseTokens(std::string(1000, 'a'));
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[0].Length, 0);
  EXPECT_EQ(tokens[0].Literal, 'a');
  const int lengths[] = {256, 256, 256, 231};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(tokens[std::size_t(i) + 1].Length, lengths[i]);
    EXPECT_EQ(tokens[std::size_t(i) + 1].Distance, 0u);
  }
}

TEST(Lh5Codec, AMatchReachesBackTheWholeWindow) {
  // 8192 random bytes, then their first 300 again: one match of 256 exactly 8192 bytes back
  // (distance 8191), then the rest 8192 back as well.
  std::mt19937 rng(11);
  std::string input(8192, '\0');
  for (char& c : input) c = char(rng());
  input += input.substr(0, 300);
  std::vector<TLh5Token> tail;  // the tokens from position 8192 on
  std::size_t pos = 0;
  for (const TLh5Token& t : Lh5::ParseTokens(input)) {
    if (pos >= 8192) tail.push_back(t);
    pos += t.Length == 0 ? 1 : std::size_t(t.Length);
  }
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_EQ(tail[0].Length, 256);
  EXPECT_EQ(tail[0].Distance, 8191u);
  EXPECT_EQ(tail[1].Length, 44);
  EXPECT_EQ(tail[1].Distance, 8191u);
  EXPECT_EQ(Lh5::DecodeBits(Lh5::EncodeBits(input), input.size()), input);
}

TEST(Lh5Codec, LookaheadPrefersTheLongerMatchOneByteLater) {
  // At "abcd" the earlier "abc" (3) loses against "bcdef" (5) found one byte later, 7 bytes back.
  std::vector<TLh5Token> tokens = Lh5::ParseTokens("abcXbcdefYabcdefZ");
  std::string shape;
  for (const TLh5Token& t : tokens) {
    if (t.Length == 0) {
      shape.push_back(char(t.Literal));
    } else {
      shape += '<';
      shape += std::to_string(t.Length) + ',' + std::to_string(t.Distance);
      shape += '>';
    }
  }
  EXPECT_EQ(shape, "abcXbcdefYa<5,6>Z");
}

// The virtual text the match finder compares: the input, then what its buffer holds past the end
// (zeros in the first 8448 bytes, otherwise the bytes 8192 earlier).
static int VirtualByte(const std::string& in, std::size_t t) {
  while (t >= in.size()) {
    if (t < 8192 + 256) return 0;
    t -= 8192;
  }
  return std::uint8_t(in[t]);
}

// Every third move or so looks only for matches longer than a bound, as the coder does beside a
// remembered match; the finder then reports 0 when there is none.
static void ExpectExhaustiveSearchAgrees(const std::string& input) {
  auto finder = std::make_unique<TLh5MatchFinder>();
  finder->Start(input);
  std::mt19937 rng(3);
  int bound = 0;
  for (std::size_t x = 0; finder->Remaining() > 0; ++x) {
    int bestLen = 0;
    std::size_t bestPos = 0;
    for (std::size_t y = x; y-- > (x > 8192 ? x - 8192 : 0) && bestLen < 256;) {
      int len = 0;
      while (len < 256 && VirtualByte(input, x + std::size_t(len)) == VirtualByte(input, y + std::size_t(len))) ++len;
      if (len > bestLen) {
        bestLen = len;
        bestPos = y;
      }
    }
    if (bound != 0 && bestLen <= bound) {
      ASSERT_EQ(finder->MatchLength(), 0) << "at " << x;
    } else if (bestLen >= 2) {
      ASSERT_EQ(finder->MatchLength(), bestLen) << "at " << x;
    }
    if (bestLen >= 3 && bestLen > bound) {
      std::size_t found = x - std::size_t(finder->Position() - finder->MatchPosition());
      ASSERT_EQ(found, bestPos) << "at " << x;
    }
    bound = rng() % 3 == 0 ? int(2 + rng() % 20) : 0;
    if (bound == 0) {
      finder->Advance();
    } else {
      finder->AdvanceForLonger(bound);
    }
  }
}

TEST(Lh5Codec, MatchFinderFindsLongestMostRecentMatch) {
  std::mt19937 rng(7);
  std::string fourLetters(20000, 'a');
  for (char& c : fourLetters) c = char('a' + rng() % 4);
  ExpectExhaustiveSearchAgrees(fourLetters);

  // Long copies (full 256-byte matches replace older leaves) across two buffer slides.
  std::string copies = RandomBytes(2000, 3);
  while (copies.size() < 26000) copies += copies.substr(copies.size() - 1500 + rng() % 700, 300 + rng() % 200) + "xy";
  ExpectExhaustiveSearchAgrees(copies);

  // Matches that run into the bytes past the input.
  ExpectExhaustiveSearchAgrees(std::string("abc\0abcXabc", 11));
  ExpectExhaustiveSearchAgrees(std::string(1000, 'a'));
}

TEST(Lh5Codec, FirstBlockIsCutWhenTheSymbolBufferReaches16360Bytes) {
  std::string input = EnglishText(300000);
  unsigned pos = 0, mask = 0, symbols = 0;
  for (const TLh5Token& t : Lh5::ParseTokens(input)) {
    if ((mask >>= 1) == 0) {
      mask = 0x80;
      if (pos >= 16360) break;
      ++pos;
    }
    pos += t.Length == 0 ? 1 : 3;
    ++symbols;
  }
  ASSERT_GE(pos, 16360u);
  std::string coded = Lh5::EncodeBits(input);
  EXPECT_EQ((unsigned(std::uint8_t(coded[0])) << 8) | std::uint8_t(coded[1]), symbols);
}

// The coded bytes, as length and digest, recorded once and kept: any change of the search, the
// parse, the blocks or the codes shows here. (Recorded again when matches began to reach the
// full 8192 bytes back; "period 8192" then shrank from 50172 to 8900 bytes.)
TEST(Lh5Codec, CodedBytesMatchThoseOfEarlierReleases) {
  struct TRecorded {
    const char* Name;
    std::size_t Size;
    std::uint64_t Digest;
  };
  const TRecorded recorded[] = {
      {"words 7", 15, 0x5FD720ED50ADCEB8ull},
      {"ab 7", 12, 0x417D0347DC8EFC20ull},
      {"far copies 7", 17, 0x41B01E53F6F11D9Aull},
      {"words 258", 154, 0x1CE423BCDCBCA4BBull},
      {"ab 258", 67, 0xA42C721966FC8E5Eull},
      {"far copies 258", 303, 0x4A3767EC410DB40Eull},
      {"words 8191", 2217, 0x8C16828AD4EDAC75ull},
      {"ab 8191", 1399, 0x81917FE23FC641A5ull},
      {"far copies 8191", 8236, 0x92CBA1737A06CE95ull},
      {"words 8193", 2257, 0x715C8D02F9940A6Dull},
      {"ab 8193", 1413, 0x51317109731B033Eull},
      {"far copies 8193", 8236, 0xC589188E50F9C5D8ull},
      {"words 8447", 2364, 0xB2153A1676C14278ull},
      {"ab 8447", 1431, 0x4A78E567248D35F8ull},
      {"far copies 8447", 8488, 0x9800F13AA8F34495ull},
      {"words 8449", 2317, 0xFF8483B2FB89C8C7ull},
      {"ab 8449", 1441, 0xD424F2C3B12A0F8Aull},
      {"far copies 8449", 8493, 0x69E904392502EDA2ull},
      {"words 16384", 4256, 0x4FA1C2C2C2A16B2Eull},
      {"ab 16384", 2680, 0x036193135439042Cull},
      {"far copies 16384", 11086, 0xD74041CA42061232ull},
      {"words 16640", 4311, 0x2158B7BA9E84243Dull},
      {"ab 16640", 2720, 0x6DF95668E3BF4BEAull},
      {"far copies 16640", 11681, 0xD33291E56C798A96ull},
      {"words 24833", 6265, 0x2ADEF473920D0895ull},
      {"ab 24833", 3964, 0x760BDDE8334424B9ull},
      {"far copies 24833", 14625, 0x7DD03BDF712525B8ull},
      {"words 300000", 71704, 0x05C3699381753958ull},
      {"random 70000", 70233, 0x49447FE7E332121Dull},
      {"four letters 60000", 17791, 0xFF0A224132218E81ull},
      {"log lines 200000", 24311, 0x31F22AA340ABCFB0ull},
      {"far copies 120000", 46727, 0xDF365D5B5F49ADB2ull},
      {"zeros 40000", 31, 0x0030A2E9836D4BE6ull},
      {"period 3", 262, 0xE1D46FA2507AE2CAull},
      {"period 257", 696, 0xE2925760F2730026ull},
      {"period 8191", 8873, 0x687B923EFA8EE38Full},
      {"period 8192", 8900, 0x836B8C192B7FC40Eull},
      {"period 8193", 50147, 0x13F7D39AE88C9B30ull},
      {"mixed", 86972, 0x6AAF09D7A20A1C90ull},
  };
  std::vector<std::pair<std::string, std::string>> inputs = RecordedInputs();
  ASSERT_EQ(inputs.size(), std::size(recorded));
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto& [name, input] = inputs[i];
    ASSERT_EQ(name, recorded[i].Name);
    std::string coded = Lh5::EncodeBits(input);
    EXPECT_EQ(coded.size(), recorded[i].Size) << name;
    EXPECT_EQ(Digest(coded), recorded[i].Digest) << name;
    EXPECT_EQ(Lh5::DecodeBits(coded, input.size()), input) << name;
  }
}

TEST(Lh5Codec, CodeLengthsStayWithin16BitsAndFillTheCodeSpace) {
  // Fibonacci frequencies make a tree 21 levels deep (their sum stays below 65536, as a block's).
  const int n = 22;
  std::vector<std::uint16_t> freq(2 * n - 1, 0);
  freq[0] = freq[1] = 1;
  for (int i = 2; i < n; ++i) freq[std::size_t(i)] = std::uint16_t(freq[std::size_t(i) - 1] + freq[std::size_t(i) - 2]);
  std::vector<std::uint8_t> len(n);
  std::vector<std::uint16_t> code(n);
  int root = BuildHuffmanCode(n, freq.data(), len.data(), code.data());
  EXPECT_GE(root, n);
  unsigned space = 0;
  for (int i = 0; i < n; ++i) {
    EXPECT_GE(len[std::size_t(i)], 1);
    EXPECT_LE(len[std::size_t(i)], 16);
    space += 0x10000u >> len[std::size_t(i)];
  }
  EXPECT_EQ(space, 0x10000u);
  for (int i = 1; i < n; ++i) EXPECT_LE(len[std::size_t(i)], len[std::size_t(i) - 1]) << "rarer symbols get longer codes";
}

TEST(Lh5Codec, RoundTripsEveryKindOfInput) {
  std::string mixed = EnglishText(40000) + RandomBytes(30000, 5) + std::string(70000, '\0') + EnglishText(20000);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"one byte", "Q"},
      {"two bytes", "QQ"},
      {"1000 a", std::string(1000, 'a')},
      {"text", EnglishText(50000)},
      {"random", RandomBytes(100000, 11)},
      {"several blocks", EnglishText(1 << 20) + RandomBytes(100000, 12)},
      {"mixed", mixed},
      {"all byte values", [] { std::string s; for (int r = 0; r < 40; ++r) for (int c = 0; c < 256; ++c) s.push_back(char((c * 7 + r) & 0xFF)); return s; }()},
  };
  for (const auto& [name, input] : cases) {
    std::string form = CompressString(input);
    EXPECT_EQ(DecompressString(form), input) << name;
    EXPECT_EQ(CompressString(input), form) << name << ": the same input codes to the same bytes";
  }
}

// Blocks the usual text and random data seldom give: distance codes far longer than 8 bits (the
// classes' counts grow like Fibonacci numbers), long copies of short periods, and blocks with a
// single literal/length symbol (nothing but 256-byte runs).
TEST(Lh5Codec, RoundTripsUnusualBlocks) {
  std::mt19937 rng(41);
  std::string skewed = RandomBytes(9000, 42);
  const unsigned counts[14] = {0, 1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
  while (skewed.size() < 200000) {
    for (unsigned j = 1; j < 14; ++j) {
      for (unsigned k = 0; k < counts[j]; ++k) {
        std::size_t distance = (1u << (j - 1)) + rng() % (1u << (j - 1));
        for (int b = 0; b < 12; ++b) skewed.push_back(skewed[skewed.size() - distance - 1]);
        skewed += RandomBytes(4, rng());
      }
    }
  }
  std::string periods;
  for (std::size_t period = 1; period < 40; ++period) {
    std::string unit = RandomBytes(period, std::uint32_t(period));
    for (std::size_t k = 0; k < 600 / period + 2; ++k) periods += unit;
    periods += RandomBytes(30, std::uint32_t(period + 100));
  }
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"long distance codes", skewed},
      {"short periods", RandomBytes(9000, 43) + periods},
      {"single-symbol blocks", std::string(3 << 20, 'z')},
  };
  for (const auto& [name, input] : cases) EXPECT_EQ(DecompressString(CompressString(input)), input) << name;
}

TEST(Lh5Codec, MatchesBeforeTheStartOfTheOutputReadZeros) {
  // One symbol: the only length symbol (256, three bytes), the only distance class 3 with the
  // extra bits 01: distance 5, so all three bytes come from before the start.
  std::string bits = Bits(1, 16) + Bits(0, 5) + Bits(0, 5) + Bits(0, 9) + Bits(256, 9) + Bits(0, 4) +
                     Bits(3, 4) + "01" + Bits(0, 7);
  EXPECT_EQ(DecompressString(WithLength(3, PackBits(bits))), std::string(3, '\0'));
}

TEST(Lh5Codec, CompressAndDecompressUseTheStreamPositions) {
  TMemoryStream src(std::string("skip") + "payload payload payload"), dst(std::string("head"));
  src.SetPosition(4);
  dst.SetPosition(4);
  Lh5::Compress(src, dst);
  EXPECT_EQ(src.Position(), src.Size());
  TMemoryStream form(dst.Bytes()), out(std::string("XY"));
  form.SetPosition(4);
  out.SetPosition(2);
  Lh5::Decompress(form, out);
  EXPECT_EQ(out.Bytes(), "XYpayload payload payload");
}

TEST(Lh5Codec, CodedBitsThatEndEarlyContinueWithZeroBits) {
  std::string input = EnglishText(5000);
  std::string coded = Lh5::EncodeBits(input);
  std::string decoded = Lh5::DecodeBits(coded.substr(0, coded.size() * 4 / 5), input.size());
  EXPECT_EQ(decoded.size(), input.size());
  EXPECT_NE(decoded, input);
}

TEST(Lh5Codec, MalformedFormsAreCorrupt) {
  const std::string header = Bits(1, 16);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"shorter than the length", std::string("\x01\x00", 2)},
      {"negative length", std::string("\xFF\xFF\xFF\xFF", 4) + std::string(8, '\0')},
      {"length beyond a container", WithLength(std::uint32_t(Lh5::MaxDecodedLength() + 1), std::string(8, '\0'))},
      {"code-length code not complete", WithLength(1, PackBits(header + Bits(1, 5) + "001" + std::string(40, '0')))},
      {"code length above 16", WithLength(1, PackBits(header + Bits(1, 5) + "111 1111111111 0" + std::string(40, '0')))},
      {"more code lengths than symbols", WithLength(1, PackBits(header + Bits(20, 5) + std::string(90, '0')))},
      {"only code-length symbol out of range", WithLength(1, PackBits(header + Bits(0, 5) + Bits(19, 5) + std::string(40, '0')))},
      {"only literal symbol out of range", WithLength(1, PackBits(header + Bits(0, 5) + Bits(0, 5) + Bits(0, 9) + Bits(510, 9) + std::string(40, '0')))},
      {"only distance class out of range", WithLength(1, PackBits(header + Bits(0, 5) + Bits(0, 5) + Bits(0, 9) + Bits(65, 9) + Bits(0, 4) + Bits(14, 4) + std::string(40, '0')))},
      {"zero run past the alphabet", WithLength(1, PackBits(header + Bits(0, 5) + Bits(2, 5) + Bits(510, 9) + Bits(511, 9) + std::string(40, '0')))},
      {"literal lengths all zero", WithLength(1, PackBits(header + Bits(0, 5) + Bits(0, 5) + Bits(5, 9) + std::string(40, '0')))},
  };
  for (const auto& [name, form] : cases) {
    EXPECT_TRUE(ThrowsError<ECorruptFile>([&] { DecompressString(form); }, "Compressed file is corrupt"))
        << name;
  }
}

TEST(Lh5Codec, EarlierCodingsLeaveNoTrace) {
  // Bytes past the input take part in the search, so leftovers of a larger coding would show.
  const std::string small("abc\0abcXabc", 11);
  std::string before = Lh5::EncodeBits(small);
  Lh5::EncodeBits(RandomBytes(40000, 21) + std::string(3000, 'b'));
  EXPECT_EQ(Lh5::EncodeBits(small), before);
  Lh5::EncodeBits("abcXab");
  EXPECT_EQ(Lh5::EncodeBits(small), before);
  // The search numbers positions with 32 bits, and every coding moves the numbers on by whole
  // windows: 2^18 codings go past 2^32.
  const std::string larger = Words(50000, 44);
  const std::string expected = Lh5::EncodeBits(larger);
  for (int i = 0; i < (1 << 18); ++i) Lh5::ParseTokens("");
  EXPECT_EQ(Lh5::EncodeBits(larger), expected);
}

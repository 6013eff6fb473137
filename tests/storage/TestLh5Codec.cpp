// The -lh5- coder and decoder: known bits, the parse (lookahead, longest and most recent match),
// the block cut, the 16-bit length limit, round trips, and refusal of malformed coded forms.
#include "ContainerTestData.h"

#include "storage/Lh5Codec.h"
#include "storage/Lh5HuffmanCode.h"
#include "storage/Lh5MatchFinder.h"
#include "storage/Lh5Parse.h"

#include "core/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using ContainerTest::EnglishText;
using ContainerTest::RandomBytes;

namespace {

// Packs a string of '0'/'1' (blanks ignored) into bytes, most significant bit first; a last
// partial byte is dropped, as the coder drops it.
std::string PackBits(const std::string& bits) {
  // Bits gather in acc until 8 are in. For example, "1010 0101 11" gives the single byte 0xA5, and
  // the two trailing bits are dropped.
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

// Bits(5, 4) gives "0101 "; the trailing blank only separates fields and PackBits skips it.
std::string Bits(unsigned value, int width) {
  std::string s;
  for (int i = width - 1; i >= 0; --i) s.push_back((value >> i) & 1 ? '1' : '0');
  return s + " ";
}

std::string WithLength(std::uint32_t length, const std::string& coded) {
  std::string s;
  // The length is stored in four bytes, least significant first, so WithLength(1, x) begins 01 00
  // 00 00.
  for (int i = 0; i < 4; ++i) s.push_back(char(length >> (8 * i)));
  return s + coded;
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

}  // namespace

TEST(Lh5Codec, EmptyInputIsLengthAndOneEmptyBlock) {
  // The 11 bytes are a length of 0 in four bytes, then seven bytes of coded bits, all zero.
  EXPECT_EQ(CompressString(""), std::string(11, '\0'));
  EXPECT_EQ(DecompressString(std::string(11, '\0')), "");
}

TEST(Lh5Codec, SingleLiteralBlockHasTheDocumentedBits) {
  // N=1; code-length code: count 0, symbol 0; literal code: count 0, only symbol 'A' (65);
  // distance code: count 0, class 0; the symbol costs no bits; then 7 zero bits.
  std::string bits = Bits(1, 16) + Bits(0, 5) + Bits(0, 5) + Bits(0, 9) + Bits(65, 9) + Bits(0, 4) +
                     Bits(0, 4) + Bits(0, 7);
  // The fields add up to 16+5+5+9+9+4+4+7 = 59 bits. PackBits turns them into 7 bytes and drops
  // the last 3 bits.
  EXPECT_EQ(CompressString("A"), WithLength(1, PackBits(bits)));
}

TEST(Lh5Codec, RepeatedByteIsOneLiteralThenLongestMatchesAtDistanceZero) {
  // One literal and then 256+256+256+231 = 999 bytes of matches cover the 1000 bytes. Distance 0
  // stands for one byte back, as "<5,6>" below is 7 bytes back.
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
  // At position 10 the 'a' goes out as a literal. The 5-byte match starting at position 11 reaches
  // back 7 bytes, to position 4, and is written with distance 6.
  EXPECT_EQ(shape, "abcXbcdefYa<5,6>Z");
}

// The virtual text the match finder compares: the input, then what its buffer holds past the end
// (zeros in the first 8448 bytes, otherwise the bytes 8192 earlier).
static int VirtualByte(const std::string& in, std::size_t t) {
  // For a 9000-byte input, t = 9000 reads in[808]. For an 11-byte input, every t past the end is
  // below 8448 and reads 0.
  while (t >= in.size()) {
    if (t < 8192 + 256) return 0;
    t -= 8192;
  }
  return std::uint8_t(in[t]);
}

static void ExpectExhaustiveSearchAgrees(const std::string& input) {
  auto finder = std::make_unique<TLh5MatchFinder>();
  finder->Start(input);
  for (std::size_t x = 0; finder->Remaining() > 0; ++x) {
    int bestLen = 0;
    std::size_t bestPos = 0;
    // y runs from x - 1 down to at most 8191 bytes back, nearest first. A later candidate replaces
    // the best only when it is strictly longer, so ties keep the most recent. The scan stops at a
    // full 256.
    for (std::size_t y = x; y-- > (x > 8191 ? x - 8191 : 0) && bestLen < 256;) {
      int len = 0;
      while (len < 256 && VirtualByte(input, x + std::size_t(len)) == VirtualByte(input, y + std::size_t(len))) ++len;
      if (len > bestLen) {
        bestLen = len;
        bestPos = y;
      }
    }
    // Only lengths of 2 and more are compared with the finder, and positions only from 3 on.
    if (bestLen >= 2) {
      ASSERT_EQ(finder->MatchLength(), bestLen) << "at " << x;
    }
    if (bestLen >= 3) {
      // Position minus MatchPosition is how far back the match lies; subtracting it from x gives
      // an input index comparable to bestPos.
      std::size_t found = x - std::size_t(finder->Position() - finder->MatchPosition());
      ASSERT_EQ(found, bestPos) << "at " << x;
    }
    finder->Advance();
  }
}

TEST(Lh5Codec, MatchFinderFindsLongestMostRecentMatch) {
  std::mt19937 rng(7);
  std::string fourLetters(20000, 'a');
  // Four letters give many short, equal-length matches, where choosing the most recent one
  // matters.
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
  // This replays the coder's symbol-buffer accounting: one flag byte opens each group of 8
  // symbols, a literal takes 1 byte and a match 3. For example, the first literal brings pos to 2.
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
  // The first two coded bytes, most significant first, hold the first block's symbol count.
  EXPECT_EQ((unsigned(std::uint8_t(coded[0])) << 8) | std::uint8_t(coded[1]), symbols);
}

TEST(Lh5Codec, CodeLengthsStayWithin16BitsAndFillTheCodeSpace) {
  // Fibonacci frequencies make a tree 21 levels deep (their sum stays below 65536, as a block's).
  const int n = 22;
  // The array has room for 2n - 1 entries, the n leaves plus the internal nodes the builder adds.
  std::vector<std::uint16_t> freq(2 * n - 1, 0);
  freq[0] = freq[1] = 1;
  // The 22 terms run 1, 1, 2, 3, 5 and so on, up to 17711, and add up to 46367.
  for (int i = 2; i < n; ++i) freq[std::size_t(i)] = std::uint16_t(freq[std::size_t(i) - 1] + freq[std::size_t(i) - 2]);
  std::vector<std::uint8_t> len(n);
  std::vector<std::uint16_t> code(n);
  int root = BuildHuffmanCode(n, freq.data(), len.data(), code.data());
  // The root is an internal node, so its number is n or more.
  EXPECT_GE(root, n);
  unsigned space = 0;
  for (int i = 0; i < n; ++i) {
    EXPECT_GE(len[std::size_t(i)], 1);
    EXPECT_LE(len[std::size_t(i)], 16);
    // A code of length L takes 65536 >> L of the code space, for example 32768 for length 1. A
    // full code adds up to exactly 65536.
    space += 0x10000u >> len[std::size_t(i)];
  }
  EXPECT_EQ(space, 0x10000u);
  // The frequencies rise with the index, so the lengths must not rise.
  for (int i = 1; i < n; ++i) EXPECT_LE(len[std::size_t(i)], len[std::size_t(i) - 1]) << "rarer symbols get longer codes";
}

TEST(Lh5Codec, RoundTripsEveryKindOfInput) {
  // Text, random bytes, a long zero run and text again make the coder switch between very
  // different blocks.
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
    // Coding the same input twice must give the same bytes; EarlierCodingsLeaveNoTrace relies on
    // this.
    EXPECT_EQ(CompressString(input), form) << name << ": the same input codes to the same bytes";
  }
}

TEST(Lh5Codec, CompressAndDecompressUseTheStreamPositions) {
  TMemoryStream src(std::string("skip") + "payload payload payload"), dst(std::string("head"));
  // Compress reads from the source's position to its end and writes at the destination's position,
  // so "skip" is left out and "head" is kept.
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
  // Four fifths of the coded bits still decode to the full length, because the missing bits read
  // as zeros, but the content no longer matches.
  std::string decoded = Lh5::DecodeBits(coded.substr(0, coded.size() * 4 / 5), input.size());
  EXPECT_EQ(decoded.size(), input.size());
  EXPECT_NE(decoded, input);
}

TEST(Lh5Codec, MalformedFormsAreCorrupt) {
  // Each form below announces one symbol in its block.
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
  // Each form must raise ECorruptFile with this message; returning normally is a failure, and any
  // other exception escapes the test.
  for (const auto& [name, form] : cases) {
    try {
      DecompressString(form);
      ADD_FAILURE() << name << ": accepted";
    } catch (const ECorruptFile& e) {
      EXPECT_STREQ(e.what(), "Compressed file is corrupt") << name;
    }
  }
}

TEST(Lh5Codec, EarlierCodingsLeaveNoTrace) {
  // Bytes past the input take part in the search, so leftovers of a larger coding would show.
  const std::string small("abc\0abcXabc", 11);
  std::string before = Lh5::EncodeBits(small);
  // This larger input ends in a run, so its matches reach far into the buffer.
  Lh5::EncodeBits(RandomBytes(40000, 21) + std::string(3000, 'b'));
  EXPECT_EQ(Lh5::EncodeBits(small), before);
  // A shorter coding in between must leave no trace either.
  Lh5::EncodeBits("abcXab");
  EXPECT_EQ(Lh5::EncodeBits(small), before);
}

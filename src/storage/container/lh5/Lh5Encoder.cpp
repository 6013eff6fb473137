// The -lh5- coder: symbols from the match parse (Lh5Parse.h), buffered per block
// (a flag byte before every eight symbols) and written with the block's own Huffman codes when
// the buffer nears 16384 bytes and at the end.
#include "storage/container/lh5/Lh5Codec.h"
#include "storage/container/lh5/Lh5BitWriter.h"
#include "storage/container/lh5/Lh5Format.h"
#include "storage/container/lh5/Lh5HuffmanCode.h"
#include "storage/container/lh5/Lh5MatchFinder.h"
#include "storage/container/lh5/Lh5Parse.h"

#include "core/LittleEndian.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using namespace Lh5;

constexpr unsigned kBufferSize = 16 * 1024;
// Output tests this only when it opens a group of eight symbols: from at most 16359, one flag byte
// plus eight three-byte matches end at 16384, the buffer's size.
constexpr unsigned kBlockCut = kBufferSize - 3 * 8;  // 16360

// Distance class of p: 0 for 0, 1 for 1, 3 for 5.
int BitLength(unsigned value) { return int(std::bit_width(value)); }

class TLh5BlockWriter {
public:
  explicit TLh5BlockWriter(std::string& out) : fBits(out) {}

  void Literal(std::uint8_t c) { Output(c, 0); }
  // Length 3 gives symbol 256 and length 256 gives 509.
  void Match(int length, unsigned distance) { Output(unsigned(length + kLengthSymbolBase), distance); }
  // The last block (also when empty), then seven zero bits; a last partial byte is dropped.
  void Finish() {
    SendBlock();
    fBits.Put(7, 0);
    fBits.Finish();
  }

private:
  void Output(unsigned c, unsigned p);
  void SendBlock();
  void CountCodeLengthFrequencies();
  void WriteCodeLengthTable(int n, int nbit, int special);
  void WriteLiteralLengthTable();
  void WriteSymbols(unsigned count);
  void EncodeC(unsigned c) { fBits.Put(fCLen[c], fCCode[c]); }
  // Class c, then the c-1 bits below the top 1-bit; for p 5 (binary 101), class 3 and the two bits
  // 01.
  void EncodeP(unsigned p) {
    int c = BitLength(p);
    fBits.Put(fPtLen[c], fPtCode[c]);
    if (c > 1) fBits.Put(c - 1, p & (0xFFFFu >> (17 - c)));
  }

  TLh5BitWriter fBits;
  // Per group: a flag byte, then one byte per literal, or per match the low byte of its symbol and
  // the distance high byte first.
  std::uint8_t fBuf[kBufferSize];
  // fOutputMask starts at 0, so the first Output opens a group.
  unsigned fOutputPos = 0, fOutputMask = 0, fFlagPos = 0;
  // 2n-1 entries, as BuildHuffmanCode stores inner-node sums after the symbols.
  std::uint16_t fCFreq[2 * kNC - 1] = {};
  std::uint16_t fPFreq[2 * kNP - 1] = {};
  std::uint16_t fTFreq[2 * kNT - 1] = {};
  std::uint8_t fCLen[kNC] = {};
  std::uint16_t fCCode[kNC] = {};
  // Shared by the code-length and distance codes: SendBlock writes the former before it builds the
  // latter.
  std::uint8_t fPtLen[kNT] = {};
  std::uint16_t fPtCode[kNT] = {};
};

void TLh5BlockWriter::Output(unsigned c, unsigned p) {
  if ((fOutputMask >>= 1) == 0) {
    fOutputMask = 0x80;
    if (fOutputPos >= kBlockCut) {
      SendBlock();
      fOutputPos = 0;
    }
    fFlagPos = fOutputPos++;
    fBuf[fFlagPos] = 0;
  }
  // Only the low byte: a match symbol loses its 256, which WriteSymbols adds back from the flag
  // bit.
  fBuf[fOutputPos++] = std::uint8_t(c);
  ++fCFreq[c];
  if (c >= 256) {
    fBuf[fFlagPos] |= std::uint8_t(fOutputMask);
    fBuf[fOutputPos++] = std::uint8_t(p >> 8);
    fBuf[fOutputPos++] = std::uint8_t(p);
    ++fPFreq[BitLength(p)];
  }
}

// Frequencies of the code-length symbols needed to send the literal/length lengths.
void TLh5BlockWriter::CountCodeLengthFrequencies() {
  // Code-length symbols: 0 is one zero, 1 is 3 to 18 zeros, 2 is 20 or more, and k + 2 is length
  // k. Trailing zeros are not sent, and a run of 19 becomes one zero plus a run of 18.
  std::memset(fTFreq, 0, sizeof fTFreq);
  int n = kNC;
  while (n > 0 && fCLen[n - 1] == 0) --n;
  int i = 0;
  while (i < n) {
    int k = fCLen[i++];
    if (k != 0) {
      ++fTFreq[k + 2];
      continue;
    }
    int count = 1;
    while (i < n && fCLen[i] == 0) {
      ++i;
      ++count;
    }
    if (count <= 2) {
      fTFreq[0] = std::uint16_t(fTFreq[0] + count);
    } else if (count <= 18) {
      ++fTFreq[1];
    } else if (count == 19) {
      ++fTFreq[0];
      ++fTFreq[1];
    } else {
      ++fTFreq[2];
    }
  }
}

// Lengths of a small code: 3 bits each, 7 and more as 1-bits ended by a 0-bit; after position
// `special` two bits tell how many of the next three lengths are zero.
void TLh5BlockWriter::WriteCodeLengthTable(int n, int nbit, int special) {
  while (n > 0 && fPtLen[n - 1] == 0) --n;
  fBits.Put(nbit, unsigned(n));
  int i = 0;
  while (i < n) {
    int k = fPtLen[i++];
    // From 7 on, k-3 bits of k-4 ones and a closing zero; k 8 is written 11110, which the decoder
    // reads as 7 plus one extra 1-bit.
    if (k <= 6)
      fBits.Put(3, unsigned(k));
    else
      fBits.Put(k - 3, (1u << (k - 3)) - 2);
    // Skips zero lengths at positions 3 to 5 only; the two bits hold 0 to 3.
    if (i == special) {
      while (i < 6 && fPtLen[i] == 0) ++i;
      fBits.Put(2, unsigned(i - 3) & 3);
    }
  }
}

// The literal/length lengths, run-length coded with the code-length code.
void TLh5BlockWriter::WriteLiteralLengthTable() {
  // The same run rules as CountCodeLengthFrequencies, so every symbol sent here has a code.
  int n = kNC;
  while (n > 0 && fCLen[n - 1] == 0) --n;
  fBits.Put(kCBits, unsigned(n));
  int i = 0;
  while (i < n) {
    int k = fCLen[i++];
    if (k != 0) {
      fBits.Put(fPtLen[k + 2], fPtCode[k + 2]);
      continue;
    }
    int count = 1;
    while (i < n && fCLen[i] == 0) {
      ++i;
      ++count;
    }
    if (count <= 2) {
      for (int z = 0; z < count; ++z) fBits.Put(fPtLen[0], fPtCode[0]);
    } else if (count <= 18) {
      fBits.Put(fPtLen[1], fPtCode[1]);
      fBits.Put(4, unsigned(count - 3));
    } else if (count == 19) {
      fBits.Put(fPtLen[0], fPtCode[0]);
      fBits.Put(fPtLen[1], fPtCode[1]);
      // 15 is 18 - 3, the run after the single zero.
      fBits.Put(4, 15);
    } else {
      fBits.Put(fPtLen[2], fPtCode[2]);
      // n is at most 510, so count - 20 fits in 9 bits.
      fBits.Put(kCBits, unsigned(count - 20));
    }
  }
}

void TLh5BlockWriter::WriteSymbols(unsigned count) {
  unsigned pos = 0, flags = 0;
  for (unsigned i = 0; i < count; ++i) {
    // A new flag byte every eight symbols; the shift keeps the current symbol's flag at 0x80.
    if (i % 8 == 0)
      flags = fBuf[pos++];
    else
      flags <<= 1;
    if (flags & 0x80) {
      EncodeC(fBuf[pos++] + 256u);
      unsigned p = unsigned(fBuf[pos] << 8) | fBuf[pos + 1];
      pos += 2;
      EncodeP(p);
    } else {
      EncodeC(fBuf[pos++]);
    }
  }
}

void TLh5BlockWriter::SendBlock() {
  // A root of kNC or more is an inner node whose frequency is the block's symbol count; otherwise
  // root is the only symbol (or 0 when none), and its own frequency is the count.
  int root = BuildHuffmanCode(kNC, fCFreq, fCLen, fCCode);
  unsigned size = fCFreq[root];
  fBits.Put(16, size);
  if (root >= kNC) {
    CountCodeLengthFrequencies();
    int troot = BuildHuffmanCode(kNT, fTFreq, fPtLen, fPtCode);
    if (troot >= kNT) {
      // A position of 3 lets up to three zero lengths after the third be sent in two bits.
      WriteCodeLengthTable(kNT, kTBits, 3);
    } else {
      fBits.Put(kTBits, 0);
      fBits.Put(kTBits, unsigned(troot));
    }
    WriteLiteralLengthTable();
  } else {
    // A single literal/length symbol: count 0 and symbol 0 for the code-length code, then count 0
    // and the symbol, so the decoder builds a code of no bits.
    fBits.Put(kTBits, 0);
    fBits.Put(kTBits, 0);
    fBits.Put(kCBits, 0);
    fBits.Put(kCBits, unsigned(root));
  }
  int proot = BuildHuffmanCode(kNP, fPFreq, fPtLen, fPtCode);
  if (proot >= kNP) {
    WriteCodeLengthTable(kNP, kPBits, -1);
  } else {
    fBits.Put(kPBits, 0);
    fBits.Put(kPBits, unsigned(proot));
  }
  WriteSymbols(size);
  // Clears the inner-node sums too, so the next block counts from zero.
  std::memset(fCFreq, 0, sizeof fCFreq);
  std::memset(fPFreq, 0, sizeof fPFreq);
}

// The working state of one coding: the match finder is large, so each thread keeps one.
TLh5MatchFinder& ThreadMatchFinder() {
  thread_local std::unique_ptr<TLh5MatchFinder> finder;
  // Made on first use in each thread and kept for its later codings.
  if (!finder) finder = std::make_unique<TLh5MatchFinder>();
  return *finder;
}

void EncodeInto(std::string_view input, std::string& out) {
  // The writer, with its 16384-byte buffer, is allocated on the heap.
  auto writer = std::make_unique<TLh5BlockWriter>(out);
  ParseLz(ThreadMatchFinder(), input, *writer);
  writer->Finish();
}

// Takes the same Literal and Match calls as the block writer, so ParseLz records tokens instead of
// coding them.
struct TTokenSink {
  std::vector<TLh5Token> Tokens;
  void Literal(std::uint8_t c) { Tokens.push_back(TLh5Token{0, 0, c}); }
  void Match(int length, unsigned distance) { Tokens.push_back(TLh5Token{length, distance, 0}); }
};

}  // namespace

namespace Lh5 {

std::vector<TLh5Token> ParseTokens(std::string_view input) {
  TTokenSink sink;
  ParseLz(ThreadMatchFinder(), input, sink);
  return sink.Tokens;
}

std::string EncodeBits(std::string_view input) {
  std::string out;
  out.reserve(input.size() / 2 + 64);
  EncodeInto(input, out);
  return out;
}

void Compress(TMemoryStream& source, TMemoryStream& destination) {
  std::string_view input = source.Remaining();
  std::uint32_t length = std::uint32_t(input.size());
  std::string out;
  out.reserve(input.size() / 2 + 64);
  // The 4-byte little-endian length comes before the bits, where Decompressed reads it.
  LittleEndian::Append(out, length);
  EncodeInto(input, out);
  source.SetPosition(source.Size());
  destination.Write(out);
}

}  // namespace Lh5

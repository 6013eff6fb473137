// The -lh5- decoder: block headers (three code tables), then literals and matches copied from
// the last 8192 output bytes. Bytes before the start of the output read as zeros; a declared
// length beyond MaxDecodedLength() and tables that form no complete code are corrupt.
#include "storage/Lh5Codec.h"
#include "storage/Lh5BitReader.h"
#include "storage/Lh5DecodeTable.h"
#include "storage/Lh5Format.h"

#include "core/Errors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifndef QC_LH5_MAX_DECODED
#define QC_LH5_MAX_DECODED (256u << 20)
#endif

namespace {

using namespace Lh5;

[[noreturn]] void Corrupt() { throw ECorruptFile("Compressed file is corrupt"); }

// The three code tables, kept per thread: every block rebuilds them completely.
struct TLh5Tables {
  TLh5DecodeTable C{12}, P{8}, T{8};
};

TLh5Tables& ThreadTables() {
  thread_local TLh5Tables tables;
  return tables;
}

class TLh5Decoder {
public:
  explicit TLh5Decoder(std::string_view coded) : fIn(coded), fC(ThreadTables().C), fP(ThreadTables().P), fT(ThreadTables().T) {}

  std::string Decode(std::size_t length);

private:
  // Room past the output's end for the copies that write whole 16-byte pieces.
  static constexpr std::size_t kSlack = 16;

  void ReadBlockHeader();
  void ReadSmallTable(int nn, int nbit, int special, TLh5DecodeTable& table, std::uint8_t* lens);
  void ReadLiteralLengthTable();
  int ReadSmallLength();
  std::size_t DecodeSymbols(std::uint8_t* out, std::size_t w, std::size_t end);

  TLh5BitReader fIn;
  TLh5DecodeTable& fC;
  TLh5DecodeTable& fP;
  TLh5DecodeTable& fT;
  std::uint8_t fCLen[kNC] = {};
  std::uint8_t fPtLen[kNT] = {};
  std::uint32_t fBlockLeft = 0;
};

// A length of the small tables: 3 bits, where 7 continues with one 1-bit per extra unit.
int TLh5Decoder::ReadSmallLength() {
  fIn.Refill();
  int c = int(fIn.Peek(3));
  if (c == 7) {
    unsigned bits = fIn.Peek(16);
    for (unsigned mask = 1u << 12; mask != 0 && (bits & mask); mask >>= 1) ++c;
    if (c > kMaxCodeLength) Corrupt();
  }
  fIn.Drop(c < 7 ? 3 : c - 3);
  return c;
}

void TLh5Decoder::ReadSmallTable(int nn, int nbit, int special, TLh5DecodeTable& table, std::uint8_t* lens) {
  int n = int(fIn.Get(nbit));
  if (n == 0) {
    int symbol = int(fIn.Get(nbit));
    if (symbol >= nn) Corrupt();
    std::fill(lens, lens + nn, 0);
    table.BuildSingle(symbol);
    return;
  }
  if (n > nn) Corrupt();
  int i = 0;
  while (i < n) {
    lens[i++] = std::uint8_t(ReadSmallLength());
    if (i == special) {
      int zeros = int(fIn.Get(2));
      while (--zeros >= 0) lens[i++] = 0;
    }
  }
  std::fill(lens + i, lens + nn, 0);
  if (!table.Build(lens, nn)) Corrupt();
}

void TLh5Decoder::ReadLiteralLengthTable() {
  int n = int(fIn.Get(kCBits));
  if (n == 0) {
    int symbol = int(fIn.Get(kCBits));
    if (symbol >= kNC) Corrupt();
    fC.BuildSingle(symbol);
    return;
  }
  if (n > kNC) Corrupt();
  int i = 0;
  while (i < n) {
    int c = fT.Decode(fIn);
    if (c > 2) {
      fCLen[i++] = std::uint8_t(c - 2);
      continue;
    }
    int zeros = c == 0 ? 1 : c == 1 ? int(fIn.Get(4)) + 3 : int(fIn.Get(kCBits)) + 20;
    if (i + zeros > kNC) Corrupt();
    std::fill(fCLen + i, fCLen + i + zeros, 0);
    i += zeros;
  }
  std::fill(fCLen + i, fCLen + kNC, 0);
  if (!fC.Build(fCLen, kNC)) Corrupt();
}

// A block's count of 0 stands for 65536 symbols, as a 16-bit counter counts down from 0.
void TLh5Decoder::ReadBlockHeader() {
  fBlockLeft = fIn.Get(16);
  if (fBlockLeft == 0) fBlockLeft = 0x10000;
  ReadSmallTable(kNT, kTBits, 3, fT, fPtLen);
  ReadLiteralLengthTable();
  ReadSmallTable(kNP, kPBits, -1, fP, fPtLen);
}

template <std::size_t N>
void CopyPiece(std::uint8_t* to, const std::uint8_t* from) {
  std::uint8_t piece[N];
  std::memcpy(piece, from, N);
  std::memcpy(to, piece, N);
}

// Copies n bytes from `back` bytes before `to`; the copy may overlap what it writes, and may
// write up to 15 bytes past the n.
inline void CopyMatch(std::uint8_t* to, std::size_t back, std::size_t n) {
  const std::uint8_t* from = to - back;
  std::uint8_t* stop = to + n;
  if (back >= 16) {
    do {
      CopyPiece<16>(to, from);
      to += 16;
      from += 16;
    } while (to < stop);
  } else if (back >= 8) {
    do {
      CopyPiece<8>(to, from);
      to += 8;
      from += 8;
    } while (to < stop);
  } else if (back == 1) {
    std::memset(to, *from, n);
  } else {
    for (; to < stop; ++to, ++from) *to = *from;
  }
}

// Decodes the symbols of the current block into out[w..) until the block or the output ends;
// returns the new output position. One refill per symbol covers the longest symbol: a 16-bit
// length code, a 16-bit distance code and 12 extra bits.
std::size_t TLh5Decoder::DecodeSymbols(std::uint8_t* out, std::size_t w, std::size_t end) {
  TLh5BitReader in = fIn;
  const std::uint32_t* cTable = fC.Entries();
  const std::uint32_t* pTable = fP.Entries();
  const int cBits = fC.TableBits(), pBits = fP.TableBits();
  std::uint32_t left = fBlockLeft;
  while (left != 0 && w < end) {
    --left;
    in.Refill();
    std::uint32_t entry = cTable[in.Peek(cBits)];
    if (int(entry >> 16) > cBits) entry = fC.LongEntry(in.Peek(16));
    in.Drop(int(entry >> 16));
    unsigned symbol = entry & 0xFFFF;
    if (symbol < kLiteralCount) {
      out[w++] = std::uint8_t(symbol);
      continue;
    }
    std::size_t n = std::min<std::size_t>(symbol - kLengthSymbolBase, end - w);
    entry = pTable[in.Peek(pBits)];
    if (int(entry >> 16) > pBits) entry = fP.LongEntry(in.Peek(16));
    int codeLength = int(entry >> 16);
    int j = int(entry & 0xFFFF);
    std::size_t back = 1;
    if (j != 0) {
      back += (std::size_t(1) << (j - 1)) + in.PeekAfter(codeLength, j - 1);
      codeLength += j - 1;
    }
    in.Drop(codeLength);
    if (back <= w) {
      CopyMatch(out + w, back, n);
    } else {
      // Bytes before the start of the output read as zeros.
      for (std::size_t k = 0; k < n; ++k) out[w + k] = w + k >= back ? out[w + k - back] : 0;
    }
    w += n;
  }
  fIn = in;
  fBlockLeft = left;
  return w;
}

std::string TLh5Decoder::Decode(std::size_t length) {
  std::string out(length + kSlack, '\0');
  std::uint8_t* buf = reinterpret_cast<std::uint8_t*>(out.data());
  std::size_t w = 0;
  while (w < length) {
    if (fBlockLeft == 0) ReadBlockHeader();
    w = DecodeSymbols(buf, w, length);
  }
  out.resize(length);
  return out;
}

std::size_t DeclaredLength(std::string_view form) {
  if (form.size() < 4) Corrupt();
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | std::uint8_t(form[std::size_t(i)]);
  std::int32_t length = std::int32_t(v);
  if (length < 0 || std::size_t(length) > MaxDecodedLength()) Corrupt();
  return std::size_t(length);
}

}  // namespace

namespace Lh5 {

std::size_t MaxDecodedLength() { return QC_LH5_MAX_DECODED; }

std::string DecodeBits(std::string_view coded, std::size_t length) {
  if (length > MaxDecodedLength()) Corrupt();
  if (length == 0) return {};
  TLh5Decoder decoder(coded);
  return decoder.Decode(length);
}

void Decompress(TMemoryStream& source, TMemoryStream& destination) {
  std::string_view form = source.Remaining();
  std::size_t length = DeclaredLength(form);
  std::string out = DecodeBits(form.substr(4), length);
  source.SetPosition(source.Size());
  destination.Write(out);
}

}  // namespace Lh5

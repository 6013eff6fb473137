// The -lh5- decoder: block headers (three code tables), then literals and matches copied from
// the last 8192 output bytes. Bytes before the start of the output read as zeros; a declared
// length beyond MaxDecodedLength() and tables that form no complete code are corrupt.
#include "storage/container/lh5/Lh5Codec.h"
#include "storage/container/lh5/Lh5BitReader.h"
#include "storage/container/lh5/Lh5DecodeTable.h"
#include "storage/container/lh5/Lh5Format.h"
#include "storage/container/lh5/Lh5SymbolTables.h"

#include "core/Errors.h"
#include "core/LittleEndian.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifndef QC_LH5_MAX_DECODED
#define QC_LH5_MAX_DECODED (256u << 20)
#endif

namespace {

using namespace Lh5;
using namespace Lh5Entry;

[[noreturn]] void Corrupt() { throw ECorruptFile("Compressed file is corrupt"); }

constexpr int kCTableBits = TLh5SymbolTables::kCTableBits;
constexpr int kPTableBits = TLh5SymbolTables::kPTableBits;
constexpr std::size_t kPOffset = TLh5SymbolTables::kPOffset;

// The tables are large, so each thread keeps one set.
TLh5SymbolTables& ThreadTables() {
  thread_local TLh5SymbolTables tables;
  return tables;
}

class TLh5Decoder {
public:
  explicit TLh5Decoder(std::string_view coded) : fIn(coded), fTables(ThreadTables()) {}

  std::string Decode(std::size_t length);

private:
  // Room past the output's end for the copies that write whole 16-byte pieces.
  static constexpr std::size_t kSlack = 16;

  void ReadBlockHeader();
  void ReadSmallTable(int nn, int nbit, int special, TLh5DecodeTable& table, std::uint8_t* lens);
  bool ReadLiteralLengthTable();
  int ReadSmallLength();

  std::uint32_t NextEntry(TLh5BitReader& in, const std::uint32_t* entries) const;
  std::size_t MatchBack(TLh5BitReader& in, const std::uint32_t* entries) const;
  std::size_t DecodeSymbol(std::uint8_t* out, std::size_t w, std::size_t end);
  std::size_t DecodeMixed(std::uint8_t* out, std::size_t w, std::size_t end);
  std::size_t DecodeLiteralRuns(std::uint8_t* out, std::size_t w, std::size_t end);

  TLh5BitReader fIn;
  TLh5SymbolTables& fTables;
  std::uint8_t fCLen[kNC] = {};
  std::uint8_t fPtLen[kNT] = {};
  std::uint32_t fBlockLeft = 0;
  bool fMostlyLiterals = false;  // literals take most of the block's literal/length code space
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

// Returns whether the code is a single symbol of no bits.
bool TLh5Decoder::ReadLiteralLengthTable() {
  int n = int(fIn.Get(kCBits));
  if (n == 0) {
    int symbol = int(fIn.Get(kCBits));
    if (symbol >= kNC) Corrupt();
    fTables.C.BuildSingle(symbol);
    return true;
  }
  if (n > kNC) Corrupt();
  int i = 0;
  while (i < n) {
    int c = fTables.T.Decode(fIn);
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
  if (!fTables.C.Build(fCLen, kNC)) Corrupt();
  return false;
}

// A block's count of 0 stands for 65536 symbols, as a 16-bit counter counts down from 0.
void TLh5Decoder::ReadBlockHeader() {
  fBlockLeft = fIn.Get(16);
  if (fBlockLeft == 0) fBlockLeft = 0x10000;
  ReadSmallTable(kNT, kTBits, 3, fTables.T, fPtLen);
  bool singleSymbol = ReadLiteralLengthTable();
  ReadSmallTable(kNP, kPBits, -1, fTables.P, fPtLen);
  fMostlyLiterals = fTables.Prepare(singleSymbol, fCLen);
}

// The next literal/length entry, its bits consumed (for a match with its distance, the distance
// code and extra bits too); needs 24 bits, or 16 for a code longer than the table's bits.
[[gnu::always_inline]] inline std::uint32_t TLh5Decoder::NextEntry(TLh5BitReader& in, const std::uint32_t* entries) const {
  std::uint32_t entry = entries[in.Peek(kCTableBits)];
  if (entry == kLong) [[unlikely]]
    entry = fTables.LongLiteralOrLength(in.Peek(16));
  in.DropEntryLength(entry);
  return entry;
}

// How many bytes back a match starts whose entry carries its distance; `bits` are the reader's
// bits before the entry was consumed.
inline std::size_t BackOfEntry(std::uint64_t bits, std::uint32_t entry) {
  unsigned before = (entry >> 8) & 0xF, total = entry & 0xFF, j = (entry >> 12) & 0xF;
  return 1 + ((1u << j) >> 1) + std::size_t(((bits << before) >> 1) >> ((63 - (total - before)) & 63));
}

// Reads a match's distance code and extra bits; returns how many bytes back the match starts.
// Needs 28 bits.
[[gnu::always_inline]] inline std::size_t TLh5Decoder::MatchBack(TLh5BitReader& in, const std::uint32_t* entries) const {
  std::uint32_t entry = entries[kPOffset + in.Peek(kPTableBits)];
  if (entry == kLong) [[unlikely]]
    entry = fTables.LongDistance(in.Peek(16));
  std::size_t back = (entry >> 16) + (in.PeekAfter(0, int(entry & 0xFF)) & ((1u << ((entry >> 8) & 0xFF)) - 1));
  in.DropEntryLength(entry);
  return back;
}

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void Store64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }

inline void Copy16(std::uint8_t* to, const std::uint8_t* from) {
  std::uint8_t piece[16];
  std::memcpy(piece, from, 16);
  std::memcpy(to, piece, 16);
}

// Copies n bytes that start `back` bytes before `to`, which lies at least 8192 bytes into the
// output. The copy may overlap what it writes, and may write up to 15 bytes past the n.
inline void CopyMatch(std::uint8_t* to, std::size_t back, std::size_t n) {
  const std::uint8_t* from = to - back;
  std::uint8_t* stop = to + n;
  if (back >= 16) {
    do {
      Copy16(to, from);
      to += 16;
      from += 16;
    } while (to < stop);
  } else if (back >= 8) {
    do {
      Store64(to, Load64(from));
      to += 8;
      from += 8;
    } while (to < stop);
  } else if (back == 1) {
    std::memset(to, *from, n);
  } else {
    for (; to < stop; ++to, ++from) *to = *from;
  }
}

// One symbol: a match is cut at the end of the output, and bytes before the start of the output
// read as zeros. Returns the new output position.
std::size_t TLh5Decoder::DecodeSymbol(std::uint8_t* out, std::size_t w, std::size_t end) {
  const std::uint32_t* entries = fTables.Entries;
  fIn.Refill();
  std::uint64_t bits = fIn.Bits();
  std::uint32_t entry = NextEntry(fIn, entries);
  --fBlockLeft;
  if (entry < kMatchEntries) {
    out[w] = std::uint8_t(entry >> 8);
    return w + 1;
  }
  std::size_t back = (entry & kWithDistance) ? BackOfEntry(bits, entry) : MatchBack(fIn, entries);
  std::size_t n = std::min<std::size_t>((entry >> 16) & 0x1FF, end - w);
  for (std::size_t k = w; k < w + n; ++k) out[k] = k >= back ? out[k - back] : 0;
  return w + n;
}

// A literal in the mixed loop copies 16 bytes from this far back, bytes written long before
// and half a page off the latest ones, and puts its own byte first.
constexpr std::size_t kLiteralBack = 2048;

// Symbols of the current block while two of them remain, every match reaches back into the
// output (8192 bytes are out) and two matches fit before the end. A refill leaves at least 56
// bits: enough for two literal/length entries of up to 24 bits each; a match whose distance is
// not in its entry refills again for the distance code and its extra bits. Literals and matches
// take the same path, without a branch between them, which text would mispredict: 16 bytes are
// copied from the match's start or from far back with the literal put first. The reader and the
// tables are held in locals, so that bytes written to the output cannot be taken for changes of
// them.
[[gnu::noinline]] std::size_t TLh5Decoder::DecodeMixed(std::uint8_t* out, std::size_t w, std::size_t end) {
  TLh5BitReader in = fIn;
  const std::uint32_t* entries = fTables.Entries;
  std::uint8_t* to = out + w;
  std::uint8_t* const last = out + end - 2 * kMaxMatch;
  std::uint32_t left = fBlockLeft;
  while (left >= 2 && to <= last) {
    in.Refill();
#pragma GCC unroll 2
    for (int k = 0; k < 2; ++k) {
      std::uint64_t bits = in.Bits();
      std::uint32_t entry = NextEntry(in, entries);
      --left;
      std::size_t n = (entry >> 16) & 0x1FF;
      if (entry >= kMatchEntries && !(entry & kWithDistance)) [[unlikely]] {
        in.Refill();
        CopyMatch(to, MatchBack(in, entries), n);
        to += n;
        continue;
      }
      // All ones for a literal, else zero.
      std::uint64_t literal = std::uint64_t(0) - std::uint64_t(entry < kMatchEntries);
      std::size_t back = (BackOfEntry(bits, entry) & ~literal) | (kLiteralBack & literal);
      n = (n & ~literal) | (1 & literal);
      std::uint64_t first = Load64(to - back), second = Load64(to - back + 8);
      first = (first & ~literal) | ((entry >> 8) & literal);
      Store64(to, first);
      Store64(to + 8, second);
      // Matches that overlap the 16 bytes or are longer: copied again, properly.
      if (((back - 16) | (16 - n)) >> 63 & ~literal) [[unlikely]]
        CopyMatch(to, back, n);
      to += n;
    }
  }
  fIn = in;
  fBlockLeft = left;
  return std::size_t(to - out);
}

// The same for blocks of mostly literals, whose runs a branch follows well and which the mixed
// loop would slow down: up to three literals per refill (the third entry may take 24 bits).
[[gnu::noinline]] std::size_t TLh5Decoder::DecodeLiteralRuns(std::uint8_t* out, std::size_t w, std::size_t end) {
  TLh5BitReader in = fIn;
  const std::uint32_t* entries = fTables.Entries;
  std::uint8_t* to = out + w;
  std::uint8_t* const last = out + end - (2 + kMaxMatch);
  std::uint32_t left = fBlockLeft;
  while (left >= 3 && to <= last) {
    in.Refill();
    std::uint64_t bits = in.Bits();
    std::uint32_t entry = NextEntry(in, entries);
    --left;
    if (entry < kMatchEntries) {
      *to++ = std::uint8_t(entry >> 8);
      bits = in.Bits();
      entry = NextEntry(in, entries);
      --left;
      if (entry < kMatchEntries) {
        *to++ = std::uint8_t(entry >> 8);
        bits = in.Bits();
        entry = NextEntry(in, entries);
        --left;
        if (entry < kMatchEntries) {
          *to++ = std::uint8_t(entry >> 8);
          continue;
        }
      }
    }
    std::size_t back;
    if (entry & kWithDistance) {
      back = BackOfEntry(bits, entry);
    } else {
      in.Refill();
      back = MatchBack(in, entries);
    }
    std::size_t n = (entry >> 16) & 0x1FF;
    CopyMatch(to, back, n);
    to += n;
  }
  fIn = in;
  fBlockLeft = left;
  return std::size_t(to - out);
}

std::string TLh5Decoder::Decode(std::size_t length) {
  std::string out(length + kSlack, '\0');
  std::uint8_t* buf = reinterpret_cast<std::uint8_t*>(out.data());
  std::size_t w = 0;
  while (w < length) {
    if (fBlockLeft == 0) ReadBlockHeader();
    // Both loops decode at least one symbol under these conditions.
    if (w >= kDicSize && fBlockLeft >= 3 && length - w >= 2 * kMaxMatch) {
      w = fMostlyLiterals ? DecodeLiteralRuns(buf, w, length) : DecodeMixed(buf, w, length);
    } else {
      w = DecodeSymbol(buf, w, length);
    }
  }
  out.resize(length);
  return out;
}

std::size_t DeclaredLength(std::string_view form) {
  if (form.size() < 4) Corrupt();
  std::int32_t length = LittleEndian::Load<std::int32_t>(form.data());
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

std::string Decompressed(std::string_view form, std::size_t maxLength) {
  std::size_t length = DeclaredLength(form);
  if (length > maxLength) Corrupt();
  return DecodeBits(form.substr(4), length);
}

void Decompress(TMemoryStream& source, TMemoryStream& destination) {
  std::string out = Decompressed(source.Remaining(), MaxDecodedLength());
  source.SetPosition(source.Size());
  destination.Write(out);
}

}  // namespace Lh5

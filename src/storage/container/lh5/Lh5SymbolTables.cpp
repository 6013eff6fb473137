// TLh5SymbolTables: turning a block's built codes into the entry forms of Lh5SymbolTables.h.
#include "storage/container/lh5/Lh5SymbolTables.h"

using namespace Lh5;
using namespace Lh5Entry;

// The distance part of the entries of a length code of 12 - room bits, for each value of the room
// bits that follow it: class, bits before the extra bits and all bits (counted from the length
// code's start) when the distance code fits in the room, else just the length code's bits.
void TLh5SymbolTables::FillDistanceParts(int room, std::uint32_t* parts) const {
  const std::uint32_t* distances = Entries + kPOffset;
  std::uint32_t codeLength = std::uint32_t(kCTableBits - room);
  for (unsigned following = 0; following < (1u << room); ++following) {
    unsigned index = room >= kPTableBits ? following >> (room - kPTableBits) : following << (kPTableBits - room);
    std::uint32_t p = distances[index];
    std::uint32_t extra = (p >> 8) & 0xFF, total = p & 0xFF, distanceCode = total - extra;
    if (p == kLong || distanceCode > std::uint32_t(room)) {
      parts[following] = codeLength;
      continue;
    }
    std::uint32_t j = (p >> 16) == 1 ? 0 : extra + 1;
    parts[following] = kWithDistance | j << 12 | (codeLength + distanceCode) << 8 | (codeLength + total);
  }
}

bool TLh5SymbolTables::Prepare(bool singleSymbol, const std::uint8_t* cLen) {
  std::uint32_t* distances = Entries + kPOffset;
  for (std::size_t i = 0; i < (std::size_t(1) << kPTableBits); ++i)
    if (distances[i] != kLong) distances[i] = DistanceEntry(distances[i]);

  std::uint32_t* entries = Entries;
  if (singleSymbol) {
    unsigned symbol = entries[0] >> 8;
    if (symbol < kLiteralCount) return true;
    FillDistanceParts(kCTableBits, fDistanceParts);
    std::uint32_t length = (symbol - kLengthSymbolBase) << 16;
    for (unsigned i = 0; i < (1u << kCTableBits); ++i) entries[i] = fDistanceParts[i] | length;
    return false;
  }
  // Literal entries keep their form. The codes of the match lengths come last among the codes of
  // their length; each covers a range of entries.
  for (int l = 1; l <= kCTableBits; ++l) {
    const std::uint16_t* symbols = C.SymbolsOfLength(l);
    unsigned k = C.CountOfLength(l);
    if (k == 0 || symbols[k - 1] < kLiteralCount) continue;
    int room = kCTableBits - l;
    std::uint32_t* parts = fDistanceParts + (std::size_t(1) << room);
    FillDistanceParts(room, parts);
    for (; k > 0 && symbols[k - 1] >= kLiteralCount; --k) {
      std::uint32_t* range = entries + (std::size_t(C.FirstCode(l) + k - 1) << room);
      std::uint32_t length = std::uint32_t(symbols[k - 1] - kLengthSymbolBase) << 16;
      for (unsigned i = 0; i < (1u << room); ++i) range[i] = parts[i] | length;
    }
  }
  std::uint32_t literalSpace = 0;
  for (int s = 0; s < kLiteralCount; ++s)
    if (cLen[s] != 0) literalSpace += 0x10000u >> cLen[s];
  return literalSpace >= 0xE000;
}

// TLh5SymbolTables: the three code tables of one -lh5- block, in the forms the decoder's loops
// read. A literal/length entry of a match carries the match length and, when the distance code
// follows within the table's 12 bits, the distance code too, so that most matches cost one
// lookup. Every block rebuilds the tables completely.
#pragma once

#include "storage/container/lh5/Lh5DecodeTable.h"
#include "storage/container/lh5/Lh5Format.h"

#include <cstddef>
#include <cstdint>

// Entry forms. Literal/length table:
//   literal             byte << 8 | code length                      (below kMatchEntries)
//   match               length << 16 | code length
//   match and distance  kWithDistance | length << 16 | class << 12 | bits before the extra
//                       bits << 8 | all its bits
// Distance table: (distance + 1 without the extra bits) << 16 | extra bits << 8 | code length
// plus extra bits. Codes longer than a table's bits have the entry kLong in both tables; the
// entry of such a code in the forms above comes from LongLiteralOrLength / LongDistance.
namespace Lh5Entry {
inline constexpr std::uint32_t kLong = 0xFF;
inline constexpr std::uint32_t kMatchEntries = 1u << 16;
inline constexpr std::uint32_t kWithDistance = 1u << 31;
}  // namespace Lh5Entry

struct TLh5SymbolTables {
  static constexpr int kCTableBits = 12, kPTableBits = 8, kTTableBits = 8;
  static constexpr std::size_t kPOffset = std::size_t(1) << kCTableBits;  // distance entries
  static constexpr std::size_t kTOffset = kPOffset + (std::size_t(1) << kPTableBits);

  // The literal/length entries, then the distance entries, then the code-length entries.
  std::uint32_t Entries[kTOffset + (std::size_t(1) << kTTableBits)] = {};
  TLh5DecodeTable C{kCTableBits, Entries}, P{kPTableBits, Entries + kPOffset}, T{kTTableBits, Entries + kTOffset};

  // Once C (from the lengths cLen, or as a single symbol) and P are built: turns their entries
  // into the forms above. Returns whether literals take most of the literal/length code space.
  bool Prepare(bool singleSymbol, const std::uint8_t* cLen);

  std::uint32_t LongLiteralOrLength(unsigned next16) const { return SymbolEntry(C.LongEntry(next16)); }
  std::uint32_t LongDistance(unsigned next16) const { return DistanceEntry(P.LongEntry(next16)); }

private:
  // Distance class j: distance 2^(j-1) plus j - 1 extra bits; class 0 is distance 0.
  static constexpr std::uint32_t kDistanceBase[Lh5::kNP] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096};
  static constexpr std::uint32_t kDistanceExtra[Lh5::kNP] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

  static std::uint32_t SymbolEntry(std::uint32_t entry) {
    std::uint32_t symbol = entry >> 8;
    if (symbol < Lh5::kLiteralCount) return entry;
    return (symbol - Lh5::kLengthSymbolBase) << 16 | (entry & 0xFF);
  }
  static std::uint32_t DistanceEntry(std::uint32_t entry) {
    std::uint32_t j = entry >> 8, length = entry & 0xFF;
    return (kDistanceBase[j] + 1) << 16 | kDistanceExtra[j] << 8 | (length + kDistanceExtra[j]);
  }
  void FillDistanceParts(int room, std::uint32_t* parts) const;

  // Per block, the distance parts of match entries whose length code leaves `room` bits, at
  // [2^room, 2^(room + 1)); for a single symbol of no bits, all 4096.
  std::uint32_t fDistanceParts[std::size_t(1) << kCTableBits] = {};
};

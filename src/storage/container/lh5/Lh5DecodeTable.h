// TLh5DecodeTable: decodes one canonical Huffman code of the -lh5- format. The next `tableBits`
// bits index a table that answers every code of at most that length; longer codes (up to 16
// bits) are found by their canonical ranges. Only complete codes are accepted.
#pragma once

#include "storage/container/lh5/Lh5BitReader.h"

#include <cstdint>
#include <vector>

class TLh5DecodeTable {
public:
  // The table's 2^tableBits entries live at `entries`, which the owner keeps.
  TLh5DecodeTable(int tableBits, std::uint32_t* entries) : fBits(tableBits), fTable(entries) {}

  // Builds the code for lengths len[0..n-1]; false when a length exceeds 16 or the lengths do
  // not fill the code space exactly.
  bool Build(const std::uint8_t* len, int n);
  // Every symbol is `symbol` and costs no bits.
  void BuildSingle(int symbol);

  // Table entries, indexed by the next TableBits() bits: symbol << 8 | code length. A length
  // above TableBits() marks a longer code: LongEntry of the next 16 bits gives its entry.
  int TableBits() const { return fBits; }
  const std::uint32_t* Entries() const { return fTable; }
  std::uint32_t LongEntry(unsigned next16) const;

  // After Build: the symbols whose codes have `length` bits, in increasing order; the first has
  // the code FirstCode(length), the others follow one by one.
  const std::uint16_t* SymbolsOfLength(int length) const { return fByLength.data() + fFirstIndex[length]; }
  unsigned CountOfLength(int length) const { return fCount[length]; }
  unsigned FirstCode(int length) const { return fFirstCode[length]; }

  int Decode(TLh5BitReader& in) const {
    in.Refill();
    std::uint32_t entry = fTable[in.Peek(fBits)];
    if (int(entry & 0xFF) > fBits) entry = LongEntry(in.Peek(16));
    in.Drop(int(entry & 0xFF));
    return int(entry >> 8);
  }

private:
  static constexpr std::uint32_t kLong = 0xFF;

  int fBits;
  std::uint32_t* fTable;
  std::uint16_t fFirstCode[17] = {};
  std::uint16_t fCount[17] = {};
  std::uint16_t fFirstIndex[17] = {};
  std::vector<std::uint16_t> fByLength;  // symbols ordered by (length, symbol)
};

// TLh5DecodeTable: table construction and long-code decoding; see Lh5DecodeTable.h.
#include "storage/container/lh5/Lh5DecodeTable.h"

#include <algorithm>

// Each length-i code covers 2^(16-i) of the 65536 16-bit strings, so only a sum of exactly 0x10000
// is accepted, and all-zero lengths sum to 0 and fail. With fBits 9, a 7-bit code c fills the four
// slots c<<2 through (c<<2)+3.
bool TLh5DecodeTable::Build(const std::uint8_t* len, int n) {
  std::uint32_t count[18] = {};
  for (int i = 0; i < n; ++i) {
    if (len[i] > 16) return false;
    if (len[i] != 0) ++count[len[i]];
  }
  std::uint32_t space = 0;
  for (int i = 1; i <= 16; ++i) space += count[i] << (16 - i);
  if (space != 0x10000) return false;

  std::uint32_t start[18];
  start[1] = 0;
  for (int i = 1; i <= 16; ++i) start[i + 1] = (start[i] + count[i]) << 1;
  std::uint16_t index = 0;
  for (int i = 1; i <= 16; ++i) {
    fFirstCode[i] = std::uint16_t(start[i]);
    fCount[i] = std::uint16_t(count[i]);
    fFirstIndex[i] = index;
    index = std::uint16_t(index + count[i]);
  }
  fByLength.assign(index, 0);
  std::uint16_t placed[18] = {};
  for (int symbol = 0; symbol < n; ++symbol) {
    int l = len[symbol];
    if (l == 0) continue;
    // start[l] is used up as codes are handed out, which is why fFirstCode was copied from it
    // first.
    std::uint32_t code = start[l]++;
    fByLength[fFirstIndex[l] + placed[l]++] = std::uint16_t(symbol);
    if (l <= fBits) {
      std::uint32_t first = code << (fBits - l), last = (code + 1) << (fBits - l);
      std::fill(fTable + first, fTable + last, std::uint32_t(symbol) << 8 | std::uint32_t(l));
    } else {
      fTable[code >> (l - fBits)] = kLong;
    }
  }
  return true;
}

void TLh5DecodeTable::BuildSingle(int symbol) { std::fill(fTable, fTable + (std::size_t(1) << fBits), std::uint32_t(symbol) << 8); }

// For each length above fBits, the top l bits of next16 minus that length's first code; an
// unsigned wrap makes a code below the range fail offset < fCount as well.
std::uint32_t TLh5DecodeTable::LongEntry(unsigned next16) const {
  for (int l = fBits + 1; l <= 16; ++l) {
    unsigned code = next16 >> (16 - l);
    unsigned offset = code - fFirstCode[l];
    if (offset < fCount[l]) return std::uint32_t(fByLength[fFirstIndex[l] + offset]) << 8 | std::uint32_t(l);
  }
  return 0;  // not reached for a complete code
}

// TLh5BitWriter: appends bit fields to a byte string, most significant bit first, gathering them
// in a small buffer of its own. Finish writes what is left in whole bytes: bits that do not fill
// a last byte are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TLh5BitWriter {
public:
  explicit TLh5BitWriter(std::string& out) : fOut(out) {}

  // Appends the low `n` bits of `value` (n <= 32).
  void Put(int n, std::uint32_t value) {
    fAcc = (fAcc << n) | (value & ((std::uint64_t(1) << n) - 1));
    fCount += n;
    if (fCount >= 32) {
      fCount -= 32;
      std::uint32_t word = std::uint32_t(fAcc >> fCount);
      for (int i = 0; i < 4; ++i) fChunk[fUsed + std::size_t(i)] = char(word >> (24 - 8 * i));
      fUsed += 4;
      if (fUsed == sizeof fChunk) Drain();
    }
  }

  void Finish() {
    while (fCount >= 8) {
      fCount -= 8;
      fChunk[fUsed++] = char(fAcc >> fCount);
    }
    Drain();
  }

private:
  void Drain() {
    fOut.append(fChunk, fUsed);
    fUsed = 0;
  }

  std::string& fOut;
  std::uint64_t fAcc = 0;
  int fCount = 0;  // bits in fAcc not yet written, fewer than 32 between calls
  std::size_t fUsed = 0;
  char fChunk[4096];
};

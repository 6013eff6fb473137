// TLh5BitWriter: appends bit fields to a byte string, most significant bit first. Finish writes
// only whole bytes: bits that do not fill a last byte are dropped.
#pragma once

#include <cstdint>
#include <string>

class TLh5BitWriter {
public:
  explicit TLh5BitWriter(std::string& out) : fOut(out) {}

  // Appends the low `n` bits of `value` (n <= 32).
  void Put(int n, std::uint32_t value) {
    if (n == 0) return;
    fAcc = (fAcc << n) | (value & ((std::uint64_t(1) << n) - 1));
    fCount += n;
    while (fCount >= 8) {
      fCount -= 8;
      fOut.push_back(char(std::uint8_t(fAcc >> fCount)));
    }
  }

private:
  std::string& fOut;
  std::uint64_t fAcc = 0;
  int fCount = 0;
};

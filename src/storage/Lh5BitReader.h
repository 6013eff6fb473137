// TLh5BitReader: reads bit fields most significant bit first from a byte range; past the end of
// the range it supplies zero bits, as many as are asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class TLh5BitReader {
public:
  explicit TLh5BitReader(std::string_view bytes)
      : fNext(reinterpret_cast<const std::uint8_t*>(bytes.data())), fEnd(fNext + bytes.size()) {
    Refill();
  }

  // The next `n` bits (1..16) without consuming them.
  unsigned Peek(int n) const { return unsigned(fBuffer >> (64 - n)); }
  void Skip(int n) {
    fBuffer <<= n;
    fCount -= n;
    if (fCount < 32) Refill();
  }
  unsigned Get(int n) {
    if (n == 0) return 0;
    unsigned v = Peek(n);
    Skip(n);
    return v;
  }

private:
  // Keeps at least 57 valid bits in the buffer.
  void Refill() {
    if (fEnd - fNext >= 8) {
      std::uint64_t word = 0;
      for (int i = 0; i < 8; ++i) word = (word << 8) | fNext[i];
      fBuffer |= word >> fCount;
      int taken = (63 - fCount) >> 3;
      fNext += taken;
      fCount += taken * 8;
      return;
    }
    while (fCount <= 56) {
      std::uint64_t byte = fNext < fEnd ? *fNext++ : 0;
      fBuffer |= byte << (56 - fCount);
      fCount += 8;
    }
  }

  const std::uint8_t* fNext;
  const std::uint8_t* fEnd;
  std::uint64_t fBuffer = 0;
  int fCount = 0;  // valid bits at the top of fBuffer
};

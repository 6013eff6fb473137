// TLh5BitReader: reads bit fields most significant bit first from a byte range; past the end of
// the range it supplies zero bits, as many as are asked for. After Refill at least 56 bits are
// held, so a caller may take up to 56 bits before the next Refill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

class TLh5BitReader {
public:
  explicit TLh5BitReader(std::string_view bytes)
      : fNext(reinterpret_cast<const std::uint8_t*>(bytes.data())),
        fEnd(fNext + bytes.size()),
        fWordEnd(bytes.size() >= 8 ? fEnd - 7 : fNext) {
    Refill();
  }

  // Tops the buffer up to 56..63 bits.
  void Refill() {
    if (fNext < fWordEnd) {
      // The bits below the count that the load also brings are the following input's own bits,
      // so loading them again later changes nothing.
      fBuffer |= LoadBigEndian(fNext) >> fCount;
      fNext += (63 - fCount) >> 3;
      fCount |= 56;
    } else {
      RefillNearEnd();
    }
  }

  // The buffer: the next bits from its most significant bit on.
  std::uint64_t Bits() const { return fBuffer; }
  // The next `n` bits (1..32) without consuming them.
  unsigned Peek(int n) const { return unsigned(fBuffer >> (64 - n)); }
  // The `n` bits (0..32) that follow the next `skip` bits.
  unsigned PeekAfter(int skip, int n) const { return unsigned(((fBuffer << skip) >> 1) >> (63 - n)); }
  void Drop(int n) {
    fBuffer <<= n;
    fCount -= n;
  }
  // Drops the number of bits in the low byte of `entry` (at most 63).
  void DropEntryLength(std::uint32_t entry) {
    fBuffer <<= (entry & 63);
    fCount -= int(entry & 0xFF);
  }

  // Field reads for the block headers: each refills first.
  void Skip(int n) {
    Refill();
    Drop(n);
  }
  unsigned Get(int n) {
    Refill();
    unsigned v = PeekAfter(0, n);
    Drop(n);
    return v;
  }

private:
  static std::uint64_t LoadBigEndian(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
  }

  void RefillNearEnd() {
    while (fCount <= 56) {
      std::uint64_t byte = fNext < fEnd ? *fNext++ : 0;
      fBuffer |= byte << (56 - fCount);
      fCount += 8;
    }
  }

  const std::uint8_t* fNext;
  const std::uint8_t* fEnd;
  const std::uint8_t* fWordEnd;  // a whole word can be loaded before it
  std::uint64_t fBuffer = 0;
  int fCount = 0;  // valid bits at the top of fBuffer
};

// Little-endian integer access to byte buffers, as every table file stores its numbers.
// Callers guarantee that the bytes touched lie inside the buffer.
#pragma once

#include <cstdint>
#include <cstring>

namespace TableBytes {

inline int32_t GetI32(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
               (uint32_t(p[3]) << 24);
  return int32_t(v);
}

inline void PutI32(uint8_t* p, int32_t value) {
  uint32_t v = uint32_t(value);
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

inline int16_t GetI16(const uint8_t* p) { return int16_t(uint16_t(p[0]) | (uint16_t(p[1]) << 8)); }

inline void PutI16(uint8_t* p, int16_t value) {
  p[0] = uint8_t(uint16_t(value));
  p[1] = uint8_t(uint16_t(value) >> 8);
}

inline double GetF64(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

inline void PutF64(uint8_t* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(bits >> (8 * i));
}

}  // namespace TableBytes

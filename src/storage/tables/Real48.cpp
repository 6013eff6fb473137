// Conversion between the 6-byte real format and IEEE doubles.
// Round trip is exact for every double with at most 40 significant bits in range.
#include "storage/tables/Real48.h"

#include <cmath>
#include <cstring>

double Real48ToDouble(const uint8_t* b) {
  if (b[0] == 0) return 0.0;
  uint64_t fraction = uint64_t(b[1]) | (uint64_t(b[2]) << 8) | (uint64_t(b[3]) << 16) |
                      (uint64_t(b[4]) << 24) | (uint64_t(b[5] & 0x7F) << 32);
  double mantissa = 1.0 + std::ldexp(double(fraction), -39);
  double value = std::ldexp(mantissa, int(b[0]) - 129);
  return (b[5] & 0x80) ? -value : value;
}

void DoubleToReal48(double value, uint8_t* b) {
  std::memset(b, 0, 6);
  if (value == 0.0 || std::isnan(value)) return;
  bool negative = value < 0;
  double magnitude = std::fabs(value);
  int exponent = 0;
  double m = std::frexp(magnitude, &exponent);  // magnitude = m * 2^exponent, m in [0.5, 1)
  // Normalised as 1.f * 2^(exponent - 1).
  int biased = exponent - 1 + 129;
  uint64_t fraction = 0;
  if (std::isinf(magnitude) || biased > 255) {
    biased = 255;
    fraction = (uint64_t(1) << 39) - 1;
  } else if (biased < 1) {
    return;
  } else {
    double f = (m * 2.0 - 1.0) * double(uint64_t(1) << 39);
    fraction = uint64_t(std::llround(f));
    if (fraction >> 39) {  // rounding carried into the exponent
      fraction = 0;
      if (++biased > 255) {
        biased = 255;
        fraction = (uint64_t(1) << 39) - 1;
      }
    }
  }
  b[0] = uint8_t(biased);
  b[1] = uint8_t(fraction);
  b[2] = uint8_t(fraction >> 8);
  b[3] = uint8_t(fraction >> 16);
  b[4] = uint8_t(fraction >> 24);
  b[5] = uint8_t((fraction >> 32) & 0x7F) | (negative ? 0x80 : 0);
}

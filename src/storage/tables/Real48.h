// The 6-byte real number format of the table files: exponent byte biased by 129 (0 = zero),
// 39-bit fraction least significant byte first, sign in the top bit of byte 5.
#pragma once

#include <cstdint>

double Real48ToDouble(const uint8_t* bytes);
// Values too small for the format become 0; values too large become the largest real.
void DoubleToReal48(double value, uint8_t* bytes);

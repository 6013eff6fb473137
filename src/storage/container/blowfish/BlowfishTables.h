// The initial P-array and S-boxes of Blowfish (the hexadecimal digits of pi), used by TBlowfish
// to start every key expansion.
#pragma once

#include <cstdint>

extern const std::uint32_t kPiP[18];
extern const std::uint32_t kPiS[4][256];

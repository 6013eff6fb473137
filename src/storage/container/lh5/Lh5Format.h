// Constants of the -lh5- coded form shared by the coder and the decoder: an 8192-byte window,
// matches of 3 to 256 bytes, and the sizes of the three Huffman alphabets of every block.
#pragma once

namespace Lh5 {

inline constexpr int kDicBits = 13;
inline constexpr int kDicSize = 1 << kDicBits;  // window
inline constexpr int kMaxMatch = 256;
inline constexpr int kThreshold = 3;  // shortest match
inline constexpr int kLiteralCount = 256;
// Literal/length alphabet: 0..255 literals, 256..509 match lengths 3..256.
inline constexpr int kNC = kLiteralCount + kMaxMatch - kThreshold + 1;  // 510
inline constexpr int kNP = kDicBits + 1;                                  // 14 distance classes
inline constexpr int kNT = 16 + 3;                                        // 19 code-length symbols
inline constexpr int kCBits = 9;   // width of the literal/length table count
inline constexpr int kPBits = 4;   // width of the distance table count
inline constexpr int kTBits = 5;   // width of the code-length table count
inline constexpr int kMaxCodeLength = 16;
inline constexpr int kLengthSymbolBase = kLiteralCount - kThreshold;  // symbol = length + 253

}  // namespace Lh5

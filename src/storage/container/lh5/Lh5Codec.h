// The container's compression: -lh5- coding (LZ77 over an 8192-byte window with static Huffman
// codes per block). The compressed form is the uncompressed length (signed 32-bit little-endian)
// followed by the coded bits; the same input always gives the same bytes.
#pragma once

#include "storage/container/ByteStream.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace Lh5 {

// The largest uncompressed length a container accepts; longer declared lengths are corrupt.
std::size_t MaxDecodedLength();

// Codes `source` from its position to its end and writes the length and the coded bits at
// `destination`'s position.
void Compress(TMemoryStream& source, TMemoryStream& destination);
// Reads the compressed form from `source`'s position to its end and writes the uncompressed bytes
// at `destination`'s position. A malformed form fails with ECorruptFile("Compressed file is
// corrupt"); coded bits that end early are continued with zero bits.
void Decompress(TMemoryStream& source, TMemoryStream& destination);
// The uncompressed bytes of a whole compressed form; a declared length beyond `maxLength` (or
// MaxDecodedLength()) is corrupt. Same failures as Decompress.
std::string Decompressed(std::string_view form, std::size_t maxLength);

// The coded bits alone, as an LHA archive stores them for method -lh5-.
std::string EncodeBits(std::string_view input);
// Decodes `length` bytes from coded bits; same failures as Decompress.
std::string DecodeBits(std::string_view coded, std::size_t length);

}  // namespace Lh5

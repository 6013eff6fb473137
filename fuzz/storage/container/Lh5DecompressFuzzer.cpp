// libFuzzer harness: -lh5- decompression of arbitrary compressed forms (length + coded bits),
// which must decode or fail as corrupt; and the input itself must survive compression.
#include "storage/container/lh5/Lh5Codec.h"

#include "core/Errors.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  TMemoryStream form(bytes), out;
  try {
    Lh5::Decompress(form, out);
  } catch (const ECorruptFile&) {
  }
  if (Lh5::DecodeBits(Lh5::EncodeBits(bytes), bytes.size()) != bytes) std::abort();
  return 0;
}

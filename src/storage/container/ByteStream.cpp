// TMemoryStream: a byte string with a position; see ByteStream.h.
#include "storage/container/ByteStream.h"

#include "storage/container/ContainerErrors.h"

#include <algorithm>
#include <cstring>

// Zero bytes fill any growth, and shrinking below the position pulls the position back to the new
// end.
void TMemoryStream::SetSize(std::size_t size) {
  fBytes.resize(size, '\0');
  fPosition = std::min(fPosition, size);
}

void TMemoryStream::Clear() {
  fBytes.clear();
  fPosition = 0;
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  // A position at or past the end returns 0 without touching buffer, which also keeps the
  // subtraction below from wrapping.
  if (fPosition >= fBytes.size()) return 0;
  std::size_t n = std::min(count, fBytes.size() - fPosition);
  std::memcpy(buffer, fBytes.data() + fPosition, n);
  fPosition += n;
  return n;
}

void TMemoryStream::ReadBuffer(void* buffer, std::size_t count) {
  // The position is tested first so that size - position cannot wrap; past this check Read copies
  // exactly count bytes.
  if (fPosition > fBytes.size() || fBytes.size() - fPosition < count) throw EStreamReadError();
  Read(buffer, count);
}

void TMemoryStream::Write(const void* buffer, std::size_t count) {
  // Returns before any gap is filled, so an empty write at a position past the end leaves the size
  // as it was.
  if (count == 0) return;
  // Example: size 4, position 6, count 2 resizes to 8, and bytes 4 and 5 become zero.
  if (fPosition + count > fBytes.size()) fBytes.resize(fPosition + count, '\0');
  std::memcpy(fBytes.data() + fPosition, buffer, count);
  fPosition += count;
}

std::string_view TMemoryStream::Remaining() const {
  if (fPosition >= fBytes.size()) return {};
  return std::string_view(fBytes).substr(fPosition);
}

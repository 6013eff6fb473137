// TMemoryStream: bytes in memory with a read/write position, the stream every container
// operation reads and writes. The position may lie past the end; a write there first fills the
// gap with zero bytes, a read there reads nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TMemoryStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : fBytes(std::move(bytes)) {}

  std::size_t Size() const { return fBytes.size(); }
  std::size_t Position() const { return fPosition; }
  void SetPosition(std::size_t position) { fPosition = position; }
  // Cuts or extends (with zero bytes) the content; the position is kept within the new size.
  void SetSize(std::size_t size);
  void Clear();

  // Reads up to `count` bytes at the position and moves past them; returns how many were read.
  std::size_t Read(void* buffer, std::size_t count);
  // Reads exactly `count` bytes or fails with EStreamReadError (position then unchanged).
  void ReadBuffer(void* buffer, std::size_t count);
  // Writes at the position, growing the content as needed, and moves past the bytes.
  void Write(const void* buffer, std::size_t count);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }

  // The bytes from the position to the end (empty when the position is past the end).
  std::string_view Remaining() const;
  const std::string& Bytes() const { return fBytes; }

private:
  std::string fBytes;
  std::size_t fPosition = 0;
};

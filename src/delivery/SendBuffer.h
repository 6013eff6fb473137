// TBuffer: one fixed-size block of a socket's send queue. Bytes are written behind the write
// position and taken from the read position; 0 <= read <= write <= size always holds, and both
// positions return to 0 whenever everything written has been taken, so a block is reused.
#pragma once

#include <cstddef>
#include <vector>

class TBuffer {
public:
  static constexpr int DefaultSize = 1514;

  // A size of 0 or less means DefaultSize.
  explicit TBuffer(int size = DefaultSize);

  // Copies as many bytes as fit behind the write position; returns that count.
  int Write(const char* data, int len);
  // The unread bytes: start pointer and count (from read to write position).
  int Peek(const char*& data) const;
  // Advances the read position by at most the unread count.
  void Remove(int len);
  // Changes the block size; the unread bytes are kept (moved to the front).
  void SetSize(int size);

  int Size() const { return static_cast<int>(m_bytes.size()); }
  int Unread() const { return m_write - m_read; }
  int Free() const { return Size() - m_write; }

private:
  std::vector<char> m_bytes;
  int m_write = 0;
  int m_read = 0;
};

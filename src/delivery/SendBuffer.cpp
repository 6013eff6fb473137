// Fixed-size send block; see SendBuffer.h for the invariant on the two positions.
#include "delivery/SendBuffer.h"

#include <algorithm>
#include <cstring>

TBuffer::TBuffer(int size) { SetSize(size); }

int TBuffer::Write(const char* data, int len) {
  // The count is clamped to the free space, so a negative len copies nothing. For example, with
  // size 1514 and the write position at 1500, a len of 30 copies 14 bytes and returns 14.
  const int count = std::clamp(len, 0, Free());
  if (count > 0) std::memcpy(m_bytes.data() + m_write, data, static_cast<size_t>(count));
  m_write += count;
  return count;
}

int TBuffer::Peek(const char*& data) const {
  data = m_bytes.data() + m_read;
  return Unread();
}

void TBuffer::Remove(int len) {
  m_read += std::clamp(len, 0, Unread());
  // Rewinding both positions once the block is empty makes the whole block free for Write again.
  if (m_read == m_write) m_read = m_write = 0;
}

void TBuffer::SetSize(int size) {
  if (size <= 0) size = DefaultSize;
  const int keep = Unread();
  // The unread bytes move to the front, and the block grows to hold them when the requested size
  // is smaller.
  size = std::max(size, keep);  // never drop bytes that were queued
  std::vector<char> fresh(static_cast<size_t>(size));
  if (keep > 0) std::memcpy(fresh.data(), m_bytes.data() + m_read, static_cast<size_t>(keep));
  m_bytes.swap(fresh);
  m_read = 0;
  m_write = keep;
}

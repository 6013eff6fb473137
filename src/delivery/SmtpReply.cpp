// SMTP reply lines and codes; see SmtpReply.h.
#include "delivery/SmtpReply.h"

#include <algorithm>
#include <cstring>

TSmtpReplyCode ParseSmtpReplyCode(std::string_view line) {
  size_t pos = 0;
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r' || line[pos] == '\n'))
    ++pos;
  bool negative = false;
  if (pos < line.size() && (line[pos] == '+' || line[pos] == '-')) negative = line[pos++] == '-';
  long value = 0;
  for (; pos < line.size() && line[pos] >= '0' && line[pos] <= '9'; ++pos)
    value = std::min(value * 10 + (line[pos] - '0'), 999999999L);
  TSmtpReplyCode reply;
  reply.code = static_cast<int>(negative ? -value : value);
  // Only a '-' right after the last digit marks a continued reply, so "250 -x" is a final line.
  reply.continued = pos < line.size() && line[pos] == '-';
  return reply;
}

void TSmtpLineBuffer::Commit(int count) {
  // Clamping to Room keeps m_fill at most Capacity, so the terminator always lands within the
  // Capacity + 1 bytes.
  m_fill += std::clamp(count, 0, Room());
  m_bytes[m_fill] = 0;
}

int TSmtpLineBuffer::Append(const char* data, int len) {
  const int count = std::clamp(len, 0, Room());
  if (count > 0) std::memcpy(WritePosition(), data, static_cast<size_t>(count));
  Commit(count);
  return count;
}

void TSmtpLineBuffer::DropFront(int count) {
  // Callers pass a count no larger than m_fill; the remaining bytes move to the front.
  std::memmove(m_bytes, m_bytes + count, static_cast<size_t>(m_fill - count));
  m_fill -= count;
  m_bytes[m_fill] = 0;
}

void TSmtpLineBuffer::Clear() {
  m_fill = 0;
  m_bytes[0] = 0;
  m_skipping = false;
}

bool TSmtpLineBuffer::NextLine(std::string& line) {
  for (;;) {
    const std::string_view filled(m_bytes, static_cast<size_t>(m_fill));
    const size_t end = filled.find("\r\n");
    if (end == std::string_view::npos) {
      if (m_fill == Capacity) {
        // Keep a trailing CR: its LF may be the next byte read.
        const bool keepCr = m_bytes[m_fill - 1] == '\r';
        DropFront(keepCr ? m_fill - 1 : m_fill);
        m_skipping = true;
      }
      return false;
    }
    // After a discarded overlong line, this CR LF only ends it: that line is dropped and the loop
    // looks for the next one.
    const bool wasSkipping = m_skipping;
    if (!wasSkipping) line.assign(m_bytes, end);
    DropFront(static_cast<int>(end) + 2);
    m_skipping = false;
    if (!wasSkipping) return true;
  }
}

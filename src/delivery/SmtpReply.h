// Reading SMTP replies: the bounded receive buffer that cuts the byte stream into lines at
// CR LF, and the reply-code reader. Standard C++ only, so the fuzzers can drive it directly.
// The buffer never holds more than Capacity bytes; a line that does not fit is dropped whole.
#pragma once

#include <string>
#include <string_view>

struct TSmtpReplyCode {
  int code = 0;            // 0 when the line has no digits where the code belongs
  bool continued = false;  // "-" right after the code: more lines of the same reply follow
};

// Skips spaces, tabs, CR and LF, an optional sign, then reads decimal digits.
TSmtpReplyCode ParseSmtpReplyCode(std::string_view line);

class TSmtpLineBuffer {
public:
  static constexpr int Capacity = 4096;

  // Where the next read goes, and how much room is left there.
  char* WritePosition() { return m_bytes + m_fill; }
  int Room() const { return Capacity - m_fill; }
  // Records that `count` bytes were read into WritePosition().
  void Commit(int count);
  // Copies bytes in (as much as fits); returns the count taken.
  int Append(const char* data, int len);

  // Takes the next complete line (without its CR LF); false when none is complete yet.
  // When the buffer is full without a CR LF, the overlong line is discarded up to its end.
  bool NextLine(std::string& line);

  int Fill() const { return m_fill; }
  void Clear();

private:
  void DropFront(int count);

  char m_bytes[Capacity + 1] = {};
  int m_fill = 0;
  bool m_skipping = false;  // inside a line that was too long to keep
};

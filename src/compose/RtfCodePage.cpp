// Windows-1252 both ways. 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no letter and stand for the
// C1 characters of the same number, so decoding never fails.
#include "compose/RtfCodePage.h"

namespace rtf {

namespace {

constexpr char16_t kHighLetters[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

QChar CharOfByte(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return QChar(kHighLetters[byte - 0x80]);
  return QChar(static_cast<char16_t>(byte));
}

unsigned char ByteOfChar(QChar c) {
  char16_t u = c.unicode();
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<unsigned char>(u);
  for (int i = 0; i < 32; ++i)
    if (kHighLetters[i] == u && (u < 0x80 || u > 0x9F)) return static_cast<unsigned char>(0x80 + i);
  return 0;
}

}  // namespace rtf

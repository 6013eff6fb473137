// The single-byte code page of the RTF that the editor writes and reads (\ansicpg1252): Latin-1
// with the typographic letters of 0x80..0x9F. Every byte maps to exactly one character.
#pragma once

#include <QChar>

namespace rtf {

// The character of a byte. Bytes 0x80..0x9F without a letter stand for themselves.
QChar CharOfByte(unsigned char byte);
// The byte of a character, or 0 when the code page has none for it.
unsigned char ByteOfChar(QChar c);

}  // namespace rtf

// Keeping arbitrary bytes (such as a scrambled e-mail address) whole in a string field, which
// ends its text at the first zero byte. Bytes without a zero byte are stored as they are, so
// values written that way by any earlier writer read back unchanged; others are stored escaped
// behind a leading 0x01, which no scrambled text begins with:
//   0x01 0x01 stands for a zero byte, 0x01 0x02 for a 0x01 byte.
#pragma once

#include <string>

std::string EncodeZeroSafe(const std::string& bytes);
// The bytes an encoded (or plain) field text stands for.
std::string DecodeZeroSafe(const std::string& stored);

// Escaping of zero bytes for string fields; decoding is the exact inverse of encoding and
// leaves texts without the leading escape byte untouched.
#include "storage/tables/ZeroSafeText.h"

namespace {
constexpr char kEscape = '\x01';
}

std::string EncodeZeroSafe(const std::string& bytes) {
  bool needed = !bytes.empty() && bytes[0] == kEscape;
  for (char c : bytes) needed = needed || c == '\0';
  if (!needed) return bytes;
  std::string out(1, kEscape);
  out.reserve(bytes.size() + bytes.size() / 64 + 4);
  for (char c : bytes) {
    if (c == '\0') {
      out += "\x01\x01";
    } else if (c == kEscape) {
      out += "\x01\x02";
    } else {
      out += c;
    }
  }
  return out;
}

std::string DecodeZeroSafe(const std::string& stored) {
  if (stored.empty() || stored[0] != kEscape) return stored;
  std::string out;
  out.reserve(stored.size());
  for (size_t i = 1; i < stored.size(); ++i) {
    if (stored[i] == kEscape && i + 1 < stored.size()) {
      out += stored[++i] == '\x01' ? '\0' : kEscape;
    } else {
      out += stored[i];
    }
  }
  return out;
}

// TrimBlanks: a single-byte text without the control characters and spaces (every byte up to
// and including the space) at both of its ends. Standard C++.
#pragma once

#include <string>

inline std::string TrimBlanks(const std::string& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

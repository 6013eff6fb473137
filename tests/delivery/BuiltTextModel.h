// What the message builder makes of a text, as the round-trip test and the encoders' fuzzer
// expect it back from a decoder (standard C++ only).
#pragma once

#include <string>

// A display name as the builder writes it: control characters and runs of blanks become one
// space, none at the ends.
inline std::string NormalizedName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c < 32 || c == 127 || c == ' ') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += static_cast<char>(c);
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A one-line value (a merge value, a subject) with its line breaks as spaces.
inline std::string WithoutLineBreaks(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

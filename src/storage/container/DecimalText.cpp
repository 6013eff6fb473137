// Decimal text of numbers in the user's format; see DecimalText.h.
#include "storage/container/DecimalText.h"

#include <charconv>
#include <cmath>
#include <locale>
#include <stdexcept>

char UserDecimalSeparator() {
  // Worked out once, by the first call; std::locale("") throws std::runtime_error when the
  // environment names a locale the library cannot build, and '.' is used then.
  static const char separator = [] {
    try {
      char c = std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point();
      return c == '\0' ? '.' : c;
    } catch (const std::runtime_error&) {
      return '.';
    }
  }();
  return separator;
}

std::string FormatDecimal(double value, char separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buf[64];
  // General form with at most 15 significant digits, e.g. 1e20 gives "1e+20" and 1.5e-7 gives
  // "1.5e-07"; 64 bytes hold any such text.
  auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  std::string text(buf, result.ptr);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.') {
      out.push_back(separator);
    } else if (c == 'e') {
      // Exponent as "E", a minus sign only when negative, no leading zeros.
      out.push_back('E');
      // Steps over the 'e' and the sign that always follows it, keeping only a minus: "1e+20"
      // becomes "1E20", "1.5e-07" becomes "1.5E-7".
      ++i;
      if (text[i] == '-') out.push_back('-');
      ++i;
      while (i + 1 < text.size() && text[i] == '0') ++i;
      out.append(text, i, std::string::npos);
      break;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<double> ParseDecimal(const std::string& text, char separator) {
  std::size_t b = text.find_first_not_of(" \t");
  std::size_t e = text.find_last_not_of(" \t");
  if (b == std::string::npos) return std::nullopt;
  std::string s = text.substr(b, e - b + 1);
  std::string plain;
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') plain.push_back(s[i++]);
  bool digits = false, sawSeparator = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      plain.push_back(c);
    } else if (c == separator && !sawSeparator) {
      sawSeparator = true;
      plain.push_back('.');
    } else {
      break;
    }
  }
  // A lone sign or separator has no mantissa digit and is refused.
  if (!digits) return std::nullopt;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    plain.push_back('e');
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) plain.push_back(s[i++]);
    bool expDigits = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      expDigits = true;
      plain.push_back(s[i]);
    }
    if (!expDigits) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  double value = 0;
  const char* first = plain.data();
  // std::from_chars accepts no leading plus, so it is stepped over; an exponent out of range, such
  // as "1E400", reports an error and gives no value.
  if (*first == '+') ++first;
  auto result = std::from_chars(first, plain.data() + plain.size(), value);
  if (result.ec != std::errc() || result.ptr != plain.data() + plain.size()) return std::nullopt;
  return value;
}

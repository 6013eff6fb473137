// Text conversion of field values. Dates use the proleptic Gregorian calendar counted from
// 1899-12-30 as day 0.
#include "storage/tables/FieldValue.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Days from 1970-01-01 for a civil date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day falls at the end of each counted year, and
  // January and February belong to the year before. For 1970-01-01: y becomes 1969, era 4, yoe
  // 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// Inverse of DaysFromCivil. It moves day 0 to 0000-03-01, splits the count into 400-year eras of
// 146097 days, then recovers the year, the March-based day of year and the month. The last step
// moves January and February into the following civil year.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Day number of 1899-12-30 on the 1970 scale, -25569. Subtracting it turns a civil date into the
// table's day count, so 1970-01-01 becomes day 25569.
const int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);

bool ValidDate(int64_t y, unsigned m, unsigned d) {
  // Years are held to 1 through 9999, the range that FormatDateTime prints as dates.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static const unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000-02-29 passes; 1900-02-29 fails because 1900 is a century year not divisible by 400.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= lengths[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Reads an unsigned decimal at text[pos]; advances pos.
bool ReadNumber(const std::string& text, size_t& pos, int64_t& out) {
  size_t start = pos;
  out = 0;
  // At most nine digits are taken, so out never exceeds 999999999. A tenth digit is left in place
  // and makes the caller's next Expect fail.
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && pos - start < 9) {
    out = out * 10 + (text[pos++] - '0');
  }
  return pos > start;
}

bool Expect(const std::string& text, size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::optional<int64_t> ParseIntegerText(const std::string& text) {
  std::string t = TrimBlanks(text);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  // errno is cleared first so that an out-of-range text such as "99999999999999999999" is caught
  // through ERANGE. The end check rejects trailing text like "12abc".
  errno = 0;
  long long v = std::strtoll(t.c_str(), &end, 10);
  if (errno != 0 || end != t.c_str() + t.size()) return std::nullopt;
  return int64_t(v);
}

std::optional<double> ParseNumberText(const std::string& text) {
  std::string t = TrimBlanks(text);
  if (t.empty()) return std::nullopt;
  for (char c : t) {  // decimal notation only: no hexadecimal, no inf or nan words
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E') {
      return std::nullopt;
    }
  }
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  // The end check still rejects texts that pass the character filter, such as "1-2" or "e5".
  // isfinite rejects values that overflow to infinity, such as "1e999".
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<TDateTime> ParseDateTimeText(const std::string& text) {
  std::string t = TrimBlanks(text);
  size_t pos = 0;
  int64_t a = 0, b = 0, c = 0;
  int64_t y, m, d;
  if (!ReadNumber(t, pos, a)) return std::nullopt;
  // The first separator chooses the order: '-' means year-month-day and '/' means month/day/year.
  if (Expect(t, pos, '-')) {
    if (!ReadNumber(t, pos, b) || !Expect(t, pos, '-') || !ReadNumber(t, pos, c)) return std::nullopt;
    y = a, m = b, d = c;
  } else if (Expect(t, pos, '/')) {
    if (!ReadNumber(t, pos, b) || !Expect(t, pos, '/') || !ReadNumber(t, pos, c)) return std::nullopt;
    m = a, d = b, y = c;
  } else {
    return std::nullopt;
  }
  if (!ValidDate(y, unsigned(m), unsigned(d))) return std::nullopt;
  double seconds = 0;
  while (pos < t.size() && t[pos] == ' ') ++pos;
  // Any text after the blanks must be a time; without one the value is midnight.
  if (pos < t.size()) {
    int64_t h = 0, mi = 0, s = 0;
    if (!ReadNumber(t, pos, h) || !Expect(t, pos, ':') || !ReadNumber(t, pos, mi)) return std::nullopt;
    // Seconds are optional, but a second colon must be followed by digits.
    if (Expect(t, pos, ':') && !ReadNumber(t, pos, s)) return std::nullopt;
    while (pos < t.size() && t[pos] == ' ') ++pos;
    std::string suffix = t.substr(pos);
    // With a suffix the hour must be 1 to 12: "12:30 AM" becomes hour 0 and "1:05 PM" becomes 13.
    // Without a suffix, hours are read as 0 to 23.
    if (SameTextIgnoringCase(suffix, "PM")) {
      if (h < 1 || h > 12) return std::nullopt;
      h = h % 12 + 12;
    } else if (SameTextIgnoringCase(suffix, "AM")) {
      if (h < 1 || h > 12) return std::nullopt;
      h = h % 12;
    } else if (!suffix.empty()) {
      return std::nullopt;
    }
    if (h > 23 || mi > 59 || s > 59) return std::nullopt;
    seconds = double(h * 3600 + mi * 60 + s);
  }
  // For "3/4/2021 1:05 PM" the time is 47100 seconds, a fraction of about 0.545 added to the day
  // count.
  double days = double(DaysFromCivil(y, unsigned(m), unsigned(d)) - kEpochOffset);
  return TDateTime{days + seconds / 86400.0};
}

std::string FormatDateTime(TDateTime value) {
  // Years 1 to 9999 only; anything else is shown as the plain day number.
  if (!(value.days >= -693593.0 && value.days < 2958466.0)) return FormatNumber(value.days);
  // floor keeps the time of day positive before day 0: -0.25 is day -1, 1899-12-29, at 6:00:00 PM.
  double whole = std::floor(value.days);
  int64_t y;
  unsigned m, d;
  CivilFromDays(int64_t(whole) + kEpochOffset, y, m, d);
  char buffer[64];
  int64_t seconds = std::llround((value.days - whole) * 86400.0);
  // A fraction just under one day rounds to 86400 seconds. Clamping shows 11:59:59 PM on the same
  // date instead of a time on the next date.
  if (seconds >= 86400) seconds = 86399;
  if (seconds == 0) {
    std::snprintf(buffer, sizeof buffer, "%u/%u/%lld", m, d, static_cast<long long>(y));
  } else {
    // Hour 0 prints as 12 AM and hour 13 as 1 PM; minutes and seconds get two digits.
    int64_t h = seconds / 3600;
    std::snprintf(buffer, sizeof buffer, "%u/%u/%lld %lld:%02lld:%02lld %s", m, d,
                  static_cast<long long>(y), static_cast<long long>(h % 12 == 0 ? 12 : h % 12),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
                  h < 12 ? "AM" : "PM");
  }
  return buffer;
}

std::string FormatNumber(double value) {
  char buffer[64];
  // Tries 1 to 15 significant digits and keeps the first text that reads back equal; 0.1 stops at
  // one digit. 1.0/3 has no such form within 15 digits, and NaN never compares equal, so both fall
  // through to "%.15g".
  for (int digits = 1; digits <= 15; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    if (std::strtod(buffer, nullptr) == value) return buffer;
  }
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

std::string FormatCurrency(double value) {
  char digits[64];
  // The sign is removed before formatting and put back in front of the dollar sign.
  std::snprintf(digits, sizeof digits, "%.2f", std::fabs(value));
  std::string text(digits);
  size_t point = text.find('.');
  // Commas are inserted leftwards from the decimal point. For "1234567.50" the point is at 7, so
  // commas land at 4 and then 1, giving "1,234,567.50".
  for (int64_t i = int64_t(point) - 3; i > 0; i -= 3) text.insert(size_t(i), ",");
  return (value < 0 ? "-$" : "$") + text;
}

std::string ValueToText(const TFieldValue& value) {
  struct TVisitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return FormatNumber(d); }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(TDateTime t) const { return FormatDateTime(t); }
  };
  // Blob bytes held as text are returned unchanged.
  return std::visit(TVisitor{}, value);
}

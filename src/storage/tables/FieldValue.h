// Values read from and written to table fields: null, boolean, integer, number, text (also the
// bytes of blob fields) and date-time (days since 1899-12-30, the fraction being the time).
// Text forms of numbers and dates are fixed (C locale; dates as M/D/YYYY, as the program's
// supplied tables are US data).
#pragma once

#include "core/TrimBlanks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

struct TDateTime {
  double days = 0;
  bool operator==(const TDateTime&) const = default;
};

using TFieldValue = std::variant<std::monostate, bool, int64_t, double, std::string, TDateTime>;

inline bool IsNullValue(const TFieldValue& v) { return std::holds_alternative<std::monostate>(v); }

// The value as text: "" for null, decimal for numbers, "True"/"False", dates as for display.
std::string ValueToText(const TFieldValue& value);

// Parsing of texts; nullopt when the text is not of the form.
std::optional<int64_t> ParseIntegerText(const std::string& text);
std::optional<double> ParseNumberText(const std::string& text);
// "YYYY-MM-DD" or "M/D/YYYY", optionally followed by "H:MM[:SS]" and "AM"/"PM".
std::optional<TDateTime> ParseDateTimeText(const std::string& text);

// "M/D/YYYY", followed by " H:MM:SS AM/PM" when the time is not midnight.
std::string FormatDateTime(TDateTime value);
// Shortest decimal text that reads back as the same double (at most 15 significant digits).
std::string FormatNumber(double value);
// "$1,234.50" (negative: "-$1,234.50").
std::string FormatCurrency(double value);

bool SameTextIgnoringCase(const std::string& a, const std::string& b);

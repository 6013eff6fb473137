// Numbers as decimal text in the user's format, as the container's ReadFloat/WriteFloat store
// them: up to 15 significant digits, fixed notation unless the exponent is below -5 or above 14
// ("1E20", "1.5E-7"), no digit grouping. The user's decimal separator comes from the environment's
// locale (LC_ALL / LC_NUMERIC / LANG), "." when that names no usable locale.
#pragma once

#include <optional>
#include <string>

char UserDecimalSeparator();

std::string FormatDecimal(double value, char separator);
// Accepts blanks around, a sign, digits with at most one separator, and an exponent ("E", "e").
std::optional<double> ParseDecimal(const std::string& text, char separator);

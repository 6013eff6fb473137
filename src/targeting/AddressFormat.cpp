/*
 * Builds a one-text postal address from its parts. Join trims each part of blanks, drops it when
 * empty and otherwise follows it with its separator, then trims the joined text once more.
 */
#include "targeting/AddressFormat.h"

#include <initializer_list>
#include <utility>

namespace {

// Trims blanks (spaces and control characters) as the address parts are trimmed.
QString TrimBlanks(const QString& text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && text[begin].unicode() <= ' ') ++begin;
  while (end > begin && text[end - 1].unicode() <= ' ') --end;
  return text.mid(begin, end - begin);
}

QString Join(std::initializer_list<std::pair<const QString&, const char*>> parts) {
  QString result;
  for (const auto& [part, separator] : parts) {
    const QString trimmed = TrimBlanks(part);
    if (!trimmed.isEmpty()) result += trimmed + QLatin1String(separator);
  }
  // The final trim removes the last separator only where that separator is blank, such as \r\n or
  // the two spaces. For example, the parts "1 Elm St", "", "Town", "ST", "" give "1 Elm
  // St\r\nTown, ST".
  return TrimBlanks(result);
}

}  // namespace

QString FormatAddress(const QString& address1, const QString& address2, const QString& city,
                      const QString& state, const QString& zip) {
  return Join({{address1, "\r\n"}, {address2, "\r\n"}, {city, ", "}, {state, "  "}, {zip, ""}});
}

QString FormatAddressWithCountry(const QString& address1, const QString& address2,
                                 const QString& city, const QString& state, const QString& zip,
                                 const QString& country) {
  return Join({{address1, "\r\n"}, {address2, "\r\n"}, {city, ", "}, {state, "  "}, {zip, " "},
               {country, ""}});
}

// Postal addresses as shown in the details pane, the release and the labels: the non-empty
// parts, trimmed, each followed by its separator, the whole trimmed at the end.
#pragma once

#include <QString>

QString FormatAddress(const QString& address1, const QString& address2, const QString& city,
                      const QString& state, const QString& zip);
QString FormatAddressWithCountry(const QString& address1, const QString& address2,
                                 const QString& city, const QString& state, const QString& zip,
                                 const QString& country);

// Addresses handed to the system's default handlers: web pages, mail, the help file.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

// A web address; "www..." or anything with "//" goes as it is, other text gets "http://www.".
void OpenWebAddress(const QString& text);
// "mailto:" followed by the address.
void OpenMailTo(const QString& address);
// A local file with its default program.
void OpenLocalFile(const QString& path);

// What OpenWebAddress hands over, without handing it (kept apart for tests).
QUrl WebAddressUrl(const QString& text);

// Replaces the system handler (tests record instead of opening); an empty function restores it.
void SetUrlOpener(std::function<void(const QUrl&)> opener);

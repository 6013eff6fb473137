#include "base/Links.h"

#include <QDesktopServices>

namespace {
std::function<void(const QUrl&)> g_opener;

void Open(const QUrl& url) {
  // A failure of the system handler is not reported: there is nothing the user can do here.
  if (g_opener) {
    g_opener(url);
  } else {
    QDesktopServices::openUrl(url);
  }
}
}  // namespace

QUrl WebAddressUrl(const QString& text) {
  QString address = text;
  const bool plain = !address.startsWith(QLatin1String("www."), Qt::CaseInsensitive) &&
                     !address.startsWith(QLatin1String("http://www."), Qt::CaseInsensitive) &&
                     !address.contains(QLatin1String("//"));
  if (plain) address.prepend(QLatin1String("http://www."));
  else if (address.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
    // The text itself is handed over; Qt needs a scheme to know it is a web address.
    return QUrl(QLatin1String("http://") + address, QUrl::TolerantMode);
  return QUrl(address, QUrl::TolerantMode);
}

void OpenWebAddress(const QString& text) { Open(WebAddressUrl(text)); }

void OpenMailTo(const QString& address) {
  Open(QUrl(QLatin1String("mailto:") + address, QUrl::TolerantMode));
}

void OpenLocalFile(const QString& path) { Open(QUrl::fromLocalFile(path)); }

void SetUrlOpener(std::function<void(const QUrl&)> opener) { g_opener = std::move(opener); }

#include "base/EmailPattern.h"

#include <QRegularExpression>

namespace {

const QRegularExpression& Pattern() {
  // \d stays ASCII: the texts are single-byte and the pattern is the program's fixed one.
  static const QRegularExpression pattern(
      QStringLiteral("[_a-zA-Z0-9\\-\\.]+@[_a-zA-Z0-9\\-]+(\\.[_a-zA-Z0-9\\-]+)+"));
  return pattern;
}

}  // namespace

bool ContainsEmailAddress(const QString& text) { return Pattern().match(text).hasMatch(); }

QList<TEmailMatch> FindEmailAddresses(const QString& text) {
  QList<TEmailMatch> found;
  for (auto it = Pattern().globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    found.append({match.capturedStart(), match.capturedLength()});
  }
  return found;
}

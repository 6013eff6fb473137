#include "base/EmailPattern.h"

#include <QRegularExpression>

bool ContainsEmailAddress(const QString& text) {
  // \d stays ASCII: the texts are single-byte and the pattern is the program's fixed one.
  static const QRegularExpression pattern(
      QStringLiteral("[_a-zA-Z0-9\\-\\.]+@[_a-zA-Z0-9\\-]+(\\.[_a-zA-Z0-9\\-]+)+"));
  return pattern.match(text).hasMatch();
}

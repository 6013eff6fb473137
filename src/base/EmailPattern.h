// The e-mail address check: the pattern is searched for anywhere in the text, not matched
// against the whole of it, so "Jane <jane@example.com>" passes.
#pragma once

#include <QList>
#include <QString>

bool ContainsEmailAddress(const QString& text);

// Where the pattern finds an address in a text.
struct TEmailMatch {
  qsizetype start = 0;
  qsizetype length = 0;
};
// Every match of the pattern, left to right, none overlapping ("Jane Doe <jane@example.com>, b@c.example"
// gives two).
QList<TEmailMatch> FindEmailAddresses(const QString& text);

// The e-mail address check: the pattern is searched for anywhere in the text, not matched
// against the whole of it, so "Jane <jane@example.com>" passes.
#pragma once

#include <QString>

bool ContainsEmailAddress(const QString& text);

// The spelling entries of the editor's right-click menu: the suggestions for the misspelt word
// under the mouse (each replaces the word and keeps its format), "Ignore All" and "Add to
// dictionary". The Compose page puts them above its own entries.
#pragma once

#include <QList>

class QAction;
class QMenu;
class QObject;
class QPoint;
class QTextEdit;
class TSpellChecker;

// At most this many suggestions are offered in the menu.
inline constexpr int kMenuSuggestions = 7;

// The entries for the word at document position `position` of `editor` (a position at a word's
// end counts as in the word): one per suggestion, "(no suggestions)" disabled when there is
// none, a separator, "Ignore All", "Add to dictionary". Empty when no misspelt word is there.
// The actions belong to `parent`; triggering one never throws (failures are swallowed).
QList<QAction*> SpellingActions(QTextEdit& editor, int position, TSpellChecker& checker,
                                QObject* parent);

// Puts the entries for the word under `viewportPos` (in the editor's viewport coordinates, as a
// context-menu event gives it) at the top of `menu`, followed by a separator. Returns the number
// of entries put there (0: none, and no separator).
int AddSpellingActions(QMenu& menu, QTextEdit& editor, const QPoint& viewportPos,
                       TSpellChecker& checker);

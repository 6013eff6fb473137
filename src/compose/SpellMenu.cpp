// Spelling entries for a context menu. An entry acts only when the word is still where the menu
// found it (the menu may outlive edits); otherwise it does nothing.
#include "compose/SpellMenu.h"

#include "compose/SpellCheckSession.h"
#include "compose/SpellChecker.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

namespace {

// The word found at a position: Start is its document position, or -1 when no word is there.
struct TWordAt {
  int Start = -1;
  QString Word;
};

TWordAt WordAt(const QTextDocument& document, int position) {
  const QTextBlock block = document.findBlock(position);
  if (!block.isValid()) return {};
  const QString text = block.text();
  const int inBlock = position - block.position();
  // The first span of TSpellChecker::WordsOf holding the paragraph offset, its end included: in
  // "the cat", offset 7 finds "cat" (start 4, length 3, 4 <= 7 <= 7) and offset 3 finds "the".
  for (const TWordSpan& span : TSpellChecker::WordsOf(text))
    if (span.Start <= inBlock && inBlock <= span.Start + span.Length)
      return {block.position() + span.Start, text.mid(span.Start, span.Length)};
  return {};
}

// True only while the editor exists and the same characters sit at the same document position, so
// an entry chosen after the text changed acts on nothing.
bool StillThere(QTextEdit* editor, const TWordAt& word) {
  if (!editor) return false;
  QTextCursor cursor(editor->document());
  cursor.setPosition(word.Start);
  cursor.setPosition(word.Start + static_cast<int>(word.Word.size()), QTextCursor::KeepAnchor);
  return cursor.selectedText() == word.Word;
}

}  // namespace

QList<QAction*> SpellingActions(QTextEdit& editor, int position, TSpellChecker& checker,
                                QObject* parent) {
  QList<QAction*> actions;
  const TWordAt word = WordAt(*editor.document(), position);
  if (word.Start < 0 || checker.IsCorrect(word.Word)) return actions;
  // The actions can fire after the editor or the checker is gone; the guarded pointers then read
  // null.
  QPointer<QTextEdit> view(&editor);
  QPointer<TSpellChecker> spell(&checker);

  const QStringList suggestions = checker.Suggestions(word.Word).mid(0, kMenuSuggestions);
  for (const QString& suggestion : suggestions) {
    auto* action = new QAction(suggestion, parent);
    QFont bold = action->font();
    bold.setBold(true);
    action->setFont(bold);
    // The connection lives in parent and goes with it; word and position are fixed when the
    // entries are built, hence the StillThere check.
    QObject::connect(action, &QAction::triggered, parent, [view, word, suggestion] {
      if (!StillThere(view, word)) return;
      ReplaceKeepingFormat(*view->document(), word.Start, static_cast<int>(word.Word.size()),
                           suggestion);
    });
    actions.push_back(action);
  }
  if (suggestions.isEmpty()) {
    auto* none = new QAction(QStringLiteral("(no suggestions)"), parent);
    none->setEnabled(false);
    actions.push_back(none);
  }
  auto* separator = new QAction(parent);
  separator->setSeparator(true);
  actions.push_back(separator);

  auto* ignore = new QAction(QStringLiteral("Ignore All"), parent);
  QObject::connect(ignore, &QAction::triggered, parent, [spell, word] {
    if (spell) spell->IgnoreAll(word.Word);
  });
  actions.push_back(ignore);
  auto* add = new QAction(QStringLiteral("Add to dictionary"), parent);
  QObject::connect(add, &QAction::triggered, parent, [spell, word] {
    try {
      // The exception is caught here because nothing outside the slot could handle it.
      if (spell) spell->AddToPersonal(word.Word);
    } catch (...) {
      // A personal word list that cannot be written: the word stays marked.
    }
  });
  actions.push_back(add);
  return actions;
}

// Example: three suggestions give six entries (three, the separator, Ignore All, Add to
// dictionary), put before the menu's first entry with a separator after them; an empty menu gets
// no extra separator.
int AddSpellingActions(QMenu& menu, QTextEdit& editor, const QPoint& viewportPos,
                       TSpellChecker& checker) {
  // The viewport point becomes the document position of the nearest cursor place.
  const int position = editor.cursorForPosition(viewportPos).position();
  const QList<QAction*> actions = SpellingActions(editor, position, checker, &menu);
  if (actions.isEmpty()) return 0;
  QAction* first = menu.actions().isEmpty() ? nullptr : menu.actions().front();
  menu.insertActions(first, actions);
  if (first) menu.insertSeparator(first);
  return static_cast<int>(actions.size());
}

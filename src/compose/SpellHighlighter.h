// TSpellHighlighter: underlines misspelt words of a document with a red wave as the user types.
// A QSyntaxHighlighter: Qt calls it for the blocks an edit touched, and its marks are layout
// formats only, never part of the document's own formatting (nothing of them is saved). It asks
// the checker, which caches each word, so a keystroke costs the words of one paragraph.
#pragma once

#include <QPointer>
#include <QSyntaxHighlighter>

class TSpellChecker;

class TSpellHighlighter : public QSyntaxHighlighter {
  Q_OBJECT

public:
  // Marks `document` with `checker` (which may be null: nothing is marked), the whole document
  // as soon as the event loop runs, then every paragraph an edit touches. The checker is not
  // owned; when it reports a change (a word added, another dictionary) the document is marked
  // anew.
  TSpellHighlighter(QTextDocument* document, TSpellChecker* checker);

  void SetChecker(TSpellChecker* checker);
  TSpellChecker* Checker() const { return m_checker; }
  // Off: no word is marked (for plain-text mode); on again: the whole document is marked anew.
  void SetEnabled(bool on);
  bool IsEnabled() const { return m_enabled; }

  // The mark of a misspelt word: a red spell-check (wave) underline.
  static QTextCharFormat MisspeltFormat();

protected:
  void highlightBlock(const QString& text) override;

private:
  QPointer<TSpellChecker> m_checker;
  QMetaObject::Connection m_changed;
  bool m_enabled = true;
};

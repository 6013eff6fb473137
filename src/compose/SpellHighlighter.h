// TSpellHighlighter: underlines misspelt words of a document with a red wave as the user types.
// A QSyntaxHighlighter: the paragraph an edit touches is marked at once, and the marks are
// layout formats only, never part of the document's own formatting (nothing of them is saved).
// Whole-document work (the first marking, a loaded or pasted text of 4,096 characters or more,
// another dictionary, switching off and on) never blocks the editor: it runs from the event loop
// in slices of a few milliseconds, paragraph by paragraph from the top. A word the user accepts
// is unmarked in the paragraphs that hold it only.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QSyntaxHighlighter>
#include <QTextLayout>
#include <QTimer>

class TSpellChecker;

class TSpellHighlighter : public QSyntaxHighlighter {
  Q_OBJECT

public:
  // Marks `document` with `checker` (which may be null: nothing is marked). The checker is not
  // owned; it says when words become correct or its dictionary changes.
  TSpellHighlighter(QTextDocument* document, TSpellChecker* checker);
  ~TSpellHighlighter() override;

  void SetChecker(TSpellChecker* checker);
  TSpellChecker* Checker() const { return m_checker; }
  // Off: no word is marked (for plain-text mode); on again: the document is marked anew.
  void SetEnabled(bool on);
  bool IsEnabled() const { return m_enabled; }
  // True while a whole-document pass still has paragraphs to go.
  bool IsMarking() const { return m_passNext >= 0; }

  // The mark of a misspelt word: a red spell-check (wave) underline.
  static QTextCharFormat MisspeltFormat();

  // Changes of at least this many characters are marked by a pass, not at once.
  static constexpr int kLargeChange = 4096;
  // The longest a pass works before it lets the event loop run.
  static constexpr int kSliceMs = 5;

protected:
  void highlightBlock(const QString& text) override;

private:
  void ContentsChanged(int from, int removed, int added);
  void WordAccepted(const QString& word);
  // Marks again from the paragraph `blockNumber` on, from the event loop.
  void StartPass(int blockNumber);
  void PassSlice();
  // The marks of a paragraph's text.
  QList<QTextLayout::FormatRange> MarksOf(const QString& text) const;
  // The document range whose layout is to be told of changed marks.
  struct TDirtyRange {
    int From = -1, To = -1;
    void Add(int from, int to);
    int Size() const { return From < 0 ? 0 : To - From; }
    void Flush(QTextDocument& document);
  };
  void Remark(const QTextBlock& block, TDirtyRange& dirty);

  QPointer<TSpellChecker> m_checker;
  QMetaObject::Connection m_contents, m_changed, m_accepted;
  bool m_enabled = true;
  int m_passNext = -1;      // the next paragraph of the pass; -1: no pass
  bool m_deferring = false;  // paragraphs reformatted now are left to the pass
  QTimer m_passTimer;
  double m_layoutNsPerChar = 1000;  // what the layout took per changed character, lately
};

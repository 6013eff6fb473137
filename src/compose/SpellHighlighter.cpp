// TSpellHighlighter: each block is split into words by TSpellChecker::WordsOf and every word
// the checker does not accept gets the misspelt format.
#include "compose/SpellHighlighter.h"

#include "compose/SpellChecker.h"

// The base class marks the whole document once, from the event loop, after construction; edits
// are marked from then on.
TSpellHighlighter::TSpellHighlighter(QTextDocument* document, TSpellChecker* checker)
    : QSyntaxHighlighter(document), m_checker(checker) {
  if (checker) m_changed = connect(checker, &TSpellChecker::Changed, this, [this] { rehighlight(); });
}

void TSpellHighlighter::SetChecker(TSpellChecker* checker) {
  if (checker == m_checker) return;
  disconnect(m_changed);
  m_checker = checker;
  if (checker) m_changed = connect(checker, &TSpellChecker::Changed, this, [this] { rehighlight(); });
  rehighlight();
}

void TSpellHighlighter::SetEnabled(bool on) {
  if (on == m_enabled) return;
  m_enabled = on;
  rehighlight();
}

QTextCharFormat TSpellHighlighter::MisspeltFormat() {
  QTextCharFormat format;
  format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
  format.setUnderlineColor(Qt::red);
  return format;
}

void TSpellHighlighter::highlightBlock(const QString& text) {
  if (!m_enabled || !m_checker) return;
  static const QTextCharFormat misspelt = MisspeltFormat();
  for (const TWordSpan& span : TSpellChecker::WordsOf(text))
    if (!m_checker->IsCorrect(text.mid(span.Start, span.Length)))
      setFormat(span.Start, span.Length, misspelt);
}

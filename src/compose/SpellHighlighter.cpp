// TSpellHighlighter. The base class re-marks every paragraph of a large change synchronously; to
// keep the editor responsive such paragraphs are left unmarked while m_deferring is set (our own
// contentsChange handler runs before the base class's, because it is connected first) and the
// pass marks them afterwards, a slice at a time.
#include "compose/SpellHighlighter.h"

#include "compose/SpellChecker.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

TSpellHighlighter::TSpellHighlighter(QTextDocument* document, TSpellChecker* checker)
    : QSyntaxHighlighter(static_cast<QObject*>(document)) {
  m_passTimer.setSingleShot(true);
  m_passTimer.setInterval(0);
  connect(&m_passTimer, &QTimer::timeout, this, &TSpellHighlighter::PassSlice);
  if (document)
    m_contents = connect(document, &QTextDocument::contentsChange, this,
                         &TSpellHighlighter::ContentsChanged);
  // The base class marks the whole document once, from a call it queues here: that is left to the
  // pass, whose first slice is queued after that call.
  m_deferring = true;
  setDocument(document);
  m_checker = nullptr;
  if (checker) {
    m_changed = connect(checker, &TSpellChecker::Changed, this, [this] { StartPass(0); });
    m_accepted = connect(checker, &TSpellChecker::WordAccepted, this, &TSpellHighlighter::WordAccepted);
  }
  m_checker = checker;
  m_passNext = 0;
  QMetaObject::invokeMethod(&m_passTimer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

// The base class takes its marks off the document when it goes; that is no edit of ours.
TSpellHighlighter::~TSpellHighlighter() {
  disconnect(m_contents);
  m_passTimer.stop();
}

void TSpellHighlighter::SetChecker(TSpellChecker* checker) {
  if (checker == m_checker) return;
  disconnect(m_changed);
  disconnect(m_accepted);
  m_checker = checker;
  if (checker) {
    m_changed = connect(checker, &TSpellChecker::Changed, this, [this] { StartPass(0); });
    m_accepted = connect(checker, &TSpellChecker::WordAccepted, this, &TSpellHighlighter::WordAccepted);
  }
  StartPass(0);
}

void TSpellHighlighter::SetEnabled(bool on) {
  if (on == m_enabled) return;
  m_enabled = on;
  StartPass(0);
}

QTextCharFormat TSpellHighlighter::MisspeltFormat() {
  QTextCharFormat format;
  format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
  format.setUnderlineColor(Qt::red);
  return format;
}

void TSpellHighlighter::ContentsChanged(int from, int removed, int added) {
  if (std::max(removed, added) < kLargeChange) return;
  m_deferring = true;
  StartPass(document()->findBlock(from).blockNumber());
}

void TSpellHighlighter::StartPass(int blockNumber) {
  if (!document()) return;
  blockNumber = std::max(blockNumber, 0);
  m_passNext = m_passNext < 0 ? blockNumber : std::min(m_passNext, blockNumber);
  m_passTimer.start();
}

void TSpellHighlighter::PassSlice() {
  m_deferring = false;
  if (m_passNext < 0 || !document()) return;
  // The slice ends when its marking and the layout of what it changed (estimated from the
  // slices before) would take kSliceMs.
  QElapsedTimer clock;
  clock.start();
  const qint64 budgetNs = qint64(kSliceMs) * 1000000;
  QTextBlock block = document()->findBlockByNumber(m_passNext);
  TDirtyRange dirty;
  while (block.isValid()) {
    Remark(block, dirty);
    block = block.next();
    if (clock.nsecsElapsed() + qint64(m_layoutNsPerChar * dirty.Size()) >= budgetNs) break;
  }
  const qint64 marked = clock.nsecsElapsed();
  const int size = dirty.Size();
  dirty.Flush(*document());
  if (size > 0) {
    // Smoothed, and kept within bounds, so that one slow layout (the editor laying out more
    // than the marks) does not shrink the following slices to nothing.
    const double perChar = double(clock.nsecsElapsed() - marked) / size;
    m_layoutNsPerChar = std::clamp(m_layoutNsPerChar * 0.75 + perChar * 0.25, 100.0, 20000.0);
  }
  if (block.isValid()) {
    m_passNext = block.blockNumber();
    m_passTimer.start();
  } else {
    m_passNext = -1;
  }
}

void TSpellHighlighter::WordAccepted(const QString& word) {
  if (!document() || word.isEmpty()) return;
  TDirtyRange dirty;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
    if (block.text().contains(word, Qt::CaseInsensitive)) Remark(block, dirty);
  dirty.Flush(*document());
}

QList<QTextLayout::FormatRange> TSpellHighlighter::MarksOf(const QString& text) const {
  QList<QTextLayout::FormatRange> marks;
  if (!m_enabled || !m_checker) return marks;
  static const QTextCharFormat misspelt = MisspeltFormat();
  for (const TWordSpan& span : TSpellChecker::WordsOf(text))
    if (!m_checker->IsCorrect(text.mid(span.Start, span.Length)))
      marks.push_back({span.Start, span.Length, misspelt});
  return marks;
}

// Sets a paragraph's marks directly on its layout, as the base class would, but leaves telling
// the layout to the caller: the layout walks the document for every change it is told of, so a
// slice tells it once for all its paragraphs. A paragraph with input-method text being composed
// is left to the base class, which keeps that text's own formats.
void TSpellHighlighter::Remark(const QTextBlock& block, TDirtyRange& dirty) {
  QTextLayout* layout = block.layout();
  if (!layout) return;
  if (!layout->preeditAreaText().isEmpty()) {
    rehighlightBlock(block);
    return;
  }
  const QList<QTextLayout::FormatRange> marks = MarksOf(block.text());
  if (layout->formats() == marks) return;
  layout->setFormats(marks);
  dirty.Add(block.position(), block.position() + block.length());
}

void TSpellHighlighter::TDirtyRange::Add(int from, int to) {
  From = From < 0 ? from : std::min(From, from);
  To = std::max(To, to);
}

void TSpellHighlighter::TDirtyRange::Flush(QTextDocument& document) {
  if (From < 0) return;
  document.markContentsDirty(From, To - From);
  From = -1;
  To = -1;
}

void TSpellHighlighter::highlightBlock(const QString& text) {
  if (!m_enabled || !m_checker) return;
  if (m_deferring) {
    // Part of a large change: the pass comes back to it.
    const int number = currentBlock().blockNumber();
    m_passNext = m_passNext < 0 ? number : std::min(m_passNext, number);
    if (!m_passTimer.isActive()) m_passTimer.start();
    return;
  }
  for (const QTextLayout::FormatRange& mark : MarksOf(text))
    setFormat(mark.start, mark.length, mark.format);
}

// The spell-check walk. The position only moves forward; every change is made through a
// QTextCursor, and the position is corrected for the length difference of changes before it.
#include "compose/SpellCheckSession.h"

#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace {

// Process-wide and not owned: SetSpellDecider only stores the pointer, so whoever installs a
// decider must keep it alive until it is replaced.
TSpellDecider* g_decider = nullptr;

// The sentence of `text` that holds the character at `at`, without trailing spaces.
QString SentenceAround(const QString& text, int at, int& startOut) {
  // Positions here are within the paragraph's text. Qt's sentence spans include their trailing
  // spaces, hence the trim below. Example: in "Hello wrold. Bye" with at 6, the previous boundary
  // is 0 and the next is 13; trimming the space gives end 12, so "Hello wrold." is returned with
  // startOut 0.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, text);
  finder.setPosition(at);
  int start = at;
  if (!finder.isAtBoundary()) start = static_cast<int>(finder.toPreviousBoundary());
  finder.setPosition(at);
  int end = static_cast<int>(finder.toNextBoundary());
  // toPreviousBoundary and toNextBoundary return -1 when there is no boundary in that direction;
  // the ends of the text are used then.
  if (start < 0) start = 0;
  if (end < 0) end = static_cast<int>(text.size());
  while (end > start && text[end - 1].isSpace()) --end;
  startOut = start;
  return text.mid(start, end - start);
}

}  // namespace

TSpellDecider* InstalledSpellDecider() { return g_decider; }
void SetSpellDecider(TSpellDecider* decider) { g_decider = decider; }

void ReplaceKeepingFormat(QTextDocument& document, int start, int length, const QString& text) {
  QTextCursor cursor(&document);
  // Position start + 1 lies just after the first replaced character, so the format read is that
  // character's own, not the format of the character before the word.
  cursor.setPosition(start + 1);
  const QTextCharFormat format = cursor.charFormat();  // of the character before the position
  cursor.setPosition(start);
  cursor.setPosition(start + length, QTextCursor::KeepAnchor);
  cursor.insertText(text, format);
}

TSpellCheckSession::TSpellCheckSession(QTextDocument& document, TSpellChecker& checker)
    : m_document(document), m_checker(checker) {}

std::optional<TMisspelling> TSpellCheckSession::FindNext() {
  m_current.reset();
  // Starts at the paragraph holding the position; the check below skips a paragraph that ends at
  // or before it.
  for (QTextBlock block = m_document.findBlock(m_position); block.isValid(); block = block.next()) {
    const int base = block.position();
    if (base + block.length() <= m_position) continue;
    const QString text = block.text();
    for (const TWordSpan& span : TSpellChecker::WordsOf(text)) {
      // Words that start before the position were decided already. A word starting exactly at the
      // position is looked at again, which Recheck and a refused Apply rely on.
      if (base + span.Start < m_position) continue;
      const QString word = text.mid(span.Start, span.Length);
      if (m_checker.IsCorrect(word)) continue;
      TMisspelling found;
      found.Start = base + span.Start;
      found.Word = word;
      int sentenceStart = 0;
      found.Sentence = SentenceAround(text, span.Start, sentenceStart);
      found.WordInSentence = span.Start - sentenceStart;
      found.Suggestions = m_checker.Suggestions(word);
      // The position stays on the word itself until Apply moves it past.
      m_position = found.Start;
      m_current = found;
      return found;
    }
  }
  // Past the last character, so later FindNext calls find no block and return nullopt at once.
  m_position = m_document.characterCount();
  return std::nullopt;
}

void TSpellCheckSession::Apply(const TSpellDecision& decision) {
  if (!m_current) return;
  const TMisspelling word = *m_current;
  // The document must still hold the word where it was found; otherwise look again there.
  QTextCursor check(&m_document);
  check.setPosition(word.Start);
  check.setPosition(word.Start + static_cast<int>(word.Word.size()), QTextCursor::KeepAnchor);
  // Returning here keeps the position at the word, so the next FindNext looks again from there at
  // whatever now stands.
  if (check.selectedText() != word.Word) return;
  const int end = word.Start + static_cast<int>(word.Word.size());
  switch (decision.Action) {
    case TSpellAction::Ignore:
      m_position = end;
      break;
    case TSpellAction::IgnoreAll:
      m_checker.IgnoreAll(word.Word);
      m_position = end;
      break;
    case TSpellAction::AddToDictionary:
      m_checker.AddToPersonal(word.Word);
      m_position = end;
      break;
    case TSpellAction::Change:
      ReplaceKeepingFormat(m_document, word.Start, static_cast<int>(word.Word.size()),
                           decision.Replacement);
      // Just past the replacement, so the new text is not checked again.
      m_position = word.Start + static_cast<int>(decision.Replacement.size());
      ++m_changed;
      break;
    case TSpellAction::ChangeAll:
      ChangeAll(word.Word, decision.Replacement);
      break;
    // Recheck leaves the position on the word, so FindNext asks about it again with the changed
    // checker; Close is handled by RunSpellCheck before Apply is called.
    case TSpellAction::Recheck:
    case TSpellAction::Close:
      break;
  }
  m_current.reset();
}

void TSpellCheckSession::ChangeAll(const QString& word, const QString& replacement) {
  struct TPlace {
    int Start;
  };
  std::vector<TPlace> places;
  // Occurrences are found as WordsOf finds words, before and after the position alike: whole words
  // with the same case only, and none inside addresses or markup.
  for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
    const QString text = block.text();
    for (const TWordSpan& span : TSpellChecker::WordsOf(text))
      if (span.Length == word.size() && QStringView(text).mid(span.Start, span.Length) == word)
        places.push_back({block.position() + span.Start});
  }
  const int current = m_current->Start;
  const int delta = static_cast<int>(replacement.size()) - static_cast<int>(word.size());
  int before = 0;
  QTextCursor edit(&m_document);
  edit.beginEditBlock();  // one step to undo
  // Replacing from the last occurrence backwards keeps the collected positions of the earlier ones
  // valid.
  for (auto it = places.rbegin(); it != places.rend(); ++it) {
    ReplaceKeepingFormat(m_document, it->Start, static_cast<int>(word.size()), replacement);
    if (it->Start < current) ++before;
  }
  edit.endEditBlock();
  m_changed += static_cast<int>(places.size());
  // Each replaced occurrence before the current word shifts it by delta. Example: "alot" to "a
  // lot" (delta 1) at 10, 30 and 50 with current 30: before is 1, so the position becomes 30 + 1 +
  // 5 = 36, just past the changed current word.
  m_position = current + before * delta + static_cast<int>(replacement.size());
}

TSpellRunResult RunSpellCheck(QTextDocument& document, TSpellChecker& checker,
                              TSpellDecider& decider,
                              const std::function<void(const TMisspelling&)>& onFound) {
  TSpellCheckSession session(document, checker);
  TSpellRunResult result;
  try {
    // Close returns before Apply, so the document stays as it is and Completed stays false.
    while (std::optional<TMisspelling> word = session.FindNext()) {
      if (onFound) onFound(*word);
      const TSpellDecision decision = decider.Decide(*word, checker);
      if (decision.Action == TSpellAction::Close) {
        result.ChangedWords = session.ChangedWords();
        decider.Finished(false);
        return result;
      }
      session.Apply(decision);
    }
  } catch (...) {
    decider.Finished(false);
    throw;
  }
  result.Completed = true;
  result.ChangedWords = session.ChangedWords();
  decider.Finished(true);
  return result;
}

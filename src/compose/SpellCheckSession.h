// TSpellCheckSession: one "Spell Checking" walk over a QTextDocument, from its start to its end,
// word by word. What to do with each misspelt word is asked of a TSpellDecider: the dialog in
// the program, a script in tests (the same seam as the prompt's). Changes go through QTextCursor
// with the format of the word's first character, so a changed word keeps bold, italic, colour,
// size, font and link. No widgets here.
#pragma once

#include "compose/SpellChecker.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QTextDocument;

// A misspelt word found in the document.
struct TMisspelling {
  int Start = 0;           // document position of the word's first character
  QString Word;
  QString Sentence;        // the sentence of the word's paragraph that holds it
  int WordInSentence = 0;  // where the word starts in Sentence
  QStringList Suggestions;
};

enum class TSpellAction {
  Ignore,           // leave this occurrence, go on
  IgnoreAll,        // accept the word for the rest of the run (and the checker's life)
  AddToDictionary,  // accept it for good: the personal word list
  Change,           // replace this occurrence by Replacement
  ChangeAll,        // replace every occurrence in the document by Replacement
  Recheck,          // the checker changed (another dictionary): look at this word again
  Close             // stop the walk
};

struct TSpellDecision {
  TSpellAction Action = TSpellAction::Close;
  QString Replacement;
};

// Decides about each misspelt word; the dialog asks the user, tests answer from a script.
class TSpellDecider {
public:
  virtual ~TSpellDecider() = default;
  virtual TSpellDecision Decide(const TMisspelling& word, TSpellChecker& checker) = 0;
  // The walk has ended (completed: it reached the end of the document).
  virtual void Finished(bool completed) { (void)completed; }
};

// The decider that the spelling command asks instead of showing its dialog; tests install one.
// nullptr (the default) means the dialog.
TSpellDecider* InstalledSpellDecider();
void SetSpellDecider(TSpellDecider* decider);

// Replaces `length` characters at `start` by `text` in the format of the first of them.
void ReplaceKeepingFormat(QTextDocument& document, int start, int length, const QString& text);

class TSpellCheckSession {
public:
  TSpellCheckSession(QTextDocument& document, TSpellChecker& checker);

  // The next misspelt word at or after the walk's position; nullopt at the end of the document.
  std::optional<TMisspelling> FindNext();
  // Acts on the word FindNext returned last and moves the walk past it. Throws ESpellError
  // when a word cannot be added to the personal list.
  void Apply(const TSpellDecision& decision);

  int Position() const { return m_position; }
  int ChangedWords() const { return m_changed; }

private:
  void ChangeAll(const QString& word, const QString& replacement);

  QTextDocument& m_document;
  TSpellChecker& m_checker;
  int m_position = 0;
  int m_changed = 0;
  std::optional<TMisspelling> m_current;
};

struct TSpellRunResult {
  bool Completed = false;  // reached the end (false: closed by the user)
  int ChangedWords = 0;
};

// Walks the whole document, asking `decider` about each misspelt word; `onFound` (optional) is
// told of each word before the decider, e.g. to show it selected in the editor.
TSpellRunResult RunSpellCheck(QTextDocument& document, TSpellChecker& checker,
                              TSpellDecider& decider,
                              const std::function<void(const TMisspelling&)>& onFound = {});

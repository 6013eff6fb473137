// TSpellCheckDialog: the "Spell Checking" dialog, and SpellCheckEditor, the command the Compose
// toolbar calls. The dialog shows the misspelt word in its sentence under "Not in dictionary",
// the suggestions, a "Change to" field and the dictionary choice, with Change, Change All,
// Ignore, Ignore All, Add to dictionary and Close. It is the TSpellDecider of a run: it stays
// open from the first word to the last and waits, modal, for the user's choice on each.
#pragma once

#include "compose/SpellCheckSession.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextEdit;

class TSpellCheckDialog : public QDialog, public TSpellDecider {
  Q_OBJECT

public:
  explicit TSpellCheckDialog(QWidget* parent = nullptr);

  // Shows the word (the dialog opens, modal, on the first one) and waits for a button.
  TSpellDecision Decide(const TMisspelling& word, TSpellChecker& checker) override;
  void Finished(bool completed) override;

  // The controls, for the page's tests.
  QTextEdit* edSentence = nullptr;
  QLineEdit* edChangeTo = nullptr;
  QListWidget* lbSuggestions = nullptr;
  QComboBox* cbDictionary = nullptr;
  QLabel* lbDictionaryError = nullptr;
  QPushButton* btIgnore = nullptr;
  QPushButton* btIgnoreAll = nullptr;
  QPushButton* btAddToDictionary = nullptr;
  QPushButton* btChange = nullptr;
  QPushButton* btChangeAll = nullptr;
  QPushButton* btClose = nullptr;

protected:
  void reject() override;

private:
  void ShowWord(const TMisspelling& word);
  void FillDictionaries(TSpellChecker& checker);
  void DictionaryChosen(int index);
  void Decided(TSpellAction action);

  TSpellChecker* m_checker = nullptr;
  class QEventLoop* m_loop = nullptr;  // Decide()'s wait for a button
  std::optional<TSpellDecision> m_decision;
  bool m_filling = false;
};

// "Spell Checking" over the editor with `checker`, or, when that is null, with a checker of the
// remembered dictionary made for this run. Asks the installed TSpellDecider, else the dialog;
// selects each word in the editor while it is asked about; tells "The spelling check is
// complete." at the end. Never throws: every failure (no dictionary, an unwritable personal
// list) ends the run silently. Returns false when it failed.
bool SpellCheckEditor(QTextEdit& editor, TSpellChecker* checker = nullptr) noexcept;

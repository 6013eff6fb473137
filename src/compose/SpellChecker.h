// TSpellChecker: checks words of the release against a Hunspell dictionary, the user's personal
// word list and the words ignored for this run. The main dictionary lies beside the program as
// "American.adm" (American.adm.aff + American.adm.dic, laid there by the build from Debian's
// en_US dictionary); every Hunspell dictionary installed in /usr/share/hunspell can be chosen
// instead. Words the user adds go to "Personal.dic" (UTF-8, one word a line) in the user's data
// folder and count for every dictionary. Words are QStrings at this boundary; each is converted
// to the dictionary's own encoding (its SET line) and suggestions back, so Latin-1 letters with
// accents survive both ways. Results are cached per word; Changed() and WordAccepted() tell
// views to recheck.
#pragma once

#include "core/Errors.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class Hunspell;

// A dictionary that cannot be loaded, or a personal word list that cannot be written.
class ESpellError : public EQuillcastError {
public:
  using EQuillcastError::EQuillcastError;
};

// One Hunspell dictionary: its name as the user chooses it and its two files.
struct TDictionaryInfo {
  QString Name;  // "American.adm" for the main dictionary, else the file name ("en_GB")
  QString AffPath;
  QString DicPath;
  bool operator==(const TDictionaryInfo&) const = default;
};

// A word of a text: its place in the text, in characters.
struct TWordSpan {
  int Start = 0;
  int Length = 0;
  bool operator==(const TWordSpan&) const = default;
};

class TSpellChecker : public QObject {
  Q_OBJECT

public:
  static constexpr const char* kMainDictionaryName = "American.adm";
  static constexpr const char* kPersonalFileName = "Personal.dic";
  static constexpr const char* kSystemDictionaryFolder = "/usr/share/hunspell";

  // The main dictionary in `programFolder` (its files need not exist).
  static TDictionaryInfo MainDictionary(const QString& programFolder);
  // The dictionaries to choose from: the main one when its files are there, then every
  // Hunspell dictionary (name.aff beside name.dic) in `systemFolder`, by name.
  static QList<TDictionaryInfo> Dictionaries(const QString& programFolder,
                                             const QString& systemFolder = kSystemDictionaryFolder);
  // The user's data folder (QStandardPaths::AppDataLocation), where "Personal.dic" is kept.
  static QString DefaultPersonalFolder();

  // Loads `dictionary` and the personal word list of `personalFolder` (created on the first
  // added word). Throws ESpellError when the dictionary's files are missing or unreadable.
  explicit TSpellChecker(const TDictionaryInfo& dictionary,
                         const QString& personalFolder = DefaultPersonalFolder());
  ~TSpellChecker() override;

  const TDictionaryInfo& Dictionary() const { return m_dictionary; }
  // Loads another dictionary (the personal and ignored words stay); throws ESpellError and
  // keeps the current one when it cannot be loaded.
  void SetDictionary(const TDictionaryInfo& dictionary);
  // The dictionary's character set as its SET line names it ("UTF-8", "ISO8859-1", ...).
  QString Encoding() const;

  // True when the dictionary, the personal list or the ignored words accept `word`.
  bool IsCorrect(const QString& word);
  // Hunspell's suggestions, best first.
  QStringList Suggestions(const QString& word);
  // Accepts the word from now on, in this and every later run: appends it to the personal word
  // list on disk. Throws ESpellError when the file cannot be written.
  void AddToPersonal(const QString& word);
  // Accepts the word for the life of this checker ("Ignore All").
  void IgnoreAll(const QString& word);
  QString PersonalFileName() const;

  // The words of `text` worth checking, in order: runs of letters (with apostrophes inside),
  // split at hyphens and other punctuation. Left out: words with digits, words of two or more
  // letters all in capitals (abbreviations), and every word of a space-delimited piece that is
  // a web or mail address or typed markup (contains "@", "://", "www.", "<", ">" or "=").
  static QList<TWordSpan> WordsOf(const QString& text);

signals:
  // Another dictionary: every result computed before may be stale.
  void Changed();
  // A word is accepted from now on (added to the personal list or ignored): results computed
  // before for this word are stale.
  void WordAccepted(const QString& word);

private:
  void Load(const TDictionaryInfo& dictionary);
  void LoadPersonal();
  void AddToDictionary(const QString& word);
  bool CheckUncached(const QString& word);
  // The word in the dictionary's encoding; false when a character has no code there.
  bool Encode(const QString& word, std::string& out) const;
  QString Decode(const std::string& bytes) const;

  TDictionaryInfo m_dictionary;
  QString m_personalFolder;
  std::unique_ptr<Hunspell> m_hunspell;
  QString m_encoding;
  QSet<QString> m_personal;
  QSet<QString> m_ignored;
  QHash<QString, bool> m_cache;
};

// The dictionary the user chose last (settings store, section "Spelling", value "Dictionary"),
// looked up among TSpellChecker::Dictionaries(programFolder); the main dictionary when none was
// chosen or the chosen one is gone.
TDictionaryInfo RememberedDictionary(const QString& programFolder);
void RememberDictionary(const QString& name);
// A checker of the remembered dictionary (else the main one) of the program folder, with the
// user's personal word list; nullptr when no dictionary can be loaded.
std::unique_ptr<TSpellChecker> OpenSpellChecker() noexcept;

// TSpellChecker over Hunspell. Every word crosses into the dictionary's encoding here and only
// here: UTF-8 and Latin-1 by Qt, any other SET by iconv. A word that has no code in the
// dictionary's encoding cannot be in it and counts as misspelt.
#include "compose/SpellChecker.h"

#include "base/ProgramFolder.h"
#include "base/SettingsAccess.h"
#include "base/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <hunspell.hxx>
#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace {

// The typographic right single quote counts as an apostrophe inside words and is turned into a
// straight one before Hunspell sees a word.
constexpr char16_t kRightQuote = 0x2019;
// Words longer than this are never in a dictionary; Hunspell would only spend time on them.
constexpr int kLongestWord = 100;
// The cache is dropped whole when it grows past this many words.
constexpr qsizetype kCacheLimit = 200000;

bool IsApostrophe(QChar c) { return c == QLatin1Char('\'') || c.unicode() == kRightQuote; }
// Marks count, so combining accents stay inside their word.
bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c.isMark(); }

// Hunspell names its encodings as the SET line does; iconv knows most of them by another name.
QByteArray IconvName(const QString& set) {
  QString name = set.trimmed();
  // "microsoft-" is ten characters, so "microsoft-cp1251" becomes "cp1251".
  if (name.startsWith(QLatin1String("microsoft-"), Qt::CaseInsensitive)) name = name.mid(10);
  if (name.compare(QLatin1String("TIS620-2533"), Qt::CaseInsensitive) == 0)
    name = QStringLiteral("TIS-620");
  return name.toLatin1();
}

// Converts with iconv; false when a character has no code in the target or the pair is unknown.
bool Convert(const QByteArray& to, const QByteArray& from, const std::string& in, std::string& out) {
  // A pair iconv does not know gives -1 here, and the word then counts as not encodable.
  iconv_t cd = iconv_open(to.constData(), from.constData());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Four output bytes for each input byte plus slack, which covers a one-byte encoding growing
  // into UTF-8.
  out.assign(in.size() * 4 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  const size_t done = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  // A conversion that stops early, for instance at a character with no code in the target, leaves
  // input unread and counts as failure.
  if (done == static_cast<size_t>(-1) || srcLeft != 0) return false;
  out.resize(out.size() - dstLeft);
  return true;
}

bool IsUtf8(const QString& set) { return set.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0; }
bool IsLatin1(const QString& set) {
  return set.compare(QLatin1String("ISO8859-1"), Qt::CaseInsensitive) == 0 ||
         set.compare(QLatin1String("ISO-8859-1"), Qt::CaseInsensitive) == 0;
}

QString WithSlash(QString folder) {
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

// A piece of text between spaces that is an address or markup, whose words are not language.
bool IsAddressOrMarkup(QStringView piece) {
  for (QChar c : piece)
    if (c == QLatin1Char('@') || c == QLatin1Char('<') || c == QLatin1Char('>') ||
        c == QLatin1Char('='))
      return true;
  return piece.contains(QLatin1String("://")) ||
         piece.contains(QLatin1String("www."), Qt::CaseInsensitive);
}

// Abbreviations and numbers are not checked.
bool IsCheckable(QStringView word) {
  int letters = 0, upper = 0;
  for (QChar c : word) {
    if (c.isDigit()) return false;
    if (c.isLetter()) {
      ++letters;
      if (c.isUpper()) ++upper;
    }
  }
  // Example: "NASA" has 4 letters, all upper, and is left out; "I" (one letter) and "Bob" are
  // checked; "A4" was already left out for its digit.
  return letters > 0 && !(letters >= 2 && upper == letters);
}

void AddWordsOfPiece(const QString& text, int from, int to, QList<TWordSpan>& words) {
  int i = from;
  while (i < to) {
    if (!IsWordChar(text[i])) {
      ++i;
      continue;
    }
    const int start = i;
    // An apostrophe stays in the word only when a word character follows it inside the piece:
    // "don't" is one word, "dogs'" gives "dogs". Hyphens and other punctuation end the word.
    while (i < to && (IsWordChar(text[i]) ||
                      (IsApostrophe(text[i]) && i + 1 < to && IsWordChar(text[i + 1]))))
      ++i;
    if (IsCheckable(QStringView(text).mid(start, i - start))) words.push_back({start, i - start});
  }
}

}  // namespace

TDictionaryInfo TSpellChecker::MainDictionary(const QString& programFolder) {
  const QString base = WithSlash(programFolder) + QLatin1String(kMainDictionaryName);
  return {QLatin1String(kMainDictionaryName), base + QLatin1String(".aff"), base + QLatin1String(".dic")};
}

QList<TDictionaryInfo> TSpellChecker::Dictionaries(const QString& programFolder,
                                                   const QString& systemFolder) {
  QList<TDictionaryInfo> found;
  const TDictionaryInfo main = MainDictionary(programFolder);
  // The main dictionary comes first in the list, and only when both of its files exist.
  if (QFileInfo::exists(main.AffPath) && QFileInfo::exists(main.DicPath)) found.push_back(main);
  const QDir system(systemFolder);
  const QStringList dics =
      system.entryList({QStringLiteral("*.dic")}, QDir::Files | QDir::Readable, QDir::Name);
  for (const QString& dic : dics) {
    // completeBaseName keeps everything before the last dot, so "en_GB.dic" is named "en_GB"; a
    // .dic without its .aff is skipped.
    const QString name = QFileInfo(dic).completeBaseName();
    const QString aff = system.filePath(name + QLatin1String(".aff"));
    if (QFileInfo::exists(aff)) found.push_back({name, aff, system.filePath(dic)});
  }
  return found;
}

QString TSpellChecker::DefaultPersonalFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

TSpellChecker::TSpellChecker(const TDictionaryInfo& dictionary, const QString& personalFolder)
    : m_personalFolder(personalFolder) {
  // The personal list is read first because Load adds each of its words to the newly built
  // Hunspell instance.
  LoadPersonal();
  Load(dictionary);
}

TSpellChecker::~TSpellChecker() = default;

void TSpellChecker::Load(const TDictionaryInfo& dictionary) {
  // Both files are opened first, so a missing or unreadable one throws before anything changes.
  // The members are replaced only after the new Hunspell is built, so a failed load keeps the
  // current dictionary.
  for (const QString& path : {dictionary.AffPath, dictionary.DicPath}) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      throw ESpellError(QStringLiteral("The dictionary \"%1\" cannot be opened.")
                            .arg(dictionary.Name)
                            .toStdString());
  }
  auto hunspell = std::make_unique<Hunspell>(QFile::encodeName(dictionary.AffPath).constData(),
                                             QFile::encodeName(dictionary.DicPath).constData());
  m_hunspell = std::move(hunspell);
  m_dictionary = dictionary;
  m_encoding = QString::fromLatin1(m_hunspell->get_dict_encoding());
  // A dictionary without a SET line is read as ISO8859-1.
  if (m_encoding.isEmpty()) m_encoding = QStringLiteral("ISO8859-1");
  for (const QString& word : std::as_const(m_personal)) AddToDictionary(word);
  // Cached results belong to the previous dictionary.
  m_cache.clear();
}

void TSpellChecker::SetDictionary(const TDictionaryInfo& dictionary) {
  Load(dictionary);
  emit Changed();
}

QString TSpellChecker::Encoding() const { return m_encoding; }

QString TSpellChecker::PersonalFileName() const {
  return WithSlash(m_personalFolder) + QLatin1String(kPersonalFileName);
}

void TSpellChecker::LoadPersonal() {
  QFile file(PersonalFileName());
  if (!file.open(QIODevice::ReadOnly)) return;  // none yet
  QTextStream in(&file);
  in.setEncoding(QStringConverter::Utf8);
  QString line;
  while (in.readLineInto(&line)) {
    line = line.trimmed();
    if (!line.isEmpty()) m_personal.insert(line);
  }
}

void TSpellChecker::AddToDictionary(const QString& word) {
  std::string bytes;
  QString plain = word;
  // The same apostrophe normalising as CheckUncached, so the added word matches the way words are
  // looked up. A word that cannot be encoded is not added to Hunspell, though IsCorrect still
  // accepts its exact form through m_personal.
  plain.replace(QChar(kRightQuote), QLatin1Char('\''));
  if (Encode(plain, bytes)) m_hunspell->add(bytes);
}

void TSpellChecker::AddToPersonal(const QString& word) {
  const QString clean = word.trimmed();
  // Empty words and words already listed leave the file unchanged and emit nothing.
  if (clean.isEmpty() || m_personal.contains(clean)) return;
  QDir().mkpath(m_personalFolder);
  QFile file(PersonalFileName());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
    throw ESpellError(QStringLiteral("The personal dictionary \"%1\" cannot be written.")
                          .arg(PersonalFileName())
                          .toStdString());
  // The file is written before the word is taken in memory, so a failed write leaves the checker
  // as it was.
  const QByteArray line = clean.toUtf8() + '\n';
  if (file.write(line) != line.size() || !file.flush())
    throw ESpellError(QStringLiteral("The personal dictionary \"%1\" cannot be written.")
                          .arg(PersonalFileName())
                          .toStdString());
  m_personal.insert(clean);
  AddToDictionary(clean);
  // Hunspell now also accepts the word's capitalised forms.
  m_cache.removeIf([&clean](const QHash<QString, bool>::iterator it) {
    return it.key().compare(clean, Qt::CaseInsensitive) == 0;
  });
  emit WordAccepted(clean);
}

void TSpellChecker::IgnoreAll(const QString& word) {
  // No cache entry needs dropping, because IsCorrect looks at m_ignored before the cache. Only
  // this exact spelling is ignored.
  if (word.isEmpty() || m_ignored.contains(word)) return;
  m_ignored.insert(word);
  emit WordAccepted(word);
}

bool TSpellChecker::IsCorrect(const QString& word) {
  // Ignored and personal words are matched exactly and before the cache, so a cached result never
  // overrides them.
  if (m_ignored.contains(word) || m_personal.contains(word)) return true;
  const auto cached = m_cache.constFind(word);
  if (cached != m_cache.cend()) return *cached;
  const bool correct = CheckUncached(word);
  // When the cache is full, all of it is dropped rather than single entries, which keeps it at
  // kCacheLimit words at most.
  if (m_cache.size() >= kCacheLimit) m_cache.clear();
  m_cache.insert(word, correct);
  return correct;
}

bool TSpellChecker::CheckUncached(const QString& word) {
  // An empty word counts as correct; an over-long one counts as misspelt without asking Hunspell.
  if (word.isEmpty()) return true;
  if (word.size() > kLongestWord) return false;
  QString plain = word;
  plain.replace(QChar(kRightQuote), QLatin1Char('\''));
  std::string bytes;
  // A word with a character that the dictionary's encoding lacks cannot be in it and is misspelt.
  return Encode(plain, bytes) && m_hunspell->spell(bytes);
}

QStringList TSpellChecker::Suggestions(const QString& word) {
  QStringList out;
  if (word.isEmpty() || word.size() > kLongestWord) return out;
  // When the word used the curly apostrophe, its suggestions get it back in place of the straight
  // one.
  const bool curly = word.contains(QChar(kRightQuote));
  QString plain = word;
  plain.replace(QChar(kRightQuote), QLatin1Char('\''));
  std::string bytes;
  if (!Encode(plain, bytes)) return out;
  for (const std::string& s : m_hunspell->suggest(bytes)) {
    QString suggestion = Decode(s);
    if (curly) suggestion.replace(QLatin1Char('\''), QChar(kRightQuote));
    // A suggestion that fails to decode comes back empty and is dropped; a suggestion that occurs
    // twice after the quote change is kept once.
    if (!suggestion.isEmpty() && !out.contains(suggestion)) out.push_back(suggestion);
  }
  return out;
}

bool TSpellChecker::Encode(const QString& word, std::string& out) const {
  if (IsUtf8(m_encoding)) {
    // QString::toStdString yields UTF-8.
    out = word.toStdString();
    return true;
  }
  if (IsLatin1(m_encoding)) {
    // Checked first because toLatin1 would turn such characters into '?' instead of failing.
    for (QChar c : word)
      if (c.unicode() > 0xFF) return false;
    const QByteArray latin1 = word.toLatin1();
    out.assign(latin1.constData(), static_cast<size_t>(latin1.size()));
    return true;
  }
  // Every other SET goes through iconv, starting from the word's UTF-8 form.
  return Convert(IconvName(m_encoding), "UTF-8", word.toStdString(), out);
}

QString TSpellChecker::Decode(const std::string& bytes) const {
  if (IsUtf8(m_encoding)) return QString::fromStdString(bytes);
  if (IsLatin1(m_encoding))
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  std::string utf8;
  // An undecodable suggestion gives an empty string, which Suggestions drops.
  if (!Convert("UTF-8", IconvName(m_encoding), bytes, utf8)) return QString();
  return QString::fromStdString(utf8);
}

QList<TWordSpan> TSpellChecker::WordsOf(const QString& text) {
  QList<TWordSpan> words;
  const int size = static_cast<int>(text.size());
  int i = 0;
  while (i < size) {
    while (i < size && text[i].isSpace()) ++i;
    const int start = i;
    while (i < size && !text[i].isSpace()) ++i;
    if (i > start && !IsAddressOrMarkup(QStringView(text).mid(start, i - start)))
      AddWordsOfPiece(text, start, i, words);
  }
  return words;
}

namespace {
const QString kSpellingSection = QStringLiteral("Spelling");
const QString kDictionaryValue = QStringLiteral("Dictionary");
}  // namespace

TDictionaryInfo RememberedDictionary(const QString& programFolder) {
  QString name;
  {
    TSettingsStore store;
    TSettingsAccess access(store);
    // When the store cannot be opened, no name is read and the main dictionary is used.
    if (access.IsOpen()) name = store.ReadString(kSpellingSection, kDictionaryValue, QString());
  }
  if (!name.isEmpty())
    for (const TDictionaryInfo& d : TSpellChecker::Dictionaries(programFolder))
      if (d.Name == name) return d;
  return TSpellChecker::MainDictionary(programFolder);
}

void RememberDictionary(const QString& name) {
  TSettingsStore store;
  TSettingsAccess access(store);
  // When the store cannot be opened, nothing is written and no error is raised.
  if (access.IsOpen()) store.WriteString(kSpellingSection, kDictionaryValue, name);
}

std::unique_ptr<TSpellChecker> OpenSpellChecker() noexcept {
  try {
    const TDictionaryInfo chosen = RememberedDictionary(ProgramFolder());
    try {
      return std::make_unique<TSpellChecker>(chosen);
    } catch (const ESpellError&) {
      const TDictionaryInfo main = TSpellChecker::MainDictionary(ProgramFolder());
      if (chosen == main) return nullptr;
      return std::make_unique<TSpellChecker>(main);
    }
  } catch (...) {
    return nullptr;
  }
}

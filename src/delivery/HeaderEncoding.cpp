// Header fields of outgoing mail: encoded words, folding, mailboxes, dates; see HeaderEncoding.h.
#include "delivery/HeaderEncoding.h"

#include <cstdio>

namespace {

const char HexDigits[] = "0123456789ABCDEF";

bool IsPrintableAscii(unsigned char c) { return c >= 33 && c <= 126; }

bool IsAtext(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  for (const char* p = "!#$%&'*+-/=?^_`{|}~"; *p; ++p)
    if (c == static_cast<unsigned char>(*p)) return true;
  return false;
}

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> SplitAtSpaces(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  while (true) {
    const size_t space = text.find(' ', start);
    words.push_back(text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
    if (space == std::string_view::npos) return words;
    start = space + 1;
  }
}

// A word that may stand unencoded in a header: printable ASCII, short enough to fold, and
// nothing a reader could take for the start of an encoded word.
bool IsPlainWord(std::string_view word) {
  if (word.empty() || word.size() > FoldWidth - 2) return false;
  for (unsigned char c : word)
    if (!IsPrintableAscii(c)) return false;
  return word.find("=?") == std::string_view::npos;
}

// Q encoding of one octet (RFC 2047 section 4.2), with the smaller set of literal characters of
// section 5 (3) for display names.
void AppendQ(unsigned char c, bool phrase, std::string& out) {
  bool literal;
  if (c == ' ') {
    out += '_';
    return;
  }
  if (phrase)
    literal = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' || c == '*' ||
              c == '+' || c == '-' || c == '/';
  else
    literal = IsPrintableAscii(c) && c != '=' && c != '?' && c != '_';
  if (literal) {
    out += static_cast<char>(c);
  } else {
    out += '=';
    out += HexDigits[c >> 4];
    out += HexDigits[c & 15];
  }
}

// One header field being folded: words are added with one space before each, on the current
// line while it stays within FoldWidth, else on a new line.
class TFieldLines {
public:
  explicit TFieldLines(std::string_view name) { m_lines.push_back(std::string(name) + ":"); }

  void Add(std::string_view word) {
    std::string& line = m_lines.back();
    if (m_words > 0 && line.size() + 1 + word.size() > FoldWidth) m_lines.emplace_back();
    m_lines.back() += ' ';
    m_lines.back() += word;
    ++m_words;
  }

  void AddEncoded(std::string_view text, std::string_view charSet, bool phrase) {
    const size_t used = m_lines.back().size() + 1;
    const size_t room = used < FoldWidth ? FoldWidth - used : 0;
    for (const std::string& word : EncodedWords(text, charSet, phrase, room < MaxEncodedWord ? room : MaxEncodedWord))
      Add(word);
  }

  std::vector<std::string> Take() { return std::move(m_lines); }

private:
  std::vector<std::string> m_lines;
  int m_words = 0;
};

bool IsAtom(std::string_view word) {
  if (!IsPlainWord(word)) return false;
  for (unsigned char c : word)
    if (!IsAtext(c)) return false;
  return true;
}

// A display name as it is written: control characters become blanks, runs of blanks one
// space, and blanks at either end go.
std::string NormalizedName(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    const bool blank = c < 32 || c == 127 || c == ' ';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += static_cast<char>(c);
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A printable ASCII display name as atoms, or as one quoted string split at its spaces (so it
// can fold); empty when the name holds other characters or something like an encoded word.
std::vector<std::string> AsciiPhraseWords(const std::vector<std::string_view>& words) {
  bool atoms = true;
  for (std::string_view word : words) {
    if (!IsPlainWord(word)) return {};
    atoms = atoms && IsAtom(word);
  }
  std::vector<std::string> out;
  for (std::string_view word : words) {
    std::string text;
    if (!atoms && out.empty()) text += '"';
    for (char c : word) {
      if (!atoms && (c == '"' || c == '\\')) text += '\\';
      text += c;
    }
    out.push_back(std::move(text));
  }
  if (!atoms) out.back() += '"';
  for (const std::string& word : out)
    if (word.size() > FoldWidth - 2) return {};
  return out;
}

}  // namespace

TMailbox ParseMailbox(std::string_view text) {
  TMailbox mailbox;
  const size_t open = text.rfind('<');
  const size_t close = open == std::string_view::npos ? std::string_view::npos : text.find('>', open);
  if (close == std::string_view::npos) {
    mailbox.address = std::string(Trimmed(text));
    return mailbox;
  }
  mailbox.address = std::string(Trimmed(text.substr(open + 1, close - open - 1)));
  std::string_view name = Trimmed(text.substr(0, open));
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    name = name.substr(1, name.size() - 2);
    for (size_t i = 0; i < name.size(); ++i) {
      if (name[i] == '\\' && i + 1 < name.size()) ++i;
      mailbox.displayName += name[i];
    }
  } else {
    mailbox.displayName = std::string(name);
  }
  return mailbox;
}

std::string AddressDomain(std::string_view address) {
  const size_t at = address.rfind('@');
  return at == std::string_view::npos ? std::string() : std::string(address.substr(at + 1));
}

std::vector<std::string> EncodedWords(std::string_view text, std::string_view charSet, bool phrase,
                                      size_t firstRoom) {
  const std::string prefix = "=?" + std::string(charSet) + "?Q?";
  const size_t overhead = prefix.size() + 2;
  size_t limit = firstRoom >= overhead + 3 ? firstRoom : MaxEncodedWord;
  std::vector<std::string> words;
  std::string encoded;
  std::string unit;
  for (unsigned char c : text) {
    unit.clear();
    AppendQ(c, phrase, unit);
    if (!encoded.empty() && overhead + encoded.size() + unit.size() > limit) {
      words.push_back(prefix + encoded + "?=");
      encoded.clear();
      limit = MaxEncodedWord;
    }
    encoded += unit;
  }
  if (!encoded.empty()) words.push_back(prefix + encoded + "?=");
  return words;
}

std::vector<std::string> UnstructuredField(std::string_view name, std::string_view value, std::string_view charSet) {
  TFieldLines field(name);
  if (value.empty()) return field.Take();
  const std::vector<std::string_view> words = SplitAtSpaces(value);
  for (std::string_view word : words)
    if (word.empty()) {  // leading, trailing or repeated blanks: only encoding keeps them
      field.AddEncoded(value, charSet, false);
      return field.Take();
    }
  // Runs of words that need encoding become one encoded text, spaces inside it included; the
  // single space on each side of a run stays plain, as the white space that separates an
  // encoded word from text.
  size_t i = 0;
  while (i < words.size()) {
    if (IsPlainWord(words[i])) {
      field.Add(words[i++]);
      continue;
    }
    size_t end = i;
    while (end < words.size() && !IsPlainWord(words[end])) ++end;
    const size_t from = static_cast<size_t>(words[i].data() - value.data());
    const size_t to = static_cast<size_t>(words[end - 1].data() - value.data()) + words[end - 1].size();
    field.AddEncoded(value.substr(from, to - from), charSet, false);
    i = end;
  }
  return field.Take();
}

std::vector<std::string> MailboxField(std::string_view name, const TMailbox& mailbox, std::string_view charSet) {
  TFieldLines field(name);
  const std::string displayName = NormalizedName(mailbox.displayName);
  if (displayName.empty()) {
    field.Add(mailbox.address);
    return field.Take();
  }
  const std::vector<std::string_view> words = SplitAtSpaces(displayName);
  const std::vector<std::string> ascii = AsciiPhraseWords(words);
  if (!ascii.empty()) {
    for (const std::string& word : ascii) field.Add(word);
  } else {
    // Atoms stay plain; each run of other words becomes encoded text with its inner spaces, so
    // that encoded words meet only where one run is too long for a single word.
    size_t i = 0;
    while (i < words.size()) {
      if (IsAtom(words[i])) {
        field.Add(words[i++]);
        continue;
      }
      size_t end = i;
      while (end < words.size() && !IsAtom(words[end])) ++end;
      const size_t from = static_cast<size_t>(words[i].data() - displayName.data());
      const size_t to = static_cast<size_t>(words[end - 1].data() - displayName.data()) + words[end - 1].size();
      field.AddEncoded(std::string_view(displayName).substr(from, to - from), charSet, true);
      i = end;
    }
  }
  field.Add("<" + mailbox.address + ">");
  return field.Take();
}

std::vector<std::string> WordsField(std::string_view name, const std::vector<std::string>& words) {
  TFieldLines field(name);
  for (const std::string& word : words) field.Add(word);
  return field.Take();
}

std::string MailDateText(std::time_t utc, int zoneMinutes) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t shown = utc + static_cast<std::time_t>(zoneMinutes) * 60;
  std::tm t{};
  ::gmtime_r(&shown, &t);
  const int offset = zoneMinutes < 0 ? -zoneMinutes : zoneMinutes;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %c%02d%02d", days[t.tm_wday % 7], t.tm_mday,
                months[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, zoneMinutes < 0 ? '-' : '+',
                (offset / 60) % 100, offset % 60);
  return text;
}

int LocalZoneMinutes(std::time_t utc) {
  std::tm local{};
  ::localtime_r(&utc, &local);
  return static_cast<int>(local.tm_gmtoff / 60);
}

// The recipient filter; see RecipientFilter.h.
#include "delivery/RecipientFilter.h"

#include <QCoreApplication>

#include "base/EmailPattern.h"
#include "delivery/WordHash.h"

namespace {

// Characters a mailbox name may hold besides letters and digits (RFC 5322 atext and the dot).
bool IsMailboxChar(QChar c) {
  if (c.unicode() >= 128) return false;
  if (c.isLetterOrNumber()) return true;
  return QStringLiteral("!#$%&'*+-/=?^_`{|}~.").contains(c);
}

// The address of one match, widened to the left over mailbox characters; quotes that only
// open it are dropped again.
std::string KeyOfMatch(const QString& text, const TEmailMatch& match) {
  qsizetype start = match.start;
  while (start > 0 && IsMailboxChar(text[start - 1])) --start;
  while (start < match.start && (text[start] == QLatin1Char('\'') || text[start] == QLatin1Char('`'))) ++start;
  const QString address = text.mid(start, match.start + match.length - start);
  return TWordHash::Fold(address.toLatin1().toStdString());
}

bool IsPatternChar(ushort c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A text that is nothing but one address of the pattern's characters, "local@label.label...",
// which the pattern matches whole: its key is the whole text, without a search.
bool IsPlainAddress(const QString& text) {
  const qsizetype at = text.indexOf(QLatin1Char('@'));
  if (at <= 0) return false;
  for (qsizetype i = 0; i < at; ++i)
    if (!IsPatternChar(text[i].unicode()) && text[i] != QLatin1Char('.')) return false;
  int labels = 0;
  qsizetype labelLength = 0;
  for (qsizetype i = at + 1; i < text.size(); ++i) {
    const ushort c = text[i].unicode();
    if (c == '.') {
      if (labelLength == 0) return false;
      ++labels;
      labelLength = 0;
    } else if (IsPatternChar(c)) {
      ++labelLength;
    } else {
      return false;
    }
  }
  return labelLength > 0 && labels >= 1;
}

}  // namespace

std::string AddressKey(const QString& text) {
  if (IsPlainAddress(text)) return TWordHash::Fold(text.toLatin1().toStdString());
  const QList<TEmailMatch> matches = FindEmailAddresses(text);
  if (!matches.isEmpty()) return KeyOfMatch(text, matches.front());
  return TWordHash::Fold(text.trimmed().toLatin1().toStdString());
}

std::vector<std::string> RemovedEntryKeys(const QString& entry) {
  std::vector<std::string> keys;
  for (const TEmailMatch& match : FindEmailAddresses(entry)) keys.push_back(KeyOfMatch(entry, match));
  if (keys.empty()) {
    std::string whole = TWordHash::Fold(entry.trimmed().toLatin1().toStdString());
    if (!whole.empty()) keys.push_back(std::move(whole));
  }
  return keys;
}

TFilteredRecipients FilterRecipients(const TRecipientList& derived, const std::vector<std::string>& removedEntries) {
  TFilteredRecipients result;
  // Tags are positions in `derived`: the first recipient of an address keeps its place and tree index.
  TWordHash filter;
  for (qsizetype i = 0; i < derived.size(); ++i) {
    const std::string key = AddressKey(derived[i].address);
    if (key.empty())
      ++result.empty;
    else if (!filter.Add(key, static_cast<int>(i)))
      ++result.duplicates;
  }
  for (const std::string& entry : removedEntries)
    for (const std::string& key : RemovedEntryKeys(QString::fromLatin1(entry.data(), qsizetype(entry.size()))))
      if (filter.Remove(key)) ++result.removed;
  result.recipients.reserve(static_cast<qsizetype>(filter.Count()));
  for (const TWordHash::TEntry& entry : filter.Entries())
    if (!entry.address.empty()) result.recipients.append(derived[entry.tag]);
  return result;
}

QString RemovedAddressesMessage(int removed, int selectedRecords) {
  if (removed == 0) return {};
  return QString::number(removed) + QCoreApplication::translate("TMailingSession", " adresses out of ") +
         QString::number(selectedRecords) + QCoreApplication::translate("TMailingSession", " chosen by you ") +
         QCoreApplication::translate("TMailingSession", "were found in the deleted addresses list. ") +
         QCoreApplication::translate("TMailingSession", "The messages will not be sent to these addresses.");
}

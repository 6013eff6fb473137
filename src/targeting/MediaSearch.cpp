/*
 * Implements the Target step's one-field search. Each kind maps to a field name and a match rule,
 * and both the field value and the search text are lower-cased as Latin-1 bytes before they are
 * compared. SearchRecords walks the table from the first record to the end. On every record it
 * advances a tree-index counter, so each hit carries the index its node has in the media tree, and
 * it steps the load progress once per record.
 */
#include "targeting/MediaSearch.h"

#include "storage/tables/MiniTable.h"
#include "targeting/LoadProgress.h"
#include "targeting/MediaFields.h"
#include "targeting/TreeIndexCounter.h"

QStringList SearchKindNames() {
  return {QStringLiteral("KeyWord"), QStringLiteral("Company"), QStringLiteral("City"),
          QStringLiteral("State"), QStringLiteral("Zip")};
}

QString SearchKindLabel(TSearchKind kind) {
  switch (kind) {
    case TSearchKind::KeyWord: return QStringLiteral("Key Word");
    case TSearchKind::Company: return QStringLiteral("Company");
    case TSearchKind::City: return QStringLiteral("City");
    case TSearchKind::State: return QStringLiteral("State");
    case TSearchKind::Zip: return QStringLiteral("Zip");
  }
  return {};
}

namespace {
// KeyWord and Company both search MediaName; they differ only in the match rule Matches applies.
const char* FieldOf(TSearchKind kind) {
  switch (kind) {
    case TSearchKind::KeyWord:
    case TSearchKind::Company: return "MediaName";
    case TSearchKind::City: return "City";
    case TSearchKind::State: return "State";
    case TSearchKind::Zip: return "Zip";
  }
  return "MediaName";
}
}  // namespace

namespace {

// Lower case of single-byte (Latin-1) text: A-Z and the accented capitals.
void LowerLatin1(std::string& text) {
  for (char& ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Adding 0x20 turns a capital into its small letter, e.g. 'A' (0x41) becomes 'a' (0x61); the
    // one code inside 0xC0–0xDE that is not a letter, 0xD7, is skipped.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) ch = char(c + 0x20);
  }
}

bool Matches(TSearchKind kind, const std::string& field, const std::string& text) {
  // KeyWord matches anywhere in the field, Zip only as a prefix ("123" matches "12345"), and City,
  // State and Company need the whole field equal; an empty text matches every record for KeyWord
  // and Zip.
  switch (kind) {
    case TSearchKind::KeyWord: return field.find(text) != std::string::npos;
    case TSearchKind::Zip: return field.starts_with(text);
    default: return field == text;
  }
}

}  // namespace

bool SearchMatches(TSearchKind kind, const QString& fieldText, const QString& text) {
  std::string field = fieldText.toLatin1().toStdString();
  std::string lowered = text.toLatin1().toStdString();
  LowerLatin1(field);
  LowerLatin1(lowered);
  return Matches(kind, field, lowered);
}

std::vector<TSearchHit> SearchRecords(TMiniTable& table, TSearchKind kind, const QString& text,
                                      TDataFileKind dataFileKind,
                                      const std::function<void(int)>& advance) {
  std::vector<TSearchHit> hits;
  // A closed table gives no hits and no progress steps.
  if (!table.Active()) return hits;
  const TMediaFields fields(table);
  TField& searched = table.FieldByName(FieldOf(kind));
  TTreeIndexCounter counter;
  std::string needle = text.toLatin1().toStdString();
  LowerLatin1(needle);
  TLoadProgress progress(dataFileKind, advance);
  for (table.First(); !table.AtEnd(); table.Next()) {
    // The counter advances on every record, matching or not, so the index stays equal to the
    // tree's own numbering of that record's node.
    const int treeIndex = counter.Next(fields.MediaTypeBytes(), fields.CategoryBytes());
    std::string value = searched.AsString();
    LowerLatin1(value);
    if (Matches(kind, value, needle)) hits.push_back({fields.Read(), treeIndex});
    progress.ItemPassed();
  }
  return hits;
}

QString SearchResultMessage(int count, TSearchKind kind, const QString& text) {
  return QStringLiteral("There are %1 records with the %2 \"%3\"")
      .arg(count)
      .arg(SearchKindLabel(kind), text);
}

#include "targeting/MediaSearch.h"

#include "storage/MiniTable.h"
#include "targeting/MediaTree.h"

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

bool SearchMatches(TSearchKind kind, const QString& fieldText, const QString& text) {
  const QString field = fieldText.toLower();
  switch (kind) {
    case TSearchKind::KeyWord: return field.contains(text);
    case TSearchKind::Zip: return field.startsWith(text);
    default: return field == text;
  }
}

std::vector<TSearchHit> SearchRecords(TMiniTable& table, TSearchKind kind, const QString& text,
                                      bool myContacts, const std::function<void(int)>& advance) {
  std::vector<TSearchHit> hits;
  if (!table.Active()) return hits;
  const TMediaFields fields(table);
  TField& searched = table.FieldByName(FieldOf(kind));
  TTreeIndexCounter counter;
  int passed = 0;
  for (table.First(); !table.AtEnd(); table.Next()) {
    const int treeIndex = counter.Next(fields.MediaType(), fields.Category());
    const std::string value = searched.AsString();
    if (SearchMatches(kind, QString::fromLatin1(value.data(), qsizetype(value.size())), text))
      hits.push_back({fields.Read(), treeIndex});
    ++passed;
    if (!advance) continue;
    if (myContacts) advance(1);
    else if (passed % 100 == 0) advance(100);
  }
  return hits;
}

QString SearchResultMessage(int count, TSearchKind kind, const QString& text) {
  return QStringLiteral("There are %1 records with the %2 \"%3\"")
      .arg(count)
      .arg(SearchKindLabel(kind), text);
}

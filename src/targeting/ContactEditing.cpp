/*
 * Edits the user's contacts table through TMiniTable. The Email field is read and written only in
 * scrambled form with the container key, and the media-type captions come from the tree's
 * top-level nodes. Records are deleted by a backward walk; the two delete helpers look their field
 * up once and hand DeleteRecordsBackwards a predicate that reads it at the table's current record.
 */
#include "targeting/ContactEditing.h"

#include "storage/container/StreamContainer.h"
#include "storage/tables/MiniTable.h"
#include "targeting/MediaRecord.h"
#include "targeting/MediaTree.h"

namespace {
// Gives Latin-1 bytes, the form that the scrambler and the MediaType comparison take; Qt writes a
// question mark for any character Latin-1 cannot hold.
std::string Bytes(const QString& text) { return text.toLatin1().toStdString(); }
}  // namespace

QStringList MediaTypeCaptions(const TMediaTree& tree) {
  QStringList captions;
  for (int node : tree.TopLevel()) captions << tree.Node(node).caption;
  return captions;
}

QString ContactEmail(TMiniTable& table) {
  const std::string address = UnscrambleText(kContainerKey, table.FieldBytes("Email"));
  return QString::fromLatin1(address.data(), static_cast<qsizetype>(address.size()));
}

void SetContactEmail(TMiniTable& table, const QString& address) {
  table.SetFieldBytes("Email", ScrambleText(kContainerKey, Bytes(address)));
}

int DeleteRecordsBackwards(TMiniTable& table, const std::function<bool(TMiniTable&)>& matches) {
  int deleted = 0;
  table.Last();
  while (!table.AtStart()) {
    if (matches(table)) {
      // The table then stands on the record that followed (already passed and kept), or on
      // the new last record when the deleted one was the last.
      table.Delete();
      ++deleted;
    } else {
      table.Prior();
    }
  }
  return deleted;
}

int DeleteMediaType(TMiniTable& table, const QString& mediaType) {
  const std::string type = Bytes(mediaType);
  TField& field = table.FieldByName("MediaType");
  return DeleteRecordsBackwards(table, [&](TMiniTable&) { return field.AsString() == type; });
}

int DeleteRecordIDs(TMiniTable& table, const std::set<int>& recordIDs) {
  TField& field = table.FieldByName("RecordID");
  return DeleteRecordsBackwards(table, [&](TMiniTable&) {
    return !field.IsNull() && recordIDs.count(static_cast<int>(field.AsInteger())) > 0;
  });
}

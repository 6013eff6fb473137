/*
 * Reads the current record of a media table into a TMediaRecord of QStrings, taking the stored
 * bytes as Latin-1, and offers moves to a record by its ID or by a zero-based position.
 */
#include "targeting/MediaFields.h"

#include "storage/tables/MiniTable.h"

namespace {
QString Latin1(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
}  // namespace

// Looks up four fields once by name and keeps pointers to them; every other field is looked up by
// name again on each Read.
TMediaFields::TMediaFields(TMiniTable& table)
    : m_table(table),
      m_recordID(&table.FieldByName("RecordID")),
      m_mediaType(&table.FieldByName("MediaType")),
      m_category(&table.FieldByName("Magazine_category")),
      m_mediaName(&table.FieldByName("MediaName")) {}

QString TMediaFields::Text(const TField* field) { return Latin1(field->AsString()); }

QString TMediaFields::Text(const char* fieldName) const {
  return Text(&m_table.FieldByName(fieldName));
}

// A null RecordID reads as -1.
int TMediaFields::RecordID() const {
  return m_recordID->IsNull() ? -1 : static_cast<int>(m_recordID->AsInteger());
}
QString TMediaFields::MediaType() const { return Text(m_mediaType); }
QString TMediaFields::Category() const { return Text(m_category); }
QString TMediaFields::MediaName() const { return Text(m_mediaName); }
std::string TMediaFields::MediaTypeBytes() const { return m_mediaType->AsString(); }
std::string TMediaFields::CategoryBytes() const { return m_category->AsString(); }

TMediaRecord TMediaFields::Read() const {
  TMediaRecord r;
  r.recordID = RecordID();
  r.mediaType = MediaType();
  r.category = Category();
  r.mediaName = MediaName();
  r.firstName = Text("FirstName");
  r.lastName = Text("LastName");
  r.address1 = Text("Address1");
  r.address2 = Text("Address2");
  r.city = Text("City");
  r.state = Text("State");
  r.zip = Text("Zip");
  r.country = Text("Country");
  r.phone = Text("Phone");
  r.fax = Text("Fax");
  r.webSite = Text("WebSite");
  // Email is taken with FieldBytes rather than converted through Text like the other fields.
  r.email = m_table.FieldBytes("Email");
  return r;
}

bool LocateRecordID(TMiniTable& table, int recordID) {
  return table.Locate("RecordID", {TFieldValue(int64_t(recordID))});
}

// Positions count from 0 here; anything outside 0 to RecordCount()-1 returns false without moving,
// e.g. position 3 in a table of 3 records.
bool MoveToPosition(TMiniTable& table, int position) {
  if (position < 0 || position >= table.RecordCount()) return false;
  table.SetRecordPosition(position + 1);  // the table counts from 1
  return !table.AtEnd();
}

// TMediaFields: the media fields of an open data-file table, looked up once, read from the
// table's current record; and the two ways the program reaches a record in such a table.
#pragma once

#include <QString>
#include <string>

#include "targeting/MediaRecord.h"

class TField;
class TMiniTable;

class TMediaFields {
public:
  explicit TMediaFields(TMiniTable& table);

  TMediaRecord Read() const;
  int RecordID() const;
  QString MediaType() const;
  QString Category() const;
  QString MediaName() const;
  QString Text(const char* fieldName) const;
  // The grouping fields as the table's bytes.
  std::string MediaTypeBytes() const;
  std::string CategoryBytes() const;

private:
  static QString Text(const TField* field);
  TMiniTable& m_table;
  TField* m_recordID;
  TField* m_mediaType;
  TField* m_category;
  TField* m_mediaName;
};

// The tree, search and reports reach a record in two ways: by looking up RecordID (the user's
// own contacts, where IDs are not positions) or by position (supplied files, where RecordID
// equals the position). Returns false when the record is not there.
bool LocateRecordID(TMiniTable& table, int recordID);
bool MoveToPosition(TMiniTable& table, int position);

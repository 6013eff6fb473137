// A media record: one row of a data file. Texts are single-byte (Latin-1); the e-mail address
// is kept scrambled with the container key and unscrambled on demand.
#pragma once

#include <QString>
#include <string>

class TField;
class TMiniTable;

// The container key: scrambles every e-mail address of the media data files.
inline constexpr const char* kContainerKey = "QXT805";

struct TMediaRecord {
  int recordID = -1;
  QString mediaType, category, mediaName, firstName, lastName, address1, address2, city, state,
      zip, country, phone, fax, webSite;
  std::string email;  // scrambled bytes as stored

  // The address; refuses with the container's error when the bytes do not unscramble.
  QString EmailAddress() const;
};

// The media fields of an open table, looked up once; reads the current record.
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

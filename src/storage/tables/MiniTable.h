// TMiniTable: record-at-a-time access to one table on disk. Opened by definition-file name,
// walked in the order of its current index, read and changed through fields by name; every
// change is stored at once. Views bound through TDataLink hear of opening and closing, of
// scrolling, of field changes and of state changes.
//
// Typical use:
//   TMiniTable t;  t.SetTableName(folder + "My Contacts.mti");  t.Open();
//   for (t.First(); !t.AtEnd(); t.Next()) name = t.FieldByName("MediaName").AsString();
//   if (t.Locate("RecordID", {int64_t(id)}, {})) { t.Edit(); t.SetFieldValue("City", "Boston"); t.Post(); }
//   t.Append(); t.SetFieldValue("MediaName", "Daily Planet"); t.Post();   // RecordID filled in
// Scrambled bytes that may hold zero bytes go through SetFieldBytes / FieldBytes.
// Refusals throw EDatabaseError (or the engine's kinds where noted) with the exact message.
#pragma once

#include "storage/tables/FieldValue.h"
#include "storage/tables/TableEngine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TMiniTable;

// One field of an open table.
class TField {
public:
  const std::string& FieldName() const { return m_name; }
  int FieldNo() const { return m_number + 1; }  // from 1, in descriptor order
  char DataType() const { return m_type; }       // the descriptor's type letter
  int Size() const { return m_size; }
  bool ReadOnly() const { return m_readOnly; }
  bool Required() const { return m_required; }
  const std::string& DefaultText() const { return m_defaultText; }

  bool IsNull() const;
  TFieldValue Value() const;
  void SetValue(const TFieldValue& value);
  std::string AsString() const { return ValueToText(Value()); }
  int64_t AsInteger() const;
  double AsFloat() const;
  bool AsBoolean() const;
  // What a view shows: numbers and dates formatted, currency with "$", "(MEMO)" and the like
  // for blob fields.
  std::string DisplayText() const;
  // What an edit control edits: the value as text.
  std::string EditText() const;

private:
  friend class TMiniTable;
  TMiniTable* m_table = nullptr;
  int m_number = 0;
  std::string m_name;
  char m_type = 'S';
  int m_size = 0;
  int m_offset = 0;
  bool m_readOnly = false;
  bool m_required = false;
  bool m_hasRange = false;
  double m_minimum = 0, m_maximum = 0;
  std::string m_defaultText;
  bool m_hasDefault = false;
};

// A view bound to a table.
class TDataLink {
public:
  virtual ~TDataLink() = default;
  virtual void ActiveChanged(bool /*active*/) {}
  virtual void RecordChanged() {}              // another record became current, or it was reread
  virtual void FieldChanged(TField& /*field*/) {}
  virtual void StateChanged() {}
};

struct TLocateOptions {
  bool caseInsensitive = false;
  bool partialKey = false;
};

struct TIndexDef {
  std::string name;
  std::string fields;  // key field names joined by ";"
  bool primary = false, descending = false, caseInsensitive = false;
};

using TBookmark = int32_t;  // the record number (slot) of a record

class TMiniTable {
public:
  enum class TState { Inactive, Browse, Edit, Insert };
  using TNotify = std::function<void(TMiniTable&)>;
  using TErrorNotify = std::function<void(TMiniTable&, const std::exception&)>;

  TMiniTable();
  ~TMiniTable();
  TMiniTable(const TMiniTable&) = delete;
  TMiniTable& operator=(const TMiniTable&) = delete;

  // Properties.
  const std::string& TableName() const { return m_tableName; }
  void SetTableName(const std::string& name);  // only while closed; a new name clears IndexName
  bool ReadOnly() const { return m_readOnly; }
  void SetReadOnly(bool readOnly);  // only while closed
  const std::string& IndexName() const { return m_indexName; }
  void SetIndexName(const std::string& name);
  bool Active() const { return m_state != TState::Inactive; }
  void SetActive(bool active) { active ? Open() : Close(); }
  TState State() const { return m_state; }
  std::string About() const { return "V5.0"; }

  // A field known before opening, bound by name to the file's field of that name.
  void DeclareField(const std::string& name, char type, int size, bool required);

  void Open();
  void Close();

  // Walking in the current index's order.
  void First();
  void Last();
  void Next();
  void Prior();
  int MoveBy(int distance);  // the distance actually moved, negative backwards
  bool AtEnd() const;    // Next was called on the last record, or there is no record
  bool AtStart() const;  // Prior was called on the first record, or there is no record
  int64_t RecordCount();
  int64_t RecordPosition();
  void SetRecordPosition(int64_t position);

  // Values.
  TFieldValue FieldValue(const std::string& name);
  void SetFieldValue(const std::string& name, const TFieldValue& value);
  TField& FieldByName(const std::string& name);
  TField* FindField(const std::string& name);
  int FieldCount() const { return int(m_fields.size()); }
  TField& FieldAt(int index) { return *m_fields.at(size_t(index)); }
  // Bytes kept whole, zero bytes included: escaped in string fields, as they are in blob fields.
  void SetFieldBytes(const std::string& name, const std::string& bytes);
  std::string FieldBytes(const std::string& name);
  std::vector<TIndexDef> IndexDefs() const;

  bool Locate(const std::string& fieldNames, const std::vector<TFieldValue>& values,
              TLocateOptions options = {});

  // Changing.
  void Append();
  void Insert() { Append(); }
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  void EmptyTable();
  bool Modified() const { return m_modified; }

  TBookmark GetBookmark() const;
  void GotoBookmark(TBookmark bookmark);
  bool BookmarkValid(TBookmark bookmark);

  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);

  // Events around operations (none is needed by the program itself).
  TNotify BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit,
      AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete,
      BeforeScroll, AfterScroll, OnNewRecord;
  TErrorNotify OnPostError, OnEditError, OnDeleteError;

  // The engine, for tools and verification.
  TmtbDBEng& Engine() { return m_engine; }

private:
  friend class TField;
  struct TDeclared {
    std::string name;
    char type;
    int size;
    bool required;
  };

  void CheckActive() const;
  void CheckClosed() const;
  void CheckBrowseMode();
  void BuildFields();
  void ApplyIndexName();
  void LoadCurrent();
  // Closes the engine (ignoring its failure) and clears fields, buffers and state.
  void ResetToClosed();
  void ApplyDefaults();
  void WriteValue(TField& field, uint8_t* record, const TFieldValue& value, bool checkRange);
  TFieldValue ReadValue(const TField& field, const uint8_t* record) const;
  void WriteString(const TField& field, uint8_t* record, const std::string& text);
  void CheckRange(const TField& field, double value) const;
  bool FieldEmpty(const TField& field) const;
  int ChooseIndex(const std::vector<TField*>& fields, TLocateOptions options);
  bool FieldsMatch(const std::vector<TField*>& fields, const uint8_t* search, const uint8_t* record,
                   const std::vector<std::string>& texts, TLocateOptions options) const;
  void Scrolled();
  void SetState(TState state);
  template <typename TFn> void ForLinks(TFn fn);
  [[noreturn]] void Refuse(const std::string& message) const;

  TmtbDBEng m_engine;
  std::string m_tableName;
  std::string m_indexName;
  bool m_readOnly = false;
  TState m_state = TState::Inactive;
  std::vector<std::unique_ptr<TField>> m_fields;
  std::vector<TDeclared> m_declared;
  std::vector<uint8_t> m_buffer;
  TBlobValues m_pendingBlobs;
  bool m_hasRecord = false;
  bool m_modified = false;
  bool m_eof = true;
  bool m_bof = true;
  std::vector<TDataLink*> m_links;
};

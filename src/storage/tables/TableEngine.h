// TmtbDBEng: one table in its file set (definition, records, indexes, blobs). Every change is
// written to the files at once. A table open for writing is marked as such in index 0's page 1
// until it is closed; opening a marked table for writing rebuilds its indexes and free lists from
// the record file, so a writer killed at any moment loses no stored record.
#pragma once

#include "storage/tables/BlobFile.h"
#include "storage/tables/MiniTableIndex.h"
#include "storage/tables/RecordManager.h"
#include "storage/tables/TableDefinition.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// New blob values by field number; an empty value makes the field null.
using TBlobValues = std::map<int, std::string>;

class TmtbDBEng : public TmtbRecMgr {
public:
  TmtbDBEng() = default;
  ~TmtbDBEng() override;

  // 0, or -1 (definition file cannot be opened), -2 (definition unreadable or beyond the limits),
  // -3 (record file), -4 (index files), -5 (blob file or counters), -6 (clean-up of free slots).
  int Open(const std::string& definitionPath, bool readOnly);
  // Why the last Open failed, for diagnostics.
  const std::string& OpenFailure() const { return m_failure; }
  void Close();
  bool IsOpen() const { return m_open; }
  bool Writable() const { return m_writable; }
  const std::string& Path() const { return m_path; }

  const TTableDefinition& Definition() const { return m_def; }
  int FieldCount() const { return int(m_def.fields.size()); }
  int IndexCount() const { return int(m_def.indexes.size()); }
  const TFieldDescriptor& Field(int n) const;
  const TIndexDescriptor& IndexDescriptor(int n) const;
  // The index objects, for inspection and verification.
  TIndex& IndexObject(int n) { return m_indexes.At(size_t(n)); }
  int AutoIncrementField() const { return m_autoIncField; }
  int32_t NextAutoIncrement() const { return m_nextAutoInc; }

  // Walking in the current index's order. Each returns false (and keeps the position) when
  // there is no such record.
  void SetCurrentIndex(int n);
  int CurrentIndex() const { return m_indexes.CurrentNumber(); }
  bool First();
  bool Last();
  bool Next();
  bool Prior();
  bool HasCurrent() const { return m_slot >= 0; }
  int32_t CurrentSlot() const { return m_slot; }
  int64_t Count();
  int64_t Position();  // from 1; 0 without a current record
  bool MoveToPosition(int64_t position);
  // Makes the record in a slot current; false when the slot holds no record.
  bool GotoSlot(int32_t slot);
  // Positions on the first entry of the current index not below the search record; false
  // when every entry is below it.
  bool Seek(const uint8_t* searchRecord);
  // The slot of the first entry of index n not below the search record, or -1; the current
  // position does not move.
  int32_t SeekSlot(int n, const uint8_t* searchRecord);
  const uint8_t* CurrentRecord();

  // Keeps a copy of the current record as the old copy for Update.
  void BeginEdit();
  // Stores a new record (auto-increment field filled in); returns its slot and makes it current.
  int32_t Insert(uint8_t* record, const TBlobValues& blobs = {});
  // Rewrites the current record.
  void Update(uint8_t* record, const TBlobValues& blobs = {});
  void Delete();
  void Empty();

  std::string ReadBlob(const uint8_t* record, int field);

  // Every broken invariant of the open table, one line each; empty when sound.
  std::vector<std::string> Verify();

private:
  int Fail(int code, const std::string& why);
  void OpenIndexes(TTableFile::TAccess access);
  void WriteOnClose();
  void ReleaseFiles();
  void RepairAfterInterruption();
  void RebuildIndexes(const std::vector<uint8_t>& records, const std::vector<int32_t>& live);
  void RepairBlobs(std::vector<uint8_t>& records, const std::vector<int32_t>& live);
  void CompactRecords();
  void WritePage1();
  void WriteRecord(int32_t slot, const uint8_t* image, bool fresh);
  void UndoInsertEntries(size_t entered, int32_t slot);
  void UpdateEntries(uint8_t* record, const TBlobValues& blobs, const uint8_t* old, int32_t slot);
  void DeleteEntries(int32_t slot);
  void RequireWritable() const;
  void RequireCurrent() const;
  void Reposition(int32_t slot, int64_t fallbackPosition);
  void ResetTable(bool keepCounter);
  void WriteBlobs(uint8_t* record, int32_t slot, const TBlobValues& blobs,
                  std::vector<int32_t>* replaced, const uint8_t* old);
  void FreeBlobs(const uint8_t* record);
  void BlobMoved(int32_t slot, int field, int32_t from, int32_t to);

  bool m_open = false;
  bool m_writable = false;
  std::string m_path;
  std::string m_failure;
  TTableFile m_defFile;
  TTableDefinition m_def;
  TMiniTableIndex m_indexes;
  TBlobFile m_blobFile;
  std::vector<TBlob> m_blobs;
  std::vector<uint8_t> m_page1;
  int m_autoIncField = -1;
  int32_t m_nextAutoInc = 0;
  int32_t m_slot = -1;
  TIndexPos m_pos;
  std::vector<uint8_t> m_editOld;
  std::vector<uint8_t> m_scratch;
  int32_t m_editSlot = -1;
  // Set when a change failed after touching an index: Close then leaves the open-for-writing
  // mark, so the next writer rebuilds the indexes from the record file.
  bool m_damaged = false;
};

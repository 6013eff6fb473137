// TIndex: one index of a table: its page file and its directory. Entries are record numbers in
// key order (tie-break by the primary key), grouped in pages of at most 250 entries (7 below
// format level 30); every live record has exactly one entry.
#pragma once

#include "storage/tables/IndexDirectory.h"
#include "storage/tables/IndexPageFile.h"
#include "storage/tables/KeyComparer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TmtbRecMgr;

struct TIndexPos {
  int32_t dir = 0;    // directory entry (page in key order)
  int32_t entry = 0;  // place in the page
};

class TIndex : public TInd1FOps {
public:
  TIndex(const TTableDefinition& definition, int number, TmtbRecMgr& records);

  // Opens the page file and the directory file of this index.
  bool Open(const std::string& definitionPath, TTableFile::TAccess access);
  void Close(bool writable);
  // Reads the directory and every page's count; with write access repairs the free-page list
  // and compacts the page file. Throws EMiniTbDBError on a damaged index.
  void Load(bool writable);

  int Number() const { return m_number; }
  const TKeyComparer& Comparer() const { return m_comparer; }
  int MaxEntries() const { return m_maxEntries; }
  size_t DirCount() const { return m_dir->Count(); }
  const TDirEntry& Dir(size_t e) const { return m_dir->At(e); }
  int64_t EntryCount() const { return m_total; }

  // First entry not below the search record; `equal` tells whether it compares equal. The
  // position may be one past the last entry (not Valid).
  TIndexPos Seek(const uint8_t* search, bool* equal);
  // The entry of a stored record; fails with the table-operations message when missing.
  TIndexPos Find(const uint8_t* record, int32_t slot);
  bool Valid(const TIndexPos& pos) const;
  int32_t RecordAt(const TIndexPos& pos);
  TIndexPos First() const { return {0, 0}; }
  TIndexPos Last() const;
  bool Next(TIndexPos& pos) const;
  bool Prior(TIndexPos& pos) const;
  int64_t PositionOf(const TIndexPos& pos) const;  // 0-based
  TIndexPos AtPosition(int64_t position) const;

  // Adds the entry of a record; refuses a record that compares equal to a stored one.
  void Insert(const uint8_t* record, int32_t slot);
  // Removes the entry of a stored record; returns where the entry that followed it now lies
  // (not Valid when it was the last).
  TIndexPos Remove(const uint8_t* record, int32_t slot);
  // Removes the entry at a position; returns as Remove does.
  TIndexPos RemoveAt(const TIndexPos& pos);
  // Removes the entry pointing at a slot, found by walking every page without reading records
  // (for undoing an entry whose record was never written); false when there is none.
  bool RemoveSlot(int32_t slot);
  // Points an entry at another slot (same key) and rewrites its prefix from `record`.
  void Repoint(const TIndexPos& pos, int32_t slot, const uint8_t* record);
  // Fills the index from records already sorted in its order; no slots gives the empty index.
  void Rebuild(const std::vector<int32_t>& slotsInOrder,
               const std::vector<std::array<uint8_t, kKeyPrefixSize>>& prefixes);
  void Reset() { Rebuild({}, {}); }

  // Appends a line to `problems` for every broken invariant found.
  void Verify(const std::vector<bool>& live, int64_t liveCount, std::vector<std::string>& problems);

private:
  int Compare(const uint8_t* search, const uint8_t* prefix, int32_t slot);
  int32_t Count(size_t dir) const { return m_dir->At(dir).count; }
  void RepairFreePages();
  void CompactPages();
  // Entries of one page in memory form.
  struct TEntries {
    std::vector<int32_t> records;
    std::vector<std::array<uint8_t, kKeyPrefixSize>> prefixes;
  };
  TEntries ReadEntries(int32_t page);
  void ShiftEntries(uint8_t* page, int32_t at, bool insert, int32_t slot, const uint8_t* prefix);
  void WriteEntries(int32_t page, const TEntries& entries, size_t from, size_t to);
  void RefreshDirHead(size_t dir);
  std::string Name() const;

  const TTableDefinition& m_definition;
  int m_number;
  TmtbRecMgr& m_records;
  TKeyComparer m_comparer;
  std::unique_ptr<TSecondIndex> m_dir;
  int m_maxEntries;
  int m_keepOnSplit;
  int64_t m_total = 0;
};

// The directory of one index: one entry per data page, in key order, each naming the page and
// the record number (and, from format level 30, the key prefix) of the page's first entry.
// The whole directory is held in memory; every change is written through at once.
#pragma once

#include "storage/tables/KeyComparer.h"
#include "storage/tables/TableFile.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TDirEntry {
  int32_t page = 0;
  int32_t firstRecord = -1;
  std::array<uint8_t, kKeyPrefixSize> prefix{};
  int32_t count = 0;  // entries on the page; kept in memory only
};

class TSecondIndex {
public:
  virtual ~TSecondIndex() = default;

  bool Open(const std::string& path, TTableFile::TAccess access) {
    return m_file.Open(path, access);
  }
  void Close() { m_file.Close(); }
  // Reads every entry. Throws EMiniTbDBError when the file does not hold a directory.
  virtual void Load() = 0;

  size_t Count() const { return m_entries.size(); }
  // Entry e; asking for one that is not held fails with the directory message.
  TDirEntry& At(size_t e);
  const TDirEntry& At(size_t e) const { return const_cast<TSecondIndex*>(this)->At(e); }
  std::vector<TDirEntry>& Entries() { return m_entries; }

  void Insert(size_t e, const TDirEntry& entry);
  void Remove(size_t e);
  // Writes entry e after its page, first record or prefix changed.
  virtual void Update(size_t e) = 0;
  // Replaces the whole directory and writes it.
  virtual void Reset(std::vector<TDirEntry> entries) = 0;

protected:
  // Writes entries from e to the end (and whatever else the format keeps with them).
  virtual void WriteFrom(size_t e, size_t oldCount) = 0;
  [[noreturn]] virtual void PositionError(size_t e) const = 0;
  [[noreturn]] void Fail() const;

  TTableFile m_file;
  std::vector<TDirEntry> m_entries;
};

// Directory of format level 30 and above: block 0 holds the entry count, blocks 1 on hold 200
// entries of 20 bytes (page, first record, key prefix).
class TKeyBufSecondIndex : public TSecondIndex {
public:
  static constexpr int kBlockSize = 4096;
  static constexpr int kEntriesPerBlock = 200;
  static constexpr int kEntrySize = 20;

  void Load() override;
  void Update(size_t e) override;
  void Reset(std::vector<TDirEntry> entries) override;

private:
  void WriteFrom(size_t e, size_t oldCount) override;
  void WriteBlock(size_t block);
  void WriteCount();
  size_t BlocksHeld() const { return (m_entries.size() + kEntriesPerBlock - 1) / kEntriesPerBlock; }
  [[noreturn]] void PositionError(size_t e) const override;
};

// Directory below format level 30: a plain array of 8-byte entries (page, first record).
class TIndex2V1 : public TSecondIndex {
public:
  static constexpr int kEntrySize = 8;

  void Load() override;
  void Update(size_t e) override;
  void Reset(std::vector<TDirEntry> entries) override;

private:
  void WriteFrom(size_t e, size_t oldCount) override;
  [[noreturn]] void PositionError(size_t e) const override;
};

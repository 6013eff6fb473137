// TBlobFile: the ".blb" file holding memo, formatted-memo, graphic and binary values. Blocks of
// B bytes (24-byte header, then data) chained per value; free blocks are chained from the header
// block. A record's blob field holds the byte offset of its value's first block.
#pragma once

#include "storage/tables/TableFile.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

inline constexpr int32_t kDefaultBlobBlockSize = 512;
inline constexpr int kBlobBlockHeader = 24;

// One blob field of a table: where its reference lies in the record.
struct TBlob {
  int field = 0;   // 0-based field number
  int offset = 0;  // offset of the 4-byte reference in the record
};

// A blob value read or written as a whole through a stream-like interface.
class TBlobStream {
public:
  TBlobStream() = default;
  explicit TBlobStream(std::string bytes) : m_bytes(std::move(bytes)) {}
  size_t Read(void* buffer, size_t count);
  void Write(const void* buffer, size_t count);
  void Seek(size_t position) { m_position = std::min(position, m_bytes.size()); }
  size_t Size() const { return m_bytes.size(); }
  const std::string& Bytes() const { return m_bytes; }

private:
  std::string m_bytes;
  size_t m_position = 0;
};

class TBlobFile {
public:
  // Called when compaction moves a value's first block: owner slot, field, old and new offset.
  using TMoveFirst = std::function<void(int32_t slot, int field, int32_t from, int32_t to)>;

  bool Open(const std::string& path, TTableFile::TAccess access);
  // Reads the header and, with readChain, the free chain; with write access then keeps at least
  // five free blocks. Throws EBlobError on a damaged file.
  void Load(bool writable, bool readChain);
  void Close(bool writable, const TMoveFirst& moved);
  bool IsOpen() const { return m_file.IsOpen(); }
  int32_t BlockSize() const { return m_blockSize; }

  std::string Read(int32_t offset);
  // Stores a value in fresh blocks; returns the first block's offset, -1 for an empty value.
  int32_t Write(const std::string& bytes, int32_t ownerSlot, int field);
  void Free(int32_t offset);
  void SetOwner(int32_t offset, int32_t ownerSlot);
  // Back to the header block alone, no free block.
  void Reset();
  // After an interrupted writer: every block not reached from `firstBlocks` becomes free.
  void RebuildFreeList(const std::vector<int32_t>& firstBlocks);
  void Verify(const std::map<int32_t, std::pair<int32_t, int>>& owners,
              std::vector<std::string>& problems);
  size_t FreeBlockCount() const { return m_free.size(); }

  static void CreateEmpty(const std::string& path, int32_t blockSize);

private:
  struct THead {
    int32_t next = -1, prev = -1, used = -1, owner = -1, total = -1, field = -1;
  };
  THead ReadHead(int32_t offset);
  void WriteHead(int32_t offset, const THead& head);
  void WriteFreeHead();
  int32_t TakeBlock();
  void GiveBlock(int32_t offset);
  void Grow();
  bool IsBlock(int32_t offset) const;
  int32_t BlockCount() const;
  std::vector<int32_t> Chain(int32_t first);
  void Compact(const TMoveFirst& moved);
  [[noreturn]] void Fail() const;

  TTableFile m_file;
  int32_t m_blockSize = kDefaultBlobBlockSize;
  int64_t m_size = 0;
  std::set<int32_t> m_free;
};

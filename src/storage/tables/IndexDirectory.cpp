// Directory files in both formats. The in-memory entries are the truth while the table is open;
// each change rewrites the part of the file that moved.
#include "storage/tables/IndexDirectory.h"

#include "core/LittleEndian.h"
#include "storage/tables/TableErrors.h"

#include <cstring>

// Every unreadable or inconsistent directory raises the same index message.
void TSecondIndex::Fail() const { throw EMiniTbDBError(TableMessages::kIndexCorrupt); }

TDirEntry& TSecondIndex::At(size_t e) {
  // A position past the end goes to the format's PositionError, which adds the position to the
  // message.
  if (e >= m_entries.size()) PositionError(e);
  return m_entries[e];
}

void TSecondIndex::Insert(size_t e, const TDirEntry& entry) {
  // The count before the change tells WriteFrom how much of the file the old directory covered.
  size_t old = m_entries.size();
  m_entries.insert(m_entries.begin() + std::ptrdiff_t(e), entry);
  WriteFrom(e, old);
}

void TSecondIndex::Remove(size_t e) {
  size_t old = m_entries.size();
  // e is checked first, because erasing at end() is not defined.
  At(e);
  m_entries.erase(m_entries.begin() + std::ptrdiff_t(e));
  WriteFrom(e, old);
}

// ---- level 30 and above ----

void TKeyBufSecondIndex::Load() {
  m_entries.clear();
  uint8_t head[4];
  if (!m_file.ReadAt(0, head, 4)) Fail();
  int32_t count = LittleEndian::Load<int32_t>(head);
  // Block 0 holds only the count. A file of 8192 bytes therefore has one entry block with room for
  // at most 200 entries. A count below 1 also fails.
  int64_t blocksInFile = m_file.Size() / kBlockSize - 1;
  if (count < 1 || blocksInFile < 0 ||
      int64_t(count) > blocksInFile * kEntriesPerBlock) {
    Fail();
  }
  std::vector<uint8_t> block(kBlockSize);
  m_entries.resize(size_t(count));
  for (int32_t e = 0; e < count; ++e) {
    // A new block is read each time e reaches a multiple of 200; entry 200 starts file block 2 at
    // offset 8192.
    if (e % kEntriesPerBlock == 0) {
      int64_t offset = int64_t(e / kEntriesPerBlock + 1) * kBlockSize;
      if (!m_file.ReadAt(offset, block.data(), block.size())) Fail();
    }
    const uint8_t* p = block.data() + (e % kEntriesPerBlock) * kEntrySize;
    TDirEntry& entry = m_entries[size_t(e)];
    entry.page = LittleEndian::Load<int32_t>(p);
    entry.firstRecord = LittleEndian::Load<int32_t>(p + 4);
    // The page's entry count is not stored in the file and stays 0 after loading.
    std::memcpy(entry.prefix.data(), p + 8, kKeyPrefixSize);
  }
}

void TKeyBufSecondIndex::WriteBlock(size_t block) {
  // The block is zero-filled so that slots past the last entry in the final block read as zeros.
  std::vector<uint8_t> bytes(kBlockSize, 0);
  size_t first = block * kEntriesPerBlock;
  for (size_t i = 0; i < kEntriesPerBlock && first + i < m_entries.size(); ++i) {
    const TDirEntry& entry = m_entries[first + i];
    uint8_t* p = bytes.data() + i * kEntrySize;
    LittleEndian::Store<int32_t>(p, entry.page);
    LittleEndian::Store<int32_t>(p + 4, entry.firstRecord);
    std::memcpy(p + 8, entry.prefix.data(), kKeyPrefixSize);
  }
  if (!m_file.WriteAt(int64_t(block + 1) * kBlockSize, bytes.data(), bytes.size())) Fail();
}

void TKeyBufSecondIndex::WriteCount() {
  std::vector<uint8_t> bytes(kBlockSize, 0);
  LittleEndian::Store<int32_t>(bytes.data(), int32_t(m_entries.size()));
  if (!m_file.WriteAt(0, bytes.data(), bytes.size())) Fail();
}

void TKeyBufSecondIndex::WriteFrom(size_t e, size_t oldCount) {
  // Rewrites from the block holding e through the larger of the new and old block counts. Removing
  // entry 200 of 201 leaves one block, so block 1 is rewritten empty and the file keeps its
  // length.
  size_t blocks = std::max(BlocksHeld(), (oldCount + kEntriesPerBlock - 1) / kEntriesPerBlock);
  for (size_t b = e / kEntriesPerBlock; b < blocks; ++b) WriteBlock(b);
  // The count is written after the blocks it counts.
  WriteCount();
}

void TKeyBufSecondIndex::Update(size_t e) {
  At(e);
  uint8_t bytes[kEntrySize];
  const TDirEntry& entry = m_entries[e];
  LittleEndian::Store<int32_t>(bytes, entry.page);
  LittleEndian::Store<int32_t>(bytes + 4, entry.firstRecord);
  std::memcpy(bytes + 8, entry.prefix.data(), kKeyPrefixSize);
  // Entry 205 lies in file block 2 at slot 5: 2 * 4096 + 5 * 20 = 8292.
  int64_t offset = int64_t(e / kEntriesPerBlock + 1) * kBlockSize +
                   int64_t(e % kEntriesPerBlock) * kEntrySize;
  if (!m_file.WriteAt(offset, bytes, kEntrySize)) Fail();
}

void TKeyBufSecondIndex::Reset(std::vector<TDirEntry> entries) {
  m_entries = std::move(entries);
  // Truncating first drops blocks beyond the new directory; the count block and then the entry
  // blocks are rewritten.
  if (!m_file.Truncate(0)) Fail();
  WriteCount();
  for (size_t b = 0; b < BlocksHeld(); ++b) WriteBlock(b);
}

void TKeyBufSecondIndex::PositionError(size_t e) const {
  throw EMiniTbDBError(std::string(TableMessages::kIndexCorrupt) + "idx L2 code " +
                       std::to_string(e) + " " + std::to_string(BlocksHeld()));
}

// ---- below level 30 ----

void TIndex2V1::Load() {
  m_entries.clear();
  int64_t size = m_file.Size();
  // The size must be a whole, non-zero number of 8-byte entries and at most 2^31 bytes, so an
  // empty file fails.
  if (size < kEntrySize || size % kEntrySize != 0 || size > (int64_t(1) << 31)) Fail();
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!m_file.ReadAt(0, bytes.data(), bytes.size())) Fail();
  m_entries.resize(size_t(size / kEntrySize));
  for (size_t e = 0; e < m_entries.size(); ++e) {
    m_entries[e].page = LittleEndian::Load<int32_t>(bytes.data() + e * kEntrySize);
    m_entries[e].firstRecord = LittleEndian::Load<int32_t>(bytes.data() + e * kEntrySize + 4);
  }
}

void TIndex2V1::WriteFrom(size_t e, size_t oldCount) {
  // The buffer covers entries from e to the end; for e at or past the end it is empty and nothing
  // is written.
  std::vector<uint8_t> bytes((m_entries.size() - std::min(e, m_entries.size())) * kEntrySize);
  for (size_t i = e; i < m_entries.size(); ++i) {
    LittleEndian::Store<int32_t>(bytes.data() + (i - e) * kEntrySize, m_entries[i].page);
    LittleEndian::Store<int32_t>(bytes.data() + (i - e) * kEntrySize + 4, m_entries[i].firstRecord);
  }
  if (!bytes.empty() && !m_file.WriteAt(int64_t(e) * kEntrySize, bytes.data(), bytes.size())) {
    Fail();
  }
  // The file is cut only when entries were removed: going from 5 to 4 entries shrinks it from 40
  // to 32 bytes.
  if (m_entries.size() < oldCount && !m_file.Truncate(int64_t(m_entries.size()) * kEntrySize)) {
    Fail();
  }
}

void TIndex2V1::Update(size_t e) {
  At(e);
  uint8_t bytes[kEntrySize];
  LittleEndian::Store<int32_t>(bytes, m_entries[e].page);
  LittleEndian::Store<int32_t>(bytes + 4, m_entries[e].firstRecord);
  // Entry 3 is written at byte 24.
  if (!m_file.WriteAt(int64_t(e) * kEntrySize, bytes, kEntrySize)) Fail();
}

void TIndex2V1::Reset(std::vector<TDirEntry> entries) {
  m_entries = std::move(entries);
  if (!m_file.Truncate(0)) Fail();
  // After truncation to zero length, writing from entry 0 with an old count of 0 rebuilds the
  // whole file with no truncation step.
  WriteFrom(0, 0);
}

void TIndex2V1::PositionError(size_t e) const {
  throw EMiniTbDBError(std::string(TableMessages::kIndexCorrupt) + "idx L2 code " +
                       std::to_string(e));
}

// Blob file access. A value is always written to fresh blocks and the old blocks are freed only
// after the record points at the new ones, so an interrupted writer never loses a stored value.
// The on-disk free chain is rewritten at close; after an interrupted writer it is rebuilt.
#include "storage/tables/BlobFile.h"

#include "core/LittleEndian.h"
#include "storage/tables/TableErrors.h"

#include <algorithm>
#include <cstring>

// Copies up to `count` bytes from the position and advances it; at the end it copies nothing and
// returns 0.
size_t TBlobStream::Read(void* buffer, size_t count) {
  size_t n = std::min(count, m_bytes.size() - m_position);
  std::memcpy(buffer, m_bytes.data() + m_position, n);
  m_position += n;
  return n;
}

// A write running past the end grows the buffer first, so writing at the end appends.
void TBlobStream::Write(const void* buffer, size_t count) {
  if (m_position + count > m_bytes.size()) m_bytes.resize(m_position + count);
  std::memcpy(m_bytes.data() + m_position, buffer, count);
  m_position += count;
}

void TBlobFile::Fail() const { throw EBlobError(TableMessages::kBlobAccess); }

bool TBlobFile::Open(const std::string& path, TTableFile::TAccess access) {
  return m_file.Open(path, access);
}

// Block 0 holds the file header and is not counted: with block size 64 and m_size 320 there are 4
// blocks.
int32_t TBlobFile::BlockCount() const { return int32_t(m_size / m_blockSize) - 1; }

// A valid block offset is a multiple of the block size, at least one block in (past the header)
// and whole within m_size. With size 64 and m_size 320, offsets 64 through 256 qualify and 320
// does not.
bool TBlobFile::IsBlock(int32_t offset) const {
  return offset >= m_blockSize && offset % m_blockSize == 0 && int64_t(offset) + m_blockSize <= m_size;
}

// The header holds the block size at 0 and the first free block at 4. m_size is cut down to whole
// blocks so that a torn tail is ignored.
void TBlobFile::Load(bool writable, bool readChain) {
  uint8_t header[8];
  if (!m_file.ReadAt(0, header, 8)) Fail();
  m_blockSize = LittleEndian::Load<int32_t>(header);
  if (m_blockSize < 64 || m_blockSize > (1 << 20)) Fail();
  m_size = m_file.Size();
  if (m_size < m_blockSize) Fail();
  m_size -= m_size % m_blockSize;
  m_free.clear();
  // Without the chain the free set stays empty, to be filled by RebuildFreeList.
  if (!readChain) return;
  for (int32_t offset = LittleEndian::Load<int32_t>(header + 4); offset != -1;) {
    // The on-disk chain must name real blocks, with no repeats (which would loop forever) and no
    // more than 10 entries. Close compacts above 10, so a longer chain cannot come from it.
    if (!IsBlock(offset) || m_free.size() >= 10 || !m_free.insert(offset).second) Fail();
    THead head = ReadHead(offset);
    // Free blocks are marked by used == -1; the link to the next free block is kept in total.
    if (head.used != -1) Fail();
    offset = head.total;
  }
  // A writer starts with at least five free blocks ready.
  if (writable && m_free.size() < 5) Grow();
}

TBlobFile::THead TBlobFile::ReadHead(int32_t offset) {
  if (!IsBlock(offset)) Fail();
  uint8_t b[kBlobBlockHeader];
  if (!m_file.ReadAt(offset, b, sizeof b)) Fail();
  THead h;
  h.next = LittleEndian::Load<int32_t>(b);
  h.prev = LittleEndian::Load<int32_t>(b + 4);
  h.used = LittleEndian::Load<int32_t>(b + 8);
  h.owner = LittleEndian::Load<int32_t>(b + 12);
  h.total = LittleEndian::Load<int32_t>(b + 16);
  h.field = LittleEndian::Load<int32_t>(b + 20);
  return h;
}

void TBlobFile::WriteHead(int32_t offset, const THead& h) {
  uint8_t b[kBlobBlockHeader];
  LittleEndian::Store<int32_t>(b, h.next);
  LittleEndian::Store<int32_t>(b + 4, h.prev);
  LittleEndian::Store<int32_t>(b + 8, h.used);
  LittleEndian::Store<int32_t>(b + 12, h.owner);
  LittleEndian::Store<int32_t>(b + 16, h.total);
  LittleEndian::Store<int32_t>(b + 20, h.field);
  if (!m_file.WriteAt(offset, b, sizeof b)) Fail();
}

// Walks the set from the highest offset down so each free block's total names the next higher one
// and the header names the lowest; an empty set writes -1 to the header.
void TBlobFile::WriteFreeHead() {
  int32_t next = -1;
  for (auto it = m_free.rbegin(); it != m_free.rend(); ++it) {
    THead h;
    h.total = next;
    WriteHead(*it, h);
    next = *it;
  }
  uint8_t header[8];
  LittleEndian::Store<int32_t>(header, m_blockSize);
  LittleEndian::Store<int32_t>(header + 4, next);
  if (!m_file.WriteAt(0, header, 8)) Fail();
}

// Appends five zeroed blocks at the whole-block end and marks them free, so TakeBlock never runs
// dry.
void TBlobFile::Grow() {
  std::vector<uint8_t> bytes(size_t(m_blockSize) * 5, 0);
  if (!m_file.WriteAt(m_size, bytes.data(), bytes.size())) Fail();
  for (int i = 0; i < 5; ++i) m_free.insert(int32_t(m_size + int64_t(i) * m_blockSize));
  m_size += int64_t(m_blockSize) * 5;
}

// The lowest free offset is taken, so data collects near the start and high blocks stay free for
// Compact to cut off.
int32_t TBlobFile::TakeBlock() {
  if (m_free.size() < 5) Grow();
  int32_t offset = *m_free.begin();
  m_free.erase(m_free.begin());
  return offset;
}

// Only the in-memory set changes; the block's head on disk is rewritten by WriteFreeHead.
void TBlobFile::GiveBlock(int32_t offset) { m_free.insert(offset); }

// The start block must have prev -1. The walk follows next links, refusing a repeated block (a
// cycle) or a used count outside 0 to the payload room, and the sum of used counts must equal the
// start block's total.
std::vector<int32_t> TBlobFile::Chain(int32_t first) {
  std::vector<int32_t> blocks;
  std::set<int32_t> seen;
  THead head = ReadHead(first);
  if (head.prev != -1 || head.used < 0) Fail();
  int64_t total = head.total, read = 0;
  for (int32_t offset = first; offset != -1;) {
    if (!seen.insert(offset).second) Fail();
    THead h = offset == first ? head : ReadHead(offset);
    if (h.used < 0 || h.used > m_blockSize - kBlobBlockHeader) Fail();
    blocks.push_back(offset);
    read += h.used;
    offset = h.next;
  }
  if (read != total) Fail();
  return blocks;
}

std::string TBlobFile::Read(int32_t first) {
  std::string out;
  THead head = ReadHead(first);
  // total is checked against the file size before reserve, so a corrupt head cannot request a huge
  // allocation.
  if (head.total < 0 || head.total > m_size) Fail();
  out.reserve(size_t(head.total));
  for (int32_t offset : Chain(first)) {
    THead h = ReadHead(offset);
    size_t start = out.size();
    out.resize(start + size_t(h.used));
    if (!m_file.ReadAt(int64_t(offset) + kBlobBlockHeader, out.data() + start, size_t(h.used))) Fail();
  }
  return out;
}

int32_t TBlobFile::Write(const std::string& bytes, int32_t ownerSlot, int field) {
  // An empty value uses no blocks and is stored as -1.
  if (bytes.empty()) return -1;
  const size_t room = size_t(m_blockSize - kBlobBlockHeader);
  // Rounds up: with 40 bytes of room, 100 bytes take 3 blocks holding 40, 40 and 20.
  size_t blocks = (bytes.size() + room - 1) / room;
  std::vector<int32_t> offsets;
  // All blocks are taken before any is written, so each block's next and prev offsets are known
  // when it is written.
  for (size_t i = 0; i < blocks; ++i) offsets.push_back(TakeBlock());
  std::vector<uint8_t> block(static_cast<size_t>(m_blockSize));
  for (size_t i = 0; i < blocks; ++i) {
    size_t n = std::min(room, bytes.size() - i * room);
    std::fill(block.begin(), block.end(), 0);
    LittleEndian::Store<int32_t>(block.data(), i + 1 < blocks ? offsets[i + 1] : -1);
    LittleEndian::Store<int32_t>(block.data() + 4, i > 0 ? offsets[i - 1] : -1);
    LittleEndian::Store<int32_t>(block.data() + 8, int32_t(n));
    // Only the first block carries the owner and the total length; later blocks hold -1 there, and
    // every block carries the field.
    LittleEndian::Store<int32_t>(block.data() + 12, i == 0 ? ownerSlot : -1);
    LittleEndian::Store<int32_t>(block.data() + 16, i == 0 ? int32_t(bytes.size()) : -1);
    LittleEndian::Store<int32_t>(block.data() + 20, field);
    std::memcpy(block.data() + kBlobBlockHeader, bytes.data() + i * room, n);
    if (!m_file.WriteAt(offsets[i], block.data(), block.size())) Fail();
  }
  return offsets[0];
}

// The blocks are only marked free in memory; their contents stay until reused.
void TBlobFile::Free(int32_t first) {
  for (int32_t offset : Chain(first)) GiveBlock(offset);
}

void TBlobFile::SetOwner(int32_t offset, int32_t ownerSlot) {
  THead h = ReadHead(offset);
  h.owner = ownerSlot;
  WriteHead(offset, h);
}

// Cuts the file back to the header block with an empty free chain.
void TBlobFile::Reset() {
  if (!m_file.Truncate(m_blockSize)) Fail();
  m_size = m_blockSize;
  m_free.clear();
  WriteFreeHead();
}

// Every block not reached from one of the given chain starts becomes free; a broken chain throws
// from Chain before anything changes.
void TBlobFile::RebuildFreeList(const std::vector<int32_t>& firstBlocks) {
  std::set<int32_t> used;
  for (int32_t first : firstBlocks) {
    for (int32_t offset : Chain(first)) used.insert(offset);
  }
  m_free.clear();
  for (int64_t offset = m_blockSize; offset + m_blockSize <= m_size; offset += m_blockSize) {
    if (!used.count(int32_t(offset))) m_free.insert(int32_t(offset));
  }
  WriteFreeHead();
}

// Moves the last used blocks into free blocks below them until five free blocks remain.
void TBlobFile::Compact(const TMoveFirst& moved) {
  // Each pass either drops a free last block by shrinking m_size, or copies the last block into
  // the lowest free one. A copied block's neighbours are relinked, and when it starts a chain,
  // `moved` tells the owner's record of its new offset. The vacated block is then freed and
  // dropped on the next pass.
  std::vector<uint8_t> block(static_cast<size_t>(m_blockSize));
  while (m_free.size() > 5) {
    int32_t last = int32_t(m_size - m_blockSize);
    if (m_free.count(last)) {
      m_free.erase(last);
      m_size -= m_blockSize;
      continue;
    }
    int32_t target = *m_free.begin();
    if (target > last) break;
    if (!m_file.ReadAt(last, block.data(), block.size())) Fail();
    THead h = ReadHead(last);
    // A block with negative used belongs to no chain; marking it free lets the next pass drop it.
    if (h.used < 0) {  // a block nobody owns: give it up
      m_free.insert(last);
      continue;
    }
    if (!m_file.WriteAt(target, block.data(), block.size())) Fail();
    m_free.erase(target);
    if (h.next != -1) {
      THead n = ReadHead(h.next);
      n.prev = target;
      WriteHead(h.next, n);
    }
    if (h.prev != -1) {
      THead p = ReadHead(h.prev);
      p.next = target;
      WriteHead(h.prev, p);
    } else if (moved) {
      moved(h.owner, h.field, last, target);
    }
    m_free.insert(last);
  }
  if (!m_file.Truncate(m_size)) Fail();
}

void TBlobFile::Close(bool writable, const TMoveFirst& moved) {
  if (writable) {
    // Compaction runs only above 10 free blocks and leaves 5. The free chain is always rewritten
    // so the disk matches memory.
    if (m_free.size() > 10) Compact(moved);
    WriteFreeHead();
  }
  m_file.Close();
  m_free.clear();
}

// `owners` maps each chain start to its owner slot and field. The checks are that each chain is
// intact and names that owner, that no block sits in two chains or is both free and used, and that
// used plus free blocks account for every block.
void TBlobFile::Verify(const std::map<int32_t, std::pair<int32_t, int>>& owners,
                       std::vector<std::string>& problems) {
  std::set<int32_t> used;
  for (const auto& [first, owner] : owners) {
    try {
      THead head = ReadHead(first);
      if (head.owner != owner.first || head.field != owner.second) {
        problems.push_back("blob at " + std::to_string(first) + " names another owner");
      }
      for (int32_t offset : Chain(first)) {
        if (!used.insert(offset).second) problems.push_back("blob block used twice");
      }
    } catch (const EBlobError&) {
      problems.push_back("broken blob chain at " + std::to_string(first));
    }
  }
  for (int32_t offset : m_free) {
    if (used.count(offset)) problems.push_back("blob block both free and used");
  }
  if (int64_t(used.size() + m_free.size()) != BlockCount()) {
    problems.push_back("blob blocks lost: neither used nor free");
  }
}

// The header is one whole block of zeros holding the block size and -1 for an empty free chain,
// which Load accepts with m_size equal to one block.
void TBlobFile::CreateEmpty(const std::string& path, int32_t blockSize) {
  TTableFile file;
  if (!file.Create(path)) throw EBlobError(TableMessages::kBlobAccess);
  std::vector<uint8_t> header(size_t(blockSize), 0);
  LittleEndian::Store<int32_t>(header.data(), blockSize);
  LittleEndian::Store<int32_t>(header.data() + 4, -1);
  if (!file.WriteAt(0, header.data(), header.size())) throw EBlobError(TableMessages::kBlobAccess);
}

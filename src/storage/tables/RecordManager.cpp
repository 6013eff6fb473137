// Record file access. Pool buffers are direct-mapped by slot number; a run of sequential misses
// reads ahead a whole pool's worth of slots in one call. The comparison cache is direct-mapped
// by slot as well; it is refreshed by every write of a slot it holds and dropped when slots are
// cut off, forgotten or the file is closed.
#include "storage/tables/RecordManager.h"

#include "core/LittleEndian.h"
#include "storage/tables/TableErrors.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {
// Total budget for the buffer pool; each buffer is costed at the record length plus 7 bytes.
constexpr size_t kPoolBytes = 65534;
constexpr size_t kPoolBuffers = 32;
// The comparison cache gets about 1 MiB, but never fewer than kCompareCacheMinLines lines.
constexpr size_t kCompareCacheBytes = 1 << 20;
constexpr size_t kCompareCacheMinLines = 64;
}  // namespace

// Returns false if the file won't open or its size can't be read. Only whole records count as
// slots, capped at INT32_MAX; e.g. a 1000-byte file with 30-byte records has 33 slots, and the
// last 10 bytes are ignored.
bool TmtbRecMgr::OpenRecordFile(const std::string& path, TTableFile::TAccess access,
                                int recordLength) {
  if (!m_file.Open(path, access)) return false;
  m_recordLength = recordLength;
  int64_t size = m_file.Size();
  if (size < 0) return false;
  m_slotCount = int32_t(std::min<int64_t>(size / recordLength, INT32_MAX));
  m_freeSlots.clear();
  m_freeSlotsRescanned = false;
  size_t buffers = kPoolBuffers;
  while (buffers > 1 && buffers * size_t(recordLength + 7) > kPoolBytes) buffers /= 2;
  m_pool.assign(buffers, TBuffer{});
  for (TBuffer& b : m_pool) b.bytes.resize(size_t(recordLength));
  // -2 makes the first miss, even on slot 0, not count as following the previous one.
  m_lastMiss = -2;
  DropCompareCache();
  return true;
}

void TmtbRecMgr::CloseRecordFile() {
  m_file.Close();
  m_pool.clear();
  DropCompareCache();
  m_freeSlots.clear();
  m_slotCount = 0;
}

// Always throws; the message is kMtdIo followed by "slot/slotCount".
void TmtbRecMgr::SlotError(int32_t slot) const {
  throw EMiniTbRecMgrError(std::string(TableMessages::kMtdIo) + std::to_string(slot) + "/" +
                           std::to_string(m_slotCount));
}

TmtbRecMgr::TBuffer& TmtbRecMgr::BufferFor(int32_t slot) {
  // Direct-mapped: with 16 buffers, slots 3, 19 and 35 all share buffer 3.
  return m_pool[size_t(slot) % m_pool.size()];
}

void TmtbRecMgr::ForgetPool() {
  for (TBuffer& b : m_pool) {
    b.slot = -1;
    b.pins = 0;
  }
  DropCompareCache();
}

void TmtbRecMgr::DropCompareCache() {
  m_compareSlots.clear();
  m_compareBytes.clear();
}

// The mask works only because the line count is a power of two. Returns null until
// ReadRecordForCompare first builds the cache.
int32_t* TmtbRecMgr::CompareLine(int32_t slot) {
  if (m_compareSlots.empty()) return nullptr;
  return &m_compareSlots[size_t(slot) & (m_compareSlots.size() - 1)];
}

uint8_t* TmtbRecMgr::CompareBytes(const int32_t* line) {
  return m_compareBytes.data() + size_t(line - m_compareSlots.data()) * size_t(m_recordLength);
}

// Never reads the file: returns null when neither cache holds the slot. It still throws for a slot
// out of range or one marked free.
const uint8_t* TmtbRecMgr::CachedRecord(int32_t slot) {
  if (slot < 0 || slot >= m_slotCount) SlotError(slot);
  const uint8_t* bytes = nullptr;
  if (int32_t* line = CompareLine(slot); line && *line == slot) {
    bytes = CompareBytes(line);
  } else if (TBuffer& b = BufferFor(slot); b.slot == slot) {
    bytes = b.bytes.data();
  }
  if (bytes && bytes[0] == kFreeSlotMark) SlotError(slot);
  return bytes;
}

const uint8_t* TmtbRecMgr::ReadRecordForCompare(int32_t slot) {
  if (const uint8_t* cached = CachedRecord(slot)) return cached;
  // Built on the first miss. For 100-byte records, 1048576/100 = 10485 rounds down to 8192 lines;
  // for 20000-byte records, 52 is raised to 64.
  if (m_compareSlots.empty()) {
    // A power of two, so that finding a slot's line is a mask.
    size_t lines =
        std::bit_floor(std::max(kCompareCacheMinLines, kCompareCacheBytes / size_t(m_recordLength)));
    m_compareSlots.assign(lines, -1);
    m_compareBytes.resize(lines * size_t(m_recordLength));
  }
  int32_t* line = CompareLine(slot);
  uint8_t* bytes = CompareBytes(line);
  *line = -1;
  if (!m_file.ReadAt(int64_t(slot) * m_recordLength, bytes, size_t(m_recordLength))) SlotError(slot);
  if (bytes[0] == kFreeSlotMark) SlotError(slot);
  *line = slot;
  return bytes;
}

// Reads the slots from `slot` on into their buffers in one transfer (those not pinned); used
// once a walk has missed on three consecutive slots.
void TmtbRecMgr::FillBuffers(int32_t slot) {
  // Limited by the pool size and by the slots left before the end of the file.
  size_t run = std::min<size_t>(m_pool.size(), size_t(m_slotCount - slot));
  std::vector<uint8_t> chunk(run * size_t(m_recordLength));
  if (!m_file.ReadAt(int64_t(slot) * m_recordLength, chunk.data(), chunk.size())) SlotError(slot);
  for (size_t i = 0; i < run; ++i) {
    TBuffer& b = BufferFor(slot + int32_t(i));
    // A pinned buffer holding another slot is kept. If that buffer is the one the caller asked
    // for, the request can't be served.
    if (b.pins > 0 && b.slot != slot + int32_t(i)) {
      if (i == 0) throw EMiniTbRecMgrError(TableMessages::kCacheInvalid);
      continue;
    }
    std::memcpy(b.bytes.data(), chunk.data() + i * size_t(m_recordLength), size_t(m_recordLength));
    b.slot = slot + int32_t(i);
  }
}

const uint8_t* TmtbRecMgr::ReadRecord(int32_t slot) {
  if (slot < 0 || slot >= m_slotCount) SlotError(slot);
  TBuffer& b = BufferFor(slot);
  // A miss whose buffer is pinned by another slot can't evict it, so the read is refused.
  if (b.slot != slot) {
    if (b.pins > 0) throw EMiniTbRecMgrError(TableMessages::kCacheInvalid);
    // Counts misses on adjacent ascending slots. Misses on 10, 11 and 12 give counts 0, 1 and 2,
    // so the miss on 12 reads 12 onward in one transfer.
    m_sequentialMisses = slot == m_lastMiss + 1 ? m_sequentialMisses + 1 : 0;
    m_lastMiss = slot;
    if (m_sequentialMisses >= 2) {
      FillBuffers(slot);
    } else {
      // Cleared first so that a failed read leaves the buffer claiming neither the old slot nor
      // the new one.
      b.slot = -1;
      if (!m_file.ReadAt(int64_t(slot) * m_recordLength, b.bytes.data(), b.bytes.size())) {
        SlotError(slot);
      }
      b.slot = slot;
    }
  }
  // Readers may not see free slots; only ReadSlotRaw and SlotIsFree return them.
  if (b.bytes[0] == kFreeSlotMark) SlotError(slot);
  return b.bytes.data();
}

void TmtbRecMgr::ReadRecordInto(int32_t slot, uint8_t* buffer) {
  std::memcpy(buffer, ReadRecord(slot), size_t(m_recordLength));
}

// Skips the free-mark check and, on a miss, reads into the caller's buffer without loading the
// pool, so walking a free chain doesn't evict cached records.
void TmtbRecMgr::ReadSlotRaw(int32_t slot, uint8_t* buffer) {
  if (slot < 0 || slot >= m_slotCount) SlotError(slot);
  TBuffer& b = BufferFor(slot);
  if (b.slot == slot) {
    std::memcpy(buffer, b.bytes.data(), b.bytes.size());
    return;
  }
  if (!m_file.ReadAt(int64_t(slot) * m_recordLength, buffer, size_t(m_recordLength))) {
    SlotError(slot);
  }
}

bool TmtbRecMgr::SlotIsFree(int32_t slot) {
  if (slot < 0 || slot >= m_slotCount) SlotError(slot);
  TBuffer& b = BufferFor(slot);
  if (b.slot != slot) {
    // The buffer is pinned by another slot, so only the first byte is read directly and the pin
    // stays intact.
    if (b.pins > 0) {
      uint8_t first = 0;
      if (!m_file.ReadAt(int64_t(slot) * m_recordLength, &first, 1)) SlotError(slot);
      return first == kFreeSlotMark;
    }
    b.slot = -1;
    if (!m_file.ReadAt(int64_t(slot) * m_recordLength, b.bytes.data(), b.bytes.size())) {
      SlotError(slot);
    }
    b.slot = slot;
  }
  return b.bytes[0] == kFreeSlotMark;
}

void TmtbRecMgr::Pin(int32_t slot) {
  ReadRecord(slot);
  // ReadRecord has already placed the slot in its buffer, so the pin lands on the right buffer;
  // Release decrements only while that buffer still holds the slot.
  ++BufferFor(slot).pins;
}

void TmtbRecMgr::Release(int32_t slot) {
  TBuffer& b = BufferFor(slot);
  if (b.slot == slot && b.pins > 0) --b.pins;
}

void TmtbRecMgr::WriteSlot(int32_t slot, const uint8_t* image, bool fresh) {
  if (slot < 0 || slot >= m_slotCount) SlotError(slot);
  int64_t offset = int64_t(slot) * m_recordLength;
  bool ok;
  // For a fresh slot the first byte is written last, after the rest, so a failure part way leaves
  // the slot's old first byte on disk.
  if (fresh) {
    ok = m_file.WriteAt(offset + 1, image + 1, size_t(m_recordLength - 1)) &&
         m_file.WriteAt(offset, image, 1);
  } else {
    ok = m_file.WriteAt(offset, image, size_t(m_recordLength));
  }
  TBuffer& b = BufferFor(slot);
  // A buffer pinned for another slot is left alone. The caches take the new image even if the
  // write failed; they are invalidated below.
  if (b.slot == slot || b.pins == 0) {
    std::memcpy(b.bytes.data(), image, b.bytes.size());
    b.slot = slot;
  }
  int32_t* line = CompareLine(slot);
  if (line && *line == slot) std::memcpy(CompareBytes(line), image, size_t(m_recordLength));
  if (!ok) {
    // What the file now holds is unknown.
    b.slot = -1;
    if (line && *line == slot) *line = -1;
    SlotError(slot);
  }
}

void TmtbRecMgr::WriteFreeSlot(int32_t slot, int32_t next) {
  // Layout of a free slot: the mark byte, the next free slot as a little-endian int32 at offset 4
  // (-1 ends the chain), and zeros after it.
  m_freeImage.assign(size_t(m_recordLength), 0);
  m_freeImage[0] = kFreeSlotMark;
  LittleEndian::Store<int32_t>(m_freeImage.data() + 4, next);
  WriteSlot(slot, m_freeImage.data(), false);
}

// Appends kSlotGrowth free slots linked in ascending order with the last linked to -1. The slot
// count and the free set change only after the write succeeds.
void TmtbRecMgr::GrowRecordFile() {
  std::vector<uint8_t> bytes(size_t(m_recordLength) * kSlotGrowth, 0);
  int32_t first = m_slotCount;
  for (int i = 0; i < kSlotGrowth; ++i) {
    uint8_t* slot = bytes.data() + size_t(i) * size_t(m_recordLength);
    slot[0] = kFreeSlotMark;
    LittleEndian::Store<int32_t>(slot + 4, i + 1 < kSlotGrowth ? first + i + 1 : -1);
  }
  if (!m_file.WriteAt(int64_t(first) * m_recordLength, bytes.data(), bytes.size())) {
    SlotError(first);
  }
  m_slotCount += kSlotGrowth;
  for (int i = 0; i < kSlotGrowth; ++i) m_freeSlots.insert(first + i);
}

// Anything at or past the new end is dropped from the free set, the pool and the comparison cache.
void TmtbRecMgr::TruncateSlots(int32_t slots) {
  if (!m_file.Truncate(int64_t(slots) * m_recordLength)) SlotError(slots);
  m_slotCount = slots;
  m_freeSlots.erase(m_freeSlots.lower_bound(slots), m_freeSlots.end());
  for (TBuffer& b : m_pool) {
    if (b.slot >= slots) b.slot = -1;
  }
  for (int32_t& line : m_compareSlots) {
    if (line >= slots) line = -1;
  }
}

// Follows links from first for at most count slots and stops at -1 or an out-of-range link. A slot
// that isn't marked free, or one already seen (a cycle), makes a strict load return false with the
// set partly filled; otherwise the walk stops and returns true.
bool TmtbRecMgr::LoadFreeChain(int32_t first, int32_t count, bool strict) {
  m_freeSlots.clear();
  int32_t slot = first;
  std::vector<uint8_t> raw(static_cast<size_t>(m_recordLength));
  for (int32_t n = 0; n < count && slot >= 0 && slot < m_slotCount; ++n) {
    ReadSlotRaw(slot, raw.data());
    if (raw[0] != kFreeSlotMark || !m_freeSlots.insert(slot).second) {
      if (strict) return false;
      break;
    }
    slot = LittleEndian::Load<int32_t>(raw.data() + 4);
  }
  return true;
}

// Reads 4096 slots per call and trusts only the first byte. The flag makes the next WriteFreeChain
// rewrite these slots whole.
int32_t TmtbRecMgr::RescanFreeSlots() {
  m_freeSlots.clear();
  m_freeSlotsRescanned = true;
  const int32_t batch = 4096;
  std::vector<uint8_t> chunk;
  for (int32_t start = 0; start < m_slotCount; start += batch) {
    int32_t n = std::min(batch, m_slotCount - start);
    chunk.resize(size_t(n) * size_t(m_recordLength));
    if (!m_file.ReadAt(int64_t(start) * m_recordLength, chunk.data(), chunk.size())) {
      SlotError(start);
    }
    for (int32_t i = 0; i < n; ++i) {
      if (chunk[size_t(i) * size_t(m_recordLength)] == kFreeSlotMark) m_freeSlots.insert(start + i);
    }
  }
  return int32_t(m_freeSlots.size());
}

int32_t TmtbRecMgr::WriteFreeChain() {
  // Slots freed by this engine are zero past their link, so only their first eight bytes need
  // writing; slots found by a rescan may hold anything and are rewritten whole.
  int32_t first = -1;
  // Going from the highest slot down links each slot to the next higher one, giving an ascending
  // chain. For {3, 7, 9}: 9 gets -1, 7 gets 9, 3 gets 7, and 3 is returned; an empty set returns
  // -1.
  for (auto it = m_freeSlots.rbegin(); it != m_freeSlots.rend(); ++it) {
    if (m_freeSlotsRescanned) {
      WriteFreeSlot(*it, first);
    } else {
      uint8_t head[8] = {kFreeSlotMark, 0, 0, 0, 0, 0, 0, 0};
      LittleEndian::Store<int32_t>(head + 4, first);
      // Only the first eight bytes are written, so the cached copy is dropped rather than patched.
      int32_t* line = CompareLine(*it);
      if (line && *line == *it) *line = -1;
      if (!m_file.WriteAt(int64_t(*it) * m_recordLength, head, sizeof head)) SlotError(*it);
      TBuffer& b = BufferFor(*it);
      if (b.slot == *it) std::memcpy(b.bytes.data(), head, sizeof head);
    }
    first = *it;
  }
  m_freeSlotsRescanned = false;
  return first;
}

// Throws unless the file holds exactly m_slotCount whole records.
void TmtbRecMgr::CheckFileSize() {
  int64_t size = m_file.Size();
  if (size != int64_t(m_slotCount) * m_recordLength) {
    throw EMiniTbRecMgrError(TableMessages::kMtdIo);
  }
}

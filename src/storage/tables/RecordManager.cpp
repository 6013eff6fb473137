// Record file access. Pool buffers are direct-mapped by slot number; a run of sequential misses
// reads ahead a whole pool's worth of slots in one call.
#include "storage/tables/RecordManager.h"

#include "core/LittleEndian.h"
#include "storage/tables/TableErrors.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kPoolBytes = 65534;
constexpr size_t kPoolBuffers = 32;
}  // namespace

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
  m_lastMiss = -2;
  return true;
}

void TmtbRecMgr::CloseRecordFile() {
  m_file.Close();
  m_pool.clear();
  m_freeSlots.clear();
  m_slotCount = 0;
}

void TmtbRecMgr::SlotError(int32_t slot) const {
  throw EMiniTbRecMgrError(std::string(TableMessages::kMtdIo) + std::to_string(slot) + "/" +
                           std::to_string(m_slotCount));
}

TmtbRecMgr::TBuffer& TmtbRecMgr::BufferFor(int32_t slot) {
  return m_pool[size_t(slot) % m_pool.size()];
}

void TmtbRecMgr::ForgetPool() {
  for (TBuffer& b : m_pool) {
    b.slot = -1;
    b.pins = 0;
  }
}

// Reads the slots from `slot` on into their buffers in one transfer (those not pinned); used
// once a walk has missed on three consecutive slots.
void TmtbRecMgr::FillBuffers(int32_t slot) {
  size_t run = std::min<size_t>(m_pool.size(), size_t(m_slotCount - slot));
  std::vector<uint8_t> chunk(run * size_t(m_recordLength));
  if (!m_file.ReadAt(int64_t(slot) * m_recordLength, chunk.data(), chunk.size())) SlotError(slot);
  for (size_t i = 0; i < run; ++i) {
    TBuffer& b = BufferFor(slot + int32_t(i));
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
  if (b.slot != slot) {
    if (b.pins > 0) throw EMiniTbRecMgrError(TableMessages::kCacheInvalid);
    m_sequentialMisses = slot == m_lastMiss + 1 ? m_sequentialMisses + 1 : 0;
    m_lastMiss = slot;
    if (m_sequentialMisses >= 2) {
      FillBuffers(slot);
    } else {
      b.slot = -1;
      if (!m_file.ReadAt(int64_t(slot) * m_recordLength, b.bytes.data(), b.bytes.size())) {
        SlotError(slot);
      }
      b.slot = slot;
    }
  }
  if (b.bytes[0] == kFreeSlotMark) SlotError(slot);
  return b.bytes.data();
}

void TmtbRecMgr::ReadRecordInto(int32_t slot, uint8_t* buffer) {
  std::memcpy(buffer, ReadRecord(slot), size_t(m_recordLength));
}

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
  if (fresh) {
    ok = m_file.WriteAt(offset + 1, image + 1, size_t(m_recordLength - 1)) &&
         m_file.WriteAt(offset, image, 1);
  } else {
    ok = m_file.WriteAt(offset, image, size_t(m_recordLength));
  }
  TBuffer& b = BufferFor(slot);
  if (b.slot == slot || b.pins == 0) {
    std::memcpy(b.bytes.data(), image, b.bytes.size());
    b.slot = slot;
  }
  if (!ok) {
    b.slot = -1;
    SlotError(slot);
  }
}

void TmtbRecMgr::WriteFreeSlot(int32_t slot, int32_t next) {
  m_freeImage.assign(size_t(m_recordLength), 0);
  m_freeImage[0] = kFreeSlotMark;
  LittleEndian::Store<int32_t>(m_freeImage.data() + 4, next);
  WriteSlot(slot, m_freeImage.data(), false);
}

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

void TmtbRecMgr::TruncateSlots(int32_t slots) {
  if (!m_file.Truncate(int64_t(slots) * m_recordLength)) SlotError(slots);
  m_slotCount = slots;
  m_freeSlots.erase(m_freeSlots.lower_bound(slots), m_freeSlots.end());
  for (TBuffer& b : m_pool) {
    if (b.slot >= slots) b.slot = -1;
  }
}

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
  for (auto it = m_freeSlots.rbegin(); it != m_freeSlots.rend(); ++it) {
    if (m_freeSlotsRescanned) {
      WriteFreeSlot(*it, first);
    } else {
      uint8_t head[8] = {kFreeSlotMark, 0, 0, 0, 0, 0, 0, 0};
      LittleEndian::Store<int32_t>(head + 4, first);
      if (!m_file.WriteAt(int64_t(*it) * m_recordLength, head, sizeof head)) SlotError(*it);
      TBuffer& b = BufferFor(*it);
      if (b.slot == *it) std::memcpy(b.bytes.data(), head, sizeof head);
    }
    first = *it;
  }
  m_freeSlotsRescanned = false;
  return first;
}

void TmtbRecMgr::CheckFileSize() {
  int64_t size = m_file.Size();
  if (size != int64_t(m_slotCount) * m_recordLength) {
    throw EMiniTbRecMgrError(TableMessages::kMtdIo);
  }
}

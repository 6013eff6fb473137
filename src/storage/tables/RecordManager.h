// TmtbRecMgr: the record file (".MTD") of a table: fixed-length slots, the set of free slots,
// the record buffer pool, and a larger cache of the records index searches compare with. Reads
// of free or missing slots are refused, never returned. Every write of a slot passes here and
// updates or drops the cached copies of that slot, so no cache ever answers with old bytes.
#pragma once

#include "storage/tables/TableFile.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

inline constexpr uint8_t kFreeSlotMark = 0xFF;
inline constexpr int kSlotGrowth = 10;

class TmtbRecMgr {
public:
  TmtbRecMgr() = default;
  virtual ~TmtbRecMgr() = default;
  TmtbRecMgr(const TmtbRecMgr&) = delete;
  TmtbRecMgr& operator=(const TmtbRecMgr&) = delete;

  int RecordLength() const { return m_recordLength; }
  int32_t SlotCount() const { return m_slotCount; }
  int32_t FreeSlotCount() const { return int32_t(m_freeSlots.size()); }
  int32_t LiveRecordCount() const { return m_slotCount - FreeSlotCount(); }
  const std::set<int32_t>& FreeSlots() const { return m_freeSlots; }

  // The record in a live slot, through the buffer pool; valid until the next read. Refuses
  // slots outside the file and free slots with the record-file message.
  const uint8_t* ReadRecord(int32_t slot);
  void ReadRecordInto(int32_t slot, uint8_t* buffer);
  // The record in a live slot for a key comparison: the same bytes as ReadRecord, kept in the
  // comparison cache (a record looked up by key is met again and again at the top of every
  // search); valid until the next read. Refuses as ReadRecord does.
  const uint8_t* ReadRecordForCompare(int32_t slot);
  // The cached bytes of a live slot (pool or comparison cache), nullptr when it is not cached.
  // Refuses a cached free slot as ReadRecord does.
  const uint8_t* CachedRecord(int32_t slot);
  // The raw slot bytes, free or live.
  void ReadSlotRaw(int32_t slot, uint8_t* buffer);
  bool SlotIsFree(int32_t slot);

  // Keeps a slot's pool buffer from being reused until Release; a read that needs a pinned
  // buffer for another slot fails with the record-cache message.
  void Pin(int32_t slot);
  void Release(int32_t slot);

protected:
  bool OpenRecordFile(const std::string& path, TTableFile::TAccess access, int recordLength);
  void CloseRecordFile();
  TTableFile& RecordFile() { return m_file; }

  // Writes a whole slot image. A fresh record is written body first and its first byte last, so
  // a slot never looks live before its bytes are complete.
  void WriteSlot(int32_t slot, const uint8_t* image, bool fresh);
  void WriteFreeSlot(int32_t slot, int32_t next);
  // Appends kSlotGrowth free slots and adds them to the free set.
  void GrowRecordFile();
  void TruncateSlots(int32_t slots);
  // Follows the on-disk chain from `first` for at most `count` links. Returns false when a slot
  // on it is not marked free or is met twice; a link outside the file ends the chain.
  bool LoadFreeChain(int32_t first, int32_t count, bool strict);
  // Marks every slot whose first byte is the free mark as free; returns how many.
  int32_t RescanFreeSlots();
  // Rewrites every free slot ascending, each linked to the next; returns the first (-1 none).
  int32_t WriteFreeChain();
  void CheckFileSize();
  std::set<int32_t>& MutableFreeSlots() { return m_freeSlots; }
  void ForgetPool();
  [[noreturn]] void SlotError(int32_t slot) const;

private:
  struct TBuffer {
    int32_t slot = -1;
    int pins = 0;
    std::vector<uint8_t> bytes;
  };
  TBuffer& BufferFor(int32_t slot);
  void FillBuffers(int32_t slot);
  // The comparison cache: direct-mapped by slot, made on first use.
  int32_t* CompareLine(int32_t slot);
  uint8_t* CompareBytes(const int32_t* line);
  void DropCompareCache();

  TTableFile m_file;
  int m_recordLength = 0;
  int32_t m_slotCount = 0;
  std::set<int32_t> m_freeSlots;
  std::vector<TBuffer> m_pool;
  std::vector<int32_t> m_compareSlots;  // per line: the slot it holds, -1 none
  std::vector<uint8_t> m_compareBytes;  // per line: RecordLength bytes
  int32_t m_lastMiss = -2;
  int m_sequentialMisses = 0;
  bool m_freeSlotsRescanned = false;
  std::vector<uint8_t> m_freeImage;
};

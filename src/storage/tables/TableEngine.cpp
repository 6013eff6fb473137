// The table engine: opening with its repair and compaction steps, closing, walking, and the
// record changes that keep records, indexes and blobs consistent. Index 0's page 1 holds the
// table counters, the open-for-writing mark, and a one-record journal that makes the rewrite
// of a record lying across a 4096-byte boundary all-or-nothing.
#include "storage/tables/TableEngine.h"

#include "core/LittleEndian.h"
#include "storage/tables/TableErrors.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {
// Offsets in index 0's page 1: free-slot count, first free slot, next auto-increment value, and
// writer mark. Next is the journal slot, stored as slot+1 so that 0 means none. The journal image
// follows for RecordLength bytes.
constexpr int kPage1FreeCount = 0;
constexpr int kPage1FirstFree = 4;
constexpr int kPage1AutoInc = 8;
constexpr int kPage1WriterMark = 12;
constexpr int kPage1JournalSlot = 16;
constexpr int kPage1JournalImage = 20;
constexpr int32_t kWriterMark = 0x52574351;  // "QCWR"
// Only rewrites of a record that spans a boundary of this size are journalled.
constexpr int kOsPage = 4096;
}  // namespace

// Errors from Close are swallowed because a destructor must not throw; Close has already released
// the files.
TmtbDBEng::~TmtbDBEng() {
  try {
    Close();
  } catch (...) {
  }
}

// Every open step that fails comes here, so no file stays held. Codes: -1 definition file, -2
// definition contents, -3 record file, -4 indexes, -5 blobs, -6 repair, free chain or compaction.
int TmtbDBEng::Fail(int code, const std::string& why) {
  m_failure = why;
  ReleaseFiles();
  m_open = false;
  return code;
}

const TFieldDescriptor& TmtbDBEng::Field(int n) const {
  if (n < 0 || n >= FieldCount()) throw EMiniTbDBError(TableMessages::kFieldOutOfRange);
  return m_def.fields[size_t(n)];
}

const TIndexDescriptor& TmtbDBEng::IndexDescriptor(int n) const {
  if (n < 0 || n >= IndexCount()) throw EMiniTbDBError(TableMessages::kInvalidIndexNumber);
  return m_def.indexes[size_t(n)];
}

// The order matters: definition, record file, indexes, then page 1 of index 0. The writer mark is
// read before this open sets it. A writable open whose page 1 already carries the mark rebuilds
// instead of loading. A read-only open loads normally and tolerates a bad free chain.
int TmtbDBEng::Open(const std::string& path, bool readOnly) {
  Close();
  m_failure.clear();
  m_damaged = false;
  m_path = path;
  m_writable = !readOnly;
  auto access = readOnly ? TTableFile::TAccess::ReadOnly : TTableFile::TAccess::ReadWrite;
  if (!m_defFile.Open(path, access, !readOnly)) return Fail(-1, "definition file");
  try {
    m_def = TTableDefinition::Read(m_defFile);
  } catch (const EQuillcastError& e) {
    return Fail(-2, e.what());
  }
  m_autoIncField = -1;
  m_blobs.clear();
  for (int i = 0; i < FieldCount(); ++i) {
    char type = m_def.fields[size_t(i)].type;
    // Only the first 'A' field is counted up by the engine.
    if (type == 'A' && m_autoIncField < 0) m_autoIncField = i;
    if (IsBlobType(type)) m_blobs.push_back({i, m_def.fields[size_t(i)].offset});
  }
  if (!OpenRecordFile(ReplaceExtension(path, ".MTD"), access, m_def.recordLength)) {
    return Fail(-3, "record file");
  }
  try {
    OpenIndexes(access);
  } catch (const EQuillcastError& e) {
    return Fail(-4, e.what());
  }
  bool interrupted = false;
  try {
    const uint8_t* page1 = m_indexes.At(0).Page(1);
    m_page1.assign(page1, page1 + m_indexes.At(0).PageSize());
    interrupted = LittleEndian::Load<int32_t>(m_page1.data() + kPage1WriterMark) == kWriterMark;
    if (m_def.hasBlobs && !m_blobFile.Open(ReplaceExtension(path, ".blb"), access)) {
      return Fail(-5, "blob file");
    }
  } catch (const EQuillcastError& e) {
    return Fail(-5, e.what());
  }
  // These are read from the copy taken before the mark is stored. The mark sits at its own offset,
  // so storing it does not change them.
  const int32_t diskFreeCount = LittleEndian::Load<int32_t>(m_page1.data() + kPage1FreeCount);
  const int32_t diskFirstFree = LittleEndian::Load<int32_t>(m_page1.data() + kPage1FirstFree);
  m_nextAutoInc = LittleEndian::Load<int32_t>(m_page1.data() + kPage1AutoInc);
  if (m_writable) {
    // The mark is written right away. It stays in the file until Close clears it, so any crash
    // between now and then triggers repair at the next writable open.
    LittleEndian::Store<int32_t>(m_page1.data() + kPage1WriterMark, kWriterMark);
    try {
      m_indexes.At(0).WritePage(1, m_page1.data());
    } catch (const EQuillcastError& e) {
      return Fail(-4, e.what());
    }
  }
  bool repair = interrupted && m_writable;
  if (repair) {
    try {
      if (m_def.hasBlobs) m_blobFile.Load(false, false);
      RepairAfterInterruption();
    } catch (const EQuillcastError& e) {
      return Fail(-6, e.what());
    }
  } else {
    try {
      for (auto& index : m_indexes) index->Load(m_writable);
    } catch (const EQuillcastError& e) {
      return Fail(-4, e.what());
    }
    try {
      if (m_def.hasBlobs) m_blobFile.Load(m_writable, true);
    } catch (const EQuillcastError& e) {
      return Fail(-5, e.what());
    }
    // An exception while following the chain counts as a broken chain, just like a false return.
    bool chainSound = false;
    try {
      chainSound = LoadFreeChain(diskFirstFree, diskFreeCount, m_writable);
    } catch (const EQuillcastError&) {
    }
    if (!chainSound && m_writable) return Fail(-6, "broken chain of free slots");
  }
  try {
    // CompactRecords throws unless more than ten free slots are found and the live count equals
    // index 0's entry count. Either failure fails the open with -6.
    if (m_writable && FreeSlotCount() >= 21) CompactRecords();
  } catch (const EQuillcastError& e) {
    return Fail(-6, e.what());
  }
  m_open = true;
  m_indexes.SetCurrent(0);
  First();
  return 0;
}

// Index 0 must have at least three pages, since page 1 holds the table counters.
void TmtbDBEng::OpenIndexes(TTableFile::TAccess access) {
  m_indexes.Clear();
  for (int i = 0; i < IndexCount(); ++i) {
    auto index = std::make_unique<TIndex>(m_def, i, *this);
    if (!index->Open(m_path, access)) throw EMiniTbDBError("index files");
    m_indexes.Add(std::move(index));
  }
  if (m_indexes.At(0).PageCount() < 3) throw EMiniTbDBError("index 0 has no counters");
}

// The counters come from the free set in memory; the first free slot is the lowest one, or -1. The
// writer mark and journal are written as they stand in m_page1.
void TmtbDBEng::WritePage1() {
  LittleEndian::Store<int32_t>(m_page1.data() + kPage1FreeCount, FreeSlotCount());
  LittleEndian::Store<int32_t>(m_page1.data() + kPage1FirstFree,
                               FreeSlots().empty() ? -1 : *FreeSlots().begin());
  LittleEndian::Store<int32_t>(m_page1.data() + kPage1AutoInc, m_nextAutoInc);
  m_indexes.At(0).WritePage(1, m_page1.data());
}

// Example with L=100: slot 40 covers bytes 4000..4099 and crosses 4096, so it is journalled; slot
// 41 covers 4100..4199 and is not. Fresh records skip the journal, because WriteSlot writes their
// first byte last. If a crash follows the first page write, repair replays the image.
void TmtbDBEng::WriteRecord(int32_t slot, const uint8_t* image, bool fresh) {
  int L = RecordLength();
  int64_t start = int64_t(slot) * L;
  bool straddles = start / kOsPage != (start + L - 1) / kOsPage;
  bool journal = !fresh && straddles && kPage1JournalImage + L <= int(m_page1.size());
  if (!journal) {
    WriteSlot(slot, image, fresh);
    return;
  }
  LittleEndian::Store<int32_t>(m_page1.data() + kPage1JournalSlot, slot + 1);
  std::memcpy(m_page1.data() + kPage1JournalImage, image, size_t(L));
  WritePage1();
  WriteSlot(slot, image, false);
  LittleEndian::Store<int32_t>(m_page1.data() + kPage1JournalSlot, 0);
  WritePage1();
}

// ---- repair after an interrupted writer ----

void TmtbDBEng::RepairAfterInterruption() {
  // Runs with the writer mark still set; Close clears it. Steps: cut to whole slots, replay the
  // journal, rescan free marks, read every record at once, drop duplicate keys, raise the counter,
  // repair blobs, rebuild indexes. Example: a file of 1050 bytes with L=100 keeps 10 slots.
  const int L = RecordLength();
  int64_t size = RecordFile().Size();
  if (size < 0) throw EMiniTbRecMgrError(TableMessages::kMtdIo);
  TruncateSlots(int32_t(size / L));
  int32_t journalSlot = LittleEndian::Load<int32_t>(m_page1.data() + kPage1JournalSlot) - 1;
  if (journalSlot >= 0 && journalSlot < SlotCount() &&
      kPage1JournalImage + L <= int(m_page1.size())) {
    WriteSlot(journalSlot, m_page1.data() + kPage1JournalImage, false);
  }
  LittleEndian::Store<int32_t>(m_page1.data() + kPage1JournalSlot, 0);
  RescanFreeSlots();
  std::vector<uint8_t> records(static_cast<size_t>(SlotCount()) * size_t(L));
  if (!records.empty() && !RecordFile().ReadAt(0, records.data(), records.size())) {
    throw EMiniTbRecMgrError(TableMessages::kMtdIo);
  }
  std::vector<int32_t> live;
  for (int32_t s = 0; s < SlotCount(); ++s) {
    if (!FreeSlots().count(s)) live.push_back(s);
  }
  auto at = [&](int32_t s) { return records.data() + size_t(s) * size_t(L); };
  // A record moved by an interrupted compaction may exist twice: keep the lower copy.
  const TKeyComparer& primary = m_indexes.At(0).Comparer();
  // The sort is stable and live is ascending, so equal keys sit next to each other in slot order.
  // Example: if slots 3 and 17 hold the same key, slot 17 is freed.
  std::stable_sort(live.begin(), live.end(),
                   [&](int32_t a, int32_t b) { return primary.Compare(at(a), at(b)) < 0; });
  std::vector<int32_t> unique;
  for (int32_t s : live) {
    if (!unique.empty() && primary.Compare(at(unique.back()), at(s)) == 0) {
      int32_t drop = std::max(unique.back(), s);
      unique.back() = std::min(unique.back(), s);
      WriteFreeSlot(drop, -1);
      MutableFreeSlots().insert(drop);
      continue;
    }
    unique.push_back(s);
  }
  live = std::move(unique);
  if (m_autoIncField >= 0) {
    int64_t next = m_nextAutoInc;
    const TFieldDescriptor& f = m_def.fields[size_t(m_autoIncField)];
    for (int32_t s : live) {
      // Only present values count. The counter becomes the larger of its stored value and the
      // highest value plus one, capped at INT32_MAX.
      if (at(s)[m_autoIncField])
        next = std::max<int64_t>(next, int64_t(LittleEndian::Load<int32_t>(at(s) + f.offset)) + 1);
    }
    m_nextAutoInc = int32_t(std::min<int64_t>(next, INT32_MAX));
  }
  if (m_def.hasBlobs) RepairBlobs(records, live);
  RebuildIndexes(records, live);
  WritePage1();
}

// A chain that reads back gets its owner set to the slot. One that fails is cleared in both the
// record file and the buffer, so the index rebuild sees the cleared field. The blob free list is
// then rebuilt from the chains kept.
void TmtbDBEng::RepairBlobs(std::vector<uint8_t>& records, const std::vector<int32_t>& live) {
  const int L = RecordLength();
  std::vector<int32_t> firsts;
  for (int32_t s : live) {
    uint8_t* rec = records.data() + size_t(s) * size_t(L);
    bool changed = false;
    for (const TBlob& blob : m_blobs) {
      if (!rec[blob.field]) continue;
      int32_t first = LittleEndian::Load<int32_t>(rec + blob.offset);
      try {
        m_blobFile.Read(first);
        m_blobFile.SetOwner(first, s);
        firsts.push_back(first);
      } catch (const EBlobError&) {
        rec[blob.field] = 0;
        LittleEndian::Store<int32_t>(rec + blob.offset, 0);
        changed = true;
      }
    }
    if (changed) WriteRecord(s, rec, false);
  }
  m_blobFile.RebuildFreeList(firsts);
}

// Each index sorts by its own comparer. The stable sort keeps equal keys in slot order before the
// prefixes and the rebuild.
void TmtbDBEng::RebuildIndexes(const std::vector<uint8_t>& records, const std::vector<int32_t>& live) {
  const int L = RecordLength();
  auto at = [&](int32_t s) { return records.data() + size_t(s) * size_t(L); };
  for (auto& index : m_indexes) {
    const TKeyComparer& cmp = index->Comparer();
    std::vector<int32_t> order = live;
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return cmp.Compare(at(a), at(b)) < 0; });
    std::vector<std::array<uint8_t, kKeyPrefixSize>> prefixes(order.size());
    for (size_t i = 0; i < order.size(); ++i) cmp.BuildPrefix(at(order[i]), prefixes[i].data());
    index->Rebuild(order, prefixes);
  }
}

// ---- compaction of the record file at open ----

void TmtbDBEng::CompactRecords() {
  // Every live record at or beyond live+10 moves into the lowest free slot, and the file is then
  // cut to live+10. Example: 50 live records in 80 slots give limit 60, and records in slots
  // 60..79 move down. Ten free slots always remain below the limit. The old slot is freed only
  // after indexes and blob owners are repointed.
  int32_t found = RescanFreeSlots();
  int32_t live = SlotCount() - found;
  if (found <= 10 || live != m_indexes.At(0).EntryCount()) {
    throw EMiniTbRecMgrError(TableMessages::kMtdIo);
  }
  int32_t limit = live + 10;
  std::vector<uint8_t> rec(static_cast<size_t>(RecordLength()));
  for (int32_t s = limit; s < SlotCount(); ++s) {
    if (FreeSlots().count(s)) continue;
    int32_t target = *FreeSlots().begin();
    ReadRecordInto(s, rec.data());
    WriteSlot(target, rec.data(), true);
    MutableFreeSlots().erase(target);
    for (auto& index : m_indexes) {
      TIndexPos pos = index->Find(rec.data(), s);
      index->Repoint(pos, target, rec.data());
    }
    for (const TBlob& blob : m_blobs) {
      if (rec[size_t(blob.field)])
        m_blobFile.SetOwner(LittleEndian::Load<int32_t>(rec.data() + blob.offset), target);
    }
    WriteFreeSlot(s, -1);
    MutableFreeSlots().insert(s);
  }
  TruncateSlots(limit);
}

// ---- close ----

// Every file is released (and with it the writer lock) even when a closing write fails; the
// failure is passed on. A write that failed leaves the open-for-writing mark in place.
void TmtbDBEng::Close() {
  // m_open is cleared first, so a second Close does nothing, even after a throw.
  if (!m_open) return;
  m_open = false;
  m_slot = -1;
  m_editOld.clear();
  try {
    WriteOnClose();
  } catch (...) {
    ReleaseFiles();
    throw;
  }
  ReleaseFiles();
}

// Closes without writing, in the order blobs, indexes, record file, definition.
void TmtbDBEng::ReleaseFiles() {
  m_blobFile.Close(false, nullptr);
  m_indexes.Clear();
  CloseRecordFile();
  m_defFile.Close();
}

// Blob compaction runs first; its callback rewrites records whose chain moved. Then come the free
// chain, the other indexes and index 0's free pages. Page 1 is written last. A throw before that
// leaves the writer mark on disk, and so does damage seen during this session.
void TmtbDBEng::WriteOnClose() {
  if (m_writable) {
    if (m_def.hasBlobs) {
      m_blobFile.Close(true, [this](int32_t slot, int field, int32_t from, int32_t to) {
        BlobMoved(slot, field, from, to);
      });
    }
    WriteFreeChain();
    for (auto& index : m_indexes) {
      if (index->Number() != 0) index->Close(true);
    }
    m_indexes.At(0).WriteFreePageChain();
    if (!m_damaged) LittleEndian::Store<int32_t>(m_page1.data() + kPage1WriterMark, 0);
    LittleEndian::Store<int32_t>(m_page1.data() + kPage1JournalSlot, 0);
    WritePage1();
    m_indexes.At(0).Close(false);
  } else {
    if (m_def.hasBlobs) m_blobFile.Close(false, nullptr);
    for (auto& index : m_indexes) index->Close(false);
  }
}

// Reports that no longer match are ignored: a slot that is out of range or free, a field that is
// not a blob, an absent value, or a value that is not `from`.
void TmtbDBEng::BlobMoved(int32_t slot, int field, int32_t from, int32_t to) {
  if (slot < 0 || slot >= SlotCount() || SlotIsFree(slot) || field < 0 || field >= FieldCount()) {
    return;
  }
  std::vector<uint8_t> rec(static_cast<size_t>(RecordLength()));
  ReadRecordInto(slot, rec.data());
  const TFieldDescriptor& f = m_def.fields[size_t(field)];
  if (!IsBlobType(f.type) || !rec[size_t(field)] ||
      LittleEndian::Load<int32_t>(rec.data() + f.offset) != from)
    return;
  LittleEndian::Store<int32_t>(rec.data() + f.offset, to);
  WriteRecord(slot, rec.data(), false);
}

// ---- walking ----

void TmtbDBEng::SetCurrentIndex(int n) {
  // The current record stays current in the new order; with none, the first record of the new
  // index is taken.
  int32_t slot = m_slot;
  m_indexes.SetCurrent(n);
  if (slot >= 0) {
    Reposition(slot, 0);
  } else {
    First();
  }
}

// With an empty index there is no current record and false is returned.
bool TmtbDBEng::First() {
  TIndex& index = m_indexes.Current();
  if (index.EntryCount() == 0) {
    m_slot = -1;
    return false;
  }
  m_pos = index.First();
  m_slot = index.RecordAt(m_pos);
  return true;
}

bool TmtbDBEng::Last() {
  TIndex& index = m_indexes.Current();
  if (index.EntryCount() == 0) {
    m_slot = -1;
    return false;
  }
  m_pos = index.Last();
  m_slot = index.RecordAt(m_pos);
  return true;
}

// The position changes only when a step exists, so at either end the current record is kept.
bool TmtbDBEng::Next() {
  if (m_slot < 0) return false;
  TIndex& index = m_indexes.Current();
  TIndexPos pos = m_pos;
  if (!index.Next(pos)) return false;
  m_pos = pos;
  m_slot = index.RecordAt(m_pos);
  return true;
}

bool TmtbDBEng::Prior() {
  if (m_slot < 0) return false;
  TIndex& index = m_indexes.Current();
  TIndexPos pos = m_pos;
  if (!index.Prior(pos)) return false;
  m_pos = pos;
  m_slot = index.RecordAt(m_pos);
  return true;
}

int64_t TmtbDBEng::Count() { return m_indexes.Current().EntryCount(); }

// The position is 1-based, with 0 when there is no current record.
int64_t TmtbDBEng::Position() {
  if (m_slot < 0) return 0;
  return m_indexes.Current().PositionOf(m_pos) + 1;
}

// The position is 1-based; an out-of-range value leaves the current record unchanged.
bool TmtbDBEng::MoveToPosition(int64_t position) {
  TIndex& index = m_indexes.Current();
  if (position < 1 || position > index.EntryCount()) return false;
  m_pos = index.AtPosition(position - 1);
  m_slot = index.RecordAt(m_pos);
  return true;
}

// Find is given the slot as well as the record, so among equal keys in a secondary index the entry
// of this exact slot is found.
bool TmtbDBEng::GotoSlot(int32_t slot) {
  if (slot < 0 || slot >= SlotCount() || SlotIsFree(slot)) return false;
  std::vector<uint8_t> rec(static_cast<size_t>(RecordLength()));
  ReadRecordInto(slot, rec.data());
  m_pos = m_indexes.Current().Find(rec.data(), slot);
  m_slot = slot;
  return true;
}

// A miss leaves the current record unchanged.
bool TmtbDBEng::Seek(const uint8_t* search) {
  TIndex& index = m_indexes.Current();
  TIndexPos pos = index.Seek(search, nullptr);
  if (!index.Valid(pos)) return false;
  m_pos = pos;
  m_slot = index.RecordAt(pos);
  return true;
}

// Searches any index without moving the current record; -1 when nothing is found.
int32_t TmtbDBEng::SeekSlot(int n, const uint8_t* search) {
  TIndex& index = m_indexes.At(size_t(n));
  TIndexPos pos = index.Seek(search, nullptr);
  return index.Valid(pos) ? index.RecordAt(pos) : -1;
}

// The pointer comes from the buffer pool and is valid until the next read.
const uint8_t* TmtbDBEng::CurrentRecord() {
  RequireCurrent();
  return ReadRecord(m_slot);
}

// After a change: back on the slot when it still holds a record, else on the record now at
// the given position (or the last one).
void TmtbDBEng::Reposition(int32_t slot, int64_t fallbackPosition) {
  if (slot >= 0 && GotoSlot(slot)) return;
  TIndex& index = m_indexes.Current();
  if (index.EntryCount() == 0) {
    m_slot = -1;
    return;
  }
  // The fallback is clamped into 1..count, so any value, even 0, lands on a record.
  MoveToPosition(std::clamp<int64_t>(fallbackPosition, 1, index.EntryCount()));
}

// ---- changes ----

void TmtbDBEng::RequireWritable() const {
  if (!m_open || !m_writable) throw EMiniTbDBError(TableMessages::kInternalTableOp);
}

void TmtbDBEng::RequireCurrent() const {
  if (m_slot < 0) throw EMiniTbDBError(TableMessages::kRangeEmpty);
}

// The snapshot is the old image that Update compares and restores from. It is dropped by Update,
// DeleteEntries and ResetTable.
void TmtbDBEng::BeginEdit() {
  RequireCurrent();
  m_editOld.assign(ReadRecord(m_slot), ReadRecord(m_slot) + RecordLength());
  m_editSlot = m_slot;
}

// Non-blob fields and tables without blobs are skipped. A new chain is owned by the slot and
// field. When old is given and had a value, the previous chain goes into replaced for the caller
// to free later. A negative first block marks the field absent.
void TmtbDBEng::WriteBlobs(uint8_t* record, int32_t slot, const TBlobValues& blobs,
                           std::vector<int32_t>* replaced, const uint8_t* old) {
  for (const auto& [field, bytes] : blobs) {
    const TFieldDescriptor& f = Field(field);
    if (!IsBlobType(f.type) || !m_def.hasBlobs) continue;
    if (old && old[field]) replaced->push_back(LittleEndian::Load<int32_t>(old + f.offset));
    int32_t first = m_blobFile.Write(bytes, slot, field);
    record[field] = first >= 0 ? 1 : 0;
    LittleEndian::Store<int32_t>(record + f.offset, first >= 0 ? first : 0);
  }
}

void TmtbDBEng::FreeBlobs(const uint8_t* record) {
  for (const TBlob& blob : m_blobs) {
    if (record[blob.field]) m_blobFile.Free(LittleEndian::Load<int32_t>(record + blob.offset));
  }
}

// Takes out the entries an interrupted insert made for a slot whose record was never written.
// The entries are found by slot, as a search by key would read that record.
void TmtbDBEng::UndoInsertEntries(size_t entered, int32_t slot) {
  for (size_t i = 0; i < entered && i < m_indexes.Count(); ++i) {
    try {
      m_indexes.At(i).RemoveSlot(slot);
    } catch (const EQuillcastError&) {
      // The crash mark left at Close makes the next writer rebuild this index.
    }
  }
}

// The lowest free slot is used, so with free {4, 9} the record lands in slot 4. The auto-increment
// field and missing blobs are stamped before the index inserts, so the keys match what is written.
// The record is written last, fresh, and only then does the slot leave the free set.
int32_t TmtbDBEng::Insert(uint8_t* record, const TBlobValues& blobs) {
  RequireWritable();
  int32_t before = m_slot;
  CheckFileSize();
  if (FreeSlots().empty()) GrowRecordFile();
  int32_t slot = *FreeSlots().begin();
  if (m_autoIncField >= 0) {
    record[m_autoIncField] = 1;
    LittleEndian::Store<int32_t>(record + m_def.fields[size_t(m_autoIncField)].offset, m_nextAutoInc);
  }
  for (const TBlob& blob : m_blobs) {
    if (!blobs.count(blob.field)) {
      record[blob.field] = 0;
      LittleEndian::Store<int32_t>(record + blob.offset, 0);
    }
  }
  size_t entered = 0;
  try {
    for (auto& index : m_indexes) {
      index->Insert(record, slot);
      ++entered;
    }
    WriteBlobs(record, slot, blobs, nullptr, nullptr);
    WriteRecord(slot, record, true);
  } catch (const EDuplicateKeyError&) {
    // Only the primary index refuses, before writing anything.
    if (entered > 0) m_damaged = true;
    // On a duplicate no index has been entered. Any later failure marks the table damaged, so the
    // next writable open rebuilds it.
    UndoInsertEntries(entered, slot);
    Reposition(before, 1);
    throw;
  } catch (...) {
    m_damaged = true;
    UndoInsertEntries(m_indexes.Count(), slot);
    Reposition(before, 1);
    throw;
  }
  MutableFreeSlots().erase(slot);
  if (m_autoIncField >= 0) {
    // Page 1 is written here only to persist the counter; the free count also goes out with it.
    ++m_nextAutoInc;
    WritePage1();
  }
  Reposition(slot, 1);
  return slot;
}

// The BeginEdit snapshot is used when it belongs to this slot; otherwise one is taken now. The
// auto-increment value and any blob not supplied are copied from it, so the caller cannot change
// them. The duplicate check runs before any write, and only when the primary key changes.
void TmtbDBEng::Update(uint8_t* record, const TBlobValues& blobs) {
  RequireWritable();
  RequireCurrent();
  int32_t slot = m_slot;
  CheckFileSize();
  if (m_editSlot != slot || m_editOld.empty()) BeginEdit();
  const uint8_t* old = m_editOld.data();
  if (m_autoIncField >= 0) {
    const TFieldDescriptor& f = m_def.fields[size_t(m_autoIncField)];
    record[m_autoIncField] = old[m_autoIncField];
    std::memcpy(record + f.offset, old + f.offset, 4);
  }
  for (const TBlob& blob : m_blobs) {
    if (!blobs.count(blob.field)) {
      record[blob.field] = old[blob.field];
      std::memcpy(record + blob.offset, old + blob.offset, 4);
    }
  }
  TIndex& primary = m_indexes.At(0);
  if (primary.Comparer().Compare(old, record) != 0) {
    bool equal = false;
    TIndexPos pos = primary.Seek(record, &equal);
    if (equal && primary.RecordAt(pos) != slot) {
      throw EDuplicateKeyError(TableMessages::kDuplicateKey);
    }
  }
  try {
    UpdateEntries(record, blobs, old, slot);
  } catch (...) {
    m_damaged = true;
    throw;
  }
  m_editOld.clear();
  m_editSlot = -1;
  Reposition(slot, 1);
}

// An index whose key changed loses its entry before the record is rewritten and regains it after.
// A big-page index with an unchanged key but different prefix bytes has its entry repointed to
// refresh the stored prefix. Replaced chains are freed last, so the record never points at a freed
// chain.
void TmtbDBEng::UpdateEntries(uint8_t* record, const TBlobValues& blobs, const uint8_t* old, int32_t slot) {
  std::vector<bool> moved(m_indexes.Count()), restamped(m_indexes.Count());
  for (size_t i = 0; i < m_indexes.Count(); ++i) {
    const TKeyComparer& cmp = m_indexes.At(i).Comparer();
    moved[i] = cmp.Compare(old, record) != 0;
    if (!moved[i] && m_indexes.At(i).BigPages()) {
      uint8_t a[kKeyPrefixSize], b[kKeyPrefixSize];
      cmp.BuildPrefix(old, a);
      cmp.BuildPrefix(record, b);
      restamped[i] = std::memcmp(a, b, kKeyPrefixSize) != 0;
    }
  }
  for (size_t i = 0; i < m_indexes.Count(); ++i) {
    if (moved[i]) m_indexes.At(i).Remove(old, slot);
  }
  std::vector<int32_t> replaced;
  WriteBlobs(record, slot, blobs, &replaced, old);
  WriteRecord(slot, record, false);
  for (size_t i = 0; i < m_indexes.Count(); ++i) {
    TIndex& index = m_indexes.At(i);
    if (moved[i]) index.Insert(record, slot);
    if (restamped[i]) index.Repoint(index.Find(record, slot), slot, record);
  }
  for (int32_t first : replaced) m_blobFile.Free(first);
}

// Deleting the last live record resets the whole table but keeps the auto-increment counter, so
// old values are not handed out again.
void TmtbDBEng::Delete() {
  RequireWritable();
  RequireCurrent();
  CheckFileSize();
  int32_t slot = m_slot;
  try {
    if (LiveRecordCount() == 1) {
      ResetTable(true);
    } else {
      DeleteEntries(slot);
    }
  } catch (...) {
    m_damaged = true;
    throw;
  }
}

// The entry position Remove returns for the current index becomes the new current record. The slot
// is marked free on disk before it joins the free set, and its blobs are freed after. More than
// one record was live, so the index is not empty afterwards.
void TmtbDBEng::DeleteEntries(int32_t slot) {
  std::vector<uint8_t>& rec = m_scratch;
  rec.resize(size_t(RecordLength()));
  ReadRecordInto(slot, rec.data());
  TIndexPos following{};
  for (auto& index : m_indexes) {
    TIndexPos after = index->Remove(rec.data(), slot);
    if (index.get() == &m_indexes.Current()) following = after;
  }
  WriteFreeSlot(slot, -1);
  MutableFreeSlots().insert(slot);
  if (m_def.hasBlobs) FreeBlobs(rec.data());
  m_editOld.clear();
  // The record that followed becomes current, or the new last one.
  TIndex& current = m_indexes.Current();
  m_pos = current.Valid(following) ? following : current.Last();
  m_slot = current.RecordAt(m_pos);
}

// Unlike Delete, this starts the auto-increment counter again at 0.
void TmtbDBEng::Empty() {
  RequireWritable();
  try {
    ResetTable(false);
  } catch (...) {
    m_damaged = true;
    throw;
  }
}

// After this call there are zero slots, pooled copies are dropped, and indexes and blobs are
// emptied. The journal is cleared, and page 1 records a free count of 0 and first free slot -1.
void TmtbDBEng::ResetTable(bool keepCounter) {
  TruncateSlots(0);
  MutableFreeSlots().clear();
  ForgetPool();
  for (auto& index : m_indexes) index->Reset();
  if (m_def.hasBlobs) m_blobFile.Reset();
  if (!keepCounter) m_nextAutoInc = 0;
  LittleEndian::Store<int32_t>(m_page1.data() + kPage1JournalSlot, 0);
  WritePage1();
  m_slot = -1;
  m_editOld.clear();
}

// Returns an empty string for a field that is not a blob, an absent value, or a table without a
// blob file.
std::string TmtbDBEng::ReadBlob(const uint8_t* record, int field) {
  const TFieldDescriptor& f = Field(field);
  if (!IsBlobType(f.type) || !record[field] || !m_def.hasBlobs) return {};
  return m_blobFile.Read(LittleEndian::Load<int32_t>(record + f.offset));
}

// ---- verification ----

std::vector<std::string> TmtbDBEng::Verify() {
  // Collects messages rather than throwing. It checks the file size, that free marks agree with
  // the free set, and that the counter is above the highest stored value. The live-slot map and
  // the blob owner map (first block to slot and field) are then handed to each index and to the
  // blob file.
  std::vector<std::string> problems;
  if (!m_open) return {"table is not open"};
  if (RecordFile().Size() != int64_t(SlotCount()) * RecordLength()) {
    problems.push_back("record file size is not the slot count times the record length");
  }
  std::vector<bool> live(size_t(SlotCount()), false);
  std::vector<uint8_t> raw(static_cast<size_t>(RecordLength()));
  int64_t liveCount = 0;
  int32_t maxAuto = -1;
  bool anyAuto = false;
  std::map<int32_t, std::pair<int32_t, int>> owners;
  for (int32_t s = 0; s < SlotCount(); ++s) {
    ReadSlotRaw(s, raw.data());
    bool marked = raw[0] == kFreeSlotMark;
    bool listed = FreeSlots().count(s) != 0;
    if (marked != listed) {
      problems.push_back("slot " + std::to_string(s) + (listed ? " listed free but holds a record"
                                                               : " marked free but not listed"));
    }
    if (marked) continue;
    live[size_t(s)] = true;
    ++liveCount;
    if (m_autoIncField >= 0 && raw[size_t(m_autoIncField)]) {
      int32_t v = LittleEndian::Load<int32_t>(raw.data() + m_def.fields[size_t(m_autoIncField)].offset);
      maxAuto = anyAuto ? std::max(maxAuto, v) : v;
      anyAuto = true;
    }
    for (const TBlob& blob : m_blobs) {
      if (raw[size_t(blob.field)])
        owners[LittleEndian::Load<int32_t>(raw.data() + blob.offset)] = {s, blob.field};
    }
  }
  if (anyAuto && int64_t(m_nextAutoInc) <= int64_t(maxAuto)) {
    problems.push_back("auto-increment counter not above the highest stored value");
  }
  for (auto& index : m_indexes) index->Verify(live, liveCount, problems);
  if (m_def.hasBlobs) m_blobFile.Verify(owners, problems);
  return problems;
}

// Searching, inserting and removing index entries; page splits at 251 entries (8 in the small
// format), release of emptied pages, and directory maintenance. Comparisons use a record the
// record manager holds in memory, else the key prefix, and read the entry's record only when
// the prefix cannot decide.
#include "storage/tables/TableIndex.h"

#include "storage/tables/RecordManager.h"
#include "core/LittleEndian.h"
#include "storage/tables/TableErrors.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {
// Page layout: the entry count as a little-endian int32 at byte 0, entry i's record slot at
// 4*(i+1), and, in the big layout, its key prefix at 1024 + kKeyPrefixSize*i. Even at 250 entries
// the slots end at byte 1004, below this area.
constexpr int kPrefixArea = 1024;

inline int32_t EntriesOn(const uint8_t* page) { return LittleEndian::Load<int32_t>(page); }
inline int32_t PageRecord(const uint8_t* page, int32_t i) {
  return LittleEndian::Load<int32_t>(page + 4 * (i + 1));
}
inline const uint8_t* PagePrefix(const uint8_t* page, int32_t i) {
  return page + kPrefixArea + kKeyPrefixSize * i;
}

// Every structural inconsistency found while loading or searching raises this one message.
[[noreturn]] void Corrupt() { throw EMiniTbDBError(TableMessages::kIndexCorrupt); }
}  // namespace

TIndex::TIndex(const TTableDefinition& definition, int number, TmtbRecMgr& records)
    : m_definition(definition), m_number(number), m_records(records),
      m_comparer(definition, number) {
  // Level 30 and above selects the big layout, with key prefixes and a TKeyBufSecondIndex
  // directory. Lower levels use 7-entry pages without prefixes and a TIndex2V1 directory.
  bool big = definition.Level() >= 30;
  if (big) {
    m_dir = std::make_unique<TKeyBufSecondIndex>();
  } else {
    m_dir = std::make_unique<TIndex2V1>();
  }
  // A page splits on the insert that would exceed the maximum: 250+1 entries leave 125 on the old
  // page and 126 on the new one; 7+1 leave 4 and 4.
  m_maxEntries = big ? 250 : 7;
  m_keepOnSplit = big ? 125 : 4;
}

// Index 0 is "a", index 1 is "b", and so on.
std::string TIndex::Name() const {
  return std::string(1, char('a' + m_number));
}

bool TIndex::Open(const std::string& definitionPath, TTableFile::TAccess access) {
  bool big = m_definition.Level() >= 30;
  // For "t.mtd" and index 1 the base is "t.mb", giving the page file "t.mb1" and the directory
  // file "t.mb2". If the page file fails, the directory is never opened.
  std::string base = ReplaceExtension(definitionPath, ".m" + Name());
  return OpenPageFile(base + "1", access, big) && m_dir->Open(base + "2", access);
}

void TIndex::Close(bool writable) {
  // Only a writer stores the free page chain before closing.
  if (writable) WriteFreePageChain();
  ClosePageFile();
  m_dir->Close();
}

void TIndex::Load(bool writable) {
  m_dir->Load();
  std::set<int32_t> seen;
  m_total = 0;
  for (size_t e = 0; e < m_dir->Count(); ++e) {
    TDirEntry& entry = m_dir->At(e);
    // Each directory entry must name a distinct page, from 2 up and inside the file; pages 0 and 1
    // never hold entries.
    if (entry.page < 2 || entry.page >= PageCount() || !seen.insert(entry.page).second) Corrupt();
    const uint8_t* page = Page(entry.page);
    int32_t count = EntriesOn(page);
    // The one form allowed to have an empty page is an index whose only directory entry names a
    // page with no entries. Every other page must hold 1 to m_maxEntries entries and begin with
    // the slot the directory names.
    bool emptyIndex = m_dir->Count() == 1 && count == 0;
    if (!emptyIndex && (count < 1 || count > m_maxEntries)) Corrupt();
    if (!emptyIndex && PageRecord(page, 0) != entry.firstRecord) Corrupt();
    // The cached count is taken from the page itself.
    entry.count = count;
    m_total += count;
  }
  if (!writable) {
    LoadFreePageChain();  // for verification only; a reader never allocates pages
    return;
  }
  // Every page outside the directory, apart from the two header pages, should be on the free
  // chain. For example, 10 pages and 6 directory entries expect 2 free pages. An unreadable chain
  // or a wrong length makes the free set be rebuilt from the directory.
  int32_t expectedFree = PageCount() - int32_t(m_dir->Count()) - 2;
  if (!LoadFreePageChain() || int32_t(FreePages().size()) != expectedFree) RepairFreePages();
  // More than five free pages makes the file be compacted.
  if (FreePages().size() > 5) CompactPages();
}

// Every page from 2 on that the directory does not name is free.
void TIndex::RepairFreePages() {
  std::set<int32_t> used;
  for (size_t e = 0; e < m_dir->Count(); ++e) used.insert(m_dir->At(e).page);
  std::set<int32_t> free;
  for (int32_t p = 2; p < PageCount(); ++p) {
    if (!used.count(p)) free.insert(p);
  }
  SetFreePages(std::move(free));
  // The new chain is written at once, so the file agrees with the set in memory.
  WriteFreePageChain();
}

// Moves the last used pages into free pages below them, then keeps kPageGrowth free pages.
void TIndex::CompactPages() {
  // Directory entries are visited from the highest page number down.
  std::vector<size_t> byPage(m_dir->Count());
  for (size_t e = 0; e < byPage.size(); ++e) byPage[e] = e;
  std::sort(byPage.begin(), byPage.end(),
            [&](size_t a, size_t b) { return m_dir->At(a).page > m_dir->At(b).page; });
  std::set<int32_t> free = FreePages();
  std::vector<uint8_t> copy(static_cast<size_t>(PageSize()));
  for (size_t e : byPage) {
    TDirEntry& entry = m_dir->At(e);
    // Moving stops once the lowest free page lies above the page in hand. Example: used pages 2,
    // 3, 7 and 9 with free pages 4, 5, 6 and 8 move 9 to 4 and 7 to 5. Page 3 then stays, because
    // the lowest free page is 6. The file is then cut to 4+2 = 6 pages.
    if (free.empty() || *free.begin() > entry.page) break;
    int32_t target = *free.begin();
    free.erase(free.begin());
    std::memcpy(copy.data(), Page(entry.page), copy.size());
    // The copy is written before the directory entry is changed to name it, so the directory never
    // names a page that has not been filled yet.
    WritePage(target, copy.data());
    free.insert(entry.page);
    entry.page = target;
    m_dir->Update(e);
  }
  // The file is cut to the directory's page count plus the two header pages. Then kPageGrowth
  // zeroed pages are appended, and they become the whole free set.
  int32_t used = int32_t(m_dir->Count()) + 2;
  SetFreePages({});
  TruncatePages(used);
  std::set<int32_t> fresh;
  std::vector<uint8_t> empty(size_t(PageSize()), 0);
  for (int i = 0; i < kPageGrowth; ++i) {
    WritePage(used + i, empty.data());
    fresh.insert(used + i);
  }
  SetFreePages(std::move(fresh));
  WriteFreePageChain();
}

// A record already in memory decides at once; otherwise the prefix is tried before the record
// is read (into the comparison cache, where the entries at the top of every search stay).
int TIndex::Compare(const uint8_t* search, const uint8_t* prefix, int32_t slot) {
  // Returns the sign of search against the entry's record, positive when the search sorts after
  // it. A record the record manager already holds decides without using the prefix.
  if (const uint8_t* cached = m_records.CachedRecord(slot)) return m_comparer.Compare(search, cached);
  if (prefix) {
    int c = m_comparer.CompareWithPrefix(search, prefix);
    // Only an undecided prefix comparison costs a record read.
    if (c != TKeyComparer::kUndecided) return c;
  }
  return m_comparer.Compare(search, m_records.ReadRecordForCompare(slot));
}

TIndexPos TIndex::Seek(const uint8_t* search, bool* equal) {
  bool big = BigPages();
  size_t lo = 0, hi = m_dir->Count();
  while (lo < hi) {  // directory entries below lo start before the search record
    size_t mid = (lo + hi) / 2;
    const TDirEntry& entry = m_dir->At(mid);
    // An entry with no records (only in an empty index) counts as below the search, so lo passes
    // it. The small layout passes no prefix, so every comparison there reads or finds the record
    // itself.
    int c = entry.count == 0 ? -1 : Compare(search, big ? entry.prefix.data() : nullptr, entry.firstRecord);
    if (c > 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  TIndexPos pos{0, 0};
  // When lo is 0, the search sorts at or before the first entry of the first page, and the
  // position stays {0, 0}.
  if (lo > 0) {
    size_t d = lo - 1;
    const uint8_t* page = Page(m_dir->At(d).page);
    int32_t count = m_dir->At(d).count;
    // The search begins at entry 1 because entry 0 is the directory's first record, already known
    // to be below the search. a ends on the first entry not below the search, or on count when
    // every entry is below it.
    int32_t a = 1, b = count;
    while (a < b) {
      int32_t mid = (a + b) / 2;
      int c = Compare(search, big ? PagePrefix(page, mid) : nullptr, PageRecord(page, mid));
      if (c > 0) {
        a = mid + 1;
      } else {
        b = mid;
      }
      page = Page(m_dir->At(d).page);
    }
    pos = {int32_t(d), a};
    // When all of page d is below the search, the answer is the next page's entry 0. On the last
    // page it stays {d, count}, one past the end, which Valid rejects.
    if (a == count && d + 1 < m_dir->Count()) pos = {int32_t(d + 1), 0};
  }
  if (equal) {
    *equal = false;
    // A position past the end reports no equal key.
    if (Valid(pos)) {
      const uint8_t* page = Page(m_dir->At(size_t(pos.dir)).page);
      int32_t slot = PageRecord(page, pos.entry);
      *equal = Compare(search, big ? PagePrefix(page, pos.entry) : nullptr, slot) == 0;
    }
  }
  return pos;
}

TIndexPos TIndex::Find(const uint8_t* record, int32_t slot) {
  bool equal = false;
  TIndexPos pos = Seek(record, &equal);
  // Insert refuses equal keys, so the entry found by Seek is the only one that can name this
  // record. Both the key and the slot must match.
  if (!equal || RecordAt(pos) != slot) throw EMiniTbDBError(TableMessages::kInternalTableOp);
  return pos;
}

bool TIndex::Valid(const TIndexPos& pos) const {
  return pos.dir >= 0 && size_t(pos.dir) < m_dir->Count() && pos.entry >= 0 &&
         pos.entry < Count(size_t(pos.dir));
}

int32_t TIndex::RecordAt(const TIndexPos& pos) {
  if (!Valid(pos)) throw EMiniTbDBError(TableMessages::kSearchFailed);
  return PageRecord(Page(m_dir->At(size_t(pos.dir)).page), pos.entry);
}

// This expects at least one directory entry. In an empty index the result is {0, -1}.
TIndexPos TIndex::Last() const {
  size_t d = m_dir->Count() - 1;
  return {int32_t(d), Count(d) - 1};
}

// At the end of the index, Next returns false and leaves pos unchanged; otherwise it crosses to
// entry 0 of the next page.
bool TIndex::Next(TIndexPos& pos) const {
  TIndexPos p = pos;
  if (++p.entry >= Count(size_t(p.dir))) {
    if (size_t(p.dir) + 1 >= m_dir->Count()) return false;
    p = {p.dir + 1, 0};
  }
  pos = p;
  return true;
}

bool TIndex::Prior(TIndexPos& pos) const {
  TIndexPos p = pos;
  if (--p.entry < 0) {
    if (p.dir == 0) return false;
    p.dir -= 1;
    p.entry = Count(size_t(p.dir)) - 1;
  }
  pos = p;
  return true;
}

// Positions count from 0 over the entries of all earlier pages. With pages of 125 and 126 entries,
// {1, 3} gives 128.
int64_t TIndex::PositionOf(const TIndexPos& pos) const {
  int64_t n = 0;
  for (int32_t d = 0; d < pos.dir; ++d) n += Count(size_t(d));
  return n + pos.entry;
}

// A position at or beyond the total gives {Count(), 0}, which Valid rejects.
TIndexPos TIndex::AtPosition(int64_t position) const {
  int64_t rest = position;
  for (size_t d = 0; d < m_dir->Count(); ++d) {
    if (rest < Count(d)) return {int32_t(d), int32_t(rest)};
    rest -= Count(d);
  }
  return {int32_t(m_dir->Count()), 0};
}

TIndex::TEntries TIndex::ReadEntries(int32_t pageNumber) {
  const uint8_t* page = Page(pageNumber);
  TEntries out;
  // The count is clamped so that a damaged count cannot read past the page's entries.
  int32_t count = std::clamp(EntriesOn(page), 0, m_maxEntries);
  out.records.resize(size_t(count));
  out.prefixes.resize(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    out.records[size_t(i)] = PageRecord(page, i);
    if (BigPages()) std::memcpy(out.prefixes[size_t(i)].data(), PagePrefix(page, i), kKeyPrefixSize);
  }
  return out;
}

void TIndex::WriteEntries(int32_t pageNumber, const TEntries& entries, size_t from, size_t to) {
  std::vector<uint8_t> page(size_t(PageSize()), 0);
  // The page image starts zeroed, so the bytes past the last entry stay zero, as ShiftEntries also
  // keeps them.
  LittleEndian::Store<int32_t>(page.data(), int32_t(to - from));
  for (size_t i = from; i < to; ++i) {
    LittleEndian::Store<int32_t>(page.data() + 4 * (i - from + 1), entries.records[i]);
    if (BigPages()) {
      std::memcpy(page.data() + kPrefixArea + kKeyPrefixSize * (i - from),
                  entries.prefixes[i].data(), kKeyPrefixSize);
    }
  }
  WritePage(pageNumber, page.data());
}

// Copies the page's first slot and prefix into directory entry d and stores it. An emptied page
// gets -1 and a zero prefix.
void TIndex::RefreshDirHead(size_t d) {
  TDirEntry& entry = m_dir->At(d);
  const uint8_t* page = Page(entry.page);
  if (entry.count == 0) {
    entry.firstRecord = -1;
    entry.prefix.fill(0);
  } else {
    entry.firstRecord = PageRecord(page, 0);
    if (BigPages()) std::memcpy(entry.prefix.data(), PagePrefix(page, 0), kKeyPrefixSize);
  }
  m_dir->Update(d);
}

// Inserts (slot, prefix) at `at` or removes the entry at `at` in a page image, keeping the
// bytes past the last entry zero.
void TIndex::ShiftEntries(uint8_t* page, int32_t at, bool insert, int32_t slot, const uint8_t* prefix) {
  int32_t count = EntriesOn(page);
  uint8_t* records = page + 4;
  uint8_t* prefixes = page + kPrefixArea;
  bool big = BigPages();
  if (insert) {
    // Entries from at to count-1 move up one place: with count 3 and at 1, entries 1 and 2 become
    // 2 and 3.
    std::memmove(records + 4 * (at + 1), records + 4 * at, size_t(4 * (count - at)));
    LittleEndian::Store<int32_t>(records + 4 * at, slot);
    if (big) {
      std::memmove(prefixes + kKeyPrefixSize * (at + 1), prefixes + kKeyPrefixSize * at,
                   size_t(kKeyPrefixSize * (count - at)));
      std::memcpy(prefixes + kKeyPrefixSize * at, prefix, kKeyPrefixSize);
    }
    LittleEndian::Store<int32_t>(page, count + 1);
    return;
  }
  // Removal moves the later entries down one place and zeroes the place that is left free at the
  // end.
  std::memmove(records + 4 * at, records + 4 * (at + 1), size_t(4 * (count - at - 1)));
  std::memset(records + 4 * (count - 1), 0, 4);
  if (big) {
    std::memmove(prefixes + kKeyPrefixSize * at, prefixes + kKeyPrefixSize * (at + 1),
                 size_t(kKeyPrefixSize * (count - at - 1)));
    std::memset(prefixes + kKeyPrefixSize * (count - 1), 0, kKeyPrefixSize);
  }
  LittleEndian::Store<int32_t>(page, count - 1);
}

void TIndex::Insert(const uint8_t* record, int32_t slot) {
  bool equal = false;
  TIndexPos pos = Seek(record, &equal);
  // A duplicate is refused before anything is written.
  if (equal) throw EDuplicateKeyError(TableMessages::kDuplicateKey);
  size_t d = size_t(pos.dir);
  int32_t pageNumber = m_dir->At(d).page;
  std::array<uint8_t, kKeyPrefixSize> prefix{};
  if (BigPages()) m_comparer.BuildPrefix(record, prefix.data());
  int32_t count = m_dir->At(d).count;
  // Seek may return entry == count on the last page, one past its end. The entry is then appended
  // to that page.
  int32_t at = std::min(pos.entry, count);
  ++m_total;
  if (count < m_maxEntries) {
    uint8_t page[kBigPageSize];
    std::memcpy(page, Page(pageNumber), size_t(PageSize()));
    ShiftEntries(page, at, true, slot, prefix.data());
    WritePage(pageNumber, page);
    m_dir->At(d).count = count + 1;
    // A new entry 0 must reach the directory, because Seek compares against the directory's first
    // record.
    if (at == 0) RefreshDirHead(d);
    return;
  }
  // Split: the page keeps the first entries, a new page takes the rest.
  TEntries entries = ReadEntries(pageNumber);
  entries.records.insert(entries.records.begin() + at, slot);
  entries.prefixes.insert(entries.prefixes.begin() + at, prefix);
  // The new page is written first, the old page is then cut to its first entries, and the
  // directory learns of the new page last.
  int32_t fresh = AllocatePage();
  size_t keep = size_t(m_keepOnSplit);
  WriteEntries(fresh, entries, keep, entries.records.size());
  WriteEntries(pageNumber, entries, 0, keep);
  m_dir->At(d).count = int32_t(keep);
  TDirEntry next;
  next.page = fresh;
  next.count = int32_t(entries.records.size() - keep);
  next.firstRecord = entries.records[keep];
  next.prefix = entries.prefixes[keep];
  m_dir->Insert(d + 1, next);
  if (at == 0) RefreshDirHead(d);
}

TIndexPos TIndex::Remove(const uint8_t* record, int32_t slot) {
  return RemoveAt(Find(record, slot));
}

bool TIndex::RemoveSlot(int32_t slot) {
  for (size_t d = 0; d < m_dir->Count(); ++d) {
    const uint8_t* page = Page(m_dir->At(d).page);
    for (int32_t e = 0; e < Count(d); ++e) {
      if (PageRecord(page, e) != slot) continue;
      RemoveAt({int32_t(d), e});
      return true;
    }
  }
  return false;
}

TIndexPos TIndex::RemoveAt(const TIndexPos& pos) {
  if (!Valid(pos)) throw EMiniTbDBError(TableMessages::kInternalTableOp);
  size_t d = size_t(pos.dir);
  int32_t pageNumber = m_dir->At(d).page;
  int32_t count = m_dir->At(d).count;
  --m_total;
  // Removing the only entry of a page, when other pages exist, releases the page and its directory
  // place. The last remaining page is kept even when it is emptied, which gives the empty-index
  // form that Load accepts.
  if (count == 1 && m_dir->Count() > 1) {
    ReleasePage(pageNumber);
    m_dir->Remove(d);
    return {pos.dir, 0};  // the next page moved into this directory place
  }
  uint8_t page[kBigPageSize];
  std::memcpy(page, Page(pageNumber), size_t(PageSize()));
  ShiftEntries(page, pos.entry, false, 0, nullptr);
  WritePage(pageNumber, page);
  m_dir->At(d).count = count - 1;
  if (pos.entry == 0) RefreshDirHead(d);
  // The result names the entry that followed the removed one: the same place when entries remain
  // after it, else the next page's entry 0, which may be past the end.
  if (pos.entry < count - 1) return pos;
  return {pos.dir + 1, 0};
}

// Nothing is reordered, so the order stays correct only when the new record sorts where the entry
// already stands.
void TIndex::Repoint(const TIndexPos& pos, int32_t slot, const uint8_t* record) {
  size_t d = size_t(pos.dir);
  int32_t pageNumber = m_dir->At(d).page;
  std::vector<uint8_t> page(Page(pageNumber), Page(pageNumber) + PageSize());
  LittleEndian::Store<int32_t>(page.data() + 4 * (pos.entry + 1), slot);
  if (BigPages()) m_comparer.BuildPrefix(record, page.data() + kPrefixArea + kKeyPrefixSize * pos.entry);
  WritePage(pageNumber, page.data());
  if (pos.entry == 0) RefreshDirHead(d);
}

void TIndex::Rebuild(const std::vector<int32_t>& slots,
                     const std::vector<std::array<uint8_t, kKeyPrefixSize>>& prefixes) {
  // Pages are filled to four fifths, 200 entries in the big layout and 5 in the small one, so
  // inserts fit for a while before pages split.
  const size_t perPage = size_t(m_maxEntries) * 4 / 5;
  TEntries all{slots, prefixes};
  // Missing prefixes are zero-filled, since the small layout supplies none.
  if (all.prefixes.size() < all.records.size()) all.prefixes.resize(all.records.size());
  std::vector<uint8_t> zero(size_t(PageSize()), 0);
  WritePage(0, zero.data());
  // Page 1 of index 0 is left alone, because it holds the table's open-for-writing mark.
  if (m_number != 0) WritePage(1, zero.data());
  std::vector<TDirEntry> dir;
  int32_t page = 2;
  // The dir.empty() test still writes page 2, holding no entries, when there are no slots.
  // Example: 450 slots in the big layout fill pages 2, 3 and 4 with 200, 200 and 50 entries. The
  // file is then cut to 5 pages, with no free pages.
  for (size_t from = 0; from < slots.size() || dir.empty(); from += perPage, ++page) {
    size_t to = std::min(slots.size(), from + perPage);
    WriteEntries(page, all, from, to);
    TDirEntry entry;
    entry.page = page;
    entry.count = int32_t(to - from);
    if (to > from) {
      entry.firstRecord = all.records[from];
      entry.prefix = all.prefixes[from];
    }
    dir.push_back(entry);
  }
  SetFreePages({});
  TruncatePages(page);
  m_dir->Reset(std::move(dir));
  m_total = int64_t(slots.size());
}

void TIndex::Verify(const std::vector<bool>& live, int64_t liveCount,
                    std::vector<std::string>& problems) {
  auto report = [&](const std::string& what) {
    problems.push_back("index " + std::to_string(m_number) + ": " + what);
  };
  // Every live record must have exactly one entry, so the entry total must equal the live count.
  if (m_total != liveCount) {
    report("holds " + std::to_string(m_total) + " entries for " + std::to_string(liveCount) +
           " records");
  }
  std::vector<bool> seen(live.size(), false);
  std::set<int32_t> pages;
  std::vector<uint8_t> previous;
  bool big = BigPages();
  for (size_t d = 0; d < m_dir->Count(); ++d) {
    const TDirEntry& entry = m_dir->At(d);
    if (!pages.insert(entry.page).second) report("page named twice");
    const uint8_t* page = Page(entry.page);
    int32_t count = EntriesOn(page);
    if (count != entry.count) report("page count differs from the cached count");
    if (count == 0 && m_dir->Count() != 1) report("empty data page in the directory");
    if (count > 0 && PageRecord(page, 0) != entry.firstRecord) report("directory first record stale");
    if (count > 0 && big && std::memcmp(PagePrefix(page, 0), entry.prefix.data(), kKeyPrefixSize)) {
      report("directory prefix stale");
    }
    std::vector<uint8_t> copy(page, page + PageSize());
    // The loop stops at m_maxEntries even when a page claims more entries.
    for (int32_t i = 0; i < count && i < m_maxEntries; ++i) {
      int32_t slot = PageRecord(copy.data(), i);
      if (slot < 0 || size_t(slot) >= live.size() || !live[size_t(slot)]) {
        report("entry names slot " + std::to_string(slot) + " that holds no record");
        continue;
      }
      if (seen[size_t(slot)]) report("slot " + std::to_string(slot) + " entered twice");
      seen[size_t(slot)] = true;
      std::vector<uint8_t> current(m_records.ReadRecord(slot),
                                   m_records.ReadRecord(slot) + m_records.RecordLength());
      if (big) {
        uint8_t prefix[kKeyPrefixSize];
        m_comparer.BuildPrefix(current.data(), prefix);
        if (std::memcmp(prefix, PagePrefix(copy.data(), i), kKeyPrefixSize)) {
          report("stale key prefix for slot " + std::to_string(slot));
        }
      }
      // Equal neighbouring keys also count as out of order, just as Insert refuses them.
      if (!previous.empty() && m_comparer.Compare(previous.data(), current.data()) >= 0) {
        report("entries out of order at slot " + std::to_string(slot));
      }
      previous = std::move(current);
    }
  }
  for (size_t s = 0; s < live.size(); ++s) {
    if (live[s] && !seen[s]) report("record in slot " + std::to_string(s) + " has no entry");
  }
  for (int32_t p : FreePages()) {
    if (pages.count(p)) report("page " + std::to_string(p) + " both free and used");
    else if (p < 2 || p >= PageCount()) report("free page outside the file");
    else if (EntriesOn(Page(p)) != 0) report("free page holds entries");
  }
  // The pages in use, the free pages and the two header pages must add up to the file's page
  // count.
  if (int64_t(pages.size() + FreePages().size()) + 2 != PageCount()) {
    report("pages lost: neither used nor free");
  }
}

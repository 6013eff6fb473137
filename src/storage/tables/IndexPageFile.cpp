// Page file access with a direct-mapped page cache. The free-page set in memory is the truth
// while the table is open; page 0 and the chain links are brought up to date at close.
#include "storage/tables/IndexPageFile.h"

#include "core/LittleEndian.h"
#include "storage/tables/TableErrors.h"

#include <cstring>

namespace {
// Page p uses line p % 1024, so pages 5 and 1029 evict each other.
constexpr size_t kCacheLines = 1024;
}

void TInd1FOps::Fail() const { throw EMiniTbDBError(TableMessages::kIndexCorrupt); }

bool TInd1FOps::OpenPageFile(const std::string& path, TTableFile::TAccess access, bool bigPages) {
  if (!m_file.Open(path, access)) return false;
  // The page size comes from the caller, not from the file.
  m_pageSize = bigPages ? kBigPageSize : kSmallPageSize;
  int64_t size = m_file.Size();
  if (size < 0) return false;
  // A partial page at the end of the file is not counted.
  m_pageCount = int32_t(std::min<int64_t>(size / m_pageSize, INT32_MAX));
  m_cache.clear();
  m_cache.resize(kCacheLines);
  m_freePages.clear();
  return true;
}

void TInd1FOps::ClosePageFile() {
  m_file.Close();
  m_cache.clear();
  m_freePages.clear();
}

TInd1FOps::TCachedPage& TInd1FOps::Line(int32_t page) { return m_cache[size_t(page) % m_cache.size()]; }

const uint8_t* TInd1FOps::Page(int32_t page) {
  if (page < 0 || page >= m_pageCount) Fail();
  TCachedPage& line = Line(page);
  if (line.page == page) return line.bytes.get();
  // Every line buffer has the big page size, so it can hold a page of either size.
  if (!line.bytes) line.bytes.reset(new uint8_t[size_t(kBigPageSize)]);
  // The line is marked empty before the read, so a failed read cannot leave it naming this page.
  line.page = -1;
  if (!m_file.ReadAt(int64_t(page) * m_pageSize, line.bytes.get(), size_t(m_pageSize))) Fail();
  line.page = page;
  return line.bytes.get();
}

void TInd1FOps::WritePage(int32_t page, const uint8_t* bytes) {
  if (page < 0) Fail();
  TCachedPage& line = Line(page);
  if (!line.bytes) line.bytes.reset(new uint8_t[size_t(kBigPageSize)]);
  // The copy is skipped when the caller passes the line's own buffer.
  if (line.bytes.get() != bytes) std::memcpy(line.bytes.get(), bytes, size_t(m_pageSize));
  line.page = page;
  if (!m_file.WriteAt(int64_t(page) * m_pageSize, line.bytes.get(), size_t(m_pageSize))) {
    // After a failed write the line no longer claims the page.
    line.page = -1;
    Fail();
  }
  // Writing past the end grows the page count.
  if (page >= m_pageCount) m_pageCount = page + 1;
}

int32_t TInd1FOps::AllocatePage() {
  if (m_freePages.empty()) {
    std::vector<uint8_t> bytes(size_t(m_pageSize), 0);
    int32_t first = m_pageCount;
    // Zeroed pages are appended highest first, so the first write extends the file to its new
    // length. Each page links at byte 4 to the next one up: with 10 pages, 10 to 11 to 12 to 13 to
    // -1.
    for (int i = kPageGrowth - 1; i >= 0; --i) {
      LittleEndian::Store<int32_t>(bytes.data() + 4, i + 1 < kPageGrowth ? first + i + 1 : -1);
      WritePage(first + i, bytes.data());
      m_freePages.insert(first + i);
    }
  }
  // The lowest free page is handed out first.
  int32_t page = *m_freePages.begin();
  m_freePages.erase(m_freePages.begin());
  return page;
}

void TInd1FOps::ReleasePage(int32_t page) {
  std::vector<uint8_t> bytes(size_t(m_pageSize), 0);
  auto next = m_freePages.upper_bound(page);
  // The page links to the next higher free page. The link of the lower free page on disk is
  // rewritten only by WriteFreePageChain.
  LittleEndian::Store<int32_t>(bytes.data() + 4, next == m_freePages.end() ? -1 : *next);
  WritePage(page, bytes.data());
  m_freePages.insert(page);
}

void TInd1FOps::WriteFreePageChain() {
  std::vector<uint8_t> bytes(size_t(m_pageSize), 0);
  int32_t next = -1;
  // Pages are walked from the highest down so each links to the next higher one. Page 0 then gets
  // the count at byte 0 and the lowest free page at byte 4. For free pages {3, 7}: 7 links to -1,
  // 3 links to 7, and page 0 holds 2 and 3.
  for (auto it = m_freePages.rbegin(); it != m_freePages.rend(); ++it) {
    std::memset(bytes.data(), 0, bytes.size());
    LittleEndian::Store<int32_t>(bytes.data() + 4, next);
    WritePage(*it, bytes.data());
    next = *it;
  }
  std::memset(bytes.data(), 0, bytes.size());
  LittleEndian::Store<int32_t>(bytes.data(), int32_t(m_freePages.size()));
  LittleEndian::Store<int32_t>(bytes.data() + 4, next);
  WritePage(0, bytes.data());
}

bool TInd1FOps::LoadFreePageChain() {
  m_freePages.clear();
  const uint8_t* head = Page(0);
  int32_t count = LittleEndian::Load<int32_t>(head);
  int32_t page = LittleEndian::Load<int32_t>(head + 4);
  for (int32_t n = 0; n < count; ++n) {
    // Pages 0 and 1 are never free. A free page's first four bytes are zero, and a page seen twice
    // means the chain loops.
    if (page < 2 || page >= m_pageCount) return false;
    const uint8_t* bytes = Page(page);
    if (LittleEndian::Load<int32_t>(bytes) != 0 || !m_freePages.insert(page).second) return false;
    page = LittleEndian::Load<int32_t>(bytes + 4);
  }
  return true;
}

void TInd1FOps::TruncatePages(int32_t pages) {
  if (!m_file.Truncate(int64_t(pages) * m_pageSize)) Fail();
  m_pageCount = pages;
  for (TCachedPage& line : m_cache) {
    // Cache lines and free pages at or above the new end are dropped.
    if (line.page >= pages) line.page = -1;
  }
  m_freePages.erase(m_freePages.lower_bound(pages), m_freePages.end());
}

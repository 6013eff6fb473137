// TInd1FOps: the page file of one index. Page 0 heads the chain of free pages, page 1 holds
// the table counters (index 0 only), data pages follow. Pages are cached in memory and every
// change is written through at once, one whole page per write.
#pragma once

#include "storage/tables/TableFile.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

inline constexpr int kBigPageSize = 4096;
inline constexpr int kSmallPageSize = 32;
inline constexpr int kPageGrowth = 4;

class TInd1FOps {
public:
  TInd1FOps() = default;
  virtual ~TInd1FOps() = default;
  TInd1FOps(const TInd1FOps&) = delete;
  TInd1FOps& operator=(const TInd1FOps&) = delete;

  bool OpenPageFile(const std::string& path, TTableFile::TAccess access, bool bigPages);
  void ClosePageFile();
  int PageSize() const { return m_pageSize; }
  bool BigPages() const { return m_pageSize == kBigPageSize; }
  int32_t PageCount() const { return m_pageCount; }

  // A page's bytes (cached); throws the index message when it cannot be read.
  const uint8_t* Page(int32_t page);
  // Replaces a page's bytes and writes them.
  void WritePage(int32_t page, const uint8_t* bytes);

  const std::set<int32_t>& FreePages() const { return m_freePages; }
  // Takes the lowest free page, appending kPageGrowth free pages when none is left.
  int32_t AllocatePage();
  // Writes the page as free and adds it to the free list.
  void ReleasePage(int32_t page);
  // Page 0 and the free pages, chained ascending.
  void WriteFreePageChain();
  // Reads the chain from page 0; false when it is broken (loop, page outside the file, a page
  // holding entries).
  bool LoadFreePageChain();
  void SetFreePages(std::set<int32_t> pages) { m_freePages = std::move(pages); }
  void TruncatePages(int32_t pages);

protected:
  [[noreturn]] void Fail() const;

private:
  struct TCachedPage {
    int32_t page = -1;
    std::unique_ptr<uint8_t[]> bytes;
  };
  TCachedPage& Line(int32_t page);

  TTableFile m_file;
  int m_pageSize = kBigPageSize;
  int32_t m_pageCount = 0;
  std::set<int32_t> m_freePages;
  std::vector<TCachedPage> m_cache;
};

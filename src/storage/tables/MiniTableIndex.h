// TMiniTableIndex: the indexes of one table, index 0 first, and which one orders the records.
#pragma once

#include "storage/tables/TableErrors.h"
#include "storage/tables/TableIndex.h"

#include <memory>
#include <vector>

// Owns the table's indexes in the order they were added; m_current is a position in that list.
// Current() and At() throw kInvalidIndexNumber when the position is out of range, including when
// no index exists.
class TMiniTableIndex {
public:
  void Clear() {
    m_indexes.clear();
    m_current = 0;
  }
  void Add(std::unique_ptr<TIndex> index) { m_indexes.push_back(std::move(index)); }
  size_t Count() const { return m_indexes.size(); }
  TIndex& At(size_t n) {
    if (n >= m_indexes.size()) throw EMiniTbDBError(TableMessages::kInvalidIndexNumber);
    return *m_indexes[n];
  }
  TIndex& Current() { return At(m_current); }
  int CurrentNumber() const { return int(m_current); }
  void SetCurrent(int n) {
    // A negative n is turned into Count(), which At always refuses, so a bad number throws before
    // m_current changes.
    At(size_t(n < 0 ? m_indexes.size() : size_t(n)));
    m_current = size_t(n);
  }
  auto begin() { return m_indexes.begin(); }
  auto end() { return m_indexes.end(); }

private:
  std::vector<std::unique_ptr<TIndex>> m_indexes;
  size_t m_current = 0;
};

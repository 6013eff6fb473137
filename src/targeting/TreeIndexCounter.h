// TTreeIndexCounter: the tree indexes records will have in the media tree, computed from the
// records in table order without building a tree (the search walks a data file this way).
#pragma once

#include <string>

#include "targeting/TreeGrouping.h"

class TTreeIndexCounter {
public:
  // The tree index the record will have; call for every record in order.
  int Next(const std::string& mediaType, const std::string& category);

private:
  TTreeGrouping m_grouping;
  int m_nodes = 0;
};

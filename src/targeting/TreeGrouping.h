// TTreeGrouping: the grouping rule of the media tree, shared by the tree and by the tree-index
// computation of the search: a media type that differs from the previous record's starts a
// media-type node; a non-empty category that differs from the last non-empty one seen starts a
// category node. The last category is carried over from one media type to the next.
#pragma once

#include <string>

class TTreeGrouping {
public:
  struct TStep {
    bool newMediaType;
    bool newCategory;
  };
  // Media type and category as the table's bytes.
  TStep Next(const std::string& mediaType, const std::string& category);

private:
  std::string m_prevMediaType;
  std::string m_lastCategory;
};

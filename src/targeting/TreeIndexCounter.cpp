/*
 * Counts group and record nodes in table order; for example, a first record that opens a media
 * type and a category gets index 2.
 */
#include "targeting/TreeIndexCounter.h"

int TTreeIndexCounter::Next(const std::string& mediaType, const std::string& category) {
  const TTreeGrouping::TStep step = m_grouping.Next(mediaType, category);
  m_nodes += int(step.newMediaType) + int(step.newCategory);
  return m_nodes++;
}

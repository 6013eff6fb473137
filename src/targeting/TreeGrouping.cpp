/*
 * Compares each record with the remembered previous media type and last non-empty category to
 * decide which group nodes it opens.
 */
#include "targeting/TreeGrouping.h"

TTreeGrouping::TStep TTreeGrouping::Next(const std::string& mediaType,
                                         const std::string& category) {
  TStep step{mediaType != m_prevMediaType, !category.empty() && category != m_lastCategory};
  if (step.newMediaType) m_prevMediaType = mediaType;
  if (step.newCategory) m_lastCategory = category;
  return step;
}

/*
 * Counts passed items, stepping `advance` by one per item when ReachedByRecordID(kind) holds, else
 * by 100 every hundredth item.
 */
#include "targeting/LoadProgress.h"

TLoadProgress::TLoadProgress(TDataFileKind kind, std::function<void(int)> advance)
    : m_perItem(ReachedByRecordID(kind)), m_advance(std::move(advance)) {}

void TLoadProgress::ItemPassed() {
  ++m_passed;
  if (!m_advance) return;
  if (m_perItem) m_advance(1);
  else if (m_passed % 100 == 0) m_advance(100);
}

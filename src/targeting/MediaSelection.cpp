/*
 * Connects the media tree's check notifications to the selection's reactions. A change on a media
 * type is wrapped in the busy callbacks. A group left mixed after a change is forced to checked
 * while the guard is set. Each change starts a single-shot timer if it is not already running, and
 * its timeout recounts the checked leaves and emits the count.
 */
#include "targeting/MediaSelection.h"

TMediaSelection::TMediaSelection(QObject* parent) : QObject(parent) {
  m_timer.setSingleShot(true);
  m_timer.setInterval(kSelectionDelayMs);
  connect(&m_timer, &QTimer::timeout, this, [this] { UpdateSelectCount(); });
  m_tree.OnChecking = [this](int node) { MediaListChecking(node); };
  m_tree.OnChecked = [this](int node) { MediaListChecked(node); };
}

void TMediaSelection::MediaListChecking(int node) {
  if (m_tree.IsMediaType(node) && BeginBusy) BeginBusy();
}

void TMediaSelection::MediaListChecked(int node) {
  if (m_tree.Guarded()) return;
  const bool group = m_tree.IsMediaType(node) || (!m_tree.IsRecord(node) && m_tree.HasChildren(node));
  if (group && m_tree.State(node) == TCheckState::Mixed) {
    // With the guard set, the nested SetState's own OnChecked call returns at once instead of
    // running this logic again.
    m_tree.SetGuard(true);
    m_tree.SetState(node, TCheckState::Checked);
    m_tree.SetGuard(false);
  }
  // A running timer is not restarted: the count follows at most half a second after the first.
  if (!m_timer.isActive()) m_timer.start();
  if (m_tree.IsMediaType(node) && EndBusy) EndBusy();
}

bool TMediaSelection::CheckTreeIndex(int treeIndex) {
  if (treeIndex < 0 || treeIndex >= m_tree.Count()) return false;
  m_tree.SetState(treeIndex, TCheckState::Checked);
  return true;
}

void TMediaSelection::UncheckAll() {
  for (int node = 0; node < m_tree.Count(); ++node)
    if (m_tree.State(node) != TCheckState::Unchecked) m_tree.SetState(node, TCheckState::Unchecked);
}

int TMediaSelection::UpdateSelectCount() {
  if (m_tree.Guarded()) return 0;
  const int count = m_tree.CountCheckedLeaves();
  emit SelectCountChanged(count);
  return count;
}

// The selection of the Target step: the media tree with the program's reactions to check
// changes (the busy overlay around media-type cascades, a group left mixed by a click turned
// into checked, the one-shot 500 ms timer that recounts "Records Selected").
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

#include "targeting/MediaTree.h"

class TMediaSelection : public QObject {
  Q_OBJECT
public:
  static constexpr int kSelectionDelayMs = 500;

  explicit TMediaSelection(QObject* parent = nullptr);

  TMediaTree& Tree() { return m_tree; }
  const TMediaTree& Tree() const { return m_tree; }

  // Around a media type's cascade (thousands of records): show and hide the busy overlay.
  std::function<void()> BeginBusy;
  std::function<void()> EndBusy;

  // A click on a node's check box.
  void Click(int node) { m_tree.Click(node); }
  // Checks a node by program (restoring a selection, "Add to Mailing List"); false when the
  // tree has no node of that index.
  bool CheckTreeIndex(int treeIndex);
  // Sets every node that is not unchecked to unchecked, in tree order.
  void UncheckAll();

  // Counts the checked records, shows the count (SelectCountChanged) and returns it; returns 0
  // and changes nothing while the guard mark is set.
  int UpdateSelectCount();
  bool SelectionTimerActive() const { return m_timer.isActive(); }
  // Milliseconds until the count is taken; -1 when no count is pending.
  int SelectCountDueInMs() const { return m_timer.isActive() ? m_timer.remainingTime() : -1; }

signals:
  void SelectCountChanged(int count);

private:
  void MediaListChecking(int node);
  void MediaListChecked(int node);

  TMediaTree m_tree;
  QTimer m_timer;
};

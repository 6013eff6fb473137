/*
 * Builds the depth-first node vector and applies the check rules. AddRecord follows the grouping
 * steps to add a media-type node, optionally a category node, and then a record node, and AddNode
 * keeps every ancestor's subtreeEnd current. SetState recurses down through the children of nodes
 * under a three-state parent. DeriveUpwards then recomputes the ancestors from the checkedOrMixed
 * counts that Assign maintains. Along the way lowest and highest collect the changed index range,
 * which OnStatesChanged reports once.
 */
#include "targeting/MediaTree.h"

#include <algorithm>

namespace {
bool Marked(TCheckState state) { return state != TCheckState::Unchecked; }
}  // namespace

void TMediaTree::Clear() {
  m_nodes.clear();
  m_topLevel.clear();
  m_grouping = TTreeGrouping();
  // Reset so the next AddRecord starts its nodes under the root.
  m_mediaNode = m_groupNode = kRoot;
  m_guard = false;
  if (OnReset) OnReset();
}

int TMediaTree::AddNode(int parent, const QString& caption, int data, TCheckStyle childStyle) {
  const int index = Count();
  TNode node;
  node.caption = caption;
  node.data = data;
  node.parent = parent;
  // A new node has no descendants yet, so its subtree ends right after it.
  node.subtreeEnd = index + 1;
  node.childStyle = childStyle;
  std::vector<int>& siblings = parent == kRoot ? m_topLevel : m_nodes[size_t(parent)].children;
  node.row = static_cast<int>(siblings.size());
  siblings.push_back(index);
  m_nodes.push_back(std::move(node));
  // Every node is appended as the last of the depth-first order: its ancestors grow by one.
  for (int up = parent; up != kRoot; up = m_nodes[size_t(up)].parent)
    m_nodes[size_t(up)].subtreeEnd = index + 1;
  return index;
}

namespace {
QString Caption(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
}  // namespace

void TMediaTree::AddRecord(const std::string& mediaType, const std::string& category,
                           const QString& mediaName, int recordID) {
  const TTreeGrouping::TStep step = m_grouping.Next(mediaType, category);
  if (step.newMediaType) {
    // The first record's category decides the style: with none, the media type holds records
    // directly as two-state children; otherwise its children are categories and are three-state.
    const TCheckStyle style = category.empty() ? TCheckStyle::TwoState : TCheckStyle::ThreeState;
    m_mediaNode = m_groupNode = AddNode(kRoot, Caption(mediaType), -1, style);
  }
  if (step.newCategory)
    m_groupNode = AddNode(m_mediaNode, Caption(category), -1, TCheckStyle::TwoState);
  AddNode(m_groupNode, mediaName, recordID, TCheckStyle::None);
}

void TMediaTree::EndBuild() {
  if (OnReset) OnReset();
}

const std::vector<int>& TMediaTree::Children(int node) const {
  return node == kRoot ? m_topLevel : Node(node).children;
}

TCheckStyle TMediaTree::StyleOf(int parent) const {
  return parent == kRoot ? TCheckStyle::ThreeState : Node(parent).childStyle;
}

void TMediaTree::Assign(int node, TCheckState state) {
  TNode& n = m_nodes[size_t(node)];
  if (n.state == state) return;
  // Only a move between unchecked and marked (checked or mixed) changes the parent's count, e.g.
  // Checked to Mixed leaves it; top-level nodes have no parent count to keep.
  if (n.parent != kRoot && Marked(n.state) != Marked(state))
    m_nodes[size_t(n.parent)].checkedOrMixed += Marked(state) ? 1 : -1;
  n.state = state;
}

void TMediaTree::DeriveUpwards(int node, int& lowest, int& highest) {
  // A group whose own parent is three-state shows the derived state of its children.
  for (int parent = Node(node).parent; parent != kRoot; parent = Node(parent).parent) {
    // The walk stops at the first ancestor whose own parent is not three-state; the root counts as
    // three-state, so media types are derived. A group with 3 children gets Unchecked at a count
    // of 0, Checked at 3, and Mixed at 1 or 2.
    if (StyleOf(Node(parent).parent) != TCheckStyle::ThreeState) break;
    const TNode& p = Node(parent);
    const int children = static_cast<int>(p.children.size());
    const TCheckState derived = p.checkedOrMixed == 0          ? TCheckState::Unchecked
                                : p.checkedOrMixed == children ? TCheckState::Checked
                                                               : TCheckState::Mixed;
    // An ancestor already in its derived state is neither assigned nor added to the range, but the
    // walk still goes on upward.
    if (derived == p.state) continue;
    Assign(parent, derived);
    lowest = std::min(lowest, parent);
    highest = std::max(highest, parent);
  }
}

void TMediaTree::SetStateRec(int node, TCheckState state, int& lowest, int& highest) {
  if (OnChecking) OnChecking(node);
  const TCheckStyle style = StyleOf(Node(node).parent);
  // Under a two-state parent a node is only checked or unchecked, so Mixed becomes Checked, and
  // its children are not touched.
  if (style == TCheckStyle::TwoState) {
    Assign(node, state == TCheckState::Unchecked ? TCheckState::Unchecked : TCheckState::Checked);
  } else {
    Assign(node, state);
    // Mixed is set on the node alone; Checked or Unchecked cascades to every child through
    // SetStateRec, so each child fires its own OnChecking and OnChecked and widens the range.
    if (state != TCheckState::Mixed && Node(node).childStyle != TCheckStyle::None) {
      // Copy: children are stable, but keep the loop independent of the node's storage.
      const std::vector<int> children = Node(node).children;
      for (int child : children) SetStateRec(child, state, lowest, highest);
    }
  }
  lowest = std::min(lowest, node);
  highest = std::max(highest, node);
  // This runs after the cascade, so the ancestors see the final child counts.
  DeriveUpwards(node, lowest, highest);
  if (OnChecked) OnChecked(node);
}

void TMediaTree::SetState(int node, TCheckState state) {
  int lowest = node, highest = node;
  SetStateRec(node, state, lowest, highest);
  // One notification covers the whole cascade, from the lowest to the highest changed index.
  if (OnStatesChanged) OnStatesChanged(lowest, highest);
}

TCheckState TMediaTree::ClickTarget(int node) const {
  const TCheckState current = State(node);
  // Under a two-state parent a click toggles, with Mixed going to Checked; otherwise a click
  // cycles Unchecked, Mixed, Checked and back to Unchecked.
  if (StyleOf(Parent(node)) == TCheckStyle::TwoState)
    return current == TCheckState::Checked ? TCheckState::Unchecked : TCheckState::Checked;
  switch (current) {
    case TCheckState::Unchecked: return TCheckState::Mixed;
    case TCheckState::Mixed: return TCheckState::Checked;
    case TCheckState::Checked: break;
  }
  return TCheckState::Unchecked;
}

void TMediaTree::Click(int node) { SetState(node, ClickTarget(node)); }

int TMediaTree::CountCheckedLeaves() const {
  int count = 0;
  for (const TNode& n : m_nodes)
    if (n.children.empty() && n.state == TCheckState::Checked) ++count;
  return count;
}

bool TMediaTree::AnyNotUnchecked() const {
  return std::any_of(m_nodes.begin(), m_nodes.end(),
                     [](const TNode& n) { return n.state != TCheckState::Unchecked; });
}

std::vector<int> TMediaTree::SelectedRecords() const {
  std::vector<int> selected;
  for (int i = 0; i < Count(); ++i)
    if (IsRecord(i) && State(i) == TCheckState::Checked) selected.push_back(i);
  return selected;
}

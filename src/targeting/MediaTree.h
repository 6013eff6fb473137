// TMediaTree: media types, optional categories and media records, each with a check box.
// Nodes are kept in depth-first order, so a node's position in the vector is its tree index;
// a node's descendants follow it contiguously up to SubtreeEnd(). The check rules live here,
// not in the view: a view observes the tree and repaints what OnStatesChanged names.
//
// Invariant: for every group node, m_checkedOrMixed counts the children whose state is not
// unchecked, so a group's derived state costs O(1) and checking ten thousand records is linear.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "targeting/TreeGrouping.h"

enum class TCheckState : unsigned char { Unchecked, Checked, Mixed };

enum class TCheckStyle : unsigned char { None, TwoState, ThreeState };

class TMediaTree {
public:
  static constexpr int kRoot = -1;  // the invisible root, parent of the top-level nodes

  struct TNode {
    QString caption;
    int data = -1;        // RecordID of a record node; -1 for media-type and category nodes
    int parent = kRoot;
    int subtreeEnd = 0;   // one past the last descendant
    int row = 0;          // position among the parent's children
    TCheckState state = TCheckState::Unchecked;
    TCheckStyle childStyle = TCheckStyle::None;
    int checkedOrMixed = 0;
    std::vector<int> children;
  };

  // Notifications before and after a node's state is set (user clicks and program alike).
  std::function<void(int node)> OnChecking;
  std::function<void(int node)> OnChecked;
  // States of nodes [first, last] may have changed: views repaint them.
  std::function<void(int first, int last)> OnStatesChanged;
  // The tree was emptied or rebuilt: views reset.
  std::function<void()> OnReset;

  // Building, in table order (the rules of the shipped data files: media types adjacent,
  // categories adjacent within them). The last category seen is carried over to the next
  // media type, as TTreeIndexCounter does.
  void Clear();
  void AddRecord(const std::string& mediaType, const std::string& category,
                 const QString& mediaName, int recordID);
  void EndBuild();  // tells views the tree is complete

  int Count() const { return static_cast<int>(m_nodes.size()); }
  const TNode& Node(int index) const { return m_nodes[static_cast<size_t>(index)]; }
  const std::vector<int>& TopLevel() const { return m_topLevel; }
  const std::vector<int>& Children(int node) const;
  int Parent(int node) const { return Node(node).parent; }
  bool IsRecord(int node) const { return Node(node).data != -1; }
  bool IsMediaType(int node) const { return Node(node).parent == kRoot && !IsRecord(node); }
  bool HasChildren(int node) const { return !Node(node).children.empty(); }
  TCheckStyle StyleOf(int parent) const;  // children's style of a node or of the root
  TCheckState State(int node) const { return Node(node).state; }

  // Sets a node by program (or as the result of a click).
  void SetState(int node, TCheckState state);
  // A click on a node's check box: the next state by its parent's style, then SetState.
  void Click(int node);
  TCheckState ClickTarget(int node) const;

  // While the guard mark is set, OnChecked reacts to nothing and the count is not taken.
  bool Guarded() const { return m_guard; }
  void SetGuard(bool guard) { m_guard = guard; }

  // Nodes without children that are checked (group nodes without records included).
  int CountCheckedLeaves() const;
  bool AnyNotUnchecked() const;
  // Record nodes whose state is checked, in tree order.
  std::vector<int> SelectedRecords() const;

private:
  int AddNode(int parent, const QString& caption, int data, TCheckStyle childStyle);
  void SetStateRec(int node, TCheckState state, int& lowest, int& highest);
  void Assign(int node, TCheckState state);
  void DeriveUpwards(int node, int& lowest, int& highest);

  std::vector<TNode> m_nodes;
  std::vector<int> m_topLevel;
  TTreeGrouping m_grouping;
  int m_mediaNode = kRoot;
  int m_groupNode = kRoot;
  bool m_guard = false;
};

/*
 * Adapts the media tree to QAbstractItemModel. Each index's internal id is the node's tree index
 * and its row is the node's row among its siblings, so index, parent and rowCount are direct
 * lookups. The constructor installs OnReset and OnStatesChanged on the tree, and the destructor
 * removes them again. Check edits go to the selection's Click, and state changes come back as
 * dataChanged for the check role.
 */
#include "targeting/MediaTreeModel.h"

#include "targeting/MediaSelection.h"

TMediaTreeModel::TMediaTreeModel(TMediaSelection& selection, QObject* parent)
    : QAbstractItemModel(parent), m_selection(selection) {
  TMediaTree& tree = m_selection.Tree();
  tree.OnReset = [this] {
    // The tree has already been emptied or rebuilt when this runs, so an empty begin/end pair is
    // enough to make views drop every index.
    beginResetModel();
    endResetModel();
  };
  tree.OnStatesChanged = [this](int first, int last) { StatesChanged(first, last); };
}

TMediaTreeModel::~TMediaTreeModel() {
  TMediaTree& tree = m_selection.Tree();
  tree.OnReset = nullptr;
  tree.OnStatesChanged = nullptr;
}

QModelIndex TMediaTreeModel::IndexOf(int node) const {
  const TMediaTree& tree = m_selection.Tree();
  if (node < 0 || node >= tree.Count()) return {};
  return createIndex(tree.Node(node).row, 0, quintptr(node));
}

int TMediaTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<int>(index.internalId()) : -1;
}

QModelIndex TMediaTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  const std::vector<int>& children = m_selection.Tree().Children(parent.isValid() ? NodeOf(parent) : TMediaTree::kRoot);
  if (row >= static_cast<int>(children.size())) return {};
  return createIndex(row, 0, quintptr(children[size_t(row)]));
}

QModelIndex TMediaTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  // A top-level node's parent is kRoot, which IndexOf turns into the invalid index Qt expects as
  // the parent of top-level items.
  return IndexOf(m_selection.Tree().Parent(NodeOf(child)));
}

int TMediaTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return static_cast<int>(
      m_selection.Tree().Children(parent.isValid() ? NodeOf(parent) : TMediaTree::kRoot).size());
}

int TMediaTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool TMediaTreeModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant TMediaTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const TMediaTree::TNode& node = m_selection.Tree().Node(NodeOf(index));
  switch (role) {
    case Qt::DisplayRole: return node.caption;
    case Qt::CheckStateRole:
      switch (node.state) {
        case TCheckState::Unchecked: return Qt::Unchecked;
        case TCheckState::Checked: return Qt::Checked;
        case TCheckState::Mixed: return Qt::PartiallyChecked;
      }
      return {};
    default: return {};
  }
}

bool TMediaTreeModel::setData(const QModelIndex& index, const QVariant&, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole) return false;
  // The view proposes a state; the tree's own click rule decides it.
  m_selection.Click(NodeOf(index));
  // Repainting comes through the tree's OnStatesChanged, so no dataChanged is emitted here.
  return true;
}

Qt::ItemFlags TMediaTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

void TMediaTreeModel::StatesChanged(int first, int last) {
  const TMediaTree& tree = m_selection.Tree();
  // A single node changed, so only its row is repainted.
  if (first == last) {
    const QModelIndex changed = IndexOf(first);
    emit dataChanged(changed, changed, {Qt::CheckStateRole});
    return;
  }
  // A cascade: repaint every row from the first changed node's top-level group to the last's.
  auto topOf = [&](int node) {
    while (tree.Parent(node) != TMediaTree::kRoot) node = tree.Parent(node);
    return node;
  };
  // dataChanged takes two corners under one parent, so both ends are lifted to their top-level
  // rows; a cascade from a record under the first media type to one under the third repaints
  // top-level rows 0 through 2.
  emit dataChanged(IndexOf(topOf(first)), IndexOf(topOf(last)), {Qt::CheckStateRole});
}

// The item model a QTreeView shows the media tree through. It only adapts: check clicks go to
// the selection's rules, and the tree's change notices become model signals.
#pragma once

#include <QAbstractItemModel>

class TMediaSelection;

class TMediaTreeModel : public QAbstractItemModel {
  Q_OBJECT
public:
  explicit TMediaTreeModel(TMediaSelection& selection, QObject* parent = nullptr);
  // The selection may outlive its view: the model stops observing its tree.
  ~TMediaTreeModel() override;

  QModelIndex IndexOf(int node) const;
  int NodeOf(const QModelIndex& index) const;  // -1 for an invalid index

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;

private:
  void StatesChanged(int first, int last);
  TMediaSelection& m_selection;
};

// "Removed Addresses List": the addresses that must never be mailed, kept in the table
// "RemoveEmails.mti" of the program folder. Addresses are typed one at a time (checked for an
// address) or picked from the lines of a text file (not checked). The table is opened when the
// window is shown (created empty when missing) and closed when it closes; every change is
// written at once. Fixed size: 200 pixels high, 300 once a file was picked from, which uncovers
// the pick list and its buttons.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "storage/tables/MiniTable.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

class TRemovedAddressesWindow : public QDialog {
  Q_OBJECT
public:
  static constexpr int kWidth = 440;
  static constexpr int kHeight = 200;
  static constexpr int kHeightWithPickList = 300;

  explicit TRemovedAddressesWindow(QWidget* parent = nullptr);
  ~TRemovedAddressesWindow() override;

  // The table object (mtRemoveEmails); open only while the window is shown.
  TMiniTable& Table() { return *m_table; }

  // ---- Commands ----
  void AddClick();                 // "Add Address" and Enter in the address box
  void RemoveClick();              // "Remove Address": no question
  void DeleteWithQuestion();       // Ctrl+Delete in the list
  void DeleteAllClick();           // "Delete all"
  void ImportClick();              // "Import Addresses": the file dialog, then LoadPickList
  bool LoadPickList(const QString& path);  // false when the file could not be read (error shown)
  void SelectAllClick();
  void DeselectAllClick();
  void InsertClick();

  // The list as shown, in table order.
  QStringList Addresses() const;

protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void OpenTable();
  void Refresh();
  void SetPickListReachable(bool reachable);
  void RowChosen(int row);

  std::unique_ptr<TMiniTable> m_table;
  std::vector<TBookmark> m_bookmarks;  // per list row
  bool m_refreshing = false;

  QLineEdit* m_address;
  QTableWidget* m_list;
  QPushButton* m_add;
  QListWidget* m_pickList;
  std::vector<QWidget*> m_pickControls;  // the pick list and its three buttons
};

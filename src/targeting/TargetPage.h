// TTargetPage: step 3 of the main window. It displays a target session: the data-file list, the
// media tree with its check boxes, the details pane of the highlighted record, the counters,
// "Clear selection", the search controls and the buttons of the user's own contacts; it asks
// the user what needs asking and leaves the work to the session.
#pragma once

#include <QWidget>

#include "targeting/DataFileKind.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QToolButton;
class QTreeView;
class TLinkLabel;
class TContactEditor;
class TImportContactsWindow;
class TMediaTreeModel;
class TTargetSession;
struct TMediaRecord;

class TTargetPage : public QWidget {
  Q_OBJECT
public:
  explicit TTargetPage(TTargetSession& session, QWidget* parent = nullptr);
  ~TTargetPage() override;

  TTargetSession& Session() const { return m_session; }
  TMediaTreeModel& Model() const { return *m_model; }
  QTreeView* MediaList() const { return m_tree; }
  // The divider between the tree and the details pane.
  QSplitter* Divider() const { return m_divider; }
  // The control the Target step focuses.
  QLineEdit* SearchText() const { return m_searchText; }
  // The controls in the order Tab visits them.
  QList<QWidget*> TabOrder() const;

  // "Clear selection": asks, then unchecks everything.
  void btClearSelectionClick();
  // Runs the search typed in the search controls and shows its result window.
  void SearchBtnClick();
  // Shows the highlighted node's record in the details pane.
  void MediaListClick();

  // The buttons of the user's own contacts and the report: features bind them.
  QPushButton* NewButton() const { return m_new; }
  QPushButton* EditButton() const { return m_edit; }
  QPushButton* DeleteButton() const { return m_delete; }
  QPushButton* ImportButton() const { return m_import; }
  QPushButton* ReportButton() const { return m_report; }

  // The user's own contacts (buttons shown in My Contacts mode): New / Edit / Delete through
  // the contact editor, "Import Contacts" through the import window, which the page creates
  // once for the run. After a change the changed record is highlighted again.
  TContactEditor& ContactEditor() const { return *m_contactEditor; }
  TImportContactsWindow* ImportWindow() const { return m_importWindow; }
  // The node highlighted in the tree (-1: none).
  int HighlightedNode() const;

private:
  void BindContactButtons();
  void HighlightRecord(int recordID);

  void BuildWidgets();
  void ConnectSession();
  void ShowDataFiles();
  void LoadBegun(TDataFileKind kind);
  void ClearDetails();
  TLinkLabel* EMailValue() const;
  TLinkLabel* WebSiteValue() const;
  void ShowRecordDetails(const TMediaRecord& record);

  TTargetSession& m_session;
  TMediaTreeModel* m_model;

  QComboBox* m_dataFile;
  QLabel* m_selectCount;
  QLabel* m_available;
  QComboBox* m_searchKind;
  QLineEdit* m_searchText;
  QToolButton* m_searchButton;
  QSplitter* m_divider;
  QTreeView* m_tree;
  QWidget* m_details;
  QList<QLabel*> m_values;  // the nine value labels
  QPushButton* m_clearSelection;
  QWidget* m_contactButtons;
  QPushButton* m_new;
  QPushButton* m_edit;
  QPushButton* m_delete;
  QPushButton* m_import;
  QPushButton* m_report;
  TContactEditor* m_contactEditor = nullptr;
  TImportContactsWindow* m_importWindow = nullptr;
};

// Step 3 of the main window: the data-file list, the media tree with its check boxes, the
// details pane of the highlighted record, the counters, "Clear selection", the search controls
// and the buttons of the user's own contacts. The loaded data file is the table PressData.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "targeting/DataFiles.h"
#include "targeting/MediaSelection.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeView;
class TBusyOverlay;
class TMediaTreeModel;
class TMiniTable;

class TTargetPage : public QWidget {
  Q_OBJECT
public:
  TTargetPage(TBusyOverlay& overlay, QWidget* parent = nullptr);
  ~TTargetPage() override;

  // Lists the data files of the program folder and selects "USA Media"; loads nothing.
  void DiscoverDataFiles();
  // Loads the selected data file into the tree (and restores the project's selection for it).
  void DataFileChange();
  // Selects a data file by display name (without loading it); false when it is not listed.
  bool SelectDataFile(const QString& displayName);

  QString SelectedDataFile() const;
  bool MyContactsMode() const { return m_myContacts; }
  TMiniTable& PressData() { return *m_pressData; }
  TMediaSelection& Selection() { return m_selection; }
  TMediaTreeModel& Model() { return *m_model; }
  QTreeView* MediaList() const { return m_tree; }

  // "Records Selected": counts, shows and returns the number of checked records.
  int UpdateSelectCount() { return m_selection.UpdateSelectCount(); }
  void ClearSelectionClick();
  void SearchBtnClick();
  // Shows the highlighted node's record in the details pane.
  void MediaListClick();

  // The project feature tells whether a project is open and gives the text of its saved
  // selection entry; without it nothing is restored.
  std::function<bool()> ProjectOpen;
  std::function<QByteArray(const QString& entryName)> ProjectEntry;

  // The buttons of the user's own contacts and the report: features bind them.
  QPushButton* NewButton() const { return m_new; }
  QPushButton* EditButton() const { return m_edit; }
  QPushButton* DeleteButton() const { return m_delete; }
  QPushButton* ImportButton() const { return m_import; }
  QPushButton* ReportButton() const { return m_report; }

private:
  void BuildWidgets();
  void ClearDetails();
  void ShowRecordDetails(int recordID);

  TBusyOverlay& m_overlay;
  std::unique_ptr<TMiniTable> m_pressData;
  TMediaSelection m_selection;
  TMediaTreeModel* m_model;
  QList<TDataFile> m_files;
  bool m_myContacts = false;

  QComboBox* m_dataFile;
  QLabel* m_selectCount;
  QLabel* m_available;
  QComboBox* m_searchKind;
  QLineEdit* m_searchText;
  QToolButton* m_searchButton;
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
};

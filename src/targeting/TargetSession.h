// TTargetSession: the Target step without its widgets (QtCore only). It lists the data files of
// the program folder, loads the chosen one into the table `PressData` and the media tree
// (`DataFileChange`: open, build, restore the open project's saved selection), keeps the
// selection and its count, and answers what the project file, the mailing session, the report
// and the labels ask of the loaded data: the saved selection, the recipients, the selected
// records and the record of a node. Long work runs behind the busy overlay it is given.
//
// The Target page displays a session and delegates to it; the main window owns the one of the
// program.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "targeting/DataFileKind.h"
#include "targeting/DataFiles.h"
#include "targeting/MediaRecord.h"
#include "targeting/MediaSearch.h"
#include "targeting/MediaSelection.h"
#include "targeting/RecipientList.h"
#include "targeting/SelectedRecordWalk.h"

class TBusyOverlay;
class TBusyScope;
class TMiniTable;

class TTargetSession : public QObject {
  Q_OBJECT
public:
  explicit TTargetSession(TBusyOverlay& overlay, QObject* parent = nullptr);
  ~TTargetSession() override;

  // --- The data-file list ("Select Database")
  // Lists the data files of the program folder and selects "USA Media" when listed (else
  // nothing); loads nothing.
  void DiscoverDataFiles();
  const QList<TDataFile>& DataFiles() const { return m_files; }
  // The chosen entry (-1: none). Choosing does not load; DataFileChange does.
  int SelectedIndex() const { return m_selected; }
  void SelectIndex(int index);
  // Chooses a data file by display name without regard to case; false when it is not listed.
  bool SelectDataFile(const QString& displayName);
  QString SelectedDataFile() const;

  // --- Loading
  // Loads the chosen data file: opens it as PressData, builds the tree and, when a project is
  // open, restores the project's saved selection for it. Refuses with the table's error.
  void DataFileChange();
  // The data file of the last DataFileChange (empty before the first) and its kind.
  QString LoadedDataFile() const { return m_loaded; }
  TDataFileKind LoadedKind() const { return m_kind; }
  bool MyContactsMode() const { return m_kind == TDataFileKind::MyContacts; }
  TMiniTable& PressData() { return *m_pressData; }
  // The open project's entry of the given name (the saved selections); unset or returning an
  // empty text when no project is open, and nothing is restored.
  std::function<QByteArray(const QString& entryName)> OnGetProjectEntry;

  // --- The selection
  TMediaSelection& Selection() { return m_selection; }
  const TMediaTree& Tree() const { return m_selection.Tree(); }
  // "Records Selected": counts, announces (SelectCountChanged) and returns the checked records.
  int UpdateSelectCount() { return m_selection.UpdateSelectCount(); }
  // What a project save writes for the loaded data file: the entry's name and its text.
  QString SelectionEntryName() const;
  QByteArray SavedSelectionText() const;

  // --- Records of the loaded data file
  // The record of a record node, looked up by RecordID (the details pane, the delivery rows,
  // the labels); nullopt for a group node or a record the table no longer holds.
  std::optional<TMediaRecord> RecordOfNode(int node);
  // The selected records in tree order (the table is positioned on each in turn).
  TSelectedRecordWalk SelectedRecords();
  // The mailing's recipients: the addresses of the selected records with their tree indexes.
  // `advance` steps a progress bar over the tree's nodes (as loading steps it).
  TRecipientList DeriveRecipients(const std::function<void(int)>& advance = {});

  // --- Search
  // The records matching `text` (already trimmed and lower-cased), behind the busy overlay.
  std::vector<TSearchHit> Search(TSearchKind kind, const QString& text);

signals:
  // The data-file list was filled anew / another entry was chosen.
  void DataFilesListed();
  void DataFileSelected(int index);
  // A DataFileChange begins (also when nothing is chosen): what showed a record is stale.
  void DataFileChanging();
  // The data file to load and its kind are known; the counters start at 0.
  void LoadBegun(TDataFileKind kind);
  // The loaded table is open and holds `count` records.
  void RecordsAvailable(int count);
  // The tree is built and the saved selection restored.
  void DataFileLoaded();
  // The "Records Selected" count was taken.
  void SelectCountChanged(int count);

private:
  void RestoreProjectSelection(TBusyScope& busy);

  TBusyOverlay& m_overlay;
  std::unique_ptr<TMiniTable> m_pressData;
  TMediaSelection m_selection;
  QList<TDataFile> m_files;
  int m_selected = -1;
  QString m_loaded;
  TDataFileKind m_kind = TDataFileKind::OtherMedia;
};

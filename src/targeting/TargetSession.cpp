/*
 * Holds the Target step's state without widgets: the discovered data-file list with its chosen
 * index, the loaded table, and the media tree kept inside the selection. DiscoverDataFiles fills
 * the list and preselects an entry; SelectIndex and SelectDataFile only choose one. DataFileChange
 * then emits its signals in a fixed order (changing, load begun, records available, loaded) while
 * it opens the table, builds the tree and restores a saved selection. The later queries (record of
 * a node, selected records, recipients, search) all read that same table or tree, so they answer
 * for the last DataFileChange. Long steps run inside a TBusyScope on the overlay the session was
 * given.
 */
#include "targeting/TargetSession.h"

#include <QFile>

#include "base/BusyOverlay.h"
#include "base/BusyScope.h"
#include "base/ProgramFolder.h"
#include "base/UserDataFiles.h"
#include "storage/tables/MiniTable.h"
#include "targeting/MediaFields.h"
#include "targeting/SavedSelection.h"

// The table object is created here, so PressData() and the queries have a table to use even before
// the first load.
TTargetSession::TTargetSession(TBusyOverlay& overlay, QObject* parent)
    : QObject(parent), m_overlay(overlay), m_pressData(std::make_unique<TMiniTable>()),
      m_selection(this) {
  // Checking a media type may touch thousands of records: the overlay covers the cascade.
  m_selection.BeginBusy = [this] { m_overlay.ShowLoadingPanel(tr("Please wait ...")); };
  m_selection.EndBusy = [this] { m_overlay.HideLoadingPanel(); };
  // The selection's count signal is forwarded as the session's own, so listeners need to connect
  // only to the session.
  connect(&m_selection, &TMediaSelection::SelectCountChanged, this,
          &TTargetSession::SelectCountChanged);
}

TTargetSession::~TTargetSession() = default;

void TTargetSession::DiscoverDataFiles() {
  // With a shared program folder the user's data folder is searched as well; otherwise only the
  // program folder is searched.
  m_files = SharedProgramFolder() ? ::DiscoverDataFiles(ProgramFolder(), UserDataFolder())
                                  : ::DiscoverDataFiles(ProgramFolder());
  // The loop does not stop at a match, so when several UsaMedia entries are listed the last one is
  // chosen; with none the choice stays -1.
  m_selected = -1;
  for (int i = 0; i < m_files.size(); ++i)
    if (m_files[i].kind == TDataFileKind::UsaMedia) m_selected = i;
  emit DataFilesListed();
}

void TTargetSession::SelectIndex(int index) {
  // An out-of-range index, for example 5 on a list of 3, becomes -1 instead of failing; the signal
  // is emitted even when the choice did not change.
  m_selected = index >= 0 && index < m_files.size() ? index : -1;
  emit DataFileSelected(m_selected);
}

bool TTargetSession::SelectDataFile(const QString& displayName) {
  for (int i = 0; i < m_files.size(); ++i)
    if (m_files[i].displayName.compare(displayName, Qt::CaseInsensitive) == 0) {
      SelectIndex(i);
      return true;
    }
  return false;
}

QString TTargetSession::SelectedDataFile() const {
  return m_selected >= 0 ? m_files[m_selected].displayName : QString();
}

void TTargetSession::DataFileChange() {
  // This is emitted before the guard, so listeners drop stale record details even when nothing is
  // chosen and nothing loads.
  emit DataFileChanging();
  if (m_selected < 0) return;
  // A shipped table of a shared program folder is only read; the user's own contacts are used
  // from the user's copy, made on this first use.
  bool readOnly = false;
  // For a MyContacts entry, the folder is rewritten inside m_files itself, so later loads of that
  // entry no longer match ProgramFolder and take the user's copy directly.
  if (SharedProgramFolder() && m_files[m_selected].folder == ProgramFolder()) {
    if (m_files[m_selected].kind == TDataFileKind::MyContacts)
      m_files[m_selected].folder = ChangeableTableFolder(m_files[m_selected].fileName);
    else
      readOnly = true;
  }
  // The entry is copied only after its folder may have been rewritten, so the path opened below is
  // the user's copy.
  const TDataFile file = m_files[m_selected];
  m_loaded = file.displayName;
  m_kind = file.kind;
  emit LoadBegun(m_kind);

  // The bar shows at 0 until the number of records is known.
  TBusyScope busy(m_overlay, tr("Loading Media Data..."), 1);
  // The old table is closed and the tree emptied before the new name is set, so no node is left
  // pointing at a record of the previous file.
  m_pressData->Close();
  m_selection.Tree().Clear();
  m_pressData->SetReadOnly(readOnly);
  m_pressData->SetTableName(QFile::encodeName(file.Path()).toStdString());
  m_pressData->Open();
  m_pressData->First();

  const int count = static_cast<int>(m_pressData->RecordCount());
  busy.Show(tr("Loading Media Data..."), count);
  emit RecordsAvailable(count);
  BuildMediaTree(*m_pressData, m_selection.Tree(), m_kind, busy.Stepper());
  RestoreProjectSelection(busy);
  emit DataFileLoaded();
}

// Nothing is restored when the kind has no entry name, when no callback is set, or when the
// project has no text under that name.
void TTargetSession::RestoreProjectSelection(TBusyScope& busy) {
  const QString entry = SelectionEntryToRestore(m_kind);
  if (entry.isEmpty() || !OnGetProjectEntry) return;
  const QByteArray saved = OnGetProjectEntry(entry);
  if (saved.isEmpty()) return;
  // The bar is reset to the restore's own total before the saved selection is replayed onto the
  // tree that was just built.
  busy.Show(tr("Loading Project Info..."), RestoreProgressTotal(Tree(), saved, m_kind));
  RestoreSelection(m_selection, saved, m_kind, busy.Stepper());
}

QString TTargetSession::SelectionEntryName() const { return SelectionEntryToSave(m_kind); }

QByteArray TTargetSession::SavedSelectionText() const {
  return ::SavedSelectionText(Tree(), m_kind);
}

std::optional<TMediaRecord> TTargetSession::RecordOfNode(int node) {
  const TMediaTree& tree = Tree();
  // Out-of-range nodes, group nodes and a closed table give nullopt; otherwise the node's data is
  // used as the RecordID to locate, and the record is read from the table.
  if (node < 0 || node >= tree.Count() || !tree.IsRecord(node)) return std::nullopt;
  if (!m_pressData->Active() || !LocateRecordID(*m_pressData, tree.Node(node).data))
    return std::nullopt;
  return TMediaFields(*m_pressData).Read();
}

TSelectedRecordWalk TTargetSession::SelectedRecords() {
  return TSelectedRecordWalk(Tree(), *m_pressData, m_kind);
}

TRecipientList TTargetSession::DeriveRecipients(const std::function<void(int)>& advance) {
  return ::DeriveRecipients(Tree(), *m_pressData, m_kind, advance);
}

std::vector<TSearchHit> TTargetSession::Search(TSearchKind kind, const QString& text) {
  // A closed table gives the bar a total of 0; SearchRecords is still called on it.
  const int count = m_pressData->Active() ? static_cast<int>(m_pressData->RecordCount()) : 0;
  TBusyScope busy(m_overlay, tr("Search ..."), count);
  return SearchRecords(*m_pressData, kind, text, m_kind, busy.Stepper());
}

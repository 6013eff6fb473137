/*
 * A modal dialog that edits the removed-addresses table directly: each command changes the table,
 * and Refresh then rebuilds the one-column list from it. The table is opened each time the program
 * shows the dialog and closed when the dialog is done. Refresh keeps one bookmark per row, so
 * choosing a row moves the table's current record there, and that is the record Remove and
 * Ctrl+Delete delete. Import reads a text file into a pick list, which the dialog grows to show,
 * and Insert adds its selected lines.
 */
#include "targeting/RemovedAddressesWindow.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>

#include "base/Application.h"
#include "base/EmailPattern.h"
#include "base/UserDataFiles.h"
#include "base/Prompt.h"
#include "storage/tables/FieldValue.h"
#include "targeting/ImportFile.h"
#include "targeting/RemovedAddresses.h"

namespace {

QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The program folder's list, or the user's copy of it when the program folder is shared.
std::string Folder() {
  // QFile::encodeName turns the folder into the local 8-bit file-name encoding before it becomes a
  // std::string path for the table layer.
  return QFile::encodeName(ChangeableTableFolder(QLatin1String(kRemoveEmailsFile))).toStdString();
}

QPushButton* Button(QWidget* parent, const QString& caption, const char* name, QRect where) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(where);
  button->setAutoDefault(false);  // Enter in the address box adds, it presses no button
  return button;
}

}  // namespace

TRemovedAddressesWindow::TRemovedAddressesWindow(QWidget* parent)
    : QDialog(parent), m_table(std::make_unique<TMiniTable>()) {
  setObjectName(QStringLiteral("RemoveForm"));
  setWindowTitle(tr("Removed Addresses List"));
  setModal(true);
  setFixedSize(kWidth, kHeight);

  // Fixed places: the upper 200 pixels hold the list and its buttons, the pick list and its
  // buttons lie below them until a file is picked from.
  auto* caption = new QLabel(tr("Removed Address"), this);
  caption->setGeometry(8, 6, 260, 16);
  m_address = new QLineEdit(this);
  m_address->setObjectName(QStringLiteral("edAddress"));
  // The same 100-character limit the table's Email field has.
  m_address->setMaxLength(100);
  m_address->setGeometry(8, 24, 270, 24);
  caption->setBuddy(m_address);

  m_list = new QTableWidget(this);
  m_list->setObjectName(QStringLiteral("AddressList"));
  m_list->setColumnCount(1);
  m_list->horizontalHeader()->hide();
  m_list->verticalHeader()->hide();
  m_list->horizontalHeader()->setStretchLastSection(true);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->setGeometry(8, 54, 270, 138);
  // The filter catches Ctrl+Delete on the list.
  m_list->installEventFilter(this);

  const int x = 290, w = kWidth - x - 8;
  m_add = Button(this, tr("Add Address"), "btAdd", {x, 24, w, 26});
  m_add->setEnabled(false);
  auto* remove = Button(this, tr("Remove Address"), "btRemove", {x, 54, w, 26});
  auto* import = Button(this, tr("Import Addresses"), "btImport", {x, 84, w, 26});
  auto* deleteAll = Button(this, tr("Delete all"), "btDeleteAll", {x, 114, w, 26});
  auto* close = Button(this, tr("&Close"), "btClose", {x, 162, w, 26});

  m_pickList = new QListWidget(this);
  m_pickList->setObjectName(QStringLiteral("PickList"));
  m_pickList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_pickList->setGeometry(8, 204, 270, 88);
  auto* insert = Button(this, tr("Insert"), "btInsert", {x, 204, w, 26});
  auto* deselectAll = Button(this, tr("Deselect All"), "btDeselectAll", {x, 234, w, 26});
  auto* selectAll = Button(this, tr("Select All"), "btSelectAll", {x, 264, w, 26});
  m_pickControls = {m_pickList, insert, deselectAll, selectAll};
  // Besides lying below the fixed height, the pick controls take no focus, so Tab cannot reach
  // them until a file is loaded.
  SetPickListReachable(false);

  setTabOrder(m_address, m_list);
  setTabOrder(m_list, m_add);
  setTabOrder(m_add, remove);
  setTabOrder(remove, import);
  setTabOrder(import, deleteAll);
  setTabOrder(deleteAll, close);
  setTabOrder(close, m_pickList);
  setTabOrder(m_pickList, insert);
  setTabOrder(insert, deselectAll);
  setTabOrder(deselectAll, selectAll);

  // Add is enabled only while the box holds something besides blanks; AddClick still checks again.
  connect(m_address, &QLineEdit::textChanged, this,
          [this](const QString& text) { m_add->setEnabled(!text.trimmed().isEmpty()); });
  connect(m_address, &QLineEdit::returnPressed, this, [this] { RunCommand([this] { AddClick(); }); });
  connect(m_add, &QPushButton::clicked, this, [this] { RunCommand([this] { AddClick(); }); });
  connect(remove, &QPushButton::clicked, this, [this] { RunCommand([this] { RemoveClick(); }); });
  connect(import, &QPushButton::clicked, this, [this] { RunCommand([this] { ImportClick(); }); });
  connect(deleteAll, &QPushButton::clicked, this, [this] { RunCommand([this] { DeleteAllClick(); }); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  connect(insert, &QPushButton::clicked, this, [this] { RunCommand([this] { InsertClick(); }); });
  connect(selectAll, &QPushButton::clicked, this, &TRemovedAddressesWindow::SelectAllClick);
  connect(deselectAll, &QPushButton::clicked, this, &TRemovedAddressesWindow::DeselectAllClick);
  // Only the new row is used; the column and the previous cell of the signal are dropped.
  connect(m_list, &QTableWidget::currentCellChanged, this,
          [this](int row) { RunCommand([this, row] { RowChosen(row); }); });
}

TRemovedAddressesWindow::~TRemovedAddressesWindow() {
  try {
    // Close can throw, and an exception must not leave a destructor.
    m_table->Close();
  } catch (const std::exception&) {
    // Closing on the way out: nothing is left to tell.
  }
}

void TRemovedAddressesWindow::showEvent(QShowEvent* event) {
  // Only shows the program asks for, not window-system ones such as a restore after minimising,
  // reset the size, the pick list, the table and the address box.
  if (!event->spontaneous()) {
    setFixedSize(kWidth, kHeight);
    SetPickListReachable(false);
    RunCommand([this] { OpenTable(); });
    // Refresh reads nothing from a table that is not active and then leaves the list empty.
    Refresh();
    m_address->clear();
    m_address->setFocus();
  }
  QDialog::showEvent(event);
}

void TRemovedAddressesWindow::OpenTable() {
  m_table->Close();
  const std::string folder = Folder();
  // Creates the empty table on first use; whether it did does not matter, because opening follows
  // either way.
  EnsureRemoveEmailsTable(folder);
  OpenRemoveEmails(*m_table, folder);
}

void TRemovedAddressesWindow::done(int result) {
  // After a successful close the table is inactive, so the Refresh that follows empties the list.
  RunCommand([this] { m_table->Close(); });
  Refresh();
  QDialog::done(result);
}

void TRemovedAddressesWindow::SetPickListReachable(bool reachable) {
  for (QWidget* control : m_pickControls) {
    // Only the list takes click focus; its buttons take Tab focus only.
    control->setFocusPolicy(reachable ? (control == m_pickList ? Qt::StrongFocus : Qt::TabFocus)
                                      : Qt::NoFocus);
  }
}

void TRemovedAddressesWindow::Refresh() {
  // m_refreshing makes RowChosen ignore the currentCellChanged signals that clearing and filling
  // the list send.
  m_refreshing = true;
  m_bookmarks.clear();
  QStringList addresses;
  int currentRow = -1;
  if (m_table->Active() && m_table->RecordCount() > 0) {
    // The walk moves the table's cursor; the bookmark taken first brings it back afterwards and
    // tells which row to make current.
    const TBookmark current = m_table->GetBookmark();
    TField& email = m_table->FieldByName("Email");
    for (m_table->First(); !m_table->AtEnd(); m_table->Next()) {
      const TBookmark bookmark = m_table->GetBookmark();
      if (bookmark == current) currentRow = int(m_bookmarks.size());
      m_bookmarks.push_back(bookmark);
      addresses << Latin1(email.AsString());
    }
    m_table->GotoBookmark(current);
  }
  m_list->clearContents();
  m_list->setRowCount(int(addresses.size()));
  for (int row = 0; row < addresses.size(); ++row) m_list->setItem(row, 0, new QTableWidgetItem(addresses[row]));
  if (currentRow >= 0) m_list->setCurrentCell(currentRow, 0);
  m_refreshing = false;
}

void TRemovedAddressesWindow::RowChosen(int row) {
  // A row outside the bookmark list, or a closed table, leaves the cursor where it is.
  if (m_refreshing || row < 0 || row >= int(m_bookmarks.size()) || !m_table->Active()) return;
  m_table->GotoBookmark(m_bookmarks[size_t(row)]);
}

QStringList TRemovedAddressesWindow::Addresses() const {
  QStringList addresses;
  for (int row = 0; row < m_list->rowCount(); ++row) addresses << m_list->item(row, 0)->text();
  return addresses;
}

void TRemovedAddressesWindow::AddClick() {
  const QString text = m_address->text();
  const std::string address = TrimBlanks(text.toLatin1().toStdString());
  // Blank input does nothing and shows no message.
  if (address.empty()) return;
  if (!ContainsEmailAddress(text)) {
    Prompt().Message(tr("Incorrect E-mail address"));
    return;
  }
  try {
    // On failure the list is rebuilt to match the table before the error goes on, and the typed
    // address stays in the box.
    AddRemovedAddress(*m_table, address);
  } catch (...) {
    Refresh();
    throw;
  }
  m_address->clear();
  Refresh();
}

void TRemovedAddressesWindow::RemoveClick() {
  if (!m_table->Active() || m_table->RecordCount() == 0) return;
  try {
    // Deletes the table's current record, which is the one RowChosen last moved to or the one
    // Refresh kept.
    m_table->Delete();
  } catch (const std::exception&) {
    // A failing deletion leaves the list as it was.
  }
  Refresh();
}

void TRemovedAddressesWindow::DeleteWithQuestion() {
  if (!m_table->Active() || m_table->RecordCount() == 0) return;
  // Any answer but OK keeps the record.
  if (Prompt().Confirm(tr("Delete record?"), TConfirmButtons::OkCancel) != TAnswer::Ok) return;
  try {
    m_table->Delete();
  } catch (...) {
    Refresh();
    throw;
  }
  Refresh();
}

void TRemovedAddressesWindow::DeleteAllClick() {
  if (!m_table->Active() || m_table->RecordCount() == 0) return;
  // Any answer but Yes keeps the list.
  if (Prompt().Confirm(tr("Do you really want to delete all the items in Removed Addresses List?"),
                       TConfirmButtons::YesNo) != TAnswer::Yes)
    return;
  try {
    m_table->EmptyTable();
  } catch (...) {
    Refresh();
    throw;
  }
  Refresh();
}

void TRemovedAddressesWindow::ImportClick() {
  const QString chosen = Prompt().OpenFileName(tr("Open file"), QDir::homePath(),
                                               tr("Text files (*.txt);;All files (*)"));
  // An empty result ends the command with nothing loaded.
  if (chosen.isEmpty()) return;
  QString path = chosen;
  // The dialog's default extension: a name typed without one means the ".txt" file.
  if (!QFile::exists(path) && !path.section(QLatin1Char('/'), -1).contains(QLatin1Char('.')) &&
      QFile::exists(path + QStringLiteral(".txt")))
    path += QStringLiteral(".txt");
  // The result is not needed here, because a failed read has already been reported.
  LoadPickList(path);
}

bool TRemovedAddressesWindow::LoadPickList(const QString& path) {
  TImportText text;
  try {
    text = ReadImportFile(QFile::encodeName(path).toStdString());
  } catch (const std::exception& error) {
    // A file that cannot be read leaves the dialog's size and the pick list as they were.
    Prompt().Error(QString::fromLocal8Bit(error.what()));
    return false;
  }
  // Growing the dialog brings the pick list into view; it stays grown until the program next shows
  // the dialog.
  setFixedSize(kWidth, kHeightWithPickList);
  m_pickList->clear();
  // Each line of the file is one entry and is not checked for being an address; Insert trims the
  // lines and skips blank ones.
  for (const std::string& line : SplitPlainLines(text.text)) m_pickList->addItem(Latin1(line));
  m_pickList->clearSelection();
  SetPickListReachable(true);
  // The count of replaced characters is reported after the list is filled.
  if (text.replaced > 0) Prompt().Message(Latin1(ReplacedCharactersMessage(text.replaced)));
  return true;
}

void TRemovedAddressesWindow::SelectAllClick() { m_pickList->selectAll(); }

void TRemovedAddressesWindow::DeselectAllClick() { m_pickList->clearSelection(); }

void TRemovedAddressesWindow::InsertClick() {
  try {
    for (int row = 0; row < m_pickList->count(); ++row) {
      const QListWidgetItem* item = m_pickList->item(row);
      if (!item->isSelected()) continue;
      const std::string address = TrimBlanks(item->text().toLatin1().toStdString());
      // Each selected line is stored on its own, so a failure stops the loop and keeps the lines
      // already added.
      if (!address.empty()) AddRemovedAddress(*m_table, address);
    }
  } catch (...) {
    Refresh();
    throw;
  }
  Refresh();
}

bool TRemovedAddressesWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_list && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Delete deletes the current record after a question, and the event is consumed so the
    // list does not handle it; plain Delete passes through.
    if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier)) {
      RunCommand([this] { DeleteWithQuestion(); });
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

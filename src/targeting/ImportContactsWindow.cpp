/*
 * A modal dialog that imports delimited text into the contacts table. Opening a file keeps its
 * whole text, which RegroupLines splits into records for the chosen delimiter. RebuildGrid makes
 * one grid row per column of the widest line, each with an "Import As" choice held as a
 * TImportField number in kFieldRole, and ShowCurrentLine fills the left column from the line that
 * Back and Next select. Changing the delimiter regroups the text and resets every choice. Import
 * Now gathers the choices through Mapping and calls ImportContacts with a throttled progress
 * callback; the ContactsTable, ImportProgress and ReloadAfterImport hooks are each tested before
 * use.
 */
#include "targeting/ImportContactsWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/Prompt.h"
#include "storage/tables/MiniTable.h"
#include "targeting/CSVStringInfo.h"
#include "targeting/ContactImport.h"
#include "targeting/ImportFile.h"

namespace {

constexpr int kFieldColumn = 0;
constexpr int kImportAsColumn = 1;
constexpr int kFieldRole = Qt::UserRole;  // the TImportField of an "Import As" cell

// Converts with the explicit size, so every byte becomes one character and a zero byte does not
// end the text.
QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString FieldName(TImportField field) { return QString::fromLatin1(ImportFieldName(field)); }

// The "Import As" cells: drawn as drop-down lists, edited with one, so that a file of many
// columns costs no widget per row.
class TImportAsDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The items are added in TImportField order, so a combo index equals the field's number;
  // setEditorData and setModelData rely on this.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("ImportAsEditor"));
    for (int f = 0; f < kImportFieldCount; ++f) box->addItem(FieldName(TImportField(f)));
    // commitData and closeEditor are signals of the delegate, emitted from inside a const method,
    // hence the cast.
    auto* self = const_cast<TImportAsDelegate*>(this);
    // activated fires only on the user's choice, so the choice is stored and the editor closed at
    // once rather than when focus leaves.
    connect(box, &QComboBox::activated, self, [self, box] {
      emit self->commitData(box);
      emit self->closeEditor(box);
    });
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    static_cast<QComboBox*>(editor)->setCurrentIndex(index.data(kFieldRole).toInt());
  }
  // Writes both the number and its name, keeping the role that Mapping reads and the text that
  // paint shows in step.
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    const int field = static_cast<QComboBox*>(editor)->currentIndex();
    model->setData(index, field, kFieldRole);
    model->setData(index, FieldName(TImportField(field)), Qt::DisplayRole);
  }
  // Paints a combo-box look showing the cell's text instead of keeping a live widget;
  // State_Enabled is forced so the cell is never drawn greyed.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionComboBox box;
    box.rect = option.rect.adjusted(1, 1, -1, -1);
    box.state = option.state | QStyle::State_Enabled;
    box.currentText = index.data(Qt::DisplayRole).toString();
    box.frame = true;
    box.fontMetrics = option.fontMetrics;
    box.palette = option.palette;
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawComplexControl(QStyle::CC_ComboBox, &box, painter, option.widget);
    style->drawControl(QStyle::CE_ComboBoxLabel, &box, painter, option.widget);
  }
};

// An open dialog's default extension: a typed name without extension that names no file is
// taken with the extension when that file exists.
QString WithDefaultSuffix(const QString& path, const QString& suffix) {
  // For example, "contacts" with suffix "csv" becomes "contacts.csv" only when no file "contacts"
  // exists and "contacts.csv" does; a name with any suffix stays as typed.
  const QFileInfo info(path);
  if (info.exists() || !info.suffix().isEmpty()) return path;
  const QString withSuffix = path + QLatin1Char('.') + suffix;
  return QFileInfo::exists(withSuffix) ? withSuffix : path;
}

// The busy cursor and the progress bar of one import, taken back however it ends.
class TImportBusy {
public:
  // Set up just before the import and released before any message box, so the box does not appear
  // under the wait cursor.
  explicit TImportBusy(QProgressBar* bar) : m_bar(bar) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_bar->show();
  }
  ~TImportBusy() { Release(); }
  // m_released limits the restore to one call; restoreOverrideCursor pops one level, so a second
  // call would remove an override set elsewhere.
  void Release() {
    if (m_released) return;
    m_released = true;
    m_bar->hide();
    QApplication::restoreOverrideCursor();
  }

private:
  QProgressBar* m_bar;
  bool m_released = false;
};

}  // namespace

// Opening starts in the home folder; m_folder then follows the folder of the last file read.
TImportContactsWindow::TImportContactsWindow(QWidget* parent)
    : QDialog(parent), m_folder(QDir::homePath()) {
  setObjectName(QStringLiteral("ImportForm"));
  setWindowTitle(tr("Import Contacts"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);

  auto* format = new QHBoxLayout;
  m_comma = new QRadioButton(tr("Comma Delimited"), this);
  m_comma->setObjectName(QStringLiteral("rbComma"));
  m_comma->setChecked(true);
  m_tab = new QRadioButton(tr("Tab Delimited"), this);
  m_tab->setObjectName(QStringLiteral("rbTab"));
  auto* open = new QPushButton(tr("&Open"), this);
  open->setObjectName(QStringLiteral("btOpen"));
  format->addWidget(m_comma);
  format->addWidget(m_tab);
  format->addStretch(1);
  format->addWidget(open);
  layout->addLayout(format);

  m_titleLine = new QCheckBox(tr("First line holds column titles (not imported)"), this);
  m_titleLine->setObjectName(QStringLiteral("cbTitleLine"));
  layout->addWidget(m_titleLine);

  m_grid = new QTableWidget(this);
  m_grid->setObjectName(QStringLiteral("MappingGrid"));
  m_grid->setColumnCount(2);
  m_grid->setHorizontalHeaderLabels({tr("Import Field"), tr("Import As")});
  m_grid->verticalHeader()->hide();
  m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
  // Any trigger opens the drop-down at the first click; the field column stays read only through
  // its item flags.
  m_grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
  m_grid->setItemDelegateForColumn(kImportAsColumn, new TImportAsDelegate(m_grid));
  layout->addWidget(m_grid, 1);

  auto* walk = new QHBoxLayout;
  m_record = new QLabel(this);
  m_record->setObjectName(QStringLiteral("lbRecord"));
  m_back = new QPushButton(tr("Back"), this);
  m_back->setObjectName(QStringLiteral("btBack"));
  m_next = new QPushButton(tr("Next"), this);
  m_next->setObjectName(QStringLiteral("btNext"));
  walk->addWidget(m_record);
  walk->addStretch(1);
  walk->addWidget(m_back);
  walk->addWidget(m_next);
  layout->addLayout(walk);

  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("ImportProgress"));
  m_progress->hide();
  layout->addWidget(m_progress);

  auto* actions = new QHBoxLayout;
  m_importNow = new QPushButton(tr("Import Now"), this);
  m_importNow->setObjectName(QStringLiteral("btImportNow"));
  auto* cancel = new QPushButton(tr("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btCancel"));
  actions->addStretch(1);
  actions->addWidget(m_importNow);
  actions->addWidget(cancel);
  layout->addLayout(actions);

  // Enter in the grid's drop-down must not press a button.
  for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);

  // Only the tab button is connected: the two radio buttons share a parent and are auto-exclusive,
  // so checking comma sends toggled(false) from tab.
  connect(m_tab, &QRadioButton::toggled, this, [this](bool tab) { SetTabDelimited(tab); });
  connect(open, &QPushButton::clicked, this, &TImportContactsWindow::OpenClick);
  connect(m_titleLine, &QCheckBox::toggled, this, &TImportContactsWindow::TitleLineToggled);
  connect(m_back, &QPushButton::clicked, this, &TImportContactsWindow::BackClick);
  connect(m_next, &QPushButton::clicked, this, &TImportContactsWindow::NextClick);
  connect(m_importNow, &QPushButton::clicked, this, &TImportContactsWindow::ImportNowClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  resize(560, 460);
  ResetState();
}

TImportContactsWindow::~TImportContactsWindow() = default;

void TImportContactsWindow::showEvent(QShowEvent* event) {
  // Non-spontaneous shows come from show() or exec(), so each opening starts empty, while a window
  // restored by the system keeps its state.
  if (!event->spontaneous()) ResetState();
  QDialog::showEvent(event);
}

void TImportContactsWindow::ResetState() {
  m_text.clear();
  m_lines.clear();
  m_current = -1;
  m_progress->hide();
  // Blocked so the unchecking reaches no slot; RebuildGrid below sets every choice itself.
  const QSignalBlocker block(m_titleLine);
  m_titleLine->setChecked(false);
  RebuildGrid();
}

TImportContactsWindow::TOpenDialog TImportContactsWindow::OpenDialogFor(char delimiter) {
  const QString csv = tr("Comma Delimited Files (*.csv)");
  const QString txt = tr("Text Files (*.txt)");
  const QString all = tr("All Files (*)");
  // The chosen delimiter's filter comes first, so the dialog starts with it, and its extension
  // becomes the default suffix.
  if (delimiter == '\t')
    return {tr("Import Tab Delimited File"), QStringList{txt, csv, all}.join(QStringLiteral(";;")),
            QStringLiteral("txt")};
  return {tr("Import Comma Delimited File"), QStringList{csv, txt, all}.join(QStringLiteral(";;")),
          QStringLiteral("csv")};
}

void TImportContactsWindow::SetTabDelimited(bool tab) {
  // A call whose state differs from the buttons, e.g. SetTabDelimited(true) while comma is
  // checked, only checks a button; the toggle then re-enters with the states agreeing.
  if (m_tab->isChecked() != tab) {
    (tab ? m_tab : m_comma)->setChecked(true);  // comes back here through the toggle
    return;
  }
  const char delimiter = tab ? '\t' : ',';
  // A repeated toggle for the same delimiter keeps the grid and its choices.
  if (delimiter == m_delimiter) return;
  m_delimiter = delimiter;
  RegroupLines();
  const QSignalBlocker block(m_titleLine);
  m_titleLine->setChecked(false);
  RebuildGrid();  // every choice back to "<Select Import Field>"
}

void TImportContactsWindow::RegroupLines() {
  // A quoted field may hold line breaks, and where it ends depends on the delimiter.
  m_lines = SplitImportLines(m_text, m_delimiter);
  // Keeps the shown line inside the new count: line index 4 of text that now groups into 3 lines
  // becomes 2; an empty list leaves -1, meaning no line.
  if (m_current >= int(m_lines.size())) m_current = int(m_lines.size()) - 1;
  if (m_current < 0 && !m_lines.empty()) m_current = 0;
}

void TImportContactsWindow::OpenClick() {
  const TOpenDialog dialog = OpenDialogFor(m_tab->isChecked() ? '\t' : ',');
  const QString chosen = Prompt().OpenFileName(dialog.caption, m_folder, dialog.filter);
  // Nothing is loaded for an empty name.
  if (chosen.isEmpty()) return;
  LoadFile(WithDefaultSuffix(chosen, dialog.defaultSuffix));
}

bool TImportContactsWindow::LoadFile(const QString& path) {
  TImportText text;
  try {
    // encodeName gives the path in the file system's encoding for the byte-string reader.
    text = ReadImportFile(QFile::encodeName(path).toStdString());
  } catch (const std::exception& error) {
    Prompt().Error(QString::fromLocal8Bit(error.what()));
    return false;
  }
  // The folder and text change only after a successful read, so a failed open leaves the loaded
  // file as it was.
  m_folder = QFileInfo(path).absolutePath();
  m_text = std::move(text.text);
  // -1 makes RegroupLines start the new text at its first line.
  m_current = -1;
  RegroupLines();
  {
    const QSignalBlocker block(m_titleLine);
    m_titleLine->setChecked(false);
  }
  RebuildGrid();
  if (text.replaced > 0) Prompt().Message(Latin1(ReplacedCharactersMessage(text.replaced)));
  // Asked only when the first line looks like titles; a Yes checks the box with signals on, so
  // TitleLineToggled applies the titles' mapping.
  if (!m_lines.empty() && RecogniseTitleLine(SplitDelimited(m_lines.front(), m_delimiter)).isTitles &&
      Prompt().Confirm(tr("The first line of this file holds column titles. Leave it out of the "
                          "import and choose the import fields from its titles?"),
                       TConfirmButtons::YesNo) == TAnswer::Yes) {
    m_titleLine->setChecked(true);
  }
  return true;
}

void TImportContactsWindow::RebuildGrid() {
  // The row count follows the widest line; lines of 3, 5 and 4 fields give 5 rows. With no text
  // one placeholder row remains while m_fieldCount stays 0.
  m_fieldCount = 0;
  std::vector<std::string> fields;
  for (const std::string& line : m_lines) {
    SplitDelimited(line, m_delimiter, fields);
    m_fieldCount = std::max(m_fieldCount, int(fields.size()));
  }
  // clearContents deletes the old items, so every row gets new ones below.
  m_grid->clearContents();
  m_grid->setRowCount(std::max(1, m_fieldCount));
  for (int row = 0; row < m_grid->rowCount(); ++row) {
    auto* field = new QTableWidgetItem;
    // The field column is only shown, neither selectable nor editable.
    field->setFlags(Qt::ItemIsEnabled);
    m_grid->setItem(row, kFieldColumn, field);
    auto* importAs = new QTableWidgetItem;
    importAs->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    m_grid->setItem(row, kImportAsColumn, importAs);
    SetImportAsCell(row, TImportField::Select);
  }
  ShowCurrentLine();
}

void TImportContactsWindow::ShowCurrentLine() {
  // Clears every row first because the shown line may have fewer fields than the grid has rows.
  for (int row = 0; row < m_grid->rowCount(); ++row) m_grid->item(row, kFieldColumn)->setText(QString());
  // Shows a one-based position; with nothing loaded this reads "Record 0 of 2"-style text with 0
  // of 0.
  m_record->setText(tr("Record %1 of %2").arg(m_current + 1).arg(m_lines.size()));
  if (m_current < 0) return;
  const std::vector<std::string> fields = SplitDelimited(m_lines[size_t(m_current)], m_delimiter);
  for (int i = 0; i < int(fields.size()) && i < m_grid->rowCount(); ++i)
    m_grid->item(i, kFieldColumn)->setText(Latin1(fields[size_t(i)]));
}

void TImportContactsWindow::BackClick() {
  if (m_current > 0) --m_current;
  ShowCurrentLine();
}

void TImportContactsWindow::NextClick() {
  if (m_current + 1 < int(m_lines.size())) ++m_current;
  ShowCurrentLine();
}

void TImportContactsWindow::SetImportAsCell(int row, TImportField field) {
  QTableWidgetItem* item = m_grid->item(row, kImportAsColumn);
  item->setData(kFieldRole, int(field));
  item->setText(FieldName(field));
}

void TImportContactsWindow::SetImportAs(int position, TImportField field) {
  // Positions outside the loaded columns are ignored, so the placeholder row of an empty grid is
  // never set.
  if (position < 0 || position >= m_fieldCount) return;
  SetImportAsCell(position, field);
}

std::vector<TImportField> TImportContactsWindow::Mapping() const {
  std::vector<TImportField> mapping;
  // Only rows of real columns count, so an empty grid gives an empty mapping; ImportContacts
  // leaves columns beyond it out.
  for (int row = 0; row < m_fieldCount; ++row)
    mapping.push_back(TImportField(m_grid->item(row, kImportAsColumn)->data(kFieldRole).toInt()));
  return mapping;
}

bool TImportContactsWindow::SkipsTitleLine() const { return m_titleLine->isChecked(); }

void TImportContactsWindow::TitleLineToggled(bool checked) {
  // Unchecking leaves the choices as they are; only SkipsTitleLine changes, so the first line is
  // imported again.
  if (checked) ApplyTitleMapping();
}

void TImportContactsWindow::ApplyTitleMapping() {
  if (m_lines.empty()) return;
  const TTitleLine titles = RecogniseTitleLine(SplitDelimited(m_lines.front(), m_delimiter));
  // Only columns the titles recognise are set; the others keep whatever the user chose.
  for (int i = 0; i < int(titles.mapping.size()) && i < m_fieldCount; ++i)
    if (titles.mapping[size_t(i)] != TImportField::Select) SetImportAsCell(i, titles.mapping[size_t(i)]);
}

void TImportContactsWindow::ImportNowClick() {
  // No hook or a closed table stops here, before any progress or busy state.
  TMiniTable* table = ContactsTable ? ContactsTable() : nullptr;
  if (!table || !table->Active()) {
    Prompt().Error(tr("No contacts table is open to import into."));
    return;
  }
  TContactImport import;
  import.lines = &m_lines;
  import.delimiter = m_delimiter;
  import.mapping = Mapping();
  import.firstLine = SkipsTitleLine() && !m_lines.empty() ? 1 : 0;
  // For example, 101 lines with titles skipped give 100. With 0, the bar gets range 0..1 and value
  // 1, showing full instead of Qt's busy bar for a 0..0 range.
  const int total = int(m_lines.size() - import.firstLine);
  m_progress->setRange(0, std::max(total, 1));
  m_progress->setValue(total > 0 ? 0 : 1);
  if (ImportProgress) ImportProgress(0, total);

  TImportBusy busy(m_progress);
  QElapsedTimer sincePaint;
  sincePaint.start();
  // The bar moves and paints every 50 ms or so, and at the end.
  import.progress = [&](size_t posted) {
    // Updates only at a multiple of 256 after at least 50 ms, or at the last record: 256 after 30
    // ms is skipped, while 512 after 60 ms moves the bar.
    if ((posted % 256 != 0 || sincePaint.elapsed() < 50) && int(posted) != total) return;
    m_progress->setValue(int(posted));
    if (ImportProgress) ImportProgress(int(posted), total);
    // Lets the bar paint while keeping clicks and keys from reaching the dialog in the middle of
    // an import.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    sincePaint.restart();
  };
  try {
    ImportContacts(*table, import);
  } catch (const EImportLineFailed& failed) {
    // Cursor and bar go back before the message box appears.
    busy.Release();
    // Line() indexes m_lines including any title line, so it maps straight onto the shown record;
    // min keeps it inside the list.
    m_current = std::min(int(failed.Line()), int(m_lines.size()) - 1);
    ShowCurrentLine();
    const QString where = tr("The import stopped at record %1 of %2").arg(m_current + 1).arg(m_lines.size());
    QString kept;
    if (failed.Posted() == 0) kept = tr("; nothing was imported.");
    else if (failed.Posted() == 1) kept = tr("; the record before it was imported.");
    else kept = tr("; the %1 records before it were imported.").arg(failed.Posted());
    Prompt().Error(QString::fromLatin1(failed.what()) + QStringLiteral("\n\n") + where + kept);
    // Reloads only when lines before the failing one were posted.
    if (failed.Posted() > 0 && ReloadAfterImport) ReloadAfterImport();
    return;
  }
  busy.Release();
  Prompt().Message(tr("Data was Successfully Imported!"));
  // The dialog closes before the reload runs.
  accept();
  if (ReloadAfterImport) ReloadAfterImport();
}

/*
 * Shows search hits in a modal dialog. Each hit gets a grid row with a check box in column 0,
 * twelve data columns and a hidden column 13 holding its tree index. The twelve "Report Fields"
 * boxes map to grid columns 1..12: a click shows or hides the column and stores the box states
 * through TWindowSettings. Export and print both go through VisibleGrid, so they put out exactly
 * the columns shown. "Add to Mailing List" emits the tree indexes of the ticked rows, then closes
 * the dialog.
 */
#include "targeting/SearchResultWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/Application.h"
#include "base/Prompt.h"
#include "base/WindowSettings.h"
#include "reports/GridPrinter.h"
#include "reports/GridExportPrompt.h"

namespace {

// Fourteen titles in grid column order, matching the order of Cells. The last, untitled one is the
// hidden tree-index column (kTreeIndexColumn).
const char* const kColumns[] = {"Choose", "Media Type", "Company", "First Name", "Last Name",
                                "Address Line 1", "Address Line 2", "City", "State", "Zip",
                                "Phone", "Fax", "Country", ""};
// Box i governs grid column i + 1, so this order must follow kColumns[1..12].
const char* const kBoxes[] = {"Media Type", "Company", "First Name", "Last Name", "Address 1",
                              "Address 2", "City", "State", "Zip", "Phone", "Fax", "Country"};
// Boxes whose state is remembered: all but "Address 2" and "Country".
bool Remembered(int box) { return box != 5 && box != 11; }
QString SettingKey(int box) {
  return QStringLiteral("SearchResult/") + QString::fromLatin1(kBoxes[box]).remove(' ');
}

// Column 0 carries no text, only the check state. The last cell is the tree index in decimal, read
// back by btSelectClick and used by VisibleGrid to tell hit rows from the empty row.
QStringList Cells(const TSearchHit& hit) {
  const TMediaRecord& r = hit.record;
  return {QString(), r.mediaType, r.mediaName, r.firstName, r.lastName, r.address1, r.address2,
          r.city, r.state, r.zip, r.phone, r.fax, r.country, QString::number(hit.treeIndex)};
}

std::string Bytes(const QString& text) { return text.toLatin1().toStdString(); }

}  // namespace

TSearchResultWindow::TSearchResultWindow(const std::vector<TSearchHit>& hits,
                                         const QString& message, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("SearchResultForm"));
  setWindowTitle(tr("Search result"));
  setModal(true);
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  auto* layout = new QVBoxLayout(this);

  m_grid = new QTableWidget(this);
  m_grid->setObjectName(QStringLiteral("ResultGrid"));
  m_grid->setColumnCount(14);
  QStringList headers;
  for (const char* title : kColumns) headers << tr(title);
  m_grid->setHorizontalHeaderLabels(headers);
  m_grid->verticalHeader()->hide();
  m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the grid for the next control; the arrow keys move within it, Space ticks.
  m_grid->setTabKeyNavigation(false);
  // With no match the grid keeps one empty row.
  m_grid->setRowCount(hits.empty() ? 1 : static_cast<int>(hits.size()));
  for (int row = 0; row < static_cast<int>(hits.size()); ++row) {
    const QStringList cells = Cells(hits[size_t(row)]);
    for (int col = 0; col < cells.size(); ++col) {
      auto* item = new QTableWidgetItem(cells[col]);
      if (col == 0) {
        // Only the choice column is checkable, and its cells are not selectable.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
      }
      m_grid->setItem(row, col, item);
    }
  }
  m_grid->resizeColumnsToContents();
  m_grid->setColumnHidden(kTreeIndexColumn, true);
  layout->addWidget(m_grid, 1);

  auto* fields = new QGroupBox(tr("Report Fields"), this);
  auto* boxes = new QGridLayout(fields);
  TWindowSettings remembered;
  for (int i = 0; i < 12; ++i) {
    auto* box = new QCheckBox(tr(kBoxes[i]), fields);
    box->setObjectName(QStringLiteral("Box") + QString::fromLatin1(kBoxes[i]).remove(' '));
    // Address 2 and Country start checked on every run; remembered boxes default to checked when
    // nothing is stored yet.
    box->setChecked(Remembered(i) ? remembered.value(SettingKey(i), true).toBool() : true);
    // clicked is emitted only on user action, not by the setChecked above, so building the dialog
    // writes no settings.
    connect(box, &QCheckBox::clicked, this, [this] {
      GenerateBtnClick();
      RememberColumnBoxes();
    });
    // Two rows of six boxes.
    boxes->addWidget(box, i / 6, i % 6);
    m_columnBoxes << box;
  }
  layout->addWidget(fields);

  auto* result = new QHBoxLayout;
  result->addWidget(new QLabel(tr("Search result :"), this));
  auto* text = new QLabel(message, this);
  text->setObjectName(QStringLiteral("ResultMessage"));
  result->addWidget(text, 1);
  layout->addLayout(result);

  auto* buttons = new QHBoxLayout;
  m_select = new QPushButton(tr("Add to Mailing List"), this);
  m_select->setObjectName(QStringLiteral("btSelect"));
  m_export = new QPushButton(tr("&Export"), this);
  m_export->setObjectName(QStringLiteral("SaveBtn"));
  m_print = new QPushButton(tr("&Print"), this);
  m_print->setObjectName(QStringLiteral("PrintBtn"));
  auto* close = new QPushButton(tr("&Close"), this);
  close->setObjectName(QStringLiteral("CloseBtn"));
  // With no hits only Close stays usable.
  for (QPushButton* b : {m_select, m_export, m_print}) b->setEnabled(!hits.empty());
  buttons->addWidget(m_select);
  buttons->addWidget(m_export);
  buttons->addWidget(m_print);
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  connect(m_select, &QPushButton::clicked, this, &TSearchResultWindow::btSelectClick);
  connect(m_export, &QPushButton::clicked, this, [this] { RunCommand([this] { SaveBtnClick(); }); });
  connect(m_print, &QPushButton::clicked, this, [this] { RunCommand([this] { PrintBtnClick(); }); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  // Applies the restored box states to the columns before the dialog is first shown.
  GenerateBtnClick();
  resize(760, 480);
  // Centres the dialog on the primary screen's available area; without a screen it keeps its
  // default position.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

TSearchResultWindow::~TSearchResultWindow() = default;

void TSearchResultWindow::GenerateBtnClick() {
  for (int i = 0; i < m_columnBoxes.size(); ++i)
    m_grid->setColumnHidden(i + 1, !m_columnBoxes[i]->isChecked());
}

void TSearchResultWindow::RememberColumnBoxes() const {
  TWindowSettings remembered;
  for (int i = 0; i < m_columnBoxes.size(); ++i)
    if (Remembered(i)) remembered.setValue(SettingKey(i), m_columnBoxes[i]->isChecked());
}

void TSearchResultWindow::btSelectClick() {
  QList<int> chosen;
  for (int row = 0; row < m_grid->rowCount(); ++row) {
    const QTableWidgetItem* choose = m_grid->item(row, 0);
    const QTableWidgetItem* index = m_grid->item(row, kTreeIndexColumn);
    // Rows with no items, such as the single empty row of a search without match, are skipped
    // along with unticked ones.
    if (choose && index && choose->checkState() == Qt::Checked && !index->text().isEmpty())
      chosen << index->text().toInt();
  }
  // Emitted before accept; in the same thread the connected slot runs at once, so the indexes are
  // checked while the dialog is still open.
  emit AddToMailingList(chosen);
  accept();
}

TTextGrid TSearchResultWindow::VisibleGrid() const {
  // The data columns 1..12 that are shown; the choice boxes and the tree index are not data.
  std::vector<int> columns;
  // Loops over 1..12 only, so the choice and tree-index columns never reach an export or printout.
  for (int col = 1; col <= 12; ++col)
    if (!m_grid->isColumnHidden(col)) columns.push_back(col);
  // Row 0 is the header row of visible titles; data rows follow in grid order.
  TTextGrid grid(1);
  for (int col : columns) grid[0].push_back(Bytes(m_grid->horizontalHeaderItem(col)->text()));
  for (int row = 0; row < m_grid->rowCount(); ++row) {
    if (!m_grid->item(row, kTreeIndexColumn)) continue;  // the empty row of a search without match
    std::vector<std::string> cells;
    // Every hit row has an item in each of the 14 columns, so item() is not null here.
    for (int col : columns) cells.push_back(Bytes(m_grid->item(row, col)->text()));
    grid.push_back(std::move(cells));
  }
  return grid;
}

void TSearchResultWindow::SaveBtnClick() { ExportGridWithPrompt(VisibleGrid()); }

void TSearchResultWindow::PrintBtnClick() {
  QPrinter printer;
  // A cancelled print setup prints nothing.
  if (!Prompt().PrintSetup(printer)) return;
  PrintGrid(printer, VisibleGrid(), m_grid->font());
}

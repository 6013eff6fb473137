/*
 * Runs the label-printing dialog. Execute fills the list from the stock table, checks that a
 * media-tree record is selected, loads the stored settings into the controls and shows the window
 * modally. The layout lives in m_layout: the spin boxes write into it through member pointers, and
 * ShowLayoutValues writes it back into them with m_showingValues raised, so neither those handlers
 * nor the list's row signal echo the change. Every layout change resets the mask of enabled sheet
 * positions; the sheet view is handed m_layout and m_mask when it is built. Printing stores the
 * settings, lays out one label per resolvable selected record into m_pp and opens its preview.
 */
#include "reports/LabelsForm.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "base/Application.h"
#include "base/ProgramFolder.h"
#include "base/Prompt.h"
#include "reports/LabelSettings.h"
#include "reports/LabelSheetView.h"
#include "targeting/TargetSession.h"

namespace {

// Lengths may be any value; these only keep the spin boxes usable.
constexpr double kLengthLimit = 1000;
// Columns and rows: a sheet of more positions than this is no label sheet.
constexpr int kCountLimit = 500;

// Three decimals with a step of 0.01. The range is symmetric around zero, so negative margins and
// page shifts can be entered.
QDoubleSpinBox* LengthBox(const char* name, QWidget* parent) {
  auto* box = new QDoubleSpinBox(parent);
  box->setObjectName(QLatin1String(name));
  box->setDecimals(3);
  box->setSingleStep(0.01);
  box->setRange(-kLengthLimit, kLengthLimit);
  return box;
}

// Count boxes start at 0, so a layout with 0 columns or rows can be shown and edited. Larger
// stored counts are clamped to kCountLimit when set.
QSpinBox* CountBox(const char* name, QWidget* parent) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(QLatin1String(name));
  box->setRange(0, kCountLimit);
  return box;
}

// The wait cursor while labels are gathered and laid out.
struct TWaitCursor {
  // The override cursor is pushed on construction and popped on destruction, so an early return or
  // a thrown exception while laying out still restores it.
  TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

}  // namespace

// BuildWidgets must run before SetFont, because SetFont writes into m_sample. The starting font
// comes from a default TLabelSettings; PrepareShow replaces it with the stored one.
TLabelsForm::TLabelsForm(TTargetSession& session, TSettingsStore& settings, QWidget* parent)
    : QDialog(parent), m_session(session), m_settings(settings) {
  setObjectName(QStringLiteral("LabelsForm"));
  setWindowTitle(tr("Print Labels"));
  setModal(true);
  BuildWidgets();
  SetFont(TLabelSettings().Font());
}

TLabelsForm::~TLabelsForm() = default;

void TLabelsForm::BuildWidgets() {
  auto* layout = new QHBoxLayout(this);

  auto* left = new QVBoxLayout;
  m_list = new QListWidget(this);
  m_list->setObjectName(QStringLiteral("LabelList"));
  left->addWidget(m_list, 1);

  // The dimension panel starts hidden; ShowDimensionPanel shows it only while "<Custom Label>" is
  // chosen.
  m_panel = new QGroupBox(this);
  m_panel->setObjectName(QStringLiteral("DimensionPanel"));
  auto* form = new QFormLayout(m_panel);
  m_labelWidth = LengthBox("edLabelWidth", m_panel);
  m_labelHeight = LengthBox("edLabelHeight", m_panel);
  m_columns = CountBox("edColumns", m_panel);
  m_rows = CountBox("edRows", m_panel);
  m_leftMargin = LengthBox("edLeftMargin", m_panel);
  m_topMargin = LengthBox("edTopMargin", m_panel);
  m_hGap = LengthBox("edHGap", m_panel);
  m_vGap = LengthBox("edVGap", m_panel);
  m_pageShiftX = LengthBox("edPageShiftX", m_panel);
  m_pageShiftY = LengthBox("edPageShiftY", m_panel);
  form->addRow(tr("Label Width:"), m_labelWidth);
  form->addRow(tr("Label Height:"), m_labelHeight);
  form->addRow(tr("Columns:"), m_columns);
  form->addRow(tr("Rows:"), m_rows);
  form->addRow(tr("Page Left Margin:"), m_leftMargin);
  form->addRow(tr("Page Top Margin:"), m_topMargin);
  form->addRow(tr("Horizontal Gap:"), m_hGap);
  form->addRow(tr("Vertical Gap:"), m_vGap);
  form->addRow(tr("Page Shift X:"), m_pageShiftX);
  form->addRow(tr("Page Shift Y:"), m_pageShiftY);
  m_panel->hide();
  left->addWidget(m_panel);
  layout->addLayout(left, 1);

  auto* right = new QVBoxLayout;
  // The view is given the form's m_layout and m_mask. ResetMask calls its update after each change
  // to them.
  m_sheet = new TLabelSheetView(m_layout, m_mask, this);
  m_sheet->setObjectName(QStringLiteral("SheetView"));
  right->addWidget(m_sheet, 0, Qt::AlignHCenter);
  m_fontButton = new QPushButton(tr("Font"), this);
  m_fontButton->setObjectName(QStringLiteral("FontBtn"));
  right->addWidget(m_fontButton);
  m_sample = new QLabel(tr("Sample"), this);
  m_sample->setObjectName(QStringLiteral("Sample"));
  m_sample->setAlignment(Qt::AlignCenter);
  m_sample->setMinimumHeight(40);
  right->addWidget(m_sample);
  right->addStretch(1);
  m_print = new QPushButton(tr("&Print"), this);
  m_print->setObjectName(QStringLiteral("PrintBtn"));
  m_close = new QPushButton(tr("&Close"), this);
  m_close->setObjectName(QStringLiteral("CloseBtn"));
  right->addWidget(m_print);
  right->addWidget(m_close);
  layout->addLayout(right);

  // An edited box gives its value to the layout; the others keep their exact values (a stock
  // sheet's 0.15625 stays 0.15625 although the box shows three decimals).
  const std::pair<QDoubleSpinBox*, double TLabelLayout::*> lengths[] = {
      {m_labelWidth, &TLabelLayout::labelWidth},
      {m_labelHeight, &TLabelLayout::labelHeight},
      {m_leftMargin, &TLabelLayout::leftMargin},
      {m_topMargin, &TLabelLayout::topMargin},
      {m_hGap, &TLabelLayout::hGap},
      {m_vGap, &TLabelLayout::vGap},
      {m_pageShiftX, &TLabelLayout::pageShiftX},
      {m_pageShiftY, &TLabelLayout::pageShiftY}};
  // Each handler writes through its member pointer, so one lambda serves all eight length boxes.
  // Every edit resets the mask, because lengths change where the positions fall.
  for (const auto& [box, member] : lengths)
    connect(box, &QDoubleSpinBox::valueChanged, this, [this, member](double value) {
      if (m_showingValues) return;
      m_layout.*member = value;
      ResetMask();
    });
  const std::pair<QSpinBox*, int TLabelLayout::*> counts[] = {{m_columns, &TLabelLayout::columns},
                                                              {m_rows, &TLabelLayout::rows}};
  for (const auto& [box, member] : counts)
    connect(box, &QSpinBox::valueChanged, this, [this, member](int value) {
      if (m_showingValues) return;
      m_layout.*member = value;
      ResetMask();
    });
  // itemClicked also fires for the row that is already current, which currentRowChanged does not
  // report. Clicking a stock sheet again therefore restores its values after edits. A click on a
  // new row fires both signals, and LayoutChosen runs twice with the same result.
  connect(m_list, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { LayoutChosen(m_list->row(item)); });
  // Keyboard moves reach LayoutChosen here. Rows set under m_showingValues by PrepareList or
  // PrepareShow are ignored, and so is the -1 of a cleared list.
  connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!m_showingValues && row >= 0) LayoutChosen(row);
  });
  connect(m_fontButton, &QPushButton::clicked, this, &TLabelsForm::FontBtnClick);
  connect(m_print, &QPushButton::clicked, this, [this] { RunCommand([this] { PrintBtnClick(); }); });
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
}

// PrepareList runs before the selection check, so the list is refilled even when the window is
// then refused. The return value says only whether the window was shown; the result of exec is
// dropped.
bool TLabelsForm::Execute() {
  PrepareList();
  if (m_session.Tree().SelectedRecords().empty()) {
    Prompt().Message(tr("You need to select a target market before printing labels!"));
    return false;
  }
  PrepareShow();
  exec();
  return true;
}

// The table is read again on every opening and the list is rebuilt. Row 0 is always "<Custom
// Label>" with ID -1. The stock rows follow in table order, each carrying the LabelID that
// LayoutChosen matches against m_stock.
void TLabelsForm::PrepareList() {
  m_stock = ReadLabelStock(ProgramFolder() + QStringLiteral("Labels.mt"));
  m_showingValues = true;
  m_list->clear();
  auto* custom = new QListWidgetItem(QLatin1String(kCustomLabel), m_list);
  custom->setData(Qt::UserRole, -1);
  for (const TLabelStockEntry& entry : m_stock) {
    auto* item = new QListWidgetItem(entry.name, m_list);
    item->setData(Qt::UserRole, entry.labelID);
  }
  m_showingValues = false;
}

// When ReadLabelSettings returns false, nothing stored is taken: the list row, panel and font stay
// as they were, and only the boxes and mask are refreshed from the current layout.
void TLabelsForm::PrepareShow() {
  TLabelSettings settings;
  settings.layout = m_layout;
  if (ReadLabelSettings(m_settings, settings)) {
    m_layout = settings.layout;
    SetFont(settings.Font());
    m_showingValues = true;
    // The stored name is matched without regard to case; a name no longer in the table falls back
    // to row 0, "<Custom Label>". The row is set under m_showingValues, so LayoutChosen cannot
    // overwrite the stored layout with the stock sheet's values, which would also zero the stored
    // page shifts.
    const QList<QListWidgetItem*> found = m_list->findItems(settings.labelType, Qt::MatchFixedString);
    m_list->setCurrentRow(found.isEmpty() ? 0 : m_list->row(found.first()));
    m_showingValues = false;
    // Whether the panel is visible comes from the stored flag, not from the row that was found.
    ShowDimensionPanel(settings.custom);
  }
  ShowLayoutValues();
  ResetMask();
}

// Stock rows are found by LabelID, not by position. If two entries share an ID, the first one
// wins. An ID missing from m_stock leaves the layout unchanged, with the panel already hidden.
void TLabelsForm::LayoutChosen(int row) {
  if (row < 0 || row >= m_list->count()) return;
  const int labelID = m_list->item(row)->data(Qt::UserRole).toInt();
  ShowDimensionPanel(row == 0);
  if (row == 0) return;  // "<Custom Label>" keeps the values for editing
  for (const TLabelStockEntry& entry : m_stock) {
    if (entry.labelID != labelID) continue;
    m_layout = entry.layout;
    // The shifts are zeroed whatever the entry holds, so choosing a stock sheet discards shifts
    // the user entered.
    m_layout.pageShiftX = 0;
    m_layout.pageShiftY = 0;
    ShowLayoutValues();
    ResetMask();
    return;
  }
}

void TLabelsForm::SetLayout(const TLabelLayout& layout) {
  m_layout = layout;
  ShowLayoutValues();
  ResetMask();
}

// Setting each box emits valueChanged. The raised flag keeps those handlers from rounding m_layout
// to three decimals and from resetting the mask once per box.
void TLabelsForm::ShowLayoutValues() {
  m_showingValues = true;
  m_labelWidth->setValue(m_layout.labelWidth);
  m_labelHeight->setValue(m_layout.labelHeight);
  m_columns->setValue(m_layout.columns);
  m_rows->setValue(m_layout.rows);
  m_leftMargin->setValue(m_layout.leftMargin);
  m_topMargin->setValue(m_layout.topMargin);
  m_hGap->setValue(m_layout.hGap);
  m_vGap->setValue(m_layout.vGap);
  m_pageShiftX->setValue(m_layout.pageShiftX);
  m_pageShiftY->setValue(m_layout.pageShiftY);
  // Counts the boxes cannot show are clamped, as the user sees them.
  m_layout.columns = m_columns->value();
  m_layout.rows = m_rows->value();
  m_showingValues = false;
}

// The mask is rebuilt from the current column and row counts, so any layout change, even of a
// single length, discards the positions the user switched.
void TLabelsForm::ResetMask() {
  m_mask.Reset(m_layout.columns, m_layout.rows);
  m_sheet->update();
}

void TLabelsForm::SetFont(const QFont& font) {
  m_font = font;
  m_sample->setFont(font);
}

// m_custom records the panel state; LayOutForPrint stores it as the settings' custom flag.
void TLabelsForm::ShowDimensionPanel(bool shown) {
  m_custom = shown;
  m_panel->setVisible(shown);
}

// The dialog edits a copy, so cancelling it leaves m_font and the sample unchanged.
void TLabelsForm::FontBtnClick() {
  QFont font = m_font;
  if (Prompt().ChooseFont(font)) SetFont(font);
}

// One entry per selected node whose record the session returns. Nodes without a record are
// skipped, so there can be fewer labels than selected nodes.
std::vector<QStringList> TLabelsForm::CheckedLabels() {
  std::vector<QStringList> labels;
  const std::vector<int> nodes = m_session.Tree().SelectedRecords();
  labels.reserve(nodes.size());
  for (int node : nodes)
    if (const std::optional<TMediaRecord> record = m_session.RecordOfNode(node))
      labels.push_back(LabelLines(*record));
  return labels;
}

bool TLabelsForm::LayOutForPrint() {
  // When Any() is false, nothing has been stored yet, so the settings keep their earlier values.
  if (!m_mask.Any()) {
    Prompt().Message(tr("Please select labels to print!"));
    return false;
  }
  TLabelSettings settings;
  settings.layout = m_layout;
  settings.SetFont(m_font);
  settings.labelType = m_list->currentItem() ? m_list->currentItem()->text() : QString();
  settings.custom = m_custom;
  // The settings are written before the labels are laid out, so they are kept whatever the layout
  // step does.
  WriteLabelSettings(m_settings, settings);

  TWaitCursor wait;
  LayOutLabels(m_pp, m_layout, m_mask, m_font, CheckedLabels());
  return true;
}

// The preview opens only after LayOutForPrint succeeds; on refusal its message has already been
// shown.
void TLabelsForm::PrintBtnClick() {
  if (!LayOutForPrint()) return;
  m_pp.Preview(this);
}

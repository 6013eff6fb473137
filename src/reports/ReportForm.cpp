/*
 * Builds the modal report window over a TMailingReport model: a table view, one check box per
 * column, and the Export, Print, Next Page and Close buttons. ShowReport refreshes the count,
 * column visibility and widths before exec, and the overridden done saves the remembered box
 * states however the window is left. Export and Print both take VisibleGrid, which follows the
 * header's display order and skips hidden columns. ReportSelection reuses one window across pages
 * and regenerates the report whenever the user leaves with Next Page.
 */
#include "reports/ReportForm.h"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

#include "base/Application.h"
#include "base/Prompt.h"
#include "base/WindowSettings.h"
#include "reports/GridPrinter.h"
#include "reports/GridExportPrompt.h"

namespace {

// Box captions and names, in column order. The names of the remembered boxes are the keys of
// the window-settings file.
const char* const kCaptions[kReportColumnCount] = {
    "Media Type", "Company", "First Name", "Last Name", "Address 1", "Address 2", "City",   "State",
    "Zip",        "Phone",   "Fax",        "Status",    "Date",      "Time",      "Country"};
// These are also the boxes' object names; SettingKey turns MediaType into
// TReportForm/MediaType_Checked.
const char* const kNames[kReportColumnCount] = {
    "MediaType", "Company", "FirstName", "LastName",  "Address", "Address2", "City",      "State",
    "Zip",       "Phone",   "Fax",       "StatusBox", "DateBox", "TimeBox",  "CountryBox"};

const QString kSection = QStringLiteral("TReportForm");

QString SettingKey(int column) {
  return kSection + QLatin1Char('/') + QLatin1String(kNames[column]) + QStringLiteral("_Checked");
}

}  // namespace

QFont TReportForm::ReportFont() {
  QFont font(QStringLiteral("MS Sans Serif"), 8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QString TReportForm::BoxName(int column) { return QLatin1String(kNames[column]); }

// Address 2, Date and Country therefore always start checked.
bool TReportForm::Remembered(int column) {
  return column != rcAddress2 && column != rcDate && column != rcCountry;
}

TReportForm::TReportForm(TTargetSession& session, QWidget* parent) : QDialog(parent), m_report(session) {
  setObjectName(QStringLiteral("ReportForm"));
  setWindowTitle(tr("Reports"));
  setModal(true);
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  auto* layout = new QVBoxLayout(this);

  m_grid = new QTableView(this);
  m_grid->setObjectName(QStringLiteral("ReportGrid"));
  m_grid->setFont(ReportFont());
  m_grid->horizontalHeader()->setFont(ReportFont());
  m_grid->setModel(&m_report);
  m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_grid->setWordWrap(false);
  m_grid->verticalHeader()->hide();
  // Rows of one height: the view need not measure thousands of rows.
  m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_grid->verticalHeader()->setDefaultSectionSize(QFontMetrics(m_grid->font()).height() + 4);
  layout->addWidget(m_grid, 1);

  auto* boxes = new QGridLayout;
  TWindowSettings remembered;
  for (int c = 0; c < kReportColumnCount; ++c) {
    auto* box = new QCheckBox(tr(kCaptions[c]), this);
    box->setObjectName(QLatin1String(kNames[c]));
    // Boxes start checked. A remembered box is unchecked only when its stored text equals False in
    // any letter case, so a missing or empty value leaves it checked.
    bool checked = true;
    if (Remembered(c)) {
      const QString stored = remembered.value(SettingKey(c)).toString();
      if (!stored.isEmpty()) checked = stored.compare(QLatin1String("False"), Qt::CaseInsensitive) != 0;
    }
    box->setChecked(checked);
    // clicked fires on user toggles only, so the setChecked above saves nothing; each click
    // re-applies visibility and writes the settings at once.
    connect(box, &QCheckBox::clicked, this, [this] {
      ApplyColumnVisibility();
      RememberColumnBoxes();
    });
    // Boxes sit eight to a row: columns 0 to 7 in the first row, 8 to 14 in the second.
    boxes->addWidget(box, c / 8, c % 8);
    m_boxes.push_back(box);
  }
  layout->addLayout(boxes);

  m_recordCount = new QLabel(this);
  m_recordCount->setObjectName(QStringLiteral("RecordCount"));
  layout->addWidget(m_recordCount);

  auto* buttons = new QHBoxLayout;
  m_export = new QPushButton(tr("&Export"), this);
  m_export->setObjectName(QStringLiteral("ExportBtn"));
  m_print = new QPushButton(tr("&Print"), this);
  m_print->setObjectName(QStringLiteral("PrintBtn"));
  m_nextPage = new QPushButton(tr("Next Page"), this);
  m_nextPage->setObjectName(QStringLiteral("NextPageBtn"));
  m_nextPage->hide();
  m_close = new QPushButton(tr("&Close"), this);
  m_close->setObjectName(QStringLiteral("CloseBtn"));
  buttons->addWidget(m_export);
  buttons->addWidget(m_print);
  buttons->addStretch(1);
  buttons->addWidget(m_nextPage);
  buttons->addWidget(m_close);
  layout->addLayout(buttons);

  connect(m_export, &QPushButton::clicked, this, [this] { RunCommand([this] { SaveBtnClick(); }); });
  connect(m_print, &QPushButton::clicked, this, [this] { RunCommand([this] { PrintBtnClick(); }); });
  // done(kNextPage) makes exec return 2, which ReportSelection takes as a request for the
  // following page.
  connect(m_nextPage, &QPushButton::clicked, this, [this] { done(kNextPage); });
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

  resize(780, 500);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

TReportForm::~TReportForm() = default;

// The Next Page button is shown only when the report says a further page exists.
void TReportForm::PrepareShow() {
  m_recordCount->setText(tr("Record count : ") + QString::number(m_report.RowCountOfData()));
  m_nextPage->setVisible(m_report.HasNextPage());
  ApplyColumnVisibility();
  FitColumnWidths();
  m_grid->scrollToTop();
}

int TReportForm::ShowReport() {
  PrepareShow();
  return exec();
}

// Accept and reject both end here, so Close, Next Page, Escape and the title-bar close all save
// the boxes.
void TReportForm::done(int result) {
  RememberColumnBoxes();
  QDialog::done(result);
}

void TReportForm::ApplyColumnVisibility() {
  for (int c = 0; c < kReportColumnCount; ++c)
    m_grid->setColumnHidden(c, !m_boxes[static_cast<size_t>(c)]->isChecked());
}

void TReportForm::FitColumnWidths() {
  // Texts are single-byte: the width of a text is estimated from a table of character
  // advances, and the widest text of each column is then measured exactly. Measuring every
  // cell would take longer than generating the page.
  const QFontMetricsF metrics(m_grid->font());
  // For estimating, each of the 256 single-byte characters is measured once; any other character
  // counts as wide as M.
  double advance[256];
  for (int ch = 0; ch < 256; ++ch) advance[ch] = metrics.horizontalAdvance(QChar(ch));
  auto estimate = [&](const QString& text) {
    double width = 0;
    for (const QChar ch : text) width += ch.unicode() < 256 ? advance[ch.unicode()] : advance['M'];
    return width;
  };
  // Cell padding is twice the style's focus-frame margin plus one, plus 6 pixels; for example, a
  // margin of 2 gives 12.
  const int margin =
      2 * (m_grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_grid) + 1) + 6;
  QHeaderView* header = m_grid->horizontalHeader();
  for (int c = 0; c < kReportColumnCount; ++c) {
    // widest starts below zero so that even an empty first text is picked. With no rows widestText
    // stays null and the title alone sets the width.
    double widest = -1;
    const QString* widestText = nullptr;
    for (int r = 0; r < m_report.RowCountOfData(); ++r) {
      const QString& text = m_report.Row(r)[static_cast<size_t>(c)];
      const double w = estimate(text);
      if (w > widest) {
        widest = w;
        widestText = &text;
      }
    }
    const int headerMargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    int width =
        QFontMetrics(header->font()).horizontalAdvance(TMailingReport::ColumnTitle(c)) + 4 * headerMargin;
    // Only the text with the widest estimate is measured exactly, and the larger of estimate and
    // measurement is rounded up. For example, an estimate of 70.2 and a measurement of 71.5 give
    // 72 plus the margin.
    if (widestText)
      width =
          std::max(width, int(std::ceil(std::max(widest, metrics.horizontalAdvance(*widestText)))) + margin);
    header->resizeSection(c, width);
  }
}

TTextGrid TReportForm::VisibleGrid() const {
  std::vector<int> columns;
  const QHeaderView* header = m_grid->horizontalHeader();
  // The loop walks display positions, so columns the user dragged are exported and printed in
  // their new order; the logical indices go to Grid.
  for (int visual = 0; visual < kReportColumnCount; ++visual) {
    const int c = header->logicalIndex(visual);
    if (!m_grid->isColumnHidden(c)) columns.push_back(c);
  }
  return m_report.Grid(columns);
}

void TReportForm::RememberColumnBoxes() const {
  TWindowSettings remembered;
  for (int c = 0; c < kReportColumnCount; ++c)
    if (Remembered(c))
      remembered.setValue(SettingKey(c), m_boxes[static_cast<size_t>(c)]->isChecked()
                                             ? QStringLiteral("True")
                                             : QStringLiteral("False"));
}

void TReportForm::SaveBtnClick() { ExportGridWithPrompt(VisibleGrid()); }

void TReportForm::PrintBtnClick() {
  QPrinter printer;
  printer.setPageOrientation(QPageLayout::Portrait);
  // A cancelled print setup prints nothing.
  if (!Prompt().PrintSetup(printer)) return;
  PrintGrid(printer, VisibleGrid(), ReportFont());
}

// One window serves every page of the run, so box changes carry from page to page; the first page
// is generated from index 0.
void ReportSelection(TTargetSession& session, TBusyOverlay& overlay, QWidget* parent) {
  TReportForm form(session, parent);
  form.Report().GenerateSelectionPage(0, overlay);
  while (form.ShowReport() == TReportForm::kNextPage) {
    // The next page resumes after the last index the report remembered; any result other than
    // kNextPage ends the loop.
    const int last = form.Report().RememberedIndex();
    form.Report().GenerateSelectionPage(last + 1, overlay, last);
  }
}

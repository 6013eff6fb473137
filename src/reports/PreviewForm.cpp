/*
 * Builds the preview dialog around a TPreviewPrinter: toolbar actions, a zoom combo box, a
 * TPreviewPageView inside a scroll area, and a status bar with page and zoom labels. Page changes
 * go through GoToPage, which clamps the index and enables the page buttons. Zoom changes go
 * through SetZoom or ZoomAt, which set m_zoom and m_scale. Both paths end in Relayout, which hands
 * page, page count and scale to the page view, and in UpdateStatus. Fit modes recompute their
 * scale on every resize and show, while a custom zoom keeps its scale; presses on the page either
 * zoom or start a hand drag that moves the scroll bars.
 */
#include "reports/PreviewForm.h"

#include <QActionGroup>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "base/Prompt.h"
#include "reports/GoToPageDialog.h"
#include "reports/PreviewPageView.h"

namespace {

// The zoom list, in this order; entries from kFirstPercent on are percentages.
const char* const kZoomEntries[] = {"Fit To Page", "Fit To Width", "Custom", "25%", "50%",
                                    "75%", "100%", "125%", "150%", "200%", "300%", "400%"};
// Indices into kZoomEntries; they must follow the order of that list, and ShowZoomInList and
// OnZoomListChosen rely on them.
constexpr int kFitToPageEntry = 0;
constexpr int kFitToWidthEntry = 1;
constexpr int kCustomEntry = 2;
constexpr int kFirstPercent = 3;

// Drops the trailing '%' and parses the rest, so "125%" gives 125.0; only meaningful for entries
// from kFirstPercent on.
double PercentOf(const QString& entry) { return entry.chopped(1).toDouble(); }

}  // namespace

TPreviewForm::TPreviewForm(TPreviewPrinter& printer, QWidget* parent)
    : QDialog(parent), m_printer(printer) {
  setObjectName(QStringLiteral("PreviewForm"));
  setWindowTitle(QStringLiteral("Preview Form"));
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
  setWindowState(Qt::WindowMaximized);

  // The toolbar must exist before the first AddAction call, which adds every action to m_toolBar.
  m_toolBar = new QToolBar(this);
  m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

  m_grid = AddAction(QStringLiteral("Grid"), QStringLiteral("Grid"),
                     QStringLiteral("Shows a line at every inch across and down the page"));
  m_grid->setCheckable(true);
  m_grid->setChecked(printer.ShowGrid);
  m_toolBar->addSeparator();

  m_zoomTool = AddAction(QStringLiteral("ZoomTool"), QStringLiteral("Zoom Tool"),
                         QStringLiteral("Zoom tool: click to zoom in, right-click to zoom out"));
  m_handTool = AddAction(QStringLiteral("HandTool"), QStringLiteral("Hand Tool"),
                         QStringLiteral("Hand tool: drag to move the page"));
  // A QActionGroup is exclusive by default, so checking one tool unchecks the other.
  auto* tools = new QActionGroup(this);
  for (QAction* tool : {m_zoomTool, m_handTool}) {
    tool->setCheckable(true);
    tools->addAction(tool);
  }
  m_zoomTool->setChecked(true);
  QAction* fitPage = AddAction(QStringLiteral("FitToPage"), QStringLiteral("Fit to Page"),
                               QStringLiteral("Shows the whole page"));
  QAction* fitWidth = AddAction(QStringLiteral("FitToWidth"), QStringLiteral("Fit to Width"),
                                QStringLiteral("Shows the page as wide as the window"));

  m_zoomList = new QComboBox(this);
  m_zoomList->setObjectName(QStringLiteral("ZoomList"));
  for (const char* entry : kZoomEntries) m_zoomList->addItem(QString::fromLatin1(entry));
  m_zoomList->setStatusTip(QStringLiteral("Chooses the zoom"));
  // Makes the whole zoom list visible when opened, without a scroll bar in the popup.
  m_zoomList->setMaxVisibleItems(std::size(kZoomEntries));
  m_toolBar->addWidget(m_zoomList);
  m_toolBar->addSeparator();

  m_print = AddAction(QStringLiteral("Print"), QStringLiteral("&Print..."),
                      QStringLiteral("Prints the document"));
  m_savePdf = AddAction(QStringLiteral("SaveAsPdf"), QStringLiteral("Save as PDF..."),
                        QStringLiteral("Saves the document as a PDF file"));
  m_toolBar->addSeparator();
  m_first = AddAction(QStringLiteral("FirstPage"), QStringLiteral("First"),
                      QStringLiteral("Shows the first page"));
  m_previous = AddAction(QStringLiteral("PreviousPage"), QStringLiteral("Pre&v"),
                         QStringLiteral("Shows the previous page"));
  m_next = AddAction(QStringLiteral("NextPage"), QStringLiteral("&Next"),
                     QStringLiteral("Shows the next page"));
  m_last = AddAction(QStringLiteral("LastPage"), QStringLiteral("Last"),
                     QStringLiteral("Shows the last page"));
  m_goTo = AddAction(QStringLiteral("GoToPage"), QStringLiteral("Go to Page..."),
                     QStringLiteral("Shows the page with the number you enter"));
  m_toolBar->addSeparator();
  QAction* close = AddAction(QStringLiteral("Close"), QStringLiteral("&Close"),
                             QStringLiteral("Closes the preview"));

  m_first->setIcon(style()->standardIcon(QStyle::SP_MediaSkipBackward));
  m_previous->setIcon(style()->standardIcon(QStyle::SP_MediaSeekBackward));
  m_next->setIcon(style()->standardIcon(QStyle::SP_MediaSeekForward));
  m_last->setIcon(style()->standardIcon(QStyle::SP_MediaSkipForward));
  close->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

  // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
  m_pageView = new TPreviewPageView(printer);
  m_pageView->setObjectName(QStringLiteral("PageView"));
  m_pageView->SetGrid(printer.ShowGrid);
  // The page view's hint follows the current tool; the zoom and hand handlers below keep it in
  // step with the checked tool.
  m_pageView->setStatusTip(m_zoomTool->statusTip());
  m_pageView->setCursor(Qt::CrossCursor);
  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName(QStringLiteral("PreviewView"));
  m_scroll->setAlignment(Qt::AlignCenter);
  m_scroll->setBackgroundRole(QPalette::Dark);
  m_scroll->setWidget(m_pageView);

  m_statusBar = new QStatusBar(this);
  m_statusBar->setSizeGripEnabled(false);
  m_pageStatus = new QLabel(this);
  m_pageStatus->setObjectName(QStringLiteral("PageStatus"));
  m_zoomStatus = new QLabel(this);
  m_zoomStatus->setObjectName(QStringLiteral("ZoomStatus"));
  m_statusBar->addPermanentWidget(m_pageStatus);
  m_statusBar->addPermanentWidget(m_zoomStatus);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_toolBar);
  layout->addWidget(m_scroll, 1);
  layout->addWidget(m_statusBar);

  connect(m_grid, &QAction::toggled, m_pageView, &TPreviewPageView::SetGrid);
  connect(m_zoomTool, &QAction::triggered, this, [this] {
    m_pageView->setCursor(Qt::CrossCursor);
    m_pageView->setStatusTip(m_zoomTool->statusTip());
  });
  connect(m_handTool, &QAction::triggered, this, [this] {
    m_pageView->setCursor(Qt::OpenHandCursor);
    m_pageView->setStatusTip(m_handTool->statusTip());
  });
  connect(fitPage, &QAction::triggered, this, [this] { SetZoom(zoFitToPage); });
  connect(fitWidth, &QAction::triggered, this, [this] { SetZoom(zoFitToWidth); });
  // activated fires only on a user choice, so setCurrentIndex calls in ShowZoomInList and ZoomAt
  // do not loop back into SetZoom.
  connect(m_zoomList, &QComboBox::activated, this, &TPreviewForm::OnZoomListChosen);
  connect(m_print, &QAction::triggered, this, [this] { m_printer.PrintWithDialog(); });
  connect(m_savePdf, &QAction::triggered, this, &TPreviewForm::SaveAsPdf);
  connect(m_first, &QAction::triggered, this, &TPreviewForm::FirstPage);
  connect(m_previous, &QAction::triggered, this, &TPreviewForm::PreviousPage);
  connect(m_next, &QAction::triggered, this, &TPreviewForm::NextPage);
  connect(m_last, &QAction::triggered, this, &TPreviewForm::LastPage);
  connect(m_goTo, &QAction::triggered, this, &TPreviewForm::AskPage);
  connect(close, &QAction::triggered, this, &QDialog::accept);
  connect(m_pageView, &TPreviewPageView::MousePressed, this, &TPreviewForm::OnPagePressed);
  connect(m_pageView, &TPreviewPageView::MouseMoved, this, &TPreviewForm::OnPageMoved);
  // A drag ends only on release of the left button while one is running; the cursor goes back to
  // the open hand of the hand tool.
  connect(m_pageView, &TPreviewPageView::MouseReleased, this, [this](Qt::MouseButton button) {
    if (button != Qt::LeftButton || !m_dragging) return;
    m_dragging = false;
    m_pageView->setCursor(Qt::OpenHandCursor);
  });

  // With no pages, printing, saving and going to a page are disabled; the page buttons are set by
  // GoToPage.
  const bool anyPage = m_printer.PageCount() > 0;
  m_print->setEnabled(anyPage);
  m_savePdf->setEnabled(anyPage);
  m_goTo->setEnabled(anyPage);
  const TZoomOption initial = printer.ZoomOption;
  // ZoomVal is a percentage: 150 gives a scale of 1.5. For the fit options SetZoom ignores the
  // scale argument.
  SetZoom(initial, initial == zoCustom ? printer.ZoomVal / 100.0 : 1.0);
  // Sets the page buttons and the status text for the first page; the fit scale is computed again
  // on showEvent.
  GoToPage(0);
}

QAction* TPreviewForm::AddAction(const QString& name, const QString& text, const QString& hint) {
  auto* action = new QAction(text, this);
  action->setObjectName(name);
  action->setStatusTip(hint);
  // The tool tip drops the mnemonic marker: "&Print..." becomes "Print...".
  action->setToolTip(QString(text).remove(QLatin1Char('&')));
  m_toolBar->addAction(action);
  return action;
}

// Status tips of actions and child widgets reach the dialog as StatusTip events; they are shown in
// m_statusBar and consumed here.
bool TPreviewForm::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    m_statusBar->showMessage(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QDialog::event(event);
}

int TPreviewForm::PagesShown() const {
  // Two pages only in two-page zoom and when a page follows the current one: with 5 pages and
  // m_current 4, one page is shown.
  return m_zoom == zoTwoPages && m_current + 1 < m_printer.PageCount() ? 2 : 1;
}

void TPreviewForm::GoToPage(int index) {
  const int count = m_printer.PageCount();
  // Keeps the index in range: with 5 pages, 7 becomes 4 and -1 becomes 0; with no pages it is 0.
  m_current = count == 0 ? 0 : std::clamp(index, 0, count - 1);
  const bool notFirst = m_current > 0;
  const bool notLast = m_current + 1 < count;
  m_first->setEnabled(notFirst);
  m_previous->setEnabled(notFirst);
  m_next->setEnabled(notLast);
  m_last->setEnabled(notLast);
  Relayout();
  UpdateStatus();
}

void TPreviewForm::AskPage() {
  if (m_printer.PageCount() == 0) return;
  // The dialog works with 1-based numbers; the answer is turned back into a 0-based index.
  TGoToPageDialog dialog(m_current + 1, m_printer.PageCount(), this);
  if (dialog.exec() == QDialog::Accepted) GoToPage(dialog.Page() - 1);
}

// Returns how many times the page's real size fits in the viewport: free pixels divided by screen
// dpi and by page inches.
double TPreviewForm::FitScale(TZoomOption option) const {
  const QSizeF inches = m_pageView->PageInches();
  const QSize visible = m_scroll->maximumViewportSize();
  const double dpiX = m_pageView->logicalDpiX();
  const double dpiY = m_pageView->logicalDpiY();
  // The 20 pixels are kMargin above and below the page. Example: 1020 pixels high, 96 dpi, 11 in
  // page: 1000 / 96 / 11 ≈ 0.947.
  const double toPage = (visible.height() - 20) / dpiY / inches.height();
  switch (option) {
    case zoFitToWidth: {
      // Example: 836 pixels wide, 96 dpi, 8.5 in page: 816 / 96 / 8.5 = 1.0.
      double scale = (visible.width() - 20) / dpiX / inches.width();
      // A page taller than the view brings a vertical scroll bar, which takes width away.
      if (inches.height() * dpiY * scale + 20 > visible.height()) {
        // The check uses the first scale: if the page at that scale plus margins is taller than
        // the viewport, the scale is computed again with the scroll bar's width taken off.
        const int bar = m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
        scale = (visible.width() - bar - 20) / dpiX / inches.width();
      }
      return scale;
    }
    case zoTwoPages:
      // Three margins across two pages; the smaller of the two scales makes both pages fit in
      // height and width.
      return std::min(toPage, (visible.width() - 30) / dpiX / (2 * inches.width()));
    default:
      return toPage;
  }
}

void TPreviewForm::SetZoom(TZoomOption option, double scale) {
  m_zoom = option;
  // For the fit options the scale argument is ignored. A non-positive result, as when the viewport
  // is smaller than the margins, becomes kMinScale.
  m_scale = option == zoCustom ? scale : FitScale(option);
  if (m_scale <= 0) m_scale = kMinScale;
  ShowZoomInList();
  Relayout();
  UpdateStatus();
}

void TPreviewForm::ShowZoomInList() {
  int entry = kCustomEntry;
  if (m_zoom == zoFitToPage) entry = kFitToPageEntry;
  if (m_zoom == zoFitToWidth) entry = kFitToWidthEntry;
  if (m_zoom == zoCustom) {
    for (int i = kFirstPercent; i < m_zoomList->count(); ++i)
      if (std::abs(PercentOf(m_zoomList->itemText(i)) - m_scale * 100) < 1e-6) entry = i;
  }
  m_zoomList->setCurrentIndex(entry);
}

void TPreviewForm::OnZoomListChosen(int index) {
  if (index == kFitToPageEntry) {
    SetZoom(zoFitToPage);
  } else if (index == kFitToWidthEntry) {
    SetZoom(zoFitToWidth);
  } else if (index == kCustomEntry) {
    // "Custom" keeps the scale now shown but switches to custom mode, so a fit scale no longer
    // follows the window size.
    SetZoom(zoCustom, m_scale);
  } else {
    SetZoom(zoCustom, PercentOf(m_zoomList->itemText(index)) / 100.0);
  }
}

void TPreviewForm::ZoomAt(QPoint position, double factor) {
  // The clicked point is kept in inches before the scale changes, because its pixel position
  // changes with the scale.
  const QPointF inches = m_pageView->ToInches(position);
  m_zoom = zoCustom;
  // The new scale stays in range: at 0.1, zooming out by 1 / 1.5 keeps 0.1.
  m_scale = std::clamp(m_scale * factor, kMinScale, kMaxScale);
  m_zoomList->setCurrentIndex(kCustomEntry);
  Relayout();
  UpdateStatus();
  // Must follow Relayout, which gives the page view its new scale; only then does FromInches give
  // the point's new widget position.
  const QPointF target = m_pageView->FromInches(inches);
  const QSize viewport = m_scroll->viewport()->size();
  // Centres the point in the viewport; a negative result, as for a point near the page's left
  // edge, ends at the scroll bar's minimum.
  m_scroll->horizontalScrollBar()->setValue(qRound(target.x() - viewport.width() / 2.0));
  m_scroll->verticalScrollBar()->setValue(qRound(target.y() - viewport.height() / 2.0));
}

void TPreviewForm::OnPagePressed(QPoint position, QPoint globalPosition, Qt::MouseButton button) {
  // With the zoom tool, left zooms in by 1.5 and right zooms out; other buttons do nothing and no
  // drag starts.
  if (m_zoomTool->isChecked()) {
    if (button == Qt::LeftButton) ZoomAt(position, 1.5);
    if (button == Qt::RightButton) ZoomAt(position, 1 / 1.5);
    return;
  }
  if (button != Qt::LeftButton) return;
  m_dragging = true;
  // Global positions are kept because the page view moves under the mouse while it scrolls, which
  // would shift positions in its own coordinates.
  m_dragStart = globalPosition;
  m_scrollAtDragStart = QPoint(m_scroll->horizontalScrollBar()->value(),
                               m_scroll->verticalScrollBar()->value());
  m_pageView->setCursor(Qt::ClosedHandCursor);
}

void TPreviewForm::OnPageMoved(QPoint globalPosition, Qt::MouseButtons buttons) {
  if (!m_dragging || !(buttons & Qt::LeftButton)) return;
  // Moves the scroll bars against the mouse: dragging 50 pixels right lowers the horizontal value
  // by 50, so the page follows the mouse.
  const QPoint moved = globalPosition - m_dragStart;
  m_scroll->horizontalScrollBar()->setValue(m_scrollAtDragStart.x() - moved.x());
  m_scroll->verticalScrollBar()->setValue(m_scrollAtDragStart.y() - moved.y());
}

void TPreviewForm::Relayout() {
  m_pageView->Show(m_current, PagesShown(), m_scale);
}

void TPreviewForm::UpdateStatus() {
  const int count = m_printer.PageCount();
  // With no pages the text reads "Page 0 of 0"; the zoom is rounded, so a scale of 0.947 shows
  // "95%".
  m_pageStatus->setText(QStringLiteral("Page %1 of %2").arg(count == 0 ? 0 : m_current + 1).arg(count));
  m_zoomStatus->setText(QStringLiteral("%1%").arg(qRound(m_scale * 100)));
}

void TPreviewForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The viewport size changed, so a fit scale is computed again; a custom scale is kept.
  if (m_zoom != zoCustom) SetZoom(m_zoom);
}

void TPreviewForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Fit scales computed in the constructor used the viewport size before showing; they are
  // computed again once the window is shown.
  if (m_zoom != zoCustom) SetZoom(m_zoom);
}

void TPreviewForm::SaveAsPdf() {
  if (m_printer.PageCount() == 0) return;
  QString path = Prompt().SaveFileName(QStringLiteral("Save as PDF"), QDir::homePath(),
                                       QStringLiteral("PDF Files (*.pdf)"));
  // An empty path means the file dialog was cancelled.
  if (path.isEmpty()) return;
  // Adds ".pdf" unless the suffix is pdf in any case: "report" becomes "report.pdf", "a.PDF"
  // stays, "a.txt" becomes "a.txt.pdf".
  if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
    path += QStringLiteral(".pdf");
  m_printer.SaveAsPdf(path);
}

/*
 * Draws one or two pages of the printer at a scale and maps between widget pixels and page inches.
 * Show fixes the widget's size from the scale and page count, so the scroll area around it gets
 * its scroll range; paintEvent replays each page's recording, scaled from reference-device dots
 * into its PageRect. Widths and heights come from the page's inches times the screen's logical dpi
 * times the scale, rounded to whole pixels. Mouse events are only passed on as signals.
 */
#include "reports/PreviewPageView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

#include "reports/PreviewPrinter.h"

TPreviewPageView::TPreviewPageView(const TPreviewPrinter& printer, QWidget* parent)
    : QWidget(parent), m_printer(printer) {
  // paintEvent fills the whole repainted area itself, so Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
}

void TPreviewPageView::Show(int first, int count, double scale) {
  m_first = first;
  // At least one page is always laid out, so the widget keeps a page-sized area.
  m_count = std::max(1, count);
  m_scale = scale;
  setFixedSize(SizeFor(scale, m_count));
  update();
}

void TPreviewPageView::SetGrid(bool on) {
  m_grid = on;
  update();
}

double TPreviewPageView::PixelsPerInch() const { return logicalDpiX() * m_scale; }

QSizeF TPreviewPageView::PageInches() const {
  const TReferenceDevice& device = m_printer.Device();
  return QSizeF(double(device.PageWidth) / device.DpiX, double(device.PageHeight) / device.DpiY);
}

QSize TPreviewPageView::SizeFor(double scale, int count) const {
  const QSizeF inches = PageInches();
  const int width = qRound(inches.width() * logicalDpiX() * scale);
  const int height = qRound(inches.height() * logicalDpiY() * scale);
  // Example: an 8.5 x 11 in page at 96 dpi and scale 1 is 816 x 1056 pixels; two pages give 2 ×
  // 816 + 3 × 10 = 1662 by 1076.
  return QSize(count * width + (count + 1) * kMargin, height + 2 * kMargin);
}

QRect TPreviewPageView::PageRect(int nth) const {
  const QSizeF inches = PageInches();
  const int width = qRound(inches.width() * logicalDpiX() * m_scale);
  const int height = qRound(inches.height() * logicalDpiY() * m_scale);
  // Each further page sits one page width and one margin to the right; all pages share the first
  // page's size.
  return QRect(kMargin + nth * (width + kMargin), kMargin, width, height);
}

QPointF TPreviewPageView::ToInches(QPointF position) const {
  // Only the first shown page's rectangle is used, so inches are measured from its top left
  // corner.
  const QRect page = PageRect(0);
  return QPointF((position.x() - page.left()) / (logicalDpiX() * m_scale),
                 (position.y() - page.top()) / (logicalDpiY() * m_scale));
}

QPointF TPreviewPageView::FromInches(QPointF inches) const {
  const QRect page = PageRect(0);
  return QPointF(page.left() + inches.x() * logicalDpiX() * m_scale,
                 page.top() + inches.y() * logicalDpiY() * m_scale);
}

void TPreviewPageView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), palette().color(QPalette::Dark));
  const TReferenceDevice& device = m_printer.Device();
  for (int nth = 0; nth < m_count; ++nth) {
    const int index = m_first + nth;
    // Positions past the last page, as the second slot on the last page, are left as background.
    if (index < 0 || index >= m_printer.PageCount()) continue;
    const QRect page = PageRect(nth);
    // Pages outside the repainted area are skipped; the widened rectangle also covers the outline
    // and the 3-pixel shadow.
    if (!page.adjusted(-1, -1, 4, 4).intersects(event->rect())) continue;
    painter.fillRect(page.translated(3, 3), Qt::black);  // shadow
    painter.fillRect(page, Qt::white);
    painter.save();
    painter.setClipRect(page);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    painter.translate(page.topLeft());
    // Maps reference dots to page pixels: a page 5100 dots wide shown 816 pixels wide is scaled by
    // 0.16.
    painter.scale(double(page.width()) / device.PageWidth, double(page.height()) / device.PageHeight);
    m_printer.Page(index).Replay(painter);
    painter.restore();
    if (m_grid) {
      // A pen width of 0 draws one-pixel lines at any scale. Lines fall at whole inches inside the
      // page: an 8.5 in width gives 8 lines.
      painter.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 0));
      const QSizeF inches = PageInches();
      for (int x = 1; x < inches.width(); ++x) {
        const int at = page.left() + qRound(x * logicalDpiX() * m_scale);
        painter.drawLine(at, page.top(), at, page.bottom());
      }
      for (int y = 1; y < inches.height(); ++y) {
        const int at = page.top() + qRound(y * logicalDpiY() * m_scale);
        painter.drawLine(page.left(), at, page.right(), at);
      }
    }
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::NoBrush);
    // Shrinking by one pixel keeps the outline inside the page rectangle.
    painter.drawRect(page.adjusted(0, 0, -1, -1));
  }
}

void TPreviewPageView::mousePressEvent(QMouseEvent* event) {
  emit MousePressed(event->position().toPoint(), event->globalPosition().toPoint(), event->button());
}

void TPreviewPageView::mouseMoveEvent(QMouseEvent* event) {
  emit MouseMoved(event->globalPosition().toPoint(), event->buttons());
}

void TPreviewPageView::mouseReleaseEvent(QMouseEvent* event) { emit MouseReleased(event->button()); }

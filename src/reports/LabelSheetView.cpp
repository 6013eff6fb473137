/*
 * Draws a label sheet at a fixed size and switches mask positions on a left click. Painting and
 * hit-testing both go through SheetScale and SheetLabelBox, so a click meets the box that was
 * drawn. The view holds references to the caller's layout and mask, changes the mask in place and
 * emits MaskClicked after a change.
 */
#include "reports/LabelSheetView.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {
const QColor kLightYellow(255, 255, 238);
}

TLabelSheetView::TLabelSheetView(const TLabelLayout& layout, TLabelMask& mask, QWidget* parent)
    : QWidget(parent), m_layout(layout), m_mask(mask) {
  // At 85 x 110 pixels SheetScale gives 10 pixels per inch.
  setFixedSize(kWidth, kHeight);
}

void TLabelSheetView::DrawSheet(QPainter& painter, QSize area, const TLabelLayout& layout,
                                const TLabelMask& mask, const QColor& background) {
  painter.fillRect(QRect(QPoint(0, 0), area), background);
  const double q = SheetScale(area);
  painter.setPen(Qt::black);
  painter.setBrush(Qt::white);
  // The page outline is 8.5 x 11 inches at scale q, from the top-left corner.
  painter.drawRect(QRect(0, 0, int(std::lround(q * 8.5)), int(std::lround(q * 11))));
  // Corners are rounded by 0.01 inch at the drawing's scale.
  const double radius = q * 0.01;
  for (int r = 0; r < mask.Rows(); ++r) {
    for (int c = 0; c < mask.Columns(); ++c) {
      const TSheetBox box = SheetLabelBox(layout, r, c, q);
      const QRect rect(box.left, box.top, box.right - box.left, box.bottom - box.top);
      if (mask.At(r, c)) {
        painter.setPen(Qt::black);
        painter.setBrush(kLightYellow);
        painter.drawRoundedRect(rect, radius, radius);
      } else {
        painter.setPen(Qt::white);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(rect, radius, radius);
        // The two diagonals cross the box from corner to corner.
        painter.drawLine(rect.topLeft(), QPoint(box.right, box.bottom));
        painter.drawLine(QPoint(box.left, box.bottom), QPoint(box.right, box.top));
      }
    }
  }
}

void TLabelSheetView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawSheet(painter, size(), m_layout, m_mask, palette().color(QPalette::Window));
}

void TLabelSheetView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  const double q = SheetScale(size());
  bool changed = false;
  for (int r = 0; r < m_mask.Rows(); ++r)
    for (int c = 0; c < m_mask.Columns(); ++c)
      if (SheetLabelBox(m_layout, r, c, q).Contains(at)) {
        m_mask.Toggle(r, c);
        changed = true;
      }
  // A click outside every box neither repaints nor signals.
  if (!changed) return;
  update();
  emit MaskClicked();
}

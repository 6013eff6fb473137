// TLabelSheetView: the small drawing of a label sheet in the labels window (85 x 110 pixels
// for a page of 8.5 x 11 inches): the page white with a black outline, each label position a
// rounded rectangle, light yellow with a black outline when it receives a label, black with a
// white outline and white diagonals when it is switched off. A left click switches every
// position under the pointer (edges included) on or off.
#pragma once

#include <QWidget>

#include "reports/LabelLayout.h"

class TLabelSheetView final : public QWidget {
  Q_OBJECT
public:
  static constexpr int kWidth = 85;
  static constexpr int kHeight = 110;

  // Draws `layout` with `mask`; both belong to the caller and outlive the view.
  TLabelSheetView(const TLabelLayout& layout, TLabelMask& mask, QWidget* parent = nullptr);

  // Draws the sheet on `painter` over an area of `area` pixels.
  static void DrawSheet(QPainter& painter, QSize area, const TLabelLayout& layout, const TLabelMask& mask,
                        const QColor& background);

  QSize sizeHint() const override { return {kWidth, kHeight}; }

signals:
  // The mask changed by a click.
  void MaskClicked();

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

private:
  const TLabelLayout& m_layout;
  TLabelMask& m_mask;
};

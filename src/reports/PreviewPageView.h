// TPreviewPageView: the pages of the preview window drawn on screen. A scale s of 1 shows a
// page at its real size (screen resolution x s x page size in inches); pages sit 10 pixels
// from the widget's edges, side by side when two are shown. The widget only draws and reports
// mouse actions; the preview window decides what they do.
#pragma once

#include <QPoint>
#include <QWidget>

class TPreviewPrinter;

class TPreviewPageView final : public QWidget {
  Q_OBJECT
public:
  static constexpr int kMargin = 10;

  explicit TPreviewPageView(const TPreviewPrinter& printer, QWidget* parent = nullptr);

  // Shows `count` pages (1 or 2) from page `first` (0-based) at scale `scale`.
  void Show(int first, int count, double scale);
  void SetGrid(bool on);
  bool Grid() const { return m_grid; }

  int FirstPage() const { return m_first; }
  int ShownPages() const { return m_count; }
  double Scale() const { return m_scale; }
  // Screen pixels per inch of paper at the current scale.
  double PixelsPerInch() const;
  // The page's size in inches, and its rectangle in this widget (the n-th page shown).
  QSizeF PageInches() const;
  QRect PageRect(int nth = 0) const;
  // The widget's size for `scale` and `count` pages.
  QSize SizeFor(double scale, int count) const;
  // A widget position in inches from the first shown page's top left corner, and back.
  QPointF ToInches(QPointF position) const;
  QPointF FromInches(QPointF inches) const;

signals:
  void MousePressed(QPoint position, QPoint globalPosition, Qt::MouseButton button);
  void MouseMoved(QPoint globalPosition, Qt::MouseButtons buttons);
  void MouseReleased(Qt::MouseButton button);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  const TPreviewPrinter& m_printer;
  int m_first = 0;
  int m_count = 1;
  double m_scale = 1.0;
  bool m_grid = false;
};

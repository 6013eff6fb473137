// TPreviewForm: the "Preview Form" window, opened maximised over the pages of a
// TPreviewPrinter. Toolbar: grid, zoom tool and hand tool, fit to page and to width, the zoom
// list, print, save as PDF, page buttons, close. Status bar: "Page %d of %d", the zoom in
// percent and the hint of the control under the mouse. A click with the zoom tool zooms in
// (left) or out (right) by 1.5 around the clicked point; dragging with the hand tool pans.
#pragma once

#include <QDialog>

#include "reports/PreviewPrinter.h"

class QAction;
class QComboBox;
class QLabel;
class QScrollArea;
class QStatusBar;
class QToolBar;
class TPreviewPageView;

class TPreviewForm final : public QDialog {
  Q_OBJECT
public:
  // Zoom by click stays within these scales.
  static constexpr double kMinScale = 0.1;
  static constexpr double kMaxScale = 10.0;

  explicit TPreviewForm(TPreviewPrinter& printer, QWidget* parent = nullptr);

  int CurrentPage() const { return m_current; }  // 0-based
  double Scale() const { return m_scale; }
  TZoomOption ZoomOption() const { return m_zoom; }

  void GoToPage(int index);
  void FirstPage() { GoToPage(0); }
  void PreviousPage() { GoToPage(m_current - 1); }
  void NextPage() { GoToPage(m_current + 1); }
  void LastPage() { GoToPage(m_printer.PageCount() - 1); }
  // "Go to Page Number".
  void AskPage();
  // zoFitToPage, zoFitToWidth, zoTwoPages, or zoCustom with `scale`.
  void SetZoom(TZoomOption option, double scale = 1.0);
  // Multiplies the scale by `factor` and scrolls the point at `position` (page view
  // coordinates) into the middle of the view.
  void ZoomAt(QPoint position, double factor);
  void SaveAsPdf();

  QScrollArea* View() const { return m_scroll; }
  TPreviewPageView* PageView() const { return m_pageView; }
  QStatusBar* StatusBar() const { return m_statusBar; }
  QComboBox* ZoomList() const { return m_zoomList; }

protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  QAction* AddAction(const QString& name, const QString& text, const QString& hint);
  void OnZoomListChosen(int index);
  void OnPagePressed(QPoint position, QPoint globalPosition, Qt::MouseButton button);
  void OnPageMoved(QPoint globalPosition, Qt::MouseButtons buttons);
  void Relayout();
  void ShowZoomInList();
  void UpdateStatus();
  double FitScale(TZoomOption option) const;
  int PagesShown() const;

  TPreviewPrinter& m_printer;
  int m_current = 0;
  double m_scale = 1.0;
  TZoomOption m_zoom = zoFitToPage;
  QPoint m_dragStart;
  QPoint m_scrollAtDragStart;
  bool m_dragging = false;

  QToolBar* m_toolBar;
  QScrollArea* m_scroll;
  TPreviewPageView* m_pageView;
  QStatusBar* m_statusBar;
  QLabel* m_pageStatus;
  QLabel* m_zoomStatus;
  QComboBox* m_zoomList;
  QAction* m_grid;
  QAction* m_zoomTool;
  QAction* m_handTool;
  QAction* m_print;
  QAction* m_savePdf;
  QAction* m_first;
  QAction* m_previous;
  QAction* m_next;
  QAction* m_last;
  QAction* m_goTo;
};

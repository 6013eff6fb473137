// TLabelsForm: the "Print Labels" window. The list of stock label sheets from "Labels.mt" with
// "<Custom Label>" first, the dimension panel (shown for "<Custom Label>"), "Font" with the
// "Sample" text, the drawing of the sheet in which positions are switched off and on by
// clicks, "&Print" (one label per checked record of the media tree, laid out into the print
// preview and shown there) and "&Close". Created once with the main window and reused; the
// layout and font are read from the settings store when it is shown and written by "&Print".
#pragma once

#include <QDialog>
#include <QFont>
#include <vector>

#include "reports/LabelLayout.h"
#include "reports/LabelStock.h"
#include "reports/PreviewPrinter.h"

class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QWidget;
class TLabelSheetView;
class TSettingsStore;
class TTargetSession;

class TLabelsForm final : public QDialog {
  Q_OBJECT
public:
  static constexpr const char* kCustomLabel = "<Custom Label>";

  TLabelsForm(TTargetSession& session, TSettingsStore& settings, QWidget* parent = nullptr);
  ~TLabelsForm() override;

  // Opening: reads "Labels.mt" into the list (refuses with the table's error, and the window
  // is not shown); then, when a record of the media tree is checked, shows the window modally
  // and returns true; otherwise says "You need to select a target market before printing
  // labels!" and returns false (the caller moves to the Target step).
  bool Execute();
  // The parts of opening: the list from the program folder's "Labels.mt"; the settings read
  // into the controls, the stored layout's entry chosen, the mask reset.
  void PrepareList();
  void PrepareShow();

  // A click on entry `row` of the list: "<Custom Label>" shows the dimension panel and keeps
  // the values; a stock sheet hides it and takes the sheet's values with page shifts of 0.
  void LayoutChosen(int row);
  // "Font": the font dialog with the label font.
  void FontBtnClick();
  // "&Print".
  void PrintBtnClick();
  // "&Print" without showing the preview: the checks, the settings and the layout.
  bool LayOutForPrint();

  // The layout values (those of the controls, kept exactly as stored or chosen).
  const TLabelLayout& Layout() const { return m_layout; }
  void SetLayout(const TLabelLayout& layout);
  TLabelMask& Mask() { return m_mask; }
  const QFont& LabelFont() const { return m_font; }
  bool CustomShown() const { return m_custom; }
  TPreviewPrinter& PP() { return m_pp; }

  QListWidget* LayoutList() const { return m_list; }
  TLabelSheetView* SheetView() const { return m_sheet; }
  QWidget* DimensionPanel() const { return m_panel; }

private:
  void BuildWidgets();
  void ShowLayoutValues();
  void ResetMask();
  void SetFont(const QFont& font);
  void ShowDimensionPanel(bool shown);
  std::vector<QStringList> CheckedLabels();

  TTargetSession& m_session;
  TSettingsStore& m_settings;
  TPreviewPrinter m_pp;
  std::vector<TLabelStockEntry> m_stock;
  TLabelLayout m_layout;
  TLabelMask m_mask;
  QFont m_font;
  bool m_custom = false;
  bool m_showingValues = false;

  QListWidget* m_list;
  QWidget* m_panel;
  QDoubleSpinBox* m_labelWidth;
  QDoubleSpinBox* m_labelHeight;
  QSpinBox* m_columns;
  QSpinBox* m_rows;
  QDoubleSpinBox* m_leftMargin;
  QDoubleSpinBox* m_topMargin;
  QDoubleSpinBox* m_hGap;
  QDoubleSpinBox* m_vGap;
  QDoubleSpinBox* m_pageShiftX;
  QDoubleSpinBox* m_pageShiftY;
  QLabel* m_sample;
  TLabelSheetView* m_sheet;
  QPushButton* m_fontButton;
  QPushButton* m_print;
  QPushButton* m_close;
};

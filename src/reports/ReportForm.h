// TReportForm: the "Reports" window over a TMailingReport: the grid of the report, fifteen
// check boxes that show and hide its columns (twelve of them remembered in the window-settings
// file, section "TReportForm", keys "<box>_Checked"), "Record count : ", and "&Export",
// "&Print", "Next Page" and "&Close". A window is made for one report and destroyed after it.
//
// The report of the selection (the Target step's "&Report"): ReportSelection runs the cycle of
// pages. The delivery report: the mailing session makes the window before its progress window
// starts, hands Report() to the progress window (which calls Clear() when it starts and
// AddDeliveryRow per recorded result), and shows it with ShowReport() afterwards.
#pragma once

#include <QDialog>
#include <QFont>
#include <vector>

#include "reports/MailingReport.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;
class TBusyOverlay;
class TTargetSession;

class TReportForm final : public QDialog {
  Q_OBJECT
public:
  // The result of ShowReport when the window was left with "Next Page".
  static constexpr int kNextPage = 2;

  // The names of the column boxes, in column order ("MediaType", ..., "StatusBox", "TimeBox").
  static QString BoxName(int column);
  // Whether a box's state is remembered between runs ("Address 2", "Date" and "Country" are not).
  static bool Remembered(int column);

  // The report's font (MS Sans Serif, 8 points, or the sans-serif face standing in for it).
  static QFont ReportFont();

  explicit TReportForm(TTargetSession& session, QWidget* parent = nullptr);
  ~TReportForm() override;

  TMailingReport& Report() { return m_report; }

  // Shows the window modally: the record count, the column visibility and the fitted column
  // widths first. Returns kNextPage, or QDialog::Accepted/Rejected when it was closed.
  int ShowReport();
  // The state shown: the count, the visibility and the widths (ShowReport does this first).
  void PrepareShow();

  // Shows each column whose box is checked, hides the others.
  void ApplyColumnVisibility();
  // Sets every column as wide as its widest text, title included.
  void FitColumnWidths();
  // The visible columns in display order: header row first, then the data rows.
  TTextGrid VisibleGrid() const;

  // "&Export": the save dialog, then the file in the chosen type. "&Print": the print dialog,
  // then the visible grid, once per copy.
  void SaveBtnClick();
  void PrintBtnClick();

  QTableView* Grid() const { return m_grid; }
  QCheckBox* ColumnBox(int column) const { return m_boxes[static_cast<size_t>(column)]; }
  QPushButton* NextPageButton() const { return m_nextPage; }
  QLabel* RecordCountLabel() const { return m_recordCount; }

protected:
  void done(int result) override;

private:
  void RememberColumnBoxes() const;

  TMailingReport m_report;
  QTableView* m_grid;
  std::vector<QCheckBox*> m_boxes;
  QLabel* m_recordCount;
  QPushButton* m_export;
  QPushButton* m_print;
  QPushButton* m_nextPage;
  QPushButton* m_close;
};

// The report of the selection: the first page from the first node, shown; "Next Page" shows
// the next page, generated from the node after the last one reported; any other way out ends
// it. Generation runs behind `overlay` (the main window's busy overlay).
void ReportSelection(TTargetSession& session, TBusyOverlay& overlay, QWidget* parent = nullptr);

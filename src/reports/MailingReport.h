// TMailingReport: the table of the mailing report (QtCore only): a header row of fifteen
// column titles and one row per media record. It is filled in two ways:
//  - the report of the selection: GenerateSelectionPage walks the media tree in tree order from
//    a start node and lists every checked record, at most kPageRows rows a page;
//  - the delivery report: AddDeliveryRow adds the record of one recipient with its delivery
//    result, as the progress windows of a mailing record results.
// The report window (TReportForm) shows it as its grid's model; exports and printouts take
// the visible columns through TReportForm::VisibleGrid. Used on the user-interface thread only
// (relay delivery hands its results over to that thread before they are added).
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>
#include <array>
#include <vector>

#include "reports/XlsWriter.h"

class TBusyOverlay;
class TTargetSession;
struct TMediaRecord;

enum TReportColumn {
  rcMediaType,
  rcCompany,
  rcFirstName,
  rcLastName,
  rcAddress1,
  rcAddress2,
  rcCity,
  rcState,
  rcZip,
  rcPhone,
  rcFax,
  rcStatus,
  rcDate,
  rcTime,
  rcCountry,
  kReportColumnCount
};

using TReportRow = std::array<QString, kReportColumnCount>;

class TMailingReport final : public QAbstractTableModel {
  Q_OBJECT
public:
  static constexpr int kPageRows = 5000;

  explicit TMailingReport(TTargetSession& session, QObject* parent = nullptr);

  // "Media Type", "Company", ... "Country".
  static QString ColumnTitle(int column);
  // Dates in the user's short date format, times in the long time format (hours, minutes and
  // seconds, without a time zone).
  static QString DateText(const QDate& date);
  static QString TimeText(const QTime& time);

  // Empties the table to its header row (a mailing does this when its progress window starts).
  void Clear();
  int RowCountOfData() const { return static_cast<int>(m_rows.size()); }
  const TReportRow& Row(int row) const { return m_rows[static_cast<size_t>(row)]; }

  // --- The report of the selection
  // Empties the table and lists the checked records of the media tree from node `startNode`
  // on, in tree order, each reached in the loaded table as its data file's kind says; stops
  // after kPageRows rows. Runs behind the busy overlay ("Generating Report...") with a bar over
  // all tree nodes, preset to `progressPreset` (the page before's last node).
  void GenerateSelectionPage(int startNode, TBusyOverlay& overlay, int progressPreset = 0);
  // After a full page: the node of its last row, and whether checked records follow it.
  int RememberedIndex() const { return m_remembered; }
  bool HasNextPage() const { return m_hasNextPage; }

  // --- The delivery report
  // Adds the record of the tree node `treeIndex` (looked up by its RecordID) with the delivery
  // result `status`, recorded at `when`. "Country" is filled only when the loaded data file is
  // the user's own contacts. A node that is no record, or whose record the table no longer
  // holds, gets no row: false then.
  bool AddDeliveryRow(int treeIndex, const QString& status, const QDateTime& when);

  // The header row and the data rows of the given columns, as single-byte texts.
  TTextGrid Grid(const std::vector<int>& columns) const;

  // QAbstractTableModel
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
  void Append(TReportRow&& row);

  TTargetSession& m_session;
  std::vector<TReportRow> m_rows;
  int m_remembered = -1;
  bool m_hasNextPage = false;
};

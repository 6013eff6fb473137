/*
 * Fills the mailing report model in two ways. GenerateSelectionPage resets the model and walks the
 * session's media tree from a start node, reading each checked record's fields from the session's
 * loaded table. AddDeliveryRow appends a single row built from a record the session resolves.
 * Helpers keep the walk cheap: TRowFields looks up the table's fields once, TPositionCursor moves
 * the table forward only as far as needed, and TClockTexts formats the date and time once per
 * second. Rows are fixed arrays of fifteen texts indexed by TReportColumn, which the model methods
 * and Grid both read.
 */
#include "reports/MailingReport.h"

#include <QLocale>

#include "base/BusyOverlay.h"
#include "base/BusyScope.h"
#include "storage/tables/MiniTable.h"
#include "targeting/MediaFields.h"
#include "targeting/MediaRecord.h"
#include "targeting/TargetSession.h"

namespace {

// The titles are indexed by TReportColumn, so their order must match the enum. "Company" heads
// rcCompany, which is filled from MediaName.
const char* const kTitles[kReportColumnCount] = {
    "Media Type", "Company", "First Name", "Last Name", "Address Line 1", "Address Line 2", "City",   "State",
    "Zip",        "Phone",   "Fax",        "Status",    "Date",           "Time",           "Country"};

// The locale's long time format without its time-zone part ("t", "tt", ...): the report shows
// the clock time of the row.
QString TimeFormatWithoutZone() {
  // Quote characters toggle a quoted run and are copied, so a literal 't' inside quotes survives;
  // only unquoted 't' letters are dropped, and simplified() removes the space they leave. For
  // example, "h:mm:ss AP t" becomes "h:mm:ss AP".
  const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
  QString out;
  bool quoted = false;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar ch = format[i];
    if (ch == QLatin1Char('\'')) quoted = !quoted;
    if (!quoted && ch == QLatin1Char('t')) continue;
    out += ch;
  }
  return out.simplified();
}

// The date and time texts of rows made within the same second are the same; formatting them
// once per second keeps a page of thousands of rows quick.
class TClockTexts {
public:
  // The cache is keyed on whole seconds since the epoch. m_valid forces formatting on the first
  // call, because the initial m_second of 0 is itself a valid second.
  void At(const QDateTime& when, QString& date, QString& time) {
    const qint64 second = when.toSecsSinceEpoch();
    if (second != m_second || !m_valid) {
      m_date = TMailingReport::DateText(when.date());
      m_time = TMailingReport::TimeText(when.time());
      m_second = second;
      m_valid = true;
    }
    date = m_date;
    time = m_time;
  }

private:
  bool m_valid = false;
  qint64 m_second = 0;
  QString m_date, m_time;
};

// The fields a report row shows, looked up once per walk.
class TRowFields {
public:
  // MediaType through Fax are listed in TReportColumn order, so Read can index m_fields by column
  // number. Country is kept apart because Status, Date and Time sit between Fax and Country.
  explicit TRowFields(TMiniTable& table)
      : m_recordID(&table.FieldByName("RecordID")),
        m_fields{
            &table.FieldByName("MediaType"), &table.FieldByName("MediaName"), &table.FieldByName("FirstName"),
            &table.FieldByName("LastName"),  &table.FieldByName("Address1"),  &table.FieldByName("Address2"),
            &table.FieldByName("City"),      &table.FieldByName("State"),     &table.FieldByName("Zip"),
            &table.FieldByName("Phone"),     &table.FieldByName("Fax")},
        m_country(&table.FieldByName("Country")) {}

  int RecordID() const { return m_recordID->IsNull() ? -1 : static_cast<int>(m_recordID->AsInteger()); }
  // The current record's row; Status, Date and Time are the caller's.
  TReportRow Read() const {
    TReportRow row;
    for (int c = rcMediaType; c <= rcFax; ++c) row[static_cast<size_t>(c)] = Text(m_fields[c]);
    row[rcCountry] = Text(m_country);
    return row;
  }

private:
  // Field bytes are taken as Latin-1, one character per byte, so every byte sequence converts.
  static QString Text(const TField* field) {
    const std::string text = field->AsString();
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  }
  TField* m_recordID;
  TField* m_fields[rcFax + 1];
  TField* m_country;
};

// Puts a supplied data file's table (RecordID = position) on a record by moving forward from
// where it is, as a walk in tree order does; backwards (rare) by position.
class TPositionCursor {
public:
  explicit TPositionCursor(TMiniTable& table) : m_table(table) {}
  // m_position remembers where the table stands, so a walk in tree order costs only the distance
  // between consecutive records. MoveBy's result is added as the number of records actually moved.
  // For example, from 3, Reach(7) calls MoveBy(4); if that returns 4, the position becomes 7 and
  // the reach succeeds unless the table is at its end.
  bool Reach(int position) {
    if (position < 0) return false;
    // The first call starts from First(), so where the table stood before the walk does not
    // matter.
    if (m_position < 0) {
      m_table.First();
      m_position = 0;
    }
    if (position >= m_position) {
      m_position += m_table.MoveBy(position - m_position);
      return m_position == position && !m_table.AtEnd();
    }
    // Backward moves go through MoveToPosition, and m_position is updated only when that succeeds.
    if (!MoveToPosition(m_table, position)) return false;
    m_position = position;
    return true;
  }

private:
  TMiniTable& m_table;
  int m_position = -1;
};

}  // namespace

TMailingReport::TMailingReport(TTargetSession& session, QObject* parent)
    : QAbstractTableModel(parent), m_session(session) {}

// Columns outside the range give an empty title, which headerData passes on.
QString TMailingReport::ColumnTitle(int column) {
  return column >= 0 && column < kReportColumnCount ? QString::fromLatin1(kTitles[column]) : QString();
}

QString TMailingReport::DateText(const QDate& date) {
  return QLocale::system().toString(date, QLocale::ShortFormat);
}

QString TMailingReport::TimeText(const QTime& time) {
  // The format is worked out once, on the first call, and kept for the life of the process; later
  // changes to the system's time format are not picked up.
  static const QString format = TimeFormatWithoutZone();
  return QLocale::system().toString(time, format);
}

void TMailingReport::Clear() {
  beginResetModel();
  m_rows.clear();
  m_remembered = -1;
  m_hasNextPage = false;
  endResetModel();
}

// Rows are announced to views one at a time, so a delivery report grows in a visible grid without
// a model reset.
void TMailingReport::Append(TReportRow&& row) {
  const int at = static_cast<int>(m_rows.size());
  beginInsertRows(QModelIndex(), at, at);
  m_rows.push_back(std::move(row));
  endInsertRows();
}

// The whole walk sits inside one model reset, so views re-read once at the end instead of once per
// row.
void TMailingReport::GenerateSelectionPage(int startNode, TBusyOverlay& overlay, int progressPreset) {
  beginResetModel();
  m_rows.clear();
  m_remembered = -1;
  m_hasNextPage = false;
  // The model is reset even when the walk is refused half-way.
  struct TEndReset {
    TMailingReport& report;
    ~TEndReset() { report.endResetModel(); }
  } endReset{*this};

  const TMediaTree& tree = m_session.Tree();
  const int nodes = tree.Count();
  TBusyScope busy(overlay, tr("Generating Report..."), nodes);
  if (progressPreset > 0) busy.Advance(progressPreset);
  TMiniTable& table = m_session.PressData();
  // Returning here leaves a page with no rows and no next page.
  if (nodes == 0 || !table.Active()) return;

  // In the own-contacts mode, a node's data is a RecordID found by search. Otherwise it is the
  // record's position, reached by the forward-moving cursor.
  const bool byRecordID = m_session.MyContactsMode();
  const TRowFields fields(table);
  TPositionCursor cursor(table);
  TClockTexts clock;
  m_rows.reserve(kPageRows);
  for (int node = std::max(0, startNode); node < nodes; ++node) {
    // Each search is costly, so the bar moves per node in that mode. In position mode it moves by
    // 100 at every node number divisible by 100.
    if (byRecordID)
      busy.Advance(1);
    else if (node % 100 == 0)
      busy.Advance(100);
    const TMediaTree::TNode& n = tree.Node(node);
    // Nodes whose data is -1 are skipped, as are nodes whose state is not Checked.
    if (n.data == -1 || n.state != TCheckState::Checked) continue;
    const bool found = byRecordID ? LocateRecordID(table, n.data) : cursor.Reach(n.data);
    if (!found) continue;
    TReportRow row = fields.Read();
    // Date and time are those of generating the page, not stored values.
    clock.At(QDateTime::currentDateTime(), row[rcDate], row[rcTime]);
    m_rows.push_back(std::move(row));
    // At exactly kPageRows (5000) rows the walk stops and remembers this node, the last one
    // listed.
    if (static_cast<int>(m_rows.size()) == kPageRows) {
      m_remembered = node;
      // A further page only when there is something to show on it.
      for (int later = node + 1; later < nodes && !m_hasNextPage; ++later)
        m_hasNextPage = tree.IsRecord(later) && tree.State(later) == TCheckState::Checked;
      break;
    }
  }
}

// Status, date and time come from the caller and are formatted with the same DateText and TimeText
// as the selection report. Country stays empty outside the own-contacts mode.
bool TMailingReport::AddDeliveryRow(int treeIndex, const QString& status, const QDateTime& when) {
  const std::optional<TMediaRecord> record = m_session.RecordOfNode(treeIndex);
  if (!record) return false;
  const TMediaRecord& r = *record;
  TReportRow row;
  row[rcMediaType] = r.mediaType;
  row[rcCompany] = r.mediaName;
  row[rcFirstName] = r.firstName;
  row[rcLastName] = r.lastName;
  row[rcAddress1] = r.address1;
  row[rcAddress2] = r.address2;
  row[rcCity] = r.city;
  row[rcState] = r.state;
  row[rcZip] = r.zip;
  row[rcPhone] = r.phone;
  row[rcFax] = r.fax;
  row[rcStatus] = status;
  row[rcDate] = DateText(when.date());
  row[rcTime] = TimeText(when.time());
  if (m_session.MyContactsMode()) row[rcCountry] = r.country;
  Append(std::move(row));
  return true;
}

// The header comes first, then the data rows, each holding the given columns in the given order.
// toLatin1 turns characters outside Latin-1 into '?'.
TTextGrid TMailingReport::Grid(const std::vector<int>& columns) const {
  auto bytes = [](const QString& text) { return text.toLatin1().toStdString(); };
  TTextGrid grid;
  grid.reserve(m_rows.size() + 1);
  std::vector<std::string> header;
  for (int c : columns) header.push_back(bytes(ColumnTitle(c)));
  grid.push_back(std::move(header));
  for (const TReportRow& row : m_rows) {
    std::vector<std::string> cells;
    cells.reserve(columns.size());
    for (int c : columns) cells.push_back(bytes(row[static_cast<size_t>(c)]));
    grid.push_back(std::move(cells));
  }
  return grid;
}

int TMailingReport::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TMailingReport::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kReportColumnCount;
}

QVariant TMailingReport::data(const QModelIndex& index, int role) const {
  // Only DisplayRole is answered, and rows past the end give an empty variant.
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
  return m_rows[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())];
}

QVariant TMailingReport::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) return ColumnTitle(section);
  // Vertical headers number the rows from 1.
  return section + 1;
}

// Mailing labels without their window: the layout of a label sheet (inches), the mask of the
// positions that receive a label, the lines of one label, the small drawing's geometry and the
// laying out of labels into the print preview, sheet after sheet.
//
// A position (row r, column c) of a sheet has its corner at
//   x = left margin + page shift X + (horizontal gap + label width) x c
//   y = top margin + page shift Y + (vertical gap + label height) x r
// and its text starts 0.2 inch right of and below that corner.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <vector>

class TPreviewPrinter;
struct TMediaRecord;

struct TLabelLayout {
  double labelWidth = 0;
  double labelHeight = 0;
  int columns = 0;
  int rows = 0;
  double leftMargin = 0;
  double topMargin = 0;
  double hGap = 0;
  double vGap = 0;
  double pageShiftX = 0;
  double pageShiftY = 0;

  bool operator==(const TLabelLayout&) const = default;
};

// One flag per position of a sheet, indexed row x columns + column; a set flag means the
// position receives a label. The same mask applies to every sheet.
class TLabelMask {
public:
  // All positions of a columns x rows sheet switched on (none when either is 0 or less).
  void Reset(int columns, int rows);
  int Columns() const { return m_columns; }
  int Rows() const { return m_rows; }
  bool At(int row, int column) const;
  void Toggle(int row, int column);
  // Whether any position is switched on.
  bool Any() const;
  int CountOn() const;

private:
  int m_columns = 0;
  int m_rows = 0;
  std::vector<bool> m_on;
};

// The lines of a record's label: the company when not blank; first and last name; the two
// address lines; city, state and zip ("Boston, MA  02110"). Blank lines are left out.
QStringList LabelLines(const TMediaRecord& record);
// The last address line: city + ", ", state + two spaces, zip, each only when not blank; the
// whole trimmed.
QString LabelCityLine(const QString& city, const QString& state, const QString& zip);

// The small drawing of a sheet of 8.5 x 11 inches in an area of `area` pixels: pixels per inch.
double SheetScale(QSize area);
// The pixel rectangle of position (row, column) in the drawing at scale q, corners rounded to
// whole pixels; left/top/right/bottom are the rectangle's edges, all of them inside it.
struct TSheetBox {
  int left, top, right, bottom;
  bool Contains(QPoint point) const {
    return point.x() >= left && point.x() <= right && point.y() >= top && point.y() <= bottom;
  }
};
TSheetBox SheetLabelBox(const TLabelLayout& layout, int row, int column, double q);

// Lays out one label per entry of `labels` (the lines of each) into `pp`: begins a document,
// fills the switched-on positions of a sheet row by row, starts a new sheet when one is full,
// draws each label's lines in `font` from 0.2 inch inside its corner, each line 0.02 inch plus
// the font's height below the one before, and ends the document. Needs a mask with a
// position switched on (nothing is laid out otherwise). Returns the number of sheets.
int LayOutLabels(TPreviewPrinter& pp, const TLabelLayout& layout, const TLabelMask& mask, const QFont& font,
                 const std::vector<QStringList>& labels);

/*
 * Keeps the per-position mask of a label sheet, builds a record's label lines, maps sheet
 * positions to pixel boxes for the small drawing, and lays labels out into the preview printer.
 * The mask is a flat row-major vector of flags that every sheet shares. LayOutLabels keeps the
 * current row and column across labels, so each label takes the next switched-on position after
 * the one before it, and it starts a new preview page whenever a sheet's positions run out.
 */
#include "reports/LabelLayout.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "reports/PreviewPrinter.h"
#include "targeting/MediaRecord.h"

namespace {
bool Blank(const QString& text) { return text.trimmed().isEmpty(); }
}  // namespace

void TLabelMask::Reset(int columns, int rows) {
  m_columns = std::max(0, columns);
  m_rows = std::max(0, rows);
  // Every flag starts on; a 3-column sheet keeps row 1, column 2 at flag 1 x 3 + 2 = 5.
  m_on.assign(static_cast<size_t>(m_columns) * static_cast<size_t>(m_rows), true);
}

bool TLabelMask::At(int row, int column) const {
  // Positions outside the sheet read as off instead of indexing past the vector.
  if (row < 0 || row >= m_rows || column < 0 || column >= m_columns) return false;
  return m_on[static_cast<size_t>(row) * m_columns + column];
}

void TLabelMask::Toggle(int row, int column) {
  if (row < 0 || row >= m_rows || column < 0 || column >= m_columns) return;
  const size_t at = static_cast<size_t>(row) * m_columns + column;
  m_on[at] = !m_on[at];
}

bool TLabelMask::Any() const { return std::find(m_on.begin(), m_on.end(), true) != m_on.end(); }

int TLabelMask::CountOn() const { return static_cast<int>(std::count(m_on.begin(), m_on.end(), true)); }

QString LabelCityLine(const QString& city, const QString& state, const QString& zip) {
  QString line;
  // "Boston", "MA", "02110" gives "Boston, MA  02110"; a blank state gives "Boston, 02110"; a city
  // alone is trimmed to "Boston,".
  if (!Blank(city)) line += city + QStringLiteral(", ");
  if (!Blank(state)) line += state + QStringLiteral("  ");
  if (!Blank(zip)) line += zip;
  return line.trimmed();
}

QStringList LabelLines(const TMediaRecord& r) {
  QStringList lines;
  if (!Blank(r.mediaName)) lines << r.mediaName;
  // With both names blank the single space trims to nothing and no line is added; one name alone
  // still makes a line.
  const QString name = (r.firstName + QLatin1Char(' ') + r.lastName).trimmed();
  if (!name.isEmpty()) lines << name;
  if (!Blank(r.address1)) lines << r.address1.trimmed();
  if (!Blank(r.address2)) lines << r.address2.trimmed();
  const QString last = LabelCityLine(r.city, r.state, r.zip);
  if (!last.isEmpty()) lines << last;
  return lines;
}

// Fits the page inside the area: width / 8.5 pixels per inch, unless 11 inches at that scale would
// be taller than the area; an 85 x 110 area gives q = 10 either way.
double SheetScale(QSize area) {
  double q = area.width() / 8.5;
  if (area.height() < q * 11) q = area.height() / 11.0;
  return q;
}

TSheetBox SheetLabelBox(const TLabelLayout& layout, int row, int column, double q) {
  // The same position formula as the printed label, in drawing pixels; each corner is rounded on
  // its own, so neighbouring boxes round alike.
  const double x0 = (layout.leftMargin + layout.pageShiftX) * q;
  const double y0 = (layout.topMargin + layout.pageShiftY) * q;
  const double left = (layout.hGap + layout.labelWidth) * column * q + x0;
  const double top = (layout.vGap + layout.labelHeight) * row * q + y0;
  return {int(std::lround(left)), int(std::lround(top)), int(std::lround(left + layout.labelWidth * q)),
          int(std::lround(top + layout.labelHeight * q))};
}

int LayOutLabels(TPreviewPrinter& pp, const TLabelLayout& layout, const TLabelMask& mask, const QFont& font,
                 const std::vector<QStringList>& labels) {
  // The document is begun before the checks, so the early return ends it too; sheets counts the
  // first sheet from the start.
  pp.BeginDoc();
  int sheets = 1;
  // A mask with nothing switched on or whose size differs from the layout lays out nothing and
  // returns 0.
  if (!mask.Any() || mask.Columns() != layout.columns || mask.Rows() != layout.rows) {
    pp.EndDoc();
    return 0;
  }
  // Column -1 makes the first advance land on row 0, column 0.
  int c = -1;
  int r = 0;
  bool fontSet = false;
  int lineStep = 0;
  for (const QStringList& lines : labels) {
    // The next switched-on position, on a new sheet when this one is full.
    do {
      // The search ends because Any() held: within one pass over a sheet's positions a switched-on
      // one is found. On a 3 x 10 sheet, the position after row 9, column 2 is row 0, column 0 of
      // a new page.
      if (++c >= layout.columns) {
        c = 0;
        if (++r >= layout.rows) {
          pp.NewPage();
          ++sheets;
          r = 0;
        }
      }
    } while (!mask.At(r, c));

    QPainter& canvas = pp.Canvas();
    // The line spacing is worked out once, from the first label's canvas, and reused for every
    // label.
    if (!fontSet) {
      canvas.setFont(font);  // later sheets start with the font of the sheet before
      lineStep = canvas.fontMetrics().height() + pp.ConvertY(0.02);
      fontSet = true;
    }
    const double x = layout.leftMargin + layout.pageShiftX + (layout.hGap + layout.labelWidth) * c;
    const double y = layout.topMargin + layout.pageShiftY + (layout.vGap + layout.labelHeight) * r;
    // The 0.2-inch inset is converted to device units by the preview printer.
    const int left = pp.ConvertX(x + 0.2);
    const int top = pp.ConvertY(y + 0.2);
    for (int i = 0; i < lines.size(); ++i) pp.TextOut(left, top + i * lineStep, lines[i]);
  }
  pp.EndDoc();
  // A preview that ends with no pages reports 0 sheets.
  return pp.PageCount() > 0 ? sheets : 0;
}

#include "reports/GridPrinter.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/Errors.h"

namespace {

constexpr double kSmallestPoints = 6.0;  // the font is never shrunk below this to fit a page

QString Cell(const std::string& text) {
  // One line per cell: a printed grid row is one line high.
  const std::string first = text.substr(0, text.find_first_of("\r\n"));
  return QString::fromLatin1(first.data(), static_cast<qsizetype>(first.size()));
}

QFont Bold(QFont font) {
  font.setBold(true);
  return font;
}

QFont Scaled(QFont font, double factor) {
  if (font.pointSizeF() > 0)
    font.setPointSizeF(std::max(kSmallestPoints, font.pointSizeF() * factor));
  else
    font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * factor)));
  return font;
}

// The columns of a grid on a page: the font, the width of every column, the width its header
// title needs, and the blank between two columns, in printer pixels. The header row is printed
// bold and measured bold.
struct TColumns {
  QFont font;
  std::vector<int> widths;
  std::vector<int> titleWidths;
  int gap = 0;
  int Blanks() const { return widths.empty() ? 0 : gap * static_cast<int>(widths.size() - 1); }
  int Total() const { return std::accumulate(widths.begin(), widths.end(), 0) + Blanks(); }
};

TColumns Measure(const TTextGrid& grid, const QFont& font, QPaintDevice* device) {
  TColumns columns;
  columns.font = font;
  const QFontMetricsF plain(font, device);
  const QFontMetricsF bold(Bold(font), device);
  columns.gap = static_cast<int>(std::ceil(plain.horizontalAdvance(QStringLiteral("  "))));
  for (size_t r = 0; r < grid.size(); ++r) {
    const QFontMetricsF& metrics = r == 0 ? bold : plain;
    const auto& row = grid[r];
    if (columns.widths.size() < row.size()) columns.widths.resize(row.size(), 0);
    for (size_t c = 0; c < row.size(); ++c) {
      // Rounded up, so that a text measured here is never cut short when printed.
      const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(Cell(row[c])))) + 1;
      columns.widths[c] = std::max(columns.widths[c], width);
      if (r == 0) columns.titleWidths.push_back(width);
    }
  }
  columns.titleWidths.resize(columns.widths.size(), 0);
  return columns;
}

// Narrows the widest columns to a common width, the largest with which all fit `available`,
// never below `floors`.
void Cap(std::vector<int>& widths, const std::vector<int>& floors, int available) {
  auto total = [&](int cap) {
    int sum = 0;
    for (size_t c = 0; c < widths.size(); ++c) sum += std::max(floors[c], std::min(widths[c], cap));
    return sum;
  };
  int low = 0, high = *std::max_element(widths.begin(), widths.end());
  while (low < high) {  // the largest cap whose total fits
    const int mid = (low + high + 1) / 2;
    if (total(mid) <= available)
      low = mid;
    else
      high = mid - 1;
  }
  for (size_t c = 0; c < widths.size(); ++c) widths[c] = std::max(floors[c], std::min(widths[c], low));
}

// Columns that fit `pageWidth`: at their natural widths when they fit; else in a smaller font
// (down to 6 points); else the widest columns are narrowed alike until they fit, keeping room
// for the header titles while there is room for them, and their texts are cut short with an
// ellipsis when printed.
TColumns FitColumns(const TTextGrid& grid, const QFont& font, QPaintDevice* device, int pageWidth) {
  TColumns columns = Measure(grid, font, device);
  if (columns.Total() <= pageWidth) return columns;
  columns = Measure(grid, Scaled(font, 0.98 * pageWidth / columns.Total()), device);
  if (columns.Total() <= pageWidth || columns.widths.empty()) return columns;

  const int available = std::max(0, pageWidth - columns.Blanks());
  std::vector<int> floors(columns.widths.size(), 0);
  for (size_t c = 0; c < floors.size(); ++c) floors[c] = std::min(columns.widths[c], columns.titleWidths[c]);
  if (std::accumulate(floors.begin(), floors.end(), 0) > available)
    std::fill(floors.begin(), floors.end(), 0);
  Cap(columns.widths, floors, available);
  return columns;
}

}  // namespace

void PrintGrid(QPrinter& printer, const TTextGrid& grid, const QFont& font) {
  const int copies = std::max(1, printer.copyCount());
  printer.setCopyCount(1);
  QPainter painter;
  if (!painter.begin(&printer))
    throw EQuillcastError("The printer could not be started: " +
                          (printer.outputFileName().isEmpty() ? printer.printerName().toStdString()
                                                              : printer.outputFileName().toStdString()));
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  const TColumns columns = FitColumns(grid, font, &printer, page.width());
  const QFontMetrics plain(columns.font, &printer);
  const QFontMetrics bold(Bold(columns.font), &printer);
  const int lineHeight = plain.height() * 5 / 4;
  const int pageHeight = page.height();

  auto drawRow = [&](const std::vector<std::string>& row, int y, bool header) {
    painter.setFont(header ? Bold(columns.font) : columns.font);
    const QFontMetrics& metrics = header ? bold : plain;
    int x = 0;
    for (size_t c = 0; c < columns.widths.size(); ++c) {
      const int width = columns.widths[c];
      if (c < row.size())
        painter.drawText(QRect(x, y, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(Cell(row[c]), Qt::ElideRight, width));
      x += width + columns.gap;
    }
  };

  for (int copy = 0; copy < copies; ++copy) {
    if (copy > 0) printer.newPage();
    int y = 0;
    for (size_t r = 0; r < grid.size(); ++r) {
      if (r > 0 && y + lineHeight > pageHeight) {
        printer.newPage();
        y = 0;
        drawRow(grid[0], y, true);
        y += lineHeight;
      }
      drawRow(grid[r], y, r == 0);
      y += lineHeight;
    }
  }
  painter.end();
}

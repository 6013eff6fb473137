#include "reports/GridPrinter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <algorithm>

#include "core/Errors.h"

namespace {
QString Cell(const std::string& text) {
  // One line per cell: a printed grid row is one line high.
  const std::string first = text.substr(0, text.find_first_of("\r\n"));
  return QString::fromLatin1(first.data(), static_cast<qsizetype>(first.size()));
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
  QFont bold = font;
  bold.setBold(true);
  const QFontMetrics metrics(font, &printer);
  const QFontMetrics boldMetrics(bold, &printer);
  const int gap = metrics.horizontalAdvance(QLatin1Char(' ')) * 2;
  // The header row is printed in bold: its texts are measured so.
  std::vector<int> widths;
  for (size_t r = 0; r < grid.size(); ++r) {
    const auto& row = grid[r];
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t c = 0; c < row.size(); ++c)
      widths[c] = std::max(widths[c], (r == 0 ? boldMetrics : metrics).horizontalAdvance(Cell(row[c])));
  }
  const int lineHeight = std::max(metrics.height(), boldMetrics.height()) * 5 / 4;
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  const int pageHeight = page.height();
  const int pageWidth = page.width();

  // Columns that do not fit beside each other on the paper go to further pages, each band of
  // columns with all its rows; a column wider than the paper has a band of its own.
  std::vector<std::pair<size_t, size_t>> bands;  // [first, last) columns
  for (size_t c = 0; c < widths.size();) {
    size_t last = c;
    int width = 0;
    while (last < widths.size() && (last == c || width + widths[last] <= pageWidth)) {
      width += widths[last] + gap;
      ++last;
    }
    bands.emplace_back(c, last);
    c = last;
  }
  if (bands.empty()) bands.emplace_back(0, 0);

  auto drawRow = [&](const std::vector<std::string>& row, int y, bool header,
                     std::pair<size_t, size_t> band) {
    painter.setFont(header ? bold : font);
    int x = 0;
    for (size_t c = band.first; c < band.second; ++c) {
      if (c < row.size())
        painter.drawText(QRect(x, y, widths[c] + gap, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         Cell(row[c]));
      x += widths[c] + gap;
    }
  };

  bool firstPage = true;
  for (int copy = 0; copy < copies; ++copy) {
    for (const auto& band : bands) {
      if (!firstPage) printer.newPage();
      firstPage = false;
      int y = 0;
      for (size_t r = 0; r < grid.size(); ++r) {
        if (r > 0 && y + lineHeight > pageHeight) {
          printer.newPage();
          y = 0;
          drawRow(grid[0], y, true, band);
          y += lineHeight;
        }
        drawRow(grid[r], y, r == 0, band);
        y += lineHeight;
      }
    }
  }
  painter.end();
}

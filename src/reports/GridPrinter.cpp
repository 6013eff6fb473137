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
                          (printer.outputFileName().isEmpty()
                               ? printer.printerName().toStdString()
                               : printer.outputFileName().toStdString()));
  painter.setFont(font);
  const QFontMetrics metrics(font, &printer);
  const int gap = metrics.horizontalAdvance(QLatin1Char(' ')) * 2;
  std::vector<int> widths;
  for (const auto& row : grid) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t c = 0; c < row.size(); ++c)
      widths[c] = std::max(widths[c], metrics.horizontalAdvance(Cell(row[c])));
  }
  const int lineHeight = metrics.height() * 5 / 4;
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  const int pageHeight = page.height();

  auto drawRow = [&](const std::vector<std::string>& row, int y, bool bold) {
    QFont f = font;
    f.setBold(bold);
    painter.setFont(f);
    int x = 0;
    for (size_t c = 0; c < widths.size(); ++c) {
      if (c < row.size())
        painter.drawText(QRect(x, y, widths[c] + gap, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         Cell(row[c]));
      x += widths[c] + gap;
    }
  };

  for (int copy = 0; copy < copies; ++copy) {
    if (copy > 0) printer.newPage();
    int y = 0;
    for (size_t r = 0; r < grid.size(); ++r) {
      if (r > 0 && y + lineHeight > pageHeight) {
        printer.newPage();
        y = 0;
        if (!grid.empty()) {
          drawRow(grid[0], y, true);
          y += lineHeight;
        }
      }
      drawRow(grid[r], y, r == 0);
      y += lineHeight;
    }
  }
  painter.end();
}

// Printing a report grid: the header row on every page, every copy, and a clear refusal when
// the printer cannot start.
#include <QPrinter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/Errors.h"
#include "reports/GridPrinter.h"
#include "support/PeerProcess.h"

TEST(GridPrinterTest, RepeatsTheHeaderOnEveryPageAndPrintsEveryCopy) {
  QTemporaryDir dir;
  TTextGrid grid = {{"Company", "City"}};
  for (int i = 0; i < 150; ++i) grid.push_back({"Outlet " + std::to_string(i), "Boston"});
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir.filePath("grid.pdf"));
  printer.setCopyCount(2);
  PrintGrid(printer, grid, QFont("DejaVu Sans", 8));
  QByteArray text;
  ASSERT_EQ(RunProgram("pdftotext", {"-layout", dir.filePath("grid.pdf"), "-"}, &text), 0);
  const int pages = static_cast<int>(text.count('\f'));
  EXPECT_GE(pages, 4);  // 151 lines do not fit one page; two copies
  EXPECT_EQ(text.count("Company"), pages) << text.toStdString();
  EXPECT_EQ(text.count("Outlet 149"), 2);
}

TEST(GridPrinterTest, APrinterThatCannotStartIsRefused) {
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName("/nonexistent-folder/grid.pdf");
  EXPECT_THROW(PrintGrid(printer, {{"Company"}}, QFont()), EQuillcastError);
}

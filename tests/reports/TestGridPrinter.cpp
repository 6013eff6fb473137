// Printing a report grid: the header row on every page, every copy, header titles apart and
// the columns within the page, and a clear refusal when the printer cannot start. The printed
// PDF is read back with pdftotext (poppler-utils).
#include <QPrinter>
#include <QRegularExpression>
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

namespace {

struct TPrintedWord {
  QString text;
  double xMin, xMax;
};

// The words of a printed PDF with their horizontal extent, and the page width (pdftotext -bbox).
std::vector<TPrintedWord> PrintedWords(const QString& pdf, double* pageWidth) {
  QByteArray html;
  EXPECT_EQ(RunProgram("pdftotext", {"-bbox", pdf, "-"}, &html), 0);
  const QString text = QString::fromUtf8(html);
  const QRegularExpressionMatch page = QRegularExpression(R"re(<page width="([\d.]+)")re").match(text);
  *pageWidth = page.hasMatch() ? page.captured(1).toDouble() : 0;
  std::vector<TPrintedWord> words;
  const QRegularExpression word(
      R"re(<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)"[^>]*>([^<]*)</word>)re");
  for (auto it = word.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    words.push_back({m.captured(3), m.captured(1).toDouble(), m.captured(2).toDouble()});
  }
  return words;
}

}  // namespace

TEST(GridPrinterTest, HeaderTitlesStayApartAndEveryColumnFitsThePage) {
  QTemporaryDir dir;
  const std::vector<std::string> titles = {
      "Media Type", "Company", "First Name", "Last Name", "Address Line 1", "Address Line 2", "City",
      "State",      "Zip",     "Phone",      "Fax",       "Country"};
  const struct {
    const char* name;
    std::vector<std::string> row;
  } cases[] = {
      // Short values: the header's bold titles are the widest texts of their columns.
      {"short", {"TV", "WXYZ", "Jo", "Li", "1 Elm", "", "Rye", "NY", "10580", "555", "", "US"}},
      // Long values: twelve columns at their natural widths are far wider than the page.
      {"long",
       {"Daily Newspaper", "The Extraordinarily Long Name of a Regional Broadcasting Cooperative",
        "Bartholomew", "Featherstonehaugh", "1234 Industrial Parkway North", "Building 7, Suite 400",
        "Rancho Santa Margarita", "California", "92688-1234", "(949) 555-0123", "(949) 555-0199",
        "United States of America"}},
  };
  for (const auto& c : cases) {
    TTextGrid grid = {titles};
    for (int i = 0; i < 5; ++i) grid.push_back(c.row);
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = dir.filePath(QString("%1.pdf").arg(c.name));
    printer.setOutputFileName(pdf);
    PrintGrid(printer, grid, QFont("DejaVu Sans", 9));

    QByteArray text;
    ASSERT_EQ(RunProgram("pdftotext", {"-layout", pdf, "-"}, &text), 0);
    const QString header = QString::fromUtf8(text).split('\n').first();
    for (size_t t = 0; t + 1 < titles.size(); ++t) {
      // Each title whole, then at least one blank, then the next one.
      const QString pair = QRegularExpression::escape(QString::fromStdString(titles[t])) + " +" +
                           QRegularExpression::escape(QString::fromStdString(titles[t + 1]));
      EXPECT_TRUE(header.contains(QRegularExpression(pair)))
          << c.name << ": " << titles[t] << " | " << titles[t + 1] << " in: " << header.toStdString();
    }
    double pageWidth = 0;
    const std::vector<TPrintedWord> words = PrintedWords(pdf, &pageWidth);
    ASSERT_GT(pageWidth, 0);
    ASSERT_FALSE(words.empty());
    for (const TPrintedWord& word : words)
      EXPECT_LE(word.xMax, pageWidth) << c.name << ": " << word.text.toStdString() << " past the edge";
    EXPECT_EQ(
        std::count_if(words.begin(), words.end(), [](const TPrintedWord& w) { return w.text == "Country"; }),
        1)
        << c.name;
  }
}

TEST(GridPrinterTest, APrinterThatCannotStartIsRefused) {
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName("/nonexistent-folder/grid.pdf");
  EXPECT_THROW(PrintGrid(printer, {{"Company"}}, QFont()), EQuillcastError);
}

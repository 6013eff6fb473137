// The report's export formats, and the spreadsheet file read back by a real reader (xlrd).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include "support/ExpectError.h"

#include "core/Errors.h"
#include "reports/ReportExport.h"
#include "support/PeerProcess.h"
#include "support/TestEnvironment.h"

namespace {

// Checks the four export writers on a small grid whose rows carry a comma, an ampersand, quotes,
// angle brackets, an empty cell, a CR LF line break and a byte above 127, so each format's
// escaping is exercised. The text formats are compared byte for byte, and the spreadsheet is
// written to disk and read back by xlrd through a Python child process and, where installed,
// converted by LibreOffice, so its cells are judged by independent readers.
const TTextGrid kGrid = {
    {"Media Type", "Company", "Address Line 2", "City"},
    {"Daily", "Smith, Jones & Co", "", "Boston"},
    {"Radio", "Say \"Hi\" <FM>", "Line one\r\nLine two", "Zu\xfcrich"},
};

TEST(ReportExportTest, FileNamesTakeTheExtensionOfTheChosenType) {
  // Only the last extension is replaced or added: .txt becomes .xls, .htm becomes .html, a bare
  // name gains .csv, a dot in a folder name is left alone, and of a.txt.b.txt only the final .txt
  // changes.
  const struct { const char* chosen; TExportFormat format; const char* written; } cases[] = {
      {"/tmp/report.txt", TExportFormat::Excel, "/tmp/report.xls"},
      {"/tmp/report.htm", TExportFormat::Html, "/tmp/report.html"},
      {"/tmp/report", TExportFormat::Csv, "/tmp/report.csv"},
      {"/tmp/my.reports/list", TExportFormat::Text, "/tmp/my.reports/list.txt"},
      {"/tmp/a.txt.b.txt", TExportFormat::Html, "/tmp/a.txt.b.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExportFileName(c.chosen, c.format), c.written) << c.chosen;
}

TEST(ReportExportTest, HtmlTableWithHeaderColourAndBreaks) {
  const std::string html = ExportHtml(kGrid);
  EXPECT_EQ(html.substr(0, html.find("\r\n")), "<table border=\"1\" cellspacing=\"0\" width=\"100%\">");
  // Header cells are shaded and bold; an empty body cell becomes <br>.
  EXPECT_NE(html.find("<tr>\r\n<td nowrap BGCOLOR=\"#D4D0C8\"><B>Media Type</B></td>\r\n"), std::string::npos);
  EXPECT_NE(html.find("<td nowrap>Smith, Jones &amp; Co</td>\r\n<td nowrap><br></td>\r\n"), std::string::npos);
  // A CR LF inside a cell is written as <br> followed by a bare LF, the CR dropped.
  EXPECT_NE(html.find("<td nowrap>Line one<br>\nLine two</td>"), std::string::npos);
  EXPECT_NE(html.find("Say \"Hi\" &lt;FM&gt;"), std::string::npos);
  EXPECT_TRUE(html.ends_with("</tr>\r\n</table><p>\r\n"));
}

TEST(ReportExportTest, CsvQuotesWhatWouldOtherwiseSplitACell) {
  // A cell is quoted when it holds a comma, a quote or a line break, or is empty; inner quotes are
  // doubled and a CR LF inside a cell is cut to LF, so only row ends are CR LF.
  EXPECT_EQ(ExportCsv(kGrid),
            "Media Type,Company,Address Line 2,City\r\n"
            "Daily,\"Smith, Jones & Co\",\"\",Boston\r\n"
            "Radio,\"Say \"\"Hi\"\" <FM>\",\"Line one\nLine two\",Zu\xfcrich\r\n");
}

TEST(ReportExportTest, TextColumnsAreTheWidestValuePlusOneSpace) {
  const TTextGrid grid = {{"Type", "Company"}, {"Daily", "Globe"}, {"TV", "Channel Four\r\nsecond"}};
  // Widths: "Daily" 5, "Channel Four\r\nsecond" 20 (the whole text counts, only the first
  // line is written).
  EXPECT_EQ(ExportText(grid),
            "Type  Company              \r\n"
            "Daily Globe                \r\n"
            "TV    Channel Four         \r\n");
}

TEST(ReportExportTest, UnwritableFileIsRefusedWithItsName) {
  // The message carries the path and the system's text for ENOENT, since the folder does not
  // exist.
  EXPECT_TRUE(ThrowsError<EFileError>(
      [&] { ExportGrid(kGrid, TExportFormat::Csv, "/nonexistent-folder/report.csv"); },
      "Cannot create file /nonexistent-folder/report.csv: " + std::string(std::strerror(ENOENT))));
}

// Reads an .xls file with xlrd and prints its cells as rows of tab-separated text.
QByteArray ReadWithXlrd(const QString& path) {
  // Cells are joined as text by tabs and rows by newlines with none after the last; the output is
  // Latin-1, so the byte above 127 in kGrid compares as written.
  const QString script =
      "import sys, xlrd\n"
      "book = xlrd.open_workbook(sys.argv[1])\n"
      "sheet = book.sheet_by_index(0)\n"
      "out = []\n"
      "for r in range(sheet.nrows):\n"
      "    out.append('\\t'.join(sheet.cell_value(r, c) for c in range(sheet.ncols)))\n"
      "sys.stdout.buffer.write(('\\n'.join(out)).encode('latin-1'))\n";
  QByteArray output;
  const int code = RunProgram(DebianPython(), {"-c", script, path}, &output);
  EXPECT_EQ(code, 0) << output.toStdString();
  return output;
}

TEST(ReportExportTest, SpreadsheetReadsBackWithARealReader) {
  QTemporaryDir dir;
  const QString small = dir.filePath("small.xls");
  ExportGrid(kGrid, TExportFormat::Excel, small.toStdString());
  EXPECT_EQ(ReadWithXlrd(small),
            "Media Type\tCompany\tAddress Line 2\tCity\n"
            "Daily\tSmith, Jones & Co\t\tBoston\n"
            "Radio\tSay \"Hi\" <FM>\tLine one\nLine two\tZu\xfcrich");

  // Many rows and long texts: shared strings continued over several records, a file beyond
  // the 109 FAT sectors the header holds.
  TTextGrid big = {{"Company", "Notes"}};
  std::string expected = "Company\tNotes";
  // Notes grow by i % 300 x's, so their lengths cycle through 300 sizes; expected is built
  // alongside in the reader's layout.
  for (int i = 0; i < 60000; ++i) {
    std::string note = "note " + std::to_string(i) + std::string(size_t(i % 300), 'x');
    big.push_back({"Outlet " + std::to_string(i), note});
    expected += "\nOutlet " + std::to_string(i) + "\t" + note;
  }
  const QString large = dir.filePath("large.xls");
  ExportGrid(big, TExportFormat::Excel, large.toStdString());
  // 109 × 128 × 512 is 7,143,424 bytes; the file must be larger for the case named above to be
  // reached.
  EXPECT_GT(QFile(large).size(), 109 * 128 * 512);
  EXPECT_EQ(ReadWithXlrd(large).toStdString(), expected);
}

TEST(ReportExportTest, SpreadsheetOpensInLibreOfficeWhereInstalled) {
  if (!HaveProgram("soffice") || !QFile::exists("/usr/lib/libreoffice/program/libscfiltlo.so"))
    GTEST_SKIP() << "LibreOffice Calc is not installed";
  QTemporaryDir dir;
  const QString xls = dir.filePath("report.xls");
  const TTextGrid grid = {{"Company", "City"}, {"Smith, Jones & Co", "Boston"}, {"Bites", ""}};
  ExportGrid(grid, TExportFormat::Excel, xls.toStdString());
  QByteArray output;
  // A profile folder inside the temporary directory keeps the conversion away from any existing
  // LibreOffice profile; the run may take up to 120 seconds.
  ASSERT_EQ(RunProgram("soffice", {"-env:UserInstallation=file://" + dir.filePath("profile"),
                                   "--headless", "--convert-to", "csv", "--outdir", dir.path(), xls},
                       &output, std::chrono::seconds(120)),
            0)
      << output.toStdString();
  QFile csv(dir.filePath("report.csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << output.toStdString();
  // trimmed drops the final newline; the empty last cell shows as a trailing comma.
  EXPECT_EQ(csv.readAll().trimmed(), "Company,City\n\"Smith, Jones & Co\",Boston\nBites,");
}

// Rows are numbered with 16 bits: 65,536 rows (the header row among them) are written and read
// back, the last one included; one row more is refused.
TEST(ReportExportTest, SpreadsheetHoldsUpTo65536RowsAndRefusesMore) {
  TTextGrid full;
  std::string expected;
  // Rows 0 to 65535 make exactly 65,536 rows; expected joins them without a trailing newline, as
  // the script prints.
  for (int i = 0; i < 65536; ++i) {
    full.push_back({"row " + std::to_string(i)});
    expected += (i ? "\nrow " : "row ") + std::to_string(i);
  }
  QTemporaryDir dir;
  const QString path = dir.filePath("full.xls");
  ExportGrid(full, TExportFormat::Excel, path.toStdString());
  EXPECT_EQ(ReadWithXlrd(path).toStdString(), expected);

  full.push_back({"one row too many"});
  // BuildXlsFile is called directly, so the limit is checked without writing a file.
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { BuildXlsFile(full); },
                                           "A spreadsheet file holds at most 65536 rows and 256 columns; "
                                           "save this report as comma-separated or text file instead."));
}

}  // namespace

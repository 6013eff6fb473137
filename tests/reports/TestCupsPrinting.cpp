// Printing through a real spooler: a private cupsd with Debian's PDF printer as the default
// queue. Pages are recorded against that printer; print jobs complete, one per copy, with
// the pages the range asks for (cups-pdf re-renders through Ghostscript, so the text of its
// files is not read back here; the text checks run on Qt's PDF output in the other tests).
// Label sheets and the report's copies come out as the page counts they call for. One
// spooler serves the whole process: Qt keeps the printers it found for the process's life.
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QPrinterInfo>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <unistd.h>

#include "CupsSpooler.h"
#include "PdfReading.h"
#include "PrintChoicePrompt.h"
#include "ReportFixture.h"
#include "base/ProgramFolder.h"
#include "reports/LabelLayout.h"
#include "reports/ReportForm.h"
#include "support/GuiHelpers.h"
#include "support/RecordingOverlay.h"
#include "targeting/TargetSession.h"
#include "reports/PreviewPrinter.h"
#include "reports/ReleasePrinting.h"

namespace {

// The spooler is static because Qt keeps the printers it found for the life of the process, so
// every test must share the one queue.
class CupsPrintingTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_spooler = new TCupsSpooler;
    // On failure the spooler is deleted, which stops it and removes its files, and the reason
    // stays in s_error for each test to report.
    if (!s_spooler->Start(&s_error)) {
      delete s_spooler;
      s_spooler = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete s_spooler;
    s_spooler = nullptr;
  }
  void SetUp() override {
    // A test is skipped only when the process is not root. As root, a spooler that failed to start
    // fails every test instead.
    if (!s_spooler && geteuid() != 0) GTEST_SKIP() << s_error.toStdString();
    ASSERT_NE(s_spooler, nullptr) << s_error.toStdString();
    // Records a baseline, because earlier tests' jobs and files stay in the shared spooler.
    m_jobsBefore = s_spooler->CompletedJobs();
    m_filesBefore = s_spooler->OutputFiles();
  }

  // Waits for `jobs` more jobs; returns the files they wrote.
  QStringList NewJobs(int jobs) {
    // Waits for an absolute count. For example, a baseline of 3 and jobs = 2 waits until 5 jobs
    // have completed.
    EXPECT_TRUE(s_spooler->WaitForCompletedJobs(m_jobsBefore + jobs)) << s_spooler->ErrorLog().toStdString();
    QStringList files = s_spooler->OutputFiles();
    for (const QString& old : m_filesBefore) files.removeAll(old);
    // Moves the baseline forward so that a second NewJobs in the same test sees only the jobs that
    // came after it.
    m_jobsBefore += jobs;
    m_filesBefore = s_spooler->OutputFiles();
    return files;
  }

  static TCupsSpooler* s_spooler;
  static QString s_error;
  int m_jobsBefore = 0;
  QStringList m_filesBefore;
};

TCupsSpooler* CupsPrintingTest::s_spooler = nullptr;
QString CupsPrintingTest::s_error;

void RecordSheets(TPreviewPrinter& pp, int count) {
  pp.BeginDoc();
  for (int i = 1; i <= count; ++i) {
    // NewPage comes only between sheets, so count sheets give count pages.
    if (i > 1) pp.NewPage();
    pp.Canvas().drawText(pp.ConvertX(1), pp.ConvertY(1), QStringLiteral("Sheet %1").arg(i));
  }
  pp.EndDoc();
}

}  // namespace

TEST_F(CupsPrintingTest, PagesAreRecordedAgainstTheDefaultPrinter) {
  TPreviewPrinter pp;
  pp.BeginDoc();
  const TReferenceDevice device = pp.Device();
  pp.EndDoc();
  EXPECT_EQ(device.PrinterName, s_spooler->Queue());
  const QPrinterInfo info = QPrinterInfo::printerInfo(s_spooler->Queue());
  ASSERT_FALSE(info.isNull());
  QPrinter printer(info, QPrinter::HighResolution);
  EXPECT_EQ(device.DpiX, printer.resolution());
  EXPECT_EQ(pp.ConvertX(1), printer.resolution());
  const QSizeF paper = info.defaultPageSize().size(QPageSize::Point);
  // Page sizes are in device pixels. For example, a paper width of 612 points at 1200 dpi gives
  // 612 × 1200 / 72 = 10200.
  EXPECT_NEAR(device.PageWidth, paper.width() * device.DpiX / 72, 1);
  EXPECT_NEAR(device.PageHeight, paper.height() * device.DpiY / 72, 1);
  EXPECT_GE(device.OffsetX, 0);
  EXPECT_GE(device.OffsetY, 0);
  EXPECT_LT(device.OffsetX, device.DpiX);

  // In landscape the recorded width is the paper's height, so the check compares against
  // paper.height().
  pp.Orientation = QPageLayout::Landscape;
  pp.BeginDoc();
  EXPECT_NEAR(pp.Device().PageWidth, paper.height() * device.DpiX / 72, 1);
  pp.EndDoc();
}

TEST_F(CupsPrintingTest, PagesTwoToThreeOfFiveWithTwoCopiesAreTwoJobsOfTwoPages) {
  TPreviewPrinter pp;
  RecordSheets(pp, 5);
  TPrintChoicePrompt prompt;
  // Prints pages 2 to 3 in 2 copies, and the spooler is expected to turn this into two jobs of two
  // pages each.
  prompt.Queue({true, QString(), s_spooler->Queue(), 2, 3, 2});
  ASSERT_TRUE(pp.PrintWithDialog());
  const QStringList files = NewJobs(2);
  ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
  for (const QString& file : files) EXPECT_EQ(PdfPageCount(file), 2) << file.toStdString();
}

TEST_F(CupsPrintingTest, AReleasePrintsAsOneJobNamedAfterTheTitleOnThePrintersPaper) {
  QTextDocument release;
  QStringList lines;
  for (int i = 1; i <= 150; ++i) lines << QStringLiteral("Line %1 of the release.").arg(i);
  release.setPlainText(lines.join(QLatin1Char('\n')));
  TPreviewPrinter pp;
  pp.Title = QStringLiteral("HarbourRelease");
  LayOutRelease(pp, release);
  ASSERT_GE(pp.PageCount(), 2);
  TPrintChoicePrompt prompt;
  // The empty printer name leaves the dialog's printer as it is, which should be the default
  // queue.
  prompt.Queue({true, QString(), QString(), 0, 0, 1});
  ASSERT_TRUE(pp.PrintWithDialog());
  const QStringList files = NewJobs(1);
  ASSERT_EQ(files.size(), 1);
  // The finished file's name is checked for the document title.
  EXPECT_TRUE(files[0].contains(QStringLiteral("HarbourRelease"))) << files[0].toStdString();
  EXPECT_EQ(PdfPageCount(files[0]), pp.PageCount());
  const QSizeF paper = QPrinterInfo::printerInfo(s_spooler->Queue()).defaultPageSize().size(QPageSize::Point);
  const std::vector<TPdfPage> pages = ReadPdfWords(files[0]);
  ASSERT_FALSE(pages.empty());
  EXPECT_NEAR(pages[0].size.width(), paper.width(), 1);
  EXPECT_NEAR(pages[0].size.height(), paper.height(), 1);
}

TEST_F(CupsPrintingTest, PrintPagesOnTheDefaultPrinter) {
  TPreviewPrinter pp;
  RecordSheets(pp, 4);
  QStringList statuses;
  pp.OnStatus = [&](const QString& text) { statuses << text; };
  // Prints without a dialog. Printing pages 2 to 4 gives three status lines, then the completion
  // line, and a single three-page job.
  pp.PrintPages(2, 4);
  EXPECT_EQ(statuses,
            QStringList({"Printing page 2", "Printing page 3", "Printing page 4", "Print Job Complete"}));
  const QStringList files = NewJobs(1);
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(PdfPageCount(files[0]), 3);
}

TEST_F(CupsPrintingTest, LabelSheetsPrintAsOneJobOfOnePagePerSheet) {
  TLabelMask mask;
  // The mask has 3 × 10 = 30 cells per sheet. With one cell toggled, the 60 labels are expected to
  // lay out on 3 sheets.
  mask.Reset(3, 10);
  mask.Toggle(0, 0);
  std::vector<QStringList> labels;
  for (int i = 0; i < 60; ++i)
    labels.push_back({QStringLiteral("Outlet %1").arg(i), "1 Main St", "Boston, MA  02110"});
  TPreviewPrinter pp;
  ASSERT_EQ(LayOutLabels(pp, {2.625, 1, 3, 10, 0.1875, 0.5, 0.125, 0, 0, 0}, mask, QFont("DejaVu Sans", 11),
                         labels),
            3);
  EXPECT_EQ(pp.Device().PrinterName, s_spooler->Queue());  // recorded against the printer
  TPrintChoicePrompt prompt;
  prompt.Queue({true, QString(), s_spooler->Queue(), 0, 0, 1});
  ASSERT_TRUE(pp.PrintWithDialog());
  const QStringList files = NewJobs(1);
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(PdfPageCount(files[0]), 3);
}

TEST_F(CupsPrintingTest, TheReportPrintsEveryCopyInOneJob) {
  QTemporaryDir dir;
  WriteFullTable(dir.path(), "USA Media", ManyRecords(150));
  SetProgramFolder(dir.path());
  TRecordingOverlay overlay;
  TTargetSession session(overlay);
  session.DiscoverDataFiles();
  session.DataFileChange();
  // Every top-level node is checked so that the report covers all 150 records.
  for (int node : session.Tree().TopLevel()) session.Selection().Tree().SetState(node, TCheckState::Checked);
  TReportForm form(session);
  form.Report().GenerateSelectionPage(0, overlay);
  form.PrepareShow();

  TPrintChoicePrompt prompt;
  prompt.Queue({true, QString(), s_spooler->Queue(), 0, 0, 1});
  FindChild<QPushButton>(&form, "PrintBtn")->click();
  const QStringList one = NewJobs(1);
  ASSERT_EQ(one.size(), 1);
  const int pages = PdfPageCount(one[0]);
  // The 150 records plus the header line make 151 lines.
  EXPECT_GE(pages, 2);  // 151 lines, and the columns that do not fit across the paper

  // The second print asks for 2 copies and expects a single job with twice the pages of the first
  // print.
  prompt.Queue({true, QString(), s_spooler->Queue(), 0, 0, 2});
  FindChild<QPushButton>(&form, "PrintBtn")->click();
  const QStringList two = NewJobs(1);
  ASSERT_EQ(two.size(), 1);
  EXPECT_EQ(PdfPageCount(two[0]), 2 * pages);
  // Expects no message to have reached the scripted prompt during either print.
  EXPECT_TRUE(TScriptedPrompt::Instance().Messages().isEmpty());
}

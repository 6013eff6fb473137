// The report and the labels through a real spooler (a private cupsd with Debian's PDF printer
// as the default queue): the jobs complete with the pages that sheets and copies call for.
#include <QPrinterInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include "CupsSpooler.h"
#include "PdfReading.h"
#include "PrintChoicePrompt.h"
#include "ReportFixture.h"
#include "base/ProgramFolder.h"
#include "reports/LabelLayout.h"
#include "reports/PreviewPrinter.h"
#include "reports/ReportForm.h"
#include "support/GuiHelpers.h"
#include "support/RecordingOverlay.h"
#include "targeting/TargetSession.h"

namespace {

class ReportsCupsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_spooler = new TCupsSpooler;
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
    // Without a spooler, a run as a normal user is skipped and shows the start error; as root, the
    // same missing spooler fails on the assertion below.
    if (!s_spooler && geteuid() != 0) GTEST_SKIP() << s_error.toStdString();
    ASSERT_NE(s_spooler, nullptr) << s_error.toStdString();
    // The suite shares one spooler across its tests. These snapshots of completed jobs and output
    // files are the baseline that NewJobs counts from, so output from earlier tests never counts
    // here.
    m_jobsBefore = s_spooler->CompletedJobs();
    m_filesBefore = s_spooler->OutputFiles();
  }
  // Waits for `jobs` more jobs; returns the files they wrote.
  QStringList NewJobs(int jobs) {
    EXPECT_TRUE(s_spooler->WaitForCompletedJobs(m_jobsBefore + jobs))
        << s_spooler->ErrorLog().toStdString();
    QStringList files = s_spooler->OutputFiles();
    // Removing every file seen at the last snapshot leaves only the new jobs' files. For example,
    // {a} before and {a, b} now gives {b}.
    for (const QString& old : m_filesBefore) files.removeAll(old);
    // Moving the baseline forward lets a test call NewJobs again, as the report test does for its
    // second print.
    m_jobsBefore += jobs;
    m_filesBefore = s_spooler->OutputFiles();
    return files;
  }

  static TCupsSpooler* s_spooler;
  static QString s_error;
  int m_jobsBefore = 0;
  QStringList m_filesBefore;
};

TCupsSpooler* ReportsCupsTest::s_spooler = nullptr;
QString ReportsCupsTest::s_error;

}  // namespace

TEST_F(ReportsCupsTest, LabelSheetsPrintAsOneJobOfOnePagePerSheet) {
  TLabelMask mask;
  // With 30 places a sheet, 60 labels would fill 2 sheets. The expected 3 sheets come from the
  // toggled place.
  mask.Reset(3, 10);
  mask.Toggle(0, 0);
  std::vector<QStringList> labels;
  for (int i = 0; i < 60; ++i) labels.push_back({QStringLiteral("Outlet %1").arg(i), "1 Main St", "Boston, MA  02110"});
  TPreviewPrinter pp;
  ASSERT_EQ(LayOutLabels(pp, {2.625, 1, 3, 10, 0.1875, 0.5, 0.125, 0, 0, 0}, mask,
                         QFont("DejaVu Sans", 11), labels),
            3);
  EXPECT_EQ(pp.Device().PrinterName, s_spooler->Queue());  // recorded against the printer
  TPrintChoicePrompt prompt;
  // The last field is the number of copies; the report test doubles it and expects twice the
  // pages.
  prompt.Queue({true, QString(), s_spooler->Queue(), 0, 0, 1});
  ASSERT_TRUE(pp.PrintWithDialog());
  // The three sheets must arrive as a single job with three pages, not as one job per sheet.
  const QStringList files = NewJobs(1);
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(PdfPageCount(files[0]), 3);
}

TEST_F(ReportsCupsTest, TheReportPrintsEveryCopyInOneJob) {
  QTemporaryDir dir;
  WriteFullTable(dir.path(), "USA Media", ManyRecords(150));
  SetProgramFolder(dir.path());
  TRecordingOverlay overlay;
  TTargetSession session(overlay);
  session.DiscoverDataFiles();
  session.DataFileChange();
  // Checking every top-level node puts all records into the selection the report prints.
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
  EXPECT_GE(pages, 2);  // 151 lines, and the columns that do not fit across the paper

  // Two copies must come back as one job of twice the pages, for example 4 for a 2-page report,
  // and not as two jobs.
  prompt.Queue({true, QString(), s_spooler->Queue(), 0, 0, 2});
  FindChild<QPushButton>(&form, "PrintBtn")->click();
  const QStringList two = NewJobs(1);
  ASSERT_EQ(two.size(), 1);
  EXPECT_EQ(PdfPageCount(two[0]), 2 * pages);
  // Neither print may have recorded a message through the scripted prompt.
  EXPECT_TRUE(TScriptedPrompt::Instance().Messages().isEmpty());
}

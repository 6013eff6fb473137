// The main window's report and label commands: the Target step's "&Report" button shows the
// report of the selection, "Print Labels" opens the labels window (or says why not and moves to
// the Target step), and a missing "Labels.mt" reaches the error box.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "ReportFixture.h"
#include "app/BlastPage.h"
#include "app/MainWindow.h"
#include "app/ReportCommands.h"
#include "base/ProgramFolder.h"
#include "base/SettingsStore.h"
#include "base/WindowSettings.h"
#include "reports/LabelsForm.h"
#include "reports/PreviewForm.h"
#include "reports/ReportForm.h"
#include "support/GuiHelpers.h"
#include "support/ScriptedPrompt.h"
#include "targeting/TargetPage.h"
#include "targeting/TargetSession.h"

namespace {

// Runs `step` on the next modal window of type TWindow, once it is shown. The check polls
// instead of waiting, since the busy overlay lets events run while a report is generated.
// When no such window comes within 10 s, the test fails and the modal window in front closes.
template <typename TWindow>
void OnModal(std::function<void(TWindow&)> step) {
  auto* poll = new QTimer;
  poll->setInterval(10);
  auto polls = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, step, polls] {
    auto* window = qobject_cast<TWindow*>(QApplication::activeModalWidget());
    if (++*polls > 1000) {
      ADD_FAILURE() << "no " << TWindow::staticMetaObject.className() << " was shown";
      poll->stop();
      poll->deleteLater();
      if (auto* front = qobject_cast<QDialog*>(QApplication::activeModalWidget())) front->reject();
      return;
    }
    if (!window || !window->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    step(*window);
  });
  poll->start();
}

class ReportCommandsTest : public ::testing::Test {
protected:
  void SetUp() override {
    QFile::remove(TSettingsStore::FileName());
    TWindowSettings().clear();
    TScriptedPrompt::Install();
    WriteFullTable(dir.path(), "USA Media", ManyRecords(40));
    CopyLabelStock(dir.path());
    SetProgramFolder(dir.path());
    form = std::make_unique<TMainForm>();
    BindReportCommands(*form);
    form->TargetSession().DataFileChange();
  }
  void TearDown() override { form.reset(); }
  void CheckFirst(int records) {
    for (int node = 1; node <= records; ++node)
      form->TargetSession().Selection().Tree().SetState(node, TCheckState::Checked);
  }

  QTemporaryDir dir;
  std::unique_ptr<TMainForm> form;
};

}  // namespace

TEST_F(ReportCommandsTest, TheReportButtonShowsTheCheckedRecords) {
  CheckFirst(12);
  QPushButton* report = form->TargetPage()->ReportButton();
  ASSERT_TRUE(report->isEnabled());
  QString count;
  OnModal<TReportForm>([&](TReportForm& window) {
    count = window.RecordCountLabel()->text();
    EXPECT_EQ(window.windowTitle(), "Reports");
    EXPECT_FALSE(window.NextPageButton()->isVisible());
    FindChild<QPushButton>(&window, "CloseBtn")->click();
  });
  report->click();
  EXPECT_EQ(count, "Record count : 12");
  EXPECT_TRUE(form->isEnabled());  // the busy state has ended
}

TEST_F(ReportCommandsTest, PrintLabelsWithNothingCheckedMovesToTheTargetStep) {
  ASSERT_TRUE(form->BlastPage()->PrintLabelsButton()->isEnabled());
  form->ShowBlast();
  form->BlastPage()->PrintLabelsButton()->click();
  EXPECT_EQ(TScriptedPrompt::Instance().Messages(),
            QStringList{"You need to select a target market before printing labels!"});
  EXPECT_EQ(form->CurrentStep(), TStep::Target);
}

TEST_F(ReportCommandsTest, PrintLabelsLaysOutThePreviewAndTheWindowStaysOpen) {
  CheckFirst(31);
  int previewPages = 0;
  bool labelsOpenDuringPreview = false;
  OnModal<TLabelsForm>([&](TLabelsForm& window) {
    EXPECT_EQ(window.windowTitle(), "Print Labels");
    window.LayoutChosen(1);  // a click on "5160 Address"
    OnModal<TPreviewForm>([&](TPreviewForm& preview) {
      previewPages = window.PP().PageCount();
      labelsOpenDuringPreview = window.isVisible();
      preview.reject();
      // Back in the labels window, which is still open: close it.
      QTimer::singleShot(0, [&window] {
        EXPECT_TRUE(window.isVisible());
        FindChild<QPushButton>(&window, "CloseBtn")->click();
      });
    });
    FindChild<QPushButton>(&window, "PrintBtn")->click();
  });
  form->CommandAction(TCommand::PrintLabels)->trigger();
  EXPECT_EQ(previewPages, 2);  // 31 labels, 30 a sheet
  EXPECT_TRUE(labelsOpenDuringPreview);
  EXPECT_TRUE(TScriptedPrompt::Instance().Messages().isEmpty());
}

TEST_F(ReportCommandsTest, AMissingLabelStockReachesTheErrorBox) {
  CheckFirst(1);
  for (const QString& file : QDir(dir.path()).entryList({"Labels.*"})) QFile::remove(dir.filePath(file));
  form->CommandAction(TCommand::PrintLabels)->trigger();
  EXPECT_EQ(TScriptedPrompt::Instance().Messages(),
            QStringList{"File not found: " + dir.filePath("Labels.mt")});
}

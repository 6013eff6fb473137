// One copy per user: a second start tells the first to come to the front and ends with 0.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/SingleInstance.h"
#include "support/GuiHelpers.h"
#include "support/TestEnvironment.h"

namespace {

TEST(SingleInstanceTest, ASecondInstanceAsksTheFirstToRaise) {
  QTemporaryDir dir;
  const QString name = dir.filePath("Tidewell67HFS");
  TMainInstance first(name);
  ASSERT_TRUE(first.TryBecomeFirst());
  QSignalSpy raised(&first, &TMainInstance::RaiseRequested);
  // The probe of the second copy blocks, so the first answers from a queued connection: run
  // the second copy's probe while the event loop of this thread serves the first.
  TMainInstance second(name);
  EXPECT_FALSE(second.TryBecomeFirst());
  EXPECT_TRUE(WaitUntil([&] { return raised.count() == 1; }));
}

TEST(SingleInstanceTest, AStaleSocketFromADeadCopyIsTakenOver) {
  QTemporaryDir dir;
  const QString name = dir.filePath("Tidewell67HFS");
  QFile stale(name);
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  TMainInstance instance(name);
  EXPECT_TRUE(instance.TryBecomeFirst());
}

TEST(SingleInstanceTest, SecondProgramEndsWithZeroWhileTheFirstRuns) {
  const QString program = BinDir() + "/quillcast";
  ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
  QTemporaryDir dir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", dir.path());
  env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
  env.insert("QUILLCAST_PROMPT_LOG", dir.filePath("prompts.log"));

  QProcess first;
  first.setProcessEnvironment(env);
  first.start(program, {});
  ASSERT_TRUE(first.waitForStarted());
  ASSERT_TRUE(WaitUntil([&] { return QFile::exists(dir.filePath("Tidewell67HFS")); }, 15000));

  QProcess second;
  second.setProcessEnvironment(env);
  second.start(program, {});
  ASSERT_TRUE(second.waitForFinished(15000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);

  QFile log(dir.filePath("prompts.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_EQ(log.readAll(), "message: Program is already running\n");

  EXPECT_EQ(first.state(), QProcess::Running);
  first.terminate();
  first.waitForFinished(5000);
}

}  // namespace

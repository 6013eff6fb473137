// `quillcast --send`: the built program, run without a display against a recording SMTP server
// as the user's own server (its exit codes, its lines, the CSV report, Ctrl+C and the mailing
// finished by the next --send); the refusals before sending; and direct delivery through the
// same code in this process (dnsmasq naming a recorder on 127.0.0.x:25 as the exchanger).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTextEdit>
#include <csignal>
#include <gtest/gtest.h>

#include "app/ConsoleMailing.h"
#include "app/MailingSession.h"
#include "app/MainWindow.h"
#include "base/PreferencesStore.h"
#include "base/ProgramFolder.h"
#include "base/SettingsStore.h"
#include "base/WindowSettings.h"
#include "compose/ComposePage.h"
#include "storage/project/ProjectFile.h"
#include "storage/tables/MiniTable.h"
#include "support/MediaFixture.h"
#include "support/PeerProcess.h"
#include "support/ScriptedPrompt.h"
#include "support/TestEnvironment.h"
#include "targeting/RemovedAddresses.h"
#include "targeting/TargetSession.h"

#include "DeliveryPeers.h"

namespace {

// exitCode stays -1 when the run times out or the process does not exit normally.
struct TSendRun {
  int exitCode = -1;
  QString out, err;
};

// The report's lines (CSV), header first.
QStringList ReportLines(const QString& path) {
  // An unreadable file gives an empty list. Lines are split on LF or CRLF and trailing empty lines
  // are dropped, so a file of a header and 4 rows ending in a newline gives 5 entries.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromLatin1(file.readAll()).split(QRegularExpression("\r?\n"));
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

class ConsoleMailingTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The stored preferences, the window settings and the scripted prompt are reset, so no test
    // sees another test's settings or queued answers.
    QFile::remove(TSettingsStore::FileName());
    QFile::remove(TWindowSettings().fileName());
    TScriptedPrompt::Instance().Reset();
    // This process uses the same temporary folder as its program folder, so LayData and
    // SaveProject write exactly where the copied program will read.
    SetProgramFolder(program.path());
    // The program runs from a folder of its own, which is then its program folder: the data
    // below is what it reads, and nothing of the build's is touched.
    QFile::copy(BinDir() + "/quillcast", program.filePath("quillcast"));
    // Only owner read and execute are set, which is enough for the copy to be started.
    QFile(program.filePath("quillcast")).setPermissions(QFileDevice::ExeOwner | QFileDevice::ReadOwner);
  }
  // "USA Media" with these addresses (one record each), and an empty removed-addresses list.
  void LayData(int count) {
    addresses.clear();
    for (int i = 0; i < count; ++i) addresses.push_back("reader" + std::to_string(i) + "@d0.test");
    std::vector<TFixtureRecord> records;
    for (const std::string& a : addresses) records.push_back({"Daily Newspaper", "", "Paper", a.c_str()});
    WriteMediaTable(program.path(), "USA Media", records);
    // The removed-addresses table is made in the program folder the copied program reads.
    EnsureRemoveEmailsTable(ProgramFolder().toStdString());
  }
  // These are relay settings toward a local test server. Tests pass connections as 1 to send one
  // message at a time, or 10 for the volume run.
  TPreferences RelayTo(quint16 port, int connections = 2) {
    TPreferences p;
    p.returnEmail = "press@larkspur.example";
    p.directDelivery = false;
    p.smtpHost = "127.0.0.1";
    p.smtpPort = QString::number(port);
    p.connections = connections;
    return p;
  }
  void StorePreferences(const TPreferences& p) {
    TSettingsStore store;
    TPreferencesStore(store).Save(p);
  }
  // A project of the laid data with every record checked (none with `select` false), saved as
  // work/<name>; returns its path.
  QString SaveProject(const QString& name = "mailing.pbp", bool select = true) {
    // A full main window loads the laid data on FirstShow. Everything is unchecked first, so with
    // select false the saved selection is empty.
    TMainForm form;
    form.FirstShow();
    TTargetSession& session = form.TargetSession();
    session.Selection().UncheckAll();
    // Only record nodes are checked by tree index; group nodes are skipped.
    if (select)
      for (int node = 0; node < session.Tree().Count(); ++node)
        if (session.Tree().IsRecord(node)) session.Selection().CheckTreeIndex(node);
    form.ComposePage()->Subject()->setText("Spring news");
    form.ComposePage()->MyMessage()->setPlainText("Our spring news, in one paragraph.");
    const QString path = work.filePath(name);
    // The Save As file dialog is answered by the scripted prompt with the queued path.
    TScriptedPrompt::Instance().QueueFileName(path);
    form.CommandAction(TCommand::SaveAs)->trigger();
    EXPECT_EQ(form.ProjectPath(), path);
    return path;
  }
  QProcessEnvironment Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      environment.remove(QLatin1String(name));
    return environment;
  }
  TSendRun Send(const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.start(program.filePath("quillcast"), arguments);
    TSendRun run;
    // The limit is 60 s, twice RunProgram's, since one run may send hundreds of messages.
    if (!process.waitForFinished(60000)) return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
  }
  // The project's doubleSend list holds the recipients still pending; it is read straight from the
  // saved file.
  std::vector<std::string> PendingOf(const QString& project) {
    return ReadProjectFile(QFile::encodeName(project).toStdString()).doubleSend;
  }

  // program holds the copied program and the data it reads; work holds the projects and the
  // reports.
  QTemporaryDir program, work;
  std::vector<std::string> addresses;
};

TEST_F(ConsoleMailingTest, SendsTheProjectWithItsLinesItsReportAndItsExitCode) {
  LayData(4);
  const QString project = SaveProject();

  // All delivered, the report where --report says: 0.
  {
    auto server = StartRecorder();
    ASSERT_TRUE(server);
    StorePreferences(RelayTo(server->port));
    const QString report = work.filePath("chosen.csv");
    const TSendRun run = Send({"--send", project, "--report", report});
    // The program's output is appended to a failure message so the cause is visible.
    EXPECT_EQ(run.exitCode, kSendAllDelivered) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("Sending \"Spring news\" to 4 recipients through 127.0.0.1:"))
        << run.out.toStdString();
    // Messages may finish in any order over two connections, so each address may appear with any
    // counter from 1 to 4.
    for (const std::string& a : addresses)
      EXPECT_TRUE(QRegularExpression(QString("\\[[1-4]/4\\] %1 - Successfully Sent\\.\n")
                                         .arg(QRegularExpression::escape(QString::fromStdString(a))))
                      .match(run.out)
                      .hasMatch())
          << a << "\n"
          << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("4 recipients: 4 delivered, 0 failed, 0 deferred, 0 not sent.\n"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Report: " + report));
    const QStringList lines = ReportLines(report);
    // Five lines: the header and one row per recipient.
    ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("Media Type,Company,First Name,")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(",Country,E-mail")) << lines[0].toStdString();
    for (int i = 1; i < 5; ++i)
      EXPECT_TRUE(lines[i].contains(",Successfully Sent.,")) << lines[i].toStdString();
    // When --report names a path, no report is written beside the project.
    EXPECT_FALSE(QFile::exists(DefaultReportPath(project)));
    EXPECT_TRUE(PendingOf(project).empty());
    QStringList expected;
    for (const std::string& a : addresses) expected << QString::fromStdString(a);
    // Exactly four messages must reach the server. For four readers, creation order and sorted
    // order are the same.
    EXPECT_EQ(EnvelopeRecipients(CheckedMessages(*server, 4)), expected);
  }

  // A refused recipient: its line and row say so, the report lands beside the project: 1.
  {
    // The recorder refuses one recipient; the other three still arrive.
    auto server = StartRecorder({"--reject-rcpt", "reader2@d0.test"});
    ASSERT_TRUE(server);
    StorePreferences(RelayTo(server->port));
    const TSendRun run = Send({"--send", project});
    EXPECT_EQ(run.exitCode, kSendNotAllDelivered) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(QRegularExpression("\\[[1-4]/4\\] reader2@d0\\.test - Failed: Mailbox unavailable\n")
                    .match(run.out)
                    .hasMatch())
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("4 recipients: 3 delivered, 1 failed, 0 deferred, 0 not sent.\n"))
        << run.out.toStdString();
    const QStringList lines = ReportLines(DefaultReportPath(project));
    // Without --report, the report lands beside the project: mailing.pbp gives mailing-report.csv.
    EXPECT_EQ(DefaultReportPath(project), work.filePath("mailing-report.csv"));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines.filter(",reader2@d0.test").size(), 1);
    EXPECT_TRUE(lines.filter(",reader2@d0.test").value(0).contains(",Failed: Mailbox unavailable,"));
    EXPECT_TRUE(PendingOf(project).empty()) << "a refused recipient is not tried again";
  }
}

// Volume into Postfix's smtp-sink: all delivered, 0. The same sink answering every recipient
// with a 4xx: nothing lost, every recipient deferred and kept pending for the next run, 1.
TEST_F(ConsoleMailingTest, SmtpSinkTakesTheMailingOrDefersItAndTheExitCodeSaysWhich) {
  // 300 records over 10 connections make the volume run; the report then has 301 lines, counting
  // the header.
  LayData(300);
  const QString project = SaveProject();
  {
    auto sink = StartSmtpSink({});
    ASSERT_TRUE(sink);
    StorePreferences(RelayTo(sink->port, 10));
    const TSendRun run = Send({"--send", project});
    EXPECT_EQ(run.exitCode, kSendAllDelivered) << run.err.toStdString();
    EXPECT_EQ(run.out.count(" - Successfully Sent.\n"), 300);
    EXPECT_TRUE(run.out.contains("300 recipients: 300 delivered, 0 failed, 0 deferred, 0 not sent.\n"));
    EXPECT_EQ(ReportLines(DefaultReportPath(project)).size(), 301);
  }
  {
    // This sink answers every recipient with a temporary failure, so nothing is delivered and
    // nothing is counted as failed.
    auto sink = StartSmtpSink({"-r", "rcpt"});
    ASSERT_TRUE(sink);
    StorePreferences(RelayTo(sink->port, 10));
    const TSendRun run = Send({"--send", project});
    EXPECT_EQ(run.exitCode, kSendNotAllDelivered) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("300 recipients: 0 delivered, 0 failed, 300 deferred, 0 not sent.\n"))
        << run.out.right(300).toStdString();
    // All 300 deferred recipients stay in the project's pending list for the next run.
    EXPECT_EQ(PendingOf(project).size(), 300u);
  }
}

// Ctrl+C stops as the Stop button does: the rest stays pending in the project, and the next
// --send finishes exactly that rest; every reader gets one copy.
TEST_F(ConsoleMailingTest, CtrlCLeavesTheRestPendingAndTheNextSendFinishesIt) {
  LayData(12);
  const QString project = SaveProject();
  // A 0.15 s delay per message over one connection makes the run slow enough to be interrupted
  // partway.
  auto server = StartRecorder({"--data-delay", "0.15"});
  ASSERT_TRUE(server);
  StorePreferences(RelayTo(server->port, 1));

  QProcess process;
  process.setProcessEnvironment(Environment());
  process.start(program.filePath("quillcast"), {"--send", project});
  ASSERT_TRUE(process.waitForStarted());
  QByteArray out;
  // Output is gathered until the counter "[2/12]" appears, so the interrupt comes after at least
  // two messages have started.
  ASSERT_TRUE(WaitUntil(
      [&] {
        out += process.readAllStandardOutput();
        return out.contains("[2/12]");
      },
      30000))
      << out.toStdString();
  ::kill(pid_t(process.processId()), SIGINT);
  ASSERT_TRUE(process.waitForFinished(30000));
  out += process.readAllStandardOutput();
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), kSendNotAllDelivered) << out.toStdString();
  EXPECT_TRUE(out.contains("Stopping: messages under way are finished, the others stay pending."))
      << out.toStdString();
  // The delivered and not-sent counts must add up to 12 and match the pending list; for example, 5
  // delivered leaves 7 not sent and 7 pending.
  const QRegularExpressionMatch summary =
      QRegularExpression("12 recipients: (\\d+) delivered, 0 failed, 0 deferred, (\\d+) not sent\\.")
          .match(QString::fromLocal8Bit(out));
  ASSERT_TRUE(summary.hasMatch()) << out.toStdString();
  const int delivered = summary.captured(1).toInt();
  EXPECT_GE(delivered, 2);
  EXPECT_LT(delivered, 12);
  EXPECT_EQ(summary.captured(2).toInt(), 12 - delivered);
  EXPECT_EQ(int(PendingOf(project).size()), 12 - delivered);

  // A plain second --send finds the pending list and sends only those recipients.
  const TSendRun rest = Send({"--send", project});
  EXPECT_EQ(rest.exitCode, kSendAllDelivered) << rest.out.toStdString() << rest.err.toStdString();
  EXPECT_TRUE(rest.out.contains(
      QString("Finishing the interrupted mailing of this project: %1 recipients not yet sent.")
          .arg(12 - delivered)))
      << rest.out.toStdString();
  EXPECT_TRUE(PendingOf(project).empty());
  QStringList expected;
  for (const std::string& a : addresses) expected << QString::fromStdString(a);
  // The expected list is sorted before the comparison (reader10 sorts before reader2); twelve
  // entries with no repeats show that every reader got one copy.
  expected.sort();
  EXPECT_EQ(EnvelopeRecipients(CheckedMessages(*server, 12)), expected) << "every reader exactly once";
}

// What stops a mailing before its first message: said on standard error, exit code 2, and the
// project left as it was.
TEST_F(ConsoleMailingTest, WhatCannotStartSaysWhyAndEndsWithTwo) {
  // The second project has nothing checked, so sending it must fail because no target market is
  // selected.
  LayData(2);
  const QString project = SaveProject();
  const QString unselected = SaveProject("unselected.pbp", false);
  // Nothing listens on this free port, so connecting to it fails.
  const quint16 nothingThere = FreeTcpPort();
  TPreferences noReturn = RelayTo(nothingThere);
  noReturn.returnEmail.clear();
  TPreferences noHost = RelayTo(nothingThere);
  noHost.smtpHost.clear();
  // The DKIM key file named here does not exist.
  TPreferences badKey = RelayTo(nothingThere);
  badKey.dkimDomain = "larkspur.example";
  badKey.dkimSelector = "s1";
  badKey.dkimKeyFile = work.filePath("missing.pem");
  const struct {
    QString project;
    TPreferences preferences;
    QString error;
  } cases[] = {
      {work.filePath("gone.pbp"), RelayTo(nothingThere),
       "quillcast: cannot read the project " + work.filePath("gone.pbp")},
      {unselected, RelayTo(nothingThere), "quillcast: You need to select a target market before you send!"},
      {project, noReturn, "quillcast: Please specify a return e-mail address before you send!"},
      {project, noHost, "quillcast: Please specify a Local SMTP server settings"},
      {project, badKey,
       "quillcast: The DKIM private key file \"" + work.filePath("missing.pem") + "\" cannot be read."},
      {project, RelayTo(nothingThere), "quillcast: Cannot connect to the mail server. Check the connection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.toStdString());
    StorePreferences(c.preferences);
    const TSendRun run = Send({"--send", c.project});
    // Every refusal exits with kSendCouldNotStart, prints no summary and writes no report.
    EXPECT_EQ(run.exitCode, kSendCouldNotStart) << run.out.toStdString();
    EXPECT_TRUE(run.err.startsWith(c.error)) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains("recipients:")) << run.out.toStdString();
    EXPECT_FALSE(QFile::exists(DefaultReportPath(c.project)));
  }
  // The refusals leave the project without pending recipients.
  EXPECT_TRUE(PendingOf(project).empty());
}

// Direct delivery takes the same road (here in this process, with the name servers of a
// resolv.conf of the test's): a refused reader fails, the others arrive, the report has all.
TEST_F(ConsoleMailingTest, DirectDeliveryByTheSameRoad) {
  // Claiming port 25 on a loopback address needs root; without it the test is skipped, not failed.
  auto exchanger = ClaimLoopbackHost();
  if (!exchanger) GTEST_SKIP() << "port 25 of 127.0.0.x needs root";
  auto recorder = StartRecorderAt(exchanger->address, {"--reject-rcpt", "reader1@d0.test"});
  ASSERT_TRUE(recorder);
  // A local name server points the mail domain at the claimed address, and its resolv.conf is
  // handed to the mailing below.
  auto dns = StartMailDomainDns(exchanger->address);
  ASSERT_TRUE(dns);
  const QString resolvConf = dns->folder.filePath("resolv.conf");
  LayData(3);
  const QString project = SaveProject();
  // Only the return address and the connection count are set; every other field keeps the default
  // of TPreferences.
  TPreferences p;
  p.returnEmail = "press@larkspur.example";
  p.connections = 2;
  StorePreferences(p);

  TMainForm form;
  // The mailing runs in this process through RunConsoleMailing, using the test's resolv.conf and a
  // 2 s probe of the name servers.
  form.Mailing().ResolvConf = resolvConf.toStdString();
  form.Mailing().DnsProbeMs = 2000;
  EXPECT_EQ(RunConsoleMailing(form, {project, {}}), kSendNotAllDelivered);
  const QStringList lines = ReportLines(DefaultReportPath(project));
  // The header plus three rows: two delivered, and reader1 failed.
  ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
  EXPECT_EQ(lines.filter("Successfully Sent!").size(), 2);
  EXPECT_EQ(lines.filter(",reader1@d0.test").size(), 1);
  EXPECT_TRUE(lines.filter(",reader1@d0.test").value(0).contains(",Failed: Mailbox unavailable,"));
  EXPECT_TRUE(PendingOf(project).empty());
  // Only the two accepted readers reach the recorder.
  EXPECT_EQ(EnvelopeRecipients(CheckedMessages(*recorder, 2)),
            (QStringList{"reader0@d0.test", "reader2@d0.test"}));
}

}  // namespace

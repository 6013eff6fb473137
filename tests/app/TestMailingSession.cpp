// The mailing session on the real main window, from Send to the report, for direct delivery
// (dnsmasq naming a recording SMTP server on 127.0.0.x:25 as the exchanger) and for relay
// delivery (the recorder as the user's own server); the preconditions; and an interrupted
// mailing finished at the next start.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QLineEdit>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/LoadingOverlay.h"
#include "app/MailingSession.h"
#include "app/MainWindow.h"
#include "app/PreferencesDialog.h"
#include "base/PreferencesStore.h"
#include "base/ProgramFolder.h"
#include "base/SettingsStore.h"
#include "base/WindowSettings.h"
#include "compose/ComposePage.h"
#include "delivery/DirectProgressWindow.h"
#include "delivery/DkimSigner.h"
#include "delivery/RelayProgressWindow.h"
#include "reports/MailingReport.h"
#include "reports/ReportForm.h"
#include "storage/project/ProjectFile.h"
#include "storage/tables/MiniTable.h"
#include "support/GuiHelpers.h"
#include "support/MediaFixture.h"
#include "support/PeerProcess.h"
#include "support/ScriptedPrompt.h"
#include "support/TestEnvironment.h"
#include "targeting/RemovedAddresses.h"
#include "targeting/TargetSession.h"

#include "DeliveryPeers.h"

namespace {

#define CLAIM_HOST(name)                                                    \
  auto name = ClaimLoopbackHost();                                          \
  if (!name) GTEST_SKIP() << "port 25 of 127.0.0.x needs root";

// The messages a recorder received, without waiting; `dkim` names a key
// ("selector._domainkey.domain=base64") their signatures are checked against.
QJsonArray Received(const TDeliveryPeer& recorder, const QString& dkim = {}) {
  return CheckedMessages(recorder, 0, dkim.isEmpty() ? QStringList() : QStringList{"--dkim", dkim}, 0);
}

class MailingSessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    QFile::remove(TSettingsStore::FileName());
    QFile::remove(TWindowSettings().fileName());
    TScriptedPrompt::Instance().Reset();
    SetProgramFolder(data.path());
  }
  // "USA Media" with the records' addresses, and the removed-addresses list.
  void LayData(const std::vector<std::string>& addresses, const std::vector<std::string>& removed) {
    static std::vector<std::string> keep;  // the fixture keeps pointers to the texts
    keep = addresses;
    std::vector<TFixtureRecord> records;
    for (std::size_t i = 0; i < keep.size(); ++i) records.push_back({"Daily Newspaper", "", "Paper", keep[i].c_str()});
    WriteMediaTable(data.path(), "USA Media", records);
    const std::string folder = ProgramFolder().toStdString();  // ends with its separator
    EnsureRemoveEmailsTable(folder);
    TMiniTable table;
    OpenRemoveEmails(table, folder);
    for (const std::string& r : removed) AddRemovedAddress(table, r);
    table.Close();
  }
  void StorePreferences(const TPreferences& p) {
    TSettingsStore store;
    TPreferencesStore(store).Save(p);
  }
  // A started window with every record checked and the work saved as a project.
  std::unique_ptr<TMainForm> Ready() {
    auto form = std::make_unique<TMainForm>();
    form->FirstShow();
    TTargetSession& session = form->TargetSession();
    for (int node = 0; node < session.Tree().Count(); ++node)
      if (session.Tree().IsRecord(node)) session.Selection().CheckTreeIndex(node);
    TScriptedPrompt::Instance().QueueFileName(work.filePath("mailing.pbp"));
    form->CommandAction(TCommand::Save)->trigger();
    return form;
  }
  // Answers the progress window once its run has ended (View Report) or, with `stopAfter`, once
  // that many results are recorded (Stop); then closes the report window when it comes.
  void AnswerWindows(TMainForm* form = nullptr, int stopAfter = -1, int* taken = nullptr) {
    answering = std::make_unique<QObject>();  // ends the answering of an earlier mailing
    auto* poll = new QTimer(answering.get());
    QObject::connect(poll, &QTimer::timeout, [=, this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* window = qobject_cast<TSendProgressWindow*>(modal)) {
        if (window->IsFinished()) {
          window->Button()->click();
        } else if (stopAfter >= 0 && window->Recorded() >= stopAfter) {
          if (taken) {
            *taken = 0;
            for (const TRecipient& r : form->PendingRecipients()) *taken += r.address.isEmpty();
          }
          window->Button()->click();
        }
      } else if (auto* report = qobject_cast<TReportForm*>(modal)) {
        reportRows = report->Report().RowCountOfData();
        report->reject();
      } else if (auto* preferences = qobject_cast<TPrefForm*>(modal)) {
        preferencesOpened = true;  // a failed check: the test says so below
        auto* tabs = preferences->findChild<QTabWidget*>("PreferenceTabs");
        preferencesTab = tabs ? tabs->tabText(tabs->currentIndex()) : QString();
        preferences->reject();
      }
    });
    poll->start(5);
  }

  QTemporaryDir data, work;
  std::unique_ptr<QObject> answering;
  int reportRows = -1;
  bool preferencesOpened = false;
  QString preferencesTab;  // the tab they were opened on
};

TEST_F(MailingSessionTest, PreconditionsEndTheSessionWithTheirMessages) {
  LayData({"a@d0.test"}, {});
  TMainForm form;
  form.FirstShow();
  form.CommandAction(TCommand::Send)->trigger();
  EXPECT_EQ(TScriptedPrompt::Instance().Messages(), QStringList{"You need to select a target market before you send!"});
  EXPECT_EQ(form.CurrentStep(), TStep::Target);

  form.TargetSession().Selection().CheckTreeIndex(1);
  TScriptedPrompt::Instance().Reset();
  bool opened = false;
  QString tab;
  QTimer::singleShot(50, [&] {
    opened = qobject_cast<TPrefForm*>(QApplication::activeModalWidget()) != nullptr;
    auto* tabs = form.Preferences()->findChild<QTabWidget*>("PreferenceTabs");
    tab = tabs->tabText(tabs->currentIndex());
    if (opened) form.Preferences()->reject();
  });
  form.Preferences()->findChild<QTabWidget*>("PreferenceTabs")->setCurrentIndex(2);  // left elsewhere
  form.CommandAction(TCommand::Send)->trigger();
  EXPECT_EQ(TScriptedPrompt::Instance().Messages(), QStringList{"Please specify a return e-mail address before you send!"});
  EXPECT_TRUE(opened);
  EXPECT_EQ(tab, "Email Settings");

  TPreferences p;
  p.returnEmail = "press@larkspur.example";
  StorePreferences(p);
  form.Preferences()->LoadPreferences();
  TScriptedPrompt::Instance().Reset();
  form.CommandAction(TCommand::Send)->trigger();  // the save dialog is cancelled: no file queued
  EXPECT_EQ(TScriptedPrompt::Instance().Messages(),
            QStringList{"You must save your project before beginning your e-mail session!"});
  EXPECT_EQ(TScriptedPrompt::Instance().Records().back().text, "Save Project");
  EXPECT_EQ(form.ProjectPath(), "");
}

TEST_F(MailingSessionTest, DirectDeliveryFromSendToTheReport) {
  CLAIM_HOST(exchanger);
  auto recorder = StartRecorderAt(exchanger->address);
  ASSERT_TRUE(recorder);
  // The name server also knows its own reverse name, which the connectivity check asks for.
  auto dns = StartMailDomainDns(exchanger->address);
  ASSERT_TRUE(dns);
  const QString resolvConf = dns->folder.filePath("resolv.conf");
  // A duplicate in other letters, a removed address, an empty address.
  LayData({"a@d0.test", "b@d0.test", "A@D0.TEST", "c@d0.test", ""}, {"Removed Reader <C@d0.test>"});
  TPreferences p;
  p.returnEmail = "press@larkspur.example";
  p.connections = 2;
  StorePreferences(p);
  auto form = Ready();
  form->Mailing().ResolvConf = resolvConf.toStdString();
  form->Mailing().DnsProbeMs = 2000;
  AnswerWindows();
  form->CommandAction(TCommand::Send)->trigger();
  EXPECT_FALSE(preferencesOpened);
  EXPECT_EQ(TScriptedPrompt::Instance().Messages(),
            QStringList{"1 adresses out of 5 chosen by you were found in the deleted addresses list. "
                        "The messages will not be sent to these addresses."});
  EXPECT_EQ(reportRows, 2);
  EXPECT_TRUE(form->PendingRecipients().isEmpty());
  EXPECT_TRUE(ReadProjectFile(form->ProjectPath().toStdString()).doubleSend.empty());
  EXPECT_TRUE(WaitUntil([&] { return EnvelopeRecipients(Received(*recorder)).size() == 2; }, 10000));
  const QJsonArray messages = Received(*recorder);
  EXPECT_EQ(EnvelopeRecipients(messages), (QStringList{"a@d0.test", "b@d0.test"}));
  for (const auto& m : messages)  // made by the message builder
    EXPECT_TRUE(m.toObject()["headers"].toObject().contains("Message-ID"));
}

TEST_F(MailingSessionTest, NoNameServerAnswerEndsWithItsMessage) {
  LayData({"a@d0.test"}, {});
  TPreferences p;
  p.returnEmail = "press@larkspur.example";
  StorePreferences(p);
  auto form = Ready();
  QFile resolv(work.filePath("resolv.conf"));
  ASSERT_TRUE(resolv.open(QIODevice::WriteOnly));
  resolv.write("nameserver 127.0.0.1:9\n");  // nothing answers there
  resolv.close();
  form->Mailing().ResolvConf = resolv.fileName().toStdString();
  form->Mailing().DnsProbeMs = 300;
  TScriptedPrompt::Instance().Reset();
  QTimer::singleShot(1000, [&] {
    if (auto* prefs = qobject_cast<TPrefForm*>(QApplication::activeModalWidget())) prefs->reject();
  });
  form->CommandAction(TCommand::Send)->trigger();
  EXPECT_EQ(TScriptedPrompt::Instance().Messages(), QStringList{"Cannot connect to the recipient SMTP server."});
  EXPECT_FALSE(form->Overlay().IsBusy());
}

TEST_F(MailingSessionTest, RelayDeliveryRecordsEveryResultAndStopLeavesTheRestForTheNextStart) {
  auto server = StartRecorder({"--reject-rcpt", "bad@d0.test", "--data-delay", "0.05"});
  ASSERT_TRUE(server);
  std::vector<std::string> addresses;
  for (int i = 0; i < 30; ++i) addresses.push_back("reader" + std::to_string(i) + "@d0.test");
  addresses[3] = "bad@d0.test";
  LayData(addresses, {});
  TPreferences p;
  p.returnEmail = "press@larkspur.example";
  p.directDelivery = false;
  p.smtpHost = "127.0.0.1";
  p.smtpPort = QString::number(server->port);
  p.connections = 1;
  StorePreferences(p);
  int taken = -1;
  {
    auto form = Ready();
    AnswerWindows(form.get(), 10, &taken);
    form->CommandAction(TCommand::Send)->trigger();
    ASSERT_GE(taken, 10);
    ASSERT_LT(taken, 30) << "the mailing ended before it could be stopped";
    EXPECT_EQ(form->PendingRecipients().size(), 30 - taken);
    EXPECT_EQ(int(ReadProjectFile(form->ProjectPath().toStdString()).doubleSend.size()), 30 - taken);
  }
  // The next start asks, and Yes sends exactly the recipients no sender had taken.
  const QString question =
      "Would you like to finish the mailing to the contacts who have not received your e-mail?";
  TScriptedPrompt::Instance().Reset();
  TScriptedPrompt::Instance().QueueAnswer(TAnswer::Yes);
  AnswerWindows();
  TMainForm again;
  again.FirstShow();
  EXPECT_EQ(TScriptedPrompt::Instance().Records().front().text, question);
  EXPECT_TRUE(again.PendingRecipients().isEmpty());
  EXPECT_EQ(reportRows, 30 - taken);
  QStringList delivered;
  ASSERT_TRUE(WaitUntil(
      [&] {
        delivered = EnvelopeRecipients(Received(*server));
        return delivered.size() >= 29;
      },
      20000));
  QStringList expected;
  for (const std::string& a : addresses)
    if (a != "bad@d0.test") expected << QString::fromStdString(a);
  expected.sort();
  EXPECT_EQ(delivered, expected) << "every reader exactly once";
}

// The same for direct delivery: stopped after 10 of 30, the next start's Yes sends those no
// worker had taken, and nobody gets two copies.
TEST_F(MailingSessionTest, DirectDeliveryStoppedIsFinishedAtTheNextStart) {
  CLAIM_HOST(exchanger);
  auto recorder = StartRecorderAt(exchanger->address, {"--data-delay", "0.05"});
  ASSERT_TRUE(recorder);
  auto dns = StartMailDomainDns(exchanger->address);
  ASSERT_TRUE(dns);
  const QString resolvConf = dns->folder.filePath("resolv.conf");
  std::vector<std::string> addresses;
  for (int i = 0; i < 30; ++i) addresses.push_back("reader" + std::to_string(i) + "@d0.test");
  LayData(addresses, {});
  TPreferences p;
  p.returnEmail = "press@larkspur.example";
  p.connections = 1;
  StorePreferences(p);
  int taken = -1;
  QStringList left;
  {
    auto form = Ready();
    form->Mailing().ResolvConf = resolvConf.toStdString();
    form->Mailing().DnsProbeMs = 2000;
    AnswerWindows(form.get(), 10, &taken);
    form->CommandAction(TCommand::Send)->trigger();
    ASSERT_GE(taken, 10);
    ASSERT_LT(taken, 30) << "the mailing ended before it could be stopped";
    for (const std::string& a : ReadProjectFile(form->ProjectPath().toStdString()).doubleSend)
      left << QString::fromStdString(a);
    EXPECT_EQ(left.size(), 30 - taken);
  }
  TScriptedPrompt::Instance().Reset();
  TScriptedPrompt::Instance().QueueAnswer(TAnswer::Yes);
  AnswerWindows();
  TMainForm again;
  again.Mailing().ResolvConf = resolvConf.toStdString();
  again.Mailing().DnsProbeMs = 2000;
  again.FirstShow();
  EXPECT_TRUE(again.PendingRecipients().isEmpty());
  EXPECT_EQ(reportRows, 30 - taken);
  QStringList delivered;
  ASSERT_TRUE(WaitUntil(
      [&] {
        delivered = EnvelopeRecipients(Received(*recorder));
        return delivered.size() >= 29;
      },
      20000))
      << delivered.join(' ').toStdString();
  EXPECT_EQ(delivered.size(), QSet<QString>(delivered.begin(), delivered.end()).size()) << "nobody twice";
  for (const QString& a : left) EXPECT_TRUE(delivered.contains(a)) << a.toStdString();
}

// What relay delivery sends comes from the message builder: each message parses strictly, has
// its Message-ID and List-Unsubscribe, carries a DKIM signature that verifies, and has its merge
// fields filled from the recipient's record (an empty field leaves no trace). A key that cannot
// be read is one message before anything is sent.
TEST_F(MailingSessionTest, RelayMessagesAreBuiltSignedAndFilledPerRecipient) {
  auto server = StartRecorder();
  ASSERT_TRUE(server);
  const QString key = work.filePath("dkim.pem");
  ASSERT_EQ(RunProgram("openssl", {"genrsa", "-out", key, "2048"}), 0);
  LayData({"a@d0.test", "b@d1.test"}, {});
  TPreferences p;
  p.returnEmail = "press@larkspur.example";
  p.directDelivery = false;
  p.smtpHost = "127.0.0.1";
  p.smtpPort = QString::number(server->port);
  p.dkimDomain = "larkspur.example";
  p.dkimSelector = "press2026";
  p.dkimKeyFile = key;
  StorePreferences(p);
  const std::string publicKey =
      TDkimSigner::FromSettings({"larkspur.example", "press2026", key.toStdString()})->PublicKey();

  auto form = Ready();
  form->ComposePage()->Subject()->setText("News for {MediaName}");
  form->ComposePage()->MyMessage()->setPlainText("Dear {FirstName} reader, here is our news.");
  AnswerWindows();
  form->CommandAction(TCommand::Send)->trigger();
  EXPECT_EQ(reportRows, 2);
  const QString dkim = "press2026._domainkey.larkspur.example=" + QString::fromStdString(publicKey);
  QJsonArray messages;
  ASSERT_TRUE(WaitUntil([&] { return (messages = Received(*server, dkim)).size() == 2; }, 10000));
  for (const auto& value : messages) {
    const QJsonObject m = value.toObject();
    ASSERT_FALSE(m.contains("error")) << m["error"].toString().toStdString();
    const QJsonObject headers = m["headers"].toObject();
    EXPECT_EQ(m["dkim"].toString(), "pass");
    EXPECT_EQ(headers["Subject"].toString(), "News for Paper");
    EXPECT_TRUE(headers["Message-ID"].toString().endsWith("@larkspur.example>"))
        << headers["Message-ID"].toString().toStdString();
    EXPECT_EQ(headers["List-Unsubscribe"].toString(), "<mailto:press@larkspur.example?subject=unsubscribe>");
    bool greeted = false;
    for (const auto& part : m["parts"].toArray()) {
      const QString text = part.toObject()["text"].toString();
      EXPECT_FALSE(text.contains("{FirstName}")) << text.toStdString();
      greeted = greeted || text.contains("Dear reader, here is our news.");
    }
    EXPECT_TRUE(greeted);
  }

  // A key file that is gone: said once, the preferences shown, nothing sent.
  QFile::remove(key);
  TScriptedPrompt::Instance().Reset();
  preferencesOpened = false;
  reportRows = -1;
  AnswerWindows();
  form->CommandAction(TCommand::Send)->trigger();
  EXPECT_EQ(TScriptedPrompt::Instance().Messages(),
            QStringList{"The DKIM private key file \"" + key + "\" cannot be read."});
  EXPECT_TRUE(preferencesOpened);
  EXPECT_EQ(preferencesTab, "Signing");
  EXPECT_EQ(reportRows, -1);
  EXPECT_EQ(Received(*server).size(), 2);
}

}  // namespace

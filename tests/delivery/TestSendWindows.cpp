// The two "Send Press Release" windows against real peers: direct delivery (dnsmasq naming the
// recorder on 127.0.0.x:25 as the exchanger) with a greylisting and a refusing server, and relay
// delivery (the recorder as the user's server) stopped in the middle and refusing for a passing
// reason. What they show, what they record for the report, and the pending list they leave.
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>
#include <map>

#include "delivery/DeliveryStatus.h"
#include "delivery/DirectProgressWindow.h"
#include "delivery/RelayMessage.h"
#include "delivery/RelayProgressWindow.h"

#include "DeliveryPeers.h"

namespace {

QStringList Lines(const QListWidget* list) {
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  lines.sort();
  return lines;
}

QStringList Addresses(const TRecipientList& list) {
  QStringList addresses;
  for (const TRecipient& r : list) addresses << r.address;
  return addresses;
}

// What a window recorded for the report: tag -> status texts.
struct TRecords {
  std::map<int, QStringList> byTag;
  int count = 0;
  void Bind(TSendProgressWindow& window) {
    window.OnRecord = [this](int tag, const QString& status, const QDateTime& when) {
      EXPECT_TRUE(when.isValid());
      byTag[tag] << status;
      ++count;
    };
  }
};

void PressEscapeAndClose(TSendProgressWindow& window) {
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&window, &escape);
  window.close();
  EXPECT_TRUE(window.isVisible()) << "only the button leaves the window";
}

TEST(SendWindowsTest, DirectWindowShowsDeferralsAndResultsAndLeavesWithTheReport) {
  auto exchanger = ClaimLoopbackHost();
  if (!exchanger) GTEST_SKIP() << "port 25 of 127.0.0.x needs root";
  auto recorder = StartRecorderAt(exchanger->address, {"--greylist", "--reject-rcpt", "bad@d0.test"});
  ASSERT_TRUE(recorder);
  auto dns = StartDnsmasq({"--local=/test/", "--mx-host=d0.test,mx.d0.test,10",
                           "--host-record=mx.d0.test," + exchanger->address});
  ASSERT_TRUE(dns);

  const TRecipientList recipients = {{"a@d0.test", 10}, {"bad@d0.test", 11}, {"c@d0.test", 12}};
  TRecipientList pending = recipients;
  TDirectDeliverySettings settings;
  settings.dns = "127.0.0.1:" + std::to_string(dns->port);
  settings.connections = 2;
  settings.timeOutSeconds = 10;
  settings.returnAddress = "press@larkspur.example";
  settings.subject = "News";
  settings.body = {"Hello."};
  settings.retryDelays = {std::chrono::milliseconds(400)};
  TDirectProgressWindow window(recipients, pending, settings);
  TRecords records;
  records.Bind(window);
  bool saved = false;
  window.OnSaveProject = [&] { saved = true; };

  window.show();
  EXPECT_EQ(window.windowTitle(), "Send Press Release");
  EXPECT_EQ(window.Label(), "Sending Press Release...");
  ASSERT_TRUE(WaitUntil([&] { return window.Button()->text() == "Stop"; }, 2000));
  // The greylisted tries show as deferred, with the time of the next try, and are not recorded.
  ASSERT_TRUE(WaitUntil([&] { return Lines(window.Results()).filter(" - Deferred: ").size() == 2; }, 10000))
      << Lines(window.Results()).join('\n').toStdString();
  EXPECT_FALSE(records.byTag.count(10));
  PressEscapeAndClose(window);

  ASSERT_TRUE(WaitUntil([&] { return window.IsFinished(); }, 20000));
  EXPECT_EQ(window.Button()->text(), "View Report");
  EXPECT_EQ(window.StatusLine(), "Completed...");
  EXPECT_EQ(window.findChild<QProgressBar*>("SendProgress")->value(), 3);
  const QString refused = QString::fromStdString(DeliveryStatusText(550));
  EXPECT_EQ(Lines(window.Results()),
            (QStringList{"a@d0.test - Successfully Sent!", "bad@d0.test - " + refused,
                         "c@d0.test - Successfully Sent!"}));
  EXPECT_EQ(records.count, 3) << "one row per recipient";
  EXPECT_EQ(records.byTag[10], QStringList{"Successfully Sent!"});
  EXPECT_EQ(records.byTag[11], QStringList{refused});
  EXPECT_EQ(records.byTag[12], QStringList{"Successfully Sent!"});
  EXPECT_EQ(Addresses(pending), (QStringList{"", "", ""})) << "every recipient was taken";

  window.Button()->click();
  EXPECT_EQ(window.result(), QDialog::Accepted);
  EXPECT_TRUE(saved);
  EXPECT_TRUE(pending.isEmpty());
  EXPECT_EQ(window.Results()->count(), 0);
}

TRelayDeliverySettings RelayTo(const TDeliveryPeer& server, int connections) {
  TRelayDeliverySettings settings;
  settings.server.host = "127.0.0.1";
  settings.server.port = server.port;
  settings.connections = connections;
  settings.from = "press@larkspur.example";
  auto source = std::make_shared<TPlainMessageSource>();
  settings.message = [source](const TRelaySenders::TJob& job) {
    TMessageInput input;
    input.envelopeFrom = "press@larkspur.example";
    input.headerFrom = "<press@larkspur.example>";
    input.headerTo = job.address;
    input.address = job.address;
    input.subject = "News";
    input.body = {"Hello."};
    return RelayMessageText(*source, input);
  };
  return settings;
}

// Stop: no sender takes another recipient, what comes in afterwards is not shown or recorded,
// and the untaken recipients stay pending.
TEST(SendWindowsTest, RelayWindowStoppedKeepsTheUntakenPendingAndIgnoresLaterResults) {
  auto server = StartRecorder({"--data-delay", "0.2"});
  ASSERT_TRUE(server);
  TRecipientList recipients;
  for (int i = 0; i < 8; ++i) recipients.push_back({QString("r%1@d0.test").arg(i), 100 + i});
  TRecipientList pending = recipients;
  TRelayProgressWindow window(recipients, pending, RelayTo(*server, 1));
  TRecords records;
  records.Bind(window);
  window.show();
  ASSERT_TRUE(WaitUntil([&] { return window.Button()->text() == "&Stop"; }, 2000));
  ASSERT_TRUE(WaitUntil([&] { return records.count >= 1; }, 10000));
  window.Button()->click();
  EXPECT_EQ(window.Label(), "Cancelling....Please wait.");
  EXPECT_EQ(window.result(), QDialog::Rejected);
  const int recorded = records.count;
  ProcessEventsFor(600);  // the message under way is finished meanwhile
  EXPECT_EQ(records.count, recorded) << "results after Stop are ignored";
  EXPECT_LT(recorded, 8);
  // Pending: the recipients no sender took, in order.
  ASSERT_FALSE(pending.isEmpty());
  const int firstLeft = int(recipients.size() - pending.size());
  for (int i = 0; i < pending.size(); ++i) EXPECT_EQ(pending[i].address, recipients[firstLeft + i].address);
  EXPECT_GE(firstLeft, recorded);
}

// A refusal is shown and recorded with its reason; one that may pass (451) also goes back into
// the pending list, a final one (550) does not.
TEST(SendWindowsTest, RelayWindowRecordsRefusalsAndKeepsThePassingOnesPending) {
  auto server = StartRecorder({"--greylist", "--reject-rcpt", "gone@d0.test"});
  ASSERT_TRUE(server);
  const TRecipientList recipients = {{"grey@d0.test", 1}, {"gone@d0.test", 2}};
  TRecipientList pending = recipients;
  TRelayProgressWindow window(recipients, pending, RelayTo(*server, 1));
  TRecords records;
  records.Bind(window);
  window.show();
  ASSERT_TRUE(WaitUntil([&] { return window.IsFinished(); }, 20000));
  EXPECT_EQ(window.Button()->text(), "&View Report");
  EXPECT_EQ(records.count, 2);
  ASSERT_EQ(records.byTag[1].size(), 1);
  EXPECT_TRUE(records.byTag[1][0].startsWith("Failed: ")) << records.byTag[1][0].toStdString();
  EXPECT_TRUE(records.byTag[1][0].contains("451")) << records.byTag[1][0].toStdString();
  ASSERT_EQ(records.byTag[2].size(), 1);
  EXPECT_TRUE(records.byTag[2][0].startsWith("Failed: ")) << records.byTag[2][0].toStdString();
  EXPECT_EQ(Lines(window.Results()).size(), 2);
  window.Button()->click();
  EXPECT_EQ(Addresses(pending), QStringList{"grey@d0.test"});
}

}  // namespace

// The relay senders against real servers on 127.0.0.1 (tests/peers/relay_server.py, smtp-sink):
// every recipient taken in order and reported once with its result on the owner's thread, no
// more connections than the limit and one per sender, failures reported (refused, deferred,
// message not made, server gone), Stop, and an owner destroyed while its senders still send.
#include "RelayPeers.h"

#include "delivery/RelayRecipients.h"
#include "delivery/RelaySenders.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <set>

using namespace std::chrono_literals;

namespace {

// One RecipientDone report: the code (0 on success in these tests), the status text, and whether
// the failure may pass on a later try.
struct TDone {
  int code;
  QString text;
  bool temporary;
};

// One run with every signal recorded, checked to arrive on the test's (the owner's) thread.
struct TRun {
  // Held by pointer so a test can destroy the owner with reset() while the TRun, and the
  // containers its connected lambdas write to, stay alive.
  std::unique_ptr<TRelaySenders> senders = std::make_unique<TRelaySenders>();
  std::vector<int> taken;
  // Keyed by recipient index and holding a vector, not one value, so that a second report for the
  // same index is kept and ExpectEachTakenReportedOnce can catch it.
  std::map<int, std::vector<TDone>> done;
  // One entry per Finished signal with its stopped flag, so both how many came and what they said
  // can be checked, e.g. {false} for a run that ends by itself.
  std::vector<bool> finished;
  // Set with |= in the slots, so one wrong signal stays visible after any number of right ones.
  bool offThread = false;
  bool doneBeforeTaken = false;

  TRun(const TRelaySettings& settings, int connections, const std::vector<std::string>& addresses) {
    senders->SetSettings(settings);
    senders->SetConnections(connections);
    senders->SetFrom("press@quill.example");
    std::vector<TRelayRecipient> recipients;
    // Tags start at 100 so that they differ from the indices. For example, the third address gets
    // index 2 and tag 102.
    for (size_t i = 0; i < addresses.size(); ++i) recipients.push_back({addresses[i], 100 + static_cast<int>(i)});
    senders->SetRecipients(recipients);
    // The Subject carries the tag and the Message-ID the index, which lets the server-side checks
    // tie a stored message back to its recipient.
    senders->SetMessageFunction([](const TRelaySenders::TJob& job) {
      return "From: Quill Press <press@quill.example>\r\nTo: <" + job.address + ">\r\nSubject: Tag " +
             std::to_string(job.tag) + "\r\nDate: Tue, 11 Jun 2024 10:00:00 +0200\r\nMessage-ID: <" +
             std::to_string(job.index) + ".relay@quill.example>\r\nMIME-Version: 1.0\r\n"
             "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n\r\nHello " + job.address + "\r\n";
    });
    QObject::connect(senders.get(), &TRelaySenders::RecipientTaken, [this](int index) {
      // Compares the thread running the slot with the thread that QCoreApplication lives in, which
      // is the test's thread.
      offThread |= QThread::currentThread() != qApp->thread();
      taken.push_back(index);
    });
    QObject::connect(senders.get(), &TRelaySenders::RecipientDone,
                     [this](int index, int code, const QString& text, bool temporary) {
                       offThread |= QThread::currentThread() != qApp->thread();
                       // An index missing from taken means RecipientDone for that recipient
                       // arrived before its RecipientTaken.
                       doneBeforeTaken |= std::find(taken.begin(), taken.end(), index) == taken.end();
                       done[index].push_back({code, text, temporary});
                     });
    // Run waits for this vector to become non-empty.
    QObject::connect(senders.get(), &TRelaySenders::Finished, [this](bool stopped) { finished.push_back(stopped); });
  }
  // Start only begins the run. The result is true once Finished has arrived within timeoutMs and
  // false on timeout, so callers assert it before checking anything else.
  bool Run(int timeoutMs = 60000) {
    senders->Start();
    return WaitUntil([&] { return !finished.empty(); }, timeoutMs);
  }
  // Every recipient taken was reported exactly once, after it was taken, on the owner's thread.
  void ExpectEachTakenReportedOnce() const {
    EXPECT_FALSE(offThread);
    EXPECT_FALSE(doneBeforeTaken);
    // Equal sizes, together with one report per taken index, mean no index was reported without
    // being taken.
    EXPECT_EQ(done.size(), taken.size());
    // Uses count and at because the method is const. A missing index yields 0, which fails against
    // 1.
    for (int index : taken) EXPECT_EQ(done.count(index) ? done.at(index).size() : 0u, 1u) << index;
  }
};

std::vector<std::string> Addresses(int count, const char* domain = "news.example") {
  std::vector<std::string> list;
  for (int i = 0; i < count; ++i) list.push_back("reader" + std::to_string(i) + "@" + domain);
  return list;
}

TRelaySettings Plain(quint16 port) {
  TRelaySettings s;
  s.host = "127.0.0.1";
  s.port = port;
  s.signOn = "client.example";
  s.timeOutSeconds = 10;
  return s;
}

TEST(RelaySenders, EveryRecipientInOrderOverAtMostTheConnectionLimit) {
  // The cases cover more recipients than connections, a single connection, and more connections
  // than recipients.
  const struct { int connections; int recipients; } cases[] = {{3, 12}, {1, 5}, {10, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.connections << " connections, " << c.recipients << " recipients");
    // The data delay holds each message on the server so that senders overlap and the limit is
    // really exercised.
    auto server = StartRelayServer({"--data-delay", "0.05"});
    ASSERT_TRUE(server);
    TRun run(Plain(server->port), c.connections, Addresses(c.recipients));
    ASSERT_TRUE(run.Run());
    run.ExpectEachTakenReportedOnce();
    // The expected taken order is 0 to recipients-1.
    std::vector<int> inOrder(static_cast<size_t>(c.recipients));
    std::iota(inOrder.begin(), inOrder.end(), 0);
    EXPECT_EQ(run.taken, inOrder);
    for (const auto& [index, results] : run.done) {
      EXPECT_EQ(results[0].code, 0) << results[0].text.toStdString();
      EXPECT_EQ(results[0].text, "Successfully Sent.");
    }
    EXPECT_EQ(run.finished, std::vector<bool>{false});
    EXPECT_FALSE(run.senders->Busy());

    const QJsonArray messages = RelayMessages(*server, c.recipients);
    ASSERT_EQ(messages.size(), c.recipients);
    std::set<QString> subjects;
    // Each stored message is reduced to "envelope recipient + Subject", so the check does not
    // depend on the order in which parallel senders delivered.
    for (const QJsonValue& m : messages) subjects.insert(m["to"].toArray()[0].toString() + " " + m["headers"]["Subject"].toString());
    for (int i = 0; i < c.recipients; ++i)
      EXPECT_TRUE(subjects.count(QString("<reader%1@news.example> Tag %2").arg(i).arg(100 + i))) << i;
    const QStringList events = RelayEvents(*server);
    // For example, 10 connections and 4 recipients give 4 senders.
    const int senders = std::min(c.connections, c.recipients);
    // Equality means each sender opens one connection and reuses it for all its recipients.
    EXPECT_EQ(CountEvents(events, "open"), senders);  // one connection per sender, kept
    EXPECT_LE(MostConnectionsAtOnce(events), senders);
  }
}

TEST(RelaySenders, FailuresAreReportedWithTheirText) {
  // Recipient index 1 is refused for good and index 3 is deferred.
  auto server = StartRelayServer({"--reject-rcpt", "reader1@news.example", "--tempfail-rcpt", "reader3@news.example"});
  ASSERT_TRUE(server);
  TRun run(Plain(server->port), 2, Addresses(6));
  // The message of reader4 cannot be made.
  run.senders->SetMessageFunction([](const TRelaySenders::TJob& job) -> std::string {
    // The throw is how a message that cannot be made is produced. The other recipients are still
    // sent.
    if (job.index == 4) throw EQuillcastError("The DKIM key cannot be read");
    return "Subject: x\r\nFrom: <press@quill.example>\r\nTo: <" + job.address +
           ">\r\nDate: Tue, 11 Jun 2024 10:00:00 +0200\r\nMessage-ID: <" + std::to_string(job.index) +
           "@quill.example>\r\n\r\nHello\r\n";
  });
  ASSERT_TRUE(run.Run());
  run.ExpectEachTakenReportedOnce();
  // All six were reported, so a failure neither ends a sender's work nor skips a recipient.
  ASSERT_EQ(run.done.size(), 6u);
  const struct { int index; int code; bool temporary; const char* text; } expected[] = {
      {0, 0, false, "Successfully Sent."},
      {1, 550, false, "Failed: Mailbox unavailable"},
      {2, 0, false, "Successfully Sent."},
      {3, 451, true, "Failed: 451 4.3.0 Mailbox busy, try again later"},
      {4, -3, false, "Failed: The DKIM key cannot be read"},
      {5, 0, false, "Successfully Sent."},
  };
  for (const auto& e : expected) {
    const TDone& d = run.done[e.index][0];
    EXPECT_EQ(d.code, e.code) << e.index;
    EXPECT_EQ(d.temporary, e.temporary) << e.index;
    EXPECT_EQ(d.text.toStdString(), e.text) << e.index;
  }
  // Indices 0, 2 and 5 were sent.
  EXPECT_EQ(RelayMessages(*server, 3).size(), 3);
}

TEST(RelaySenders, AServerThatIsGoneLeavesEveryRecipientForLater) {
  // FreeTcpPort gives a port with no listener, so connecting fails.
  TRun run(Plain(FreeTcpPort()), 2, Addresses(4));
  ASSERT_TRUE(run.Run());
  run.ExpectEachTakenReportedOnce();
  ASSERT_EQ(run.done.size(), 4u);
  for (const auto& [index, results] : run.done) {
    // Each of the four gets the same code with the temporary flag set, so all of them stay for a
    // later run.
    EXPECT_EQ(results[0].code, 10061);
    EXPECT_TRUE(results[0].temporary);
    EXPECT_TRUE(results[0].text.startsWith("Failed: The mail server 127.0.0.1 port ")) << results[0].text.toStdString();
  }
}

TEST(RelaySenders, StopLeavesTheRestUntaken) {
  auto server = StartRelayServer({"--data-delay", "0.3"});
  ASSERT_TRUE(server);
  TRun run(Plain(server->port), 2, Addresses(10));
  // Connected after TRun's own slot, so index 2 is already recorded as taken when Stop is called
  // from inside the signal.
  QObject::connect(run.senders.get(), &TRelaySenders::RecipientTaken, [&](int index) {
    if (index == 2) run.senders->Stop();
  });
  ASSERT_TRUE(run.Run());
  run.ExpectEachTakenReportedOnce();
  EXPECT_EQ(run.finished, std::vector<bool>{true});
  EXPECT_TRUE(run.senders->StopRequested());
  // The recipients taken are the first few; the rest were never handed out.
  ASSERT_GE(run.taken.size(), 3u);
  EXPECT_LE(run.taken.size(), 5u);
  for (size_t i = 0; i < run.taken.size(); ++i) EXPECT_EQ(run.taken[i], static_cast<int>(i));
  // Messages under way when Stop came were finished.
  for (const auto& [index, results] : run.done) EXPECT_EQ(results[0].code, 0);
  // Each taken recipient's message reached the server.
  EXPECT_EQ(RelayMessages(*server, static_cast<int>(run.taken.size())).size(), static_cast<qsizetype>(run.taken.size()));
}

// Destroyed while both senders wait for the server's answer to their messages: they finish the
// messages on their own and nothing reaches the destroyed owner.
TEST(RelaySenders, AnOwnerDestroyedMidwayIsNeverTouched) {
  // A one-second delay keeps both messages waiting on the server while the owner is destroyed.
  auto server = StartRelayServer({"--data-delay", "1.0"});
  ASSERT_TRUE(server);
  // Only senders is reset later; the TRun itself stays, so any late signal would still land in
  // done or finished and be seen.
  auto run = std::make_unique<TRun>(Plain(server->port), 2, Addresses(5));
  run->senders->Start();
  // Two taken means each of the two senders is busy with one recipient.
  ASSERT_TRUE(WaitUntil([&] { return run->taken.size() == 2; }));
  run->senders.reset();  // the owner goes; its connections do not record anything more
  // Runs events for longer than the data delay, so the server's answers to both messages come in
  // meanwhile.
  ProcessEventsFor(1500);
  EXPECT_TRUE(run->done.empty());
  EXPECT_TRUE(run->finished.empty());
  // A static wait, which also covers the senders of the destroyed owner that carry on by
  // themselves.
  EXPECT_TRUE(TRelaySenders::WaitForAllSenders(20s));
  const QStringList events = RelayEvents(*server);
  EXPECT_EQ(CountEvents(events, "message"), 2);  // the two under way; no third was taken
}

TEST(RelaySenders, WithoutRecipientsFinishedFollowsAtOnce) {
  // With no recipients, nothing connects to the unused port, and Finished with stopped false comes
  // within five seconds.
  TRun run(Plain(FreeTcpPort()), 3, {});
  ASSERT_TRUE(run.Run(5000));
  EXPECT_TRUE(run.taken.empty());
  EXPECT_EQ(run.finished, std::vector<bool>{false});
}

TEST(RelaySenders, RefusesChangesDuringARun) {
  auto server = StartRelayServer({"--data-delay", "0.3"});
  ASSERT_TRUE(server);
  TRun run(Plain(server->port), 1, Addresses(2));
  run.senders->Start();
  // Busy is already true right after Start, before any signal has arrived.
  EXPECT_TRUE(run.senders->Busy());
  // Each of these calls must throw "Component is busy" instead of changing the run in progress.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { run.senders->Start(); }, [&] { run.senders->SetRecipients({}); },
           [&] { run.senders->SetConnections(4); }, [&] { run.senders->SetSettings({}); }}) {
    try {
      call();
      ADD_FAILURE() << "accepted during a run";
    } catch (const EQuillcastError& error) {
      EXPECT_STREQ(error.what(), "Component is busy");
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return !run.finished.empty(); }, 30000));
  // Both recipients were still reported, so the refused calls left the run intact.
  EXPECT_EQ(run.done.size(), 2u);
  TRelaySenders idle;
  // A fresh object without a message function refuses to start.
  EXPECT_THROW(idle.Start(), EQuillcastError);  // no message function
}

// STARTTLS with a login: each sender logs in once on its connection and sends on it.
TEST(RelaySenders, SecureConnectionsWithLogin) {
  auto authority = MakeTestAuthority();
  ASSERT_TRUE(authority);
  auto server = StartRelayServer({"--starttls", authority->cert, authority->key, "--auth", "jane:pw"});
  ASSERT_TRUE(server);
  TRelaySettings settings = Plain(server->port);
  settings.security = TSmtpSecurity::StartTls;
  // The test authority's CA file lets the sender accept the server's certificate.
  settings.caFile = authority->caFile.toStdString();
  settings.authentication = true;
  settings.accountName = "jane";
  settings.password = "pw";
  TRun run(settings, 2, Addresses(6));
  ASSERT_TRUE(run.Run());
  run.ExpectEachTakenReportedOnce();
  for (const auto& [index, results] : run.done) EXPECT_EQ(results[0].code, 0) << results[0].text.toStdString();
  EXPECT_EQ(RelayMessages(*server, 6).size(), 6);
  const QStringList events = RelayEvents(*server);
  // Two connections, two TLS upgrades and two logins for six messages: one login per connection,
  // not per message.
  EXPECT_EQ(CountEvents(events, "open"), 2);
  EXPECT_EQ(CountEvents(events, "tls"), 2);
  EXPECT_EQ(CountEvents(events, "auth"), 2);
}

TEST(RelaySenders, VolumeIntoSmtpSink) {
  auto sink = StartSmtpSink({});
  ASSERT_TRUE(sink) << "smtp-sink did not start";
  // CheckRelayServer signals a failure by throwing.
  EXPECT_NO_THROW(CheckRelayServer(Plain(sink->port)));  // EHLO, NOOP, QUIT
  // A run of 400 recipients over 10 connections gets a 120-second wait.
  TRun run(Plain(sink->port), 10, Addresses(400));
  ASSERT_TRUE(run.Run(120000));
  run.ExpectEachTakenReportedOnce();
  int sent = 0;
  // The bool adds 1 for each success.
  for (const auto& [index, results] : run.done) sent += results[0].code == 0;
  EXPECT_EQ(sent, 400);
}

TEST(RelayRecipients, OfTheMailingsList) {
  // The expected std::string holds the single byte \xE9 rather than a UTF-8 pair, so
  // RelayRecipientsOf must keep the address in Latin-1.
  const TRecipientList list = {{QString::fromLatin1("\xE9lise@presse.example"), 7}, {"bob@news.example", 12}};
  const std::vector<TRelayRecipient> recipients = RelayRecipientsOf(list);
  ASSERT_EQ(recipients.size(), 2u);
  EXPECT_EQ(recipients[0].address, "\xE9lise@presse.example");
  EXPECT_EQ(recipients[0].tag, 7);
  EXPECT_EQ(recipients[1].tag, 12);
}

}  // namespace

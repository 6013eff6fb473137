// TSmtpRelayServer and its workers against real peers: dnsmasq or the scripted DNS responder
// answer for test domains whose exchangers (smtp-sink, the aiosmtpd recorder) listen on port 25
// of 127.0.0.x. Every case checks that each recipient taken is reported exactly once; messages
// that reach the recorder are parsed with Python's email.policy.strict.
#include "DeliveryPeers.h"
#include "delivery/DeliveryEngine.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include "support/ExpectError.h"
#include <map>
#include <set>

using namespace std::chrono_literals;

namespace {

// One mailing with every event recorded.
struct TMailing {
  // The engine under test is owned by the mailing, so it is destroyed with the mailing at the end
  // of each test scope.
  TSmtpRelayServer engine;
  std::vector<int> taken;                  // OnGetData, in order
  std::map<int, std::vector<int>> results;  // OnEMailProcessed, per recipient
  // Each OnDeferred call is kept per recipient as the error it reported and the time of its next
  // try. The list grows by one for each deferral of the same recipient.
  std::map<int, std::vector<std::pair<int, QDateTime>>> deferrals;
  std::vector<bool> finished;               // OnFinished's Aborted, per call

  // Every recipient gets tag 1000 plus its position, so the first address carries 1000. Tests that
  // read Deferred() later check these tags.
  TMailing(const std::string& dns, const std::vector<std::string>& addresses) {
    engine.SetDns(dns);
    engine.SetFrom("sender@example.com");
    engine.SetHeaderFrom("<sender@example.com>");
    engine.SetSignon("quill.example");
    engine.SetSubject("Our news");
    engine.SetBody({"Dear reader,", "", "our news in brief.", "", "Quillcast"});
    // The default retry list is cleared here. Tests that expect deferrals set their own delays
    // after building the mailing.
    engine.SetRetryDelays({});
    std::vector<TDeliveryRecipient> recipients;
    for (size_t i = 0; i < addresses.size(); ++i) recipients.push_back({addresses[i], 1000 + static_cast<int>(i)});
    engine.SetRecipients(recipients);
    // The default OnGetData only records the index and leaves headerTo, subject and body
    // untouched, so the engine's own subject and body go out.
    engine.OnGetData = [this](TSmtpRelayServer*, int index, std::string&, std::string&, std::vector<std::string>&) {
      taken.push_back(index);
    };
    engine.OnEMailProcessed = [this](TSmtpRelayServer*, int index, int error) { results[index].push_back(error); };
    engine.OnDeferred = [this](TSmtpRelayServer*, int index, int error, const QDateTime& next) {
      deferrals[index].emplace_back(error, next);
    };
    engine.OnFinished = [this](TSmtpRelayServer*, bool aborted) { finished.push_back(aborted); };
  }
  // Returns false if OnFinished has not fired within the time-out. Callers wrap it in ASSERT_TRUE
  // so that a hung run stops the test.
  bool Run(int timeoutMs = 30000) {
    engine.Start();
    return WaitUntil([&] { return !finished.empty(); }, timeoutMs);
  }
  // Counts every OnEMailProcessed call, duplicates included. A recipient reported twice therefore
  // adds two.
  int Reports() const {
    int count = 0;
    for (const auto& [index, codes] : results) count += static_cast<int>(codes.size());
    return count;
  }
  // The final result of every recipient, after a pause in which a late second report would show.
  std::map<int, std::vector<int>> SettledResults(int ms = 300) {
    // Events keep being processed during the pause, so a second report arriving after OnFinished
    // still lands in results before they are returned.
    ProcessEventsFor(ms);
    return results;
  }
};

std::string DnsAt(const TDeliveryPeer& dns) { return "127.0.0.1:" + std::to_string(dns.port); }

// The messages a recorder received, as check_messages.py reads them; waits for `atLeast`.
// Every one must parse under email.policy.strict.
QJsonArray RecordedMessages(const TDeliveryPeer& recorder, int atLeast) {
  // A message the strict parser rejects carries an "error" field. It fails the check here but is
  // still returned, so callers can count it.
  const QJsonArray messages = CheckedMessages(recorder, atLeast);
  for (const QJsonValue& message : messages)
    EXPECT_FALSE(message.toObject().contains("error"))
        << message["session"].toString().toStdString() << ": " << message["error"].toString().toStdString();
  return messages;
}

// The envelope recipients of the messages a recorder received.
std::multiset<std::string> RecipientsOf(const QJsonArray& messages) {
  // A multiset keeps duplicates, so a recipient delivered twice shows up twice and fails an
  // equality check.
  std::multiset<std::string> recipients;
  for (const QJsonValue& message : messages)
    for (const QJsonValue& to : message["to"].toArray()) recipients.insert(to.toString().toStdString());
  return recipients;
}

// Concatenates every raw session file the recorder wrote. Callers only search the bytes, for a CR
// without LF, an end-of-data marker or a forbidden address.
QByteArray AllSessions(const TDeliveryPeer& recorder) {
  QByteArray bytes;
  for (const QString& name : QDir(recorder.folder.path()).entryList({"session-*.raw"}, QDir::Files)) {
    QFile file(recorder.folder.filePath(name));
    if (file.open(QIODevice::ReadOnly)) bytes += file.readAll();
  }
  return bytes;
}

// Zone records for the scripted DNS responder.
QJsonArray Mx(const QString& owner, int preference, const QString& exchange) {
  // A record is a JSON array of owner, type, then the type's data. The zone object keys each
  // answer list by "name TYPE".
  return {owner, "MX", preference, exchange};
}
QJsonArray A(const QString& owner, const QString& address) { return {owner, "A", address}; }
QJsonArray Cname(const QString& owner, const QString& target) { return {owner, "CNAME", target}; }
// An empty list gives an answer with no records, which the zone uses for a domain that has no MX.
QJsonObject Answers(std::initializer_list<QJsonArray> records) {
  QJsonArray list;
  for (const QJsonArray& record : records) list.append(record);
  return QJsonObject{{"answers", list}};
}

// A DNS server that takes queries and never answers; it notes the name asked for each one.
struct TSilentDns {
  // Bound once in the constructor and read only by the readyRead handler. No reply is ever
  // written.
  QUdpSocket socket;
  // Query names in arrival order, one for each datagram read.
  std::vector<std::string> names;
  TSilentDns() {
    // Port 0 lets the system pick a free port; Entry() reports it.
    socket.bind(QHostAddress::LocalHost, 0);
    QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
      while (socket.hasPendingDatagrams()) {
        // Each datagram is read whole into a buffer of exactly its pending size.
        QByteArray datagram(static_cast<int>(socket.pendingDatagramSize()), '\0');
        socket.readDatagram(datagram.data(), datagram.size());
        std::string name;
        // The question name begins after the 12-byte DNS header as length-prefixed labels ending
        // at a zero byte. For example, a length of 3 and "one", then 4 and "test", builds
        // "one.test".
        for (int at = 12; at < datagram.size() && datagram[at] != 0; at += 1 + datagram[at]) {
          if (!name.empty()) name += '.';
          name += datagram.mid(at + 1, datagram[at]).toStdString();
        }
        names.push_back(name);
      }
    });
  }
  // Gives the host:port form that SetDns and resolv.conf nameserver lines accept in these tests.
  std::string Entry() const { return "127.0.0.1:" + std::to_string(socket.localPort()); }
};

// Each claimed host is a distinct 127.0.0.x address whose port 25 is free. If none can be had, the
// test is skipped rather than failed.
#define CLAIM_HOST(var)                                                               \
  auto var = ClaimLoopbackHost();                                                     \
  if (!var) GTEST_SKIP() << "port 25 of 127.0.0.x cannot be bound (tests run as root in CI)"

// Only the cases that start smtp-sink or dnsmasq need this. The first two tests use in-process
// silent servers and run without it.
#define NEED_PROGRAMS()                                                                              \
  if (!HaveProgram("/usr/sbin/smtp-sink") || !HaveProgram("/usr/sbin/dnsmasq"))                      \
  GTEST_SKIP() << "smtp-sink (postfix) or dnsmasq is not installed"

}  // namespace

// Checks the defaults, how out-of-range values are replaced, the order of refusals in Start, and
// what may and may not change while a run is busy.
TEST(DeliveryEngine, PropertiesRefusalsAndTheServerList) {
  TSmtpRelayServer engine;
  EXPECT_EQ(engine.Connections(), 1);
  EXPECT_EQ(engine.TimeOut(), 60);
  EXPECT_EQ(engine.charSet(), "iso-8859-1");
  EXPECT_EQ(engine.ContentType(), ctPlainText);
  EXPECT_EQ(engine.RetryDelays(), (std::vector<std::chrono::milliseconds>{1min, 5min, 15min}));
  // A connection count of zero or below is turned back into 1, and a negative time-out keeps 60.
  engine.SetConnections(0);
  EXPECT_EQ(engine.Connections(), 1);
  engine.SetConnections(-4);
  EXPECT_EQ(engine.Connections(), 1);
  engine.SetTimeOut(-1);
  EXPECT_EQ(engine.TimeOut(), 60);
  // Only the outer whitespace is trimmed; the double space between the two entries is kept as
  // given.
  engine.SetDns("  ns1.example  ns2.example ");
  EXPECT_EQ(engine.Dns(), "ns1.example  ns2.example");

  engine.SetRecipients({{"reader@example.test", 7}});
  // Refusal gives the text of the refusal Start raised. A refused Start leaves the engine idle.
  EXPECT_EQ(Refusal([&] { engine.Start(); }), "FROM property is empty");
  EXPECT_FALSE(engine.Busy());
  engine.SetFrom("sender@example.com");

  // With no Dns text the system's name servers are read; none at all refuses the start.
  QTemporaryDir folder;
  const QString resolv = folder.filePath("resolv.conf");
  QFile file(resolv);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // A resolv.conf with search and options lines but no nameserver line leaves no server to use.
  file.write("search example.test\noptions edns0\n");
  file.close();
  engine.SetDns("");
  engine.SetResolvConf(resolv.toStdString());
  EXPECT_EQ(Refusal([&] { engine.Start(); }), "No DNS SERVER Available");
  EXPECT_FALSE(engine.Busy());

  engine.SetAttachments({"/no/such/release.pdf"});
  engine.SetDns("127.0.0.1:1");
  // The attachment is checked at Start, before any DNS traffic, so the unreachable DNS entry set
  // just before never matters.
  EXPECT_EQ(Refusal([&] { engine.Start(); }), "File not found '/no/such/release.pdf'");
  EXPECT_FALSE(engine.Busy());
  engine.SetAttachments({});

  TSilentDns silent;
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // The comment line is skipped and both nameserver entries are taken in file order, the IPv6 ::1
  // included, as DnsServers shows below.
  file.write(("# local\nnameserver " + silent.Entry() + "\nnameserver ::1\n").c_str());
  file.close();
  engine.SetDns("");
  engine.SetConnections(10);
  engine.SetRecipients({{"a@one.test", 1}, {"b@two.test", 2}, {"c@three.test", 3}});
  std::vector<int> taken;
  std::map<int, std::vector<int>> results;
  std::vector<bool> finished;
  engine.OnGetData = [&](TSmtpRelayServer*, int index, std::string&, std::string&, std::vector<std::string>&) {
    taken.push_back(index);
  };
  engine.OnEMailProcessed = [&](TSmtpRelayServer*, int index, int error) { results[index].push_back(error); };
  engine.OnFinished = [&](TSmtpRelayServer*, bool aborted) { finished.push_back(aborted); };
  engine.Start();
  EXPECT_TRUE(engine.Busy());
  EXPECT_EQ(engine.DnsServers(), (std::vector<std::string>{silent.Entry(), "::1"}));
  // One worker is started per recipient up to the connection count. Each takes its recipient
  // inside Start, so taken is filled in order before Start returns.
  EXPECT_EQ(engine.ActiveWorkers(), 3);  // 10 connections, 3 recipients
  EXPECT_EQ(taken, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(results.empty());  // nothing is reported inside Start

  // Each of these setters, and Start itself, must refuse while a run is busy.
  const std::vector<std::pair<const char*, std::function<void()>>> guarded = {
      {"Recipients", [&] { engine.SetRecipients({}); }},  {"Body", [&] { engine.SetBody({}); }},
      {"Attachments", [&] { engine.SetAttachments({}); }}, {"TimeOut", [&] { engine.SetTimeOut(5); }},
      {"Connections", [&] { engine.SetConnections(2); }},  {"Subject", [&] { engine.SetSubject("x"); }},
      {"Dns", [&] { engine.SetDns("x"); }},                 {"Start", [&] { engine.Start(); }},
  };
  for (const auto& [name, call] : guarded) EXPECT_EQ(Refusal(call), "Component is busy") << name;
  // SetRecipientAddress is the exception: a single entry may change during a run, and the change
  // is visible in Recipients() at once.
  engine.SetRecipientAddress(2, "bad45");  // single entries may be marked during a run
  EXPECT_EQ(engine.Recipients()[2].address, "bad45");
  // Waits until each of the three workers has sent its query, so every one is blocked on DNS when
  // Stop comes.
  ASSERT_TRUE(WaitUntil([&] { return silent.names.size() >= 3; }));

  // Workers waiting for a DNS answer end on Stop too, each with one -8.
  engine.Stop();
  EXPECT_FALSE(engine.Busy());
  // Stop reports the stopped workers synchronously: each recipient has its single -8 before Stop
  // returns.
  EXPECT_EQ(results, (std::map<int, std::vector<int>>{{0, {-8}}, {1, {-8}}, {2, {-8}}}));
  ASSERT_TRUE(WaitUntil([&] { return !finished.empty(); }));
  // OnFinished may come after Stop returns. The pause lets a second OnFinished show before the
  // single true is checked.
  ProcessEventsFor(200);
  EXPECT_EQ(finished, std::vector<bool>{true});
  EXPECT_EQ(engine.ActiveWorkers(), 0);

  // A run without recipients ends at once.
  engine.SetRecipients({});
  engine.SetDns(silent.Entry());
  // With no recipients the run finishes on its own, with Aborted false. The 2 counts this
  // OnFinished after the earlier one.
  engine.Start();
  ASSERT_TRUE(WaitUntil([&] { return finished.size() == 2; }));
  EXPECT_EQ(finished.back(), false);
  EXPECT_FALSE(engine.Busy());
}

// Two servers that never answer, and a one-second time-out: each recipient's query goes to the
// first server, then to the second, and each recipient ends with a single -9.
TEST(DeliveryEngine, DnsServersAreAskedInTurnAndEachRecipientStartsWithTheFirst) {
  TSilentDns first, second;
  std::vector<std::string> order;
  // These handlers run after TSilentDns's own, one entry per readyRead. The expected order shows
  // both recipients asked the first server before either reached the second.
  QObject::connect(&first.socket, &QUdpSocket::readyRead, [&] { order.push_back("first"); });
  QObject::connect(&second.socket, &QUdpSocket::readyRead, [&] { order.push_back("second"); });
  TMailing mailing(first.Entry() + "  " + second.Entry(), {"a@one.test", "b@two.test"});
  mailing.engine.SetTimeOut(1);
  ASSERT_TRUE(mailing.Run());
  EXPECT_EQ(mailing.SettledResults(), (std::map<int, std::vector<int>>{{0, {-9}}, {1, {-9}}}));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "first", "second"}));
  EXPECT_EQ(first.names, (std::vector<std::string>{"one.test", "two.test"}));
  EXPECT_EQ(second.names, (std::vector<std::string>{"one.test", "two.test"}));
}

// 60 recipients over four domains, with five workers. Fifteen go to each domain, and only
// d0.test's exchanger is the recorder whose messages are checked.
TEST(DeliveryEngine, AMailingOverSeveralDomainsReachesEveryRecipientOnce) {
  NEED_PROGRAMS();
  CLAIM_HOST(h0);
  CLAIM_HOST(h1);
  CLAIM_HOST(h2);
  auto recorder = StartRecorderAt(h0->address);
  auto sink1 = StartSmtpSinkAt(h1->address, {});
  auto sink2 = StartSmtpSinkAt(h2->address, {});
  ASSERT_TRUE(recorder && sink1 && sink2);
  // dnsmasq answers the test domain itself. d3.test has no MX, only an address on h1's sink, so
  // its recipients go to the domain's own host.
  auto dns = StartDnsmasq({"--local=/test/", "--mx-host=d0.test,mx.d0.test,10", "--host-record=mx.d0.test," + h0->address,
                           "--mx-host=d1.test,mx.d1.test,10", "--host-record=mx.d1.test," + h1->address,
                           "--mx-host=d2.test,mx.d2.test,5", "--host-record=mx.d2.test," + h2->address,
                           "--host-record=d3.test," + h1->address});
  ASSERT_TRUE(dns);
  std::vector<std::string> addresses;
  // i % 4 picks the domain; for example, reader6 goes to d2.test.
  for (int i = 0; i < 60; ++i) addresses.push_back("reader" + std::to_string(i) + "@d" + std::to_string(i % 4) + ".test");
  TMailing mailing(DnsAt(*dns), addresses);
  mailing.engine.SetConnections(5);
  // This OnGetData sets a per-recipient To header and subject and appends one line to the body.
  // The body already holds the engine's lines, as the expected message body below shows.
  mailing.engine.OnGetData = [&](TSmtpRelayServer*, int index, std::string& headerTo, std::string& subject,
                                 std::vector<std::string>& body) {
    mailing.taken.push_back(index);
    headerTo = "Reader " + std::to_string(index) + " <" + addresses[static_cast<size_t>(index)] + ">";
    subject = "Our news #" + std::to_string(index);
    body.push_back("For reader " + std::to_string(index) + ".");
  };
  mailing.engine.Start();
  // min(5 connections, 60 recipients) workers are started by Start itself.
  EXPECT_EQ(mailing.engine.ActiveWorkers(), 5);
  ASSERT_TRUE(WaitUntil([&] { return !mailing.finished.empty(); }, 60000));
  const auto results = mailing.SettledResults();
  ASSERT_EQ(results.size(), 60u);
  for (const auto& [index, codes] : results) EXPECT_EQ(codes, std::vector<int>{0}) << addresses[static_cast<size_t>(index)];
  std::vector<int> inOrder(60);
  std::iota(inOrder.begin(), inOrder.end(), 0);
  // Even with five workers finishing in any order, recipients are handed out strictly in list
  // order.
  EXPECT_EQ(mailing.taken, inOrder);
  EXPECT_EQ(mailing.finished, std::vector<bool>{false});
  EXPECT_FALSE(mailing.engine.Busy());

  const QJsonArray messages = RecordedMessages(*recorder, 15);
  ASSERT_EQ(messages.size(), 15);
  for (const QJsonValue& message : messages) {
    ASSERT_FALSE(message.toObject().contains("error")) << message["error"].toString().toStdString();
    const QString to = message["to"].toArray().first().toString();  // "<readerN@d0.test>"
    const QString number = to.mid(7, to.indexOf('@') - 7);
    EXPECT_EQ(to, "<reader" + number + "@d0.test>");
    const QJsonObject headers = message["headers"].toObject();
    EXPECT_EQ(headers["Subject"].toString(), "Our news #" + number);
    EXPECT_EQ(headers["To"].toString(), "Reader " + number + " <reader" + number + "@d0.test>");
    EXPECT_EQ(headers["From"].toString(), "sender@example.com");
    EXPECT_EQ(message["body"].toString(),
              "Dear reader,\n\nour news in brief.\n\nQuillcast\nFor reader " + number + ".\n");
  }
}

// One scripted zone covers preference order, fallback to the next exchanger on an unreachable host
// or a 421 greeting, an A fallback, CNAME chains, a null MX, an unknown domain and a refused
// connection.
TEST(DeliveryEngine, ExchangersAreTriedInPreferenceOrderAndRoutesFollowTheAnswer) {
  NEED_PROGRAMS();
  CLAIM_HOST(mainHost);
  CLAIM_HOST(backupHost);
  CLAIM_HOST(deadHost);
  CLAIM_HOST(busyHost);
  auto main = StartRecorderAt(mainHost->address);
  auto backup = StartRecorderAt(backupHost->address);
  // This recorder answers each connection with a 421 greeting, so the engine must go on to the
  // next exchanger.
  auto busy = StartRecorderAt(busyHost->address, {"--greeting", "421 4.3.2 Too busy, try another"});
  ASSERT_TRUE(main && backup && busy);
  // deadHost is claimed but nothing is started on it, so connections to it fail.
  const QString m = mainHost->address, b = backupHost->address, d = deadHost->address, g = busyHost->address;
  QJsonObject zone{
      // The preferred exchanger (10) is listed second.
      {"pref.test MX", Answers({Mx("pref.test", 20, "mx-b.pref.test"), Mx("pref.test", 10, "mx-a.pref.test")})},
      {"mx-a.pref.test A", Answers({A("mx-a.pref.test", m)})},
      {"mx-b.pref.test A", Answers({A("mx-b.pref.test", b)})},
      // The first exchanger cannot be reached; the second takes the mail.
      {"dead.test MX", Answers({Mx("dead.test", 10, "mx1.dead.test"), Mx("dead.test", 20, "mx2.dead.test")})},
      {"mx1.dead.test A", Answers({A("mx1.dead.test", d)})},
      {"mx2.dead.test A", Answers({A("mx2.dead.test", b)})},
      // The first exchanger greets with 421.
      {"busy.test MX", Answers({Mx("busy.test", 10, "mx1.busy.test"), Mx("busy.test", 20, "mx2.busy.test")})},
      {"mx1.busy.test A", Answers({A("mx1.busy.test", g)})},
      {"mx2.busy.test A", Answers({A("mx2.busy.test", b)})},
      // No MX record: the domain's own address.
      {"nomx.test MX", Answers({})},
      {"nomx.test A", Answers({A("nomx.test", m)})},
      // A CNAME before the MX records of its target.
      {"alias.test MX",
       Answers({Cname("alias.test", "real.test"), Mx("real.test", 10, "mx.real.test")})},
      {"mx.real.test A", Answers({Cname("mx.real.test", "host.real.test"), A("host.real.test", m)})},
      // Null MX: the domain takes no mail.
      {"null.test MX", Answers({Mx("null.test", 0, ".")})},
      {"null.test A", Answers({A("null.test", m)})},
      // The only exchanger refuses connections.
      {"refused.test MX", Answers({Mx("refused.test", 10, d)})},
  };
  auto dns = StartDnsZone(QJsonDocument(zone).toJson());
  ASSERT_TRUE(dns);
  // Nine recipients in this order, which the expected results below follow by index. pref.test
  // appears twice, first and last, to show its answers being reused.
  const std::vector<std::string> addresses = {"p@pref.test",  "d@dead.test",    "b@busy.test",    "n@nomx.test",
                                              "a@alias.test", "z@null.test",    "x@missing.test", "r@refused.test",
                                              "q@pref.test"};
  TMailing mailing(DnsAt(*dns), addresses);
  // Three workers, so several domains are resolved at the same time.
  mailing.engine.SetConnections(3);
  ASSERT_TRUE(mailing.Run());
  // The null MX domain and the domain missing from the zone both end with -1. The refused
  // exchanger's result, 10061, is the code checked here.
  EXPECT_EQ(mailing.SettledResults(), (std::map<int, std::vector<int>>{{0, {0}},
                                                                      {1, {0}},
                                                                      {2, {0}},
                                                                      {3, {0}},
                                                                      {4, {0}},
                                                                      {5, {-1}},
                                                                      {6, {-1}},
                                                                      {7, {10061}},
                                                                      {8, {0}}}));
  EXPECT_EQ(RecipientsOf(RecordedMessages(*main, 4)),
            (std::multiset<std::string>{"<p@pref.test>", "<q@pref.test>", "<n@nomx.test>", "<a@alias.test>"}));
  EXPECT_EQ(RecipientsOf(RecordedMessages(*backup, 2)), (std::multiset<std::string>{"<d@dead.test>", "<b@busy.test>"}));
  // A count of zero waits for nothing. An empty list shows the 421 exchanger never took a message.
  EXPECT_TRUE(RecipientsOf(RecordedMessages(*busy, 0)).empty());
  // The null MX was not looked up any further.
  QFile log(dns->folder.filePath("queries.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray queries = log.readAll();
  // The log holds each query in hex, so the expected question bytes are hex-encoded too. The
  // explicit length is needed because the bytes contain NULs, which would otherwise end the array
  // early.
  EXPECT_FALSE(queries.contains(QByteArray("\4null\4test\0\0\1", 13).toHex()));
  // The second recipient of pref.test used the answers kept from the first (TTL 300).
  EXPECT_EQ(queries.count(QByteArray("\4pref\4test\0\0\x0f", 13).toHex()), 1);
  EXPECT_EQ(queries.count(QByteArray("\4mx-a\4pref\4test\0\0\1", 18).toHex()), 1);
}

// Greylisting answers 451 once per recipient, the reject sink refuses RCPT with 550, and the
// tarpit holds the connection longer than the one-second time-out, which gives -2.
TEST(DeliveryEngine, TemporaryFailuresAreDeferredAndTriedAgain) {
  NEED_PROGRAMS();
  CLAIM_HOST(greyHost);
  CLAIM_HOST(rejectHost);
  CLAIM_HOST(tarpitHost);
  auto grey = StartRecorderAt(greyHost->address, {"--greylist"});
  auto reject = StartSmtpSinkAt(rejectHost->address, {"-f", "RCPT", "-B", "550 5.1.1 No such user here"});
  auto tarpit = StartSmtpSinkAt(tarpitHost->address, {"-W", "CONNECT:60"});
  ASSERT_TRUE(grey && reject && tarpit);
  auto dns = StartDnsmasq({"--local=/test/", "--mx-host=grey.test,mx.grey.test,10",
                           "--host-record=mx.grey.test," + greyHost->address, "--mx-host=reject.test,mx.reject.test,10",
                           "--host-record=mx.reject.test," + rejectHost->address, "--mx-host=tarpit.test,mx.tarpit.test,10",
                           "--host-record=mx.tarpit.test," + tarpitHost->address});
  ASSERT_TRUE(dns);
  TMailing mailing(DnsAt(*dns), {"one@grey.test", "two@grey.test", "nobody@reject.test", "slow@tarpit.test"});
  mailing.engine.SetConnections(4);
  mailing.engine.SetTimeOut(1);
  // Three short delays allow three retries. The tarpit recipient uses all three, so it is deferred
  // three times and its fourth -2 is final.
  mailing.engine.SetRetryDelays({150ms, 150ms, 150ms});
  const QDateTime started = QDateTime::currentDateTime();
  ASSERT_TRUE(mailing.Run(60000));
  EXPECT_EQ(mailing.SettledResults(),
            (std::map<int, std::vector<int>>{{0, {0}}, {1, {0}}, {2, {550}}, {3, {-2}}}));
  std::map<int, std::vector<int>> deferredCodes;
  for (const auto& [index, list] : mailing.deferrals)
    for (const auto& [code, next] : list) {
      deferredCodes[index].push_back(code);
      // Each next-try time lies after the start of the run.
      EXPECT_GE(next, started);
    }
  // Only temporary failures are deferred. The 550 is reported at once, with no deferral.
  EXPECT_EQ(deferredCodes, (std::map<int, std::vector<int>>{{0, {451}}, {1, {451}}, {3, {-2, -2, -2}}}));
  // Once every recipient has its final result, nothing is left deferred.
  EXPECT_TRUE(mailing.engine.Deferred().empty());
  EXPECT_EQ(mailing.finished, std::vector<bool>{false});
  // Each greylisted recipient got its message once: on the try after the 451.
  const QJsonArray messages = RecordedMessages(*grey, 2);
  EXPECT_EQ(RecipientsOf(messages), (std::multiset<std::string>{"<one@grey.test>", "<two@grey.test>"}));
  // A try is a new OnGetData: first tries in order, then the retries.
  EXPECT_EQ(std::vector<int>(mailing.taken.begin(), mailing.taken.begin() + 4), (std::vector<int>{0, 1, 2, 3}));
  // Four first tries, one retry for each greylisted recipient and three for the tarpit: nine takes
  // in all.
  EXPECT_EQ(mailing.taken.size(), 4u + 2u + 3u);
}

// Index 0 is greylisted with a ten-minute delay, so it waits, deferred. The other 29 go to a sink
// that delays its answer to DATA, which keeps up to three workers busy at any moment.
TEST(DeliveryEngine, StopInTheMiddleReportsEachTakenRecipientOnceAndKeepsTheDeferred) {
  NEED_PROGRAMS();
  CLAIM_HOST(slowHost);
  CLAIM_HOST(greyHost);
  auto slow = StartSmtpSinkAt(slowHost->address, {"-w", "1"});  // one second before answering DATA
  auto grey = StartRecorderAt(greyHost->address, {"--greylist"});
  ASSERT_TRUE(slow && grey);
  auto dns = StartDnsmasq({"--local=/test/", "--mx-host=slow.test,mx.slow.test,10",
                           "--host-record=mx.slow.test," + slowHost->address, "--mx-host=grey.test,mx.grey.test,10",
                           "--host-record=mx.grey.test," + greyHost->address});
  ASSERT_TRUE(dns);
  std::vector<std::string> addresses = {"waiting@grey.test"};
  for (int i = 1; i < 30; ++i) addresses.push_back("reader" + std::to_string(i) + "@slow.test");
  TMailing mailing(DnsAt(*dns), addresses);
  mailing.engine.SetConnections(3);
  mailing.engine.SetRetryDelays({10min});
  mailing.engine.Start();
  // At least four reports means several slow deliveries have finished while others are still
  // running.
  ASSERT_TRUE(WaitUntil([&] { return mailing.Reports() >= 4; }, 30000));
  const std::vector<int> takenBefore = mailing.taken;
  const int reportsBefore = mailing.Reports();
  mailing.engine.Stop();
  EXPECT_FALSE(mailing.engine.Busy());
  EXPECT_EQ(mailing.engine.ActiveWorkers(), 0);
  ASSERT_TRUE(WaitUntil([&] { return !mailing.finished.empty(); }));
  const auto results = mailing.SettledResults(500);
  EXPECT_EQ(mailing.finished, std::vector<bool>{true});
  EXPECT_EQ(mailing.taken, takenBefore);  // nothing is taken after Stop

  // The recipients in flight at Stop got -8, the others their result; never two.
  int stopped = 0;
  std::set<int> takenSet(takenBefore.begin(), takenBefore.end());
  for (int index : takenSet) {
    // Index 0 was deferred, not reported, and is checked separately below.
    if (index == 0) continue;
    ASSERT_EQ(results.count(index), 1u) << index;
    ASSERT_EQ(results.at(index).size(), 1u) << index;
    const int code = results.at(index).front();
    EXPECT_TRUE(code == 0 || code == -8) << code;
    stopped += code == -8;
  }
  // Stop adds exactly one -8 for each recipient in flight and nothing for the rest.
  EXPECT_EQ(mailing.Reports(), reportsBefore + stopped);
  EXPECT_GE(stopped, 1);
  // At most three recipients can be in flight, one for each connection.
  EXPECT_LE(stopped, 3);
  // Stop came before every recipient was taken.
  EXPECT_LT(takenSet.size(), addresses.size());
  for (const auto& [index, codes] : results) EXPECT_TRUE(takenSet.count(index)) << index;

  // The greylisted recipient is still owed its delivery: it is listed, not reported.
  EXPECT_EQ(results.count(0), 0u);
  const std::vector<TDeferredRecipient> deferred = mailing.engine.Deferred();
  ASSERT_EQ(deferred.size(), 1u);
  EXPECT_EQ(deferred[0].index, 0);
  EXPECT_EQ(deferred[0].address, "waiting@grey.test");
  EXPECT_EQ(deferred[0].tag, 1000);
  EXPECT_EQ(deferred[0].error, 451);
  EXPECT_EQ(deferred[0].tries, 1);
  // The ten-minute delay puts the next try well after now. Stop keeps the entry instead of trying
  // it or reporting it.
  EXPECT_GT(deferred[0].nextTry, QDateTime::currentDateTime());
  EXPECT_FALSE(deferred[0].retrying);
}

// Both greylisted recipients are deferred with ten-minute delays. The run then stays busy with no
// worker until Stop is called.
TEST(DeliveryEngine, LeavingWhileRecipientsWaitForTheirNextTryKeepsThemDeferred) {
  NEED_PROGRAMS();
  CLAIM_HOST(greyHost);
  auto grey = StartRecorderAt(greyHost->address, {"--greylist"});
  ASSERT_TRUE(grey);
  QJsonObject zone{{"grey.test MX", Answers({Mx("grey.test", 10, greyHost->address)})}};
  auto dns = StartDnsZone(QJsonDocument(zone).toJson());
  ASSERT_TRUE(dns);
  TMailing mailing(DnsAt(*dns), {"one@grey.test", "two@grey.test"});
  mailing.engine.SetRetryDelays({10min, 10min});
  mailing.engine.Start();
  // Waits for both deferrals; the 300 ms pause then shows that no report or OnFinished follows
  // while the run waits.
  ASSERT_TRUE(WaitUntil([&] { return mailing.deferrals.size() == 2; }));
  ProcessEventsFor(300);
  // The run goes on, waiting, with no worker.
  EXPECT_TRUE(mailing.engine.Busy());
  EXPECT_EQ(mailing.engine.ActiveWorkers(), 0);
  EXPECT_TRUE(mailing.finished.empty());
  EXPECT_TRUE(mailing.results.empty());
  // What a progress window does when the user leaves: stop, then empty the recipient list.
  mailing.engine.Stop();
  EXPECT_FALSE(mailing.engine.Busy());
  // Allowed because Stop has already ended the busy state. Emptying the list does not remove the
  // deferred entries.
  mailing.engine.SetRecipients({});
  ASSERT_TRUE(WaitUntil([&] { return !mailing.finished.empty(); }));
  EXPECT_EQ(mailing.finished, std::vector<bool>{true});
  EXPECT_TRUE(mailing.SettledResults().empty());
  const std::vector<TDeferredRecipient> deferred = mailing.engine.Deferred();
  ASSERT_EQ(deferred.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(deferred[static_cast<size_t>(i)].index, i);
    EXPECT_EQ(deferred[static_cast<size_t>(i)].tag, 1000 + i);
    EXPECT_EQ(deferred[static_cast<size_t>(i)].error, 451);
    // The kept next-try time is the same one OnDeferred reported for that recipient.
    EXPECT_EQ(deferred[static_cast<size_t>(i)].nextTry, mailing.deferrals[i].front().second);
  }
}

// Each pass deletes an engine whose workers are blocked, two on a delayed DATA answer and two on a
// DNS query that is never answered. The first pass calls Stop before the delete, the second does
// not.
TEST(DeliveryEngine, DestroyingTheEngineEndsItsWorkersWhateverTheyAreDoing) {
  NEED_PROGRAMS();
  CLAIM_HOST(slowHost);
  auto slow = StartSmtpSinkAt(slowHost->address, {"-w", "3"});
  ASSERT_TRUE(slow);
  QJsonObject zone{{"slow.test MX", Answers({Mx("slow.test", 10, slowHost->address)})},
                   {"quiet.test MX", QJsonObject{{"silent", true}}}};
  auto dns = StartDnsZone(QJsonDocument(zone).toJson());
  ASSERT_TRUE(dns);
  for (const bool stopFirst : {true, false}) {
    auto* engine = new TSmtpRelayServer;
    engine->SetDns(DnsAt(*dns));
    engine->SetFrom("sender@example.com");
    engine->SetConnections(4);
    engine->SetRecipients({{"a@slow.test", 0}, {"b@quiet.test", 1}, {"c@slow.test", 2}, {"d@quiet.test", 3}});
    bool destroyed = false;
    int eventsAfterDestruction = 0;
    int taken = 0;
    engine->OnGetData = [&](TSmtpRelayServer*, int, std::string&, std::string&, std::vector<std::string>&) {
      ++taken;
      // destroyed is set only after delete returns, so callbacks made during the destructor are
      // not counted. Only events after destruction are.
      eventsAfterDestruction += destroyed;
    };
    engine->OnEMailProcessed = [&](TSmtpRelayServer*, int, int) { eventsAfterDestruction += destroyed; };
    engine->OnFinished = [&](TSmtpRelayServer*, bool) { eventsAfterDestruction += destroyed; };
    engine->Start();
    ProcessEventsFor(700);  // two workers wait for DATA's answer, two for a DNS answer
    EXPECT_EQ(taken, 4);
    if (stopFirst) engine->Stop();
    delete engine;
    destroyed = true;
    ProcessEventsFor(500);
    EXPECT_EQ(eventsAfterDestruction, 0) << stopFirst;
  }
}

// The body mixes lines over the 998-character limit, a long run of words, CRs inside and at the
// end of lines, and a leading dot. The recorder's parsed message and raw sessions show how they
// were sent.
TEST(DeliveryEngine, MessageLinesArriveWholeAndNoBareCarriageReturnIsSent) {
  NEED_PROGRAMS();
  CLAIM_HOST(host);
  auto recorder = StartRecorderAt(host->address);
  ASSERT_TRUE(recorder);
  QJsonObject zone{{"lines.test MX", Answers({Mx("lines.test", 10, host->address)})}};
  auto dns = StartDnsZone(QJsonDocument(zone).toJson());
  ASSERT_TRUE(dns);
  std::string words;
  while (words.size() < 1500) words += "release" + std::to_string(words.size()) + " ";
  const std::vector<std::string> body = {"Plain start.",  std::string(2500, 'x'),       words,
                                         "first\r.\r\nsecond", ".a line with a leading dot", "ends with a CR\r",
                                         std::string(20, 'b'), std::string(30, 'c')};
  TMailing mailing(DnsAt(*dns), {"reader@lines.test"});
  mailing.engine.SetBody(body);
  ASSERT_TRUE(mailing.Run());
  EXPECT_EQ(mailing.SettledResults(), (std::map<int, std::vector<int>>{{0, {0}}}));

  const QJsonArray messages = RecordedMessages(*recorder, 1);
  ASSERT_EQ(messages.size(), 1);
  const QJsonObject message = messages.first().toObject();
  ASSERT_FALSE(message.contains("error")) << message["error"].toString().toStdString();
  // 998 is the line-length limit of the message format, not counting CRLF.
  EXPECT_LE(message["longest_line"].toInt(), 998);
  const QByteArray raw = AllSessions(*recorder);
  // Every CR in the raw sessions must be directly followed by LF.
  for (int at = raw.indexOf('\r'); at >= 0; at = raw.indexOf('\r', at + 1))
    ASSERT_EQ(raw.at(at + 1), '\n') << "a bare CR went out at byte " << at;
  // Only one line holding a single dot ends the data. The leading dot and the "." between CRs must
  // have been dot-stuffed or split so they do not end it early.
  EXPECT_EQ(raw.count("\r\n.\r\n"), 1);  // one end of data, after the whole body

  // Only line breaks were added: no character is lost, changed or moved.
  const std::string received = message["body"].toString().toStdString();
  // Line breaks are dropped from both sides, CR as well as LF from the sent lines. Any other lost,
  // changed or reordered character makes the two texts differ.
  std::string receivedText, sentText;
  for (char c : received)
    if (c != '\n') receivedText += c;
  for (const std::string& line : body)
    for (char c : line)
      if (c != '\r' && c != '\n') sentText += c;
  EXPECT_EQ(receivedText, sentText);
  const QStringList lines = message["body"].toString().split('\n');
  EXPECT_TRUE(lines.contains(QString(20, 'b')));  // the short lines stay lines of their own
  EXPECT_TRUE(lines.contains(QString(30, 'c')));
  EXPECT_TRUE(lines.contains(".a line with a leading dot"));
  // The "." found between the CRs of "first\r.\r\nsecond" arrives as a line of its own, without
  // the added dot.
  EXPECT_TRUE(lines.contains("."));
  EXPECT_TRUE(lines.contains("second"));
}

// Three cases where one recipient could be reported twice: a time-out abort, a request refused
// before it starts, and a server that keeps the connection open after QUIT.
TEST(DeliveryEngine, NoRecipientIsReportedTwice) {
  NEED_PROGRAMS();
  CLAIM_HOST(stallHost);
  CLAIM_HOST(recorderHost);
  CLAIM_HOST(openHost);
  // The sink greets and then holds its answer to MAIL for 30 seconds, so the one-second time-out
  // aborts that connection.
  auto stall = StartSmtpSinkAt(stallHost->address, {"-W", "MAIL:30"});  // greets, then stalls
  auto recorder = StartRecorderAt(recorderHost->address);
  auto keepsOpen = StartRecorderAt(openHost->address, {"--keep-open-after-quit"});
  ASSERT_TRUE(stall && recorder && keepsOpen);
  QJsonObject zone{{"stall.test MX", Answers({Mx("stall.test", 10, stallHost->address)})},
                   {"rec.test MX", Answers({Mx("rec.test", 10, recorderHost->address)})},
                   {"open.test MX", Answers({Mx("open.test", 10, openHost->address)})}};
  auto dns = StartDnsZone(QJsonDocument(zone).toJson());
  ASSERT_TRUE(dns);

  // A time-out abort: the aborted connection's end never lands on the next recipient.
  {
    TMailing mailing(DnsAt(*dns), {"a@stall.test", "b@rec.test", "c@rec.test"});
    mailing.engine.SetTimeOut(1);
    ASSERT_TRUE(mailing.Run());
    // The 2500 ms pause is longer than the time-out, so a late end of the aborted connection would
    // show as a second report.
    EXPECT_EQ(mailing.SettledResults(2500), (std::map<int, std::vector<int>>{{0, {-2}}, {1, {0}}, {2, {0}}}));
  }
  // A request that cannot start is reported once; the idle check finds nothing left to report.
  struct TCase {
    std::function<void(TSmtpRelayServer&)> set;
    int code;
  } cases[] = {
      {[](TSmtpRelayServer& e) { e.SetFrom("sender@example.com>\r\nRCPT TO:<victim@example.org"); }, -5},
      {[](TSmtpRelayServer& e) { e.SetHeaderFrom("<sender@example.com>\nBcc: all@example.org"); }, -7},
  };
  for (const TCase& c : cases) {
    TMailing mailing(DnsAt(*dns), {"d@rec.test", "e@rec.test"});
    mailing.engine.SetTimeOut(1);
    c.set(mailing.engine);
    ASSERT_TRUE(mailing.Run());
    EXPECT_EQ(mailing.SettledResults(2500), (std::map<int, std::vector<int>>{{0, {c.code}}, {1, {c.code}}}));
  }
  // The address smuggled in after the CRLF never reached the recorder in any session.
  EXPECT_FALSE(AllSessions(*recorder).contains("victim"));
  // A server that keeps the connection open after its 221: the worker closes it and goes on
  // (with a time-out of a minute, waiting for the server would not end within the test's wait;
  // neither would passing over a DNS server whose name does not resolve).
  {
    // The first DNS entry is a name that cannot resolve and must be passed over. The 60-second
    // time-out would outlast the 20-second wait if the worker waited for the server to close.
    TMailing mailing("unknown..invalid " + DnsAt(*dns), {"f@open.test", "g@open.test", "h@open.test"});
    mailing.engine.SetTimeOut(60);
    ASSERT_TRUE(mailing.Run(20000));
    EXPECT_EQ(mailing.SettledResults(), (std::map<int, std::vector<int>>{{0, {0}}, {1, {0}}, {2, {0}}}));
    EXPECT_EQ(RecordedMessages(*keepsOpen, 3).size(), 3);
  }
}

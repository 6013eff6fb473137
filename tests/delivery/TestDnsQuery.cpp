// TDnsQuery against dnsmasq (real MX, CNAME and empty answers) and a scripted responder for
// datagrams no real server sends; both on 127.0.0.1.
#include "DeliveryPeers.h"
#include "delivery/DnsQuery.h"
#include "delivery/WSocket.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QPointer>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include "support/ExpectError.h"
#include <set>

namespace {

// Points a TDnsQuery at a local port and records the error code of each OnRequestDone call. A test
// can then wait for a lookup to end and check how often it ended.
struct TQuery {
  TDnsQuery query;
  std::vector<int> done;
  explicit TQuery(quint16 port) {
    query.SetAddr("127.0.0.1");
    query.SetPort(std::to_string(port));
    // The callback captures this, so a TQuery must stay in place while a lookup is pending.
    query.OnRequestDone = [this](TDnsQuery*, int error) { done.push_back(error); };
  }
  bool Lookup(const std::string& domain) {
    // Clearing done first means the wait only succeeds on a callback from this lookup.
    done.clear();
    query.MXLookup(domain);
    // The result is false if WaitUntil gives up before any callback arrives.
    return WaitUntil([&] { return !done.empty(); });
  }
};

// Produces lowercase hex, the same form as the lines compared against the responder's query log.
std::string Hex(const std::string& bytes) { return QByteArray::fromStdString(bytes).toHex().toStdString(); }

}  // namespace

// dnsmasq serves MX, A-only and CNAME data for .test. The test checks what TDnsQuery decodes from
// these real answers.
TEST(DnsQuery, AnswersFromDnsmasq) {
  if (!HaveProgram("/usr/sbin/dnsmasq")) GTEST_SKIP() << "dnsmasq is not installed";
  auto dns = StartDnsmasq({"--local=/test/", "--mx-host=two.test,mx1.two.test,20", "--mx-host=two.test,mx2.two.test,10",
                           "--host-record=nomx.test,127.0.0.1", "--cname=alias.test,two.test"});
  ASSERT_TRUE(dns) << "dnsmasq did not start";
  TQuery q(dns->port);

  ASSERT_TRUE(q.Lookup("two.test"));
  EXPECT_EQ(q.done, std::vector<int>{0});
  EXPECT_EQ(q.query.Response().questionName, "two.test");
  EXPECT_EQ(q.query.AnswerCount(), 2);
  ASSERT_EQ(q.query.MXCount(), 2);
  // dnsmasq may reorder its answers, so pairs are compared as a set. Only the tags have to follow
  // answer order.
  std::set<std::pair<int, std::string>> found;  // dnsmasq may reorder its answers
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(q.query.AnswerType(i), 15);
    EXPECT_EQ(q.query.AnswerTag(i), i);
    found.emplace(q.query.MXPreference(i), q.query.MXExchange(i));
  }
  EXPECT_EQ(found, (std::set<std::pair<int, std::string>>{{20, "mx1.two.test"}, {10, "mx2.two.test"}}));

  // A name with only an A record gives a successful response with no answers.
  ASSERT_TRUE(q.Lookup("nomx.test"));
  EXPECT_EQ(q.query.AnswerCount(), 0);
  EXPECT_EQ(q.query.Response().responseCode, 0);

  // A trailing dot is accepted. The CNAME comes first and has tag -1 because it is not an MX
  // record.
  ASSERT_TRUE(q.Lookup("alias.test."));
  EXPECT_EQ(q.query.AnswerType(0), 5);
  EXPECT_EQ(q.query.AnswerTag(0), -1);

  ASSERT_TRUE(q.Lookup("missing.test"));
  EXPECT_EQ(q.done, std::vector<int>{0});  // "no such name" is still an answer
  EXPECT_EQ(q.query.Response().responseCode, 3);
  EXPECT_EQ(q.query.AnswerCount(), 0);
}

// Each inner list of the script holds the datagrams sent back to one query, in order. There are
// six lists for the six lookups below.
TEST(DnsQuery, OnlyTheLatestQueryIsAnsweredAndOddDatagramsAreIgnored) {
  const std::string question = "076578616d706c6503636f6d00000f0001";  // example.com MX IN
  const std::string mx20then10 = "{id}81800001000200000000" + question +
                                 "c00c000f000100000e1000080014036d7831c00c"
                                 "c00c000f000100000e100008000a036d7832c00c";
  const std::string notResponse = "{id}01000001000000000000" + question;
  const std::string otherId = "beef81800001000100000000" + question +
                              "c00c000f000100000e1000080063036d7839c00c";  // mx9, preference 99
  const std::string loop = "{id}81800000000100000000c00c000f0001000000000004000ac00c";
  const std::string overcounted = "{id}81800001000500000000" + question + "c00c000f000100000e1000080014036d7831c00c";
  const std::string cut = "{id}81800001000100000000" + question + "c00c000f000100000e1000080014036d";
  const QByteArray script = QByteArray::fromStdString(
      "[[\"" + notResponse + "\", \"{id}81\", \"" + otherId + "\", \"" + mx20then10 + "\", \"" + mx20then10 + "\"],"
      " [\"" + mx20then10 + "\"], [\"" + mx20then10 + "\"], [\"" + loop + "\"],"
      " [\"" + overcounted + "\"], [\"" + cut + "\"]]");
  auto responder = StartDnsResponder(script);
  ASSERT_TRUE(responder) << "scripted responder did not start";
  TQuery q(responder->port);

  // First query: a query-shaped datagram, a short one and an answer with another identifier
  // are ignored; one answer counts once.
  ASSERT_TRUE(q.Lookup("example.com"));
  // Waiting after the callback lets the repeated answer arrive too, so the check can show that
  // OnRequestDone fired only once.
  ProcessEventsFor(150);
  EXPECT_EQ(q.done, std::vector<int>{0});
  // Only the accepted datagram is counted: a 12-octet DNS header, the question and two MX records.
  EXPECT_EQ(q.query.ResponseLen(), 12 + 17 + 2 * 20);
  EXPECT_EQ(q.query.Response().id, 1);
  EXPECT_EQ(q.query.AnswerTag(0), 0);
  EXPECT_EQ(q.query.MXPreference(0), 20);
  EXPECT_EQ(q.query.MXExchange(0), "mx1.example.com");
  EXPECT_EQ(q.query.MXPreference(1), 10);
  EXPECT_EQ(q.query.MXExchange(1), "mx2.example.com");
  // Indexes outside the answers, such as 50 or -1, give an empty exchange or zero.
  EXPECT_EQ(q.query.MXExchange(50), "");
  EXPECT_EQ(q.query.AnswerType(-1), 0);
  EXPECT_EQ(q.query.AnswerTag(50), 0);

  // Two lookups in a row: consecutive identifiers, and the first one's answer is never seen.
  q.done.clear();
  // Each MXLookup returns the next identifier. Starting a lookup discards the earlier response, so
  // ResponseLen is -1 until an answer arrives.
  EXPECT_EQ(q.query.MXLookup("example.com"), 2);
  EXPECT_EQ(q.query.MXLookup("example.com"), 3);
  EXPECT_EQ(q.query.ResponseLen(), -1);
  ASSERT_TRUE(WaitUntil([&] { return !q.done.empty(); }));
  ProcessEventsFor(150);
  // One callback arrives, for identifier 3. The answer to identifier 2 no longer counts.
  EXPECT_EQ(q.done, std::vector<int>{0});
  EXPECT_EQ(q.query.Response().id, 3);

  // A pointer loop, counts beyond the data, a datagram cut inside a record: each lookup still
  // ends, with what could be decoded.
  ASSERT_TRUE(q.Lookup("example.com"));
  EXPECT_EQ(q.query.AnswerCount(), 1);
  // The self-pointing name leaves the answer undecoded (type 0), while the count from the header
  // remains.
  EXPECT_EQ(q.query.AnswerType(0), 0);
  ASSERT_TRUE(q.Lookup("example.com"));
  EXPECT_EQ(q.query.AnswerCount(), 5);
  EXPECT_EQ(q.query.MXCount(), 1);
  EXPECT_EQ(q.query.MXExchange(0), "mx1.example.com");
  EXPECT_EQ(q.query.AnswerType(1), 0);
  ASSERT_TRUE(q.Lookup("example.com"));
  EXPECT_EQ(q.query.AnswerCount(), 1);
  EXPECT_EQ(q.query.MXCount(), 0);
  EXPECT_EQ(q.query.Response().questionName, "example.com");

  // The log holds one hex line per received query. The first and last lines must match
  // BuildMxQuery with identifiers 1 and 6.
  const QByteArray log = WaitForFile(responder->folder.filePath("queries.log"));
  const QList<QByteArray> queries = log.trimmed().split('\n');
  ASSERT_EQ(queries.size(), 6);
  EXPECT_EQ(queries[0].toStdString(), Hex(BuildMxQuery(1, "example.com")));
  EXPECT_EQ(queries[5].toStdString(), Hex(BuildMxQuery(6, "example.com")));
}

// Lookups that cannot be sent throw at once and never call OnRequestDone. This covers a missing
// server address, a domain that cannot be written, and a server name that cannot be resolved.
TEST(DnsQuery, LookupsThatCannotStartAreRefusedAtOnce) {
  TDnsQuery query;
  int events = 0;
  query.OnRequestDone = [&](TDnsQuery*, int) { ++events; };
  EXPECT_THROW(query.MXLookup("example.com"), ESocketException);  // no server set
  query.SetAddr("127.0.0.1");
  EXPECT_THROW(query.MXLookup("bad..example"), EDnsQueryException);
  query.SetAddr("unknown..invalid");
  EXPECT_TRUE(ThrowsError<ESocketException>(
      [&] { query.MXLookup("example.com"); },
      "connect: WSocketResolveHost: Cannot convert host address 'unknown..invalid'"));
  // Processing events before the check shows that no callback arrives later either.
  ProcessEventsFor(50);
  EXPECT_EQ(events, 0);
}

// The owner drops the query from OnRequestDone while a second answer waits on its socket.
TEST(DnsQuery, AnOwnerMayDestroyTheQueryInsideOnRequestDone) {
  // The local server sends each query back twice with the response bit set, so a second answer is
  // waiting when the first one ends the lookup.
  QUdpSocket server;
  ASSERT_TRUE(server.bind(QHostAddress::LocalHost, 0));
  QObject::connect(&server, &QUdpSocket::readyRead, [&] {
    while (server.hasPendingDatagrams()) {
      QNetworkDatagram query = server.receiveDatagram();
      QByteArray answer = query.data();
      answer[2] = static_cast<char>(answer[2] | 0x80);  // the question back, as a response
      for (int copy = 0; copy < 2; ++copy) server.writeDatagram(answer, query.senderAddress(), query.senderPort());
    }
  });
  // QPointer turns null when the query is deleted, so the test can see the deletion done inside
  // the callback.
  QPointer<TDnsQuery> query = new TDnsQuery;
  query->SetAddr("127.0.0.1");
  query->SetPort(std::to_string(server.localPort()));
  int done = 0;
  query->OnRequestDone = [&](TDnsQuery* sender, int) {
    ++done;
    delete sender;
  };
  query->MXLookup("example.com");
  ASSERT_TRUE(WaitUntil([&] { return query.isNull(); }));
  // Events are processed afterwards so the second datagram can be delivered. done stays 1, so the
  // deleted query never calls back again.
  ProcessEventsFor(100);
  EXPECT_EQ(done, 1);
}

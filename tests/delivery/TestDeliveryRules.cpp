// The rules direct delivery reads from texts and answers, without a network: the DNS server
// list and resolv.conf, mail routes from MX answers, and the message lines that can travel.
#include "delivery/DnsCache.h"
#include "delivery/DnsServers.h"
#include "delivery/MailExchangers.h"
#include "delivery/MessageSource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <numeric>
#include <set>

using TList = std::vector<std::string>;

TEST(DeliveryRules, ServerListsSplitLikeTheirSources) {
  struct TCase {
    std::string text;
    char separator;
    TList entries;
  } cases[] = {
      {"  ns1.example ns2.example  ns3.example ", ' ', {"ns1.example", "ns2.example", "ns3.example"}},
      {"10.0.0.1,10.0.0.2,,10.0.0.3", ',', {"10.0.0.1", "10.0.0.2", "", "10.0.0.3"}},
      {"10.0.0.1, 10.0.0.2", ',', {"10.0.0.1", "10.0.0.2"}},
      {"   ", ' ', {}},
      {"one", ' ', {"one"}},
      {"127.0.0.1:5353 [::1]:53", ' ', {"127.0.0.1:5353", "[::1]:53"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(SplitServerList(c.text, c.separator), c.entries) << c.text;
}

TEST(DeliveryRules, ServerEntriesNameAHostAndAPort) {
  struct TCase {
    std::string entry, host, port;
  } cases[] = {
      {"192.0.2.53", "192.0.2.53", "53"},       {"ns.example", "ns.example", "53"},
      {"127.0.0.1:5353", "127.0.0.1", "5353"},   {"ns.example:1053", "ns.example", "1053"},
      {"[::1]:5300", "::1", "5300"},             {"[2001:db8::1]", "2001:db8::1", "53"},
      {"2001:db8::53", "2001:db8::53", "53"},    {" 10.1.1.1 ", "10.1.1.1", "53"},
  };
  for (const TCase& c : cases) {
    const TDnsEndpoint endpoint = ParseDnsServer(c.entry);
    EXPECT_EQ(endpoint.host, c.host) << c.entry;
    EXPECT_EQ(endpoint.port, c.port) << c.entry;
  }
}

// mkstemp creates a unique file and writes its name over the XXXXXX in path. The descriptor is
// closed at once because the file is filled through an ofstream.
TEST(DeliveryRules, ResolvConfGivesItsNameServersInOrder) {
  char path[] = "/tmp/quillcast-resolv-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  {
    // The inner scope closes the stream, so the text is flushed to disk before ReadResolvConf
    // opens the file.
    std::ofstream file(path);
    // The lines mix things a reader must skip: lines starting with # or ;, other keywords, and a
    // nameserver line with no address. They also include leading blanks, a tab as separator and a
    // # comment after an address.
    file << "# written by a network manager\n"
            "search example.com\n"
            "nameserver 192.0.2.1\n"
            "  nameserver\t2001:db8::53   # the second\n"
            ";nameserver 192.0.2.99\n"
            "nameserver\n"
            "options edns0 trust-ad\n"
            "nameserver 192.0.2.3\n";
  }
  EXPECT_EQ(ReadResolvConf(path), (TList{"192.0.2.1", "2001:db8::53", "192.0.2.3"}));
  std::remove(path);
  // Once the file is removed, reading it gives an empty list rather than an error.
  EXPECT_EQ(ReadResolvConf(path), TList{});
}

namespace {

// Builds decoded answers directly: (owner, type, data) with MX entries as "preference exchange".
TDnsResponse Answer(const std::vector<std::tuple<std::string, int, std::string>>& records) {
  // Fills a TDnsResponse the way a decoded answer would look, so the routing rules can be tested
  // without building datagrams.
  TDnsResponse response;
  // answerCount comes from the record count, so callers may pass no more records than the
  // response's answer slots hold.
  response.answerCount = static_cast<uint16_t>(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& [owner, type, data] = records[i];
    TDnsAnswer& answer = response.answers[i];
    answer.name = owner;
    answer.type = static_cast<uint16_t>(type);
    // MX data is split at its first space: "10 mx.a.test" gives preference 10 and exchange
    // "mx.a.test", and "0 " gives preference 0 and an empty exchange.
    if (type == DnsTypeMx) {
      const size_t space = data.find(' ');
      TDnsMxEntry& entry = response.mx[static_cast<size_t>(response.mxCount)];
      entry.preference = static_cast<uint16_t>(std::stoi(data.substr(0, space)));
      entry.exchange = data.substr(space + 1);
      // The tag links the answer to its entry in mx. Non-MX answers keep whatever tag the answer
      // already had.
      answer.tag = response.mxCount++;
    } else {
      answer.data = data;
    }
  }
  return response;
}

}  // namespace

// Each case gives MailRouteFrom the answers to the question "a.test". It checks the route kind,
// the name the route ends at, and the exchanger hosts in the order they should be tried.
TEST(DeliveryRules, MailRoutesFollowPreferenceNullMxAndCnames) {
  // A fixed seed keeps any shuffle repeatable. No case here has two exchangers with the same
  // preference.
  std::mt19937 random(1);
  struct TCase {
    const char* label;
    std::vector<std::tuple<std::string, int, std::string>> records;
    TMailRoute::TKind kind;
    std::string name;
    TList hosts;
  } cases[] = {
      {"preferred exchanger listed second",
       {{"a.test", DnsTypeMx, "20 mx20.a.test"}, {"a.test", DnsTypeMx, "10 mx10.a.test"}},
       TMailRoute::Exchangers, "a.test", {"mx10.a.test", "mx20.a.test"}},
      {"no MX record", {}, TMailRoute::NoMx, "a.test", {}},
      {"null MX", {{"a.test", DnsTypeMx, "0 "}}, TMailRoute::NullMx, "a.test", {}},
      {"null MX written with its dot", {{"A.TEST.", DnsTypeMx, "0 ."}}, TMailRoute::NullMx, "a.test", {}},
      {"CNAME before the MX records of its target",
       {{"a.test", DnsTypeCname, "b.test"}, {"b.test", DnsTypeMx, "5 mx.b.test"}, {"b.test", DnsTypeMx, "1 mx1.b.test"}},
       TMailRoute::Exchangers, "b.test", {"mx1.b.test", "mx.b.test"}},
      {"CNAME to a name without MX", {{"a.test", DnsTypeCname, "host.b.test"}}, TMailRoute::NoMx, "host.b.test", {}},
      {"CNAME loop ends", {{"a.test", DnsTypeCname, "b.test"}, {"b.test", DnsTypeCname, "a.test"}},
       TMailRoute::NoMx, "a.test", {}},
      {"MX of another owner is not ours, a repeated exchanger counts once",
       {{"other.test", DnsTypeMx, "1 mx.other.test"}, {"a.test", DnsTypeMx, "10 mx.a.test"},
        {"a.test", DnsTypeMx, "20 MX.a.test."}},
       TMailRoute::Exchangers, "a.test", {"mx.a.test"}},
  };
  for (const TCase& c : cases) {
    const TMailRoute route = MailRouteFrom(Answer(c.records), "a.test", random);
    EXPECT_EQ(route.kind, c.kind) << c.label;
    // SameDnsName is used so that a route name differing only in case or a final dot, as in
    // "A.TEST.", still matches.
    EXPECT_TRUE(SameDnsName(route.name, c.name)) << c.label << ": " << route.name;
    EXPECT_EQ(route.hosts, c.hosts) << c.label;
  }
}

// Three exchangers share preference 10 and one has 20. Across 200 runs with one generator, all 3!
// = 6 orders of the equal three must appear, and the preference-20 host must always come last.
TEST(DeliveryRules, EqualPreferencesAreTriedInEveryOrder) {
  const TDnsResponse response = Answer({{"a.test", DnsTypeMx, "20 last.a.test"},
                                        {"a.test", DnsTypeMx, "10 x.a.test"},
                                        {"a.test", DnsTypeMx, "10 y.a.test"},
                                        {"a.test", DnsTypeMx, "10 z.a.test"}});
  // Seed 42 makes the 200 draws, and so the set of orders seen, the same on every run.
  std::mt19937 random(42);
  std::set<TList> orders;
  for (int run = 0; run < 200; ++run) {
    const TList hosts = MailRouteFrom(response, "a.test", random).hosts;
    ASSERT_EQ(hosts.size(), 4u);
    EXPECT_EQ(hosts.back(), "last.a.test");
    orders.insert(hosts);
  }
  EXPECT_EQ(orders.size(), 6u);  // all 3! orders of the three equal exchangers turn up
}

TEST(DeliveryRules, HostAddressesFollowCnamesAndKeepAnswerOrder) {
  const TDnsResponse response = Answer({{"mx.a.test", DnsTypeCname, "real.a.test"},
                                        {"real.a.test", DnsTypeA, "192.0.2.7"},
                                        {"other.a.test", DnsTypeA, "192.0.2.99"},
                                        {"real.a.test", DnsTypeA, "192.0.2.5"},
                                        {"real.a.test", DnsTypeAaaa, "2001:db8::7"}});
  EXPECT_EQ(HostAddressesFrom(response, "mx.a.test", DnsTypeA), (TList{"192.0.2.7", "192.0.2.5"}));
  // The name matches despite its case and final dot. Asking for AAAA picks only the AAAA record of
  // the same CNAME target.
  EXPECT_EQ(HostAddressesFrom(response, "MX.A.TEST.", DnsTypeAaaa), TList{"2001:db8::7"});
  // A complete IPv4 or IPv6 address counts as a literal. A host name and a three-part dotted
  // number do not.
  EXPECT_TRUE(IsAddressLiteral("127.0.0.2"));
  EXPECT_TRUE(IsAddressLiteral("::1"));
  EXPECT_FALSE(IsAddressLiteral("mx.a.test"));
  EXPECT_FALSE(IsAddressLiteral("127.0.0"));
}

// Addresses also come from the additional records. additionalAddresses says how many entries of
// additional are filled, owners are matched ignoring case, and the record for other.test is
// ignored.
TEST(DeliveryRules, AddressesSentAlongWithTheExchangersCount) {
  TDnsResponse response = Answer({{"a.test", DnsTypeMx, "10 mx.a.test"}});
  response.additionalAddresses = 2;
  response.additional[0].name = "MX.A.TEST";
  response.additional[0].type = DnsTypeA;
  response.additional[0].data = "192.0.2.25";
  response.additional[1].name = "other.test";
  response.additional[1].type = DnsTypeA;
  response.additional[1].data = "192.0.2.99";
  EXPECT_EQ(HostAddressesFrom(response, "mx.a.test", DnsTypeA), TList{"192.0.2.25"});
  EXPECT_EQ(HostAddressesFrom(response, "mx.a.test", DnsTypeAaaa), TList{});
}

// Entries are keyed by name and type. Each response is kept until its smallest answer TTL runs
// out, and never longer than an hour.
TEST(DeliveryRules, AnswersAreKeptForTheirSmallestTtl) {
  using namespace std::chrono_literals;
  TDnsCache cache;
  // Times are built from a fixed clock point, so no real time passes and expiry can be tested to
  // the second.
  const auto t0 = TDnsCache::TClock::time_point{} + 1000h;
  TDnsResponse mx = Answer({{"a.test", DnsTypeMx, "10 mx.a.test"}, {"a.test", DnsTypeMx, "20 mx2.a.test"}});
  mx.answers[0].ttl = 300;
  mx.answers[1].ttl = 60;
  // Stored as "A.Test." and found as "a.test": the key ignores case and a final dot.
  cache.Remember("A.Test.", DnsTypeMx, mx, t0);
  // With TTLs of 300 and 60, the entry lives 60 seconds. It is found at t0+59s and has expired at
  // t0+60s.
  ASSERT_TRUE(cache.Find("a.test", DnsTypeMx, t0 + 59s));
  EXPECT_EQ(cache.Find("a.test", DnsTypeMx, t0 + 59s)->mxCount, 2);
  EXPECT_FALSE(cache.Find("a.test", DnsTypeA, t0 + 1s));  // another type is another question
  EXPECT_FALSE(cache.Find("a.test", DnsTypeMx, t0 + 60s));  // expired, and dropped
  // Looking up the expired entry also removed it, so the cache is empty.
  EXPECT_EQ(cache.Size(), 0u);

  TDnsResponse zeroTtl = mx;
  zeroTtl.answers[1].ttl = 0;
  TDnsResponse noSuchName;
  noSuchName.responseCode = 3;
  TDnsResponse empty;
  TDnsResponse longLived = mx;
  longLived.answers[0].ttl = longLived.answers[1].ttl = 86400;
  cache.Remember("zero.test", DnsTypeMx, zeroTtl, t0);
  cache.Remember("gone.test", DnsTypeMx, noSuchName, t0);
  cache.Remember("empty.test", DnsTypeMx, empty, t0);
  cache.Remember("long.test", DnsTypeMx, longLived, t0);
  // A response whose smallest TTL is zero, a name-error response (code 3) and a response with no
  // answers are never found, even at the moment they were stored.
  EXPECT_FALSE(cache.Find("zero.test", DnsTypeMx, t0));
  EXPECT_FALSE(cache.Find("gone.test", DnsTypeMx, t0));
  EXPECT_FALSE(cache.Find("empty.test", DnsTypeMx, t0));
  EXPECT_TRUE(cache.Find("long.test", DnsTypeMx, t0 + 3599s));
  // TTLs of 86400 seconds are cut to 3600: the entry is found at 3599 s and gone at 3600 s.
  EXPECT_FALSE(cache.Find("long.test", DnsTypeMx, t0 + 3600s));  // an hour at most
}

// For every case, each piece from SplitMessageLine must fit MaxMessageLine and contain no line
// break. The pieces joined must equal the text with its CR and LF characters removed.
TEST(DeliveryRules, MessageLinesKeepTheirTextAndFitTheWire) {
  // The long inputs are 2500 octets with no space, more than 2200 octets of numbered words, and
  // 1201 octets starting with a dot.
  const std::string noSpaces(2500, 'x');
  std::string words;
  while (words.size() < 2200) words += "word" + std::to_string(words.size()) + " ";
  const std::string dotted = "." + std::string(1200, 'd');
  struct TCase {
    const char* label;
    std::string text;
    TList lines;  // empty: checked by the rules below only
  } cases[] = {
      {"short line unchanged", "Hello, world.", {"Hello, world."}},
      {"empty line stays", "", {""}},
      {"CR LF, LF and a bare CR each end a line", "one\r\ntwo\nthree\rfour", {"one", "two", "three", "four"}},
      {"a bare CR before a dot ends the line", "end\r.\r\nafter", {"end", ".", "after"}},
      {"break at the very end leaves an empty line", "last\n", {"last", ""}},
      {"exactly 998 octets fit", std::string(998, 'a'), {std::string(998, 'a')}},
      {"long line without spaces", noSpaces, {}},
      {"long line of words", words, {}},
      {"long line starting with a dot", dotted, {}},
  };
  for (const TCase& c : cases) {
    const TList lines = SplitMessageLine(c.text);
    if (!c.lines.empty()) {
      EXPECT_EQ(lines, c.lines) << c.label;
    }
    std::string joined;
    for (const std::string& line : lines) {
      // A piece starting with a dot counts one octet more, because SMTP doubles a leading dot when
      // the line is sent.
      EXPECT_LE(line.size() + (line.rfind('.', 0) == 0 ? 1 : 0), MaxMessageLine) << c.label;
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << c.label;
      joined += line;
    }
    std::string expected;
    for (char ch : c.text) {
      if (ch != '\r' && ch != '\n') expected += ch;
    }
    EXPECT_EQ(joined, expected) << c.label;  // nothing lost, nothing changed
  }
  // Lines of words break after a space, so no word is cut in two.
  for (const std::string& line : SplitMessageLine(words)) EXPECT_EQ(line.back(), ' ');
  // A line with no space can only be cut by length: 2500 octets give exactly three pieces.
  EXPECT_EQ(SplitMessageLine(noSpaces).size(), 3u);
}

// The plain source hands out the body line by line through NextLine, cutting long lines, and
// leaves the header list passed to Headers unchanged.
TEST(DeliveryRules, ThePlainMessageGivesTheBodyLinesAndLeavesTheHeaders) {
  TPlainMessageSource source;
  TMessageInput input;
  input.body = {std::string(2500, 'a'), std::string(20, 'b'), std::string(30, 'c')};
  auto message = source.Message(input);
  TList headers = {"From: <a@example.com>", "Subject: x"};
  message->Headers(headers);
  EXPECT_EQ(headers, (TList{"From: <a@example.com>", "Subject: x"}));
  TList lines;
  // NextLine returns false once the body is used up, which ends the loop.
  for (std::string line; message->NextLine(line);) lines.push_back(line);
  // The rest of the long line never joins the next line: the short lines arrive as they are.
  ASSERT_EQ(lines.size(), 5u);
  // The three pieces of the 2500-octet line add up to its full length, so none of it is lost.
  EXPECT_EQ(lines[0].size() + lines[1].size() + lines[2].size(), 2500u);
  EXPECT_EQ(lines[3], std::string(20, 'b'));
  EXPECT_EQ(lines[4], std::string(30, 'c'));
  EXPECT_TRUE(source.ClientAttaches());
}

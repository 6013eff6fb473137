// TWSocket against in-process peers on 127.0.0.1 / ::1: property rules, resolution messages,
// lookups, the send queue and when its events arrive, closing, errors and background exceptions.
#include "DeliveryPeers.h"
#include "delivery/NotificationQueue.h"
#include "delivery/SocketErrors.h"
#include "delivery/WSocket.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <cerrno>
#include <gtest/gtest.h>

#include "support/ExpectError.h"
#include <netdb.h>

namespace {

// Records the socket's events in order, as "Name(error)".
struct TEventLog {
  // Each entry is a handler name with its error code in parentheses, e.g.
  // "SessionConnected(10061)", so tests check the whole sequence of events with one vector
  // comparison.
  std::vector<std::string> events;
  // Replaces the socket's four handlers with ones that write to this log. A test that later
  // assigns one of these handlers stops the logging of that event. OnDataAvailable is not among
  // them, so tests may set it freely.
  void Attach(TWSocket& socket) {
    socket.OnDnsLookupDone = [this](TWSocket*, int e) { Add("DnsLookupDone", e); };
    socket.OnSessionConnected = [this](TWSocket*, int e) { Add("SessionConnected", e); };
    socket.OnDataSent = [this](TWSocket*, int e) { Add("DataSent", e); };
    socket.OnSessionClosed = [this](TWSocket*, int e) { Add("SessionClosed", e); };
  }
  // For example, Add("DataSent", 0) appends "DataSent(0)".
  void Add(const char* name, int error) { events.push_back(std::string(name) + "(" + std::to_string(error) + ")"); }
  // Counts exact matches, so a test can wait for an event to have arrived exactly once.
  int Count(const std::string& event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }
};

// A connected TCP pair: our socket and the server's end of it.
struct TTcpPair {
  // Listens on port 0 so the system picks a free port; Open reads that port back with serverPort.
  QTcpServer server;
  TWSocket socket;
  TEventLog log;
  // Stays null until Open has accepted the connection; the object comes from the server's
  // nextPendingConnection.
  QTcpSocket* peer = nullptr;
  // Attaches the log before Connect so that SessionConnected is recorded. The same address is used
  // for listening and as the target, so passing the IPv6 loopback tests ::1. Returns false if
  // listen fails, or if the wait ends before the socket is connected and the server holds the
  // pending connection.
  bool Open(const QHostAddress& address = QHostAddress::LocalHost) {
    if (!server.listen(address, 0)) return false;
    log.Attach(socket);
    socket.SetAddr(address.toString().toStdString());
    socket.SetPort(std::to_string(server.serverPort()));
    socket.Connect();
    return WaitUntil([&] { return socket.State() == wsConnected && server.hasPendingConnections(); }) &&
           (peer = server.nextPendingConnection()) != nullptr;
  }
};

}  // namespace

// A UDP Connect completes at once, so the socket is already connected when Connect returns. While
// connected, every property setter and a second Connect throw. Close restores Addr, Port, Proto,
// LocalPort and linger to their defaults.
TEST(WSocket, PropertiesChangeOnlyWhileClosedAndReturnToDefaultsAtClose) {
  QUdpSocket target;
  ASSERT_TRUE(target.bind(QHostAddress::LocalHost, 0));
  TWSocket socket;
  EXPECT_EQ(socket.State(), wsClosed);
  // The surrounding spaces are trimmed, as the check of Proto shows.
  socket.SetProto(" udp ");
  socket.SetAddr("127.0.0.1");
  socket.SetPort(std::to_string(target.localPort()));
  socket.SetLocalPort("0");
  EXPECT_EQ(socket.Proto(), "udp");
  socket.Connect();
  EXPECT_EQ(socket.State(), wsConnected);
  // Pairs each expected exception text with the call that must raise it, so one loop checks them
  // all.
  struct TSetter {
    const char* message;
    std::function<void()> set;
  } setters[] = {
      {"Cannot change Addr if not closed", [&] { socket.SetAddr("127.0.0.2"); }},
      {"Cannot change Port if not closed", [&] { socket.SetPort("1"); }},
      {"Cannot change Proto if not closed", [&] { socket.SetProto("tcp"); }},
      {"Cannot change LocalPort if not closed", [&] { socket.SetLocalPort("1"); }},
      {"Connect: Socket already in use", [&] { socket.Connect(); }},
      {"Invalid SendFlags", [&] { socket.SetSendFlags(static_cast<TSocketSendFlags>(7)); }},
  };
  // The table also checks that SendFlags value 7 is refused as invalid.
  for (const TSetter& setter : setters) {
    EXPECT_TRUE(ThrowsError<ESocketException>([&] { setter.set(); }, setter.message));
  }
  // Linger is switched off just before Close, so the later check shows that Close put it back on.
  socket.SetLingerOnOff(wsLingerOff);
  socket.Close();
  EXPECT_EQ(socket.Addr(), "");
  EXPECT_EQ(socket.Port(), "");
  EXPECT_EQ(socket.Proto(), "tcp");
  EXPECT_EQ(socket.LocalPort(), "0");
  EXPECT_EQ(socket.LingerOnOff(), wsLingerOn);
  // Only Addr is set again; Port is still empty after Close, so Connect fails on the missing port.
  socket.SetAddr("127.0.0.1");
  EXPECT_TRUE(ThrowsError<ESocketException>([&] { socket.Connect(); }, "Connect: No Port Specified"));
}

// Close resets the properties before it raises SessionClosed. A handler that sets new properties
// and connects again therefore keeps them, and the socket is connected to the second port when
// Close returns.
TEST(WSocket, AHandlerThatReconnectsOnCloseKeepsItsNewProperties) {
  QUdpSocket first, second;
  ASSERT_TRUE(first.bind(QHostAddress::LocalHost, 0));
  ASSERT_TRUE(second.bind(QHostAddress::LocalHost, 0));
  TWSocket socket;
  socket.SetProto("udp");
  socket.SetAddr("127.0.0.1");
  socket.SetPort(std::to_string(first.localPort()));
  socket.Connect();
  socket.OnSessionClosed = [&](TWSocket* s, int) {
    // Clearing the handler first stops any later close, such as the one at the end of the test,
    // from reconnecting again.
    s->OnSessionClosed = nullptr;
    s->SetProto("udp");
    s->SetAddr("127.0.0.1");
    s->SetPort(std::to_string(second.localPort()));
    s->Connect();
  };
  socket.Close();
  EXPECT_EQ(socket.State(), wsConnected);
  EXPECT_EQ(socket.Port(), std::to_string(second.localPort()));
  socket.SendStr("again");
  // The datagram reaching the second socket proves that the new port took effect.
  EXPECT_TRUE(WaitUntil([&] { return second.hasPendingDatagrams(); }));
}

// Binding on AnyIPv4 makes the port busy for every IPv4 address, so our bind fails with 10048.
// After the failure the socket is closed and can be configured again.
TEST(WSocket, ALocalPortInUseFailsTheConnectAndLeavesTheSocketUsable) {
  QUdpSocket taken;
  ASSERT_TRUE(taken.bind(QHostAddress::AnyIPv4, 0));
  TWSocket socket;
  socket.SetProto("udp");
  socket.SetAddr("127.0.0.1");
  socket.SetPort("9");
  socket.SetLocalPort(std::to_string(taken.localPort()));
  EXPECT_TRUE(ThrowsError<ESocketException>([&] { socket.Connect(); },
                                            "Error 10048 in function bind\r\nAddress already in use"));
  EXPECT_EQ(socket.State(), wsClosed);
  // LocalPort is not set again, yet Connect succeeds, so the failed Connect returned LocalPort to
  // its default "0".
  socket.SetProto("udp");
  socket.SetAddr("127.0.0.1");
  socket.SetPort("9");
  socket.Connect();
  EXPECT_EQ(socket.State(), wsConnected);
}

// Each case leaves exactly one property unresolvable, so the message names the step that refused
// it: host, port or protocol. 70000 lies above the 16-bit port range, and the 32-digit port
// overflows it. Each case uses a fresh socket, which stays closed after the exception.
TEST(WSocket, ConnectRefusesWhatCannotBeResolved) {
  struct TCase {
    std::string addr, port, proto, message;
  } cases[] = {
      {"", "25", "tcp", "Connect: No IP Address Specified"},
      {"127.0.0.1", "25", "", "Connect: No Protocol Specified"},
      {"1.2.3.x", "25", "tcp", "connect: WSocketResolveHost: '1.2.3.x' Invalid IP address."},
      {std::string(257, 'h'), "25", "tcp", "connect: WSocketResolveHost: '" + std::string(257, 'h') + "' Invalid Hostname."},
      {"unknown..invalid", "25", "tcp", "connect: WSocketResolveHost: Cannot convert host address 'unknown..invalid'"},
      {"127.0.0.1", "no-such-service", "tcp", "connect: WSocketResolvePort: Cannot convert port 'no-such-service'"},
      {"127.0.0.1", std::string(32, '1'), "tcp", "connect: WSocketResolvePort: Invalid Port."},
      {"127.0.0.1", "70000", "tcp", "connect: WSocketResolvePort: Invalid Port."},
      {"127.0.0.1", "25", "no-such-proto", "connect: WSocketResolveProto: Cannot convert protocol 'no-such-proto'"},
  };
  // A new socket per case keeps one case's properties from leaking into the next.
  for (const TCase& c : cases) {
    TWSocket socket;
    socket.SetAddr(c.addr);
    socket.SetPort(c.port);
    socket.SetProto(c.proto);
    EXPECT_TRUE(ThrowsError<ESocketException>([&] { socket.Connect(); }, c.message));
    EXPECT_EQ(socket.State(), wsClosed);
  }
}

// errno values map to WinSock-style numbers, for example ECONNREFUSED to 10061, and resolver codes
// map into the 11000 range. Send on a socket that is not connected does not throw: it returns -1,
// reports "Error N in function Name\r\ntext" through OnError, and keeps N in LastError.
TEST(WSocket, ErrorNumbersAndTexts) {
  EXPECT_EQ(SocketErrorFromErrno(ECONNREFUSED), 10061);
  EXPECT_EQ(SocketErrorFromErrno(ETIMEDOUT), 10060);
  EXPECT_EQ(SocketErrorFromErrno(ECONNRESET), 10054);
  EXPECT_EQ(SocketErrorFromErrno(EHOSTUNREACH), 10065);
  EXPECT_EQ(SocketErrorFromResolver(EAI_NONAME, 0), 11001);
  EXPECT_EQ(SocketErrorFromResolver(EAI_AGAIN, 0), 11002);
  EXPECT_EQ(WSocketErrorDesc(0), "No Error");
  EXPECT_EQ(WSocketErrorDesc(10061), "Connection refused");
  EXPECT_EQ(WSocketErrorDesc(11001), "Host not found");
  // A number missing from the table gets the fallback text.
  EXPECT_EQ(WSocketErrorDesc(12345), "Not a WinSock error");
  TWSocket socket;
  std::string reported;
  socket.OnError = [&](TWSocket*, const std::string& text) { reported = text; };
  EXPECT_EQ(socket.Send("x", 1), -1);
  EXPECT_EQ(reported, "Error 10057 in function Send\r\nSocket is not connected");
  EXPECT_EQ(socket.LastError(), 10057);
}

// A numeric address is answered before DnsLookup returns, as "::1" with an empty list. A name is
// answered later through DnsLookupDone, and DnsResult is then the first entry of the list. Cancel
// and Abort both end a pending lookup with 10004.
TEST(WSocket, LookupsOfNumbersAnswerAtOnceAndNamesLater) {
  TWSocket socket;
  TEventLog log;
  log.Attach(socket);
  socket.DnsLookup("0:0:0:0:0:0:0:1");
  EXPECT_EQ(log.events, std::vector<std::string>{"DnsLookupDone(0)"});
  EXPECT_EQ(socket.DnsResult(), "::1");
  EXPECT_TRUE(socket.DnsResultList().empty());

  log.events.clear();
  socket.DnsLookup("localhost");
  EXPECT_TRUE(log.events.empty());
  // A name lookup clears the earlier result "::1" at its start.
  EXPECT_EQ(socket.DnsResult(), "");
  ASSERT_TRUE(WaitUntil([&] { return !log.events.empty(); }));
  EXPECT_EQ(log.events, std::vector<std::string>{"DnsLookupDone(0)"});
  ASSERT_FALSE(socket.DnsResultList().empty());
  EXPECT_EQ(socket.DnsResult(), socket.DnsResultList().front());

  log.events.clear();
  socket.DnsLookup("unknown..invalid");  // refused by the local resolver, no query leaves
  ASSERT_TRUE(WaitUntil([&] { return !log.events.empty(); }));
  EXPECT_EQ(log.events, std::vector<std::string>{"DnsLookupDone(11001)"});

  log.events.clear();
  socket.DnsLookup("localhost");
  socket.CancelDnsLookup();
  // CancelDnsLookup raises DnsLookupDone(10004) before it returns. No late success follows: after
  // the Abort and the 100 ms wait, each lookup has produced exactly one event.
  EXPECT_EQ(log.events, std::vector<std::string>{"DnsLookupDone(10004)"});
  socket.DnsLookup("localhost");
  socket.Abort();
  ProcessEventsFor(100);
  EXPECT_EQ(log.events, (std::vector<std::string>{"DnsLookupDone(10004)", "DnsLookupDone(10004)"}));

  // A host name made only of spaces is refused with an exception, not with an event.
  EXPECT_TRUE(
      ThrowsError<ESocketException>([&] { socket.DnsLookup("  "); }, "DNS lookup: invalid host name."));
}

// SendStr reports all 3000 bytes at once, although they go out later. DataSent is posted rather
// than raised inside the call and arrives exactly once. The peer may receive the bytes in several
// pieces, so the reads accumulate.
TEST(WSocket, SendQueuesAndDataSentArrivesAfterward) {
  TTcpPair pair;
  ASSERT_TRUE(pair.Open());
  EXPECT_EQ(pair.log.events, std::vector<std::string>{"SessionConnected(0)"});
  pair.log.events.clear();
  const std::string payload(3000, 'q');
  EXPECT_EQ(pair.socket.SendStr(payload), 3000);
  EXPECT_TRUE(pair.log.events.empty());  // never inside Send
  ASSERT_TRUE(WaitUntil([&] { return pair.log.Count("DataSent(0)") == 1; }));
  QByteArray got;
  ASSERT_TRUE(WaitUntil([&] {
    got += pair.peer->readAll();
    return got.size() >= 3000;
  }));
  EXPECT_EQ(got.toStdString(), payload);
}

TEST(WSocket, PartialSendsKeepTheRemainderInOrder) {
  TTcpPair pair;
  ASSERT_TRUE(pair.Open());
  // A read buffer of one byte stops Qt from emptying the kernel buffer on the peer's side.
  pair.peer->setReadBufferSize(1);  // the server's end reads only when asked
  std::string payload(32 << 20, '\0');  // more than the kernel buffers hold
  // Byte values change with their position, so a piece that is lost, repeated or reordered changes
  // the hash compared at the end.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 7919) >> 5);
  pair.socket.SendStr(payload);
  ProcessEventsFor(50);
  // Neither AllSent nor DataSent may claim completion while part of the data is still queued.
  EXPECT_FALSE(pair.socket.AllSent());  // the network took only part of it
  EXPECT_EQ(pair.log.Count("DataSent(0)"), 0);
  // A size of 0 removes the limit, so the peer now drains everything; the wait allows up to 30
  // seconds for the 32 MiB.
  pair.peer->setReadBufferSize(0);
  QByteArray got;
  ASSERT_TRUE(WaitUntil(
      [&] {
        got += pair.peer->readAll();
        return got.size() >= static_cast<int>(payload.size()) && pair.log.Count("DataSent(0)") == 1;
      },
      30000));
  // Comparing hashes keeps a failure message short instead of printing 32 MiB.
  EXPECT_EQ(QCryptographicHash::hash(got, QCryptographicHash::Sha1),
            QCryptographicHash::hash(QByteArray::fromStdString(payload), QCryptographicHash::Sha1));
}

TEST(WSocket, ReceivesThenReportsThePeersCloseOnce) {
  TTcpPair pair;
  ASSERT_TRUE(pair.Open());
  std::string received;
  pair.socket.OnDataAvailable = [&](TWSocket* s, int) {
    char buffer[7];
    // "hello, network" is 14 bytes and the buffer holds 7, so reading it all needs at least two
    // notices.
    const int got = s->Receive(buffer, sizeof buffer);
    if (got > 0) received.append(buffer, static_cast<size_t>(got));
  };
  pair.peer->write("hello, network");
  pair.peer->disconnectFromHost();
  ASSERT_TRUE(WaitUntil([&] { return pair.socket.State() == wsClosed; }));
  ProcessEventsFor(50);
  EXPECT_EQ(received, "hello, network");
  // ReadCount returns to 0 once the session has closed.
  EXPECT_EQ(pair.socket.ReadCount(), 0);  // back to its default after the close
  // All data is delivered before the single SessionClosed(0).
  EXPECT_EQ(pair.log.events, (std::vector<std::string>{"SessionConnected(0)", "SessionClosed(0)"}));
}

// A handler that does not read gets no further read notice, however much more arrives, until the
// owner calls Receive; from then on data, pending or arriving later, raises notices again.
TEST(WSocket, AfterAHandlerDidNotReadTheOwnersReceiveBringsTheNextNotice) {
  TTcpPair pair;
  ASSERT_TRUE(pair.Open());
  int notices = 0;
  bool reading = false;
  std::string received;
  pair.socket.OnDataAvailable = [&](TWSocket* s, int) {
    ++notices;
    // Returning without Receive is what holds back the further notices checked below.
    if (!reading) return;
    char buffer[64];
    const int got = s->Receive(buffer, sizeof buffer);
    if (got > 0) received.append(buffer, static_cast<size_t>(got));
  };
  pair.peer->write("first");
  ASSERT_TRUE(WaitUntil([&] { return notices == 1; }));
  pair.peer->write("second");
  // Within this 150 ms "second" arrives, but the count stays at one.
  ProcessEventsFor(150);
  EXPECT_EQ(notices, 1);

  char buffer[5];
  // Exactly five bytes are asked for, so "second" stays pending after "first" is read.
  ASSERT_EQ(pair.socket.Receive(buffer, sizeof buffer), 5);  // the owner reads, outside any event
  EXPECT_EQ(std::string(buffer, 5), "first");
  reading = true;
  ASSERT_TRUE(WaitUntil([&] { return received == "second"; })) << received;
  // "second" may arrive in more than one notice, hence at least two.
  EXPECT_GE(notices, 2);
  pair.peer->write("third");
  ASSERT_TRUE(WaitUntil([&] { return received == "secondthird"; })) << received;
}

TEST(WSocket, AbortAndCloseRaiseSessionClosedOnceBeforeReturning) {
  for (bool abort : {true, false}) {
    TTcpPair pair;
    ASSERT_TRUE(pair.Open());
    pair.log.events.clear();
    // Both Abort and Close must record SessionClosed(0) before they return.
    abort ? pair.socket.Abort() : pair.socket.Close();
    EXPECT_EQ(pair.log.events, std::vector<std::string>{"SessionClosed(0)"});
    // A second Close, and the events processed afterwards, add nothing to the log.
    pair.socket.Close();
    ProcessEventsFor(50);
    EXPECT_EQ(pair.log.events, std::vector<std::string>{"SessionClosed(0)"});
  }
}

TEST(WSocket, RefusedConnectionAndIpv6) {
  TWSocket socket;
  TEventLog log;
  log.Attach(socket);
  socket.SetAddr("127.0.0.1");
  socket.SetPort(std::to_string(FreeTcpPort()));
  socket.Connect();
  // A refused TCP connection raises nothing inside Connect. The refusal arrives later as
  // SessionConnected(10061) followed by SessionClosed(10061).
  EXPECT_TRUE(log.events.empty());
  ASSERT_TRUE(WaitUntil([&] { return socket.State() == wsClosed; }));
  EXPECT_EQ(log.events, (std::vector<std::string>{"SessionConnected(10061)", "SessionClosed(10061)"}));

  TTcpPair six;
  if (!six.server.listen(QHostAddress::LocalHostIPv6, 0)) GTEST_SKIP() << "no IPv6 loopback";
  // The trial listen only tests for an IPv6 loopback. The server is closed again so that Open can
  // call listen on it.
  six.server.close();
  ASSERT_TRUE(six.Open(QHostAddress::LocalHostIPv6));
  six.socket.SendStr("over six");
  QByteArray got;
  // The bytes may arrive in pieces, so they accumulate until they equal the text sent.
  ASSERT_TRUE(WaitUntil([&] { return (got += six.peer->readAll()) == "over six"; }));
}

TEST(WSocket, UdpConnectsAtOnceAndExchangesDatagrams) {
  QUdpSocket server;
  ASSERT_TRUE(server.bind(QHostAddress::LocalHost, 0));
  TWSocket socket;
  TEventLog log;
  log.Attach(socket);
  std::string answer;
  socket.OnDataAvailable = [&](TWSocket* s, int) {
    char buffer[64];
    const int got = s->Receive(buffer, sizeof buffer);
    if (got > 0) answer.assign(buffer, static_cast<size_t>(got));
  };
  socket.SetProto("udp");
  socket.SetAddr("127.0.0.1");
  socket.SetPort(std::to_string(server.localPort()));
  socket.Connect();
  // For UDP, SessionConnected(0) is raised before Connect returns.
  EXPECT_EQ(log.events, std::vector<std::string>{"SessionConnected(0)"});
  socket.SendStr("ping");
  ASSERT_TRUE(WaitUntil([&] { return server.hasPendingDatagrams(); }));
  QByteArray datagram(64, 0);
  QHostAddress from;
  quint16 fromPort = 0;
  // The buffer is cut to the length of the datagram actually read.
  datagram.resize(static_cast<int>(server.readDatagram(datagram.data(), datagram.size(), &from, &fromPort)));
  EXPECT_EQ(datagram, "ping");
  // The reply goes to the sender address and port that readDatagram reported, which is our
  // connected socket.
  server.writeDatagram("pong", from, fromPort);
  ASSERT_TRUE(WaitUntil([&] { return !answer.empty(); }));
  EXPECT_EQ(answer, "pong");
}

// An exception thrown from a handler reaches OnBgException with its text. The close flag the
// handler sets decides the outcome: true ends with the socket closed, false leaves it connected.
TEST(WSocket, ExceptionsFromHandlersGoToOnBgExceptionAndAbort) {
  for (bool canClose : {true, false}) {
    TTcpPair pair;
    ASSERT_TRUE(pair.Open());
    std::string offered;
    pair.socket.OnDataAvailable = [](TWSocket* s, int) {
      char buffer[16];
      s->Receive(buffer, sizeof buffer);
      throw std::runtime_error("handler failed");
    };
    pair.socket.OnBgException = [&](TWSocket*, const std::exception& error, bool& close) {
      offered = error.what();
      close = canClose;
    };
    pair.peer->write("x");
    ASSERT_TRUE(WaitUntil([&] { return !offered.empty(); }));
    EXPECT_EQ(offered, "handler failed");
    // This pause lets a requested close finish before the state is checked.
    ProcessEventsFor(50);
    EXPECT_EQ(pair.socket.State(), canClose ? wsClosed : wsConnected);
  }
}

TEST(WSocket, AnOwnerMayDestroyTheSocketInsideOnDataAvailable) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  // QPointer turns null once the handler deletes the socket.
  QPointer<TWSocket> socket = new TWSocket;
  int offered = 0;
  socket->OnDataAvailable = [&](TWSocket* s, int) {
    ++offered;
    char buffer[4];
    // A 4-byte read leaves most of the text unread, and the peer also closes. Even so, no second
    // notice may reach the deleted socket, so offered stays 1.
    s->Receive(buffer, sizeof buffer);  // more stays readable
    delete s;
  };
  socket->SetAddr("127.0.0.1");
  socket->SetPort(std::to_string(server.serverPort()));
  socket->Connect();
  ASSERT_TRUE(WaitUntil([&] { return server.hasPendingConnections(); }));
  QTcpSocket* peer = server.nextPendingConnection();
  peer->write("more than one read's worth");
  peer->disconnectFromHost();
  ASSERT_TRUE(WaitUntil([&] { return socket.isNull(); }));
  ProcessEventsFor(100);
  EXPECT_EQ(offered, 1);
}

TEST(WSocket, DataSentArrivesOnceWhenASendDrainsWhatAWriteNoticeWasArmedFor) {
  TTcpPair pair;
  ASSERT_TRUE(pair.Open());
  pair.log.events.clear();
  // More than the kernel holds: the rest waits and the write notifier is armed.
  pair.socket.SendStr(std::string(4 << 20, 'b'));
  // The remainder is still queued when SendStr returns.
  ASSERT_FALSE(pair.socket.AllSent());
  // Blocking reads, without our event loop running, empty the kernel buffer on the peer's side.
  // Each wait lasts up to 20 ms and stops once nothing more arrives.
  auto drainPeer = [&] {
    while (pair.peer->waitForReadyRead(20)) pair.peer->readAll();
  };
  // The peer reads (our event loop not running) and writes; in the pass where the socket is
  // readable and writable at once, the read handler pushes the rest out by itself.
  pair.socket.OnDataAvailable = [&](TWSocket* s, int) {
    char buffer[16];
    s->Receive(buffer, sizeof buffer);
    // This loop is bounded to 1000 rounds. Each SendStr runs while the socket is writable, so
    // queued data goes out until AllSent holds.
    for (int round = 0; round < 1000 && !s->AllSent(); ++round) {
      drainPeer();
      s->SendStr("x");
    }
  };
  drainPeer();
  pair.peer->write("go");
  pair.peer->waitForBytesWritten(1000);
  ASSERT_TRUE(WaitUntil([&] { return pair.socket.AllSent(); }));
  ProcessEventsFor(200);
  // The handler's sends and the armed write notice together yield exactly one DataSent.
  EXPECT_EQ(pair.log.events, std::vector<std::string>{"DataSent(0)"});
}

// Calls posted by a call run after it in the same pass, never inside it; and a modal dialog's
// nested event loop, opened inside a call, still gets the calls posted meanwhile.
TEST(NotificationQueue, PostedCallsRunInOrderAlsoInsideANestedEventLoop) {
  // All posts here go to the queue of the test's own thread, owned by owner.
  TNotificationQueue& queue = TNotificationQueue::ForThisThread();
  QObject owner;
  std::vector<std::string> order;
  queue.Post(&owner, [&] {
    order.push_back("first");
    queue.Post(&owner, [&] { order.push_back("posted by first"); });
    order.push_back("first ends");
  });
  queue.Post(&owner, [&] { order.push_back("second"); });
  ASSERT_TRUE(WaitUntil([&] { return order.size() == 4; }));
  // The call posted by "first" runs after "second", which was already queued, and never inside
  // "first".
  EXPECT_EQ(order, (std::vector<std::string>{"first", "first ends", "second", "posted by first"}));

  bool ranInsideTheDialog = false;
  bool dialogTimedOut = false;
  queue.Post(&owner, [&] {
    QEventLoop dialog;
    // After 3 seconds the timer ends the nested loop, so if the posted call never runs the test
    // fails instead of hanging.
    QTimer::singleShot(3000, &dialog, [&] {
      dialogTimedOut = true;
      dialog.quit();
    });
    queue.Post(&owner, [&] {
      ranInsideTheDialog = true;
      dialog.quit();
    });
    dialog.exec();
  });
  // The 5000 ms wait is longer than the 3000 ms timer, so one of the two flags is always set by
  // the end of it.
  ASSERT_TRUE(WaitUntil([&] { return ranInsideTheDialog || dialogTimedOut; }, 5000));
  EXPECT_TRUE(ranInsideTheDialog);
  EXPECT_FALSE(dialogTimedOut);
}

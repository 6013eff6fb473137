// TTlsSocket against tests/peers/tls_echo.py (Python's ssl module as the server): a connection
// switched to TLS carries large data both ways unchanged and encrypted on the wire, with the
// socket's event rules kept; a handshake that fails or is cut ends the connection cleanly.
#include "DeliveryPeers.h"
#include "delivery/SocketErrors.h"
#include "delivery/TlsSocket.h"

#include <QFile>
#include <gtest/gtest.h>

#include "support/ExpectError.h"

namespace {

// A TTlsSocket connected to the echo server, with its events recorded.
struct TTlsClient {
  TTlsSocket socket;
  std::vector<std::string> events;
  std::string received;
  int tlsDone = -1;

  explicit TTlsClient(quint16 port) {
    socket.OnSessionConnected = [this](TWSocket*, int e) { Add("SessionConnected", e); };
    socket.OnDataSent = [this](TWSocket*, int e) { Add("DataSent", e); };
    socket.OnSessionClosed = [this](TWSocket*, int e) { Add("SessionClosed", e); };
    socket.OnTlsDone = [this](TWSocket*, int e) {
      Add("TlsDone", e);
      tlsDone = e;
    };
    socket.OnDataAvailable = [this](TWSocket* s, int) {
      char chunk[1000];  // smaller than a TLS record: the socket must offer the rest again
      const int got = s->Receive(chunk, sizeof chunk);
      if (got > 0) received.append(chunk, static_cast<size_t>(got));
    };
    socket.SetAddr("127.0.0.1");
    socket.SetPort(std::to_string(port));
    socket.Connect();
  }
  void Add(const char* name, int error) {
    events.push_back(std::string(name) + "(" + std::to_string(error) + ")");
  }
  int Count(const std::string& event) const {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
  }
  // Sends the clear-text request and waits for the server's go-ahead.
  bool AskForTls() {
    if (!WaitUntil([&] { return socket.State() == wsConnected; })) return false;
    socket.SendStr("HELLO\r\nSTARTTLS\r\n");
    if (!WaitUntil([&] { return received == "GO\r\n"; })) return false;
    received.clear();
    return true;
  }
};

}  // namespace

TEST(TlsSocket, AConnectionSwitchedToTlsCarriesLargeDataUnchangedAndEncrypted) {
  auto certificate = MakeTestCertificate();
  ASSERT_TRUE(certificate) << "openssl could not make a certificate";
  auto echo = StartTlsEcho("echo", certificate.get());
  ASSERT_TRUE(echo) << "tls_echo.py did not start";
  TTlsClient client(echo->port);
  ASSERT_TRUE(client.AskForTls());
  EXPECT_FALSE(client.socket.TlsActive());
  client.socket.StartTls();
  EXPECT_TRUE(client.socket.TlsHandshaking());
  EXPECT_EQ(client.tlsDone, -1);  // never inside the call
  ASSERT_TRUE(WaitUntil([&] { return client.tlsDone >= 0; }));
  ASSERT_EQ(client.tlsDone, 0) << client.socket.TlsError();
  EXPECT_TRUE(client.socket.TlsActive());
  EXPECT_EQ(client.socket.TlsVersion().substr(0, 4), "TLSv");
  EXPECT_FALSE(client.socket.TlsCipher().empty());
  // The handshake's own traffic raised no OnDataSent.
  EXPECT_EQ(client.Count("DataSent(0)"), 1);  // the clear-text request only

  // 300 KiB in three sends that follow each other without waiting: one OnDataSent when all has
  // left, never inside Send, and the echo comes back byte for byte.
  std::string payload;
  for (int i = 0; payload.size() < 300 * 1024; ++i)
    payload += "secret line " + std::to_string(i) + " of the release\r\n";
  const size_t third = payload.size() / 3;
  client.events.clear();
  EXPECT_EQ(client.socket.Send(payload.data(), static_cast<int>(third)), static_cast<int>(third));
  EXPECT_EQ(client.socket.SendStr(payload.substr(third, third)), static_cast<int>(third));
  EXPECT_EQ(client.socket.SendStr(payload.substr(2 * third)), static_cast<int>(payload.size() - 2 * third));
  EXPECT_TRUE(client.events.empty());
  ASSERT_TRUE(WaitUntil([&] { return client.received.size() >= payload.size(); }, 20000));
  EXPECT_TRUE(client.received == payload) << "the echo differs";
  EXPECT_EQ(client.Count("DataSent(0)"), 1);

  client.socket.Close();
  EXPECT_EQ(client.Count("SessionClosed(0)"), 1);
  EXPECT_FALSE(client.socket.TlsActive());
  const QByteArray wire = WaitForFile(echo->folder.filePath("conn-1.wire"));
  EXPECT_TRUE(wire.startsWith("HELLO\r\nSTARTTLS\r\n"));
  EXPECT_FALSE(wire.contains("secret line")) << "plain text went over the wire";
  EXPECT_GT(wire.size(), static_cast<qsizetype>(payload.size()));
  EXPECT_EQ(WaitForFile(echo->folder.filePath("conn-1.tls")).trimmed().toStdString(),
            client.socket.TlsVersion());
}

// A handshake that meets bytes which are no TLS ends with OnTlsDone(10053) and then the
// connection; one cut by the server ends with the close alone.
TEST(TlsSocket, AFailedOrCutHandshakeEndsTheConnection) {
  const struct {
    const char* mode;
    std::vector<std::string> events;
    const char* error;
  } cases[] = {
      {"garbage", {"TlsDone(10053)", "SessionClosed(0)"}, "TLS handshake failed"},
      {"close", {"SessionClosed(0)"}, "the connection closed during the TLS handshake"},
  };
  for (const auto& c : cases) {
    auto echo = StartTlsEcho(c.mode, nullptr);
    ASSERT_TRUE(echo) << "tls_echo.py did not start";
    TTlsClient client(echo->port);
    ASSERT_TRUE(client.AskForTls()) << c.mode;
    client.events.clear();
    client.socket.StartTls();
    ASSERT_TRUE(WaitUntil([&] { return client.socket.State() == wsClosed; })) << c.mode;
    ProcessEventsFor(100);
    EXPECT_EQ(client.events, c.events) << c.mode;
    EXPECT_EQ(client.socket.TlsError().substr(0, std::string(c.error).size()), c.error) << c.mode;
    EXPECT_FALSE(client.socket.TlsActive());
    EXPECT_FALSE(client.socket.TlsHandshaking());
    EXPECT_TRUE(client.received.empty()) << c.mode << ": " << client.received;
  }
}

TEST(TlsSocket, StartTlsNeedsAConnectedTcpSocketAndStartsOnce) {
  auto certificate = MakeTestCertificate();
  ASSERT_TRUE(certificate);
  TTlsSocket closed;
  EXPECT_TRUE(ThrowsError<ESocketException>([&] { closed.StartTls(); },
                                            "StartTls: the socket is not a connected TCP socket"));
  auto echo = StartTlsEcho("echo", certificate.get());
  ASSERT_TRUE(echo);
  TTlsClient client(echo->port);
  ASSERT_TRUE(client.AskForTls());
  client.socket.StartTls();
  EXPECT_TRUE(
      ThrowsError<ESocketException>([&] { client.socket.StartTls(); }, "StartTls: TLS is started already"));
  ASSERT_TRUE(WaitUntil([&] { return client.tlsDone == 0; }));
  // A new connection on the same object starts in clear again.
  client.socket.Close();
  client.socket.SetAddr("127.0.0.1");
  client.socket.SetPort(std::to_string(echo->port));
  client.socket.Connect();
  EXPECT_FALSE(client.socket.TlsActive());
  client.tlsDone = -1;
  ASSERT_TRUE(client.AskForTls());
  client.socket.StartTls();
  ASSERT_TRUE(WaitUntil([&] { return client.tlsDone == 0; }));
  client.socket.SendStr("again\r\n");
  ASSERT_TRUE(WaitUntil([&] { return client.received == "again\r\n"; }));
}

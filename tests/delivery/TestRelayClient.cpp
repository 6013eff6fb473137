// The relay client against tests/peers/relay_server.py (aiosmtpd) on 127.0.0.1: one connection
// for many messages with RSET between, HELO when EHLO is refused, STARTTLS and SSL/TLS with
// the test's own authority, every way a secure connection can fail (refused clearly, nothing of
// the mail transaction sent), login by LOGIN or PLAIN and its refusals, and the result of a
// refused, deferred or cut-off recipient. Every message the server receives is parsed with
// Python's email.policy.strict.
#include "RelayPeers.h"

#include "delivery/RelayClient.h"
#include "delivery/RelayMessage.h"
#include "storage/tables/TableErrors.h"

#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Builds a complete message with CRLF header lines and then the body exactly as given. Any leading
// dots, bare LF or bare CR in the body reach the client unchanged, so the tests see how the client
// itself handles them.
std::string TestMessage(const std::string& to, const std::string& subject, const std::string& body) {
  // Shared by every test in the process. Each call gets the next number, so every Message-ID
  // differs; only that uniqueness matters.
  static int serial = 0;
  return "From: Quill Press <press@quill.example>\r\n"
         "To: <" + to + ">\r\n"
         "Subject: " + subject + "\r\n"
         "Date: Tue, 11 Jun 2024 10:00:00 +0200\r\n"
         "Message-ID: <relay-test-" + std::to_string(++serial) + "@quill.example>\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
         "Content-Transfer-Encoding: 7bit\r\n"
         "\r\n" + body;
}

class RelayClientTest : public ::testing::Test {
protected:
  // The authority is made once for the whole suite and held as a raw static pointer until
  // TearDownTestSuite deletes it. If the factory hands back an empty pointer, authority stays
  // null.
  static void SetUpTestSuite() { authority = MakeTestAuthority().release(); }
  static void TearDownTestSuite() {
    delete authority;
    authority = nullptr;
  }
  void SetUp() override {
    // Skips every test when there is no authority, even tests without TLS. Settings reads
    // authority->caFile for all of them, so it would otherwise dereference null.
    if (!authority) GTEST_SKIP() << "openssl could not make the test certificates";
  }

  // Returns the pointer even when the server did not start. EXPECT_TRUE only records the failure,
  // so each caller follows up with ASSERT_TRUE to stop.
  std::unique_ptr<TDeliveryPeer> Server(const QStringList& options = {}) {
    auto server = StartRelayServer(options);
    EXPECT_TRUE(server) << "relay_server.py did not start";
    return server;
  }
  // The sign-on name "client.example" is what the session checks look for after EHLO and HELO.
  // caFile names the test authority, so certificates it signed can be verified; one failure case
  // clears it.
  static TRelaySettings Settings(const TDeliveryPeer& server, TSmtpSecurity security = TSmtpSecurity::None) {
    TRelaySettings s;
    s.host = "127.0.0.1";
    s.port = server.port;
    s.security = security;
    s.signOn = "client.example";
    s.timeOutSeconds = 10;
    s.caFile = authority->caFile.toStdString();
    return s;
  }
  // Takes the settings by value and returns a changed copy. The default password matches the
  // "--auth jane:s3cret pass" option the servers are started with, so passing another password
  // produces a refused login.
  static TRelaySettings WithLogin(TRelaySettings s, const std::string& password = "s3cret pass") {
    s.authentication = true;
    s.accountName = "jane";
    s.password = password;
    return s;
  }
  // The error a connection attempt ends with; fails the test when it succeeds.
  static ERelayError ConnectError(const TRelaySettings& settings) {
    // CheckRelayServer signals failure by throwing ERelayError, which is returned by copy.
    try {
      CheckRelayServer(settings);
    } catch (const ERelayError& error) {
      return error;
    }
    ADD_FAILURE() << "the connection was made";
    // A dummy error so the caller can carry on after ADD_FAILURE; its later expectations then fail
    // as well.
    return ERelayError(TRelayStep::Connect, 0, "");
  }

  static inline TTestAuthority* authority = nullptr;
};

TEST_F(RelayClientTest, MessagesShareOneConnectionWithRsetBetween) {
  auto server = Server();
  ASSERT_TRUE(server);
  TRelayClient client(Settings(*server));
  // Connects once up front. Each Send afterwards reuses the open connection, which
  // ConnectionsOpened() == 1 confirms below.
  client.Connect();
  // The second body holds lines starting with one dot, two dots and a lone dot. The third has a
  // bare LF, a bare CR and no final line break.
  const std::string bodies[] = {
      "Dear editor,\r\n\r\nour news.\r\n",
      ".a line that starts with a dot\r\n..and one with two\r\n.\r\nthe dot above is a line\r\n",
      "bare LF\nbare CR\rend without a break",
  };
  for (int i = 0; i < 3; ++i) {
    const TRelayResult result = client.Send("press@quill.example", "reader" + std::to_string(i) + "@news.example",
                                            TestMessage("reader" + std::to_string(i) + "@news.example",
                                                        "News " + std::to_string(i), bodies[i]));
    EXPECT_TRUE(result.Sent()) << result.error;
    EXPECT_EQ(RelayStatusText(result), "Successfully Sent.");
  }
  client.Disconnect();
  EXPECT_EQ(client.ConnectionsOpened(), 1);

  const QJsonArray messages = RelayMessages(*server, 3);
  ASSERT_EQ(messages.size(), 3);
  // What Python reads back. CRLF and the bare CR both become LF, and a final break is added. Every
  // dot line comes back exactly as written, so any dot handling on the wire must undo cleanly.
  const char* expected[] = {
      "Dear editor,\n\nour news.\n",
      ".a line that starts with a dot\n..and one with two\n.\nthe dot above is a line\n",
      "bare LF\nbare CR\nend without a break\n",
  };
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(messages[i]["to"].toArray()[0].toString(), QString("<reader%1@news.example>").arg(i));
    EXPECT_EQ(messages[i]["body"].toString().toStdString(), expected[i]);
  }
  const QStringList events = RelayEvents(*server);
  EXPECT_EQ(CountEvents(events, "open"), 1);
  const QByteArray session = RelaySessions(*server);
  // The session log opens with EHLO, then NOOP, then the first MAIL FROM, all on the one
  // connection.
  EXPECT_TRUE(session.startsWith("EHLO client.example\r\nNOOP\r\nMAIL FROM:<press@quill.example>")) << session.left(200).toStdString();
  // Two messages follow an earlier one, so RSET appears twice and never before the first message.
  EXPECT_EQ(session.count("\r\nRSET\r\n"), 2);  // before the second and the third message
  EXPECT_TRUE(session.endsWith("QUIT\r\n"));
}

TEST_F(RelayClientTest, HeloWhenEhloIsRefused) {
  auto server = Server({"--refuse-ehlo"});
  ASSERT_TRUE(server);
  TRelayClient client(Settings(*server));
  // No explicit Connect here: Send opens the connection itself when none is open.
  EXPECT_TRUE(client.Send("press@quill.example", "a@news.example", TestMessage("a@news.example", "Hi", "x\r\n")).Sent());
  client.Disconnect();
  // Asks for one message before the session log is read; the result is not used.
  RelayMessages(*server, 1);
  EXPECT_TRUE(RelaySessions(*server).contains("EHLO client.example\r\nHELO client.example\r\n"));
}

// STARTTLS and SSL/TLS, each with and without a login: the message goes over TLS, the login
// after TLS (the server offers it only there).
TEST_F(RelayClientTest, StartTlsAndSslTlsCarryTheMessageAndTheLogin) {
  const struct { const char* name; TSmtpSecurity security; const char* mode; bool login; } cases[] = {
      {"STARTTLS", TSmtpSecurity::StartTls, "--starttls", false},
      {"STARTTLS with login", TSmtpSecurity::StartTls, "--starttls", true},
      {"SSL/TLS", TSmtpSecurity::SslTls, "--implicit-tls", false},
      {"SSL/TLS with login", TSmtpSecurity::SslTls, "--implicit-tls", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The mode flag is followed by the certificate and key the server presents.
    QStringList options = {c.mode, authority->cert, authority->key};
    // With this option the server offers login only over TLS, so the login cases also prove the
    // login came after TLS.
    if (c.login) options << "--auth" << "jane:s3cret pass";
    auto server = Server(options);
    ASSERT_TRUE(server);
    TRelaySettings settings = Settings(*server, c.security);
    if (c.login) settings = WithLogin(settings);
    TRelayClient client(settings);
    client.Connect();
    for (int i = 0; i < 2; ++i) {
      const TRelayResult result =
          client.Send("press@quill.example", "reader@news.example", TestMessage("reader@news.example", "Secure", "hello\r\n"));
      EXPECT_TRUE(result.Sent()) << result.error;
    }
    client.Disconnect();
    RelayMessages(*server, 2);
    const QStringList events = RelayEvents(*server);
    EXPECT_EQ(CountEvents(events, "open"), 1);
    EXPECT_EQ(CountEvents(events, "message"), 2);
    // Only STARTTLS upgrades an open connection and logs a "tls" event. SSL/TLS is encrypted from
    // the start, so it logs none.
    EXPECT_EQ(CountEvents(events, "tls"), c.security == TSmtpSecurity::StartTls ? 1 : 0);
    EXPECT_EQ(CountEvents(events, "auth"), c.login ? 1 : 0);
    const QByteArray session = RelaySessions(*server);
    if (c.security == TSmtpSecurity::StartTls) {
      // Nothing but EHLO and STARTTLS in clear; EHLO again over TLS.
      EXPECT_TRUE(session.startsWith("EHLO client.example\r\nSTARTTLS\r\nEHLO client.example\r\n")) << session.left(80).toStdString();
    }
  }
}

// Every way TLS can fail ends with a Security error that says what failed, before any command
// of the mail transaction: nothing falls back to clear text.
TEST_F(RelayClientTest, ASecureConnectionThatFailsIsRefusedClearly) {
  struct TCase {
    const char* name;
    TSmtpSecurity security;
    QStringList serverOptions;
    bool trustTestAuthority;
    const char* says;
  };
  // Each case pairs a server setup with the text the error must contain. trustTestAuthority false
  // drops the test authority, leaving only the system's authorities.
  const TCase cases[] = {
      {"server without STARTTLS", TSmtpSecurity::StartTls, {}, true, "does not offer STARTTLS"},
      {"certificate of an unknown authority", TSmtpSecurity::StartTls,
       {"--starttls", authority->strangerCert, authority->key}, true, "could not be verified"},
      {"certificate for another name", TSmtpSecurity::StartTls,
       {"--starttls", authority->otherNameCert, authority->key}, true, "could not be verified"},
      {"the test authority is not among the system's", TSmtpSecurity::StartTls,
       {"--starttls", authority->cert, authority->key}, false, "could not be verified"},
      {"SMTPS certificate of an unknown authority", TSmtpSecurity::SslTls,
       {"--implicit-tls", authority->strangerCert, authority->key}, true, "could not be verified"},
      {"SSL/TLS against a server that speaks clear text", TSmtpSecurity::SslTls, {}, true,
       "No secure connection could be made"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every server allows login in clear. If the client fell back to clear text after TLS failed,
    // an AUTH would appear in the session, which the checks below exclude.
    auto server = Server(c.serverOptions + QStringList{"--auth", "jane:s3cret pass", "--auth-in-clear"});
    ASSERT_TRUE(server);
    TRelaySettings settings = WithLogin(Settings(*server, c.security));
    if (!c.trustTestAuthority) settings.caFile.clear();
    const ERelayError error = ConnectError(settings);
    EXPECT_EQ(error.Step(), TRelayStep::Security);
    EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    // For Security errors the check message is the error text itself. Login and Connect errors get
    // fixed texts instead, as the tests below show.
    EXPECT_EQ(RelayCheckMessage(error), error.what());

    // A fresh client's Send meets the same failure. It fails as temporary, with the same text
    // prefixed by "Failed: ".
    TRelayClient client(settings);
    const TRelayResult result =
        client.Send("press@quill.example", "reader@news.example", TestMessage("reader@news.example", "x", "x\r\n"));
    EXPECT_FALSE(result.Sent());
    EXPECT_TRUE(result.temporary);  // never offered: the recipient stays for a later try
    EXPECT_EQ(RelayStatusText(result), "Failed: " + std::string(error.what()));
    client.Disconnect();

    // Polls until every opened connection has closed, so the session log read next is complete.
    WaitUntil([&] { return CountEvents(RelayEvents(*server), "close") == CountEvents(RelayEvents(*server), "open"); });
    const QByteArray session = RelaySessions(*server);
    EXPECT_FALSE(session.contains("AUTH")) << session.toStdString();
    EXPECT_FALSE(session.contains("MAIL FROM")) << session.toStdString();
    EXPECT_EQ(CountEvents(RelayEvents(*server), "message"), 0);
  }
}

// LOGIN whenever the server offers it; PLAIN when it offers only that (the client learns it on
// the first connection, which ends, and logs in by PLAIN from then on).
TEST_F(RelayClientTest, LoginByLoginOrElsePlain) {
  // With only PLAIN offered, the first connection ends once the client learns this. The second
  // connection logs in, which gives two connections.
  const struct { const char* mechanisms; const char* used; int connections; } cases[] = {
      {"LOGIN,PLAIN", "LOGIN", 1}, {"PLAIN", "PLAIN", 2}, {"LOGIN", "LOGIN", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mechanisms);
    auto server = Server({"--auth", "jane:s3cret pass", "--auth-in-clear", "--mechanisms", c.mechanisms});
    ASSERT_TRUE(server);
    TRelayClient client(WithLogin(Settings(*server)));
    for (int i = 0; i < 2; ++i)
      EXPECT_TRUE(client.Send("press@quill.example", "a@news.example", TestMessage("a@news.example", "x", "x\r\n")).Sent());
    client.Disconnect();
    EXPECT_EQ(client.ConnectionsOpened(), c.connections);
    RelayMessages(*server, 2);
    const QStringList events = RelayEvents(*server);
    EXPECT_EQ(CountEvents(events, "auth"), 1);
    // Each auth event names the connection number, the mechanism and the account. For PLAIN it
    // must be on connection 2.
    EXPECT_TRUE(events.contains(QString("auth %1 %2 jane").arg(c.connections).arg(c.used))) << events.join('|').toStdString();
  }
}

// A login that was asked for and did not happen stops everything before MAIL FROM.
TEST_F(RelayClientTest, ALoginThatFailsIsRefusedBeforeTheMailTransaction) {
  struct TCase {
    const char* name;
    QStringList serverOptions;
    std::string password;
    const char* says;
  };
  // The third server offers AUTH only after STARTTLS. The settings keep security None, so no login
  // is ever offered.
  const TCase cases[] = {
      {"wrong password", {"--auth", "jane:s3cret pass", "--auth-in-clear"}, "guess", "refused the login: 535"},
      {"server offers no login", {}, "s3cret pass", "offers no login"},
      {"login only after STARTTLS, which is not chosen", {"--auth", "jane:s3cret pass", "--starttls", authority->cert, authority->key},
       "s3cret pass", "offers no login on a connection without STARTTLS or SSL/TLS"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = Server(c.serverOptions);
    ASSERT_TRUE(server);
    const TRelaySettings settings = WithLogin(Settings(*server), c.password);
    const ERelayError error = ConnectError(settings);
    EXPECT_EQ(error.Step(), TRelayStep::Login);
    EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    // The same fixed text is expected for every case, whatever caused the login to fail.
    EXPECT_EQ(RelayCheckMessage(error),
              "Authentication error. Check the connection and the accuracy of fillng in the Account Name and "
              "Password fields.");
    TRelayClient client(settings);
    const TRelayResult result =
        client.Send("press@quill.example", "a@news.example", TestMessage("a@news.example", "x", "x\r\n"));
    EXPECT_FALSE(result.Sent());
    // A failed login leaves the send temporary, so the recipient can be tried again later.
    EXPECT_TRUE(result.temporary);
    client.Disconnect();
    WaitUntil([&] { return CountEvents(RelayEvents(*server), "close") == CountEvents(RelayEvents(*server), "open"); });
    EXPECT_FALSE(RelaySessions(*server).contains("MAIL FROM"));
  }
}

TEST_F(RelayClientTest, ServerWithoutLoginAndNoneAskedSendsInClear) {
  // The server offers STARTTLS, but with security None the client must not take it up.
  auto server = Server({"--starttls", authority->cert, authority->key});
  ASSERT_TRUE(server);
  TRelayClient client(Settings(*server, TSmtpSecurity::None));
  EXPECT_TRUE(client.Send("press@quill.example", "a@news.example", TestMessage("a@news.example", "x", "x\r\n")).Sent());
  client.Disconnect();
  RelayMessages(*server, 1);
  EXPECT_FALSE(RelaySessions(*server).contains("STARTTLS"));  // None means none
}

// Refused, deferred and cut-off recipients: each gets its result and text, and the next message
// on the same client still goes out.
TEST_F(RelayClientTest, RecipientResults) {
  auto server = Server({"--reject-rcpt", "gone@news.example", "--tempfail-rcpt", "busy@news.example",
                        "--drop-at-rcpt", "cut@news.example"});
  ASSERT_TRUE(server);
  TRelayClient client(Settings(*server));
  // A successful recipient follows each failure to show the client keeps working. After the
  // cut-off, ok3 can only go out on a new connection. A code of -1 marks the case where a socket
  // error number is expected instead of a reply code.
  const struct { const char* to; int code; bool temporary; const char* text; } cases[] = {
      {"gone@news.example", 550, false, "Failed: Mailbox unavailable"},
      {"ok1@news.example", 0, false, "Successfully Sent."},
      {"busy@news.example", 451, true, "Failed: 451 4.3.0 Mailbox busy, try again later"},
      {"ok2@news.example", 0, false, "Successfully Sent."},
      {"cut@news.example", -1, true, "Failed: The connection to the mail server was lost: "},
      {"ok3@news.example", 0, false, "Successfully Sent."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const TRelayResult result = client.Send("press@quill.example", c.to, TestMessage(c.to, "x", "x\r\n"));
    if (c.code >= 0)
      EXPECT_EQ(result.code, c.code);
    else
      EXPECT_GT(result.code, 10000) << "a socket error number";
    EXPECT_EQ(result.temporary, c.temporary);
    // rfind(text, 0) == 0 checks for a prefix only. For the cut-off the text continues with the
    // socket's own message.
    EXPECT_EQ(RelayStatusText(result).rfind(c.text, 0), 0u) << RelayStatusText(result);
  }
  client.Disconnect();
  // Only the three ok recipients reach the server; the refused, deferred and cut-off ones deliver
  // nothing.
  const QJsonArray messages = RelayMessages(*server, 3);
  ASSERT_EQ(messages.size(), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(messages[i]["to"].toArray()[0].toString(), QString("<ok%1@news.example>").arg(i + 1));
}

TEST_F(RelayClientTest, NoServerListening) {
  // A port with no listener, so the connection attempt is refused.
  const quint16 port = FreeTcpPort();
  TRelaySettings settings;
  settings.host = "127.0.0.1";
  settings.port = port;
  settings.timeOutSeconds = 5;
  const ERelayError error = ConnectError(settings);
  EXPECT_EQ(error.Step(), TRelayStep::Connect);
  // The check error and a later Send report the same code. The check message is a fixed text, not
  // the error's own text.
  EXPECT_EQ(error.Code(), 10061);
  EXPECT_EQ(RelayCheckMessage(error),
            "Cannot connect to the mail server. Check the connection and the accuracy of filling in the  Local SMTP "
            "server and SMTP port fields.");
  TRelayClient client(settings);
  // A bare message is enough here, because nothing is ever sent.
  const TRelayResult result = client.Send("press@quill.example", "a@news.example", "Subject: x\r\n\r\nx\r\n");
  EXPECT_EQ(result.code, 10061);
  EXPECT_TRUE(result.temporary);
  EXPECT_EQ(RelayStatusText(result).rfind("Failed: The mail server 127.0.0.1 port " + std::to_string(port) +
                                              " could not be reached: ",
                                          0),
            0u)
      << RelayStatusText(result);
}

TEST_F(RelayClientTest, AddressesWithALineBreakAreRefusedWithoutConnecting) {
  TRelaySettings settings;
  settings.host = "127.0.0.1";
  settings.port = FreeTcpPort();
  TRelayClient client(settings);
  // The embedded CRLF would add a second RCPT command. The client refuses it with code -4, and the
  // failure is not temporary.
  const TRelayResult rcpt = client.Send("press@quill.example", "a@news.example\r\nRCPT TO:<b@x.example>", "x");
  EXPECT_EQ(rcpt.code, -4);
  EXPECT_FALSE(rcpt.temporary);
  EXPECT_EQ(RelayStatusText(rcpt), "Failed: Could not perform the RCPT command");
  // A lone LF in the sender is enough for the MAIL FROM refusal, code -5.
  const TRelayResult from = client.Send("press@quill.example\n", "a@news.example", "x");
  EXPECT_EQ(from.code, -5);
  EXPECT_EQ(RelayStatusText(from), "Failed: Could not perform the MAILFROM command");
  // Neither refusal opened a connection, so the address check comes before connecting.
  EXPECT_EQ(client.ConnectionsOpened(), 0);
}

TEST(RelaySettings, FromThePreferences) {
  TPreferences p;
  p.smtpHost = "  mail.example.net ";
  p.smtpPort = " 587 ";
  p.smtpSecurity = TSmtpSecurity::StartTls;
  p.authentication = true;
  p.accountName = " jane ";
  // Host, port and account name lose their surrounding blanks; the password keeps them.
  p.password = " pass word ";
  p.timeOutSeconds = 45;
  const TRelaySettings s = RelaySettingsFromPreferences(p);
  EXPECT_EQ(s.host, "mail.example.net");
  EXPECT_EQ(s.port, 587);
  EXPECT_EQ(s.security, TSmtpSecurity::StartTls);
  EXPECT_TRUE(s.authentication);
  EXPECT_EQ(s.accountName, "jane");
  EXPECT_EQ(s.password, " pass word ");  // passwords may hold blanks
  EXPECT_EQ(s.timeOutSeconds, 45);
  // Each port text that is not a whole number throws EConvertError with the text quoted in the
  // message.
  for (const char* port : {"25x", "", "twenty-five"}) {
    p.smtpPort = port;
    try {
      RelaySettingsFromPreferences(p);
      ADD_FAILURE() << port;
    } catch (const EConvertError& error) {
      EXPECT_EQ(std::string(error.what()), "'" + std::string(port) + "' is not a valid integer value");
    }
  }
}

// A message taken from the delivery message source: the client's header block, then the body
// lines; it parses strictly and carries what the input says.
TEST_F(RelayClientTest, MessageFromTheDeliveryMessageSource) {
  auto server = Server();
  ASSERT_TRUE(server);
  TPlainMessageSource source;
  TMessageInput input;
  input.address = "reader@news.example";
  input.headerFrom = "<press@quill.example>";
  input.headerTo = "reader@news.example";
  input.subject = "Our news";
  input.charSet = "iso-8859-1";
  input.contentType = ctHTML;
  // A line starting with a dot and a 1200-character line. The longest-line check below shows
  // nothing over 998 characters reaches the server.
  input.body = {"<p>Hello</p>", ".dot", std::string(1200, 'x')};
  const std::string text = RelayMessageText(source, input);
  TRelayClient client(Settings(*server));
  EXPECT_TRUE(client.Send("press@quill.example", input.address, text).Sent());
  client.Disconnect();
  const QJsonArray messages = RelayMessages(*server, 1);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0]["headers"]["Subject"].toString(), "Our news");
  EXPECT_EQ(messages[0]["content_type"].toString(), "text/html");
  EXPECT_LE(messages[0]["longest_line"].toInt(), 998);
  EXPECT_TRUE(messages[0]["body"].toString().startsWith("<p>Hello</p>\n.dot\n"));

  // A CRLF in the subject would start a Bcc header. RelayMessageText throws instead of writing it.
  input.subject = "two\r\nBcc: x@evil.example";
  EXPECT_THROW(RelayMessageText(source, input), EQuillcastError);
}

}  // namespace

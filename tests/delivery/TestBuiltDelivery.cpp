// Direct delivery with built messages, end to end: the engine with TBuiltMessageSource hands its
// messages to aiosmtpd recorders on port 25 of 127.0.0.x (found through the scripted DNS
// responder). What arrives is judged by Python: email.policy.strict, python3-dkim against the
// test key, the longest line; the recorder tells whether the session was encrypted. Exchangers
// that offer no STARTTLS, break the handshake or refuse EHLO still get every message.
#include "DeliveryPeers.h"
#include "delivery/BuiltMessageSource.h"
#include "delivery/DeliveryEngine.h"
#include "delivery/DkimSigner.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "support/ExpectError.h"
#include <map>
#include <thread>

namespace {

// A DKIM key made once for the whole test program, and its signer.
struct TTestKey {
  QTemporaryDir folder;
  std::string file = folder.filePath("dkim.pem").toStdString();
  bool made = RunProgram("openssl", {"genrsa", "-out", QString::fromStdString(file), "2048"}) == 0;
};
const TTestKey& TestKey() {
  static const TTestKey key;
  return key;
}
const char* const DkimName = "press2026._domainkey.acme.example";

// One mailing with its results.
struct TRun {
  TSmtpRelayServer engine;
  std::map<int, std::vector<int>> results;
  bool finished = false;

  TRun(const std::string& dns, const std::vector<std::string>& addresses,
       std::shared_ptr<TMessageSource> source) {
    engine.SetDns(dns);
    engine.SetFrom("press@acme.example");
    engine.SetHeaderFrom("<press@acme.example>");
    engine.SetSignon("quill.example");
    engine.SetRetryDelays({});
    engine.SetConnections(3);
    std::vector<TDeliveryRecipient> recipients;
    for (size_t i = 0; i < addresses.size(); ++i)
      recipients.push_back({addresses[i], 100 + static_cast<int>(i)});
    engine.SetRecipients(recipients);
    engine.SetMessageSource(std::move(source));
    engine.OnEMailProcessed = [this](TSmtpRelayServer*, int index, int error) {
      results[index].push_back(error);
    };
    engine.OnFinished = [this](TSmtpRelayServer*, bool) { finished = true; };
  }
  bool Run() {
    engine.Start();
    if (!WaitUntil([&] { return finished; }, 60000)) return false;
    ProcessEventsFor(200);
    return true;
  }
};

// The messages the recorder received, as check_messages.py reads them (waits for `count`).
QJsonArray Received(const TDeliveryPeer& recorder, int count, const std::string& publicKey = {}) {
  QStringList options;
  if (!publicKey.empty()) options << "--dkim" << QString(DkimName) + "=" + QString::fromStdString(publicKey);
  return CheckedMessages(recorder, count, options);
}

// The sessions of a recorder in the order they were opened, each as its raw bytes.
std::vector<QByteArray> Sessions(const TDeliveryPeer& recorder) {
  std::vector<QByteArray> sessions;
  for (int n = 1;; ++n) {
    QFile file(recorder.folder.filePath(QString("session-%1.raw").arg(n)));
    if (!file.open(QIODevice::ReadOnly)) return sessions;
    sessions.push_back(file.readAll());
  }
}

QJsonArray Mx(const QString& owner, const QString& exchange) { return {owner, "MX", 10, exchange}; }
QJsonObject Answers(const QJsonArray& record) { return QJsonObject{{"answers", QJsonArray{record}}}; }

#define CLAIM_HOST(var)           \
  auto var = ClaimLoopbackHost(); \
  if (!var) GTEST_SKIP() << "port 25 of 127.0.0.x cannot be bound (tests run as root in CI)"

TMessageInput Input(const std::string& subject, std::vector<std::string> body,
                    TContentType type = ctPlainText) {
  TMessageInput input;
  input.recipientIndex = 0;
  input.tag = 42;
  input.address = "editor@daily.example";
  input.envelopeFrom = "press@acme.example";
  input.headerFrom = "<press@acme.example>";
  input.headerTo = "editor@daily.example";
  input.subject = subject;
  input.charSet = "iso-8859-1";
  input.contentType = type;
  input.body = std::move(body);
  return input;
}

std::string Text(TDeliveryMessage& message, std::vector<std::string>* headers = nullptr) {
  std::vector<std::string> block = {"From: replaced", "Subject: replaced"};
  message.Headers(block);
  if (headers) *headers = block;
  std::string text;
  for (const std::string& line : block) text += line + "\n";
  text += "\n";
  for (std::string line; message.NextLine(line);) text += line + "\n";
  return text;
}

}  // namespace

// The source alone: it replaces the client's header block, asks for merge values only when a
// placeholder is there (with the recipient's tag), and refuses what it cannot build.
TEST(BuiltDelivery, TheSourceBuildsEachMessageAndAsksForMergeValuesOnlyWhenNeeded) {
  auto source = std::make_shared<TBuiltMessageSource>();
  EXPECT_FALSE(source->ClientAttaches());
  std::vector<int> asked;
  source->SetMergeValues([&](int tag) {
    asked.push_back(tag);
    return TMergeValues{"Ann", "Lee", "Daily & Co"};
  });

  std::vector<std::string> headers;
  const std::string plain = Text(*source->Message(Input("Plain news", {"No fields here."})), &headers);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(headers.front(), "From: press@acme.example");
  EXPECT_NE(std::find(headers.begin(), headers.end(), "To: editor@daily.example"), headers.end());
  EXPECT_NE(std::find(headers.begin(), headers.end(),
                      "List-Unsubscribe: <mailto:press@acme.example?subject=unsubscribe>"),
            headers.end());
  EXPECT_EQ(std::count_if(headers.begin(), headers.end(),
                          [](const std::string& h) { return h.find("replaced") != std::string::npos; }),
            0);
  EXPECT_NE(plain.find("\n\nNo fields here.\n"), std::string::npos);

  const std::string merged =
      Text(*source->Message(Input("For {FirstName} {LastName}", {"Dear {firstname},", "{MediaName}"})));
  EXPECT_EQ(asked, std::vector<int>{42});
  EXPECT_NE(merged.find("Subject: For Ann Lee\n"), std::string::npos);
  EXPECT_NE(merged.find("\n\nDear Ann,\nDaily & Co\n"), std::string::npos);

  // HTML: the body gets escaped values, the plain-text alternative the values as they are.
  source->SetPlainText({"Dear {FirstName} of {MediaName},"});
  const std::string html = Text(*source->Message(Input("News", {"<p>{MediaName}</p>"}, ctHTML)));
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_NE(html.find("Dear Ann of Daily & Co,"), std::string::npos);
  EXPECT_NE(html.find("<p>Daily &amp; Co</p>"), std::string::npos);

  // Without a lookup a placeholder leaves no trace; another return address can be set.
  auto bare = std::make_shared<TBuiltMessageSource>();
  bare->SetReturnAddress("remove@acme.example");
  const std::string empty = Text(*bare->Message(Input("Hello {FirstName}, news", {"Hi {FirstName}!"})));
  EXPECT_NE(empty.find("Subject: Hello, news\n"), std::string::npos);
  EXPECT_NE(empty.find("\n\nHi!\n"), std::string::npos);
  EXPECT_NE(empty.find("<mailto:remove@acme.example?subject=unsubscribe>"), std::string::npos);

  // Refusals: what the builder refuses, attachments; the engine refuses attachments at Start.
  TMessageInput broken = Input("Two\r\nlines", {});
  EXPECT_EQ(Refusal([&] { source->Message(broken); }), "Subject contains a line break");
  TMessageInput attached = Input("News", {});
  attached.attachments = {"/etc/hostname"};
  EXPECT_EQ(Refusal([&] { source->Message(attached); }), "Built messages carry no attachments");
  TSmtpRelayServer engine;
  engine.SetFrom("press@acme.example");
  engine.SetDns("127.0.0.1:1");
  engine.SetMessageSource(source);
  engine.SetAttachments({"/etc/hostname"});
  EXPECT_EQ(Refusal([&] { engine.Start(); }), "The message source sends no attachments");
  EXPECT_FALSE(engine.Busy());
}

// Signatures are made on other threads; a message waiting for one is told on its own thread,
// and never once it is gone. A source may go while signatures are still being made.
TEST(BuiltDelivery, SignaturesAreMadeAsideAndReportedOnTheAskingThread) {
  ASSERT_TRUE(TestKey().made) << "openssl could not make a key";
  const auto signer = TDkimSigner::FromSettings({"acme.example", "press2026", TestKey().file});
  auto source = std::make_shared<TBuiltMessageSource>(signer);
  EXPECT_EQ(source->Signer(), signer);

  std::vector<std::unique_ptr<TDeliveryMessage>> kept, dropped;
  int keptCalls = 0, droppedCalls = 0, keptWaiting = 0;
  bool otherThread = false;
  const std::thread::id self = std::this_thread::get_id();
  for (int i = 0; i < 20; ++i) {
    auto message = source->Message(Input("News " + std::to_string(i), {"Body " + std::to_string(i)}));
    if (!message->WhenReady([&] {
          ++keptCalls;
          otherThread |= std::this_thread::get_id() != self;
        }))
      ++keptWaiting;
    kept.push_back(std::move(message));
    auto gone = source->Message(Input("Gone", {"Never sent"}));
    gone->WhenReady([&] { ++droppedCalls; });
    gone.reset();  // before its signature is made, most likely
  }
  ASSERT_TRUE(WaitUntil([&] { return keptCalls == keptWaiting; }, 20000));
  ProcessEventsFor(200);
  EXPECT_EQ(keptCalls, keptWaiting);  // once each
  EXPECT_EQ(droppedCalls, 0);
  EXPECT_FALSE(otherThread);
  for (auto& message : kept) {
    EXPECT_TRUE(message->WhenReady([] {}));
    std::vector<std::string> headers;
    message->Headers(headers);
    ASSERT_FALSE(headers.empty());
    EXPECT_EQ(
        headers.front().rfind("DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=acme.example;", 0), 0u)
        << headers.front();
  }
  // Messages whose header block is asked for at once (no WhenReady) are signed all the same.
  auto direct = source->Message(Input("At once", {"Now"}));
  std::vector<std::string> headers;
  direct->Headers(headers);
  EXPECT_EQ(headers.front().rfind("DKIM-Signature:", 0), 0u);
  std::string line;
  EXPECT_TRUE(direct->NextLine(line));
  EXPECT_EQ(line, "Now");

  // The source goes with signatures still to make; the messages still made go with it.
  for (int i = 0; i < 30; ++i) dropped.push_back(source->Message(Input("Late", {"Late"})));
  source.reset();
  dropped.clear();
  ProcessEventsFor(100);
}

// Plain and HTML releases with merge fields, signed, to an exchanger that offers STARTTLS:
// every message is encrypted on the way, parses without a defect, verifies, and carries the
// recipient's own values.
TEST(BuiltDelivery, SignedMessagesWithMergeFieldsArriveEncryptedAndParseStrictly) {
  ASSERT_TRUE(TestKey().made) << "openssl could not make a key";
  auto certificate = MakeTestCertificate();
  ASSERT_TRUE(certificate) << "openssl could not make a certificate";
  CLAIM_HOST(host);
  const auto signer = TDkimSigner::FromSettings({"acme.example", "press2026", TestKey().file});
  ASSERT_TRUE(signer);

  std::string longLine;
  while (longLine.size() < 2500)
    longLine += "a long paragraph of the release " + std::to_string(longLine.size()) + " ";
  const std::map<int, TMergeValues> records = {
      {100, {"Ann", "Lee", "Daily Planet"}},
      {101, {"Jos\xe9", "M\xfcller", "Le Journal & Co"}},  // Latin-1 and a character HTML escapes
      {102, {"", "", ""}},                                 // a record without names
  };
  const struct {
    TContentType type;
    std::vector<std::string> body;
  } formats[] = {
      {ctPlainText,
       {"Dear {FirstName} {LastName},", "", "news for {MediaName}.", longLine, ".a line with a dot"}},
      {ctHTML,
       {"<p>Dear {FirstName} {LastName},</p>", "<p>news for {MediaName}.</p>", "<p>" + longLine + "</p>"}},
  };
  for (const auto& format : formats) {
    auto recorder = StartRecorderAt(host->address, {"--starttls", certificate->cert, certificate->key});
    ASSERT_TRUE(recorder);
    auto dns = StartDnsZone(
        QJsonDocument(QJsonObject{{"news.test MX", Answers(Mx("news.test", host->address))}}).toJson());
    ASSERT_TRUE(dns);
    auto source = std::make_shared<TBuiltMessageSource>(signer);
    source->SetPlainText({"Dear {FirstName} {LastName},", "", "news for {MediaName}."});
    source->SetMergeValues([&](int tag) { return records.at(tag); });
    TRun run("127.0.0.1:" + std::to_string(dns->port), {"ann@news.test", "jose@news.test", "desk@news.test"},
             source);
    run.engine.SetSubject("News for {FirstName} at {MediaName}");
    run.engine.SetContentType(format.type);
    run.engine.SetBody(format.body);
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.results, (std::map<int, std::vector<int>>{{0, {0}}, {1, {0}}, {2, {0}}}));

    const QJsonArray messages = Received(*recorder, 3, signer->PublicKey());
    ASSERT_EQ(messages.size(), 3);
    const std::map<QString, std::pair<QString, QString>> expected = {
        {"<ann@news.test>", {"News for Ann at Daily Planet", "Dear Ann Lee,\n\nnews for Daily Planet."}},
        {"<jose@news.test>",
         {QString::fromLatin1("News for Jos\xe9 at Le Journal & Co"),
          QString::fromLatin1("Dear Jos\xe9 M\xfcller,\n\nnews for Le Journal & Co.")}},
        {"<desk@news.test>", {"News for at", "Dear,\n\nnews for."}},
    };
    for (const QJsonValue& value : messages) {
      const QJsonObject message = value.toObject();
      const QString to = message["to"].toArray().first().toString();
      ASSERT_FALSE(message.contains("error"))
          << to.toStdString() << ": " << message["error"].toString().toStdString();
      EXPECT_EQ(message["dkim"].toString(), "pass") << to.toStdString();
      EXPECT_TRUE(message["tls"].toString().startsWith("TLSv1.")) << to.toStdString();
      EXPECT_LE(message["longest_line"].toInt(), 998);
      const QJsonObject headers = message["headers"].toObject();
      EXPECT_EQ(headers["Subject"].toString(), expected.at(to).first);
      EXPECT_EQ(headers["From"].toString(), "press@acme.example");
      EXPECT_EQ(headers["List-Unsubscribe"].toString(), "<mailto:press@acme.example?subject=unsubscribe>");
      const QString text = message["body"].toString();  // the plain text, or the HTML's text part
      EXPECT_TRUE(text.startsWith(expected.at(to).second))
          << to.toStdString() << ": " << text.left(200).toStdString();
      EXPECT_FALSE(text.contains('{')) << text.left(200).toStdString();
      if (format.type == ctPlainText) {
        EXPECT_TRUE(text.contains(QString::fromStdString(longLine))) << "the long line arrives whole";
        EXPECT_TRUE(text.contains("\n.a line with a dot\n"));
      } else {
        const QJsonArray parts = message["parts"].toArray();
        ASSERT_EQ(parts.size(), 2);
        EXPECT_EQ(parts[0]["type"].toString(), "text/plain");
        EXPECT_EQ(parts[1]["type"].toString(), "text/html");
        const QString page = parts[1]["text"].toString();
        EXPECT_FALSE(page.contains('{'));
        if (to == "<jose@news.test>") {
          EXPECT_TRUE(page.contains("Le Journal &amp; Co")) << page.toStdString();
        }
        EXPECT_TRUE(page.contains(QString::fromStdString(longLine)));
      }
    }
  }
}

// Exchangers that break the TLS handshake get the message in clear on a new connection (and
// are not asked for TLS again in the run); one that offers no STARTTLS gets it in clear at once;
// one that refuses EHLO gets HELO.
TEST(BuiltDelivery, MessagesArriveInClearWhenTlsFailsOrIsNotOfferedAndAfterHelo) {
  auto certificate = MakeTestCertificate();
  ASSERT_TRUE(certificate) << "openssl could not make a certificate";
  CLAIM_HOST(garbageHost);
  CLAIM_HOST(closeHost);
  CLAIM_HOST(plainHost);
  CLAIM_HOST(oldHost);
  const QStringList tls = {"--starttls", certificate->cert, certificate->key};
  auto garbage = StartRecorderAt(garbageHost->address, tls + QStringList{"--break-tls", "garbage"});
  auto closing = StartRecorderAt(closeHost->address, tls + QStringList{"--break-tls", "close"});
  auto plain = StartRecorderAt(plainHost->address);
  auto old = StartRecorderAt(oldHost->address, {"--refuse-ehlo"});
  ASSERT_TRUE(garbage && closing && plain && old);
  const QJsonObject zone{{"garbage.test MX", Answers(Mx("garbage.test", garbageHost->address))},
                         {"close.test MX", Answers(Mx("close.test", closeHost->address))},
                         {"plain.test MX", Answers(Mx("plain.test", plainHost->address))},
                         {"old.test MX", Answers(Mx("old.test", oldHost->address))}};
  auto dns = StartDnsZone(QJsonDocument(zone).toJson());
  ASSERT_TRUE(dns);
  TRun run("127.0.0.1:" + std::to_string(dns->port),
           {"a@garbage.test", "b@close.test", "c@plain.test", "d@old.test", "e@garbage.test", "f@close.test"},
           std::make_shared<TBuiltMessageSource>());
  run.engine.SetConnections(2);
  run.engine.SetSubject("In clear");
  run.engine.SetBody({"A release sent in clear."});
  ASSERT_TRUE(run.Run());
  std::map<int, std::vector<int>> delivered;
  for (int i = 0; i < 6; ++i) delivered[i] = {0};
  EXPECT_EQ(run.results, delivered);

  for (TDeliveryPeer* broken : {garbage.get(), closing.get()}) {
    const QJsonArray messages = Received(*broken, 2);
    ASSERT_EQ(messages.size(), 2);
    for (const QJsonValue& message : messages) {
      EXPECT_FALSE(message.toObject().contains("error")) << message["error"].toString().toStdString();
      EXPECT_TRUE(message["tls"].isNull());
      EXPECT_EQ(message["body"].toString(), "A release sent in clear.\n");
    }
    // One failed handshake in the whole run: the first session; the later ones stay in clear.
    const std::vector<QByteArray> sessions = Sessions(*broken);
    ASSERT_GE(sessions.size(), 3u);
    EXPECT_TRUE(sessions[0].startsWith("EHLO quill.example\r\nSTARTTLS\r\n"))
        << sessions[0].left(200).toStdString();
    EXPECT_FALSE(sessions[0].contains("MAIL FROM"));
    for (size_t i = 1; i < sessions.size(); ++i) {
      EXPECT_TRUE(sessions[i].startsWith("EHLO quill.example\r\nMAIL FROM:<press@acme.example>\r\n"))
          << sessions[i].left(200).toStdString();
      EXPECT_FALSE(sessions[i].contains("STARTTLS"));
    }
  }
  const std::vector<QByteArray> clear = Sessions(*plain);
  ASSERT_EQ(clear.size(), 1u);
  EXPECT_TRUE(clear[0].startsWith("EHLO quill.example\r\nMAIL FROM:<press@acme.example>\r\n"));
  ASSERT_EQ(Received(*plain, 1).size(), 1);
  const std::vector<QByteArray> older = Sessions(*old);
  ASSERT_EQ(older.size(), 1u);
  EXPECT_TRUE(
      older[0].startsWith("EHLO quill.example\r\nHELO quill.example\r\nMAIL FROM:<press@acme.example>\r\n"));
  const QJsonArray oldMessages = Received(*old, 1);
  ASSERT_EQ(oldMessages.size(), 1);
  EXPECT_FALSE(oldMessages[0].toObject().contains("error"));
}

// A handshake that never ends counts as a failed one once the time-out has passed.
TEST(BuiltDelivery, AStalledHandshakeEndsInClearAfterTheTimeOut) {
  auto certificate = MakeTestCertificate();
  ASSERT_TRUE(certificate) << "openssl could not make a certificate";
  CLAIM_HOST(host);
  auto stalling = StartRecorderAt(
      host->address, {"--starttls", certificate->cert, certificate->key, "--break-tls", "stall"});
  ASSERT_TRUE(stalling);
  auto dns = StartDnsZone(
      QJsonDocument(QJsonObject{{"stall.test MX", Answers(Mx("stall.test", host->address))}}).toJson());
  ASSERT_TRUE(dns);
  TRun run("127.0.0.1:" + std::to_string(dns->port), {"a@stall.test"},
           std::make_shared<TBuiltMessageSource>());
  run.engine.SetTimeOut(1);
  run.engine.SetSubject("Patience");
  run.engine.SetBody({"Sent after the handshake stalled."});
  ASSERT_TRUE(run.Run());
  EXPECT_EQ(run.results, (std::map<int, std::vector<int>>{{0, {0}}}));
  const QJsonArray messages = Received(*stalling, 1);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0]["tls"].isNull());
  EXPECT_EQ(messages[0]["body"].toString(), "Sent after the handshake stalled.\n");
  const std::vector<QByteArray> sessions = Sessions(*stalling);
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_FALSE(sessions[0].contains("MAIL FROM"));
  EXPECT_FALSE(sessions[1].contains("STARTTLS"));
}

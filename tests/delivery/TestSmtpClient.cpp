// TSmtpCli against real servers on 127.0.0.1: the exact bytes of a message (aiosmtpd recorder),
// refusals (smtp-sink), connection failures, and reply handling (a scripted in-process server).
#include "DeliveryPeers.h"
#include "delivery/SmtpClient.h"
#include "delivery/TlsSocket.h"
#include "delivery/WSocket.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>

#include "support/ExpectError.h"
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using TDone = std::pair<int, int>;  // request kind, error

// One message the way a delivery worker sends it: Open, MailFrom, RcptTo, Data, Quit, each
// started from the previous request's OnRequestDone, stopping at the first failure.
struct TTransaction {
  // The client under test; its settings and handlers are all set by the constructor, so a test
  // only adds a body or overrides a setting before Run.
  TSmtpCli client;
  // Every OnRequestDone in arrival order as (request, error); a complete success equals Delivered,
  // and after a failure the last entry names the request that failed and its code.
  std::vector<TDone> done;
  // The message lines OnGetData hands out; line n of the callback is body[n - 1].
  std::vector<std::string> body;
  // Every OnDisplay text, so tests can check which lines the client echoed and which it kept
  // quiet.
  std::vector<std::string> trace;
  // Set by the first failing request or by Quit's completion; Run waits on it, and a test that
  // starts more requests by hand must reset it first.
  bool finished = false;

  explicit TTransaction(quint16 port) {
    client.SetHost("127.0.0.1");
    client.SetPort(std::to_string(port));
    client.SetSignOn("quill.example");
    client.SetFromName(" sender@example.com ");
    client.SetRcptName({"reader@example.net"});
    client.SetHdrFrom("Sender <sender@example.com>");
    client.SetHdrTo("reader@example.net");
    client.SetHdrSubject("News");
    client.OnDisplay = [this](TCustomSmtpClient*, const std::string& text) { trace.push_back(text); };
    // OnGetData counts from 1; once n passes the last line, more is set to false and the message
    // ends. With an empty body the first call (n = 1 > 0) already ends it, so no line is sent
    // before the closing dot.
    client.OnGetData = [this](TCustomSmtpClient*, int n, std::string& line, int, bool& more) {
      if (n > static_cast<int>(body.size()))
        more = false;
      else
        line = body[static_cast<size_t>(n - 1)];
    };
    // Open reports its completion as smtpConnect, and the recorded session shows HELO before MAIL
    // FROM, so the greeting is part of that request. Each success then starts the next request
    // from inside the notification, as a delivery worker does.
    client.OnRequestDone = [this](TCustomSmtpClient* c, TSmtpRequest request, int error) {
      done.emplace_back(request, error);
      // The first nonzero error ends the chain at once, so done never holds a request after the
      // one that failed.
      if (error != 0) {
        finished = true;
        return;
      }
      switch (request) {
        case smtpConnect: c->MailFrom(); break;
        case smtpMailFrom: c->RcptTo(); break;
        case smtpRcptTo: c->Data(); break;
        case smtpData: c->Quit(); break;
        // Quit, or any request kind this chain does not start, ends the transaction.
        default: finished = true;
      }
    };
  }
  // Open only starts the exchange and the rest arrives through events, so Run spins the event loop
  // with WaitUntil and returns whether finished was reached in time.
  bool Run() {
    client.Open();
    return WaitUntil([&] { return finished; });
  }
};

// The five results of a transaction in which every step succeeded, in the order the chain starts
// them.
const std::vector<TDone> Delivered = {{smtpConnect, 0}, {smtpMailFrom, 0}, {smtpRcptTo, 0}, {smtpData, 0}, {smtpQuit, 0}};

// A regular expression for everything the client sends from HELO up to the blank line after the
// headers. %1 is filled with raw regex text for the Content-Type, so callers escape it themselves.
// The Date has English names, a day without a leading zero and no time zone.
const char* HeaderPattern =
    "HELO quill\\.example\r\nMAIL FROM:<sender@example\\.com>\r\nRCPT TO:<reader@example\\.net>\r\nDATA\r\n"
    "From: Sender <sender@example\\.com>\r\nTo: reader@example\\.net\r\nSubject: News\r\nMime-Version: 1\\.0\r\n"
    "Content-Type: %1\r\n"
    "Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), [1-9]\\d? (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    "\\d{4} \\d\\d:\\d\\d:\\d\\d\r\n\r\n";

// The recorder writes what it received on its first connection to session-1.raw; each test uses a
// fresh recorder, so its one session is always number 1.
QByteArray RecordedSession(const TDeliveryPeer& recorder) {
  return WaitForFile(recorder.folder.filePath("session-1.raw"));
}

}  // namespace

// Checks the exact bytes of a plain-text message, including dot-stuffing: only a dot at the start
// of a line is doubled.
TEST(SmtpClient, SendsHeaderBlockAndDotStuffedBodyByteForByte) {
  // Each case pairs body lines with the exact text expected between the header block and the final
  // ".\r\n". Traced for the first case: "." becomes "..", ".hidden" becomes "..hidden", the empty
  // line stays a bare CR LF, and "end. " and "a.b" are unchanged because their dot is not first.
  struct TCase {
    std::vector<std::string> body;
    std::string wire;
  } cases[] = {
      {{"First line", ".", ".hidden", "", "end. ", "a.b"}, "First line\r\n..\r\n..hidden\r\n\r\nend. \r\na.b\r\n"},
      {{}, ""},
  };
  // A new recorder per case, so each case's session is the only one in its folder.
  for (const TCase& c : cases) {
    auto recorder = StartRecorder();
    ASSERT_TRUE(recorder) << "aiosmtpd recorder did not start";
    TTransaction mail(recorder->port);
    mail.body = c.body;
    ASSERT_TRUE(mail.Run());
    EXPECT_EQ(mail.done, Delivered);
    // Latin-1 maps each byte to one character, so the regex sees the wire bytes unchanged.
    const QString raw = QString::fromLatin1(RecordedSession(*recorder));
    // The body part is escaped so its dots match literally; with the anchors added below, no extra
    // byte anywhere in the session is allowed.
    const QString pattern = QString(HeaderPattern).arg("text/plain; charset=\"iso-8859-1\"") +
                            QRegularExpression::escape(QString::fromStdString(c.wire) + ".\r\nQUIT\r\n");
    EXPECT_TRUE(QRegularExpression("^" + pattern + "$").match(raw).hasMatch()) << raw.toStdString();
    // Commands and body lines are traced, header lines are not.
    EXPECT_NE(std::find(mail.trace.begin(), mail.trace.end(), "> MAIL FROM:<sender@example.com>"), mail.trace.end());
    // The header block is sent without being traced, unlike the commands.
    EXPECT_EQ(std::find(mail.trace.begin(), mail.trace.end(), "> Subject: News"), mail.trace.end());
    // The ".." entry shows body lines are traced after stuffing; an empty body has no such line to
    // find.
    if (!c.body.empty()) {
      EXPECT_NE(std::find(mail.trace.begin(), mail.trace.end(), "> .."), mail.trace.end());
    }
  }
}

// Sends an HTML body with four attachments and checks the MIME layout and that each base64 part
// decodes back to its file.
TEST(SmtpClient, AttachmentsTravelAsBase64PartsThatDecodeToTheFiles) {
  QTemporaryDir files;
  // A fixed seed makes the random file contents the same on every run.
  std::mt19937 random(7);
  // Lengths leave one byte, two bytes and no byte for the last base64 group (1000 = 333 * 3 + 1,
  // 1001 = 333 * 3 + 2), and one file is exactly one line of 45 bytes.
  const std::map<QString, int> sizes = {
      {"photo.bin", 1000}, {"report.pdf", 1001}, {"exact.dat", 45}, {"empty.txt", 0}};
  std::map<QString, QByteArray> contents;
  std::vector<std::string> paths;
  // Each name maps to its size in the map above; contents keeps the exact bytes for the decode
  // check at the end.
  for (const QString name : {"photo.bin", "report.pdf", "exact.dat", "empty.txt"}) {
    QByteArray bytes;
    // Only the low byte of each 32-bit draw is kept by the cast.
    for (int i = 0; i < sizes.at(name); ++i) bytes += static_cast<char>(random());
    QFile file(files.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    contents[name] = bytes;
    // Paths are padded with spaces, and a blank entry is added below, to exercise how
    // SetEmailFiles cleans its list; the count of 4 checked after shows the blank one was dropped.
    paths.push_back(QString(" %1 ").arg(files.filePath(name)).toStdString());
  }
  paths.insert(paths.begin() + 1, "  ");  // blank entries are skipped

  auto recorder = StartRecorder();
  ASSERT_TRUE(recorder);
  TTransaction mail(recorder->port);
  // smtpHTML turns the first part into text/html, as the header regex below expects.
  mail.client.SetContentType(smtpHTML);
  mail.client.SetEmailFiles(paths);
  EXPECT_EQ(mail.client.EmailFiles().size(), 4u);
  mail.body = {"<p>See attached.</p>"};
  ASSERT_TRUE(mail.Run());
  EXPECT_EQ(mail.done, Delivered);
  const QString raw = QString::fromLatin1(RecordedSession(*recorder));

  // The boundary is captured as "= Multipart Boundary " plus ten digits, and the back-reference
  // \k<boundary> requires the first part to open with that same boundary.
  const QRegularExpression header(
      QString(HeaderPattern).arg("multipart/mixed;\r\n\tboundary=\"(?<boundary>= Multipart Boundary \\d{10})\"") +
      "This is a multipart MIME message\\.\r\n\r\n--\\k<boundary>\r\nContent-Type: text/html; charset=\"iso-8859-1\"\r\n"
      "Content-Transfer-Encoding: 7bit\r\n\r\n<p>See attached\\.</p>\r\n");
  const QRegularExpressionMatch match = header.match(raw);
  ASSERT_TRUE(match.hasMatch()) << raw.left(900).toStdString();
  const QString boundary = match.captured("boundary");
  // The message must end with the closing boundary (marked by its trailing "--") followed directly
  // by the end of data and QUIT.
  EXPECT_TRUE(raw.endsWith("\r\n--" + boundary + "--\r\n.\r\nQUIT\r\n")) << raw.right(200).toStdString();

  // Each part is found by its full header block, which includes the file name twice, so the order
  // of parts does not matter.
  for (const auto& [name, bytes] : contents) {
    const QString partHead = "\r\n--" + boundary + "\r\nContent-Type: application/octet-stream;\r\n\tname=\"" + name +
                             "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n"
                             "\tfilename=\"" + name + "\"\r\n\r\n";
    const int start = raw.indexOf(partHead);
    ASSERT_GE(start, 0) << name.toStdString();
    const int from = start + partHead.size();
    // The encoded text runs from the end of the part header to the blank line that comes before
    // the next boundary.
    const QString encoded = raw.mid(from, raw.indexOf("\r\n\r\n--", from) - from);
    // Lines of at most 60 characters mean 45 input bytes per line: exact.dat is one full
    // 60-character line, and photo.bin gives 22 full lines (990 bytes) plus one line of 16
    // characters for the last 10 bytes, padded with "==".
    for (const QString& line : encoded.split("\r\n")) EXPECT_LE(line.size(), 60);
    // Line breaks are removed before decoding, so the comparison covers the bytes alone.
    EXPECT_EQ(QByteArray::fromBase64(encoded.toLatin1().replace("\r\n", "")), bytes) << name.toStdString();
  }
}

// A file that vanishes between SetEmailFiles and the sending of its part ends Data with 500, and
// the message is never completed.
TEST(SmtpClient, AnAttachmentThatCannotBeReadDropsTheMessage) {
  QTemporaryDir files;
  const QString path = files.filePath("gone.pdf");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The file must exist when SetEmailFiles runs, since that call refuses missing files.
  file.close();
  auto recorder = StartRecorder();
  ASSERT_TRUE(recorder);
  TTransaction mail(recorder->port);
  mail.client.SetEmailFiles({path.toStdString()});
  QFile::remove(path);  // gone by the time its part is due
  mail.body = {"text before the attachment"};
  ASSERT_TRUE(mail.Run());
  // The failure is reported through OnRequestDone with 500, and LastResponse carries the exception
  // text with the path.
  EXPECT_EQ(mail.done.back(), TDone(smtpData, 500));
  EXPECT_EQ(mail.client.LastResponse(), "500 ESmtpException: Cannot open file '" + path.toStdString() + "'");
  const QByteArray raw = RecordedSession(*recorder);
  // Lines before the attachment had already gone out when the file was found missing.
  EXPECT_TRUE(raw.contains("text before the attachment\r\n"));
  EXPECT_FALSE(raw.contains("\r\n.\r\n"));  // never completed, so never accepted
}

// Each case starts smtp-sink with options that refuse or drop one step and checks which request
// ends the transaction, with which code, and the reply text kept as ErrorMessage. Where the
// connection is cut, the code is 10004 rather than a reply code; ErrorMessage is empty unless a
// refusal arrived before the cut.
TEST(SmtpClient, RefusalsOfSmtpSinkEndTheRequestWithTheirCode) {
  if (!HaveProgram("/usr/sbin/smtp-sink")) GTEST_SKIP() << "smtp-sink (postfix) is not installed";
  struct TCase {
    QStringList options;
    TDone last;
    std::string errorMessage;
  } cases[] = {
      {{}, {smtpQuit, 0}, ""},
      {{"-f", "CONNECT", "-B", "554 5.7.1 Go away"}, {smtpConnect, 10004}, "554 5.7.1 Go away"},
      {{"-f", "HELO"}, {smtpConnect, 500}, "500 5.3.0 Error: command failed"},
      {{"-f", "MAIL"}, {smtpMailFrom, 500}, "500 5.3.0 Error: command failed"},
      {{"-Q", "MAIL"}, {smtpMailFrom, 421}, "421 4.0.0 Server closing connection"},
      {{"-r", "RCPT"}, {smtpRcptTo, 450}, "450 4.3.0 Error: command failed"},
      {{"-f", "DATA"}, {smtpData, 500}, "500 5.3.0 Error: command failed"},
      {{"-q", "DATA"}, {smtpData, 10004}, ""},
      {{"-f", "."}, {smtpData, 500}, "500 5.3.0 Error: command failed"},
  };
  // A new sink per case, so one refusal cannot affect the next case.
  for (const TCase& c : cases) {
    // The options joined into one string name the case in every failure message.
    const std::string label = c.options.join(' ').toStdString();
    auto sink = StartSmtpSink(c.options);
    ASSERT_TRUE(sink) << label;
    TTransaction mail(sink->port);
    mail.body = {"hello"};
    ASSERT_TRUE(mail.Run()) << label;
    EXPECT_EQ(mail.done.back(), c.last) << label;
    EXPECT_EQ(mail.client.ErrorMessage(), c.errorMessage) << label;
  }
}

// The first two cases fail during connection setup; the last loses the connection in the middle of
// the message.
TEST(SmtpClient, ConnectionFailuresCarryTheirSocketErrors) {
  struct TCase {
    std::string host;
    int error;
    std::string lastResponse;
  } cases[] = {
      {"127.0.0.1", 10061, "500 Connection refused (Winsock error #10061)"},
      // Refused by the local resolver itself: no query leaves the machine.
      {"unknown..invalid", 11001, "500 Host not found (Winsock error #11001)"},
  };
  for (const TCase& c : cases) {
    TTransaction mail(FreeTcpPort());
    mail.client.SetHost(c.host);
    ASSERT_TRUE(mail.Run());
    EXPECT_EQ(mail.done, (std::vector<TDone>{{smtpConnect, c.error}}));
    EXPECT_EQ(mail.client.LastResponse(), c.lastResponse);
    // After a failed Open the client is back in smtpReady, so it can be opened again.
    EXPECT_EQ(mail.client.State(), smtpReady);
  }

  auto recorder = StartRecorder({"--drop-in-data"});  // closes once message bytes arrive
  ASSERT_TRUE(recorder);
  TTransaction mail(recorder->port);
  // 300 long lines keep the client writing message lines after the recorder has closed the
  // connection, so the loss is seen during Data.
  mail.body.assign(300, "a line of the body that keeps the client busy");
  ASSERT_TRUE(mail.Run());
  // Data ends with 10004, not a reply code, and the client ends up disconnected.
  EXPECT_EQ(mail.done.back(), TDone(smtpData, 10004));
  EXPECT_FALSE(mail.client.Connected());
}

namespace {

// A server that answers each command line from the client with the next scripted reply (the
// message lines after a 354 reply get none until "."). A reply is a list of chunks written with
// a pause between them, so each chunk arrives in a read of its own.
class TScriptedServer {
public:
  // Port 0 lets the system choose a free port. Each new connection replaces m_peer, and the
  // greeting, which is reply 0, is sent as soon as the client connects.
  explicit TScriptedServer(std::vector<std::vector<QByteArray>> replies) : m_replies(std::move(replies)) {
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      m_peer = m_server.nextPendingConnection();
      QObject::connect(m_peer, &QTcpSocket::readyRead, [this] { ReadLines(); });
      Reply();  // the greeting
    });
  }
  // The port chosen by the system in the constructor.
  quint16 Port() const { return m_server.serverPort(); }
  // Every byte the client sent, message lines included, for tests that check the tail of the
  // session.
  const QByteArray& Received() const { return m_received; }

private:
  // Bytes are gathered until a CR LF ends a line; a partial line stays in m_pending for the next
  // read. Each complete command line uses up the next reply, while message lines after a 354 reply
  // are only recorded.
  void ReadLines() {
    const QByteArray bytes = m_peer->readAll();
    m_received += bytes;
    m_pending += bytes;
    for (int end; (end = m_pending.indexOf("\r\n")) >= 0;) {
      const QByteArray line = m_pending.left(end);
      m_pending.remove(0, end + 2);
      // The "." line that ends the message leaves data mode and gets the next reply, such as "250
      // queued".
      if (m_inData && line != ".") continue;
      m_inData = false;
      Reply();
    }
  }
  // Once the script is used up, lines get no answer. Data mode starts when the reply just taken
  // begins with 354. Chunks are written 0, 60, 120 ms after this call, and so on; the QPointer
  // skips any write whose socket was deleted before its timer fired.
  void Reply() {
    if (m_next >= m_replies.size()) return;
    m_inData = m_replies[m_next].front().startsWith("354");
    int delay = 0;
    for (const QByteArray& chunk : m_replies[m_next++]) {
      QPointer<QTcpSocket> peer = m_peer;
      QTimer::singleShot(delay, [peer, chunk] {
        if (peer) peer->write(chunk);
      });
      delay += 60;
    }
  }

  // Listens on localhost; the connections it accepts are handed out one at a time by
  // nextPendingConnection.
  QTcpServer m_server;
  // The most recent client connection; every reply goes to it.
  QTcpSocket* m_peer = nullptr;
  std::vector<std::vector<QByteArray>> m_replies;
  // The index of the next reply in m_replies.
  size_t m_next = 0;
  // True from a 354 reply until the client's "." line.
  bool m_inData = false;
  // Bytes after the last CR LF, waiting for the rest of their line.
  QByteArray m_pending;
  QByteArray m_received;
};

}  // namespace

// Each case scripts a server and expects a given sequence of results and final ErrorMessage. Case
// 1 splits a multi-line greeting and a reply code ("25" then "0 hello") across reads, sends a
// 5000-byte line that is dropped before the "250 ok" that answers MAIL FROM, and answers RCPT TO
// with a 250 continuation line followed by a 550 final line, which decides the result. Case 2
// shows 251 counts as success, and case 3 shows a line without a code fails Quit with 500.
TEST(SmtpClient, RepliesAreReadWhateverTheirShape) {
  const QByteArray overlong(5000, 'x');
  struct TCase {
    const char* label;
    std::vector<std::vector<QByteArray>> replies;
    std::vector<TDone> done;
    std::string errorMessage;
  } cases[] = {
      {"multi-line greeting, reply split across reads, overlong line dropped",
       {{"220-first\r\n220-second\r\n", "220 last\r\n"},
        {"25", "0 hello\r\n"},
        {overlong + "\r\n250 ok\r\n"},
        {"250-accepted so far\r\n", "550 but refused\r\n"}},
       {{smtpConnect, 0}, {smtpMailFrom, 0}, {smtpRcptTo, 550}},
       "550 but refused"},
      {"RCPT TO answered with 251 (not local, will be forwarded) is accepted",
       {{"220 hi\r\n"},
        {"250 hello\r\n"},
        {"250 ok\r\n"},
        {"251 User not local; will forward\r\n"},
        {"354 go\r\n"},
        {"250 queued\r\n"},
        {"221 bye\r\n"}},
       Delivered,
       ""},
      {"a reply line without a code is a failure",
       {{"220 hi\r\n"},
        {"250 hello\r\n"},
        {"250 ok\r\n"},
        {"250 ok\r\n"},
        {"354 go\r\n"},
        {"250 queued\r\n"},
        {"no code here\r\n"}},
       {{smtpConnect, 0}, {smtpMailFrom, 0}, {smtpRcptTo, 0}, {smtpData, 0}, {smtpQuit, 500}},
       "no code here"},
  };
  for (TCase& c : cases) {
    // A new server per case, since its script is used up in order.
    TScriptedServer server(c.replies);
    TTransaction mail(server.Port());
    ASSERT_TRUE(mail.Run()) << c.label;
    EXPECT_EQ(mail.done, c.done) << c.label;
    EXPECT_EQ(mail.client.ErrorMessage(), c.errorMessage) << c.label;
  }
}

// After DATA is refused with 554, no message line may be sent; only the QUIT sent afterwards by
// hand follows DATA.
TEST(SmtpClient, RefusedDataSendsNoMessageLines) {
  TScriptedServer server({{"220 hi\r\n"}, {"250 hello\r\n"}, {"250 ok\r\n"}, {"250 ok\r\n"}, {"554 no data\r\n"},
                          {"221 bye\r\n"}});
  TTransaction mail(server.Port());
  mail.body = {"must not be sent"};
  ASSERT_TRUE(mail.Run());
  EXPECT_EQ(mail.done.back(), TDone(smtpData, 554));
  // The chain stopped at the failure, so finished is reset before Quit is started by hand.
  mail.finished = false;
  mail.client.Quit();
  ASSERT_TRUE(WaitUntil([&] { return mail.finished; }));
  EXPECT_TRUE(server.Received().endsWith("RCPT TO:<reader@example.net>\r\nDATA\r\nQUIT\r\n")) << server.Received().data();
}

// A Quit without a connection still ends through OnRequestDone with 0, and requests that cannot
// start throw at once.
TEST(SmtpClient, RequestsThatCannotStartAndQuitWithoutConnection) {
  // Nothing listens on this port, so the Open further down never completes; this keeps the client
  // pending for the "not ready" check.
  TTransaction mail(FreeTcpPort());
  mail.client.Quit();
  EXPECT_TRUE(mail.done.empty());  // never inside the call
  ASSERT_TRUE(WaitUntil([&] { return !mail.done.empty(); }));
  EXPECT_EQ(mail.done, (std::vector<TDone>{{smtpQuit, 0}}));

  // MailFrom needs a connection and throws instead of reporting through OnRequestDone.
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { mail.client.MailFrom(); }, "SMTP component not connected"));
  // SetEmailFiles checks at once that each file exists.
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { mail.client.SetEmailFiles({"/no/such/file.txt"}); },
                                           "File not found '/no/such/file.txt'"));
  // An empty host fails inside Open itself, and the state stays smtpReady.
  mail.client.SetHost("");
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { mail.client.Open(); }, "DNS lookup: invalid host name."));
  EXPECT_EQ(mail.client.State(), smtpReady);
  mail.client.SetHost("127.0.0.1");
  // This Open stays pending, so a second Open while it is pending is refused, and Abort brings the
  // client back to smtpReady.
  mail.client.Open();
  EXPECT_TRUE(ThrowsError<EQuillcastError>([&] { mail.client.Open(); }, "SMTP component not ready"));
  mail.client.Abort();
  EXPECT_EQ(mail.client.State(), smtpReady);
}

// The fields follow std::tm: tm_year counts from 1900 (104 is 2004), tm_mon from 0 (January), and
// tm_wday 1 is Monday. The expected text has the day without a leading zero and the time with two
// digits for each part.
TEST(SmtpClient, DateIsEnglishWithoutZone) {
  std::tm local{};
  local.tm_year = 104;
  local.tm_mon = 0;
  local.tm_mday = 5;
  local.tm_wday = 1;
  local.tm_hour = 9;
  local.tm_min = 7;
  local.tm_sec = 3;
  EXPECT_EQ(SmtpDateText(local), "Mon, 5 Jan 2004 09:07:03");
}

// An owner may drop the client from any of its notifications; nothing of the client runs
// afterwards, and the rest of the greeting that arrived in the same read is not offered.
TEST(SmtpClient, AnOwnerMayDestroyTheClientInsideItsNotifications) {
  // Each place from which the owner deletes the client is tried with a fresh server and client.
  enum TWhere { InResponse, InSessionConnected, InRequestDone };
  for (TWhere where : {InResponse, InSessionConnected, InRequestDone}) {
    // The three-line greeting arrives in a single write, so deleting the client on its first line
    // tests that the other two are not processed.
    TScriptedServer server({{"220-first\r\n220-second\r\n220 last\r\n"}, {"250 hello\r\n"}});
    // A QPointer becomes null when its object is deleted, which is how the wait below notices the
    // deletion.
    QPointer<TSmtpCli> client = new TSmtpCli;
    client->SetHost("127.0.0.1");
    client->SetPort(std::to_string(server.Port()));
    client->SetSignOn("quill.example");
    int calls = 0;
    // Counts notifications and deletes the client that sent this one; a second call would mean the
    // client kept running after deletion.
    auto destroy = [&](TCustomSmtpClient* sender) {
      ++calls;
      delete sender;
    };
    if (where == InResponse)
      client->OnResponse = [&](TCustomSmtpClient* c, const std::string&) { destroy(c); };
    else if (where == InSessionConnected)
      client->OnSessionConnected = [&](TCustomSmtpClient* c) { destroy(c); };
    else
      client->OnRequestDone = [&](TCustomSmtpClient* c, TSmtpRequest, int) { destroy(c); };
    client->Open();
    // Waits for the deletion, then gives the event loop 100 ms so any late notification would
    // still be counted.
    ASSERT_TRUE(WaitUntil([&] { return client.isNull(); })) << where;
    ProcessEventsFor(100);
    EXPECT_EQ(calls, 1) << where;
  }
}

// A server that streams continuation lines without end from a thread of its own, so it keeps
// the client's socket readable however fast the client reads.
class TFloodServer {
public:
  // Binding to port 0 lets the system choose a port; getsockname reads it back. The flood runs on
  // its own thread so it keeps writing while the test thread is busy in the client.
  TFloodServer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof address;
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), len);
    ::listen(m_listener, 1);
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &len);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Flood(); });
  }
  // m_stop ends the send loop, and shutting down the listener lets a thread still waiting in
  // accept return; the join comes before the close so the thread never works on a closed
  // descriptor.
  ~TFloodServer() {
    m_stop = true;
    ::shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    ::close(m_listener);
  }
  quint16 Port() const { return m_port; }

private:
  // Serves a single connection. Each send writes 8192 lines of "250-x" (57344 bytes); continuation
  // lines never complete a reply, so the client never stops reading. MSG_NOSIGNAL turns a write to
  // a closed peer into a failed send instead of SIGPIPE, which ends the loop.
  void Flood() {
    const int peer = ::accept(m_listener, nullptr, nullptr);
    if (peer < 0) return;
    std::string lines;
    for (int i = 0; i < 8192; ++i) lines += "250-x\r\n";
    while (!m_stop && ::send(peer, lines.data(), lines.size(), MSG_NOSIGNAL) > 0) {
    }
    ::close(peer);
  }

  // The listening descriptor, shared by the test thread and the flood thread.
  int m_listener = -1;
  quint16 m_port = 0;
  // Atomic because it is written by the test thread and read by the flood thread.
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// A 300 ms timer must fire while the flood goes on, so the client has to return to the event loop
// between reads; lines > 0 shows replies were read meanwhile.
TEST(SmtpClient, AServerThatNeverStopsSendingDoesNotHoldTheThread) {
  TFloodServer server;
  TSmtpCli client;
  client.SetHost("127.0.0.1");
  client.SetPort(std::to_string(server.Port()));
  int lines = 0;
  client.OnResponse = [&](TCustomSmtpClient*, const std::string&) { ++lines; };
  bool timerFired = false;
  client.Open();
  QTimer::singleShot(300, [&] { timerFired = true; });
  EXPECT_TRUE(WaitUntil([&] { return timerFired; }, 5000));
  EXPECT_GT(lines, 0);
  // Abort drops the connection, so the flood thread's next send fails and it can be joined.
  client.Abort();
}

// Line breaks in body lines become separate, stuffed lines; line breaks in command arguments and
// header values make the request throw before anything is sent.
TEST(SmtpClient, LineBreaksCannotSmuggleCommandsHeadersOrAnEarlyEndOfData) {
  // A body line holding several lines: each is dot-stuffed, none ends the message.
  TScriptedServer server({{"220 hi\r\n"}, {"250 hello\r\n"}, {"250 ok\r\n"}, {"250 ok\r\n"}, {"354 go\r\n"},
                          {"250 queued\r\n"}, {"221 bye\r\n"}});
  TTransaction mail(server.Port());
  // A bare CR ends a line too: "CR . CR LF" never reaches the server.
  mail.body = {"one\r\n.\r\nMAIL FROM:<evil@example.org>", ".a\nb", "c\r.\rd"};
  ASSERT_TRUE(mail.Run());
  EXPECT_EQ(mail.done, Delivered);
  // Traced: the first body line splits into "one", "." (stuffed to "..") and the MAIL FROM text
  // sent as data; ".a\nb" splits at the bare LF into "..a" and "b"; "c\r.\rd" splits at the bare
  // CRs into "c", ".." and "d". The leading "\r\n\r\n" is the end of the header block.
  EXPECT_TRUE(server.Received().endsWith(
      "\r\n\r\none\r\n..\r\nMAIL FROM:<evil@example.org>\r\n..a\r\nb\r\nc\r\n..\r\nd\r\n.\r\nQUIT\r\n"))
      << server.Received().data();

  // Command arguments and header values with a line break are refused; nothing goes out.
  struct TCase {
    // Stores the value that contains a line break; storing it does not throw.
    std::function<void(TSmtpCli&)> set;
    // The request that would send the stored value; it is the call that must throw.
    std::function<void(TSmtpCli&)> request;
    // The exception text expected from the request.
    std::string refusal;
  } cases[] = {
      {[](TSmtpCli& c) { c.SetFromName("a@example.com>\r\nRCPT TO:<b@example.com"); },
       [](TSmtpCli& c) { c.MailFrom(); }, "FromName contains a line break"},
      {[](TSmtpCli& c) { c.SetRcptName({"ok@example.com", "x@example.com>\nDATA"}); },
       [](TSmtpCli& c) { c.RcptTo(); }, "RcptName contains a line break"},
      {[](TSmtpCli& c) { c.SetHdrSubject("News\r\nBcc: all@example.com"); }, [](TSmtpCli& c) { c.Data(); },
       "HdrSubject contains a line break"},
      {[](TSmtpCli& c) { c.SetSignOn("quill\rMAIL FROM:<>"); }, [](TSmtpCli& c) { c.Helo(); },
       "SignOn contains a line break"},
  };
  for (TCase& c : cases) {
    // A server that only greets, so any command that went out would show up in Received.
    TScriptedServer greeter({{"220 hi\r\n"}});
    TTransaction session(greeter.Port());
    // Replaces the transaction's chain, so only Connect runs; Received being empty at the end also
    // shows Connect itself sends no command.
    session.client.OnRequestDone = [&](TCustomSmtpClient*, TSmtpRequest, int) { session.finished = true; };
    session.client.Connect();
    ASSERT_TRUE(WaitUntil([&] { return session.finished; }));
    c.set(session.client);
    EXPECT_TRUE(ThrowsError<ESmtpException>([&] { c.request(session.client); }, c.refusal));
    // Lets any queued write reach the server before checking that none arrived.
    ProcessEventsFor(100);
    EXPECT_EQ(greeter.Received(), QByteArray()) << c.refusal;
  }
}

namespace {

// A session driven request by request: Run starts one and waits for its OnRequestDone.
struct TStepSession {
  // Runs over the socket given to the constructor; by default a TTlsSocket, so StartTls is
  // possible.
  TSmtpCli client;
  std::vector<TDone> done;
  explicit TStepSession(quint16 port, std::unique_ptr<TWSocket> socket = std::make_unique<TTlsSocket>())
      : client(std::move(socket)) {
    client.SetHost("127.0.0.1");
    client.SetPort(std::to_string(port));
    client.SetSignOn("quill.example");
    client.SetFromName("sender@example.com");
    client.SetRcptName({"reader@example.net"});
    client.SetHdrFrom("sender@example.com");
    client.SetHdrTo("reader@example.net");
    client.SetHdrSubject("Encrypted news");
    client.OnGetData = [](TCustomSmtpClient*, int n, std::string& line, int, bool& more) {
      more = n == 1;
      line = "the body of the release";
    };
    // Only records results; every step is started by Run.
    client.OnRequestDone = [this](TCustomSmtpClient*, TSmtpRequest request, int error) {
      done.emplace_back(request, error);
    };
  }
  // The request's result, or -100 when it did not end in time.
  int Run(const std::function<void(TSmtpCli&)>& start) {
    // Only a result added after this point counts as the end of this request.
    const size_t before = done.size();
    start(client);
    if (!WaitUntil([&] { return done.size() > before; })) return -100;
    return done.back().second;
  }
};

}  // namespace

// The recorder offers STARTTLS; the client must read EHLO's extension list, switch to TLS, forget
// the list, and finish the message encrypted.
TEST(SmtpClient, EhloListsTheExtensionsAndStartTlsEncryptsTheRestOfTheSession) {
  auto certificate = MakeTestCertificate();
  ASSERT_TRUE(certificate) << "openssl could not make a certificate";
  auto recorder = StartRecorder({"--starttls", certificate->cert, certificate->key});
  ASSERT_TRUE(recorder) << "aiosmtpd recorder did not start";
  TStepSession session(recorder->port);
  TSmtpCli& client = session.client;
  // CanStartTls depends on the socket type alone, so it is already true before any connection.
  EXPECT_TRUE(client.CanStartTls());
  // Connect alone sends no command; the recorded session starts with EHLO.
  ASSERT_EQ(session.Run([](TSmtpCli& c) { c.Connect(); }), 0);
  ASSERT_EQ(session.Run([](TSmtpCli& c) { c.Ehlo(); }), 0);
  EXPECT_EQ(session.done.back().first, smtpEhlo);
  // Lookups ignore case and match whole keywords: "starttls" is found, "STARTTL" is not.
  EXPECT_TRUE(client.HasExtension("starttls"));
  EXPECT_TRUE(client.HasExtension("8BITMIME"));
  EXPECT_FALSE(client.HasExtension("STARTTL"));
  // Extensions holds each keyword together with its parameters, as the server sent them.
  EXPECT_NE(std::find(client.Extensions().begin(), client.Extensions().end(), "SIZE 33554432"),
            client.Extensions().end());
  EXPECT_FALSE(client.Encrypted());

  // LastResponse is shown if the switch fails, since it holds the server's reply or the TLS error.
  ASSERT_EQ(session.Run([](TSmtpCli& c) { c.StartTls(); }), 0) << client.LastResponse();
  EXPECT_EQ(session.done.back().first, smtpStartTls);
  EXPECT_TRUE(client.Encrypted());
  EXPECT_TRUE(client.Extensions().empty());  // what the server said in clear no longer counts
  // A second StartTls on an encrypted session throws instead of reporting through OnRequestDone.
  EXPECT_TRUE(ThrowsError<ESmtpException>([&] { client.StartTls(); }, "TLS is active already"));
  // The EHLO sent over TLS fills the list again, and this server no longer offers STARTTLS.
  ASSERT_EQ(session.Run([](TSmtpCli& c) { c.Ehlo(); }), 0);
  EXPECT_FALSE(client.HasExtension("STARTTLS"));
  // The remaining requests run one at a time through member-function pointers, each of which must
  // end with 0.
  for (auto request : {&TSmtpCli::MailFrom, &TSmtpCli::RcptTo, &TSmtpCli::Data, &TSmtpCli::Quit})
    ASSERT_EQ(session.Run([&](TSmtpCli& c) { (c.*request)(); }), 0) << client.LastResponse();

  // The recorder logs commands after decrypting them, so the STARTTLS switch does not show in this
  // file; DotMatchesEverythingOption lets ".*" span the whole header block.
  const QString raw = QString::fromLatin1(RecordedSession(*recorder));
  EXPECT_TRUE(
      QRegularExpression("^EHLO quill\\.example\r\nSTARTTLS\r\nEHLO quill\\.example\r\n"
                         "MAIL FROM:<sender@example\\.com>\r\nRCPT TO:<reader@example\\.net>\r\nDATA\r\n"
                         ".*\r\n\r\nthe body of the release\r\n\\.\r\nQUIT\r\n$",
                         QRegularExpression::DotMatchesEverythingOption)
          .match(raw)
          .hasMatch())
      << raw.toStdString();
  // A separate file records the protocol the recorder negotiated.
  EXPECT_TRUE(WaitForFile(recorder->folder.filePath("session-1.tls")).startsWith("TLSv1."));
}

// What the session does when STARTTLS or EHLO does not go as planned.
TEST(SmtpClient, StartTlsThatFailsOrIsRefusedAndEhloThatIsRefused) {
  // Failed and cut handshakes end the connection, a refused STARTTLS keeps it, a refused EHLO
  // leaves HELO available, and a plain socket cannot start TLS.
  auto certificate = MakeTestCertificate();
  ASSERT_TRUE(certificate) << "openssl could not make a certificate";
  const QStringList tls = {"--starttls", certificate->cert, certificate->key};
  // A handshake that fails ends the request with 10053 and the connection; one cut by the
  // server ends it with 10004.
  const struct {
    const char* how;
    int result;
    const char* response;
  } broken[] = {{"garbage", 10053, "500 TLS handshake failed"}, {"close", 10004, ""}};
  // Each kind of broken handshake gets its own recorder and session.
  for (const auto& c : broken) {
    auto recorder = StartRecorder(tls + QStringList{"--break-tls", c.how});
    ASSERT_TRUE(recorder);
    TStepSession session(recorder->port);
    ASSERT_EQ(session.Run([](TSmtpCli& c) { c.Connect(); }), 0);
    ASSERT_EQ(session.Run([](TSmtpCli& c) { c.Ehlo(); }), 0);
    // STARTTLS must be offered first, so the failure comes from the handshake itself.
    ASSERT_TRUE(session.client.HasExtension("STARTTLS"));
    EXPECT_EQ(session.Run([](TSmtpCli& c) { c.StartTls(); }), c.result) << c.how;
    EXPECT_EQ(session.done.back().first, smtpStartTls);
    // Only a prefix of LastResponse is compared; the empty prefix of the "close" case matches any
    // text.
    EXPECT_EQ(session.client.LastResponse().substr(0, std::strlen(c.response)), c.response)
        << session.client.LastResponse();
    // Lets the close that follows the handshake failure be processed before the checks.
    ProcessEventsFor(100);
    EXPECT_FALSE(session.client.Connected()) << c.how;
    EXPECT_FALSE(session.client.Encrypted());
    // Connect, Ehlo and StartTls: the closing connection added no fourth result.
    EXPECT_EQ(session.done.size(), 3u) << c.how;  // the close ends nothing twice
  }

  // STARTTLS refused with a reply: the session goes on in clear.
  TScriptedServer refusing({{"220 hi\r\n"},
                            {"250-hello\r\n250 STARTTLS\r\n"},
                            {"454 4.7.0 TLS not available\r\n"},
                            {"250 ok\r\n"}});
  TStepSession refused(refusing.Port());
  ASSERT_EQ(refused.Run([](TSmtpCli& c) { c.Connect(); }), 0);
  ASSERT_EQ(refused.Run([](TSmtpCli& c) { c.Ehlo(); }), 0);
  EXPECT_EQ(refused.client.Extensions(), std::vector<std::string>{"STARTTLS"});
  // A 454 refusal ends StartTls with that code but keeps the connection, which stays in clear.
  EXPECT_EQ(refused.Run([](TSmtpCli& c) { c.StartTls(); }), 454);
  EXPECT_TRUE(refused.client.Connected());
  EXPECT_FALSE(refused.client.Encrypted());
  EXPECT_EQ(refused.Run([](TSmtpCli& c) { c.MailFrom(); }), 0);
  // MAIL FROM follows STARTTLS directly, in clear text.
  EXPECT_TRUE(refusing.Received().endsWith("STARTTLS\r\nMAIL FROM:<sender@example.com>\r\n"));

  // EHLO refused: no extensions, and HELO is still possible.
  auto oldServer = StartRecorder({"--refuse-ehlo"});
  ASSERT_TRUE(oldServer);
  TStepSession old(oldServer->port);
  ASSERT_EQ(old.Run([](TSmtpCli& c) { c.Connect(); }), 0);
  // 502 for EHLO leaves Extensions empty, and HELO then succeeds.
  EXPECT_EQ(old.Run([](TSmtpCli& c) { c.Ehlo(); }), 502);
  EXPECT_TRUE(old.client.Extensions().empty());
  EXPECT_EQ(old.Run([](TSmtpCli& c) { c.Helo(); }), 0);

  // A client over a plain socket cannot start TLS.
  TStepSession plain(refusing.Port(), std::make_unique<TWSocket>());
  EXPECT_FALSE(plain.client.CanStartTls());
  TScriptedServer greeter({{"220 hi\r\n"}});
  // Even when connected, StartTls over a plain socket throws.
  TStepSession plainConnected(greeter.Port(), std::make_unique<TWSocket>());
  ASSERT_EQ(plainConnected.Run([](TSmtpCli& c) { c.Connect(); }), 0);
  EXPECT_TRUE(
      ThrowsError<ESmtpException>([&] { plainConnected.client.StartTls(); }, "STARTTLS needs a TLS socket"));
}

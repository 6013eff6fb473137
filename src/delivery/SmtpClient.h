// The non-blocking SMTP client that hands one message to one mail server. TCustomSmtpClient
// runs the command/reply cycle, the request sequences, the header block and the dot-stuffed
// body, and EHLO with its extensions and STARTTLS when its socket is a TTlsSocket; TSmtpCli adds
// base64 MIME attachments. Each request ends exactly once, and its
// OnRequestDone is always delivered later from the event loop, never inside the call.
#pragma once

#include "core/Errors.h"
#include "delivery/SmtpReply.h"

#include <QObject>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TWSocket;

class ESmtpException : public EQuillcastError {
public:
  using EQuillcastError::EQuillcastError;
};

enum TSmtpRequest {
  smtpConnect = 0,
  smtpHelo = 1,
  smtpMailFrom = 2,
  smtpVrfy = 3,
  smtpRcptTo = 4,
  smtpData = 5,
  smtpQuit = 6,
  smtpRset = 7,
  smtpOpen = 8,  // Connect, Helo
  smtpMail = 9,  // MailFrom, RcptTo, Data
  smtpEhlo = 10,
  smtpStartTls = 11,
};

enum TSmtpState {
  smtpReady = 0,
  smtpResolvingHost = 1,
  smtpConnecting = 2,
  smtpConnected = 3,
  smtpInternalReady = 4,
  smtpAwaitingGreeting = 5,
  smtpAwaitingReply = 6,
  smtpAborting = 7,
};

enum TSmtpContentType { smtpHTML = 0, smtpPlainText = 1 };

// "Mon, 5 Jan 2004 09:07:03": English names whatever the locale, no time zone.
std::string SmtpDateText(const std::tm& local);

class TCustomSmtpClient : public QObject {
  Q_OBJECT
public:
  static constexpr int HeaderLineSize = 1024;
  static constexpr int BodyLineMaxLen = 1023;
  // Message lines gathered for one send in the data phase.
  static constexpr size_t FeedBatchBytes = 16 * 1024;

  explicit TCustomSmtpClient(QObject* parent = nullptr);
  ~TCustomSmtpClient() override;

  // Properties.
  const std::string& Host() const { return m_host; }
  void SetHost(const std::string& host) { m_host = host; }
  const std::string& Port() const { return m_port; }
  void SetPort(const std::string& port) { m_port = port; }
  const std::string& SignOn() const { return m_signOn; }
  void SetSignOn(const std::string& name) { m_signOn = name; }
  const std::string& FromName() const { return m_fromName; }
  void SetFromName(const std::string& from) { m_fromName = from; }
  const std::vector<std::string>& RcptName() const { return m_rcptName; }
  void SetRcptName(const std::vector<std::string>& recipients) { m_rcptName = recipients; }
  const std::string& HdrFrom() const { return m_hdrFrom; }
  void SetHdrFrom(const std::string& value) { m_hdrFrom = value; }
  const std::string& HdrTo() const { return m_hdrTo; }
  void SetHdrTo(const std::string& value) { m_hdrTo = value; }
  const std::string& HdrSubject() const { return m_hdrSubject; }
  void SetHdrSubject(const std::string& value) { m_hdrSubject = value; }
  const std::string& CharSet() const { return m_charSet; }
  void SetCharSet(const std::string& value) { m_charSet = value; }
  TSmtpContentType ContentType() const { return m_contentType; }
  void SetContentType(TSmtpContentType type);
  const std::string& LastResponse() const { return m_lastResponse; }
  const std::string& ErrorMessage() const { return m_errorMessage; }
  TSmtpState State() const { return m_state; }
  TSmtpRequest RequestType() const { return m_requestType; }
  int StatusCode() const { return m_statusCode; }
  bool Connected() const { return m_connected; }
  TWSocket& Socket() { return *m_socket; }
  // The extensions the server listed in its last accepted EHLO reply, one entry per line after
  // the first ("STARTTLS", "SIZE 10240000", keyword as sent); emptied by Connect, by a refused
  // EHLO and when TLS starts (what the server said in clear no longer counts).
  const std::vector<std::string>& Extensions() const { return m_extensions; }
  // True when Extensions() holds `keyword` (compared without regard to case) as a line's first word.
  bool HasExtension(const std::string& keyword) const;
  // The socket can start TLS (it is a TTlsSocket); Encrypted: it has.
  bool CanStartTls() const;
  bool Encrypted() const;

  // Published events.
  std::function<void(TCustomSmtpClient* sender, const std::string& text)> OnDisplay;
  std::function<void(TCustomSmtpClient* sender, const std::string& command)> OnCommand;
  std::function<void(TCustomSmtpClient* sender, const std::string& line)> OnResponse;
  // Fills msgLine with body line lineNum (from 1); sets more to false when the body is done.
  std::function<void(TCustomSmtpClient* sender, int lineNum, std::string& msgLine, int maxLen, bool& more)>
      OnGetData;
  std::function<void(TCustomSmtpClient* sender, std::string& line, int size)> OnHeaderLine;
  std::function<void(TCustomSmtpClient* sender, TSmtpRequest request, int error)> OnRequestDone;
  // Notifications for owners that follow the connection itself.
  std::function<void(TCustomSmtpClient* sender)> OnStateChange;
  std::function<void(TCustomSmtpClient* sender)> OnSessionConnected;  // after the 220 greeting
  std::function<void(TCustomSmtpClient* sender)> OnSessionClosed;
  // The data phase goes on: raised before each batch of message lines is gathered, that is after
  // the 354 reply and whenever the previous batch has left.
  std::function<void(TCustomSmtpClient* sender)> OnDataProgress;
  // Edits the header lines before the empty separator line is added.
  std::function<void(TCustomSmtpClient* sender, std::vector<std::string>& headers)> OnProcessHeader;

  // Requests. Each throws (and sends nothing) when it cannot start.
  void Connect();
  void Helo();
  void MailFrom();
  void Vrfy();
  void RcptTo();
  void Data();
  void Quit();
  void Rset();
  void Open();
  void Mail();
  void Abort();
  // "EHLO " + SignOn (or the local host name), accepting 250; the reply's lines become
  // Extensions().
  void Ehlo();
  // "STARTTLS", accepting 220, then the TLS handshake; the request ends when the handshake has.
  // A refusal of the command ends it with the reply code and leaves the connection in clear;
  // a failed handshake ends it with 10053 (LastResponse "500 TLS handshake failed: ...") and
  // aborts the connection. Throws "STARTTLS needs a TLS socket" unless the socket is a
  // TTlsSocket, "TLS is active already" on an encrypted connection.
  void StartTls();

protected:
  // For layers that must sit under the client (a TLS socket): the socket is given here.
  TCustomSmtpClient(std::unique_ptr<TWSocket> socket, QObject* parent);

  // Hooks of the data phase, overridden by the MIME layer.
  virtual void PrepareMessage() {}
  virtual void ProcessHeaderLine(std::string& line);
  // Next body line; false when the body is finished.
  virtual bool NextBodyLine(std::string& line);
  // Raises OnGetData for line `lineNum`; false when the handler reports no more lines.
  bool GetUserLine(int lineNum, std::string& line);
  const std::string& ContentTypeText() const { return m_contentTypeText; }

private:
  void WireSocket();
  void SetState(TSmtpState state);
  void CheckReady() const;
  void CheckConnected() const;
  // `lead`: bytes that go out in the same send, before the command (the message before ".").
  void ExecAsync(TSmtpRequest request, const std::string& command, std::vector<int> okCodes,
                 std::function<void()> continuation, const std::string& lead = {});
  void SendCommand(const std::string& command, const std::string& lead = {});
  void Display(const char* prefix, const std::string& text);
  void SetSocketErrorResponse(int error);
  void SetExceptionResponse(const std::exception& error);
  void RequestCompleted(int result);
  void PostRequestDone(int result);
  void StartSequence(TSmtpRequest request, unsigned steps);
  void NextStep();
  void RunStep(unsigned step);
  void DnsLookupDone(int error);
  void SessionConnected(int error);
  void SessionClosed();
  void DataAvailable();
  void GreetingLine(const std::string& line);
  void ReplyLine(const std::string& line);
  void SendNextRecipient();
  void TakeExtensions();
  void BeginTls();
  void TlsDone(int error);
  void BuildHeaders();
  void DataNext();
  void FeedLines();
  std::string LocalHostName() const;

  std::unique_ptr<TWSocket> m_socket;
  std::string m_host;
  std::string m_port = "smtp";
  std::string m_signOn;
  std::string m_fromName;
  std::vector<std::string> m_rcptName;
  std::string m_hdrFrom;
  std::string m_hdrTo;
  std::string m_hdrSubject;
  std::string m_charSet = "iso-8859-1";
  TSmtpContentType m_contentType = smtpPlainText;
  std::string m_contentTypeText = "text/plain";
  std::string m_lastResponse;
  std::string m_errorMessage;

  TSmtpState m_state = smtpReady;
  bool m_connected = false;
  TSmtpRequest m_requestType = smtpConnect;
  bool m_requestDone = true;
  TSmtpLineBuffer m_received;
  int m_statusCode = 0;
  int m_requestResult = 0;
  std::vector<int> m_okCodes;
  bool m_haveReplyHandler = false;
  std::function<void()> m_continuation;
  unsigned m_steps = 0;
  unsigned m_prevStep = 0;
  int m_sequenceResult = 0;
  bool m_inSequence = false;
  size_t m_rcptIndex = 0;
  std::vector<std::string> m_headers;
  size_t m_itemIndex = 0;
  int m_bodyLine = 0;
  bool m_moreLines = false;
  bool m_firstDataRun = false;
  bool m_collectReply = false;  // the lines of the pending reply go to m_replyLines (EHLO)
  std::vector<std::string> m_replyLines;
  std::vector<std::string> m_extensions;
};

// The client with MIME attachments: with EmailFiles set, the message becomes multipart/mixed
// with the text first and each file as a base64 part.
class TSmtpCli : public TCustomSmtpClient {
  Q_OBJECT
public:
  explicit TSmtpCli(QObject* parent = nullptr);
  // A client over another socket, for example a TTlsSocket for STARTTLS.
  explicit TSmtpCli(std::unique_ptr<TWSocket> socket, QObject* parent = nullptr);
  ~TSmtpCli() override;

  const std::vector<std::string>& EmailFiles() const { return m_emailFiles; }
  // Trims each entry and skips empty ones; throws for a file that does not exist.
  void SetEmailFiles(const std::vector<std::string>& files);
  // The boundary of the message being sent; empty for a single-part message.
  const std::string& Boundary() const { return m_boundary; }

protected:
  void PrepareMessage() override;
  void ProcessHeaderLine(std::string& line) override;
  bool NextBodyLine(std::string& line) override;

private:
  bool NextFileLine(std::string& line);
  void OpenNextFile(std::string& line);
  void CloseFile();

  std::vector<std::string> m_emailFiles;
  std::deque<std::string> m_mimeLines;
  std::string m_boundary;
  size_t m_fileIndex = 0;
  int m_userLine = 0;
  bool m_bodyPhase = false;
  bool m_fileOpen = false;
  std::ifstream m_file;
};

// TCustomSmtpClient: requests, sequences, reply handling and the data phase over a TWSocket.
// A request ends once (m_requestDone guards it); its result travels to OnRequestDone through a
// queued call, so handlers may start the next request directly.
#include "delivery/SmtpClient.h"

#include "delivery/DnsMessage.h"
#include "delivery/MessageSource.h"
#include "delivery/NotificationQueue.h"
#include "delivery/SocketErrors.h"
#include "delivery/TlsSocket.h"
#include "delivery/WSocket.h"

#include <QPointer>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Steps of a sequence, in the order they always run.
enum : unsigned {
  // Each step is one bit, so a sequence is an OR of steps, and m_steps holds the steps still to
  // run; NextStep clears a step's bit as it starts that step.
  StepConnect = 1u << 0,
  StepHelo = 1u << 1,
  StepVrfy = 1u << 2,
  StepMailFrom = 1u << 3,
  StepRcptTo = 1u << 4,
  StepData = 1u << 5,
  StepQuit = 1u << 6,
};
// NextStep scans this array rather than the bit values, so the run order is fixed here. Open
// (Connect|Helo) connects and then sends HELO; Mail sends MAIL FROM, then RCPT TO, then DATA.
constexpr unsigned StepOrder[] = {StepConnect, StepHelo, StepVrfy, StepMailFrom, StepRcptTo, StepData, StepQuit};

// Strips spaces, tabs, CR and LF from both ends. Empty or all-blank input gives an empty string,
// and " a b\r\n" gives "a b".
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Names the exception class for the "500 <type>: <what>" response text. The first match in this
// order wins, and any other std::exception is reported as "Exception".
std::string ExceptionTypeName(const std::exception& error) {
  if (dynamic_cast<const ESocketException*>(&error)) return "ESocketException";
  if (dynamic_cast<const ESmtpException*>(&error)) return "ESmtpException";
  if (dynamic_cast<const EDnsQueryException*>(&error)) return "EDnsQueryException";
  if (dynamic_cast<const EQuillcastError*>(&error)) return "EQuillcastError";
  return "Exception";
}

// A value that would end its command or header line early is refused before anything is sent.
void CheckOneLine(const std::string& what, const std::string& value) {
  // Only CR and LF are looked for, and the check runs before the command or header text is built.
  if (value.find_first_of("\r\n") != std::string::npos)
    throw ESmtpException(what + " contains a line break");
}

// A delivered body line may hold several lines: a line break (CR LF, LF or a bare CR) ends
// each, every piece is dot-stuffed, and they travel with CR LF between them, so no line of the
// body can end the message (a bare CR never reaches the server on its own).
void AppendBodyLineOnWire(std::string& wire, const std::string& line) {
  // Worked example, taking end as the index of the break's first character: for ".a\nb", the first
  // piece gets an extra '.', then ".a" and CR LF are appended, start moves to 3, and "b" ends the
  // loop. The wire gets "..a\r\nb".
  size_t start = 0;
  while (true) {
    const size_t end = FindLineBreak(line, start);
    // Dot-stuffing: a piece that starts with '.' gets a second '.', so no piece can be the lone
    // "." that ends DATA. An empty piece gets nothing.
    if (start < line.size() && line[start] == '.') wire += '.';
    // When no break remains, the rest of the line is appended; otherwise only the piece before the
    // break is appended.
    wire.append(line, start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) break;
    wire += "\r\n";
    start = end + 1;
    // A CR followed directly by LF counts as one break, so "a\r\nb" gives two pieces, not three
    // with an empty middle one.
    if (line[end] == '\r' && start < line.size() && line[start] == '\n') ++start;
  }
}

}  // namespace

// Formats the Date header as "Day, D Mon YYYY HH:MM:SS" in local time, with no time zone offset
// appended.
std::string SmtpDateText(const std::tm& local) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  // The double modulo wraps any tm_wday or tm_mon, even a negative one, into the table ranges. For
  // example, tm_mon -1 gives (-1 % 12 + 12) % 12 = 11, "Dec".
  std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d", days[(local.tm_wday % 7 + 7) % 7],
                local.tm_mday, months[(local.tm_mon % 12 + 12) % 12], local.tm_year + 1900, local.tm_hour,
                local.tm_min, local.tm_sec);
  return text;
}

// ---- construction and properties ----

TCustomSmtpClient::TCustomSmtpClient(QObject* parent)
    : TCustomSmtpClient(std::make_unique<TWSocket>(), parent) {}

// The client owns the socket. Passing a TTlsSocket here is what lets CanStartTls return true and
// StartTls run.
TCustomSmtpClient::TCustomSmtpClient(std::unique_ptr<TWSocket> socket, QObject* parent)
    : QObject(parent), m_socket(std::move(socket)) {}

TCustomSmtpClient::~TCustomSmtpClient() {
  // The socket raises nothing while it is destroyed, but drop the handlers all the same.
  if (auto* tls = dynamic_cast<TTlsSocket*>(m_socket.get())) tls->OnTlsDone = nullptr;
  // The handlers are lambdas that capture this, so clearing them keeps the socket from calling
  // into a destroyed client.
  m_socket->OnDnsLookupDone = nullptr;
  m_socket->OnSessionConnected = nullptr;
  m_socket->OnDataAvailable = nullptr;
  m_socket->OnDataSent = nullptr;
  m_socket->OnSessionClosed = nullptr;
}

void TCustomSmtpClient::SetContentType(TSmtpContentType type) {
  m_contentType = type;
  // BuildHeaders and TSmtpCli's first MIME part both use this text. Any type other than smtpHTML
  // becomes text/plain.
  m_contentTypeText = type == smtpHTML ? "text/html" : "text/plain";
}

void TCustomSmtpClient::SetState(TSmtpState state) {
  // OnStateChange fires only on a real change, so setting the same state twice, as
  // RequestCompleted and NextStep can, raises one event.
  if (m_state == state) return;
  m_state = state;
  if (const auto handler = OnStateChange) handler(this);
}

void TCustomSmtpClient::CheckReady() const {
  // smtpInternalReady passes as ready, so the steps that RequestCompleted starts through NextStep
  // in the middle of a sequence pass this check.
  if (m_state != smtpReady && m_state != smtpInternalReady) throw ESmtpException("SMTP component not ready");
}

void TCustomSmtpClient::CheckConnected() const {
  if (!m_connected) throw ESmtpException("SMTP component not connected");
}

void TCustomSmtpClient::Display(const char* prefix, const std::string& text) {
  if (const auto handler = OnDisplay) handler(this, prefix + text);
}

std::string TCustomSmtpClient::LocalHostName() const {
  char name[256] = {};
  // gethostname may leave a truncated name unterminated. Reading at most 255 bytes into a zeroed
  // 256-byte buffer keeps a terminator at the end.
  if (::gethostname(name, sizeof name - 1) != 0) throw ESmtpException("Winsock.GetHostName failed");
  return name;
}

// ---- completion ----

void TCustomSmtpClient::SetSocketErrorResponse(int error) {
  // A socket error becomes the request result and a reply-like text with status 500, so callers
  // read socket failures and server refusals in one form.
  m_lastResponse = "500 " + WSocketErrorDesc(error) + " (Winsock error #" + std::to_string(error) + ")";
  m_statusCode = 500;
  m_requestResult = error;
  // Only the first error of a request is kept as the error message; later failures, such as the
  // close after a refusal, do not overwrite it.
  if (m_errorMessage.empty()) m_errorMessage = m_lastResponse;
}

void TCustomSmtpClient::SetExceptionResponse(const std::exception& error) {
  // For example, an ESmtpException "RcptName list is empty" yields "500 ESmtpException: RcptName
  // list is empty".
  m_lastResponse = "500 " + ExceptionTypeName(error) + ": " + error.what();
  m_statusCode = 500;
  m_requestResult = 500;
  if (m_errorMessage.empty()) m_errorMessage = m_lastResponse;
}

void TCustomSmtpClient::RequestCompleted(int result) {
  // A request ends only once. For example, after QUIT's 221 has ended the request, the server's
  // close reaches here through SessionClosed and returns at once.
  if (m_requestDone) return;
  m_requestDone = true;
  // Only a zero result inside a sequence moves on to the next step. Any other result, or a single
  // request, ends at once and reports that result.
  if (result == 0 && m_inSequence) {
    // While aborting, the state is left alone, so NextStep sees smtpAborting and ends the sequence
    // with 426.
    if (m_state != smtpAborting) SetState(smtpInternalReady);
    try {
      NextStep();
    } catch (const std::exception& error) {  // a step that cannot start ends the sequence
      SetExceptionResponse(error);
      m_inSequence = false;
      SetState(smtpReady);
      PostRequestDone(500);
    }
    return;
  }
  SetState(smtpReady);
  m_inSequence = false;
  PostRequestDone(result);
}

void TCustomSmtpClient::PostRequestDone(int result) {
  // The handler runs later from this thread's notification queue, not inside this call. Code that
  // ended a request, often from inside a socket event, has therefore unwound before OnRequestDone
  // can start the next request.
  TNotificationQueue::ForThisThread().Post(this, [this, result] {
    const auto handler = OnRequestDone;  // the handler may destroy the client
    if (!handler) return;
    const QPointer<TCustomSmtpClient> self(this);
    try {
      handler(this, m_requestType, result);
    } catch (const std::exception& error) {
      // An exception escaping the handler is passed to the socket's background handler, and only
      // while the client still exists.
      if (self) m_socket->HandleBackgroundException(error);
    }
  });
}

// ---- sequences ----

void TCustomSmtpClient::Open() { StartSequence(smtpOpen, StepConnect | StepHelo); }

// Mail has no connect step and no QUIT step, so it needs an open session and leaves the session
// open afterwards.
void TCustomSmtpClient::Mail() { StartSequence(smtpMail, StepMailFrom | StepRcptTo | StepData); }

void TCustomSmtpClient::StartSequence(TSmtpRequest request, unsigned steps) {
  // A sequence that would connect refuses an already connected client before any state is reset.
  if ((steps & StepConnect) && m_connected) throw ESmtpException("SMTP component already connected");
  CheckReady();
  m_requestType = request;
  m_requestResult = 0;
  m_lastResponse.clear();
  m_errorMessage.clear();
  m_steps = steps;
  m_prevStep = 0;
  m_sequenceResult = 0;
  m_inSequence = true;
  // If the first step throws synchronously, the sequence is undone and the exception reaches the
  // caller; no OnRequestDone is posted.
  try {
    NextStep();
  } catch (...) {
    m_inSequence = false;
    m_requestDone = true;
    SetState(smtpReady);
    throw;
  }
}

void TCustomSmtpClient::NextStep() {
  // Aborting drops every remaining step, QUIT included, and reports 426.
  if (m_state == smtpAborting) {
    m_steps = 0;
    m_sequenceResult = 426;
    m_errorMessage = "426 Operation aborted.";
  } else if (m_requestResult != 0) {
    m_sequenceResult = m_requestResult;
    // After a failed step, only a pending QUIT still runs, and not when QUIT itself just failed.
    // For example, with RcptTo|Data|Quit left after a failure, only Quit runs.
    m_steps = (m_steps & StepQuit) && m_prevStep != StepQuit ? unsigned{StepQuit} : 0u;
  }
  if (m_steps == 0) {
    m_inSequence = false;
    SetState(smtpReady);
    // The reported result is 0, or the code of the failure recorded above, which the QUIT that
    // follows does not replace.
    PostRequestDone(m_sequenceResult);
    return;
  }
  // Exactly one step starts per call: the first pending one in StepOrder. The next call comes from
  // RequestCompleted once that step's request ends.
  for (unsigned step : StepOrder) {
    if (!(m_steps & step)) continue;
    m_steps &= ~step;
    m_prevStep = step;
    RunStep(step);
    return;
  }
}

// Each step checks readiness itself, which passes because RequestCompleted set smtpInternalReady
// before calling NextStep.
void TCustomSmtpClient::RunStep(unsigned step) {
  switch (step) {
    case StepConnect: Connect(); break;
    case StepHelo: Helo(); break;
    case StepVrfy: Vrfy(); break;
    case StepMailFrom: MailFrom(); break;
    case StepRcptTo: RcptTo(); break;
    case StepData: Data(); break;
    case StepQuit: Quit(); break;
    default: break;
  }
}

// ---- connecting ----

void TCustomSmtpClient::WireSocket() {
  // These handlers are attached only after a successful lookup. OnDataSent is cleared because only
  // the data phase uses it.
  m_socket->OnSessionConnected = [this](TWSocket*, int error) { SessionConnected(error); };
  m_socket->OnDataAvailable = [this](TWSocket*, int) { DataAvailable(); };
  m_socket->OnSessionClosed = [this](TWSocket*, int) { SessionClosed(); };
  m_socket->OnDataSent = nullptr;
}

// Connecting ends only on the 220 greeting in GreetingLine, or on a lookup, connect or close
// failure; this call only starts the lookup.
void TCustomSmtpClient::Connect() {
  CheckReady();
  if (m_connected) throw ESmtpException("SMTP component already connected");
  m_requestResult = 0;
  m_received.Clear();
  m_extensions.clear();
  m_requestDone = false;
  m_requestType = smtpConnect;
  SetState(smtpResolvingHost);
  m_socket->OnDnsLookupDone = [this](TWSocket*, int error) { DnsLookupDone(error); };
  try {
    m_socket->DnsLookup(m_host);
  } catch (...) {
    m_requestDone = true;
    SetState(smtpReady);
    throw;
  }
}

void TCustomSmtpClient::DnsLookupDone(int error) {
  // A lookup result that arrives after the request ended, or while another request runs, is
  // ignored.
  if (m_requestDone || m_requestType != smtpConnect) return;
  if (error != 0) {
    SetSocketErrorResponse(error);
    RequestCompleted(error);
    return;
  }
  try {
    WireSocket();
    m_socket->SetProto("tcp");
    // The socket connects to the address the lookup returned, with the port set on the client.
    m_socket->SetAddr(m_socket->DnsResult());
    m_socket->SetPort(m_port);
    SetState(smtpConnecting);
    m_socket->Connect();
  } catch (const std::exception& failure) {
    SetExceptionResponse(failure);
    RequestCompleted(500);
  }
}

void TCustomSmtpClient::SessionConnected(int error) {
  if (error != 0) {  // the socket closes itself after this event
    SetSocketErrorResponse(error);
    RequestCompleted(error);
    return;
  }
  // The session is marked connected, but the request stays open until the greeting's last line
  // arrives.
  m_connected = true;
  SetState(smtpAwaitingGreeting);
}

void TCustomSmtpClient::SessionClosed() {
  // Any close ends an open request with Interrupted; if the request already ended,
  // RequestCompleted ignores the call.
  m_connected = false;
  m_socket->OnDataSent = nullptr;
  const QPointer<TCustomSmtpClient> self(this);
  if (const auto handler = OnSessionClosed) handler(this);
  // OnSessionClosed may destroy the client, so the request is only completed if the client still
  // exists.
  if (self) RequestCompleted(SocketErrors::Interrupted);
}

void TCustomSmtpClient::Abort() {
  // smtpAborting stays set while the lookup and the socket are cancelled, so callbacks raised
  // during the cancel see it; the client is ready again on return.
  SetState(smtpAborting);
  m_socket->CancelDnsLookup();
  m_socket->Abort();
  SetState(smtpReady);
}

// ---- commands and replies ----

void TCustomSmtpClient::ExecAsync(TSmtpRequest request, const std::string& command, std::vector<int> okCodes,
                                  std::function<void()> continuation, const std::string& lead) {
  // Inside a sequence, m_requestType keeps the sequence's request (smtpOpen, smtpMail), so
  // OnRequestDone reports that request rather than the step.
  if (!m_inSequence) m_requestType = request;
  // Only EHLO collects its reply lines, which TakeExtensions reads.
  m_collectReply = request == smtpEhlo;
  m_replyLines.clear();
  m_okCodes = std::move(okCodes);
  m_requestDone = false;
  m_haveReplyHandler = true;
  // A continuation runs on the reply's final line, with m_requestResult already set; without one,
  // the final line ends the request.
  m_continuation = std::move(continuation);
  const QPointer<TCustomSmtpClient> self(this);
  // SetState may run OnStateChange, which may destroy the client, so the command is sent only if
  // the client still exists.
  SetState(smtpAwaitingReply);
  if (self) SendCommand(command, lead);
}

void TCustomSmtpClient::SendCommand(const std::string& command, const std::string& lead) {
  const QPointer<TCustomSmtpClient> self(this);
  if (const auto handler = OnCommand) handler(this, command);
  if (self) Display("> ", command);
  // Nothing is written unless the socket is connected. lead is prepended so FeedLines can send the
  // last message lines together with ".".
  if (self && m_socket->State() == wsConnected) m_socket->SendStr(lead + command + "\r\n");
}

void TCustomSmtpClient::DataAvailable() {
  // Whatever fits into the receive buffer is read. Complete lines are then taken one at a time,
  // and a partial line waits for the next read.
  const int got = m_socket->Receive(m_received.WritePosition(), m_received.Room());
  if (got > 0) m_received.Commit(got);
  // Every handler below may destroy the client: nothing of it is touched once it is gone.
  const QPointer<TCustomSmtpClient> self(this);
  std::string line;
  while (m_received.NextLine(line)) {
    m_lastResponse = line;
    if (const auto handler = OnResponse) handler(this, line);
    if (!self) return;
    // Lines are routed by state: greeting lines, reply lines, or lines that are only displayed
    // when no request waits for them.
    if (m_state == smtpAwaitingGreeting)
      GreetingLine(line);
    else if (m_state == smtpAwaitingReply)
      ReplyLine(line);
    else
      Display("< ", line);
    if (!self) return;
  }
}

void TCustomSmtpClient::GreetingLine(const std::string& line) {
  Display("< ", line);
  const TSmtpReplyCode reply = ParseSmtpReplyCode(line);
  // Continued lines such as "220-..." are only displayed; the final line's code decides the
  // outcome.
  if (reply.continued) return;
  m_statusCode = reply.code;
  if (reply.code == 220) {
    const QPointer<TCustomSmtpClient> self(this);
    SetState(smtpConnected);
    if (const auto handler = OnSessionConnected; self && handler) handler(this);
    if (self) RequestCompleted(0);
    return;
  }
  if (m_errorMessage.empty()) m_errorMessage = line;
  // A refusal keeps its code in m_requestResult and its line as the error message, while the
  // request itself ends through the close in SessionClosed.
  m_requestResult = reply.code > 0 ? reply.code : 500;
  m_socket->Close();  // the request ends through the close, with 10004
}

void TCustomSmtpClient::ReplyLine(const std::string& line) {
  if (!m_haveReplyHandler) throw ESmtpException("Program error: FNext is nil");
  Display("< ", line);
  const TSmtpReplyCode reply = ParseSmtpReplyCode(line);
  m_statusCode = reply.code;
  if (m_collectReply) m_replyLines.push_back(line);
  if (reply.continued) return;
  // A line without a reply code is a failure, never an acceptance.
  const bool accepted =
      reply.code > 0 && std::find(m_okCodes.begin(), m_okCodes.end(), reply.code) != m_okCodes.end();
  // Worked example with okCodes {250, 251}: "251 ok" gives 0, "550 no" gives 550, and a line
  // without a code gives 500.
  m_requestResult = accepted ? 0 : (reply.code > 0 ? reply.code : 500);
  if (!accepted && m_errorMessage.empty()) m_errorMessage = m_lastResponse;
  if (m_continuation) {
    // A copy is called because the continuation may call ExecAsync, which replaces m_continuation
    // (SendNextRecipient does this). Calling the member directly would destroy the running
    // function object.
    auto continuation = m_continuation;
    continuation();
  } else {
    RequestCompleted(m_requestResult);
  }
}

// ---- single requests ----

void TCustomSmtpClient::Helo() {
  CheckReady();
  CheckConnected();
  // Without a sign-on name set, the local host name is sent.
  const std::string name = m_signOn.empty() ? LocalHostName() : m_signOn;
  CheckOneLine("SignOn", name);
  ExecAsync(smtpHelo, "HELO " + name, {250}, nullptr);
}

void TCustomSmtpClient::Ehlo() {
  CheckReady();
  CheckConnected();
  const std::string name = m_signOn.empty() ? LocalHostName() : m_signOn;
  CheckOneLine("SignOn", name);
  ExecAsync(smtpEhlo, "EHLO " + name, {250}, [this] { TakeExtensions(); });
}

// The reply's lines after the first (which names the server) are the extensions, each
// "<code>-KEYWORD params" or, on the last line, "<code> KEYWORD params".
void TCustomSmtpClient::TakeExtensions() {
  m_collectReply = false;
  m_extensions.clear();
  if (m_requestResult == 0) {
    for (size_t i = 1; i < m_replyLines.size(); ++i) {
      const std::string& line = m_replyLines[i];
      // substr(4) skips the three-digit code and its separator; a line of four characters or fewer
      // holds no keyword.
      const std::string text = line.size() > 4 ? Trim(line.substr(4)) : std::string();
      if (!text.empty()) m_extensions.push_back(text);
    }
  }
  m_replyLines.clear();
  RequestCompleted(m_requestResult);
}

// The keyword is compared case-insensitively against each extension's first word, which ends at a
// space, tab or '='. So "AUTH=LOGIN" matches "auth", and "SIZE" does not match "SIZ".
bool TCustomSmtpClient::HasExtension(const std::string& keyword) const {
  for (const std::string& extension : m_extensions) {
    const std::string word = extension.substr(0, extension.find_first_of(" \t="));
    if (word.size() == keyword.size() &&
        std::equal(word.begin(), word.end(), keyword.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
        }))
      return true;
  }
  return false;
}

bool TCustomSmtpClient::CanStartTls() const {
  // Only the socket's type decides this; whether the server offers STARTTLS is found with
  // HasExtension.
  return dynamic_cast<const TTlsSocket*>(m_socket.get()) != nullptr;
}

bool TCustomSmtpClient::Encrypted() const {
  const auto* tls = dynamic_cast<const TTlsSocket*>(m_socket.get());
  return tls && tls->TlsActive();
}

void TCustomSmtpClient::StartTls() {
  CheckReady();
  CheckConnected();
  auto* tls = dynamic_cast<TTlsSocket*>(m_socket.get());
  if (!tls) throw ESmtpException("STARTTLS needs a TLS socket");
  // A second STARTTLS is refused while a handshake runs or after one has succeeded.
  if (tls->TlsActive() || tls->TlsHandshaking()) throw ESmtpException("TLS is active already");
  ExecAsync(smtpStartTls, "STARTTLS", {220}, [this] { BeginTls(); });
}

// After the reply to STARTTLS: a refusal ends the request and the session goes on in clear;
// a 220 starts the handshake, and its end ends the request.
void TCustomSmtpClient::BeginTls() {
  if (m_requestResult != 0) {
    RequestCompleted(m_requestResult);
    return;
  }
  auto& tls = static_cast<TTlsSocket&>(*m_socket);
  m_received.Clear();  // nothing sent in clear after the 220 may pass for a reply under TLS
  m_extensions.clear();
  tls.OnTlsDone = [this](TWSocket*, int error) { TlsDone(error); };
  try {
    tls.StartTls();
  } catch (const std::exception& failure) {
    SetExceptionResponse(failure);
    // A handshake that cannot start ends the request as aborted. RequestCompleted runs before
    // Abort, so the close that Abort causes finds the request already ended.
    m_requestResult = SocketErrors::ConnectionAborted;
    RequestCompleted(SocketErrors::ConnectionAborted);
    m_socket->Abort();
  }
}

void TCustomSmtpClient::TlsDone(int error) {
  auto& tls = static_cast<TTlsSocket&>(*m_socket);
  if (error == 0) {
    RequestCompleted(0);
    return;
  }
  // A failed handshake reports the TLS error text with status 500 and the handshake's error number
  // as the result.
  m_lastResponse = "500 " + tls.TlsError();
  m_statusCode = 500;
  m_requestResult = error;
  if (m_errorMessage.empty()) m_errorMessage = m_lastResponse;
  RequestCompleted(error);
}

void TCustomSmtpClient::MailFrom() {
  CheckReady();
  CheckConnected();
  CheckOneLine("FromName", m_fromName);
  // Spaces are trimmed inside the angle brackets: " x " gives "MAIL FROM:<x>".
  ExecAsync(smtpMailFrom, "MAIL FROM:<" + Trim(m_fromName) + ">", {250}, nullptr);
}

void TCustomSmtpClient::Vrfy() {
  CheckReady();
  CheckConnected();
  CheckOneLine("HdrTo", m_hdrTo);
  // VRFY sends m_hdrTo untrimmed.
  ExecAsync(smtpVrfy, "VRFY " + m_hdrTo, {250}, nullptr);
}

void TCustomSmtpClient::RcptTo() {
  CheckReady();
  CheckConnected();
  if (m_rcptName.empty()) throw ESmtpException("RcptName list is empty");
  for (const std::string& recipient : m_rcptName) CheckOneLine("RcptName", recipient);
  // Every name is checked before the first RCPT TO goes out, so a bad name sends none of them.
  m_rcptIndex = 0;
  SendNextRecipient();
}

void TCustomSmtpClient::SendNextRecipient() {
  // With three names, indexes 0 and 1 carry a continuation, and index 2 (2 + 1 >= 3) ends the
  // request.
  const bool last = m_rcptIndex + 1 >= m_rcptName.size();
  const std::string command = "RCPT TO:<" + Trim(m_rcptName[m_rcptIndex]) + ">";
  // The continuation runs whatever the reply was, so a refused recipient does not stop the rest.
  // The request ends with the last reply's result, while the error message keeps the first
  // refusal.
  ExecAsync(smtpRcptTo, command, {250, 251}, last ? std::function<void()>() : [this] {
    ++m_rcptIndex;
    SendNextRecipient();
  });
}

void TCustomSmtpClient::Quit() {
  CheckReady();
  // Without a connection, QUIT succeeds at once without sending anything. m_requestDone is reset
  // first so RequestCompleted does not take this as an already ended request.
  if (!m_connected) {
    if (!m_inSequence) m_requestType = smtpQuit;
    m_requestResult = 0;
    m_requestDone = false;
    RequestCompleted(0);
    return;
  }
  ExecAsync(smtpQuit, "QUIT", {221}, nullptr);
}

void TCustomSmtpClient::Rset() {
  CheckReady();
  CheckConnected();
  ExecAsync(smtpRset, "RSET", {250}, nullptr);
}

// ---- data phase ----

void TCustomSmtpClient::Data() {
  CheckReady();
  CheckConnected();
  CheckOneLine("HdrFrom", m_hdrFrom);
  CheckOneLine("HdrTo", m_hdrTo);
  CheckOneLine("HdrSubject", m_hdrSubject);
  CheckOneLine("CharSet", m_charSet);
  // PrepareMessage runs before the headers are built and before the first feed; in TSmtpCli it
  // sets the boundary that ProcessHeaderLine and NextBodyLine rely on.
  PrepareMessage();
  BuildHeaders();
  m_itemIndex = 0;
  m_bodyLine = 0;
  m_moreLines = true;
  // This marks that the next DataNext follows the DATA reply; later runs come from OnDataSent.
  m_firstDataRun = true;
  ExecAsync(smtpData, "DATA", {354}, [this] { DataNext(); });
}

void TCustomSmtpClient::BuildHeaders() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  m_headers = {
      "From: " + m_hdrFrom,
      "To: " + m_hdrTo,
      "Subject: " + m_hdrSubject,
      "Mime-Version: 1.0",
      "Content-Type: " + m_contentTypeText + "; charset=\"" + m_charSet + "\"",
      "Date: " + SmtpDateText(local),
  };
  // OnProcessHeader may edit the list before the empty line that ends the header block is
  // appended.
  if (OnProcessHeader) OnProcessHeader(this, m_headers);
  m_headers.emplace_back();
}

void TCustomSmtpClient::ProcessHeaderLine(std::string& line) {
  if (OnHeaderLine) OnHeaderLine(this, line, HeaderLineSize);
}

bool TCustomSmtpClient::GetUserLine(int lineNum, std::string& line) {
  // Without an OnGetData handler, the body is empty and the message holds the headers only.
  if (!OnGetData) return false;
  line.clear();
  bool more = true;
  try {
    OnGetData(this, lineNum, line, BodyLineMaxLen, more);
  } catch (const std::exception&) {  // a failing handler ends the body
    return false;
  }
  // A line returned together with more == false is not sent, because FeedLines stops as soon as
  // this returns false.
  return more;
}

bool TCustomSmtpClient::NextBodyLine(std::string& line) { return GetUserLine(++m_bodyLine, line); }

void TCustomSmtpClient::DataNext() {
  if (m_firstDataRun) {
    m_firstDataRun = false;
    // A refused DATA ends the request; the message is never sent as commands.
    if (m_requestResult != 0) {
      RequestCompleted(m_requestResult);
      return;
    }
  }
  // The state is internal-ready during the feed, so commands sent from handlers here would pass
  // CheckReady.
  SetState(smtpInternalReady);
  if (const auto handler = OnDataProgress) {
    const QPointer<TCustomSmtpClient> self(this);
    handler(this);
    if (!self) return;
  }
  FeedLines();
}

// One run of the feeder collects message lines (the header block, then the body) until about
// FeedBatchBytes are gathered, hands them to the socket in one send, and waits for the socket
// to drain before the next run; the run that reaches the end of the body adds the final ".".
void TCustomSmtpClient::FeedLines() {
  // A lost connection stops the feed quietly; the close itself ends the request through
  // SessionClosed.
  if (!m_connected || m_socket->State() != wsConnected) {
    m_socket->OnDataSent = nullptr;
    return;
  }
  // Handlers called below (OnHeaderLine, OnGetData, OnDisplay) may destroy the client.
  const QPointer<TCustomSmtpClient> self(this);
  std::string batch;
  batch.reserve(FeedBatchBytes + 1024);
  // The size is checked before each line, so a batch can exceed FeedBatchBytes by the length of
  // its last line.
  while (batch.size() < FeedBatchBytes) {
    std::string line;
    if (m_itemIndex < m_headers.size()) {
      line = m_headers[m_itemIndex++];
      ProcessHeaderLine(line);
      if (!self) return;
    } else {
      if (!m_moreLines) break;
      try {
        m_moreLines = NextBodyLine(line);
      } catch (const std::exception& failure) {
        // An attachment could not be read: the message is dropped, never sent complete.
        if (!self) return;
        m_socket->OnDataSent = nullptr;
        // Lines already gathered are still sent, but never the final "."; the abort that follows
        // drops the connection before the message can complete.
        if (!batch.empty()) m_socket->SendStr(batch);
        SetExceptionResponse(failure);
        RequestCompleted(500);
        m_socket->Abort();
        return;
      }
      if (!self) return;
      if (!m_moreLines) break;
      // lineStart lets OnDisplay show exactly the wire form of this line, dot-stuffing included.
      const size_t lineStart = batch.size();
      AppendBodyLineOnWire(batch, line);
      if (OnDisplay) {
        Display("> ", batch.substr(lineStart));
        if (!self) return;
      }
      batch += "\r\n";
      continue;
    }
    batch += line;
    batch += "\r\n";
  }
  // Before the end, the send's completion (OnDataSent) triggers DataNext for the next run, so only
  // one batch is in flight at a time.
  if (m_itemIndex < m_headers.size() || m_moreLines) {
    m_socket->OnDataSent = [this](TWSocket*, int) { DataNext(); };
    m_socket->SendStr(batch);
    return;
  }
  // The last lines and the final "." leave in one send.
  m_socket->OnDataSent = nullptr;
  // The batch travels as the lead of the "." command, and the 250 reply to it ends the DATA
  // request.
  ExecAsync(smtpData, ".", {250}, nullptr, batch);
}

// ---- TSmtpCli: MIME attachments ----

namespace {

// 15 groups of 3 bytes make 45 input bytes per line and 60 base64 characters.
constexpr int Base64GroupsPerLine = 15;

// A final group of one byte pads with "==" and one of two bytes with "=". For example, 4 bytes
// give 8 characters, ending in "==".
std::string Base64Line(const unsigned char* bytes, size_t count) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < count; i += 3) {
    const unsigned b0 = bytes[i];
    const unsigned b1 = i + 1 < count ? bytes[i + 1] : 0;
    const unsigned b2 = i + 2 < count ? bytes[i + 2] : 0;
    out += alphabet[b0 >> 2];
    out += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += i + 1 < count ? alphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    out += i + 2 < count ? alphabet[b2 & 63] : '=';
  }
  return out;
}

std::string BaseName(const std::string& path) {
  // Both '/' and '\\' count as separators, so the name part of either path style becomes the
  // attachment's name.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

}  // namespace

TSmtpCli::TSmtpCli(QObject* parent) : TCustomSmtpClient(parent) {}

TSmtpCli::TSmtpCli(std::unique_ptr<TWSocket> socket, QObject* parent)
    : TCustomSmtpClient(std::move(socket), parent) {}

TSmtpCli::~TSmtpCli() = default;

// Blank entries are dropped and each name is trimmed. A missing file throws before the list is
// assigned, so the previous list stays as it was.
void TSmtpCli::SetEmailFiles(const std::vector<std::string>& files) {
  std::vector<std::string> kept;
  for (const std::string& entry : files) {
    const std::string name = Trim(entry);
    if (name.empty()) continue;
    if (::access(name.c_str(), F_OK) != 0) throw ESmtpException("File not found '" + name + "'");
    kept.push_back(name);
  }
  m_emailFiles = kept;
}

void TSmtpCli::PrepareMessage() {
  CloseFile();
  m_mimeLines.clear();
  m_boundary.clear();
  m_fileIndex = 0;
  m_userLine = 0;
  m_bodyPhase = true;
  // Without attachments there is no boundary, and the message goes out as a single plain part.
  if (m_emailFiles.empty()) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d", local.tm_mon + 1, local.tm_mday,
                local.tm_year % 100, local.tm_hour, local.tm_min);
  // The stamp is ten digits: month, day, two-digit year, hour and minute.
  m_boundary = std::string("= Multipart Boundary ") + stamp;
  // These lines are sent ahead of the user's body: a preamble, the first boundary, and the header
  // of the part that holds the body.
  m_mimeLines = {"This is a multipart MIME message.",
                 "",
                 "--" + m_boundary,
                 "Content-Type: " + ContentTypeText() + "; charset=\"" + CharSet() + "\"",
                 "Content-Transfer-Encoding: 7bit",
                 ""};
}

void TSmtpCli::ProcessHeaderLine(std::string& line) {
  if (!m_boundary.empty() && StartsWithNoCase(line, "CONTENT-TYPE:"))
    line = "Content-Type: multipart/mixed;\r\n\tboundary=\"" + m_boundary + "\"";
  TCustomSmtpClient::ProcessHeaderLine(line);
}

bool TSmtpCli::NextBodyLine(std::string& line) {
  // Order: queued MIME lines first, then user lines until OnGetData ends, then each file's part
  // header and base64 lines, then the closing boundary.
  if (m_boundary.empty()) return TCustomSmtpClient::NextBodyLine(line);
  if (!m_mimeLines.empty()) {
    line = m_mimeLines.front();
    m_mimeLines.pop_front();
    return true;
  }
  if (m_bodyPhase) {
    if (GetUserLine(++m_userLine, line)) return true;
    m_bodyPhase = false;
  }
  if (m_fileOpen) return NextFileLine(line);
  if (m_fileIndex < m_emailFiles.size()) {
    // The line returned here is empty and goes out ahead of the queued part header, so each
    // attachment's boundary line follows a blank line.
    OpenNextFile(line);
    return true;
  }
  return false;
}

void TSmtpCli::OpenNextFile(std::string& line) {
  const std::string& path = m_emailFiles[m_fileIndex];
  m_file.open(path, std::ios::binary);
  // A file that cannot be opened throws out of NextBodyLine; FeedLines then aborts the connection,
  // so the message is dropped.
  if (!m_file) throw ESmtpException("Cannot open file '" + path + "'");
  m_fileOpen = true;
  const std::string name = BaseName(path);
  line.clear();
  m_mimeLines = {"--" + m_boundary,
                 "Content-Type: application/octet-stream;",
                 "\tname=\"" + name + "\"",
                 "Content-Transfer-Encoding: base64",
                 "Content-Disposition: attachment;",
                 "\tfilename=\"" + name + "\"",
                 ""};
}

bool TSmtpCli::NextFileLine(std::string& line) {
  unsigned char chunk[Base64GroupsPerLine * 3];
  m_file.read(reinterpret_cast<char*>(chunk), sizeof chunk);
  const auto got = static_cast<size_t>(m_file.gcount());
  // Only bad() counts as a failure. A short read at end of file sets fail and eof, which is normal
  // for the last chunk.
  if (m_file.bad()) throw ESmtpException("Cannot read file '" + m_emailFiles[m_fileIndex] + "'");
  line = Base64Line(chunk, got);
  // Peeking closes the file right after its last chunk, so a size that is a multiple of 45 gives
  // no extra empty line; an empty file gives one empty line. After the last file, the closing
  // "--<boundary>--" is queued.
  if (m_file.peek() == std::char_traits<char>::eof()) {
    CloseFile();
    if (++m_fileIndex >= m_emailFiles.size()) m_mimeLines = {"", "--" + m_boundary + "--"};
  }
  return true;
}

void TSmtpCli::CloseFile() {
  if (m_file.is_open()) m_file.close();
  // clear() resets the stream's error flags, so the next file opens with a good stream.
  m_file.clear();
  m_fileOpen = false;
}

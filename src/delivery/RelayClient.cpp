// The relay SMTP client on libcurl; see RelayClient.h.
//
// One easy handle per client: libcurl keeps the handle's connection open between transfers and
// reuses it, so a message is a transfer on the open connection. Each transfer's dialogue is
// watched through the debug callback (the server's reply lines, our commands) to know the
// server's failing reply, whether the mail transaction had begun, and whether the current
// connection is logged in; a new socket (the open-socket callback) starts a new connection's
// state, and the pre-request callback refuses to start a mail transaction on a connection that
// should be logged in and is not.
#include "delivery/RelayClient.h"

#include <curl/curl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>

#include "delivery/DeliveryStatus.h"
#include "delivery/SocketErrors.h"
#include "storage/tables/TableErrors.h"

namespace {

std::atomic<bool> g_abandoned{false};

// libcurl once per process. Its transfers run without signals (several threads use it), so a
// write on a connection the server has closed must not end the process with SIGPIPE: the
// signal is ignored unless the program handles it itself, and the write fails instead.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

bool HasLineBreak(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

std::string LocalHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
  return name;
}

// The message with every line break as CR LF (a bare CR or LF becomes one).
std::string WithCrLf(const std::string& message) {
  std::string out;
  out.reserve(message.size() + message.size() / 32 + 2);
  for (size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < message.size() && message[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

int ReplyCode(const std::string& line) {
  if (line.size() < 3 || !std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= text.size() || std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

bool IsSecurityCode(CURLcode rc) {
  switch (rc) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- settings and texts ----

TRelaySettings RelaySettingsFromPreferences(const TPreferences& p) {
  TRelaySettings s;
  s.host = p.smtpHost.trimmed().toLatin1().toStdString();
  bool ok = false;
  const QString portText = p.smtpPort.trimmed();
  const int port = portText.toInt(&ok);
  if (!ok) throw EConvertError("'" + p.smtpPort.toLatin1().toStdString() + "' is not a valid integer value");
  s.port = port;
  s.security = p.smtpSecurity;
  s.authentication = p.authentication;
  s.accountName = p.accountName.trimmed().toLatin1().toStdString();
  s.password = p.password.toLatin1().toStdString();
  s.timeOutSeconds = p.timeOutSeconds;
  return s;
}

std::string RelayStatusText(const TRelayResult& r) {
  if (r.code == 0) return "Successfully Sent.";
  if ((r.code >= 550 && r.code <= 554) || r.code == -4 || r.code == -5) return NamedDeliveryStatusText(r.code);
  if (!r.reply.empty()) return "Failed: " + r.reply;
  return "Failed: " + r.error;
}

std::string RelayCheckMessage(const ERelayError& error) {
  switch (error.Step()) {
    case TRelayStep::Connect:
      return "Cannot connect to the mail server. Check the connection and the accuracy of filling in the  Local "
             "SMTP server and SMTP port fields.";
    case TRelayStep::Login:
      return "Authentication error. Check the connection and the accuracy of fillng in the Account Name and "
             "Password fields.";
    case TRelayStep::Security:
      break;
  }
  return error.what();
}

// ---- the client ----

struct TRelayClient::TState {
  TRelaySettings settings;
  CURL* curl = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_slist* recipients = nullptr;
  std::string from;
  std::string body;  // the message of the running transfer
  size_t bodySent = 0;
  bool lastSent = false;  // the previous message on this client was taken (RSET before the next)
  bool plainLogin = false;  // the server offers PLAIN and not LOGIN

  // Per connection (reset when a socket is opened).
  int connections = 0;
  bool loggedIn = false;
  bool authOffered = false;
  std::string authMechanisms;
  // Per transfer.
  std::string pendingIn;      // reply bytes not yet ended by a line break
  std::string failReply;      // the last reply line with a code of 400 or more
  bool transactionBegun = false;  // MAIL FROM went out
  bool recipientOffered = false;  // RCPT TO went out
  bool loginMissing = false;      // the pre-request callback refused: not logged in

  ~TState() {
    if (curl) curl_easy_cleanup(curl);  // closes the connection with QUIT
    curl_slist_free_all(recipients);
  }

  void ReplyLine(const std::string& line) {
    const int code = ReplyCode(line);
    if (code >= 400) failReply = line;
    if (code == 235) loggedIn = true;
    // EHLO's capability lines: "250-AUTH LOGIN PLAIN" or "250 AUTH=LOGIN".
    if (code == 250 && line.size() > 8 && StartsWithNoCase(line.substr(4), "AUTH") &&
        (line[8] == ' ' || line[8] == '=')) {
      authOffered = true;
      authMechanisms = line.substr(9);
    }
  }

  static int Debug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* self = static_cast<TState*>(user);
    if (type == CURLINFO_HEADER_IN) {
      self->pendingIn.append(data, size);
      size_t end;
      while ((end = self->pendingIn.find('\n')) != std::string::npos) {
        std::string line = self->pendingIn.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        self->pendingIn.erase(0, end + 1);
        self->ReplyLine(line);
      }
    } else if (type == CURLINFO_HEADER_OUT) {
      const std::string command(data, std::min<size_t>(size, 10));
      if (StartsWithNoCase(command, "MAIL FROM:")) self->transactionBegun = true;
      if (StartsWithNoCase(command, "RCPT TO:")) self->recipientOffered = true;
    }
    return 0;
  }

  static curl_socket_t OpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* self = static_cast<TState*>(user);
    ++self->connections;
    self->loggedIn = false;
    self->authOffered = false;
    self->authMechanisms.clear();
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }

  static int PreRequest(void* user, char*, char*, int, int) {
    auto* self = static_cast<TState*>(user);
    if (self->settings.authentication && !self->loggedIn) {
      self->loginMissing = true;
      return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
  }

  static size_t Read(char* buffer, size_t size, size_t count, void* user) {
    auto* self = static_cast<TState*>(user);
    const size_t n = std::min(size * count, self->body.size() - self->bodySent);
    std::copy_n(self->body.data() + self->bodySent, n, buffer);
    self->bodySent += n;
    return n;
  }

  static size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

  static int Progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return g_abandoned ? 1 : 0; }

  std::string Where() const { return settings.host + " port " + std::to_string(settings.port); }

  // The handle with everything that stays the same between transfers.
  void Prepare() {
    if (curl) return;
    InitCurlOnce();
    curl = curl_easy_init();
    if (!curl) throw ERelayError(TRelayStep::Connect, SocketErrors::NotInitialised, "libcurl could not be started");
    const TRelaySettings& s = settings;
    CURLU* url = curl_url();
    const std::string signOn = s.signOn.empty() ? LocalHostName() : s.signOn;
    const std::string host = s.host.find(':') != std::string::npos && s.host.front() != '[' ? "[" + s.host + "]" : s.host;
    const bool urlOk = url && curl_url_set(url, CURLUPART_SCHEME, s.security == TSmtpSecurity::SslTls ? "smtps" : "smtp", 0) == CURLUE_OK &&
                       curl_url_set(url, CURLUPART_HOST, host.c_str(), 0) == CURLUE_OK &&
                       curl_url_set(url, CURLUPART_PORT, std::to_string(s.port).c_str(), 0) == CURLUE_OK &&
                       curl_url_set(url, CURLUPART_PATH, ("/" + signOn).c_str(), CURLU_URLENCODE) == CURLUE_OK;
    if (!urlOk) {
      curl_url_cleanup(url);
      curl_easy_cleanup(curl);
      curl = nullptr;
      throw ERelayError(TRelayStep::Connect, SocketErrors::HostNotFound,
                        "The mail server " + Where() + " is not a valid server name and port.");
    }
    char* text = nullptr;
    curl_url_get(url, CURLUPART_URL, &text, 0);
    curl_easy_setopt(curl, CURLOPT_URL, text);
    curl_free(text);
    curl_url_cleanup(url);

    const long timeOut = s.timeOutSeconds > 0 ? s.timeOutSeconds : 30;
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeOut);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeOut);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeOut);
    curl_easy_setopt(curl, CURLOPT_USE_SSL, s.security == TSmtpSecurity::None ? long(CURLUSESSL_NONE) : long(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!s.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, s.caFile.c_str());
    if (s.authentication) {
      curl_easy_setopt(curl, CURLOPT_USERNAME, s.accountName.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, s.password.c_str());
      // LOGIN; PLAIN once a server turned out to offer only that (Perform).
      curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, plainLogin ? "AUTH=PLAIN" : "AUTH=LOGIN");
    }
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);  // feeds the debug callback
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &TState::Debug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &TState::OpenSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &TState::PreRequest);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &TState::Read);
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TState::Discard);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TState::Progress);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }

  bool Offers(const std::string& mechanism) const {
    std::string upper = authMechanisms;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper = " " + upper + " ";
    return upper.find(" " + mechanism + " ") != std::string::npos;
  }

  CURLcode PerformOnce() {
    pendingIn.clear();
    failReply.clear();
    transactionBegun = false;
    recipientOffered = false;
    loginMissing = false;
    bodySent = 0;
    errorBuffer[0] = 0;
    return curl_easy_perform(curl);
  }

  // One transfer. The login is by LOGIN; a server that offers PLAIN and not LOGIN is asked
  // again by PLAIN at once (and from then on).
  CURLcode Perform() {
    CURLcode rc = PerformOnce();
    if (rc == CURLE_LOGIN_DENIED && settings.authentication && !plainLogin && authOffered && !Offers("LOGIN") &&
        Offers("PLAIN")) {
      plainLogin = true;
      curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN");
      rc = PerformOnce();
    }
    return rc;
  }

  // A command without a mail transaction (NOOP, RSET).
  CURLcode Command(const char* command) {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, command);
    return Perform();
  }

  std::string CurlText(CURLcode rc) const { return errorBuffer[0] ? std::string(errorBuffer) : curl_easy_strerror(rc); }

  int SocketCode(CURLcode rc) const {
    if (rc == CURLE_COULDNT_RESOLVE_HOST) return SocketErrors::HostNotFound;
    if (rc == CURLE_OPERATION_TIMEDOUT) return SocketErrors::TimedOut;
    long osErrno = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    if (osErrno != 0) return SocketErrorFromErrno(static_cast<int>(osErrno));
    if (rc == CURLE_COULDNT_CONNECT) return SocketErrors::Refused;
    if (rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR) return SocketErrors::ConnectionReset;
    return SocketErrors::Interrupted;  // the connection ended before the request did
  }

  // The error of a transfer that failed before its mail transaction began.
  ERelayError ConnectionError(CURLcode rc) const {
    if (loginMissing) {
      std::string text = "The mail server " + Where() + " offers no login";
      if (authOffered)
        text += " by LOGIN or PLAIN (it offers " + authMechanisms + ")";
      else if (settings.security == TSmtpSecurity::None)
        text += " on a connection without STARTTLS or SSL/TLS";
      return ERelayError(TRelayStep::Login, 530, text + "; nothing was sent.");
    }
    if (rc == CURLE_LOGIN_DENIED) {
      const int code = ReplyCode(failReply);
      std::string text = "The mail server " + Where() + " refused the login";
      if (!failReply.empty())
        text += ": " + failReply;
      else if (authOffered)
        text += " by LOGIN or PLAIN (it offers " + authMechanisms + ")";
      return ERelayError(TRelayStep::Login, code ? code : 535, text + "; nothing was sent.", failReply);
    }
    if (IsSecurityCode(rc)) {
      const std::string detail = CurlText(rc);
      std::string text;
      if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE || rc == CURLE_SSL_ISSUER_ERROR)
        text = "The certificate of the mail server " + Where() + " could not be verified (" + detail +
               "). Nothing was sent.";
      else if (rc == CURLE_USE_SSL_FAILED)
        text = "The mail server " + Where() + " does not offer STARTTLS (" + detail +
               "). Nothing was sent in clear text; check the Security setting.";
      else
        text = "No secure connection could be made to the mail server " + Where() + " (" + detail +
               "). Nothing was sent; check the Security setting and the SMTP port.";
      // The refusal of STARTTLS when the server gave one; otherwise the connection could not be
      // started (-3).
      const int code = ReplyCode(failReply);
      return ERelayError(TRelayStep::Security, code ? code : -3, text, failReply);
    }
    if (!failReply.empty())
      return ERelayError(TRelayStep::Connect, ReplyCode(failReply),
                         "The mail server " + Where() + " refused the connection: " + failReply, failReply);
    return ERelayError(TRelayStep::Connect, SocketCode(rc),
                       "The mail server " + Where() + " could not be reached: " + CurlText(rc));
  }

  TRelayResult Failure(CURLcode rc) const {
    TRelayResult r;
    if (!transactionBegun) {
      const ERelayError error = ConnectionError(rc);
      r.code = error.Code();
      r.reply = error.Reply();
      r.error = error.what();
      r.temporary = true;  // the recipient was never offered to the server
      return r;
    }
    if (!failReply.empty()) {
      r.code = ReplyCode(failReply);
      r.reply = failReply;
      r.error = CurlText(rc);
      // A refusal before RCPT TO concerns the sender or the session (for example a login the
      // server wants), not the recipient, who can be sent to once that is put right.
      r.temporary = r.code < 500 || !recipientOffered;
      return r;
    }
    r.code = SocketCode(rc);
    r.error = "The connection to the mail server was lost: " + CurlText(rc);
    r.temporary = true;
    return r;
  }
};

TRelayClient::TRelayClient(TRelaySettings settings) : m_state(std::make_unique<TState>()) {
  m_state->settings = std::move(settings);
}

TRelayClient::~TRelayClient() = default;

const TRelaySettings& TRelayClient::Settings() const { return m_state->settings; }

int TRelayClient::ConnectionsOpened() const { return m_state->connections; }

void TRelayClient::Connect() {
  TState& s = *m_state;
  s.Prepare();
  const CURLcode rc = s.Command("NOOP");
  s.lastSent = false;
  if (rc != CURLE_OK) throw s.ConnectionError(rc);
}

void TRelayClient::Disconnect() {
  TState& s = *m_state;
  if (s.curl) {
    curl_easy_cleanup(s.curl);
    s.curl = nullptr;
  }
  s.lastSent = false;
}

TRelayResult TRelayClient::Send(const std::string& from, const std::string& recipient, const std::string& message) {
  TState& s = *m_state;
  TRelayResult result;
  if (HasLineBreak(from) || HasLineBreak(recipient)) {
    result.code = HasLineBreak(from) ? -5 : -4;
    result.error = HasLineBreak(from) ? "The sender address contains a line break" : "The address contains a line break";
    return result;
  }
  try {
    s.Prepare();
  } catch (const ERelayError& error) {
    result.code = error.Code();
    result.error = error.what();
    result.temporary = true;
    return result;
  }
  if (s.lastSent) {
    s.lastSent = false;
    const CURLcode rc = s.Command("RSET");
    if (rc != CURLE_OK) return s.Failure(rc);
  }
  s.from = "<" + from + ">";
  curl_slist_free_all(s.recipients);
  s.recipients = curl_slist_append(nullptr, ("<" + recipient + ">").c_str());
  s.body = WithCrLf(message);
  s.bodySent = 0;
  curl_easy_setopt(s.curl, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
  curl_easy_setopt(s.curl, CURLOPT_MAIL_FROM, s.from.c_str());
  curl_easy_setopt(s.curl, CURLOPT_MAIL_RCPT, s.recipients);
  curl_easy_setopt(s.curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(s.curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(s.body.size()));
  const CURLcode rc = s.Perform();
  s.body.clear();
  if (rc != CURLE_OK) return s.Failure(rc);
  s.lastSent = true;
  return result;
}

void TRelayClient::AbandonAll() { g_abandoned = true; }

void CheckRelayServer(const TRelaySettings& settings) {
  TRelayClient client(settings);
  client.Connect();
  client.Disconnect();
}

// TRelayClient: the SMTP client of relay delivery, which hands messages to the user's own mail
// server (libcurl underneath). One client keeps one connection: it greets with EHLO (HELO when
// EHLO is refused), protects the connection as the settings say (STARTTLS, or TLS from the
// first byte) with the server's certificate checked, logs in when asked (LOGIN, or PLAIN when
// the server offers no LOGIN), and sends message after message on the same connection, with
// RSET between them. Calls block; a client is used by one thread at a time, and clients on
// different threads are independent.
//
// Nothing is ever sent in clear text when TLS was asked for: a server without STARTTLS, a
// failed handshake or a certificate that does not verify ends the attempt with a Security
// error before any command of the mail transaction. A login that was asked for but did not
// happen (wrong password, no login offered) ends it with a Login error before MAIL FROM.
#pragma once

#include <memory>
#include <string>

#include "base/Preferences.h"
#include "core/Errors.h"

struct TRelaySettings {
  std::string host;  // name or address of the server
  int port = 25;
  TSmtpSecurity security = TSmtpSecurity::None;
  bool authentication = false;
  std::string accountName;
  std::string password;
  std::string signOn;  // the name given with EHLO/HELO; empty: this machine's host name
  int timeOutSeconds = 30;  // for connecting and for each reply; 0 or less: 30
  // A file of certificate authorities (PEM) the server's certificate is checked against instead
  // of the system's; empty: the system's authorities.
  std::string caFile;
};

// The relay settings of the preferences: the server name trimmed, the port text as a whole
// number (EConvertError "'<text>' is not a valid integer value" otherwise), the security, the
// authentication flag, the account name trimmed and the password as typed, the time-out.
TRelaySettings RelaySettingsFromPreferences(const TPreferences& preferences);

// Where a connection failed: reaching and greeting the server, protecting the connection, or
// logging in.
enum class TRelayStep { Connect, Security, Login };

class ERelayError : public EQuillcastError {
public:
  ERelayError(TRelayStep step, int code, const std::string& message, std::string reply = {})
      : EQuillcastError(message), m_step(step), m_code(code), m_reply(std::move(reply)) {}
  TRelayStep Step() const { return m_step; }
  // A socket error number (10061 refused, 10060 timed out, 11001 host not found, ...), the
  // code of the server's refusal, or -3 when no secure connection could be made.
  int Code() const { return m_code; }
  // The server's refusing reply line, when there was one.
  const std::string& Reply() const { return m_reply; }

private:
  TRelayStep m_step;
  int m_code;
  std::string m_reply;
};

// The outcome of one message.
struct TRelayResult {
  // 0: the server took the message (250 after the final "."). A reply code when the server
  // refused or failed; a socket error number when the connection failed or was lost (10061,
  // 10060, 10054, 11001, ...); -4 / -5 for a recipient / sender address holding a line break;
  // -3 when no secure connection could be made or the message could not be prepared.
  int code = 0;
  // True when sending again later may succeed: 4xx replies, every failure before the recipient
  // was offered with RCPT TO (connection, security, login, a refused sender: the recipient was
  // never offered, and can be once the setting is put right), and a connection lost during the
  // transaction.
  bool temporary = false;
  std::string reply;  // the server's failing reply line, when it gave one
  std::string error;  // what went wrong, in words; empty on success
  bool Sent() const { return code == 0; }
};

// The status text of a relay result for the result list and the report: "Successfully Sent."
// for a sent message; the direct-delivery texts of 550 to 554 and of -4 / -5; otherwise
// "Failed: " + the server's reply, or "Failed: " + the error when the server gave none.
std::string RelayStatusText(const TRelayResult& result);

class TRelayClient {
public:
  explicit TRelayClient(TRelaySettings settings);
  ~TRelayClient();  // disconnects
  TRelayClient(const TRelayClient&) = delete;
  TRelayClient& operator=(const TRelayClient&) = delete;

  // Opens the connection (greeting, EHLO or HELO, TLS as set, login when set) and checks it
  // with NOOP. Throws ERelayError.
  void Connect();
  // Sends one message from `from` to `recipient`: RSET first when the connection carried a
  // message before; connects first when no connection is open (also after one was lost).
  // `message` is the whole message, header block, empty line and body; its line breaks (CR LF,
  // LF or a bare CR) go out as CR LF, and lines starting with "." get a second one.
  TRelayResult Send(const std::string& from, const std::string& recipient, const std::string& message);
  // QUIT and close, when a connection is open.
  void Disconnect();

  const TRelaySettings& Settings() const;
  // Connections opened so far (each new connection counts, also reconnections).
  int ConnectionsOpened() const;

  // Makes every transfer of every client in the process end at once (within about a second),
  // for good: used when the program ends while senders are still at work.
  static void AbandonAll();

private:
  struct TState;
  std::unique_ptr<TState> m_state;
};

// The mailing session's check before relay sending: connect (and log in when set), then QUIT.
// Throws ERelayError.
void CheckRelayServer(const TRelaySettings& settings);

// The message shown for a failed check: "Cannot connect to the mail server. Check the
// connection and the accuracy of filling in the  Local SMTP server and SMTP port fields." for a
// connection failure, "Authentication error. Check the connection and the accuracy of fillng in
// the Account Name and Password fields." for a login failure, and the error's own text for a
// security failure (which names the certificate, STARTTLS or handshake problem).
std::string RelayCheckMessage(const ERelayError& error);

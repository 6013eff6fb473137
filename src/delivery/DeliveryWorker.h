// TSmtpThread, one connection slot of the direct-delivery engine (DeliveryEngine.h). Despite its
// name it is not a thread: an event-driven object on the engine's thread. For each recipient it
// takes it asks the engine's DNS servers for the domain's mail exchangers and their addresses,
// tries them in preference order, and hands the message over with the SMTP client: EHLO (HELO
// when the exchanger refuses EHLO), STARTTLS when the exchanger offers it, and the message in
// clear when it offers none or the handshake fails (on a new connection then). Every
// recipient it takes ends in exactly one report to the engine: each connection attempt has a
// client of its own, dropped with the attempt, so nothing of an earlier attempt can report late.
#pragma once

#include "delivery/DeliveryEngine.h"

#include <QObject>
#include <memory>
#include <string>
#include <vector>

class TDnsQuery;
class TSmtpCli;
struct TDnsResponse;

class TSmtpThread : public QObject {
  Q_OBJECT
public:
  // At most this many connections are made for one try of a recipient (over all exchangers and
  // their addresses).
  static constexpr int MaxConnectionsPerTry = 5;

  TSmtpThread(TSmtpRelayServer& engine, int maxDnsTries);
  ~TSmtpThread() override;

  // Takes the engine's next recipient (a due deferred one first); ends when none is left.
  void TakeNextRecipient();
  // timedOut: no progress for longer than the engine's time-out; false: the run is stopped.
  void IdleCheck(bool timedOut);

  TSmtpRelayServer::TClock::time_point LastActivity() const { return m_lastActivity; }
  bool InDnsPhase() const { return m_dnsPhase; }
  int RecipientIndex() const { return m_holding ? m_job.index : -1; }
  bool Ended() const { return m_ended; }

private:
  // Connecting: up to the greeting; Hello: EHLO or HELO; Tls: STARTTLS and its handshake;
  // Session: the mail transaction.
  enum class TPhase { Idle, Dns, Connecting, Hello, Tls, Session };
  enum class TLookup { Mx, A, Aaaa };

  void Begin(unsigned generation);
  void StartLookup(TLookup kind, const std::string& name);
  void SendQuery();
  void NextServer();
  void QueryDone(int error);
  void Answered(const TDnsResponse& response);
  void RouteFound(const TDnsResponse& response);
  int LookupType() const;
  void TryHost();
  void HostUnusable();
  void TryAddress();
  void OpenConnection();
  void NewClient(const std::string& address);
  void DropClient();
  void RequestDone(int request, int error);
  void ConnectFailed(int error);
  void Greeted();
  void HelloDone(int request, int error);
  void TlsDone(int error);
  void TlsFailed();
  void StartRequest(int request);
  // No job held any more: the connection and the message go, late answers are ignored.
  void LetGoOfJob();
  void Finish(int code, bool temporary);
  void Stopped();
  void End();
  void Touch();

  TSmtpRelayServer& m_engine;
  const int m_maxDnsTries;
  std::unique_ptr<TDnsQuery> m_query;
  std::unique_ptr<TSmtpCli> m_client;
  TSmtpRelayServer::TClock::time_point m_lastActivity;
  unsigned m_generation = 0;  // changes whenever a lookup, connection or recipient ends
  bool m_ended = false;

  // The recipient held now.
  bool m_holding = false;
  TSmtpRelayServer::TJob m_job;
  std::string m_domain;
  std::string m_headerTo;
  std::string m_subject;
  std::unique_ptr<TDeliveryMessage> m_message;
  TPhase m_phase = TPhase::Idle;

  // The lookup outstanding.
  bool m_dnsPhase = false;
  TLookup m_lookup = TLookup::Mx;
  std::string m_lookupName;
  int m_serverIndex = 0;
  int m_dnsTries = 0;

  // The route of this try.
  std::vector<std::string> m_hosts;
  std::vector<std::vector<std::string>> m_knownAddresses;  // per host, from the MX answer
  size_t m_hostIndex = 0;
  std::vector<std::string> m_addresses;
  size_t m_addressIndex = 0;
  int m_connectionsMade = 0;
  int m_failure = DeliveryResult::NoMailHost;  // what the try ends with when no host takes it
  bool m_failureTemporary = false;
};

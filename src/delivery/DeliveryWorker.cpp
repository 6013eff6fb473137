// The delivery worker: lookups over the DNS server list, exchangers in preference order, one
// SMTP client per connection attempt, and one report per recipient; see DeliveryWorker.h.
#include "delivery/DeliveryWorker.h"

#include "delivery/DnsCache.h"
#include "delivery/DnsQuery.h"
#include "delivery/DnsServers.h"
#include "delivery/MailExchangers.h"
#include "delivery/NotificationQueue.h"
#include "delivery/SmtpClient.h"
#include "delivery/SocketErrors.h"
#include "delivery/TlsSocket.h"

#include <QPointer>

namespace {

// A connection attempt that failed in a way another exchanger (or a later try) may not share.
bool IsTemporaryConnectFailure(int error, int greetingCode) {
  if (error == SocketErrors::Interrupted) return !(greetingCode >= 500 && greetingCode <= 599);
  return IsTemporaryResult(error);
}

}  // namespace

TSmtpThread::TSmtpThread(TSmtpRelayServer& engine, int maxDnsTries)
    : QObject(&engine), m_engine(engine), m_maxDnsTries(maxDnsTries), m_query(std::make_unique<TDnsQuery>()) {
  ++m_engine.m_activeWorkers;
  Touch();
}

TSmtpThread::~TSmtpThread() {
  // Neither the client nor the query raises anything while it is destroyed.
  m_client.reset();
  m_query.reset();
}

void TSmtpThread::Touch() { m_lastActivity = TSmtpRelayServer::TClock::now(); }

// ---- taking a recipient ----

void TSmtpThread::TakeNextRecipient() {
  if (m_ended || m_holding) return;
  TSmtpRelayServer::TJob job;
  if (!m_engine.NextJob(job)) {
    End();
    return;
  }
  m_job = std::move(job);
  m_holding = true;
  m_phase = TPhase::Idle;
  const unsigned generation = ++m_generation;
  Touch();
  m_headerTo = m_job.address;
  m_subject = m_engine.m_subject;
  std::vector<std::string> body = m_engine.m_body;
  const QPointer<TSmtpThread> self(this);
  const bool prepared = m_engine.RaiseGetData(m_job.index, m_headerTo, m_subject, body);
  if (!self || m_ended || generation != m_generation) return;  // stopped or destroyed meanwhile
  if (!prepared) {
    m_message.reset();
  } else {
    TMessageInput input;
    input.recipientIndex = m_job.index;
    const auto& recipients = m_engine.m_recipients;
    if (m_job.index >= 0 && static_cast<size_t>(m_job.index) < recipients.size())
      input.tag = recipients[static_cast<size_t>(m_job.index)].tag;
    input.address = m_job.address;
    input.envelopeFrom = m_engine.m_from;
    input.headerFrom = m_engine.m_headerFrom;
    input.headerTo = m_headerTo;
    input.subject = m_subject;
    input.charSet = m_engine.m_charSet;
    input.contentType = m_engine.m_contentType;
    input.body = std::move(body);
    input.attachments = m_engine.m_attachments;
    try {
      m_message = m_engine.m_messageSource->Message(std::move(input));
    } catch (const std::exception&) {
      m_message.reset();
    }
  }
  // The lookup starts from the event loop, so no result is ever reported inside Start.
  TNotificationQueue::ForThisThread().Post(this, [this, generation] { Begin(generation); });
}

void TSmtpThread::Begin(unsigned generation) {
  if (generation != m_generation || !m_holding) return;
  if (!m_message) {  // the handler or the message source failed: no message to open with
    Finish(DeliveryResult::OpenFailed, false);
    return;
  }
  const size_t at = m_job.address.find('@');
  m_domain = TrimBlanks(at == std::string::npos ? m_job.address : m_job.address.substr(at + 1));
  m_hosts.clear();
  m_hostIndex = 0;
  m_connectionsMade = 0;
  m_failure = DeliveryResult::NoMailHost;
  m_failureTemporary = false;
  if (m_domain.empty()) {
    Finish(DeliveryResult::NoMailHost, false);
    return;
  }
  StartLookup(TLookup::Mx, m_domain);
}

// ---- lookups ----

int TSmtpThread::LookupType() const {
  return m_lookup == TLookup::Mx ? DnsTypeMx : m_lookup == TLookup::A ? DnsTypeA : DnsTypeAaaa;
}

void TSmtpThread::StartLookup(TLookup kind, const std::string& name) {
  m_phase = TPhase::Dns;
  m_lookup = kind;
  m_lookupName = name;
  m_serverIndex = 0;
  m_dnsTries = 0;
  if (const auto kept = m_engine.m_dnsCache.Find(name, LookupType(), TSmtpRelayServer::TClock::now())) {
    m_dnsPhase = false;
    Answered(*kept);
    return;
  }
  m_dnsPhase = true;
  SendQuery();
}

void TSmtpThread::SendQuery() {
  const auto& servers = m_engine.m_dnsTargets;
  const TDnsEndpoint server = ParseDnsServer(servers[static_cast<size_t>(m_serverIndex) % servers.size()]);
  const unsigned generation = ++m_generation;
  Touch();
  m_query->OnRequestDone = [this, generation](TDnsQuery*, int error) {
    if (generation == m_generation && m_dnsPhase) QueryDone(error);
  };
  try {
    m_query->SetAddr(server.host);
    m_query->SetPort(server.port);
    m_query->Lookup(m_lookupName, static_cast<uint16_t>(LookupType()));
  } catch (const EDnsQueryException&) {  // the name cannot be asked for at all
    m_dnsPhase = false;
    if (m_lookup == TLookup::Mx)
      Finish(DeliveryResult::NoMailHost, false);
    else
      HostUnusable();
  } catch (const std::exception&) {  // this server cannot be used: the next one is asked
    NextServer();
  }
}

void TSmtpThread::NextServer() {
  m_serverIndex = (m_serverIndex + 1) % static_cast<int>(m_engine.m_dnsTargets.size());
  if (++m_dnsTries > m_maxDnsTries) {
    m_dnsPhase = false;
    Finish(DeliveryResult::NoDnsServer, true);
    return;
  }
  SendQuery();
}

void TSmtpThread::QueryDone(int error) {
  Touch();
  if (error != 0) {  // the server could not be reached
    NextServer();
    return;
  }
  const TDnsResponse& response = m_query->Response();
  if (response.responseCode != 0 && response.responseCode != 3) {  // server failure, refusal: ask another
    NextServer();
    return;
  }
  m_dnsPhase = false;
  m_engine.m_dnsCache.Remember(m_lookupName, LookupType(), response, TSmtpRelayServer::TClock::now());
  Answered(response);
}

void TSmtpThread::Answered(const TDnsResponse& response) {
  const bool noSuchName = response.responseCode == 3;
  switch (m_lookup) {
    case TLookup::Mx:
      if (noSuchName) {
        Finish(DeliveryResult::NoMailHost, false);
        return;
      }
      RouteFound(response);
      return;
    case TLookup::A:
    case TLookup::Aaaa: {
      if (noSuchName) {
        HostUnusable();
        return;
      }
      m_addresses = HostAddressesFrom(response, m_lookupName, LookupType());
      if (m_addresses.empty()) {
        if (m_lookup == TLookup::A)
          StartLookup(TLookup::Aaaa, m_lookupName);
        else
          HostUnusable();
        return;
      }
      m_addressIndex = 0;
      TryAddress();
      return;
    }
  }
}

// ---- the route ----

void TSmtpThread::RouteFound(const TDnsResponse& response) {
  const TMailRoute route = MailRouteFrom(response, m_domain, m_engine.Random());
  switch (route.kind) {
    case TMailRoute::NullMx:
      Finish(DeliveryResult::NoMailHost, false);
      return;
    case TMailRoute::NoMx:
      m_hosts = {route.name};
      break;
    case TMailRoute::Exchangers:
      m_hosts = route.hosts;
      break;
  }
  // Addresses the server sent along with the exchangers need no lookup of their own.
  m_knownAddresses.assign(m_hosts.size(), {});
  for (size_t i = 0; i < m_hosts.size(); ++i) m_knownAddresses[i] = HostAddressesFrom(response, m_hosts[i], DnsTypeA);
  m_hostIndex = 0;
  TryHost();
}

void TSmtpThread::TryHost() {
  if (m_hostIndex >= m_hosts.size() || m_connectionsMade >= MaxConnectionsPerTry) {
    Finish(m_failure, m_failureTemporary);
    return;
  }
  const std::string& host = m_hosts[m_hostIndex];
  if (IsAddressLiteral(host)) {
    m_addresses = {host};
  } else if (m_hostIndex < m_knownAddresses.size() && !m_knownAddresses[m_hostIndex].empty()) {
    m_addresses = m_knownAddresses[m_hostIndex];
  } else {
    StartLookup(TLookup::A, host);
    return;
  }
  m_addressIndex = 0;
  TryAddress();
}

// An exchanger without an address: the next one is tried; with none left, the recipient has no
// mail host unless an earlier exchanger failed in a way worth reporting.
void TSmtpThread::HostUnusable() {
  ++m_hostIndex;
  TryHost();
}

void TSmtpThread::TryAddress() {
  if (m_addressIndex >= m_addresses.size()) {
    ++m_hostIndex;
    TryHost();
    return;
  }
  if (m_connectionsMade >= MaxConnectionsPerTry) {
    Finish(m_failure, m_failureTemporary);
    return;
  }
  ++m_connectionsMade;
  OpenConnection();
}

// A connection to the current address (a second one after a failed TLS handshake).
void TSmtpThread::OpenConnection() {
  NewClient(m_addresses[m_addressIndex]);
  m_phase = TPhase::Connecting;
  Touch();
  try {
    m_client->Connect();
  } catch (const std::exception&) {
    DropClient();
    m_failure = DeliveryResult::OpenFailed;
    m_failureTemporary = false;
    ++m_addressIndex;
    TryAddress();
  }
}

// ---- the SMTP dialogue ----

void TSmtpThread::NewClient(const std::string& address) {
  DropClient();
  auto socket = std::make_unique<TTlsSocket>();
  if (m_hostIndex < m_hosts.size()) socket->SetTlsServerName(m_hosts[m_hostIndex]);
  m_client = std::make_unique<TSmtpCli>(std::move(socket));
  TSmtpCli& client = *m_client;
  client.SetContentType(m_engine.m_contentType == ctPlainText ? smtpPlainText : smtpHTML);
  client.SetHost(address);
  client.SetSignOn(m_engine.m_signon);
  client.SetFromName(m_engine.m_from);
  client.SetHdrFrom(m_engine.m_headerFrom);
  client.SetCharSet(m_engine.m_charSet);
  client.SetRcptName({m_job.address});
  client.SetHdrTo(m_headerTo);
  client.SetHdrSubject(m_subject);
  const unsigned generation = ++m_generation;
  client.OnResponse = [this](TCustomSmtpClient*, const std::string&) { Touch(); };
  client.OnProcessHeader = [this](TCustomSmtpClient*, std::vector<std::string>& headers) {
    if (m_message) m_message->Headers(headers);
  };
  client.OnGetData = [this](TCustomSmtpClient*, int, std::string& line, int, bool& more) {
    more = m_message && m_message->NextLine(line);
  };
  // Each batch of message lines that has left is progress (a large message on a slow line).
  client.OnDataProgress = [this](TCustomSmtpClient*) { Touch(); };
  client.OnRequestDone = [this, generation](TCustomSmtpClient*, TSmtpRequest request, int error) {
    if (generation == m_generation) RequestDone(request, error);
  };
  try {
    if (m_engine.m_messageSource->ClientAttaches()) client.SetEmailFiles(m_engine.m_attachments);
  } catch (const std::exception&) {
    // A file that has gone since Start: the Open below fails for want of it.
    client.SetHost("");
  }
}

void TSmtpThread::DropClient() {
  if (!m_client) return;
  ++m_generation;
  m_client.reset();  // closes the connection; raises nothing
}

void TSmtpThread::RequestDone(int request, int error) {
  Touch();
  switch (m_phase) {
    case TPhase::Connecting:
      if (error != 0)
        ConnectFailed(error);
      else
        Greeted();
      return;
    case TPhase::Hello: HelloDone(request, error); return;
    case TPhase::Tls: TlsDone(error); return;
    case TPhase::Session: break;
    default: return;
  }
  if (error != 0) {
    Finish(error, IsTemporaryResult(error));
    return;
  }
  switch (request) {
    case smtpMailFrom: StartRequest(smtpRcptTo); break;
    case smtpRcptTo: {
      // DATA once the message can go (its signature may still be being made elsewhere);
      // meanwhile the thread serves the other workers.
      const unsigned generation = m_generation;
      const QPointer<TSmtpThread> self(this);
      const auto ready = [this, self, generation] {
        if (self && generation == m_generation && m_phase == TPhase::Session) StartRequest(smtpData);
      };
      if (m_message && !m_message->WhenReady(ready)) break;
      StartRequest(smtpData);
      break;
    }
    case smtpData: {
      // The message is taken: the recipient is delivered. QUIT goes out on this connection,
      // which the engine closes once it is answered, while the worker goes on at once.
      ++m_generation;  // nothing of this client reaches the worker any more
      m_engine.CloseAfterQuit(std::move(m_client));
      Finish(DeliveryResult::Delivered, false);
      break;
    }
    default: break;
  }
}

// The exchanger greeted with 220: EHLO first.
void TSmtpThread::Greeted() {
  m_phase = TPhase::Hello;
  try {
    m_client->Ehlo();
  } catch (const std::exception&) {  // the HELO name cannot be sent: no exchanger will do better
    DropClient();
    m_failure = DeliveryResult::OpenFailed;
    m_failureTemporary = false;
    ++m_addressIndex;
    TryAddress();
  }
}

// EHLO refused with 5xx: HELO instead. Accepted: STARTTLS when the exchanger offers it, the
// connection is still in clear and no handshake with this address has failed in this run;
// otherwise the mail transaction. A refused HELO (or a 4xx to EHLO) fails this exchanger as a
// refused greeting does.
void TSmtpThread::HelloDone(int request, int error) {
  if (request == smtpEhlo && error >= 500 && error <= 599 && m_client->Connected()) {
    try {
      m_client->Helo();
      return;
    } catch (const std::exception&) {
    }
  }
  if (error != 0) {
    ConnectFailed(error);
    return;
  }
  const std::string& address = m_addresses[m_addressIndex];
  if (!m_client->Encrypted() && m_client->CanStartTls() && m_client->HasExtension("STARTTLS") &&
      !m_engine.m_clearTextOnly.count(address)) {
    m_phase = TPhase::Tls;
    try {
      m_client->StartTls();
      return;
    } catch (const std::exception&) {
    }
  }
  m_phase = TPhase::Session;
  StartRequest(smtpMailFrom);
}

// The connection is encrypted: EHLO again (what the server said in clear no longer counts).
// STARTTLS refused with a reply: the session goes on in clear. The handshake failed (or the
// connection ended in it): a new connection to the same address, in clear.
void TSmtpThread::TlsDone(int error) {
  if (error == 0) {
    m_phase = TPhase::Hello;
    try {
      m_client->Ehlo();
    } catch (const std::exception&) {
      TlsFailed();
    }
    return;
  }
  if (m_client->Connected() && !m_client->Encrypted()) {
    m_phase = TPhase::Session;
    StartRequest(smtpMailFrom);
    return;
  }
  TlsFailed();
}

// As mail servers do: the message goes in clear on a new connection to the same address, and
// this address is not asked for TLS again during the run. The new connection does not count
// against MaxConnectionsPerTry.
void TSmtpThread::TlsFailed() {
  m_engine.m_clearTextOnly.insert(m_addresses[m_addressIndex]);
  DropClient();
  OpenConnection();
}

void TSmtpThread::ConnectFailed(int error) {
  const int greeting = m_client ? m_client->StatusCode() : 0;
  m_failure = error;
  m_failureTemporary = IsTemporaryConnectFailure(error, greeting);
  DropClient();
  ++m_addressIndex;
  TryAddress();
}

void TSmtpThread::StartRequest(int request) {
  try {
    switch (request) {
      case smtpMailFrom: m_client->MailFrom(); break;
      case smtpRcptTo: m_client->RcptTo(); break;
      default: m_client->Data(); break;
    }
  } catch (const std::exception&) {
    switch (request) {
      case smtpMailFrom: Finish(DeliveryResult::MailFromFailed, false); break;
      case smtpRcptTo: Finish(DeliveryResult::RcptFailed, false); break;
      default: Finish(DeliveryResult::DataFailed, false); break;
    }
  }
}

// ---- the idle check, the end of a recipient and of the worker ----

void TSmtpThread::IdleCheck(bool timedOut) {
  if (m_ended) return;
  if (!timedOut) {
    Stopped();
    return;
  }
  if (!m_holding) return;
  if (m_dnsPhase) {
    NextServer();
    return;
  }
  switch (m_phase) {
    case TPhase::Connecting:  // no greeting or no answer to EHLO in time: this address counts as unreachable
    case TPhase::Hello:
      m_failure = DeliveryResult::TimedOut;
      m_failureTemporary = true;
      DropClient();
      ++m_addressIndex;
      TryAddress();
      return;
    case TPhase::Tls:  // a handshake that does not end counts as a failed one
      TlsFailed();
      return;
    case TPhase::Session:
      Finish(DeliveryResult::TimedOut, true);
      return;
    default:
      return;
  }
}

void TSmtpThread::LetGoOfJob() {
  m_holding = false;
  m_phase = TPhase::Idle;
  m_dnsPhase = false;
  ++m_generation;  // answers still under way for the job are ignored
  DropClient();
  m_message.reset();
}

void TSmtpThread::Finish(int code, bool temporary) {
  if (!m_holding) return;
  const TSmtpRelayServer::TJob job = m_job;
  LetGoOfJob();
  const QPointer<TSmtpThread> self(this);
  m_engine.RecipientDone(job, code, temporary);
  if (!self || m_ended) return;
  TNotificationQueue::ForThisThread().Post(this, [this] { TakeNextRecipient(); });
}

void TSmtpThread::Stopped() {
  if (m_holding) {
    const TSmtpRelayServer::TJob job = m_job;
    LetGoOfJob();
    m_ended = true;  // before the report: its handler may stop or destroy the engine again
    if (job.tries > 0) {
      m_engine.ReturnToDeferred(job.index);
    } else {
      const QPointer<TSmtpThread> self(this);
      m_engine.RecipientDone(job, DeliveryResult::Stopped, false);
      if (!self) return;
    }
    m_ended = false;
  }
  End();
}

void TSmtpThread::End() {
  if (m_ended) return;
  m_ended = true;
  m_holding = false;
  m_dnsPhase = false;
  ++m_generation;
  DropClient();
  m_query->OnRequestDone = nullptr;
  m_engine.WorkerEnded(this);
}

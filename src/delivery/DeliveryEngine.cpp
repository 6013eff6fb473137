// The direct-delivery engine: properties, the run, the idle check, deferred recipients and the
// end of a run; see DeliveryEngine.h. Handlers of its events may stop or destroy the engine:
// after raising one, nothing of the engine is touched unless it still exists.
#include "delivery/DeliveryEngine.h"

#include "delivery/DeliveryWorker.h"
#include "delivery/DnsServers.h"
#include "delivery/SmtpClient.h"
#include "delivery/SocketErrors.h"

#include "delivery/MailExchangers.h"

#include <algorithm>
#include <netdb.h>
#include <sys/socket.h>

using namespace std::chrono_literals;

namespace {

// A server entry whose host is a name becomes its first address (with the same port), so the
// queries of a run never wait for the resolver; a name that does not resolve becomes an entry
// without host, which every query passes over at once for the next server.
std::string ResolvedServer(const std::string& entry) {
  const TDnsEndpoint endpoint = ParseDnsServer(entry);
  if (endpoint.host.empty() || IsAddressLiteral(endpoint.host)) return entry;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // A name that does not resolve keeps only its port: with port 5353 the result is ":5353", an
  // entry without host.
  if (::getaddrinfo(endpoint.host.c_str(), nullptr, &hints, &found) != 0 || !found) return ":" + endpoint.port;
  char text[NI_MAXHOST] = {};
  // NI_NUMERICHOST turns the first address getaddrinfo gave into its numeric text; any further
  // addresses are ignored.
  const bool named = ::getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0;
  // The family is read before freeaddrinfo, since `found` must not be touched once it is freed.
  const bool v6 = found->ai_family == AF_INET6;
  ::freeaddrinfo(found);
  if (!named) return ":" + endpoint.port;
  return (v6 ? "[" + std::string(text) + "]" : std::string(text)) + ":" + endpoint.port;
}

}  // namespace

bool IsTemporaryResult(int code) {
  // Every 4xx SMTP reply (for example 421 or 450) is temporary; 5xx replies and the negative
  // results not listed below are final.
  if (code >= 400 && code <= 499) return true;
  switch (code) {
    case DeliveryResult::TimedOut:
    case DeliveryResult::NoDnsServer:
    case SocketErrors::Interrupted:  // the connection ended before the request did
    case 10050:                      // network is down
    case 10051:                      // network is unreachable
    case 10052:                      // network dropped connection on reset
    case 10053:                      // connection aborted
    case SocketErrors::ConnectionReset:
    case SocketErrors::TimedOut:
    case SocketErrors::Refused:
    case 10064:  // host is down
    case 10065:  // no route to host
    case SocketErrors::TryAgain:
      return true;
    default:
      return false;
  }
}

TSmtpRelayServer::TSmtpRelayServer(QObject* parent)
    : QObject(parent),
      m_retryDelays{1min, 5min, 15min},
      m_messageSource(std::make_shared<TPlainMessageSource>()),
      m_random(std::random_device{}()) {
  // The end of a run is reported from the event loop 100 ms after MaybeFinish starts this timer.
  // The idle timer repeats every TimeOut seconds once Start sets it, and the retry timer is
  // restarted by ScheduleRetryTimer.
  m_finishTimer.setSingleShot(true);
  m_finishTimer.setInterval(100);
  m_retryTimer.setSingleShot(true);
  connect(&m_idleTimer, &QTimer::timeout, this, [this] { IdleCheck(); });
  connect(&m_finishTimer, &QTimer::timeout, this, [this] { FinishTimerFired(); });
  connect(&m_retryTimer, &QTimer::timeout, this, [this] { RetryTimerFired(); });
}

TSmtpRelayServer::~TSmtpRelayServer() {
  // Timers stop first so none fires while the engine is being destroyed; clearing m_closing
  // destroys the clients still waiting on QUIT, closing their connections.
  m_idleTimer.stop();
  m_finishTimer.stop();
  m_retryTimer.stop();
  m_closing.clear();
  // Workers (also those ended and waiting for deletion) go with the engine; they raise nothing
  // while they are destroyed.
  for (TSmtpThread* worker : findChildren<TSmtpThread*>(Qt::FindDirectChildrenOnly)) delete worker;
}

// ---- properties ----

void TSmtpRelayServer::CheckNotBusy() const {
  if (m_busy) throw TSmtpRelayServerException("Component is busy");
}

void TSmtpRelayServer::SetConnections(int count) {
  CheckNotBusy();
  // For example, 0 or -3 is stored as 1.
  m_connections = count <= 0 ? 1 : count;
}

void TSmtpRelayServer::SetTimeOut(int seconds) {
  CheckNotBusy();
  m_timeOut = seconds <= 0 ? 60 : seconds;
}

void TSmtpRelayServer::SetSubject(const std::string& subject) {
  CheckNotBusy();
  m_subject = subject;
}

void TSmtpRelayServer::SetRecipients(std::vector<TDeliveryRecipient> recipients) {
  CheckNotBusy();
  m_recipients = std::move(recipients);
  m_recipients.shrink_to_fit();
}

void TSmtpRelayServer::SetRecipientAddress(int index, const std::string& address) {
  if (index < 0 || static_cast<size_t>(index) >= m_recipients.size()) return;
  m_recipients[static_cast<size_t>(index)].address = address;
}

void TSmtpRelayServer::SetBody(std::vector<std::string> lines) {
  CheckNotBusy();
  m_body = std::move(lines);
}

void TSmtpRelayServer::SetDns(const std::string& servers) {
  CheckNotBusy();
  // Trimmed so a value of only blanks counts as empty, and ReadDnsServers then reads the system's
  // servers.
  m_dns = TrimBlanks(servers);
}

void TSmtpRelayServer::SetAttachments(std::vector<std::string> files) {
  CheckNotBusy();
  m_attachments = std::move(files);
}

void TSmtpRelayServer::SetRetryDelays(std::vector<std::chrono::milliseconds> delays) {
  CheckNotBusy();
  m_retryDelays = std::move(delays);
}

void TSmtpRelayServer::SetMessageSource(std::shared_ptr<TMessageSource> source) {
  CheckNotBusy();
  // m_messageSource is never null, which Start relies on when it asks SendsAttachments.
  m_messageSource = source ? std::move(source) : std::make_shared<TPlainMessageSource>();
}

std::vector<TDeferredRecipient> TSmtpRelayServer::Deferred() const {
  std::vector<TDeferredRecipient> list;
  list.reserve(m_deferred.size());
  // m_deferred is a std::map, so the list comes out ordered by recipient index.
  for (const auto& [index, retry] : m_deferred) {
    TDeferredRecipient entry;
    entry.index = index;
    entry.address = retry.address;
    entry.tag = retry.tag;
    entry.error = retry.error;
    entry.tries = retry.tries;
    entry.nextTry = retry.nextTry;
    entry.retrying = retry.inFlight;
    list.push_back(std::move(entry));
  }
  return list;
}

// ---- starting and stopping ----

void TSmtpRelayServer::Start() {
  // Workers of a stopped run may still be ending only inside their own reports.
  if (m_busy || m_activeWorkers > 0) throw TSmtpRelayServerException("Component is busy");
  if (m_from.empty()) throw TSmtpRelayServerException("FROM property is empty");
  // OnFinished may destroy the engine, hence the QPointer check before going on.
  if (m_finishTimer.isActive()) {  // the previous run's end is still due: it comes first
    const QPointer<TSmtpRelayServer> self(this);
    FinishTimerFired();
    if (!self) return;
  }
  // Should any check below throw, busy and the idle timer are reset, so a failed Start starts
  // nothing.
  m_busy = true;
  m_aborted = false;
  try {
    m_idleTimer.setInterval(m_timeOut * 1000);
    m_idleTimer.start();
    m_activeWorkers = 0;
    ReadDnsServers();
    if (!m_attachments.empty() && !m_messageSource->SendsAttachments())
      throw TSmtpRelayServerException("The message source sends no attachments");
    if (m_messageSource->ClientAttaches() && !m_attachments.empty()) {
      TSmtpCli check;
      check.SetEmailFiles(m_attachments);  // "File not found '...'"
    }
  } catch (...) {
    m_busy = false;
    m_idleTimer.stop();
    throw;
  }
  // Per-run state is cleared only after every check has passed, so a failed Start keeps the
  // previous run's Deferred() list.
  m_deferred.clear();
  m_dueRetries.clear();
  m_dnsCache.Clear();
  m_clearTextOnly.clear();
  // m_running is set before StartWorkers so that its MaybeFinish can end a run with no recipients.
  m_running = true;
  StartWorkers();
}

void TSmtpRelayServer::ReadDnsServers() {
  m_dnsServers.clear();
  if (!m_dns.empty()) {
    m_dnsServers = SplitServerList(m_dns, ' ');
  } else {
    // Each name server read from the file may itself hold several space-separated entries.
    for (const std::string& server : ReadResolvConf(m_resolvConf))
      for (const std::string& entry : SplitServerList(server, ' ')) m_dnsServers.push_back(entry);
  }
  if (m_dnsServers.empty()) throw TSmtpRelayServerException("No DNS SERVER Available");
  m_dnsTargets.clear();
  // m_dnsTargets matches m_dnsServers index by index, each entry with its name resolved.
  for (const std::string& server : m_dnsServers) m_dnsTargets.push_back(ResolvedServer(server));
}

void TSmtpRelayServer::StartWorkers() {
  m_workers.clear();
  m_nextRecipient = 0;
  // Never more workers than recipients: Connections 10 with 3 recipients creates 3.
  const size_t count = std::min(static_cast<size_t>(m_connections), m_recipients.size());
  const QPointer<TSmtpRelayServer> self(this);
  // self, busy and aborted are rechecked after each worker, since the events it raises may stop or
  // destroy the engine.
  for (size_t i = 0; i < count && self && m_busy && !m_aborted; ++i) CreateWorker();
  if (self) MaybeFinish();  // no recipients: the run ends at once
}

void TSmtpRelayServer::CreateWorker() {
  // The worker gets one less than the number of DNS servers: 3 servers give 2.
  const int maxTries = static_cast<int>(m_dnsServers.size()) - 1;
  auto* worker = new TSmtpThread(*this, maxTries);
  // Entries emptied by WorkerEnded are pruned here, so m_workers does not grow with every worker a
  // run creates.
  std::erase_if(m_workers, [](const QPointer<TSmtpThread>& entry) { return entry.isNull(); });
  m_workers.emplace_back(worker);
  worker->TakeNextRecipient();
}

void TSmtpRelayServer::Stop() {
  m_aborted = true;
  // Busy is cleared at once, so the setters work again even while workers are still ending.
  m_busy = false;
  m_retryTimer.stop();
  const QPointer<TSmtpRelayServer> self(this);
  // The list is copied because a worker told to stop may end, and WorkerEnded rewrites m_workers.
  const std::vector<QPointer<TSmtpThread>> workers = m_workers;
  for (const QPointer<TSmtpThread>& worker : workers) {
    if (worker) worker->IdleCheck(false);
    if (!self) return;
  }
  // With m_aborted set, recipients not yet taken and waiting retries no longer hold back the end
  // of the run.
  MaybeFinish();
}

// ---- timers ----

void TSmtpRelayServer::IdleCheck() {
  const auto limit = std::chrono::milliseconds(static_cast<long long>(m_timeOut) * 1000);
  // A connection still closing after TimeOut is dropped, which destroys its client and connection.
  std::erase_if(m_closing, [&](const TClosing& entry) { return TClock::now() - entry.since > limit; });
  const QPointer<TSmtpRelayServer> self(this);
  const std::vector<QPointer<TSmtpThread>> workers = m_workers;
  for (const QPointer<TSmtpThread>& worker : workers) {
    if (!self) return;
    if (!worker || worker->Ended()) continue;
    // Only workers silent for longer than TimeOut are told; the copy and the self check guard
    // against what their reports change.
    if (TClock::now() - worker->LastActivity() > limit) worker->IdleCheck(true);
  }
}

void TSmtpRelayServer::RetryTimerFired() {
  if (!m_busy || m_aborted) return;
  const QPointer<TSmtpRelayServer> self(this);
  // Free slots and due entries are rechecked on every round, since each new worker can change
  // both.
  while (self && m_busy && !m_aborted && m_activeWorkers < m_connections && !m_dueRetries.empty() &&
         m_dueRetries.begin()->first <= TClock::now())
    CreateWorker();
  if (self) ScheduleRetryTimer();
}

void TSmtpRelayServer::ScheduleRetryTimer() {
  if (m_dueRetries.empty() || !m_busy || m_aborted) {
    m_retryTimer.stop();
    return;
  }
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(m_dueRetries.begin()->first - TClock::now());
  // One millisecond more so the timer never fires just before the due time: 59999.6 ms truncates
  // to 59999 and becomes 60000. The clamp makes a past time fire at once and keeps the value
  // inside int.
  m_retryTimer.start(static_cast<int>(std::clamp<long long>(wait.count() + 1, 0, 24LL * 3600 * 1000)));
}

void TSmtpRelayServer::MaybeFinish() {
  // Nothing to do while the run is not running, a worker is still alive, or the end is already
  // pending.
  if (!m_running || m_activeWorkers > 0 || m_finishTimer.isActive()) return;
  // A normal run ends only when no recipient is left untaken and no retry is waiting.
  if (!m_aborted && (m_nextRecipient < m_recipients.size() || !m_dueRetries.empty())) return;
  // Busy is cleared now while m_running stays set until the timer fires; a Start in between fires
  // this end first.
  m_busy = false;
  m_finishTimer.start();
}

void TSmtpRelayServer::FinishTimerFired() {
  m_finishTimer.stop();
  m_idleTimer.stop();
  m_retryTimer.stop();
  m_running = false;
  // The handler is copied and m_running is already false, so the handler may replace OnFinished or
  // start a new run.
  if (const auto handler = OnFinished) {
    try {
      handler(this, m_aborted);
    } catch (const std::exception&) {  // a failing handler does not undo the end of the run
    }
  }
}

// ---- called by workers ----

bool TSmtpRelayServer::NextJob(TJob& job) {
  if (m_aborted) return false;
  // Due retries, earliest first, are taken before recipients' first tries.
  if (!m_dueRetries.empty() && m_dueRetries.begin()->first <= TClock::now()) {
    const int index = m_dueRetries.begin()->second;
    m_dueRetries.erase(m_dueRetries.begin());
    TRetry& retry = m_deferred[index];
    // inFlight is shown as `retrying` in Deferred() while the worker tries it.
    retry.inFlight = true;
    job = {index, retry.address, retry.tries};
    // The retry timer is rearmed for the next waiting entry, or stopped when none is left.
    ScheduleRetryTimer();
    return true;
  }
  if (m_nextRecipient < m_recipients.size()) {
    const size_t index = m_nextRecipient++;
    // A first try has no tries before it.
    job = {static_cast<int>(index), m_recipients[index].address, 0};
    return true;
  }
  return false;
}

bool TSmtpRelayServer::RaiseGetData(int index, std::string& headerTo, std::string& subject,
                                    std::vector<std::string>& body) {
  // The handler is copied before the call; an exception from it makes this return false instead of
  // spreading.
  const auto handler = OnGetData;
  if (!handler) return true;
  try {
    handler(this, index, headerTo, subject, body);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void TSmtpRelayServer::RecipientDone(const TJob& job, int code, bool temporary) {
  const size_t tries = static_cast<size_t>(job.tries);
  // `tries` counts the tries before this one and indexes the delays: with the default three
  // delays, a job with tries 2 waits delays[2], 15 minutes, and a job with tries 3 is final.
  if (temporary && !m_aborted && tries < m_retryDelays.size()) {
    const auto delay = m_retryDelays[tries];
    TRetry& retry = m_deferred[job.index];
    retry.address = job.address;
    if (job.index >= 0 && static_cast<size_t>(job.index) < m_recipients.size())
      retry.tag = m_recipients[static_cast<size_t>(job.index)].tag;
    retry.error = code;
    retry.tries = job.tries + 1;
    // The wall clock is used only for display; the schedule uses the steady clock, so changing the
    // system time does not move a retry.
    retry.nextTry = QDateTime::currentDateTime().addMSecs(delay.count());
    retry.inFlight = false;
    m_dueRetries.emplace(TClock::now() + delay, job.index);
    ScheduleRetryTimer();
    // nextTry is copied because the handler may change m_deferred or destroy the engine, leaving
    // `retry` dangling.
    const QDateTime nextTry = retry.nextTry;
    if (const auto handler = OnDeferred) {
      try {
        handler(this, job.index, code, nextTry);
      } catch (const std::exception&) {
      }
    }
    return;
  }
  // A final result removes the recipient from the deferred list, so Deferred() holds only those
  // still owed a delivery.
  m_deferred.erase(job.index);
  if (const auto handler = OnEMailProcessed) {
    try {
      handler(this, job.index, code);
    } catch (const std::exception&) {  // a failing handler does not stop the mailing
    }
  }
}

void TSmtpRelayServer::ReturnToDeferred(int index) {
  const auto found = m_deferred.find(index);
  // The recipient stays deferred but is no longer marked as being tried; it is not put back into
  // m_dueRetries.
  if (found != m_deferred.end()) found->second.inFlight = false;
}

void TSmtpRelayServer::CloseAfterQuit(std::unique_ptr<TSmtpCli> client) {
  TSmtpCli* raw = client.get();
  // The client's handlers are cleared, so the connection being closed reports nothing to the
  // worker that owned it.
  raw->OnResponse = nullptr;
  raw->OnGetData = nullptr;
  raw->OnProcessHeader = nullptr;
  raw->OnDataProgress = nullptr;
  // When QUIT's request completes, DropClosing erases the entry, which destroys the client; the
  // raw pointer serves only to find that entry.410: The entry is split into host and port; an
  // empty host or an address literal needs no lookup and is returned exactly as given, so only
  // names cost a resolver call, once per Start.
  raw->OnRequestDone = [this, raw](TCustomSmtpClient*, TSmtpRequest, int) { DropClosing(raw); };
  try {
    raw->Quit();
  } catch (const std::exception&) {
    return;  // the connection goes with the client, now
  }
  // The client is kept until its QUIT completes, or until the idle check drops it after TimeOut.
  m_closing.push_back({std::move(client), TClock::now()});
}

void TSmtpRelayServer::DropClosing(TSmtpCli* client) {
  std::erase_if(m_closing, [client](const TClosing& entry) { return entry.client.get() == client; });
}

void TSmtpRelayServer::WorkerEnded(TSmtpThread* worker) {
  --m_activeWorkers;
  for (QPointer<TSmtpThread>& entry : m_workers)
    if (entry == worker) entry = nullptr;  // the entry stays, empty
  // deleteLater, because the worker is still running its own code when it calls this.
  worker->deleteLater();
  // Any ended worker may be the last one, so each one checks for the end of the run.
  MaybeFinish();
}

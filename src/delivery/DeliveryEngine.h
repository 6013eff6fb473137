// TSmtpRelayServer, the direct-delivery engine: sends one message to a list of recipients by
// handing each to the recipient's own mail exchangers, over `Connections` parallel workers
// (TSmtpThread, DeliveryWorker.h). Every recipient a worker takes ends in exactly one
// OnEMailProcessed, except that a temporary failure is first reported with OnDeferred and tried
// again after each of `RetryDelays`; a run that is stopped leaves those in Deferred(). Runs on
// the thread that owns it, through its event loop; nothing here blocks.
#pragma once

#include "core/Errors.h"
#include "delivery/DnsCache.h"
#include "delivery/MessageSource.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

class TSmtpCli;
class TSmtpThread;

class TSmtpRelayServerException : public EQuillcastError {
public:
  using EQuillcastError::EQuillcastError;
};

// One recipient: the address and the integer tag that travels with it (the media-tree index).
struct TDeliveryRecipient {
  std::string address;
  int tag = 0;
};

// A recipient whose last try failed for a reason that may pass (see IsTemporaryResult).
struct TDeferredRecipient {
  int index = 0;      // position in Recipients()
  std::string address;
  int tag = 0;
  int error = 0;      // result code of the last try
  int tries = 0;      // tries made so far
  QDateTime nextTry;  // local time of the next try (the last one planned when the run has ended)
  bool retrying = false;  // a worker is trying it right now
};

// Result codes of OnEMailProcessed (positive values are SMTP reply codes or socket errors).
namespace DeliveryResult {
constexpr int Delivered = 0;
constexpr int NoMailHost = -1;
constexpr int TimedOut = -2;
constexpr int OpenFailed = -3;
constexpr int RcptFailed = -4;
constexpr int MailFromFailed = -5;
constexpr int QuitFailed = -6;
constexpr int DataFailed = -7;
constexpr int Stopped = -8;
constexpr int NoDnsServer = -9;
}  // namespace DeliveryResult

// True for results that may pass on a later try: 4xx replies, a time-out, no DNS answer, and
// connections that were refused, timed out, reset or lost.
bool IsTemporaryResult(int code);

class TSmtpRelayServer : public QObject {
  Q_OBJECT
public:
  using TClock = std::chrono::steady_clock;

  explicit TSmtpRelayServer(QObject* parent = nullptr);
  ~TSmtpRelayServer() override;

  // ---- properties (setters marked "busy" fail with "Component is busy" during a run) ----
  int Connections() const { return m_connections; }
  void SetConnections(int count);  // busy; 0 or less is stored as 1
  int TimeOut() const { return m_timeOut; }
  void SetTimeOut(int seconds);  // busy; 0 or less is stored as 60
  const std::string& Signon() const { return m_signon; }
  void SetSignon(const std::string& name) { m_signon = name; }
  const std::string& From() const { return m_from; }
  void SetFrom(const std::string& address) { m_from = address; }
  const std::string& HeaderFrom() const { return m_headerFrom; }
  void SetHeaderFrom(const std::string& value) { m_headerFrom = value; }
  const std::string& Subject() const { return m_subject; }
  void SetSubject(const std::string& subject);  // busy
  const std::vector<TDeliveryRecipient>& Recipients() const { return m_recipients; }
  void SetRecipients(std::vector<TDeliveryRecipient> recipients);  // busy
  // Replaces the address of one entry (allowed during a run: the progress window marks the
  // entries it has recorded as failed). Out-of-range indexes are ignored.
  void SetRecipientAddress(int index, const std::string& address);
  const std::vector<std::string>& Body() const { return m_body; }
  void SetBody(std::vector<std::string> lines);  // busy
  const std::string& charSet() const { return m_charSet; }
  void SetcharSet(const std::string& charSet) { m_charSet = charSet; }
  // DNS servers separated by spaces, each "host", "host:port", "[IPv6]:port" or a bare IPv6
  // address (port 53 when none is given); stored trimmed. Empty: the system's name servers.
  const std::string& Dns() const { return m_dns; }
  void SetDns(const std::string& servers);  // busy
  TContentType ContentType() const { return m_contentType; }
  void SetContentType(TContentType type) { m_contentType = type; }
  const std::vector<std::string>& Attachments() const { return m_attachments; }
  void SetAttachments(std::vector<std::string> files);  // busy

  // Waits before the second, third, ... try of a deferred recipient; one try more than there
  // are entries. Default 1, 5 and 15 minutes.
  const std::vector<std::chrono::milliseconds>& RetryDelays() const { return m_retryDelays; }
  void SetRetryDelays(std::vector<std::chrono::milliseconds> delays);  // busy
  // Where each recipient's message comes from; TPlainMessageSource unless set.
  const std::shared_ptr<TMessageSource>& MessageSource() const { return m_messageSource; }
  void SetMessageSource(std::shared_ptr<TMessageSource> source);  // busy; null restores the default
  // The file the system's name servers are read from when `Dns` is empty.
  const std::string& ResolvConf() const { return m_resolvConf; }
  void SetResolvConf(const std::string& path) { m_resolvConf = path; }

  // ---- events ----
  // A worker took a recipient, before any lookup; the handler may change the To header, the
  // subject and the worker's copy of the body for this try. Raised for every try.
  std::function<void(TSmtpRelayServer* sender, int RecipientIndex, std::string& HeaderTo, std::string& Subject,
                     std::vector<std::string>& Body)>
      OnGetData;
  // A recipient's delivery has ended with result `Err` (0 = delivered). Once per recipient.
  std::function<void(TSmtpRelayServer* sender, int RecipientIndex, int Err)> OnEMailProcessed;
  // A try failed with a temporary result `Err`; the recipient is tried again at `NextTry`.
  std::function<void(TSmtpRelayServer* sender, int RecipientIndex, int Err, const QDateTime& NextTry)> OnDeferred;
  // The run has ended, 100 ms after its last worker; `Aborted` when it was stopped.
  std::function<void(TSmtpRelayServer* sender, bool Aborted)> OnFinished;

  // ---- operations ----
  // Runs one mailing with the current properties. Throws "Component is busy", "FROM property
  // is empty", "No DNS SERVER Available", "File not found '...'" or (attachments with a message
  // source that cannot send them) "The message source sends no attachments", and then starts
  // nothing.
  void Start();
  // Ends the run: every worker stops (its first-try recipient is reported with -8; a deferred
  // recipient being tried again stays deferred), nothing is tried again, busy is cleared.
  void Stop();

  bool Busy() const { return m_busy; }
  bool Aborted() const { return m_aborted; }
  // The DNS server list read by the last Start.
  const std::vector<std::string>& DnsServers() const { return m_dnsServers; }
  // Workers alive right now.
  int ActiveWorkers() const { return m_activeWorkers; }
  // Recipients deferred and not yet delivered or failed, by index. After the run ended or was
  // stopped these are the recipients still owed a delivery.
  std::vector<TDeferredRecipient> Deferred() const;

private:
  friend class TSmtpThread;

  struct TJob {
    int index = 0;
    std::string address;
    int tries = 0;  // tries made before this one
  };
  struct TRetry {
    std::string address;
    int tag = 0;
    int error = 0;
    int tries = 0;
    QDateTime nextTry;
    bool inFlight = false;
  };

  void CheckNotBusy() const;
  void ReadDnsServers();
  void StartWorkers();
  void CreateWorker();
  void IdleCheck();
  void RetryTimerFired();
  void ScheduleRetryTimer();
  void FinishTimerFired();
  void MaybeFinish();

  // Called by workers.
  bool NextJob(TJob& job);
  bool RaiseGetData(int index, std::string& headerTo, std::string& subject, std::vector<std::string>& body);
  void RecipientDone(const TJob& job, int code, bool temporary);
  void ReturnToDeferred(int index);
  void WorkerEnded(TSmtpThread* worker);
  // Sends QUIT on a connection whose message was taken and closes it when the answer comes (or
  // at the idle check after TimeOut at the latest); nothing of it is reported.
  void CloseAfterQuit(std::unique_ptr<TSmtpCli> client);
  void DropClosing(TSmtpCli* client);
  std::mt19937& Random() { return m_random; }

  int m_connections = 1;
  int m_timeOut = 60;
  std::string m_signon;
  std::string m_from;
  std::string m_headerFrom;
  std::string m_subject;
  std::vector<TDeliveryRecipient> m_recipients;
  std::vector<std::string> m_body;
  std::string m_charSet = "iso-8859-1";
  std::string m_dns;
  TContentType m_contentType = ctPlainText;
  std::vector<std::string> m_attachments;
  std::vector<std::chrono::milliseconds> m_retryDelays;
  std::shared_ptr<TMessageSource> m_messageSource;
  std::string m_resolvConf = "/etc/resolv.conf";

  bool m_busy = false;
  bool m_aborted = false;
  bool m_running = false;  // from Start until OnFinished
  int m_activeWorkers = 0;
  size_t m_nextRecipient = 0;
  std::vector<std::string> m_dnsServers;
  std::vector<std::string> m_dnsTargets;  // the same entries with names resolved once, at Start
  std::vector<QPointer<TSmtpThread>> m_workers;
  struct TClosing {
    std::unique_ptr<TSmtpCli> client;
    TClock::time_point since;
  };
  std::vector<TClosing> m_closing;
  TDnsCache m_dnsCache;  // answers shared by the workers of one run
  std::set<std::string> m_clearTextOnly;  // exchanger addresses whose TLS handshake failed in this run
  std::map<int, TRetry> m_deferred;
  std::multimap<TClock::time_point, int> m_dueRetries;  // waiting (not in flight) deferred recipients
  QTimer m_idleTimer;
  QTimer m_finishTimer;
  QTimer m_retryTimer;
  std::mt19937 m_random;
};

// Each recipient's message made by the message builder; see BuiltMessageSource.h. The message
// is built on the calling thread (so what the builder refuses fails the try at once); its DKIM
// signature, the one costly step, is made by a pool of signing threads while the worker looks
// up and connects; the worker is told from its own event loop when it is done (WhenReady).
#include "delivery/BuiltMessageSource.h"

#include "delivery/HeaderEncoding.h"

#include <QObject>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

// One message waiting for its signature. Whoever claims it first signs it: a pool thread, or the
// owner when it needs the header block before a pool thread came to it. An owner waiting for it
// (WhenReady) is told through `notifier`, an object of the owner's thread.
struct TSignJob {
  TBuiltMessage message;
  std::shared_ptr<const TMessageSigner> signer;
  QPointer<QObject> notifier;
  std::atomic<bool> claimed{false};
  std::promise<std::vector<std::string>> signature;
  std::mutex lock;
  bool done = false;
  std::function<void()> ready;  // guarded by lock

  static void Sign(const std::shared_ptr<TSignJob>& job) {
    try {
      job->signature.set_value(job->signer->Sign(job->message));
    } catch (...) {
      job->signature.set_exception(std::current_exception());
    }
    std::lock_guard<std::mutex> guard(job->lock);
    job->done = true;
    if (!job->ready) return;
    // The owner's thread calls it, from its event loop; a message destroyed by then has
    // cleared it.
    QMetaObject::invokeMethod(
        job->notifier.data(),
        [job] {
          std::function<void()> ready;
          {
            std::lock_guard<std::mutex> guard(job->lock);
            ready.swap(job->ready);
          }
          if (ready) ready();
        },
        Qt::QueuedConnection);
  }
};

class TSigningPool {
public:
  explicit TSigningPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { Run(); });
  }
  ~TSigningPool() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) thread.join();
  }
  void Add(const std::shared_ptr<TSignJob>& job) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_jobs.push_back(job);
    }
    m_wake.notify_one();
  }

private:
  void Run() {
    while (true) {
      std::shared_ptr<TSignJob> job;
      {
        std::unique_lock<std::mutex> guard(m_lock);
        m_wake.wait(guard, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping) return;  // a message still alive then signs itself when it is sent
        job = m_jobs.front().lock();  // a message dropped meanwhile is not signed at all
        m_jobs.pop_front();
      }
      if (job && !job->claimed.exchange(true)) TSignJob::Sign(job);
    }
  }

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::weak_ptr<TSignJob>> m_jobs;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

namespace {

class TBuiltDeliveryMessage : public TDeliveryMessage {
public:
  explicit TBuiltDeliveryMessage(TBuiltMessage message) : m_message(std::move(message)) {}
  explicit TBuiltDeliveryMessage(std::shared_ptr<TSignJob> job) : m_job(std::move(job)) {}
  ~TBuiltDeliveryMessage() override {
    if (!m_job) return;
    std::lock_guard<std::mutex> guard(m_job->lock);
    m_job->ready = nullptr;
  }
  bool WhenReady(std::function<void()> ready) override {
    if (!m_job) return true;
    std::lock_guard<std::mutex> guard(m_job->lock);
    if (m_job->done) return true;
    m_job->ready = std::move(ready);
    return false;
  }
  // Throws EDkimError "DKIM signing failed: ..." should the signer fail.
  void Headers(std::vector<std::string>& lines) override {
    if (m_job) {
      if (!m_job->claimed.exchange(true)) TSignJob::Sign(m_job);
      {
        std::lock_guard<std::mutex> guard(m_job->lock);
        m_job->ready = nullptr;
      }
      std::vector<std::string> signature = m_job->signature.get_future().get();
      m_message = std::move(m_job->message);
      m_job.reset();
      m_message.Header.insert(m_message.Header.begin(), std::make_move_iterator(signature.begin()),
                              std::make_move_iterator(signature.end()));
    }
    lines = std::move(m_message.Header);
  }
  bool NextLine(std::string& line) override {
    if (m_job) return false;  // the header block comes first
    if (m_next >= m_message.Body.size()) return false;
    line = std::move(m_message.Body[m_next++]);
    return true;
  }

private:
  std::shared_ptr<TSignJob> m_job;  // until the header block is asked for
  TBuiltMessage m_message;
  size_t m_next = 0;
};

bool AnyMergeFields(const std::vector<std::string>& lines) {
  return std::any_of(lines.begin(), lines.end(),
                     [](const std::string& line) { return HasMergeFields(line); });
}

}  // namespace

TBuiltMessageSource::TBuiltMessageSource(std::shared_ptr<const TMessageSigner> signer, TStampSource stamps)
    : m_builder(std::move(stamps)), m_signer(std::move(signer)) {
  if (m_signer) {
    m_pool = std::make_unique<TSigningPool>(std::max(1u, std::thread::hardware_concurrency()));
    m_notifier = std::make_unique<QObject>();
  }
}

TBuiltMessageSource::~TBuiltMessageSource() = default;

void TBuiltMessageSource::SetPlainText(std::vector<std::string> lines) {
  m_plainText = std::move(lines);
  m_plainTextHasFields = AnyMergeFields(m_plainText);
}

std::unique_ptr<TDeliveryMessage> TBuiltMessageSource::Message(TMessageInput input) {
  if (!input.attachments.empty()) throw EMessageError("Built messages carry no attachments");
  if (input.charSet != m_builder.CharSet()) m_builder.SetCharSet(input.charSet);

  TMessageParts parts;
  parts.From = ParseMailbox(input.headerFrom);
  if (parts.From.address.empty()) parts.From.address = ParseMailbox(input.envelopeFrom).address;
  parts.To = ParseMailbox(input.headerTo);
  if (parts.To.address.empty()) parts.To.address = ParseMailbox(input.address).address;
  parts.ReturnAddress = m_returnAddress.empty() ? ParseMailbox(input.envelopeFrom).address : m_returnAddress;
  const bool html = input.contentType == ctHTML;
  parts.Format = html ? bfHTML : bfPlainText;

  const bool merge =
      HasMergeFields(input.subject) || AnyMergeFields(input.body) || (html && m_plainTextHasFields);
  if (merge) {
    const TMergeValues values = m_mergeValues ? m_mergeValues(input.tag) : TMergeValues{};
    parts.Subject = FillMergeFields(input.subject, values, mtPlainText);
    parts.Body = FillMergeFields(input.body, values, html ? mtHTML : mtPlainText);
    if (html) parts.PlainText = FillMergeFields(m_plainText, values, mtPlainText);
  } else {
    parts.Subject = std::move(input.subject);
    parts.Body = std::move(input.body);
    if (html) parts.PlainText = m_plainText;
  }
  TBuiltMessage built = m_builder.Build(parts);
  if (!m_signer) return std::make_unique<TBuiltDeliveryMessage>(std::move(built));
  auto job = std::make_shared<TSignJob>();
  job->message = std::move(built);
  job->signer = m_signer;
  job->notifier = m_notifier.get();
  m_pool->Add(job);
  return std::make_unique<TBuiltDeliveryMessage>(std::move(job));
}

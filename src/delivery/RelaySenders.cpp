// Relay sender threads; see RelaySenders.h.
#include "delivery/RelaySenders.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Errors.h"

namespace {

// Sender threads alive in the process, for WaitForAllSenders.
std::mutex g_threadsMutex;
// These track the detached sender threads of the whole process. They are counted across all
// TRelaySenders objects, not per run.
std::condition_variable g_threadsEnded;
int g_threads = 0;

void ThreadStarted() {
  std::lock_guard lock(g_threadsMutex);
  ++g_threads;
}

void ThreadEnded() {
  std::lock_guard lock(g_threadsMutex);
  // The waiters are woken only when the count reaches zero. They check the count again as their
  // wait predicate.
  if (--g_threads == 0) g_threadsEnded.notify_all();
}

// When the application object ends, senders that outlived their owners are cut short (a
// transfer under way is aborted) and given a few seconds to close, so none is still inside
// libcurl while the process ends.
void AbandonAtExit() {
  // Transfers are aborted first so that blocked senders return quickly. Then the wait is capped at
  // five seconds.
  TRelayClient::AbandonAll();
  TRelaySenders::WaitForAllSenders(std::chrono::seconds(5));
}

}  // namespace

struct TRelaySenders::TShared {
  std::mutex mutex;
  TRelaySenders* owner = nullptr;  // null once the owner is gone; read and written under mutex
  bool stopRequested = false;      // under mutex
  size_t next = 0;                 // the next recipient to take; under mutex
  int active = 0;                  // senders alive; under mutex
  // Fixed from Start on.
  TRelaySettings settings;
  std::string from;
  std::vector<TJob> jobs;
  TMessageFunction message;

  // Queues `call` to the owner's thread; nothing when the owner is gone. Caller holds mutex.
  template <typename F>
  void PostLocked(F call) {
    // Once the owner is cleared, posts are dropped. Because posting happens under the mutex, no
    // post can slip in after the destructor has cleared the owner.
    if (!owner) return;
    TRelaySenders* target = owner;
    QMetaObject::invokeMethod(target, [target, call] { call(target); }, Qt::QueuedConnection);
  }
};

TRelaySenders::TRelaySenders(QObject* parent) : QObject(parent) {
  static std::once_flag once;
  // The exit hook is registered once per process, on the first construction. Qt runs it when the
  // application object is destroyed.
  std::call_once(once, [] { qAddPostRoutine(&AbandonAtExit); });
}

TRelaySenders::~TRelaySenders() {
  if (m_shared) {
    // Clearing the owner under the mutex cuts the running senders off: they post nothing more. The
    // stop flag keeps them from taking further recipients.
    std::lock_guard lock(m_shared->mutex);
    m_shared->owner = nullptr;
    m_shared->stopRequested = true;
  }
}

static void CheckIdle(bool busy) {
  if (busy) throw EQuillcastError("Component is busy");
}

void TRelaySenders::SetSettings(const TRelaySettings& settings) {
  CheckIdle(m_busy);
  m_settings = settings;
}

void TRelaySenders::SetConnections(int connections) {
  CheckIdle(m_busy);
  // A value of 0 or less becomes 1, e.g. -5 gives one sender.
  m_connections = connections < 1 ? 1 : connections;
}

void TRelaySenders::SetFrom(const std::string& address) {
  CheckIdle(m_busy);
  m_from = address;
}

void TRelaySenders::SetRecipients(std::vector<TRelayRecipient> recipients) {
  CheckIdle(m_busy);
  m_recipients = std::move(recipients);
}

void TRelaySenders::SetMessageFunction(TMessageFunction function) {
  CheckIdle(m_busy);
  m_message = std::move(function);
}

bool TRelaySenders::StopRequested() const {
  if (!m_shared) return false;
  std::lock_guard lock(m_shared->mutex);
  return m_shared->stopRequested;
}

int TRelaySenders::ActiveSenders() const {
  if (!m_shared) return 0;
  std::lock_guard lock(m_shared->mutex);
  return m_shared->active;
}

void TRelaySenders::Start() {
  CheckIdle(m_busy);
  if (!m_message) throw EQuillcastError("No message to send");
  // Clearing the owner on the old block means any late post from the previous run is dropped
  // rather than reaching this object.
  if (m_shared) {  // cut the previous run's block loose (its senders have all ended)
    std::lock_guard lock(m_shared->mutex);
    m_shared->owner = nullptr;
  }
  auto shared = std::make_shared<TShared>();
  shared->owner = this;
  shared->settings = m_settings;
  shared->from = m_from;
  shared->message = m_message;
  shared->jobs.reserve(m_recipients.size());
  // Each job keeps its list position, so every result can be mapped back to its row.
  for (size_t i = 0; i < m_recipients.size(); ++i)
    shared->jobs.push_back({static_cast<int>(i), m_recipients[i].address, m_recipients[i].tag});
  m_shared = shared;
  m_busy = true;

  // For example, 10 connections and 3 recipients start 3 threads; with no recipients, 0 threads
  // start.
  const int senders = static_cast<int>(std::min<size_t>(static_cast<size_t>(m_connections), shared->jobs.size()));
  // The lock is held while the threads start, so new senders wait on it until every one is
  // counted.
  std::lock_guard lock(shared->mutex);
  if (senders == 0) {
    // Even here, Finished goes through the queue, so the caller only sees it after Start has
    // returned.
    shared->PostLocked([](TRelaySenders* owner) {
      owner->m_busy = false;
      emit owner->Finished(false);
    });
    return;
  }
  for (int i = 0; i < senders; ++i) {
    // The active count is raised before each thread exists, so a sender that ends quickly cannot
    // bring it to zero early.
    ++shared->active;
    ThreadStarted();
    // Each thread holds its own reference to the block, which keeps the block alive after the
    // owner is destroyed.
    std::thread(&TRelaySenders::SenderMain, shared).detach();
  }
}

void TRelaySenders::Stop() {
  if (!m_shared) return;
  std::lock_guard lock(m_shared->mutex);
  m_shared->stopRequested = true;
}

bool TRelaySenders::WaitForAllSenders(std::chrono::milliseconds timeout) {
  std::unique_lock lock(g_threadsMutex);
  return g_threadsEnded.wait_for(lock, timeout, [] { return g_threads == 0; });
}

void TRelaySenders::SenderMain(std::shared_ptr<TShared> shared) {
  {
    // The client lives in this inner scope, so it is destroyed before this sender is counted as
    // ended.
    TRelayClient client(shared->settings);
    for (;;) {
      TJob job;
      {
        std::lock_guard lock(shared->mutex);
        // The stop check and the taking of a job happen under the same lock, so each job goes to
        // exactly one sender.
        if (shared->stopRequested || shared->next >= shared->jobs.size()) break;
        job = shared->jobs[shared->next++];
        shared->PostLocked([index = job.index](TRelaySenders* owner) { emit owner->RecipientTaken(index); });
      }
      TRelayResult result;
      std::string message;
      try {
        // The message function runs outside the lock, and several senders may run it at the same
        // time.
        message = shared->message(job);
      } catch (const std::exception& error) {
        result.code = -3;
        result.error = error.what();
      } catch (...) {
        result.code = -3;
        result.error = "The message could not be prepared";
      }
      // A message that could not be prepared is never sent; it is reported with -3.
      if (result.code == 0) result = client.Send(shared->from, job.address, message);
      const QString text = QString::fromLatin1(RelayStatusText(result));
      std::lock_guard lock(shared->mutex);
      shared->PostLocked([index = job.index, code = result.code, text, temporary = result.temporary](TRelaySenders* owner) {
        emit owner->RecipientDone(index, code, text, temporary);
      });
    }
    client.Disconnect();
  }
  {
    std::lock_guard lock(shared->mutex);
    // Only the last sender to end posts Finished. It reads the stop flag under the same lock.
    if (--shared->active == 0) {
      const bool stopped = shared->stopRequested;
      shared->PostLocked([stopped](TRelaySenders* owner) {
        owner->m_busy = false;
        emit owner->Finished(stopped);
      });
    }
  }
  // The block reference is released before the thread is counted as ended.
  shared.reset();
  ThreadEnded();
}

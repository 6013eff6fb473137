// The per-thread queue of deferred notifications; see NotificationQueue.h.
#include "delivery/NotificationQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <memory>

namespace {
const QEvent::Type RunQueued = static_cast<QEvent::Type>(QEvent::registerEventType());
constexpr int MaxCallsPerPass = 256;
}  // namespace

TNotificationQueue& TNotificationQueue::ForThisThread() {
  thread_local std::unique_ptr<TNotificationQueue> queue(new TNotificationQueue);
  return *queue;
}

void TNotificationQueue::Post(QObject* owner, std::function<void()> call) {
  m_entries.push_back({owner, std::move(call)});
  Wake();
}

void TNotificationQueue::Wake() {
  if (m_woken) return;
  m_woken = true;
  QCoreApplication::postEvent(this, new QEvent(RunQueued));
}

void TNotificationQueue::customEvent(QEvent* event) {
  if (event->type() != RunQueued) return;
  m_woken = false;
  // Calls posted while these run are taken in the same pass (as a message loop takes posted
  // messages one after another), up to a bound that leaves room for network and timer events.
  for (int budget = MaxCallsPerPass; budget > 0 && !m_entries.empty(); --budget) {
    TEntry entry = std::move(m_entries.front());
    m_entries.pop_front();
    if (entry.owner) entry.call();
  }
  if (!m_entries.empty()) Wake();
}

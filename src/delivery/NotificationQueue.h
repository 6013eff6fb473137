// TNotificationQueue: one queue per thread for the deferred notifications of sockets and SMTP
// clients. Calls run in the order posted, always from
// the event loop and never inside the call that posted them; a call whose owner has been
// destroyed is dropped. One wake-up serves many calls; each pass of the event loop runs a
// bounded number of them, so a busy owner cannot starve network readiness or timers.
#pragma once

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>

class TNotificationQueue : public QObject {
  Q_OBJECT
public:
  static TNotificationQueue& ForThisThread();

  void Post(QObject* owner, std::function<void()> call);

protected:
  void customEvent(QEvent* event) override;

private:
  struct TEntry {
    QPointer<QObject> owner;
    std::function<void()> call;
  };
  void Wake();

  std::deque<TEntry> m_entries;
  bool m_woken = false;
};

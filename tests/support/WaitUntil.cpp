// WaitUntil and ProcessEventsFor; see WaitUntil.h.
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>

namespace {

// Each round handles events for at most 10 ms, then sends pending deferred deletes, so deleteLater
// objects are destroyed during the wait.
void ProcessEventsOnce() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  // The condition is checked before the deadline, so a condition that is already true returns at
  // once and still wins at expiry.
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    ProcessEventsOnce();
    QThread::usleep(500);
  }
  return true;
}

void ProcessEventsFor(int ms) {
  QDeadlineTimer deadline(ms);
  // The do-while runs at least one round, even when ms is 0.
  do {
    ProcessEventsOnce();
    QThread::usleep(500);
  } while (!deadline.hasExpired());
}

#include "base/PasswordKeyring.h"

#include <QEventLoop>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {

bool g_failed = false;
int g_waitMs = 5000;

// What a job answered; shared with the job's handler, which may run after the wait gave up
// (the loop is gone by then and the answer is dropped).
struct TOutcome {
  bool done = false;
  QKeychain::Error error = QKeychain::NoError;
  QString text;
  QEventLoop* loop = nullptr;
};

// Starts `job` and waits for its answer; nullptr when it did not answer in time. The job deletes
// itself once it has answered, also after a wait that gave up.
std::shared_ptr<TOutcome> Run(QKeychain::Job* job) {
  auto outcome = std::make_shared<TOutcome>();
  QObject::connect(job, &QKeychain::Job::finished, job, [outcome](QKeychain::Job* done) {
    outcome->done = true;
    outcome->error = done->error();
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) outcome->text = read->textData();
    if (outcome->loop) outcome->loop->quit();
  });
  job->setAutoDelete(true);
  QEventLoop loop;
  QTimer timeout;
  timeout.setSingleShot(true);
  QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
  job->start();
  if (!outcome->done) {
    outcome->loop = &loop;
    timeout.start(g_waitMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    outcome->loop = nullptr;
  }
  return outcome->done ? outcome : nullptr;
}

bool Failed(const std::shared_ptr<TOutcome>& outcome) {
  if (outcome && (outcome->error == QKeychain::NoError)) return false;
  g_failed = true;
  return true;
}

}  // namespace

TPasswordKeyring::TRead TPasswordKeyring::Read() {
  if (g_failed) return {};
  auto* job = new QKeychain::ReadPasswordJob(QLatin1String(Service));
  job->setKey(QLatin1String(Key));
  const auto outcome = Run(job);
  if (outcome && outcome->error == QKeychain::EntryNotFound) return {TAnswer::NotFound, {}};
  if (Failed(outcome)) return {};
  return {TAnswer::Found, outcome->text};
}

bool TPasswordKeyring::Write(const QString& password) {
  if (g_failed) return false;
  auto* job = new QKeychain::WritePasswordJob(QLatin1String(Service));
  job->setKey(QLatin1String(Key));
  job->setTextData(password);
  return !Failed(Run(job));
}

bool TPasswordKeyring::Forget() {
  if (g_failed) return false;
  auto* job = new QKeychain::DeletePasswordJob(QLatin1String(Service));
  job->setKey(QLatin1String(Key));
  const auto outcome = Run(job);
  if (outcome && outcome->error == QKeychain::EntryNotFound) return true;
  return !Failed(outcome);
}

bool TPasswordKeyring::Usable() { return !g_failed; }
int TPasswordKeyring::Wait() { return g_waitMs; }
void TPasswordKeyring::SetWait(int milliseconds) { g_waitMs = milliseconds; }
void TPasswordKeyring::ResetForTests() {
  g_failed = false;
  g_waitMs = 5000;
}

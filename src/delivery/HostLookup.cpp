// Asynchronous host-name lookup: getaddrinfo on a detached helper thread, result handed back
// through an eventfd watched by a QSocketNotifier on the owner's thread.
#include "delivery/HostLookup.h"

#include "delivery/SocketErrors.h"

#include <QSocketNotifier>
#include <arpa/inet.h>
#include <mutex>
#include <cerrno>
#include <netdb.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

struct THostLookup::TShared {
  int fd = -1;
  std::string host;
  std::mutex lock;  // guards error and addresses between the helper thread and the owner
  int error = 0;
  std::vector<std::string> addresses;
  ~TShared() {
    if (fd >= 0) ::close(fd);
  }
};

int THostLookup::Resolve(const std::string& host, std::vector<std::string>& addresses) {
  addresses.clear();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) return SocketErrorFromResolver(rc, errno);
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = ai->ai_family == AF_INET6
                          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr)
                          : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr);
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    if (::inet_ntop(ai->ai_family, raw, text, sizeof text)) addresses.emplace_back(text);
  }
  ::freeaddrinfo(found);
  return addresses.empty() ? SocketErrors::NoData : 0;
}

THostLookup::THostLookup(const std::string& host, TDone done, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<TShared>()), m_done(std::move(done)) {
  m_shared->host = host;
  m_shared->fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_shared->fd < 0) throw std::system_error(errno, std::generic_category());
  m_notifier = new QSocketNotifier(m_shared->fd, QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] { Finished(); });
  std::thread([shared = m_shared] {
    std::vector<std::string> addresses;
    const int error = Resolve(shared->host, addresses);
    {
      std::lock_guard<std::mutex> guard(shared->lock);
      shared->error = error;
      shared->addresses = std::move(addresses);
    }
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(shared->fd, &one, sizeof one);
  }).detach();  // std::system_error from here leaves the object to be destroyed by the caller
}

THostLookup::~THostLookup() {
  // The helper thread may still run; it keeps the shared block (and the eventfd) alive.
  m_notifier->setEnabled(false);
  delete m_notifier;
}

void THostLookup::Cancel() {
  m_notifier->setEnabled(false);
  m_done = nullptr;
}

void THostLookup::Finished() {
  m_notifier->setEnabled(false);
  uint64_t count = 0;
  [[maybe_unused]] const auto got = ::read(m_shared->fd, &count, sizeof count);
  int error = 0;
  std::vector<std::string> addresses;
  {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    error = m_shared->error;
    addresses = m_shared->addresses;
  }
  // The callback may destroy this object: nothing of it is touched afterwards.
  auto done = m_done;
  if (done) done(error, addresses);
}

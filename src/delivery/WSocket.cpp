// TWSocket over a non-blocking POSIX socket. Readiness comes from two QSocketNotifiers per
// handle; posted calls stand in for the per-socket notification queue. Every notifier and
// posted call carries the handle number it was made for and is ignored once that changed.
#include "delivery/WSocket.h"

#include "delivery/HostLookup.h"
#include "delivery/NotificationQueue.h"
#include "delivery/SocketErrors.h"

#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <system_error>
#include <unistd.h>

namespace {

// Strips only spaces, tabs, CR and LF from both ends; text made only of those becomes empty, and "
// 25\r\n" becomes "25".
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool StartsWithDigit(const std::string& text) {
  // The cast to unsigned char keeps isdigit defined for bytes above 127 when char is signed.
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
}

// Parses a numeric IPv4 or IPv6 address into `out` (port left 0); false when not numeric.
bool ParseNumericAddress(const std::string& text, sockaddr_storage& out, socklen_t& len) {
  // Clearing the whole storage first leaves the port and every unused byte zero, so callers set
  // only the port afterwards.
  out = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
  // IPv4 is tried first; inet_pton answers 1 only for a complete valid address, so "::1" fails
  // here and is taken as IPv6 below.
  if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    len = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
  if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    len = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

std::string NumericText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  // Any family other than IPv6 is formatted as IPv4.
  if (address.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
  else
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, text, sizeof text);
  return text;
}

void SetPortOf(sockaddr_storage& address, int port) {
  // The port is stored in network byte order; the 16-bit cast relies on callers passing at most
  // 65535, which ResolvePort enforces.
  if (address.ss_family == AF_INET6)
    reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(static_cast<uint16_t>(port));
  else
    reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(static_cast<uint16_t>(port));
}

bool IsBroadcast(const sockaddr_storage& address) {
  // Only the IPv4 all-ones address counts; IPv6 has no broadcast, so it always gives false.
  return address.ss_family == AF_INET &&
         reinterpret_cast<const sockaddr_in*>(&address)->sin_addr.s_addr == INADDR_BROADCAST;
}

// Declared ahead because the remembering wrappers below call them before their definitions.
int LookupProto(const std::string& proto);
int LookupService(const std::string& port, const char* protoName);

// The protocol and service databases are files read on every lookup; names found once are
// remembered for the life of the process (a mail run connects thousands of times).
int RememberedLookup(const std::string& key, const std::function<int()>& lookup) {
  // Both statics are shared by every socket and thread in the process, so each access to the map
  // holds the mutex.
  static std::mutex lock;
  static std::map<std::string, int> found;
  {
    std::lock_guard<std::mutex> guard(lock);
    const auto it = found.find(key);
    if (it != found.end()) return it->second;
  }
  // The lookup runs outside the lock so a slow database read does not stall other threads. Two
  // threads may look up the same key at once; emplace then keeps the first value. A lookup that
  // throws stores nothing, so a name not found is looked up again on every call.
  const int value = lookup();
  std::lock_guard<std::mutex> guard(lock);
  found.emplace(key, value);
  return value;
}

int ResolveProto(const std::string& proto) {
  // Accepts 1 to 31 characters.
  if (proto.empty() || proto.size() >= 32)
    throw ESocketException("WSocketResolveProto: Invalid Protocol.");
  // A leading digit means a protocol number and atoi reads up to the first non-digit, so "6" gives
  // 6 and "6x" gives 6, with no database lookup.
  if (StartsWithDigit(proto)) return std::atoi(proto.c_str());
  // The "proto/" prefix keeps protocol entries apart from the "service/" entries sharing the same
  // map.
  return RememberedLookup("proto/" + proto, [&] { return LookupProto(proto); });
}

int LookupProto(const std::string& proto) {
  protoent entry{};
  protoent* found = nullptr;
  char scratch[1024];
  // The reentrant variant writes into the caller's scratch buffer; a nonzero result or a null
  // entry both mean the name was not found.
  if (::getprotobyname_r(proto.c_str(), &entry, scratch, sizeof scratch, &found) != 0 || !found)
    throw ESocketException("WSocketResolveProto: Cannot convert protocol '" + proto + "'");
  return found->p_proto;
}

int ResolvePort(const std::string& port, const char* protoName) {
  if (port.empty() || port.size() >= 32) throw ESocketException("WSocketResolvePort: Invalid Port.");
  // Only leading spaces are skipped, and digits are read up to the first other character, so "80x"
  // gives 80. "70000" throws as soon as the fifth digit makes the value exceed 65535.
  size_t pos = port.find_first_not_of(' ');
  if (pos != std::string::npos && std::isdigit(static_cast<unsigned char>(port[pos]))) {
    long value = 0;
    for (; pos < port.size() && std::isdigit(static_cast<unsigned char>(port[pos])); ++pos) {
      value = value * 10 + (port[pos] - '0');
      if (value > 65535) throw ESocketException("WSocketResolvePort: Invalid Port.");
    }
    return static_cast<int>(value);
  }
  // The key includes the protocol name, so the same service under tcp and udp is remembered
  // separately, e.g. "service/tcp/smtp".
  return RememberedLookup(std::string("service/") + protoName + "/" + port,
                          [&] { return LookupService(port, protoName); });
}

int LookupService(const std::string& port, const char* protoName) {
  servent entry{};
  servent* found = nullptr;
  char scratch[1024];
  if (::getservbyname_r(port.c_str(), protoName, &entry, scratch, sizeof scratch, &found) != 0 || !found)
    throw ESocketException("WSocketResolvePort: Cannot convert port '" + port + "'");
  // s_port arrives in network byte order and is converted to a host-order number.
  return ntohs(static_cast<uint16_t>(found->s_port));
}

void ResolveHost(const std::string& host, sockaddr_storage& out, socklen_t& len) {
  // Accepts 1 to 256 characters.
  if (host.empty() || host.size() > 256)
    throw ESocketException("WSocketResolveHost: '" + host + "' Invalid Hostname.");
  if (ParseNumericAddress(host, out, len)) return;
  if (StartsWithDigit(host))
    throw ESocketException("WSocketResolveHost: '" + host + "' Invalid IP address.");
  std::vector<std::string> addresses;
  // Only the first address returned is used, and it must itself parse as numeric.
  if (THostLookup::Resolve(host, addresses) != 0 || !ParseNumericAddress(addresses.front(), out, len))
    throw ESocketException("WSocketResolveHost: Cannot convert host address '" + host + "'");
}

bool ClosesSocketOnSend(int error) {
  // Exactly these four error numbers make TryToSend close the socket quietly instead of reporting
  // through SocketError.
  return error == 10022 || error == 10038 || error == 10054 || error == 10057;
}

}  // namespace

TWSocket::TWSocket(QObject* parent) : QObject(parent) {}

TWSocket::~TWSocket() {
  // Setting this first suppresses OnChangeState and the cancellation event, and makes
  // InternalClose return before raising OnSessionClosed or resetting properties.
  m_destroying = true;  // no events from here on
  DropLookup();
  // Released without shutting the sending side down first: with the default lingering (on, 0
  // seconds) the release resets the connection anyway, and with lingering off it ends it
  // gracefully in the background.
  if (m_fd >= 0) InternalClose(false, 0);
}

// ---- properties ----

void TWSocket::SetAddr(const std::string& value) {
  // Each setter throws unless the socket is closed; values are stored trimmed.
  if (m_state != wsClosed) throw ESocketException("Cannot change Addr if not closed");
  m_addr = Trim(value);
}

void TWSocket::SetPort(const std::string& value) {
  if (m_state != wsClosed) throw ESocketException("Cannot change Port if not closed");
  m_port = Trim(value);
}

void TWSocket::SetProto(const std::string& value) {
  if (m_state != wsClosed) throw ESocketException("Cannot change Proto if not closed");
  m_proto = Trim(value);
}

void TWSocket::SetLocalPort(const std::string& value) {
  if (m_state != wsClosed) throw ESocketException("Cannot change LocalPort if not closed");
  m_localPort = Trim(value);
}

void TWSocket::SetSendFlags(TSocketSendFlags value) {
  // Only the two named values are accepted; any other number cast to the enum throws.
  if (value != wsSendNormal && value != wsSendUrgent) throw ESocketException("Invalid SendFlags");
  m_sendFlags = value;
}

// Run by InternalClose after a close, so a socket that is reused needs Addr and Port set again
// before Connect, and lingering returns to on with 0 seconds.
void TWSocket::ResetProperties() {
  m_addr.clear();
  m_port.clear();
  m_proto = "tcp";
  m_localPort.assign(1, '0');  // (assign: GCC 12 warns falsely on = "0" here)
  m_readCount = 0;
  m_lingerOnOff = wsLingerOn;
  m_lingerTimeout = 0;
}

void TWSocket::ChangeState(TSocketState state) {
  const TSocketState old = m_state;
  m_state = state;
  // The event fires only on a real change and never while the destructor runs.
  if (old != state && OnChangeState && !m_destroying) OnChangeState(this, old, state);
}

// ---- events ----

// Handlers run from a copy: one that destroys the socket destroys the member it was called
// through, never the code still running. Callers check their liveness guard afterwards.
void TWSocket::TriggerDnsLookupDone(int error) {
  if (const TErrorEvent handler = OnDnsLookupDone) handler(this, error);
}
void TWSocket::TriggerSessionConnected(int error) {
  if (const TErrorEvent handler = OnSessionConnected) handler(this, error);
}
void TWSocket::TriggerDataAvailable(int error) {
  // With no handler, up to 1024 bytes are read and thrown away. This also marks the round as
  // having read, so DataAvailableLoop keeps draining, and the level-triggered notifier is not left
  // firing on data nobody takes.
  if (const TErrorEvent handler = OnDataAvailable) {
    handler(this, error);
  } else {
    char discard[1024];
    Receive(discard, sizeof discard);
  }
}
void TWSocket::TriggerDataSent(int error) {
  if (const TErrorEvent handler = OnDataSent) handler(this, error);
}
void TWSocket::TriggerSessionClosed(int error) {
  if (const TErrorEvent handler = OnSessionClosed) handler(this, error);
}

template <class F>
void TWSocket::Guarded(F&& handler) {
  const QPointer<TWSocket> self(this);  // a handler may have destroyed the socket, then thrown
  try {
    handler();
  } catch (const std::exception& error) {
    if (self) HandleBackgroundException(error);
  } catch (...) {
    if (self) HandleBackgroundException(std::runtime_error("Unknown exception"));
  }
}

void TWSocket::HandleBackgroundException(const std::exception& error) {
  const QPointer<TWSocket> self(this);
  // canClose starts true, so without an OnBgException handler every background exception aborts
  // the socket.
  bool canClose = true;
  if (const auto handler = OnBgException) {
    try {
      handler(this, error, canClose);
    } catch (...) {  // an error inside the handler itself is ignored
    }
  }
  // No abort when the handler destroyed the socket or cleared canClose.
  if (!self || !canClose) return;
  try {
    Abort();
  } catch (...) {  // handlers raised while aborting cannot be offered again
  }
}

void TWSocket::SocketError(const std::string& function, int error) {
  m_lastError = error;
  const QPointer<TWSocket> self(this);
  // Connection reset or not-connected errors on an open handle close it first, which may raise
  // OnSessionClosed before OnError.
  if ((error == SocketErrors::ConnectionReset || error == SocketErrors::NotConnected) && m_fd >= 0)
    InternalClose(false, error);
  if (!self) return;  // destroyed by its close handler: nobody is left to tell
  // For error 5 in "bind" the text is "Error 5 in function bind", a CRLF, then the description
  // from WSocketErrorDesc.
  std::string text = "Error ";
  text.append(std::to_string(error)).append(" in function ").append(function);
  text.append("\r\n").append(WSocketErrorDesc(error));
  // With an OnError handler nothing is thrown, so callers such as Send go on to return -1.
  if (const auto handler = OnError) {
    handler(this, text);
    return;
  }
  throw ESocketException(text);
}

// ---- host lookup ----

void TWSocket::DnsLookup(const std::string& host) {
  const std::string name = Trim(host);
  if (name.empty()) throw ESocketException("DNS lookup: invalid host name.");
  // Any earlier lookup is dropped without raising its event.
  DropLookup();
  m_dnsResult.clear();
  m_dnsResultList.clear();
  sockaddr_storage numeric{};
  socklen_t len = 0;
  // For a numeric address DnsResult is its normalised text, DnsResultList stays empty, and the
  // event runs before DnsLookup returns.
  if (ParseNumericAddress(name, numeric, len)) {
    m_dnsResult = NumericText(numeric);
    TriggerDnsLookupDone(0);
    return;
  }
  try {
    // The lookup is parented to this socket and reports through LookupFinished; a
    // std::system_error from starting it is rethrown as ESocketException with the errno
    // translated.
    m_lookup = new THostLookup(
        name, [this](int error, const std::vector<std::string>& found) { LookupFinished(error, found); },
        this);
  } catch (const std::system_error& error) {
    m_lastError = SocketErrorFromErrno(error.code().value());
    std::string text = name;
    text.append(": can't start DNS lookup, error #").append(std::to_string(m_lastError));
    throw ESocketException(text);
  }
}

void TWSocket::LookupFinished(int error, const std::vector<std::string>& addresses) {
  // Dropping the lookup before the event makes DnsLookupPending false inside the handler, so it
  // can start a new lookup.
  DropLookup();
  // On failure DnsResult and DnsResultList stay as DnsLookup cleared them, empty.
  if (error == 0) {
    m_dnsResultList = addresses;
    m_dnsResult = addresses.front();
  } else {
    m_lastError = error;
  }
  Guarded([&] { TriggerDnsLookupDone(error); });
}

void TWSocket::DropLookup() {
  if (!m_lookup) return;
  m_lookup->Cancel();
  m_lookup->setParent(nullptr);  // it may be inside its own notification right now
  // Deletion is deferred to the event loop because this may run inside the lookup's own callback.
  m_lookup->deleteLater();
  m_lookup = nullptr;
}

void TWSocket::CancelDnsLookup() {
  // Nothing happens, and no event is raised, when no lookup is pending.
  if (!m_lookup) return;
  DropLookup();
  if (!m_destroying) TriggerDnsLookupDone(SocketErrors::Interrupted);
}

// ---- connecting ----

void TWSocket::ResolveEndpoint(int& protocol, int& socketType, sockaddr_storage& remote,
                               socklen_t& remoteLen, int& localPort) const {
  try {
    protocol = ResolveProto(m_proto);
    // Only a protocol number equal to IPPROTO_UDP gives a datagram socket; every other protocol
    // gets a stream socket.
    socketType = protocol == IPPROTO_UDP ? SOCK_DGRAM : SOCK_STREAM;
    const char* protoName = socketType == SOCK_DGRAM ? "udp" : "tcp";
    // Remote and local service names are looked up under the transport actually chosen.
    const int port = ResolvePort(m_port, protoName);
    localPort = ResolvePort(m_localPort, protoName);
    ResolveHost(m_addr, remote, remoteLen);
    // The port is set after the host because ResolveHost leaves it zero.
    SetPortOf(remote, port);
  } catch (const ESocketException& error) {
    std::string text = "connect: ";
    text.append(error.what());
    // Every resolution failure is rethrown with a "connect: " prefix, before any connection state
    // has been touched.
    throw ESocketException(text);
  }
}

void TWSocket::Connect() {
  // An open handle blocks Connect only when its state is not closed.
  if (m_fd >= 0 && m_state != wsClosed) throw ESocketException("Connect: Socket already in use");
  if (m_port.empty()) throw ESocketException("Connect: No Port Specified");
  if (m_addr.empty()) throw ESocketException("Connect: No IP Address Specified");
  if (m_proto.empty()) throw ESocketException("Connect: No Protocol Specified");
  int protocol = 0, socketType = 0, localPort = 0;
  sockaddr_storage remote{};
  socklen_t remoteLen = 0;
  ResolveEndpoint(protocol, socketType, remote, remoteLen, localPort);

  m_sendQueue.clear();
  m_allSent = true;
  m_writePosted = false;
  m_closeRaised = false;
  // -1 means the connect outcome is not known yet, so WriteReady asks the socket for SO_ERROR.
  m_pendingConnectError = -1;
  m_remote = remote;
  m_remoteLen = remoteLen;
  // The socket is opened in the resolved address's family, so an IPv6 address gets an IPv6 socket.
  OpenHandle(remote.ss_family, socketType);
  if (m_fd < 0) return;  // reported through OnError
  if (m_udp)
    ConnectUdp(remote, localPort);
  else
    ConnectTcp(remote, remoteLen, localPort);
}

void TWSocket::OpenHandle(int family, int socketType) {
  // Non-blocking and close-on-exec are set at creation, in one call.
  const int fd = ::socket(family, socketType | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    // m_fd stays -1, which is how Connect sees the failure.
    SocketError("socket", SocketErrorFromErrno(errno));
    return;
  }
  m_fd = fd;
  m_udp = socketType == SOCK_DGRAM;
  // Every notifier lambda captures this number; once a close increments it, their late activations
  // are ignored.
  const unsigned long long handle = ++m_handle;
  // Notifiers are made disabled: each registration with the event loop costs it a wake-up.
  m_readNotifier = new QSocketNotifier(QSocketNotifier::Read, this);
  m_readNotifier->setSocket(fd);  // stays disabled
  connect(m_readNotifier, &QSocketNotifier::activated, this, [this, handle] { ReadReady(handle); });
  m_writeNotifier = new QSocketNotifier(QSocketNotifier::Write, this);
  m_writeNotifier->setSocket(fd);
  connect(m_writeNotifier, &QSocketNotifier::activated, this, [this, handle] { WriteReady(handle); });
  ChangeState(wsOpened);
}

static bool BindLocal(int fd, int family, int port) {
  // Binds the wildcard address; port 0 lets the platform choose the local port.
  sockaddr_storage local{};
  local.ss_family = static_cast<sa_family_t>(family);
  SetPortOf(local, port);  // any local address: the rest stays zero
  const socklen_t len = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  return ::bind(fd, reinterpret_cast<sockaddr*>(&local), len) == 0;
}

void TWSocket::BindFailed() {
  // errno is read before InternalClose can change it; the close, with its OnSessionClosed, comes
  // before the error report.
  const int error = SocketErrorFromErrno(errno);
  InternalClose(false, error);  // the handle is not left half-open
  SocketError("bind", error);
}

void TWSocket::ConnectUdp(const sockaddr_storage& remote, int localPort) {
  // UDP always binds, even to port 0, and no platform connect is made: datagrams later go to
  // m_remote through sendto.
  if (!BindLocal(m_fd, remote.ss_family, localPort)) {
    BindFailed();
    return;
  }
  if (IsBroadcast(remote)) {
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  }
  ChangeState(wsConnected);
  m_readNotifier->setEnabled(true);
  TriggerSessionConnected(0);
}

void TWSocket::ApplyLinger() {
  // wsLingerNoSet leaves the platform's default in place.
  if (m_lingerOnOff == wsLingerNoSet || m_fd < 0) return;
  linger value{};
  value.l_onoff = m_lingerOnOff == wsLingerOn ? 1 : 0;
  value.l_linger = m_lingerTimeout;
  ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &value, sizeof value);
}

void TWSocket::ConnectTcp(const sockaddr_storage& remote, socklen_t remoteLen, int localPort) {
  // TCP binds only for a nonzero local port; otherwise connect picks one.
  if (localPort != 0 && !BindLocal(m_fd, remote.ss_family, localPort)) {
    BindFailed();
    return;
  }
  ApplyLinger();
  const int on = 1;
  ::setsockopt(m_fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Segments are coalesced by the socket itself (see TryToSend); waiting for the peer's
  // delayed acknowledgement as well would cost tens of milliseconds per exchange.
  ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // All options are set before connect so they apply from the first segment.
  const int rc = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&remote), remoteLen);
  const int err = rc == 0 ? 0 : errno;
  ChangeState(wsConnecting);
  // A connect still in progress finishes when the socket becomes writable.
  if (err == EINPROGRESS) {
    m_writeNotifier->setEnabled(true);
    return;
  }
  // Finished (or failed) at once: the outcome still arrives from the event loop.
  m_pendingConnectError = SocketErrorFromErrno(err);
  // Posting the outcome keeps OnSessionConnected from ever running inside Connect.
  PostWriteReady();
}

void TWSocket::ConnectFinished(int error) {
  // On failure OnSessionConnected runs first, then the close raises OnSessionClosed with the same
  // error, unless the handler already closed or destroyed the socket.
  m_writeNotifier->setEnabled(false);
  if (error != 0) {
    m_lastError = error;
    const QPointer<TWSocket> self(this);
    TriggerSessionConnected(error);
    if (self && m_fd >= 0) InternalClose(false, error);
    return;
  }
  ChangeState(wsConnected);
  m_readNotifier->setEnabled(true);
  // The write notifier is armed only when bytes are already waiting.
  if (!m_allSent) m_writeNotifier->setEnabled(true);
  TriggerSessionConnected(0);
}

// ---- sending ----

void TWSocket::PutDataInSendQueue(const char* data, int len) {
  // Bytes fill the last block's free space and spill into new DefaultSize blocks, so 10 bytes sent
  // into a full last block open a new one.
  while (len > 0) {
    if (m_sendQueue.empty() || m_sendQueue.back()->Free() == 0)
      m_sendQueue.push_back(std::make_unique<TBuffer>(TBuffer::DefaultSize));
    const int written = m_sendQueue.back()->Write(data, len);
    data += written;
    len -= written;
  }
}

int TWSocket::Send(const void* data, int len) {
  // SocketError may throw instead of returning, when no OnError handler is set.
  if (m_state != wsConnected || m_fd < 0) {
    SocketError("Send", SocketErrors::NotConnected);
    return -1;
  }
  // Zero or negative lengths return 0 and raise no event.
  if (len <= 0) return 0;
  PutDataInSendQueue(static_cast<const char*>(data), len);
  m_allSent = false;
  const unsigned long long handle = m_handle;
  const QPointer<TWSocket> self(this);
  TryToSend();
  // A socket destroyed or closed during the attempt, or bytes still waiting, leave the rest to the
  // write notifier; len is returned even when nothing has reached the network yet.
  if (!self || handle != m_handle || !m_allSent) return len;
  // Drained at once: OnDataSent comes from the posted notice alone, not from the notifier too.
  m_writeNotifier->setEnabled(false);
  PostWriteReady();
  return len;
}

// UDP sends each block as one datagram; TCP hands the platform every waiting block in one call
// (up to MaxBlocksPerSend), so a message queued in many blocks costs few system calls.
void TWSocket::TryToSend() {
  constexpr int MaxBlocksPerSend = 16;
  // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
  const int flags = MSG_NOSIGNAL | (m_sendFlags == wsSendUrgent ? MSG_OOB : 0);
  while (!m_sendQueue.empty()) {
    const char* bytes = nullptr;
    int count = m_sendQueue.front()->Peek(bytes);
    if (count == 0) {
      // Emptied front blocks are discarded; the last one stays for PutDataInSendQueue to reuse,
      // and an empty last block ends the loop as fully sent.
      if (m_sendQueue.size() > 1) {
        m_sendQueue.pop_front();
        continue;
      }
      break;
    }
    ssize_t sent = 0;
    if (m_udp) {
      sent = ::sendto(m_fd, bytes, static_cast<size_t>(count), flags, reinterpret_cast<const sockaddr*>(&m_remote),
                      m_remoteLen);
    } else {
      iovec parts[MaxBlocksPerSend];
      int used = 0;
      count = 0;
      // Empty blocks are skipped and count becomes the total offered, so a partial send can be
      // detected below.
      for (const auto& block : m_sendQueue) {
        if (used == MaxBlocksPerSend) break;
        const char* unread = nullptr;
        const int length = block->Peek(unread);
        if (length == 0) continue;
        parts[used++] = {const_cast<char*>(unread), static_cast<size_t>(length)};
        count += length;
      }
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = static_cast<size_t>(used);
      sent = ::sendmsg(m_fd, &message, flags);
    }
    if (sent < 0) {
      const int err = errno;
      // A full send buffer or an interrupted call is not an error: the write notifier resumes the
      // send.
      if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) {
        m_writeNotifier->setEnabled(true);
        return;
      }
      const int error = SocketErrorFromErrno(err);
      // These errors end the connection: the queue is dropped and the close reports the error
      // through OnSessionClosed.
      if (ClosesSocketOnSend(error)) {
        m_lastError = error;
        m_sendQueue.clear();
        m_allSent = true;
        InternalClose(false, error);
      } else {
        SocketError("TryToSend failed", error);
      }
      return;
    }
    long long left = sent;
    // Sent bytes are removed from the blocks in order; with 4096 and 2000 unread bytes and 5000
    // sent, the first block empties and the second loses 904.
    for (const auto& block : m_sendQueue) {
      if (left == 0) break;
      const int taken = static_cast<int>(std::min<long long>(left, block->Unread()));
      block->Remove(taken);
      left -= taken;
    }
    if (sent < count) {  // the rest waits for the next write-ready notification
      m_writeNotifier->setEnabled(true);
      return;
    }
  }
  m_allSent = true;
}

void TWSocket::PostWriteReady() {
  // Repeated posts before the first one runs collapse into one.
  if (m_writePosted) return;
  m_writePosted = true;
  const unsigned long long handle = m_handle;
  TNotificationQueue::ForThisThread().Post(this, [this, handle] {
    // A post made for a closed handle is ignored; InternalClose clears m_writePosted so the next
    // handle can post again.
    if (handle != m_handle) return;
    m_writePosted = false;
    WriteReady(handle);
  });
}

void TWSocket::WriteReady(unsigned long long handle) {
  if (handle != m_handle || m_fd < 0) return;
  Guarded([&] {
    if (m_state == wsConnecting) {
      // A connect that failed or finished at once left its translated result here; otherwise
      // SO_ERROR supplies it, 0 meaning connected.
      int error = m_pendingConnectError;
      m_pendingConnectError = -1;
      if (error < 0) {
        int soError = 0;
        socklen_t len = sizeof soError;
        ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        error = SocketErrorFromErrno(soError);
      }
      ConnectFinished(error);
      return;
    }
    // Write readiness in any state other than connecting or connected is ignored.
    if (m_state != wsConnected) return;
    const QPointer<TWSocket> self(this);
    TryToSend();
    // OnDataSent is raised only once the queue has fully drained, and then the notifier is
    // switched off.
    if (!self || handle != m_handle || !m_allSent) return;
    m_writeNotifier->setEnabled(false);
    TriggerDataSent(0);
  });
}

// ---- receiving ----

int TWSocket::BytesAvailable() const {
  int count = 0;
  // A closed handle or a failing ioctl both report 0.
  if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &count) != 0) return 0;
  return count;
}

int TWSocket::Receive(void* buffer, int size) {
  if (m_fd < 0) {
    m_lastError = SocketErrors::NotConnected;
    return -1;
  }
  // Set even when recv fails: the loop only needs to know the handler tried to read.
  m_receivedInHandler = true;
  // Reading re-arms the read notifier that DataAvailableLoop switched off for a handler that did
  // not read.
  if (m_state == wsConnected && m_readNotifier && !m_readNotifier->isEnabled()) m_readNotifier->setEnabled(true);
  const ssize_t got = ::recv(m_fd, buffer, static_cast<size_t>(std::max(size, 0)), 0);
  if (got < 0) {
    m_lastError = SocketErrorFromErrno(errno);
    m_receiveDrained = false;
    return -1;
  }
  // A stream that gave fewer bytes than asked for holds none right now.
  m_receiveDrained = !m_udp && got < size;
  // Counts every byte received, including those discarded when no handler is set.
  m_readCount += got;
  return static_cast<int>(got);
}

void TWSocket::ReadReady(unsigned long long handle) {
  if (handle != m_handle || m_fd < 0 || m_state != wsConnected) return;
  Guarded([&] {
    // With nothing pending, a one-byte peek tells late data, an orderly close by the peer (0) and
    // a hard error apart; would-block is ignored.
    if (m_udp || BytesAvailable() > 0) {
      DataAvailableLoop();
      return;
    }
    char probe = 0;
    const ssize_t got = ::recv(m_fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0)
      DataAvailableLoop();
    else if (got == 0)
      PeerClosed(0);
    else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      PeerClosed(SocketErrorFromErrno(errno));
  });
}

void TWSocket::DataAvailableLoop() {
  const unsigned long long handle = m_handle;
  // The byte limit counts only what this notice read, from this starting value.
  const long long readBefore = m_readCount;
  const QPointer<TWSocket> self(this);
  // A peer that never stops sending must not hold the thread: after a bounded amount of work
  // the loop gives way, and the (level-triggered) read notifier brings it back next pass.
  for (int round = 0; round < MaxReadRoundsPerNotice; ++round) {
    m_receivedInHandler = false;
    m_receiveDrained = false;
    TriggerDataAvailable(0);
    if (!self || handle != m_handle || m_state != wsConnected) return;
    if (!m_receivedInHandler) {
      // A handler that did not read gets no further notice until the owner reads again.
      m_readNotifier->setEnabled(false);
      return;
    }
    // A handler reading 8192 bytes per round stops after 8 rounds at 64 KiB; one reading 1024
    // bytes stops after 16 rounds at 16 KiB.
    if (m_readCount - readBefore >= MaxBytesPerNotice || m_receiveDrained || BytesAvailable() <= 0) return;
  }
}

// ---- closing ----

void TWSocket::PeerClosed(int error) {
  // OnSessionClosed is raised at most once per connection; InternalClose sees the flag and does
  // not raise it again.
  if (!m_closeRaised) {
    m_closeRaised = true;
    // An error of 0 keeps the previous LastError.
    m_lastError = error ? error : m_lastError;
    const QPointer<TWSocket> self(this);
    TriggerSessionClosed(error);
    if (!self) return;
  }
  // Graceful close: the sending side is shut down before release.
  if (m_fd >= 0) InternalClose(true, error);
}

void TWSocket::Close() {
  // Does nothing when already closed.
  if (m_fd < 0) return;
  InternalClose(true, 0);
}

void TWSocket::Abort() {
  const QPointer<TWSocket> self(this);
  // The cancellation event may destroy the socket, hence the check before the queue is touched.
  CancelDnsLookup();
  if (!self) return;
  m_sendQueue.clear();
  m_allSent = true;
  if (m_fd >= 0 && !m_udp && m_state == wsConnected) {
    // Lingering off makes the release end a connected TCP session in the background, as the
    // destructor notes; ResetProperties later restores the default unless a handler reconnected
    // first.
    m_lingerOnOff = wsLingerOff;
    ApplyLinger();
  }
  if (m_fd >= 0) InternalClose(false, 0);
}

void TWSocket::InternalClose(bool shutdownFirst, int error) {
  if (m_fd < 0) return;
  // Only a connected TCP socket shuts its sending side; UDP and unfinished connections are
  // released directly.
  if (shutdownFirst && !m_udp && m_state == wsConnected) ::shutdown(m_fd, SHUT_WR);
  for (QSocketNotifier* notifier : {m_readNotifier, m_writeNotifier}) {
    notifier->setEnabled(false);
    notifier->setParent(nullptr);  // may be inside its own notification right now
    // Each notifier is deleted through a posted call because this close may run inside its own
    // activation.
    TNotificationQueue::ForThisThread().Post(notifier, [notifier] { delete notifier; });
  }
  m_readNotifier = m_writeNotifier = nullptr;
  // close() releases the descriptor even when it reports an error, so it is never retried.
  const int closeError = ::close(m_fd) == 0 || errno == EINTR ? 0 : SocketErrorFromErrno(errno);
  m_fd = -1;
  // Advancing the handle makes every pending post and notifier callback for this descriptor stale.
  const unsigned long long closedHandle = ++m_handle;
  m_writePosted = false;
  ChangeState(wsClosed);
  // While destroying, no close event is raised and no properties are reset.
  if (m_destroying) return;
  if (!m_closeRaised) {
    m_closeRaised = true;
    const QPointer<TWSocket> self(this);
    TriggerSessionClosed(error ? error : closeError);
    if (!self) return;
  }
  // A handler that connected again has set up the next connection's properties already.
  if (closedHandle == m_handle && m_state == wsClosed) ResetProperties();
  // A failing close is reported only after OnSessionClosed, and may throw when no OnError handler
  // is set.
  if (closeError != 0) SocketError("Disconnect (closesocket)", closeError);
}

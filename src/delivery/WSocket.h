// TWSocket: an event-driven TCP/UDP endpoint over a non-blocking POSIX socket. Calls start
// work and events finish it, always from the owning thread's event loop; outgoing bytes wait in
// a queue of TBuffer blocks until the network takes them. Events never run inside the call that
// caused them, except those documented at each call.
#pragma once

#include "core/Errors.h"
#include "delivery/SendBuffer.h"

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <vector>

class QSocketNotifier;
class THostLookup;

enum TSocketState {
  wsInvalidState = 0,
  wsOpened = 1,
  wsBound = 2,
  wsConnecting = 3,
  wsConnected = 4,
  wsAccepting = 5,
  wsListening = 6,
  wsClosed = 7,
};

enum TSocketLingerOnOff { wsLingerOff, wsLingerOn, wsLingerNoSet };
enum TSocketSendFlags { wsSendNormal = 0, wsSendUrgent = 1 };

class ESocketException : public EQuillcastError {
public:
  using EQuillcastError::EQuillcastError;
};

class TWSocket : public QObject {
  Q_OBJECT
public:
  // Work done for one read notice before the loop returns to the event loop.
  static constexpr int MaxReadRoundsPerNotice = 16;
  static constexpr long long MaxBytesPerNotice = 64 * 1024;

  using TErrorEvent = std::function<void(TWSocket* sender, int error)>;

  explicit TWSocket(QObject* parent = nullptr);
  ~TWSocket() override;
  TWSocket(const TWSocket&) = delete;
  TWSocket& operator=(const TWSocket&) = delete;

  // Properties. Addr, Port, Proto and LocalPort change only while closed; values are trimmed.
  const std::string& Addr() const { return m_addr; }
  void SetAddr(const std::string& value);
  const std::string& Port() const { return m_port; }
  void SetPort(const std::string& value);
  const std::string& Proto() const { return m_proto; }
  void SetProto(const std::string& value);
  const std::string& LocalPort() const { return m_localPort; }
  void SetLocalPort(const std::string& value);
  TSocketState State() const { return m_state; }
  const std::string& DnsResult() const { return m_dnsResult; }
  const std::vector<std::string>& DnsResultList() const { return m_dnsResultList; }
  int LastError() const { return m_lastError; }
  long long ReadCount() const { return m_readCount; }
  TSocketLingerOnOff LingerOnOff() const { return m_lingerOnOff; }
  void SetLingerOnOff(TSocketLingerOnOff value) { m_lingerOnOff = value; }
  int LingerTimeout() const { return m_lingerTimeout; }
  void SetLingerTimeout(int seconds) { m_lingerTimeout = seconds; }
  TSocketSendFlags SendFlags() const { return m_sendFlags; }
  void SetSendFlags(TSocketSendFlags value);

  // Events (error: socket error number, 0 = success).
  TErrorEvent OnDnsLookupDone;
  TErrorEvent OnSessionConnected;
  TErrorEvent OnDataAvailable;
  TErrorEvent OnDataSent;
  TErrorEvent OnSessionClosed;
  std::function<void(TWSocket* sender, TSocketState oldState, TSocketState newState)> OnChangeState;
  // Receives the full error text; without a handler the text is thrown as ESocketException.
  std::function<void(TWSocket* sender, const std::string& text)> OnError;
  std::function<void(TWSocket* sender, const std::exception& error, bool& canClose)> OnBgException;

  // Resolves a host. A numeric address answers (OnDnsLookupDone 0) before the call returns.
  void DnsLookup(const std::string& host);
  // Cancels a pending lookup; OnDnsLookupDone(10004) is raised before the call returns.
  void CancelDnsLookup();
  bool DnsLookupPending() const { return m_lookup != nullptr; }

  // UDP: bound and connected (OnSessionConnected 0) before the call returns.
  // TCP: the connection is started; OnSessionConnected arrives later.
  virtual void Connect();
  // Queues and starts sending; OnDataSent arrives later when the queue has drained.
  virtual int Send(const void* data, int len);
  int SendStr(const std::string& text) { return Send(text.data(), static_cast<int>(text.size())); }
  // At most `size` bytes (UDP: one datagram); 0 at end of stream; -1 with LastError set.
  virtual int Receive(void* buffer, int size);
  // Graceful close (sending side shut down first); OnSessionClosed before the call returns.
  virtual void Close();
  // Drops the queue and releases at once; OnSessionClosed before the call returns.
  virtual void Abort();

  // Bytes the platform holds for reading right now.
  int BytesAvailable() const;
  // True when nothing waits in the send queue.
  bool AllSent() const { return m_allSent; }

  // The path an exception escaping from an event handler takes: OnBgException is offered it,
  // and the socket is aborted unless the handler clears canClose. Owners use it too.
  void HandleBackgroundException(const std::exception& error);

protected:
  // Layers between this socket and its user (a TLS layer) override these hooks.
  virtual void TriggerDnsLookupDone(int error);
  virtual void TriggerSessionConnected(int error);
  virtual void TriggerDataAvailable(int error);
  virtual void TriggerDataSent(int error);
  virtual void TriggerSessionClosed(int error);

  // Reports a failing platform call: LastError, then OnError or ESocketException.
  void SocketError(const std::string& function, int error);
  // For layers whose own Receive fails without a platform call (nothing decrypted yet).
  void SetLastError(int error) { m_lastError = error; }

private:
  void ChangeState(TSocketState state);
  void ResolveEndpoint(int& protocol, int& socketType, sockaddr_storage& remote,
                       socklen_t& remoteLen, int& localPort) const;
  void OpenHandle(int family, int socketType);
  void BindFailed();
  void ConnectUdp(const sockaddr_storage& remote, int localPort);
  void ConnectTcp(const sockaddr_storage& remote, socklen_t remoteLen, int localPort);
  void ApplyLinger();
  void PutDataInSendQueue(const char* data, int len);
  void TryToSend();
  void PostWriteReady();
  void ReadReady(unsigned long long handle);
  void WriteReady(unsigned long long handle);
  void ConnectFinished(int error);
  void DataAvailableLoop();
  void PeerClosed(int error);
  void InternalClose(bool shutdownFirst, int error);
  void LookupFinished(int error, const std::vector<std::string>& addresses);
  void DropLookup();
  void ResetProperties();
  template <class F> void Guarded(F&& handler);

  std::string m_addr;
  std::string m_port;
  std::string m_proto = "tcp";
  std::string m_localPort = "0";
  TSocketState m_state = wsClosed;
  std::string m_dnsResult;
  std::vector<std::string> m_dnsResultList;
  int m_lastError = 0;
  long long m_readCount = 0;
  TSocketLingerOnOff m_lingerOnOff = wsLingerOn;
  int m_lingerTimeout = 0;
  TSocketSendFlags m_sendFlags = wsSendNormal;

  int m_fd = -1;
  bool m_udp = false;
  unsigned long long m_handle = 0;  // changes with every open and close; stale events see it
  sockaddr_storage m_remote{};
  socklen_t m_remoteLen = 0;
  QSocketNotifier* m_readNotifier = nullptr;
  QSocketNotifier* m_writeNotifier = nullptr;
  std::deque<std::unique_ptr<TBuffer>> m_sendQueue;
  bool m_allSent = true;
  bool m_writePosted = false;
  bool m_receivedInHandler = false;
  bool m_receiveDrained = false;  // the handler's last Receive emptied the stream
  bool m_closeRaised = false;
  int m_pendingConnectError = -1;
  THostLookup* m_lookup = nullptr;
  bool m_destroying = false;
};

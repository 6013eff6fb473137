// TTlsSocket: a TWSocket that can switch an established TCP connection to TLS (the client side
// of STARTTLS), with OpenSSL working on memory buffers: cipher text goes out through the
// socket's own send queue and comes in through its own Receive, so readiness, the notification
// queue and the close rules stay exactly those of TWSocket. Until StartTls the socket is a plain
// TWSocket. Certificates are not checked: the layer is for opportunistic encryption only.
#pragma once

#include "delivery/WSocket.h"

#include <memory>
#include <string>

struct TTlsSession;

class TTlsSocket : public TWSocket {
  Q_OBJECT
public:
  explicit TTlsSocket(QObject* parent = nullptr);
  ~TTlsSocket() override;

  // The name offered to the server in the handshake (SNI); empty (the default) offers none.
  // Address literals are never offered.
  const std::string& TlsServerName() const { return m_serverName; }
  void SetTlsServerName(const std::string& name) { m_serverName = name; }

  // Starts the client handshake on the connected TCP socket. OnTlsDone follows from the event
  // loop: 0 when the connection is encrypted, SocketErrors::ConnectionAborted (10053) when the
  // handshake failed (TlsError() says why; the connection is then aborted, since what the peer
  // sent can no longer be read as anything). A connection that closes during the handshake
  // raises OnSessionClosed as always and no OnTlsDone. Throws ESocketException when the socket
  // is not a connected TCP socket or TLS is started already.
  void StartTls();
  TErrorEvent OnTlsDone;

  bool TlsHandshaking() const;
  // The handshake has completed: Send and Receive carry plain text over TLS.
  bool TlsActive() const;
  // Of the last completed handshake: "TLSv1.3", "TLS_AES_256_GCM_SHA384"; of the last failed one,
  // the reason.
  const std::string& TlsVersion() const { return m_version; }
  const std::string& TlsCipher() const { return m_cipher; }
  const std::string& TlsError() const { return m_error; }

  void Connect() override;
  // While TLS is active: plain text in, cipher text queued; OnDataSent when it has all left.
  int Send(const void* data, int len) override;
  // While TLS is active: decrypted bytes; -1 with LastError 10035 when none are ready.
  int Receive(void* buffer, int size) override;
  // Sends the TLS close notice first while TLS is active.
  void Close() override;

protected:
  void TriggerDataAvailable(int error) override;
  void TriggerDataSent(int error) override;
  void TriggerSessionClosed(int error) override;

private:
  // Moves the cipher text OpenSSL has produced into the socket's send queue.
  void FlushCipherText();
  // Reads every cipher byte waiting on the socket into OpenSSL.
  void PullCipherText();
  void ContinueHandshake();
  void HandshakeFailed(const std::string& reason);
  void DecryptAvailable();
  void DeliverPlainText();
  void DropTls();

  std::unique_ptr<TTlsSession> m_tls;
  std::string m_serverName;
  std::string m_plainIn;        // decrypted, not yet read by the owner
  std::string m_plainOut;       // sent by the owner during the handshake, written once it is done
  bool m_ownerSending = false;  // the owner's data is in the send queue (OnDataSent is due)
  std::string m_version;
  std::string m_cipher;
  std::string m_error;
};

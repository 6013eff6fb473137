// TTlsSocket: OpenSSL on two memory buffers between the owner and TWSocket. What OpenSSL writes
// is handed to TWSocket::Send; what TWSocket::Receive reads is given to OpenSSL, and the plain
// text it yields waits in m_plainIn until the owner reads it. Every handler the socket raises
// may destroy it or close the connection, so each step checks both before going on.
#include "delivery/TlsSocket.h"

#include "delivery/MailExchangers.h"
#include "delivery/SocketErrors.h"

#include <QPointer>
#include <algorithm>
#include <cstring>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

struct TTlsSession {
  SSL* ssl = nullptr;
  BIO* in = nullptr;   // cipher text from the peer (owned by ssl)
  BIO* out = nullptr;  // cipher text for the peer (owned by ssl)
  bool handshaking = true;
  ~TTlsSession() {
    if (ssl) SSL_free(ssl);
  }
};

namespace {

constexpr int ChunkBytes = 16 * 1024;
constexpr int MaxChunksPerNotice = 4;  // like TWSocket, a notice does a bounded amount of work

// One context for every connection of the process: client side, any protocol version the
// library allows, no certificate check (opportunistic encryption).
SSL_CTX* ClientContext() {
  static const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context = [] {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> made(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    if (made) SSL_CTX_set_verify(made.get(), SSL_VERIFY_NONE, nullptr);
    return made;
  }();
  return context.get();
}

// The first error OpenSSL queued, after `what`; the queue is emptied.
std::string OpenSslReason(const std::string& what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return what;
  char text[256] = {};
  ERR_error_string_n(code, text, sizeof text);
  return what + ": " + text;
}

}  // namespace

TTlsSocket::TTlsSocket(QObject* parent) : TWSocket(parent) {}

TTlsSocket::~TTlsSocket() = default;

bool TTlsSocket::TlsHandshaking() const { return m_tls && m_tls->handshaking; }

bool TTlsSocket::TlsActive() const { return m_tls && !m_tls->handshaking; }

void TTlsSocket::DropTls() {
  m_tls.reset();
  m_plainIn.clear();
  m_plainOut.clear();
  m_ownerSending = false;
}

// ---- the handshake ----

void TTlsSocket::StartTls() {
  if (State() != wsConnected || Proto() == "udp" || Proto() == "17")
    throw ESocketException("StartTls: the socket is not a connected TCP socket");
  if (m_tls) throw ESocketException("StartTls: TLS is started already");
  m_error.clear();
  m_version.clear();
  m_cipher.clear();
  m_plainIn.clear();
  m_plainOut.clear();
  ERR_clear_error();
  SSL_CTX* context = ClientContext();
  auto session = std::make_unique<TTlsSession>();
  session->ssl = context ? SSL_new(context) : nullptr;
  if (!session->ssl) throw ESocketException(OpenSslReason("StartTls: no TLS session"));
  session->in = BIO_new(BIO_s_mem());
  session->out = BIO_new(BIO_s_mem());
  if (!session->in || !session->out) {
    BIO_free(session->in);
    BIO_free(session->out);
    throw ESocketException(OpenSslReason("StartTls: no TLS buffers"));
  }
  SSL_set_bio(session->ssl, session->in, session->out);
  SSL_set_connect_state(session->ssl);
  if (!m_serverName.empty() && !IsAddressLiteral(m_serverName))
    SSL_set_tlsext_host_name(session->ssl, m_serverName.c_str());
  ERR_clear_error();
  const int result = SSL_do_handshake(session->ssl);
  const int error = SSL_get_error(session->ssl, result);
  if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
    throw ESocketException(OpenSslReason("StartTls: the handshake cannot start"));
  m_tls = std::move(session);
  FlushCipherText();  // the ClientHello
}

void TTlsSocket::ContinueHandshake() {
  ERR_clear_error();
  const int result = SSL_do_handshake(m_tls->ssl);
  const int error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(m_tls->ssl, result);
  const std::string reason = error == SSL_ERROR_NONE ? std::string() : OpenSslReason("TLS handshake failed");
  const QPointer<TTlsSocket> self(this);
  FlushCipherText();  // the next flight, or the alert that ends a failed handshake
  if (!self || !m_tls) return;
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return;
  if (error != SSL_ERROR_NONE) {
    HandshakeFailed(reason);
    return;
  }
  m_tls->handshaking = false;
  m_version = SSL_get_version(m_tls->ssl);
  m_cipher = SSL_get_cipher_name(m_tls->ssl);
  if (!m_plainOut.empty()) {
    const std::string waiting = std::move(m_plainOut);
    m_plainOut.clear();
    Send(waiting.data(), static_cast<int>(waiting.size()));
    if (!self || !m_tls) return;
  }
  if (const TErrorEvent handler = OnTlsDone) handler(this, 0);
}

void TTlsSocket::HandshakeFailed(const std::string& reason) {
  m_error = reason;
  DropTls();
  const QPointer<TTlsSocket> self(this);
  if (const TErrorEvent handler = OnTlsDone) handler(this, SocketErrors::ConnectionAborted);
  if (self && State() != wsClosed) Abort();
}

// ---- moving cipher text ----

void TTlsSocket::FlushCipherText() {
  if (!m_tls) return;
  std::string cipher;
  char chunk[ChunkBytes];
  int got = 0;
  while ((got = BIO_read(m_tls->out, chunk, sizeof chunk)) > 0)
    cipher.append(chunk, static_cast<size_t>(got));
  if (!cipher.empty() && State() == wsConnected)
    TWSocket::Send(cipher.data(), static_cast<int>(cipher.size()));
}

void TTlsSocket::PullCipherText() {
  char chunk[ChunkBytes];
  for (int round = 0; round < MaxChunksPerNotice && m_tls; ++round) {
    const int got = TWSocket::Receive(chunk, sizeof chunk);
    if (got <= 0) return;  // nothing more now, or the end of the stream (the close notice follows)
    BIO_write(m_tls->in, chunk, got);
    if (got < static_cast<int>(sizeof chunk)) return;
  }
}

void TTlsSocket::DecryptAvailable() {
  char chunk[ChunkBytes];
  std::string failure;
  while (m_tls) {
    ERR_clear_error();
    const int got = SSL_read(m_tls->ssl, chunk, sizeof chunk);
    if (got > 0) {
      m_plainIn.append(chunk, static_cast<size_t>(got));
      continue;
    }
    const int error = SSL_get_error(m_tls->ssl, got);
    if (error == SSL_ERROR_ZERO_RETURN) {
      // The peer's close notice: ours answers it (a peer may wait for it before it closes the
      // connection), and the end of the connection follows.
      ERR_clear_error();
      SSL_shutdown(m_tls->ssl);
      ERR_clear_error();
    } else if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      failure = OpenSslReason("TLS read failed");
    }
    break;
  }
  const QPointer<TTlsSocket> self(this);
  FlushCipherText();  // reading may have made something to answer
  if (!self || failure.empty()) return;
  // Cipher text that cannot be read: what was decrypted before it is still offered, then the
  // connection ends.
  DeliverPlainText();
  if (!self) return;
  m_error = failure;
  if (State() != wsClosed) Abort();
}

void TTlsSocket::DeliverPlainText() {
  const QPointer<TTlsSocket> self(this);
  while (m_tls && !m_plainIn.empty()) {
    const size_t before = m_plainIn.size();
    TWSocket::TriggerDataAvailable(0);
    if (!self) return;
    if (m_plainIn.size() >= before) return;  // the owner reads no more now
  }
}

// ---- the hooks ----

void TTlsSocket::Connect() {
  DropTls();
  TWSocket::Connect();
}

int TTlsSocket::Send(const void* data, int len) {
  if (!m_tls || State() != wsConnected) return TWSocket::Send(data, len);
  if (len <= 0) return 0;
  if (m_tls->handshaking) {
    m_plainOut.append(static_cast<const char*>(data), static_cast<size_t>(len));
    return len;
  }
  ERR_clear_error();
  if (SSL_write(m_tls->ssl, data, len) != len) {
    m_error = OpenSslReason("TLS write failed");
    SocketError("SSL_write", SocketErrors::ConnectionAborted);
    return -1;
  }
  m_ownerSending = true;
  FlushCipherText();
  return len;
}

int TTlsSocket::Receive(void* buffer, int size) {
  if (!m_tls) return TWSocket::Receive(buffer, size);
  if (m_plainIn.empty() || size <= 0) {
    SetLastError(SocketErrors::WouldBlock);
    return -1;
  }
  const size_t count = std::min(m_plainIn.size(), static_cast<size_t>(size));
  std::memcpy(buffer, m_plainIn.data(), count);
  m_plainIn.erase(0, count);
  return static_cast<int>(count);
}

void TTlsSocket::Close() {
  if (TlsActive() && State() == wsConnected) {
    ERR_clear_error();
    SSL_shutdown(m_tls->ssl);
    ERR_clear_error();
    const QPointer<TTlsSocket> self(this);
    FlushCipherText();
    if (!self) return;
  }
  TWSocket::Close();
}

void TTlsSocket::TriggerDataAvailable(int error) {
  if (!m_tls || error != 0) {
    TWSocket::TriggerDataAvailable(error);
    return;
  }
  const QPointer<TTlsSocket> self(this);
  PullCipherText();
  if (!m_tls) return;
  if (m_tls->handshaking) {
    ContinueHandshake();
    if (!self || !m_tls || m_tls->handshaking) return;
  }
  DecryptAvailable();
  if (!self || !m_tls) return;
  DeliverPlainText();
}

void TTlsSocket::TriggerDataSent(int error) {
  // Handshake flights and the answers OpenSSL makes on its own are no data of the owner's.
  if (m_tls && !m_ownerSending && error == 0) return;
  m_ownerSending = false;
  TWSocket::TriggerDataSent(error);
}

void TTlsSocket::TriggerSessionClosed(int error) {
  if (TlsHandshaking()) m_error = "the connection closed during the TLS handshake";
  DropTls();
  TWSocket::TriggerSessionClosed(error);
}

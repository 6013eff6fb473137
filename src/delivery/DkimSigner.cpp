// DKIM signing with libopendkim; see DkimSigner.h. OpenSSL reads and checks the key once (never
// prompting for a passphrase); libopendkim gets it back as unencrypted PEM and signs each
// message with a handle of its own, so threads never share one.
#include "delivery/DkimSigner.h"

// The library's header is C and names the C99 boolean type.
#define _Bool bool
#include <opendkim/dkim.h>
#undef _Bool
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <fstream>
#include <iterator>

struct TDkimLibrary {
  DKIM_LIB* handle = nullptr;
  ~TDkimLibrary() {
    if (handle) dkim_close(handle);
  }
};

namespace {

const char* const SignedHeaders[] = {"from",         "to",           "subject",
                                     "date",         "message-id",   "mime-version",
                                     "content-type", "content-transfer-encoding", "list-unsubscribe",
                                     nullptr};
const char* const OversignedHeaders[] = {"from", "subject", nullptr};

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Labels of letters, digits, "-" (and "_" where allowed) between single dots.
bool IsDottedName(const std::string& name, bool underscore) {
  if (name.empty() || name.size() > 253 || name.front() == '.' || name.back() == '.' ||
      name.find("..") != std::string::npos)
    return false;
  for (unsigned char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
          (underscore && c == '_')))
      return false;
  return true;
}

int NoPassphrase(char*, int, int, void*) { return -1; }

struct TBioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct TKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TDkimFree {
  void operator()(DKIM* dkim) const { dkim_free(dkim); }
};

std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

std::string Base64(const unsigned char* bytes, int size) {
  std::string out(static_cast<size_t>(4 * ((size + 2) / 3)) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, size);
  out.resize(static_cast<size_t>(written));
  return out;
}

// The library takes the key text as non-const; it only reads it.
dkim_sigkey_t KeyText(const std::string& key) {
  return reinterpret_cast<dkim_sigkey_t>(const_cast<char*>(key.c_str()));
}

[[noreturn]] void SigningFailed(DKIM* dkim, DKIM_STAT status) {
  const char* reason = dkim ? dkim_geterror(dkim) : nullptr;
  if (!reason || !*reason) reason = dkim_getresultstr(status);
  throw EDkimError(std::string("DKIM signing failed: ") + (reason ? reason : "unknown error"));
}

}  // namespace

TDkimSigner::TDkimSigner(const TDkimSettings& settings)
    : m_domain(Trimmed(settings.Domain)), m_selector(Trimmed(settings.Selector)) {
  const std::string keyFile = Trimmed(settings.KeyFile);
  if (m_domain.empty() || m_selector.empty() || keyFile.empty())
    throw EDkimError("DKIM signing needs a domain, a selector and a private key file.");
  if (!IsDottedName(m_domain, false) || m_domain.find('.') == std::string::npos)
    throw EDkimError("The DKIM domain \"" + m_domain + "\" is not a domain name.");
  if (!IsDottedName(m_selector, true))
    throw EDkimError("The DKIM selector \"" + m_selector + "\" is not a valid selector.");

  std::error_code ignored;
  std::ifstream file(keyFile, std::ios::binary);
  if (!std::filesystem::is_regular_file(keyFile, ignored) || !file)
    throw EDkimError("The DKIM private key file \"" + keyFile + "\" cannot be read.");
  const std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

  std::unique_ptr<BIO, TBioFree> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  std::unique_ptr<EVP_PKEY, TKeyFree> key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, NoPassphrase, nullptr)
                                             : nullptr);
  if (!key) {
    if (pem.find("ENCRYPTED") != std::string::npos)
      throw EDkimError("The DKIM private key file \"" + keyFile + "\" is protected by a passphrase.");
    throw EDkimError("The DKIM private key file \"" + keyFile + "\" holds no RSA private key.");
  }
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
    throw EDkimError("The DKIM private key file \"" + keyFile + "\" holds no RSA private key.");
  m_keyBits = EVP_PKEY_get_bits(key.get());
  if (m_keyBits < 1024) throw EDkimError("The DKIM private key in \"" + keyFile + "\" is shorter than 1024 bits.");

  std::unique_ptr<BIO, TBioFree> out(BIO_new(BIO_s_mem()));
  if (!out || !PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
    throw EDkimError("The DKIM private key file \"" + keyFile + "\" holds no RSA private key.");
  m_key = BioText(out.get());
  unsigned char* der = nullptr;
  const int derSize = i2d_PUBKEY(key.get(), &der);
  if (derSize > 0) {
    m_publicKey = Base64(der, derSize);
    OPENSSL_free(der);
  }

  m_library = std::make_unique<TDkimLibrary>();
  m_library->handle = dkim_init(nullptr, nullptr);
  if (!m_library->handle) throw EDkimError("DKIM signing failed: the DKIM library could not start");
  dkim_options(m_library->handle, DKIM_OP_SETOPT, DKIM_OPTS_SIGNHDRS, const_cast<char**>(SignedHeaders),
               sizeof(char**));
  dkim_options(m_library->handle, DKIM_OP_SETOPT, DKIM_OPTS_OVERSIGNHDRS, const_cast<char**>(OversignedHeaders),
               sizeof(char**));

  // The library parses the key again for every message: make sure it accepts this one now.
  DKIM_STAT status = DKIM_STAT_OK;
  std::unique_ptr<DKIM, TDkimFree> probe(dkim_sign(
      m_library->handle, reinterpret_cast<const unsigned char*>("key-check"), nullptr,
      KeyText(m_key), reinterpret_cast<const unsigned char*>(m_selector.c_str()),
      reinterpret_cast<const unsigned char*>(m_domain.c_str()), DKIM_CANON_RELAXED, DKIM_CANON_RELAXED,
      DKIM_SIGN_RSASHA256, -1, &status));
  if (!probe || dkim_privkey_load(probe.get()) != DKIM_STAT_OK)
    throw EDkimError("The DKIM private key file \"" + keyFile + "\" holds no RSA private key.");
}

TDkimSigner::~TDkimSigner() = default;

std::shared_ptr<const TDkimSigner> TDkimSigner::FromSettings(const TDkimSettings& settings) {
  if (Trimmed(settings.Domain).empty() && Trimmed(settings.Selector).empty() && Trimmed(settings.KeyFile).empty())
    return nullptr;
  return std::make_shared<const TDkimSigner>(settings);
}

std::vector<std::string> TDkimSigner::Sign(const TBuiltMessage& message) const {
  DKIM_STAT status = DKIM_STAT_OK;
  std::unique_ptr<DKIM, TDkimFree> dkim(dkim_sign(
      m_library->handle, reinterpret_cast<const unsigned char*>("message"), nullptr,
      KeyText(m_key), reinterpret_cast<const unsigned char*>(m_selector.c_str()),
      reinterpret_cast<const unsigned char*>(m_domain.c_str()), DKIM_CANON_RELAXED, DKIM_CANON_RELAXED,
      DKIM_SIGN_RSASHA256, -1, &status));
  if (!dkim) SigningFailed(nullptr, status);

  for (std::string& field : message.Fields()) {
    status = dkim_header(dkim.get(), reinterpret_cast<unsigned char*>(field.data()), field.size());
    if (status != DKIM_STAT_OK) SigningFailed(dkim.get(), status);
  }
  status = dkim_eoh(dkim.get());
  if (status != DKIM_STAT_OK) SigningFailed(dkim.get(), status);

  size_t size = 0;
  for (const std::string& line : message.Body) size += line.size() + 2;
  std::string body;
  body.reserve(size);
  for (const std::string& line : message.Body) body.append(line).append("\r\n");
  if (!body.empty()) {
    status = dkim_body(dkim.get(), reinterpret_cast<unsigned char*>(body.data()), body.size());
    if (status != DKIM_STAT_OK) SigningFailed(dkim.get(), status);
  }
  status = dkim_eom(dkim.get(), nullptr);
  if (status != DKIM_STAT_OK) SigningFailed(dkim.get(), status);

  const std::string name = "DKIM-Signature";
  unsigned char* value = nullptr;
  size_t length = 0;
  status = dkim_getsighdr_d(dkim.get(), name.size() + 2, &value, &length);
  if (status != DKIM_STAT_OK || !value) SigningFailed(dkim.get(), status);

  // The library folds the value with LF (or CR LF) and a tab; the lines go out without them.
  std::vector<std::string> lines{name + ": "};
  for (size_t i = 0; i < length; ++i) {
    const char c = static_cast<char>(value[i]);
    if (c == '\r') continue;
    if (c == '\n') {
      lines.emplace_back();
      continue;
    }
    lines.back() += c;
  }
  return lines;
}

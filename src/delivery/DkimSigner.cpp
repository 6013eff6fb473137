// DKIM signing; see DkimSigner.h. OpenSSL reads and checks the key once (never prompting for a
// passphrase) and keeps it; each message is canonicalized (relaxed/relaxed, RFC 6376 section
// 3.4), hashed with SHA-256 and signed with RSA (PKCS #1 v1.5) in one pass, with a digest
// context of its own, so threads may sign at once.
#include "delivery/DkimSigner.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

struct TDkimKey {
  EVP_PKEY* key = nullptr;
  EVP_MD* sha256 = nullptr;
  ~TDkimKey() {
    EVP_PKEY_free(key);
    EVP_MD_free(sha256);
  }
};

namespace {

// Signed once each (when present); From and Subject are listed once more than they occur, so a
// copy that gains another From or Subject above ours no longer verifies.
const char* const SignedHeaders[] = {"From", "To", "Subject", "Date", "Message-ID", "MIME-Version",
                                     "Content-Type", "Content-Transfer-Encoding", "List-Unsubscribe"};
const char* const OversignedHeaders[] = {"From", "Subject"};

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
struct TContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string Base64(const unsigned char* bytes, size_t size) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(size));
  out.resize(static_cast<size_t>(written));
  return out;
}

bool IsWsp(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The field name before the colon, compared without regard to case.
bool HasName(const std::string& field, std::string_view name) {
  if (field.size() <= name.size() || field[name.size()] != ':') return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (Lower(field[i]) != Lower(name[i])) return false;
  return true;
}

// Relaxed header canonicalization: lower-case name, no blanks around the colon, folds undone,
// blank runs made one space, none at the end; CR LF after it unless `last`.
void AppendRelaxedField(const std::string& field, bool last, std::string& out) {
  const size_t colon = field.find(':');
  size_t nameEnd = colon;
  while (nameEnd > 0 && IsWsp(field[nameEnd - 1])) --nameEnd;
  for (size_t i = 0; i < nameEnd; ++i) out += Lower(field[i]);
  out += ':';
  bool blank = false;
  bool started = false;
  for (size_t i = colon + 1; i < field.size(); ++i) {
    const char c = field[i];
    if (c == '\r' || c == '\n') continue;
    if (IsWsp(c)) {
      blank = started;
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    started = true;
    out += c;
  }
  if (!last) out += "\r\n";
}

// Relaxed body canonicalization straight into the hash: blanks at line ends dropped, blank runs
// made one space, empty lines at the end dropped (an empty body hashes as nothing).
void HashRelaxedBody(const std::vector<std::string>& lines, EVP_MD_CTX* context) {
  size_t emptyLines = 0;
  std::string line;
  for (const std::string& text : lines) {
    line.clear();
    bool blank = false;
    for (char c : text) {
      if (IsWsp(c)) {
        blank = true;
        continue;
      }
      if (blank) line += ' ';
      blank = false;
      line += c;
    }
    if (line.empty()) {
      ++emptyLines;
      continue;
    }
    for (; emptyLines > 0; --emptyLines) EVP_DigestUpdate(context, "\r\n", 2);
    line += "\r\n";
    EVP_DigestUpdate(context, line.data(), line.size());
  }
}

[[noreturn]] void SigningFailed(const char* step) {
  throw EDkimError(std::string("DKIM signing failed: ") + step);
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

  unsigned char* der = nullptr;
  const int derSize = i2d_PUBKEY(key.get(), &der);
  if (derSize > 0) {
    m_publicKey = Base64(der, static_cast<size_t>(derSize));
    OPENSSL_free(der);
  }
  m_key = std::make_unique<TDkimKey>();
  m_key->key = key.release();
  m_key->sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (!m_key->sha256) SigningFailed("SHA-256 is not available");
  // One signature now, so a key OpenSSL reads but cannot sign with is refused here.
  std::unique_ptr<EVP_MD_CTX, TContextFree> context(EVP_MD_CTX_new());
  unsigned char signature[1024];
  size_t signatureSize = sizeof signature;
  if (EVP_PKEY_get_size(m_key->key) > static_cast<int>(sizeof signature) || !context ||
      !EVP_DigestSignInit(context.get(), nullptr, m_key->sha256, nullptr, m_key->key) ||
      !EVP_DigestSign(context.get(), signature, &signatureSize, reinterpret_cast<const unsigned char*>("x"), 1))
    throw EDkimError("The DKIM private key file \"" + keyFile + "\" holds no RSA private key.");
}

TDkimSigner::~TDkimSigner() = default;

std::shared_ptr<const TDkimSigner> TDkimSigner::FromSettings(const TDkimSettings& settings) {
  if (Trimmed(settings.Domain).empty() && Trimmed(settings.Selector).empty() && Trimmed(settings.KeyFile).empty())
    return nullptr;
  return std::make_shared<const TDkimSigner>(settings);
}

std::vector<std::string> TDkimSigner::Sign(const TBuiltMessage& message) const {
  std::unique_ptr<EVP_MD_CTX, TContextFree> context(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  if (!context || !EVP_DigestInit_ex(context.get(), m_key->sha256, nullptr)) SigningFailed("no digest");
  HashRelaxedBody(message.Body, context.get());
  if (!EVP_DigestFinal_ex(context.get(), digest, &digestSize)) SigningFailed("no body hash");

  // The header fields to sign, each taken from the bottom up as RFC 6376 section 5.4.2 says.
  const std::vector<std::string> fields = message.Fields();
  std::vector<bool> used(fields.size(), false);
  std::vector<std::string> names;
  std::string canonical;
  auto take = [&](const char* name) {
    names.push_back(name);
    for (size_t i = fields.size(); i-- > 0;)
      if (!used[i] && HasName(fields[i], name)) {
        used[i] = true;
        AppendRelaxedField(fields[i], false, canonical);
        return;
      }
  };
  for (const char* name : SignedHeaders)
    for (const std::string& field : fields)
      if (HasName(field, name)) {
        take(name);
        break;
      }
  for (const char* name : OversignedHeaders) take(name);

  // The signature field with an empty b=, folded as it will be sent; its canonical form ends the
  // signed data, and the signature then follows "b=".
  std::vector<std::string> words = {"v=1;", "a=rsa-sha256;", "c=relaxed/relaxed;", "d=" + m_domain + ";",
                                    "s=" + m_selector + ";", "t=" + std::to_string(std::time(nullptr)) + ";"};
  std::string list = "h=";
  for (size_t i = 0; i < names.size(); ++i) {
    list += names[i] + (i + 1 < names.size() ? ":" : ";");
    if (list.size() > 50 || i + 1 == names.size()) {
      words.push_back(list);
      list.clear();
    }
  }
  words.push_back("bh=" + Base64(digest, digestSize) + ";");
  words.push_back("b=");
  std::vector<std::string> lines = WordsField("DKIM-Signature", words);
  std::string field;
  for (size_t i = 0; i < lines.size(); ++i) field += (i ? "\r\n" : "") + lines[i];
  AppendRelaxedField(field, true, canonical);

  unsigned char signature[1024];
  size_t signatureSize = sizeof signature;
  if (EVP_PKEY_get_size(m_key->key) > static_cast<int>(sizeof signature)) SigningFailed("key too large");
  if (!EVP_DigestSignInit(context.get(), nullptr, m_key->sha256, nullptr, m_key->key) ||
      !EVP_DigestSign(context.get(), signature, &signatureSize, reinterpret_cast<const unsigned char*>(canonical.data()),
                      canonical.size()))
    SigningFailed("the RSA signature could not be made");

  // The signature in pieces: the rest of the "b=" line, then lines of 72 characters.
  const std::string b = Base64(signature, signatureSize);
  size_t at = 0;
  const size_t room = lines.back().size() < FoldWidth ? FoldWidth - lines.back().size() : 0;
  lines.back() += b.substr(0, room);
  for (at = room; at < b.size(); at += 72) lines.push_back(" " + b.substr(at, 72));
  return lines;
}

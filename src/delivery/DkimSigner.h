// TDkimSigner: DKIM signatures (RFC 6376, rsa-sha256, relaxed/relaxed canonicalization) on
// built messages, with OpenSSL. The domain, selector and private key are checked and the key is
// read once, when the signer is made (before sending starts), so a key that cannot be used is
// one clear error then and never a failure per recipient; it stays loaded, which is what makes
// signing fast (libopendkim reads the key again for every message, which costs more than the
// signature itself; the tests verify our signatures with libopendkim and python3-dkim). Signing
// is const and thread-safe. The signature covers From, To, Subject, Date, Message-ID,
// MIME-Version, Content-Type, Content-Transfer-Encoding and List-Unsubscribe where present, with
// From and Subject listed once more than they occur, so that a copy that gains another From or
// Subject fails to verify.
#pragma once

#include "core/Errors.h"
#include "delivery/MessageBuilder.h"

#include <memory>
#include <string>

class EDkimError : public EQuillcastError {
public:
  using EQuillcastError::EQuillcastError;
};

// The three settings that switch signing on; all empty means no signing.
struct TDkimSettings {
  std::string Domain;    // the signing domain (d=), whose DNS holds the public key
  std::string Selector;  // the key's name under <selector>._domainkey.<domain> (s=)
  std::string KeyFile;   // PEM file with the RSA private key (PKCS#1 or PKCS#8, unencrypted)

  bool Empty() const { return Domain.empty() && Selector.empty() && KeyFile.empty(); }
};

struct TDkimKey;

class TDkimSigner : public TMessageSigner {
public:
  // Throws EDkimError with the message shown to the user:
  //   "DKIM signing needs a domain, a selector and a private key file."
  //   "The DKIM domain \"<d>\" is not a domain name."
  //   "The DKIM selector \"<s>\" is not a valid selector."
  //   "The DKIM private key file \"<f>\" cannot be read."
  //   "The DKIM private key file \"<f>\" is protected by a passphrase."
  //   "The DKIM private key file \"<f>\" holds no RSA private key."
  //   "The DKIM private key in \"<f>\" is shorter than 1024 bits."
  // Blanks around the three values are ignored.
  explicit TDkimSigner(const TDkimSettings& settings);
  ~TDkimSigner() override;
  TDkimSigner(const TDkimSigner&) = delete;
  TDkimSigner& operator=(const TDkimSigner&) = delete;

  // Null when all three settings are empty (signing off); otherwise a signer, or EDkimError.
  static std::shared_ptr<const TDkimSigner> FromSettings(const TDkimSettings& settings);

  // The DKIM-Signature field as folded lines (t= is the current time). Throws EDkimError
  // "DKIM signing failed: <reason>" should OpenSSL fail.
  std::vector<std::string> Sign(const TBuiltMessage& message) const override;

  const std::string& Domain() const { return m_domain; }
  const std::string& Selector() const { return m_selector; }
  int KeyBits() const { return m_keyBits; }
  // The public key as it goes into the DNS TXT record's p= tag (base64 of the DER key).
  const std::string& PublicKey() const { return m_publicKey; }

private:
  std::string m_domain;
  std::string m_selector;
  std::string m_publicKey;
  int m_keyBits = 0;
  std::unique_ptr<TDkimKey> m_key;
};

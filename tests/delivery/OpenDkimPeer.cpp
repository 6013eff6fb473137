// libopendkim as a peer; see OpenDkimPeer.h.
#include "OpenDkimPeer.h"

// The library's header is C and names the C99 boolean type.
#define _Bool bool
#include <opendkim/dkim.h>
#undef _Bool

#include <cstring>
#include <memory>

namespace {

// Holds one library handle for as long as the object lives. The functions below keep it as a
// function-local static, so verifying and signing each get their own handle, made on first call
// and closed at program exit.
struct TLibrary {
  DKIM_LIB* handle = dkim_init(nullptr, nullptr);
  ~TLibrary() { dkim_close(handle); }
};

// Deleter for the per-message handle, so that every early return below still frees it.
struct TDkimFree {
  void operator()(DKIM* dkim) const { dkim_free(dkim); }
};

// Hands the record kept as the handle's user context to the library instead of asking DNS.
DKIM_CBSTAT KeyLookup(DKIM* dkim, DKIM_SIGINFO*, unsigned char* buffer, size_t size) {
  // The record must fit with its terminating NUL: a buffer of 100 bytes takes a record of at most
  // 99 characters. Anything larger, or no context at all, is reported as not found rather than cut
  // short.
  const auto* record = static_cast<const std::string*>(dkim_get_user_context(dkim));
  if (!record || record->size() + 1 > size) return DKIM_CBSTAT_NOTFOUND;
  std::memcpy(buffer, record->c_str(), record->size() + 1);
  return DKIM_CBSTAT_CONTINUE;
}

// Gives the library the header fields one at a time, then the end of the header block, then the
// whole body in one call. Each body line gets CRLF after it, so {"a", "b"} becomes "a\r\nb\r\n".
// An empty body skips the body call and still counts as success.
bool Feed(DKIM* dkim, const TBuiltMessage& message) {
  for (std::string& field : message.Fields())
    if (dkim_header(dkim, reinterpret_cast<unsigned char*>(field.data()), field.size()) != DKIM_STAT_OK) return false;
  if (dkim_eoh(dkim) != DKIM_STAT_OK) return false;
  std::string body;
  for (const std::string& line : message.Body) body.append(line).append("\r\n");
  return body.empty() || dkim_body(dkim, reinterpret_cast<unsigned char*>(body.data()), body.size()) == DKIM_STAT_OK;
}

}  // namespace

std::string VerifyWithOpenDkim(const TBuiltMessage& message, const std::string& publicKey) {
  static TLibrary library;
  // The static initializer runs once, so the lookup is installed on the shared handle only once.
  // If that fails, every later call returns the same failure.
  static const bool lookupSet = dkim_set_key_lookup(library.handle, KeyLookup) == DKIM_STAT_OK;
  if (!lookupSet) return "fail: no key lookup";
  // Declared before the handle, so it is destroyed after it. The handle keeps its address as user
  // context for KeyLookup until the very end.
  const std::string record = "v=DKIM1; k=rsa; p=" + publicKey;
  DKIM_STAT status = DKIM_STAT_OK;
  std::unique_ptr<DKIM, TDkimFree> dkim(
      dkim_verify(library.handle, reinterpret_cast<const unsigned char*>("verify"), nullptr, &status));
  if (!dkim) return "fail: no handle";
  dkim_set_user_context(dkim.get(), const_cast<std::string*>(&record));
  if (!Feed(dkim.get(), message)) return std::string("fail: ") + dkim_geterror(dkim.get());
  status = dkim_eom(dkim.get(), nullptr);
  if (status == DKIM_STAT_OK) return "pass";
  const char* error = dkim_geterror(dkim.get());
  // The library's error text is added in parentheses only when it is non-empty.
  return std::string("fail: ") + dkim_getresultstr(status) + (error && *error ? std::string(" (") + error + ")" : "");
}

std::string SignWithOpenDkim(const TBuiltMessage& message, const std::string& keyPem, const std::string& domain,
                             const std::string& selector) {
  static TLibrary library;
  DKIM_STAT status = DKIM_STAT_OK;
  std::unique_ptr<DKIM, TDkimFree> dkim(dkim_sign(
      library.handle, reinterpret_cast<const unsigned char*>("sign"), nullptr,
      reinterpret_cast<dkim_sigkey_t>(const_cast<char*>(keyPem.c_str())),
      reinterpret_cast<const unsigned char*>(selector.c_str()), reinterpret_cast<const unsigned char*>(domain.c_str()),
      DKIM_CANON_RELAXED, DKIM_CANON_RELAXED, DKIM_SIGN_RSASHA256, -1, &status));
  // A missing handle, a failed feed or a failed end of message all give the empty string the
  // header documents.
  if (!dkim || !Feed(dkim.get(), message) || dkim_eom(dkim.get(), nullptr) != DKIM_STAT_OK) return {};
  unsigned char* value = nullptr;
  size_t length = 0;
  if (dkim_getsighdr_d(dkim.get(), 16, &value, &length) != DKIM_STAT_OK || !value) return {};
  return std::string(reinterpret_cast<char*>(value), length);
}

// Removes all blanks first, then walks the ';'-separated tags. For "DKIM-Signature: v=1; bh=abc"
// the compact text is "DKIM-Signature:v=1;bh=abc". The first tag loses "DKIM-Signature:" because
// its ':' comes before any '=', and "bh" then yields "abc". A missing tag gives an empty string.
std::string DkimTag(const std::string& signature, const std::string& name) {
  std::string compact;
  for (char c : signature)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += c;
  const std::string key = name + "=";
  for (size_t at = 0; at < compact.size();) {
    // When no ';' follows, find gives npos, and the minimum makes the last tag run to the end.
    const size_t end = std::min(compact.find(';', at), compact.size());
    std::string tag = compact.substr(at, end - at);
    const size_t colon = tag.find(':');
    if (at == 0 && colon != std::string::npos && tag.find('=') > colon) tag = tag.substr(colon + 1);  // "DKIM-Signature:"
    // The key includes '=', so asking for "b" does not match "bh=".
    if (tag.compare(0, key.size(), key) == 0) return tag.substr(key.size());
    at = end + 1;
  }
  return {};
}

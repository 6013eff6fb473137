// The answers kept during a delivery run; see DnsCache.h.
#include "delivery/DnsCache.h"

#include <algorithm>
#include <cctype>

// Drops one final dot and lower-cases ASCII letters, so "Mail.Example.COM." and "mail.example.com"
// share an entry; the record type stays in the key, so an MX and an A answer for one name are kept
// apart.
std::pair<std::string, int> TDnsCache::Key(const std::string& name, int type) {
  std::string text = name;
  if (!text.empty() && text.back() == '.') text.pop_back();
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return {text, type};
}

std::shared_ptr<const TDnsResponse> TDnsCache::Find(const std::string& name, int type, TClock::time_point now) {
  const auto found = m_entries.find(Key(name, type));
  if (found == m_entries.end()) return nullptr;
  // An entry that expires exactly at `now` is already stale; stale entries leave the map only when
  // looked up again or on Clear.
  if (found->second.expires <= now) {
    m_entries.erase(found);
    return nullptr;
  }
  return found->second.response;
}

void TDnsCache::Remember(const std::string& name, int type, const TDnsResponse& response, TClock::time_point now) {
  const int answers = std::min<int>(response.answerCount, DnsTableSlots);
  if (response.responseCode != 0 || response.truncated || answers == 0) return;
  // Starts at MaxKeep and falls to the smallest record TTL: TTLs 7200 and 300 keep the answer 300
  // seconds, while a single 7200 keeps it 3600.
  uint32_t ttl = static_cast<uint32_t>(MaxKeep.count());
  for (int i = 0; i < answers; ++i) {
    const TDnsAnswer& answer = response.answers[static_cast<size_t>(i)];
    if (answer.type == 0) return;  // a record that could not be decoded: not worth keeping
    ttl = std::min(ttl, answer.ttl);
  }
  if (ttl == 0) return;
  m_entries[Key(name, type)] = {now + std::chrono::seconds(ttl), std::make_shared<const TDnsResponse>(response)};
}

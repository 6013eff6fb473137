// TDnsCache: answers of one delivery run kept for as long as their records may be kept (the
// smallest TTL among the answer's records, at most an hour), so recipients of the same domain
// do not ask the DNS servers again and again. Only answers with records are kept: a failure,
// "no such name" or an empty answer is always asked again. Standard C++.
#pragma once

#include "delivery/DnsMessage.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>

class TDnsCache {
public:
  using TClock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds MaxKeep{3600};

  // The answer to (name, type) if one is kept and has not expired at `now`.
  std::shared_ptr<const TDnsResponse> Find(const std::string& name, int type, TClock::time_point now);
  // Keeps `response` when it holds records whose TTLs are all above zero.
  void Remember(const std::string& name, int type, const TDnsResponse& response, TClock::time_point now);
  void Clear() { m_entries.clear(); }
  size_t Size() const { return m_entries.size(); }

private:
  struct TEntry {
    TClock::time_point expires;
    std::shared_ptr<const TDnsResponse> response;
  };
  static std::pair<std::string, int> Key(const std::string& name, int type);
  std::map<std::pair<std::string, int>, TEntry> m_entries;
};

// Mail routes from DNS answers; see MailExchangers.h.
#include "delivery/MailExchangers.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>

namespace {

// Bounds the CNAME chase, so a loop in the answer (a to b to a) stops after eight hops.
constexpr int MaxCnameSteps = 8;

// Only one final dot is removed, and only ASCII letters are lowercased. So "Mx.Example.COM." and
// "mx.example.com" compare equal.
std::string Canonical(const std::string& name) {
  std::string text = name;
  if (!text.empty() && text.back() == '.') text.pop_back();
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// answerCount can be larger than the table; clamping to DnsTableSlots keeps every index inside
// response.answers.
int DecodedAnswers(const TDnsResponse& response) {
  return std::min<int>(response.answerCount, DnsTableSlots);
}

}  // namespace

bool SameDnsName(const std::string& a, const std::string& b) { return Canonical(a) == Canonical(b); }

// Each step scans the answers from the start and takes the first CNAME whose owner matches the
// current name. It stops when none matches or after MaxCnameSteps. With no CNAME, the input comes
// back as given, not canonicalised.
std::string FollowCnames(const TDnsResponse& response, const std::string& name) {
  std::string current = name;
  for (int step = 0; step < MaxCnameSteps; ++step) {
    bool moved = false;
    for (int i = 0; i < DecodedAnswers(response); ++i) {
      const TDnsAnswer& answer = response.answers[static_cast<size_t>(i)];
      if (answer.type == DnsTypeCname && !answer.data.empty() && SameDnsName(answer.name, current)) {
        current = answer.data;
        moved = true;
        break;
      }
    }
    if (!moved) break;
  }
  return current;
}

TMailRoute MailRouteFrom(const TDnsResponse& response, const std::string& domain, std::mt19937& random) {
  TMailRoute route;
  route.name = FollowCnames(response, domain);
  std::vector<TDnsMxEntry> entries;
  for (int i = 0; i < DecodedAnswers(response); ++i) {
    const TDnsAnswer& answer = response.answers[static_cast<size_t>(i)];
    // tag indexes response.mx; an MX answer whose tag falls outside [0, mxCount) is skipped
    // instead of read.
    if (answer.type != DnsTypeMx || answer.tag < 0 || answer.tag >= response.mxCount) continue;
    if (!SameDnsName(answer.name, route.name)) continue;
    const TDnsMxEntry& entry = response.mx[static_cast<size_t>(answer.tag)];
    // A root exchange ends the scan at once as NullMx, even when other MX records were already
    // collected; hosts stays empty.
    if (entry.exchange.empty() || entry.exchange == ".") {
      route.kind = TMailRoute::NullMx;
      return route;
    }
    entries.push_back(entry);
  }
  if (entries.empty()) return route;  // NoMx
  // Shuffle first, then stable_sort, which keeps the shuffled order among equal preferences. Ties
  // come out in random order and lower preference still leads: "10 a, 10 b, 20 c" gives a and b in
  // either order, then c.
  std::shuffle(entries.begin(), entries.end(), random);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TDnsMxEntry& a, const TDnsMxEntry& b) { return a.preference < b.preference; });
  route.kind = TMailRoute::Exchangers;
  for (const TDnsMxEntry& entry : entries) {
    // Keeps the first, most preferred occurrence of a name; later duplicates, in any letter case,
    // are dropped.
    const bool seen = std::any_of(route.hosts.begin(), route.hosts.end(),
                                  [&](const std::string& host) { return SameDnsName(host, entry.exchange); });
    if (!seen) route.hosts.push_back(entry.exchange);
  }
  return route;
}

std::vector<std::string> HostAddressesFrom(const TDnsResponse& response, const std::string& host, int type) {
  const std::string name = FollowCnames(response, host);
  std::vector<std::string> addresses;
  for (int i = 0; i < DecodedAnswers(response); ++i) {
    const TDnsAnswer& answer = response.answers[static_cast<size_t>(i)];
    if (answer.type == type && !answer.data.empty() && SameDnsName(answer.name, name))
      addresses.push_back(answer.data);
  }
  // Additional records come after the answer section's and are matched against the CNAME-followed
  // name. One whose data is already present is skipped.
  for (int i = 0; i < std::min(response.additionalAddresses, DnsAdditionalSlots); ++i) {
    const TDnsAnswer& record = response.additional[static_cast<size_t>(i)];
    const bool known = std::find(addresses.begin(), addresses.end(), record.data) != addresses.end();
    if (record.type == type && !known && SameDnsName(record.name, name)) addresses.push_back(record.data);
  }
  return addresses;
}

// inet_pton returns 1 only for a complete literal, and 16 bytes holds an IPv6 address. A bracketed
// form such as "[::1]" does not count.
bool IsAddressLiteral(const std::string& host) {
  unsigned char buffer[16];
  return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// Reading a decoded DNS answer the way mail is routed (RFC 5321 section 5, RFC 7505): the mail
// exchangers of a domain in the order they are tried, and the addresses of a host. CNAME
// records in the answer are followed to the records of the name they lead to. Standard C++.
#pragma once

#include "delivery/DnsMessage.h"

#include <random>
#include <string>
#include <vector>

struct TMailRoute {
  enum TKind {
    Exchangers,  // `hosts` holds the exchangers, most preferred first
    NoMx,        // the answer has no MX record: mail goes to `name` itself (its A/AAAA)
    NullMx,      // the domain declares that it accepts no mail (MX 0 ".")
  };
  TKind kind = NoMx;
  std::string name;                // the domain after following CNAMEs
  std::vector<std::string> hosts;  // Exchangers only
};

// Names compare without regard to letter case or a final ".".
bool SameDnsName(const std::string& a, const std::string& b);

// The name `name` leads to through the CNAME records of the answer (at most 8 steps).
std::string FollowCnames(const TDnsResponse& response, const std::string& name);

// The route to `domain` from an MX answer: MX records of the (CNAME-followed) domain sorted by
// preference, lowest first; records of equal preference in an order drawn from `random`;
// repeated exchanger names once. A root exchange ("" or ".") makes the route NullMx.
TMailRoute MailRouteFrom(const TDnsResponse& response, const std::string& domain, std::mt19937& random);

// The addresses of `host` (type DnsTypeA or DnsTypeAaaa) in the answer, in answer order,
// following CNAME records, then those the server added in its additional section.
std::vector<std::string> HostAddressesFrom(const TDnsResponse& response, const std::string& host, int type);

// True for an IPv4 or IPv6 address literal, which needs no lookup.
bool IsAddressLiteral(const std::string& host);

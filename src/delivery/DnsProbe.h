// The connectivity check of direct delivery: each configured name server in turn is asked one
// MX query (UDP) for its own name (a dotted IPv4 address as its reverse "in-addr.arpa" name) and
// given `timeoutMs` to answer. The first server that answers makes the DNS list of the mailing:
// that server twice, then every later one ("a a b c"), so the engine asks the server that
// answered first and again. QtCore; waits in a local event loop.
#pragma once

#include <string>
#include <vector>

// The name asked of `server` (an entry as ParseDnsServer reads it).
std::string ProbeName(const std::string& server);

// The DNS list, or an empty text when no server answered. A server answers when its reply
// says "no error" or "no such name": either shows it is reachable and resolving.
std::string ProbeDnsServers(const std::vector<std::string>& servers, int timeoutMs = 10000);

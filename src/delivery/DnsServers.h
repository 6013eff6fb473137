// The DNS server list of direct delivery: splitting the engine's `Dns` text, reading the name
// servers the system is configured with (/etc/resolv.conf), and reading one entry as a host and
// a port. Standard C++ only.
#pragma once

#include "core/TrimBlanks.h"

#include <string>
#include <vector>

// Splits a text at `separator`: the text is trimmed, then while it is not empty the part before
// the first separator is taken and the trimmed rest goes on. Runs of spaces therefore give no
// empty entry, while two commas in a row give one.
std::vector<std::string> SplitServerList(const std::string& text, char separator);

// The "nameserver" entries of a resolv.conf file, in file order; an empty list when the file
// cannot be read or names none. Comments (# or ;) and other keywords are skipped.
std::vector<std::string> ReadResolvConf(const std::string& path);

// One entry of the server list: "host", "host:port", "[v6 address]:port" or a bare IPv6
// address. The port defaults to "53".
struct TDnsEndpoint {
  std::string host;
  std::string port = "53";
};
TDnsEndpoint ParseDnsServer(const std::string& entry);


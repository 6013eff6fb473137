// Server list texts and resolv.conf; see DnsServers.h.
#include "delivery/DnsServers.h"

#include <algorithm>
#include <fstream>
#include <sstream>

std::vector<std::string> SplitServerList(const std::string& text, char separator) {
  std::vector<std::string> entries;
  std::string rest = TrimBlanks(text);
  while (!rest.empty()) {
    const size_t at = rest.find(separator);
    if (at == std::string::npos) {
      entries.push_back(rest);
      break;
    }
    // With "a,,b" the second pass finds the separator at 0 and keeps an empty entry, giving {"a",
    // "", "b"}; a trailing separator ("a,") leaves an empty rest and adds nothing.
    entries.push_back(rest.substr(0, at));
    rest = TrimBlanks(rest.substr(at + 1));
  }
  return entries;
}

std::vector<std::string> ReadResolvConf(const std::string& path) {
  std::vector<std::string> servers;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    // Everything from the first # or ; on is dropped before the words are read, so a trailing
    // comment never becomes part of the server.
    const size_t comment = line.find_first_of("#;");
    if (comment != std::string::npos) line.erase(comment);
    std::istringstream words(line);
    std::string keyword, server;
    // Both words must be present; any words after the server are ignored.
    if (words >> keyword >> server && keyword == "nameserver") servers.push_back(server);
  }
  return servers;
}

TDnsEndpoint ParseDnsServer(const std::string& entry) {
  TDnsEndpoint endpoint;
  const std::string text = TrimBlanks(entry);
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close != std::string::npos) {
      endpoint.host = text.substr(1, close - 1);
      // "[::1]:5353" gives host "::1" and port "5353"; without ":" after the bracket the port
      // stays "53". A "[" with no "]" falls through to the colon count below.
      if (close + 1 < text.size() && text[close + 1] == ':') endpoint.port = text.substr(close + 2);
      return endpoint;
    }
  }
  const size_t colons = static_cast<size_t>(std::count(text.begin(), text.end(), ':'));
  // Exactly one colon means host:port ("ns:5353"); none or several, as in "::1", keep the whole
  // text as the host with port "53".
  if (colons == 1) {
    const size_t colon = text.find(':');
    endpoint.host = text.substr(0, colon);
    endpoint.port = text.substr(colon + 1);
  } else {
    endpoint.host = text;  // a name, a dotted address, or a bare IPv6 address
  }
  return endpoint;
}

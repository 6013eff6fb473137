/*
 * Finds the first reachable name server of a list: each server gets one MX query for its own
 * reverse name (when it is a dotted IPv4 host) or its host name, and a local event loop waits
 * until the reply handler or a single-shot timer quits it. The first server that answers heads the
 * returned list.
 */
#include "delivery/DnsProbe.h"

#include <QEventLoop>
#include <QTimer>
#include <sstream>

#include "delivery/DnsQuery.h"
#include "delivery/DnsServers.h"

namespace {

constexpr int kNoError = 0;
constexpr int kNoSuchName = 3;

bool IsDottedQuad(const std::string& host, std::vector<std::string>& parts) {
  parts.clear();
  std::string part;
  std::istringstream in(host);
  while (std::getline(in, part, '.')) {
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos)
      return false;
    parts.push_back(part);
  }
  // getline yields no empty part after a trailing dot, so "1.2.3.4." is refused by its last
  // character instead.
  return parts.size() == 4 && host.back() != '.';
}

// One query and its answer, waited for at most `timeoutMs`.
bool Answers(const std::string& server, int timeoutMs) {
  const TDnsEndpoint endpoint = ParseDnsServer(server);
  TDnsQuery query;
  query.SetAddr(endpoint.host);
  query.SetPort(endpoint.port);
  QEventLoop loop;
  bool answered = false;
  query.OnRequestDone = [&](TDnsQuery* sender, int error) {
    const int code = sender->Response().responseCode;
    answered = error == 0 && (code == kNoError || code == kNoSuchName);
    loop.quit();
  };
  QTimer timer;
  timer.setSingleShot(true);
  // On timeout the loop quits with answered still false, so a silent server counts as not
  // answering.
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  try {
    query.MXLookup(ProbeName(server));
  } catch (const std::exception&) {
    return false;  // a server that cannot be used answers nothing
  }
  timer.start(timeoutMs);
  loop.exec();
  // The handler captures this frame's locals by reference, so it is dropped before they go out of
  // scope.
  query.OnRequestDone = nullptr;
  return answered;
}

}  // namespace

std::string ProbeName(const std::string& server) {
  const std::string host = ParseDnsServer(server).host;
  std::vector<std::string> parts;
  if (!IsDottedQuad(host, parts)) return host;
  return parts[3] + "." + parts[2] + "." + parts[1] + "." + parts[0] + ".in-addr.arpa";
}

std::string ProbeDnsServers(const std::vector<std::string>& servers, int timeoutMs) {
  for (std::size_t i = 0; i < servers.size(); ++i) {
    if (!Answers(servers[i], timeoutMs)) continue;
    // Servers that failed before i are left out: with a timing out and b answering, {a, b, c}
    // gives "b b c".
    std::string list = servers[i] + " " + servers[i];
    for (std::size_t j = i + 1; j < servers.size(); ++j) list += " " + servers[j];
    return list;
  }
  return {};
}

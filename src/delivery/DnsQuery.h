// TDnsQuery: asks one DNS server over UDP for the MX records of a domain (or for the addresses of
// a host) and keeps the decoded answer. It neither times out nor retries (its owner does); a new lookup discards the socket
// of the previous one, so only the latest query can ever be answered.
#pragma once

#include "delivery/DnsMessage.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TWSocket;

class TDnsQuery : public QObject {
  Q_OBJECT
public:
  explicit TDnsQuery(QObject* parent = nullptr);
  ~TDnsQuery() override;

  const std::string& Addr() const { return m_addr; }
  void SetAddr(const std::string& server) { m_addr = server; }
  const std::string& Port() const { return m_port; }
  void SetPort(const std::string& port) { m_port = port; }

  // error 0: a response was decoded; otherwise the socket error of the receive notification.
  std::function<void(TDnsQuery* sender, int error)> OnRequestDone;

  // Sends the query and returns its identifier; the answer arrives through OnRequestDone.
  // Throws (nothing sent) for a domain that cannot be encoded or a server that cannot be used.
  uint16_t MXLookup(const std::string& domain);
  // The same for another record type (DnsTypeA, DnsTypeAaaa, ...).
  uint16_t Lookup(const std::string& name, uint16_t type);

  // -1 while a query is outstanding, else the length of the last accepted response.
  int ResponseLen() const { return m_responseLen; }
  const TDnsResponse& Response() const { return m_response; }
  int AnswerCount() const { return m_response.answerCount; }
  int MXCount() const { return m_response.mxCount; }
  // For an index outside 0..49: type 0, tag 0, empty name and exchange, preference 0.
  int AnswerType(int index) const;
  int AnswerTag(int index) const;
  std::string AnswerName(int index) const;
  std::string MXExchange(int index) const;
  // CNAME target or A/AAAA address of an answer (see TDnsAnswer::data); empty outside 0..49.
  std::string AnswerData(int index) const;
  int MXPreference(int index) const;

  TWSocket& Socket() { return *m_socket; }

private:
  void DataAvailable(int error);
  void Done(int error);

  std::unique_ptr<TWSocket> m_socket;
  std::string m_addr;
  std::string m_port = "53";
  uint16_t m_counter = 0;
  std::string m_request;
  int m_responseLen = 0;
  TDnsResponse m_response;
};

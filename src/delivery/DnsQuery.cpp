// MX lookups over a UDP TWSocket; see DnsQuery.h.
#include "delivery/DnsQuery.h"

#include "delivery/WSocket.h"

namespace {
bool InTable(int index) { return index >= 0 && index < DnsTableSlots; }
}  // namespace

TDnsQuery::TDnsQuery(QObject* parent) : QObject(parent), m_socket(std::make_unique<TWSocket>()) {}

TDnsQuery::~TDnsQuery() = default;

uint16_t TDnsQuery::MXLookup(const std::string& domain) { return Lookup(domain, DnsTypeMx); }

uint16_t TDnsQuery::Lookup(const std::string& name, uint16_t type) {
  const uint16_t id = ++m_counter;
  m_request = BuildDnsQuery(id, name, type);
  // Discard the previous query's socket so a late answer to it is never seen.
  m_socket->OnDataAvailable = nullptr;
  m_socket->Abort();
  m_socket->OnDataAvailable = [this](TWSocket*, int error) { DataAvailable(error); };
  m_socket->SetProto("udp");
  m_socket->SetPort(m_port);
  m_socket->SetAddr(m_addr);
  m_socket->Connect();
  m_socket->SendStr(m_request);
  m_responseLen = -1;
  return id;
}

void TDnsQuery::DataAvailable(int error) {
  unsigned char datagram[DnsUdpSize];
  const int got = m_socket->Receive(datagram, sizeof datagram);
  if (error != 0) {
    Done(error);
    return;
  }
  // Only the outstanding query is answered; a repeated datagram after it changes nothing.
  if (got < 0 || m_responseLen != -1) return;
  TDnsResponse decoded;
  if (DecodeDnsResponse(datagram, static_cast<size_t>(got), decoded) != TDnsDecodeResult::Decoded) return;
  // An answer to another query (or a forged one) is no answer: the query keeps waiting.
  if (decoded.id != m_counter) return;
  m_response = decoded;
  m_responseLen = got;
  Done(0);
}

// The handler may destroy this query (and its socket): it runs from a copy, and nothing of the
// query is touched after it.
void TDnsQuery::Done(int error) {
  if (const auto handler = OnRequestDone) handler(this, error);
}

int TDnsQuery::AnswerType(int index) const {
  return InTable(index) ? m_response.answers[static_cast<size_t>(index)].type : 0;
}

int TDnsQuery::AnswerTag(int index) const {
  return InTable(index) ? m_response.answers[static_cast<size_t>(index)].tag : 0;
}

std::string TDnsQuery::AnswerName(int index) const {
  return InTable(index) ? m_response.answers[static_cast<size_t>(index)].name : std::string();
}

std::string TDnsQuery::AnswerData(int index) const {
  return InTable(index) ? m_response.answers[static_cast<size_t>(index)].data : std::string();
}

std::string TDnsQuery::MXExchange(int index) const {
  return InTable(index) ? m_response.mx[static_cast<size_t>(index)].exchange : std::string();
}

int TDnsQuery::MXPreference(int index) const {
  return InTable(index) ? m_response.mx[static_cast<size_t>(index)].preference : 0;
}

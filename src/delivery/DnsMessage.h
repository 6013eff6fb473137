// The DNS datagrams of an MX (or address) query: building the request and decoding a response
// into fixed tables of 50 answers and 50 MX entries. Standard C++ only. Decoding reads nothing outside the
// given bytes and always ends: pointer chains are bounded and names are capped in length.
#pragma once

#include "core/Errors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class EDnsQueryException : public EQuillcastError {
public:
  using EQuillcastError::EQuillcastError;
};

constexpr int DnsTableSlots = 50;
constexpr int DnsAdditionalSlots = 16;
constexpr int DnsTypeMx = 15;
constexpr int DnsTypeCname = 5;
constexpr int DnsTypeA = 1;
constexpr int DnsTypeAaaa = 28;
constexpr size_t DnsUdpSize = 512;

struct TDnsAnswer {
  std::string name;
  uint16_t type = 0;
  uint16_t cls = 0;
  uint32_t ttl = 0;
  int tag = -1;  // index into the MX table for an MX answer, else -1
  // The record's data as text where this system reads it: the target name of a CNAME, the
  // address of an A (dotted) or AAAA (RFC 5952 text) record; empty for other types.
  std::string data;
};

struct TDnsMxEntry {
  uint16_t preference = 0;
  std::string exchange;
};

struct TDnsResponse {
  uint16_t id = 0;
  int responseCode = 0;
  int opCode = 0;
  bool authoritative = false;
  bool truncated = false;
  bool recursionAvailable = false;
  uint16_t questionCount = 0;
  uint16_t answerCount = 0;  // as declared by the header, even when fewer were decodable
  uint16_t authorityCount = 0;
  uint16_t additionalCount = 0;
  std::string questionName;
  uint16_t questionType = 0;
  uint16_t questionClass = 0;
  std::array<TDnsAnswer, DnsTableSlots> answers;
  int mxCount = 0;
  std::array<TDnsMxEntry, DnsTableSlots> mx;
  // A and AAAA records of the additional section (the addresses a server adds for the
  // exchangers it names), decoded only when every answer was; at most DnsAdditionalSlots.
  int additionalAddresses = 0;
  std::array<TDnsAnswer, DnsAdditionalSlots> additional;
};

// The request datagram: header with `id`, recursion desired, one question (MX, Internet).
// Throws EDnsQueryException for a domain that cannot be written as a DNS name (an empty
// piece, a piece over 63 bytes, or a name over 255 bytes). A final "." adds nothing.
std::string BuildMxQuery(uint16_t id, const std::string& domain);
// The same request for another record type (A, AAAA, ...).
std::string BuildDnsQuery(uint16_t id, const std::string& domain, uint16_t type);

enum class TDnsDecodeResult { Decoded, TooShort, NotResponse };

// Decodes a response as far as its bytes go. TooShort (under 12 bytes) and NotResponse (no
// response bit) leave `out` untouched; otherwise `out` is overwritten from its defaults.
TDnsDecodeResult DecodeDnsResponse(const unsigned char* data, size_t len, TDnsResponse& out);

// One name at `pos` (labels and compression pointers); on success `pos` is moved behind it.
bool DecodeDnsName(const unsigned char* data, size_t len, size_t& pos, std::string& name);

// MX request building and response decoding; see DnsMessage.h for the bounds kept.
#include "delivery/DnsMessage.h"

#include <algorithm>
#include <arpa/inet.h>
#include <vector>

namespace {

// A chain of more than 64 compression pointers, as in a pointer loop, fails the name; MaxNameText
// caps the decoded text even when the pointers stay under that bound.
constexpr int MaxPointerJumps = 64;
constexpr size_t MaxNameText = 1024;
constexpr size_t MaxLabel = 63;
constexpr size_t MaxWireName = 255;

// Writes the value's low 16 bits high byte first (network order).
void PutU16(std::string& out, unsigned value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

// Fails without moving `pos` or touching `value` when fewer than two bytes remain.
bool GetU16(const unsigned char* data, size_t len, size_t& pos, uint16_t& value) {
  if (pos + 2 > len) return false;
  value = static_cast<uint16_t>((data[pos] << 8) | data[pos + 1]);
  pos += 2;
  return true;
}

bool GetU32(const unsigned char* data, size_t len, size_t& pos, uint32_t& value) {
  uint16_t high = 0, low = 0;
  if (!GetU16(data, len, pos, high) || !GetU16(data, len, pos, low)) return false;
  value = (static_cast<uint32_t>(high) << 16) | low;
  return true;
}

// One final dot is dropped and the rest is split at each dot: "mx.example.com." gives mx, example,
// com; "" and "." give no pieces (the root); "a..b" gives an empty middle piece that BuildDnsQuery
// refuses.
std::vector<std::string> SplitDomain(const std::string& domain) {
  std::vector<std::string> pieces;
  std::string text = domain;
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text.empty()) return pieces;  // the root
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    pieces.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return pieces;
}

bool DecodeQuestion(const unsigned char* data, size_t len, size_t& pos, TDnsResponse& out) {
  std::string name;
  uint16_t type = 0, cls = 0;
  if (!DecodeDnsName(data, len, pos, name) || !GetU16(data, len, pos, type) ||
      !GetU16(data, len, pos, cls))
    return false;
  out.questionName = name;
  out.questionType = type;
  out.questionClass = cls;
  return true;
}

// One resource record of the authority or additional section: A and AAAA records of the
// additional section are kept, everything else is stepped over.
bool DecodeOtherRecord(const unsigned char* data, size_t len, size_t& pos, TDnsResponse& out, bool keepAddresses) {
  TDnsAnswer record;
  uint16_t dataLength = 0;
  if (!DecodeDnsName(data, len, pos, record.name) || !GetU16(data, len, pos, record.type) ||
      !GetU16(data, len, pos, record.cls) || !GetU32(data, len, pos, record.ttl) ||
      !GetU16(data, len, pos, dataLength))
    return false;
  // The record data must lie wholly within the datagram before it is stepped over.
  if (pos + dataLength > len) return false;
  const bool address = (record.type == DnsTypeA && dataLength == 4) || (record.type == DnsTypeAaaa && dataLength == 16);
  // Once 16 addresses are kept, further ones are still stepped over but not stored; a failed
  // inet_ntop drops only that record.
  if (keepAddresses && address && out.additionalAddresses < DnsAdditionalSlots) {
    char text[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(record.type == DnsTypeA ? AF_INET : AF_INET6, data + pos, text, sizeof text)) {
      record.data = text;
      out.additional[static_cast<size_t>(out.additionalAddresses++)] = record;
    }
  }
  pos += dataLength;
  return true;
}

bool DecodeAnswer(const unsigned char* data, size_t len, size_t& pos, TDnsResponse& out, int slot) {
  TDnsAnswer answer;
  uint16_t dataLength = 0;
  if (!DecodeDnsName(data, len, pos, answer.name) || !GetU16(data, len, pos, answer.type) ||
      !GetU16(data, len, pos, answer.cls) || !GetU32(data, len, pos, answer.ttl) ||
      !GetU16(data, len, pos, dataLength))
    return false;
  // `pos` later moves by the declared data length from here, so an answer's data is skipped in
  // full whether or not its type is decoded.
  const size_t recordData = pos;
  if (answer.type == DnsTypeMx && out.mxCount < DnsTableSlots) {
    TDnsMxEntry entry;
    size_t at = recordData;
    if (!GetU16(data, len, at, entry.preference) || !DecodeDnsName(data, len, at, entry.exchange))
      return false;
    // An MX answer's tag is its row in the MX table, so the first MX answer gets 0 even when a
    // CNAME answer came before it.
    answer.tag = out.mxCount;
    out.mx[static_cast<size_t>(out.mxCount++)] = entry;
  } else if (answer.type == DnsTypeCname) {
    size_t at = recordData;
    if (!DecodeDnsName(data, len, at, answer.data)) return false;
  } else if ((answer.type == DnsTypeA && dataLength == 4) || (answer.type == DnsTypeAaaa && dataLength == 16)) {
    if (recordData + dataLength > len) return false;
    char text[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(answer.type == DnsTypeA ? AF_INET : AF_INET6, data + recordData, text, sizeof text))
      answer.data = text;
  }
  out.answers[static_cast<size_t>(slot)] = answer;
  pos = recordData + dataLength;
  return true;
}

}  // namespace

std::string BuildMxQuery(uint16_t id, const std::string& domain) { return BuildDnsQuery(id, domain, DnsTypeMx); }

std::string BuildDnsQuery(uint16_t id, const std::string& domain, uint16_t type) {
  const std::string refusal =
      std::string(type == DnsTypeMx ? "MXLookup" : "DnsLookup") + ": invalid domain name '" + domain + "'";
  std::string name;
  for (const std::string& piece : SplitDomain(domain)) {
    // An empty piece comes from a leading dot or two dots in a row; a piece over 63 bytes exceeds
    // the label limit.
    if (piece.empty() || piece.size() > MaxLabel) throw EDnsQueryException(refusal);
    name += static_cast<char>(piece.size());
    name += piece;
  }
  name += '\0';
  // The limit counts the length bytes and the closing zero: "mx.example.com" becomes 2 mx 7
  // example 3 com 0, which is 16 bytes.
  if (name.size() > MaxWireName) throw EDnsQueryException(refusal);
  std::string request;
  PutU16(request, id);
  PutU16(request, 0x0100);  // standard query, recursion desired
  PutU16(request, 1);       // one question
  // The answer, authority and additional counts are zero in a request.
  PutU16(request, 0);
  PutU16(request, 0);
  PutU16(request, 0);
  request += name;
  PutU16(request, type);
  PutU16(request, 1);  // Internet
  return request;
}

bool DecodeDnsName(const unsigned char* data, size_t len, size_t& pos, std::string& name) {
  name.clear();
  size_t at = pos;
  // `pos` moves only past the name's own bytes: behind the closing zero, or behind the first
  // pointer when one is met, because labels reached through pointers lie elsewhere in the
  // datagram.
  bool jumped = false;
  int jumps = 0;
  for (;;) {
    if (at >= len) return false;
    const unsigned char head = data[at];
    if (head == 0) {
      if (!jumped) pos = at + 1;
      return true;
    }
    // A byte with both top bits set starts a pointer; its other 6 bits and the next byte give a
    // 14-bit offset from the datagram's start.
    if (head >= 192) {
      if (at + 1 >= len || ++jumps > MaxPointerJumps) return false;
      const size_t target = (static_cast<size_t>(head & 0x3F) << 8) | data[at + 1];
      if (!jumped) pos = at + 2;
      jumped = true;
      at = target;
      continue;
    }
    if (at + 1 + head > len) return false;
    name.append(reinterpret_cast<const char*>(data + at + 1), head);
    at += 1 + head;
    // A dot joins labels only when another label or pointer follows; the closing zero adds none.
    if (at < len && data[at] != 0) name += '.';
    if (name.size() > MaxNameText) return false;
  }
}

TDnsDecodeResult DecodeDnsResponse(const unsigned char* data, size_t len, TDnsResponse& out) {
  // 12 bytes is the fixed header.
  if (len < 12) return TDnsDecodeResult::TooShort;
  const unsigned flags = (static_cast<unsigned>(data[2]) << 8) | data[3];
  if ((flags & 0x8000) == 0) return TDnsDecodeResult::NotResponse;
  out = TDnsResponse();
  size_t pos = 0;
  // These header reads cannot fail once 12 bytes are known to be there; the skip of 2 steps over
  // the flags read above.
  GetU16(data, len, pos, out.id);
  pos += 2;
  out.responseCode = static_cast<int>(flags & 0x000F);
  out.opCode = static_cast<int>((flags >> 11) & 0x000F);
  out.authoritative = (flags & 0x0400) != 0;
  out.truncated = (flags & 0x0200) != 0;
  out.recursionAvailable = (flags & 0x0080) != 0;
  GetU16(data, len, pos, out.questionCount);
  GetU16(data, len, pos, out.answerCount);
  GetU16(data, len, pos, out.authorityCount);
  GetU16(data, len, pos, out.additionalCount);
  // A question that cannot be read ends decoding with every count kept but no answers decoded, and
  // it is still reported as Decoded.
  if (out.questionCount != 0 && !DecodeQuestion(data, len, pos, out)) return TDnsDecodeResult::Decoded;
  // With more than 50 answers only the first 50 are read, so the authority and additional sections
  // behind the rest are never reached.
  if (out.answerCount > DnsTableSlots) {  // the rest cannot be reached
    for (int slot = 0; slot < DnsTableSlots; ++slot)
      if (!DecodeAnswer(data, len, pos, out, slot)) break;
    return TDnsDecodeResult::Decoded;
  }
  for (int slot = 0; slot < out.answerCount; ++slot)
    if (!DecodeAnswer(data, len, pos, out, slot)) return TDnsDecodeResult::Decoded;
  for (int i = 0; i < out.authorityCount; ++i)
    if (!DecodeOtherRecord(data, len, pos, out, false)) return TDnsDecodeResult::Decoded;
  // Additional records are read only while fewer than 16 addresses are kept; a bad record keeps
  // what came before it.
  for (int i = 0; i < out.additionalCount && out.additionalAddresses < DnsAdditionalSlots; ++i)
    if (!DecodeOtherRecord(data, len, pos, out, true)) break;
  return TDnsDecodeResult::Decoded;
}

// Any datagram: the decoder stays inside it, ends, and keeps its tables consistent.
#include "delivery/DnsMessage.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  TDnsResponse response;
  if (DecodeDnsResponse(data, size, response) != TDnsDecodeResult::Decoded) return 0;
  if (response.mxCount < 0 || response.mxCount > DnsTableSlots) std::abort();
  for (const TDnsAnswer& answer : response.answers) {
    if (answer.tag >= response.mxCount) std::abort();
    if (answer.tag >= 0 && answer.type != DnsTypeMx) std::abort();
  }
  for (size_t start = 0; start < size; ++start) {  // names from every offset end inside the bytes
    size_t pos = start;
    std::string name;
    if (DecodeDnsName(data, size, pos, name) && (pos <= start || pos > size)) std::abort();
  }
  return 0;
}

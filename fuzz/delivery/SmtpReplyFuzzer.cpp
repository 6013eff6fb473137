// Any byte stream, cut into reads of varying size: lines never hold CR LF, the buffer never
// overflows, and every line yields a reply code.
#include "delivery/SmtpReply.h"

#include <algorithm>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] * 37u;  // the first byte chooses the read size
  TSmtpLineBuffer buffer;
  std::string line;
  for (size_t at = 1; at < size;) {
    const int want = static_cast<int>(std::min(step, size - at));
    const int took = buffer.Append(reinterpret_cast<const char*>(data + at), want);
    at += static_cast<size_t>(took);
    while (buffer.NextLine(line)) {
      if (line.find("\r\n") != std::string::npos || line.size() > TSmtpLineBuffer::Capacity) std::abort();
      ParseSmtpReplyCode(line);
    }
    if (buffer.Fill() > TSmtpLineBuffer::Capacity || buffer.Room() == 0) std::abort();
  }
  return 0;
}

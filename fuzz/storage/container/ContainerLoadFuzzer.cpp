// libFuzzer harness: THKStreams::LoadFromStream on arbitrary bodies. A body either loads, fails
// with one of the container's own errors, or is corrupt; a body that loads saves and loads again
// to the same entries (checked for payloads up to 1 MiB).
#include "storage/container/StreamContainer.h"

#include "core/Errors.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  THKStreams container;
  container.Key = "QXT805";
  TMemoryStream body(std::string(reinterpret_cast<const char*>(data), size));
  try {
    container.LoadFromStream(body);
  } catch (const EQuillcastError&) {
    return 0;
  }
  std::size_t total = 0;
  for (const std::string& name : container.Names()) total += container.ReadString(name).size();
  if (total > (1u << 20)) return 0;  // keeps runs quick; large payloads are covered by the tests
  TMemoryStream again;
  container.SaveToStream(again);
  THKStreams back;
  back.Key = container.Key;
  back.LoadFromStream(again);
  if (back.Names() != container.Names()) std::abort();
  for (const std::string& name : container.Names())
    if (back.ReadString(name) != container.ReadString(name)) std::abort();
  return 0;
}

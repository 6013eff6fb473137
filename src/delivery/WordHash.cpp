// The duplicate filter; see WordHash.h.
#include "delivery/WordHash.h"

#include <cstdint>

namespace {

bool IsPrime(size_t n) {
  if (n < 2) return false;
  for (size_t d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return true;
}

size_t PrimeAtLeast(size_t n) {
  if (n < 3) n = 3;
  while (!IsPrime(n)) ++n;
  return n;
}

}  // namespace

TWordHash::TWordHash(size_t slots) : m_slots(PrimeAtLeast(slots)) {}

uint32_t TWordHash::Fingerprint(const std::string& key) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (const char c : key) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

int TWordHash::Hash(const std::string& text) {
  uint32_t acc = 0;  // the signed accumulator's bits; unsigned arithmetic wraps as it must
  uint32_t position = 0;
  for (const char ch : text) {
    ++position;
    const uint32_t code = static_cast<unsigned char>(ch);
    if (ch == '.' || ch == '@')
      acc = acc * acc * position;
    else
      acc += code >= 97 ? code - 97 : code - 33;
  }
  const int32_t value = static_cast<int32_t>(acc);
  const int64_t magnitude = value < 0 ? -int64_t(value) : int64_t(value);
  // The 32-bit absolute value of the smallest number is that number itself, so its remainder
  // is negative; the low 16 bits of the two's complement count.
  const int64_t remainder = value == INT32_MIN ? -(magnitude % 95000) : magnitude % 95000;
  return static_cast<int>(static_cast<uint32_t>(remainder) & 0xFFFFu);
}

size_t TWordHash::Step(const std::string& text) {
  size_t step = 1;
  for (size_t i = 1; i <= 3 && i < text.size(); ++i) step += static_cast<unsigned char>(text[i]);
  return step;
}

std::string TWordHash::Fold(const std::string& text) {
  std::string folded = text;
  for (char& ch : folded) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) ch = static_cast<char>(c + 0x20);
  }
  return folded;
}

size_t TWordHash::Probe(const std::string& key, uint32_t fingerprint) const {
  const size_t count = m_slots.size();
  // Any step that is not a multiple of the prime count reaches every slot; one that is (only
  // possible in a table smaller than the largest step) moves by 1 instead.
  size_t step = Step(key) % count;
  if (step == 0) step = 1;
  size_t slot = static_cast<size_t>(Hash(key)) % count;
  // Ends: the index is less than half full and the probe visits every slot.
  for (;;) {
    const TSlot& at = m_slots[slot];
    if (at.entry == Empty || (at.fingerprint == fingerprint && m_keys[static_cast<size_t>(at.entry)] == key)) return slot;
    slot += step;
    if (slot >= count) slot -= count;
  }
}

void TWordHash::Grow() {
  std::vector<TSlot> slots(PrimeAtLeast(m_slots.size() * 2));
  m_slots.swap(slots);
  for (size_t i = 0; i < m_keys.size(); ++i) {
    if (m_keys[i].empty()) continue;  // removed entries need no slot
    const uint32_t fingerprint = Fingerprint(m_keys[i]);
    m_slots[Probe(m_keys[i], fingerprint)] = {static_cast<int>(i), fingerprint};
  }
}

bool TWordHash::Add(const std::string& address, int tag) {
  if (address.empty()) return false;
  std::string key = Fold(address);
  const uint32_t fingerprint = Fingerprint(key);
  size_t slot = Probe(key, fingerprint);
  if (m_slots[slot].entry != Empty) return false;  // present: the first spelling and tag stay
  if ((m_entries.size() + 1) * 2 > m_slots.size()) {
    Grow();
    slot = Probe(key, fingerprint);
  }
  m_slots[slot] = {static_cast<int>(m_entries.size()), fingerprint};
  m_entries.push_back({address, tag});
  m_keys.push_back(std::move(key));
  return true;
}

bool TWordHash::Remove(const std::string& address) {
  if (address.empty()) return false;
  const std::string key = Fold(address);
  const int at = m_slots[Probe(key, Fingerprint(key))].entry;
  if (at == Empty) return false;
  // The entry keeps its place and its slot; an empty key matches no address, so probes pass it.
  m_entries[static_cast<size_t>(at)].address.clear();
  m_keys[static_cast<size_t>(at)].clear();
  ++m_removed;
  return true;
}

bool TWordHash::Contains(const std::string& address) const {
  if (address.empty()) return false;
  const std::string key = Fold(address);
  return m_slots[Probe(key, Fingerprint(key))].entry != Empty;
}

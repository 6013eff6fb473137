// TWordHash: the mailing's duplicate filter. An insertion-ordered list of entries (address,
// integer tag) with an open-addressing index over it. Addresses are compared without regard to
// letter case; the first spelling and the first tag of an address are the ones kept. Standard
// C++; texts are Latin-1 bytes.
//
// Index: a slot holds an entry's list position or is empty. A probe starts at the slot of the
// address's hash and moves on by the sum of the codes of the address's second, third and fourth
// characters plus 1 (a missing character counts 0), wrapping past the last slot to slot 0. The
// slot count is prime (100,003 at first), so every step reaches every slot, and it doubles
// (to the next prime) before the index is half full, so every probe ends at an empty slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TWordHash {
public:
  static constexpr size_t InitialSlots = 100003;

  struct TEntry {
    std::string address;  // as first added; empty once removed
    int tag = 0;
  };

  // `slots` is raised to a prime of at least 3 (tests give small tables to reach the wrap).
  explicit TWordHash(size_t slots = InitialSlots);

  // The hash of a text as given: a 32-bit signed accumulator starts at 0; for each character at
  // position p (from 1), "." and "@" make it accumulator * accumulator * p, a code of 97 or more
  // adds code - 97, any other code adds code - 33 (wrapping at 32 bits). The hash is the
  // absolute value modulo 95000, cut to its low 16 bits (0..65535). The index hashes the
  // case-folded address.
  static int Hash(const std::string& text);
  // The probe step of a text as given.
  static size_t Step(const std::string& text);
  // The text with ASCII and Latin-1 capitals made small: what addresses are compared by.
  static std::string Fold(const std::string& text);

  // Appends the entry unless an entry with the same address (in any letter case) is present;
  // false for such a duplicate, which changes nothing.
  bool Add(const std::string& address, int tag);
  // Blanks the entry of the address (it keeps its place in the list); false when none is present.
  bool Remove(const std::string& address);
  bool Contains(const std::string& address) const;

  // Every entry in the order of adding, removed ones with an empty address.
  const std::vector<TEntry>& Entries() const { return m_entries; }
  // Entries not removed.
  size_t Count() const { return m_entries.size() - m_removed; }
  size_t SlotCount() const { return m_slots.size(); }

private:
  static constexpr int Empty = -1;
  // A slot: the list position of its entry and a fingerprint of the entry's key, so that a
  // probe compares texts only where the fingerprints agree (the hash gives many addresses the
  // same slot and step, so probes pass many entries).
  struct TSlot {
    int entry = Empty;
    uint32_t fingerprint = 0;
  };
  static uint32_t Fingerprint(const std::string& key);
  // The slot that holds the folded key's entry, or the empty slot where the probe ended.
  size_t Probe(const std::string& key, uint32_t fingerprint) const;
  void Grow();

  std::vector<TEntry> m_entries;
  std::vector<std::string> m_keys;  // folded addresses, parallel to m_entries; empty once removed
  std::vector<TSlot> m_slots;
  size_t m_removed = 0;
};

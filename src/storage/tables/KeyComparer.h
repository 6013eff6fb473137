// Key order of one index: full comparison of two record images, the 12-byte key prefix stored
// with each index entry, and comparison of a search record with such a prefix. A prefix
// comparison answers only when every reading of the prefix bytes gives the same answer.
#pragma once

#include "storage/tables/TableDefinition.h"

#include <cstdint>
#include <vector>

inline constexpr int kKeyPrefixSize = 12;

class TKeyComparer {
public:
  static constexpr int kUndecided = 2;

  TKeyComparer(const TTableDefinition& definition, int indexNumber);

  // Order of two records on this index, tie-break by index 0's key included: -1, 0, 1.
  int Compare(const uint8_t* a, const uint8_t* b) const;
  // Whether the index's own key fields are equal (no tie-break).
  bool OwnKeyEqual(const uint8_t* a, const uint8_t* b) const;
  void BuildPrefix(const uint8_t* record, uint8_t* prefix) const;
  // -1, 0 or 1 when the prefix decides the order of the search record against the entry it
  // belongs to, kUndecided otherwise.
  int CompareWithPrefix(const uint8_t* search, const uint8_t* prefix) const;
  // Whether every key part from the k-th on (own parts, then the tie-break) is ascending, so
  // that a search record with those parts null sorts before every entry that matches its
  // first k parts.
  bool AscendingFrom(size_t k) const;
  // Compares one field of two records the way keys are compared (null first), ascending.
  static int CompareFieldValues(const TFieldDescriptor& field, int fieldNumber, bool caseInsensitive,
                                const uint8_t* a, const uint8_t* b);

private:
  struct TPart {
    int field = 0;
    const TFieldDescriptor* descriptor = nullptr;
    bool caseInsensitive = false;
    bool descending = false;
  };
  struct TExplore {
    const uint8_t* search;
    const uint8_t* prefix;
    bool nullCountsAsPart;
    int outcomes;  // bit set of 1 << (result + 1), bit 3 = undecided
  };

  int CompareWithIntegerPrefix(const uint8_t* search, const uint8_t* prefix) const;
  int ComparePart(const TPart& part, const uint8_t* a, const uint8_t* b) const;
  void Explore(TExplore& state, size_t part, int pos, int partsCounted, int soFar) const;
  void Finish(TExplore& state, size_t part, int pos, int soFar) const;
  int ComparePresentPart(const TPart& part, const uint8_t* search, const uint8_t* bytes, int length,
                         bool& complete) const;

  std::vector<TPart> m_parts;
  size_t m_ownParts = 0;
};

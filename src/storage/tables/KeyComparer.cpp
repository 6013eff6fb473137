// Key comparison and key prefixes. The prefix holds the leading key parts as stored in the
// record (integers with the top bit inverted, numeric zero marked in byte 7); a null part takes
// no bytes, so a prefix is read under every null pattern that fits its bytes.
#include "storage/tables/KeyComparer.h"

#include "storage/tables/Real48.h"
#include "core/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace {

// Orders record images of one index by its key parts, followed by index 0's parts. It also builds
// the 12-byte prefix stored with an index entry and tests a search record against such a prefix.
// Compare and OwnKeyEqual walk the parts through CompareFieldValues. CompareWithPrefix tries every
// reading of the prefix: Explore branches on each part being null or present, and Finish records
// each fitting reading's result as one bit, so an answer is given only when a single bit is set.
// At most kMaxPartsInPrefix parts go into a prefix.
constexpr int kMaxPartsInPrefix = 3;
// Bit 1 << (kUndecided + 1) of TExplore::outcomes, set when a reading leaves the order open.
constexpr int kUndecidedBit = 8;

// ASCII only: lower-case letters map to upper case and every other byte is unchanged.
inline uint8_t Fold(uint8_t c, bool caseInsensitive) {
  return (caseInsensitive && c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c;
}

inline int Sign(double d) { return d > 0 ? 1 : (d < 0 ? -1 : 0); }

// Length of the text of a string field: up to its zero byte, at most size - 1 characters.
inline int StringLength(const uint8_t* bytes, int size) {
  int limit = std::max(0, size - 1);
  const void* zero = std::memchr(bytes, 0, size_t(limit));
  return zero ? int(static_cast<const uint8_t*>(zero) - bytes) : limit;
}

// Compares bytes after folding. When one text is a leading part of the other, the shorter sorts
// first, e.g. "AB" < "ABC".
int CompareTexts(const uint8_t* a, int la, const uint8_t* b, int lb, bool ci) {
  int n = std::min(la, lb);
  for (int i = 0; i < n; ++i) {
    uint8_t x = Fold(a[i], ci), y = Fold(b[i], ci);
    if (x != y) return x < y ? -1 : 1;
  }
  return la == lb ? 0 : (la < lb ? -1 : 1);
}

// Undoes the top-bit inversion that BuildPrefix applies to byte 3, the most significant byte of
// the little-endian int.
inline int32_t PrefixInt(const uint8_t* p) {
  uint8_t tmp[4] = {p[0], p[1], p[2], uint8_t(p[3] ^ 0x80)};
  return LittleEndian::Load<int32_t>(tmp);
}

inline bool AllZero(const uint8_t* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

}  // namespace

// Own key parts come first and m_ownParts counts them. Any index other than 0 appends index 0's
// parts as the tie-break, and each part takes its own index's case and direction flags.
TKeyComparer::TKeyComparer(const TTableDefinition& def, int indexNumber) {
  auto add = [&](const TIndexDescriptor& ix) {
    for (int field : ix.keyFields) {
      TPart part;
      part.field = field;
      part.descriptor = &def.fields[size_t(field)];
      part.caseInsensitive = ix.CaseInsensitive();
      part.descending = ix.Descending();
      m_parts.push_back(part);
    }
  };
  add(def.indexes[size_t(indexNumber)]);
  m_ownParts = m_parts.size();
  if (indexNumber != 0) add(def.indexes[0]);
}

// Byte fieldNumber of a record is the field's presence flag: a null sorts before any value and two
// nulls are equal. Doubles compare through the sign of their difference, and unlisted types
// compare raw bytes.
int TKeyComparer::CompareFieldValues(const TFieldDescriptor& f, int fieldNumber, bool ci,
                                     const uint8_t* a, const uint8_t* b) {
  bool pa = a[fieldNumber] != 0, pb = b[fieldNumber] != 0;
  if (!pa || !pb) return pa == pb ? 0 : (pa ? 1 : -1);
  const uint8_t* x = a + f.offset;
  const uint8_t* y = b + f.offset;
  switch (f.type) {
    case 'A':
    case 'I': {
      int32_t u = LittleEndian::Load<int32_t>(x), v = LittleEndian::Load<int32_t>(y);
      return u == v ? 0 : (u < v ? -1 : 1);
    }
    case 'B': return x[0] == y[0] ? 0 : (x[0] < y[0] ? -1 : 1);
    case 'C':
    case 'D':
    case 'F': return Sign(LittleEndian::Load<double>(x) - LittleEndian::Load<double>(y));
    case 'R': return Sign(Real48ToDouble(x) - Real48ToDouble(y));
    case 'S': return CompareTexts(x, StringLength(x, f.size), y, StringLength(y, f.size), ci);
    default: {
      int c = std::memcmp(x, y, size_t(f.size));
      return c == 0 ? 0 : (c < 0 ? -1 : 1);
    }
  }
}

int TKeyComparer::ComparePart(const TPart& part, const uint8_t* a, const uint8_t* b) const {
  int c = CompareFieldValues(*part.descriptor, part.field, part.caseInsensitive, a, b);
  return part.descending ? -c : c;
}

int TKeyComparer::Compare(const uint8_t* a, const uint8_t* b) const {
  for (const TPart& part : m_parts) {
    int c = ComparePart(part, a, b);
    if (c) return c;
  }
  return 0;
}

bool TKeyComparer::AscendingFrom(size_t k) const {
  for (size_t i = k; i < m_parts.size(); ++i) {
    if (m_parts[i].descending) return false;
  }
  return true;
}

bool TKeyComparer::OwnKeyEqual(const uint8_t* a, const uint8_t* b) const {
  for (size_t i = 0; i < m_ownParts; ++i) {
    if (ComparePart(m_parts[i], a, b) != 0) return false;
  }
  return true;
}

// The prefix is zero-filled first because Finish treats unused bytes as zero. A null part writes
// nothing but still counts toward the three parts. A string copies its whole field, cut at the
// prefix end, and a fixed-width type that does not fit ends the prefix.
void TKeyComparer::BuildPrefix(const uint8_t* record, uint8_t* prefix) const {
  std::memset(prefix, 0, kKeyPrefixSize);
  int pos = 0;
  int parts = 0;
  for (const TPart& part : m_parts) {
    if (parts == kMaxPartsInPrefix || pos == kKeyPrefixSize) break;
    ++parts;
    if (record[part.field] == 0) continue;
    const TFieldDescriptor& f = *part.descriptor;
    const uint8_t* value = record + f.offset;
    int room = kKeyPrefixSize - pos;
    if (f.type == 'S') {
      int n = std::min(f.size, room);
      std::memcpy(prefix + pos, value, size_t(n));
      pos += n;
      continue;
    }
    int width = FixedWidthOfType(f.type);
    if (width == 0 || IsBlobType(f.type) || width > room) break;
    uint8_t* out = prefix + pos;
    switch (f.type) {
      case 'A':
      case 'I':
        std::memcpy(out, value, 4);
        // After inversion INT32_MIN is the only value whose four bytes are all zero, which
        // CompareWithIntegerPrefix allows for.
        out[3] ^= 0x80;
        break;
      case 'C':
      case 'D':
      case 'F':
        // A present zero would be all zero bytes and look like a null part, so it is marked by
        // 0x80 in byte 7. Loaded as a double, that is negative zero, which compares equal to 0.0.
        if (LittleEndian::Load<double>(value) == 0.0) {
          out[7] = 0x80;
        } else {
          std::memcpy(out, value, 8);
        }
        break;
      case 'B':
        // Boolean form is a marker byte 1 and then the value's first byte; Explore does not read
        // it back.
        out[0] = 1;
        out[1] = value[0];
        break;
      case 'R':
        // Real48 bytes are copied only when the first byte is non-zero; otherwise the six bytes
        // stay zero.
        if (value[0] != 0) std::memcpy(out, value, 6);
        break;
    }
    pos += width;
  }
}

// One integer part takes the fast path. Otherwise every reading is explored twice, first with null
// parts not counting toward the part limit and then with them counting, and outcomes merges both
// passes. Example: readings giving -1 and 1 set bits 1 and 4, so outcomes is 5 and the answer is
// kUndecided.
int TKeyComparer::CompareWithPrefix(const uint8_t* search, const uint8_t* prefix) const {
  if (m_parts.size() == 1 && (m_parts[0].descriptor->type == 'I' || m_parts[0].descriptor->type == 'A')) {
    return CompareWithIntegerPrefix(search, prefix);
  }
  TExplore state{search, prefix, false, 0};
  Explore(state, 0, 0, 0, 0);
  state.nullCountsAsPart = true;
  Explore(state, 0, 0, 0, 0);
  switch (state.outcomes) {
    case 1: return -1;
    case 2: return 0;
    case 4: return 1;
    default: return kUndecided;
  }
}

// The common key of one integer field: the prefix is the value alone, or nothing when null.
int TKeyComparer::CompareWithIntegerPrefix(const uint8_t* search, const uint8_t* prefix) const {
  const TPart& part = m_parts[0];
  // Bytes past the integer must be zero, or no reading of this layout fits.
  if (!AllZero(prefix + 4, kKeyPrefixSize - 4)) return kUndecided;
  bool searchPresent = search[part.field] != 0;
  // present is the answer if the entry's field is present; a null search sorts before it (-1).
  // null is the answer if the entry's field is null: a present search sorts after it (1) and a
  // null search equals it (0).
  int present = -1;
  if (searchPresent) {
    int32_t u = LittleEndian::Load<int32_t>(search + part.descriptor->offset), v = PrefixInt(prefix);
    present = u == v ? 0 : (u < v ? -1 : 1);
  }
  int null = searchPresent ? 1 : 0;
  if (part.descending) {
    present = -present;
    null = -null;
  }
  // Non-zero bytes prove the entry present. All-zero bytes are either a null entry or a present
  // INT32_MIN, so they decide only when both answers agree. For example, search 5 gives 1 either
  // way, while a null search gives -1 versus 0 and stays undecided.
  if (!AllZero(prefix, 4) || present == null) return present;
  return kUndecided;
}

// Walks one reading of the prefix: at each part the entry's field is either null (no bytes) or
// present (its bytes follow). soFar is the comparison so far: 0 equal, +-1 decided, 2 unknown.
void TKeyComparer::Explore(TExplore& s, size_t part, int pos, int counted, int soFar) const {
  if (s.outcomes & kUndecidedBit) return;  // nothing can make the answer definite any more
  // A reading ends when the parts run out, the prefix bytes are used up, or the part limit is
  // reached.
  if (part == m_parts.size() || pos == kKeyPrefixSize || counted == kMaxPartsInPrefix) {
    Finish(s, part, pos, soFar);
    return;
  }
  const TPart& p = m_parts[part];
  const TFieldDescriptor& f = *p.descriptor;
  bool searchPresent = s.search[p.field] != 0;

  // Reading 1: the entry's field is null.
  {
    // Reads the entry's field as null, after which a present search sorts later. An already
    // decided soFar is kept, because only the first unequal part counts.
    int c = searchPresent ? 1 : 0;
    if (p.descending) c = -c;
    Explore(s, part + 1, pos, counted + (s.nullCountsAsPart ? 1 : 0), soFar == 0 ? c : soFar);
  }
  // Reading 2: the entry's field is present.
  int room = kKeyPrefixSize - pos;
  const uint8_t* bytes = s.prefix + pos;
  // A string reading consumes its full field size, cut at the prefix end, exactly as BuildPrefix
  // writes it. A null search sorts before a present entry.
  if (f.type == 'S') {
    int n = std::min(f.size, room);
    int next = soFar;
    if (soFar == 0) {
      bool complete = true;
      int c = searchPresent ? ComparePresentPart(p, s.search, bytes, n, complete) : -1;
      // The search is equal on the stored characters but the entry's text runs past the prefix, so
      // the order stays open.
      if (searchPresent && c == 0 && !complete) c = kUndecided;
      if (p.descending && c != kUndecided) c = -c;
      next = c;
    }
    Explore(s, part + 1, pos + n, counted + 1, next);
    return;
  }
  int width = FixedWidthOfType(f.type);
  if (width == 0 || IsBlobType(f.type) || width > room) {
    Finish(s, part, pos, soFar);  // the prefix ends before this part
    return;
  }
  if (f.type == 'B' || f.type == 'R') {
    // Their prefix form is not read back; the record decides.
    s.outcomes |= (soFar == 0 || soFar == kUndecided) ? kUndecidedBit : (1 << (soFar + 1));
    return;
  }
  bool numericZeroLooksNull = (f.type != 'A' && f.type != 'I');
  if (numericZeroLooksNull && AllZero(bytes, width)) return;  // a present double is never all zero
  int next = soFar;
  if (soFar == 0) {
    bool complete = true;
    int c = searchPresent ? ComparePresentPart(p, s.search, bytes, width, complete) : -1;
    if (p.descending) c = -c;
    next = c;
  }
  Explore(s, part + 1, pos + width, counted + 1, next);
}

void TKeyComparer::Finish(TExplore& s, size_t part, int pos, int soFar) const {
  if (!AllZero(s.prefix + pos, kKeyPrefixSize - pos)) return;  // this reading does not fit
  if (soFar == 0 && part < m_parts.size()) soFar = kUndecided;  // key parts beyond the prefix
  // Example: soFar -1 sets bit value 1, 0 sets 2 and 1 sets 4.
  s.outcomes |= (soFar == kUndecided) ? kUndecidedBit : (1 << (soFar + 1));
}

// Compares the search field with an entry part read from prefix bytes. complete turns false when
// those bytes cannot settle equality: a string cut at the prefix end, or a type with no case here.
int TKeyComparer::ComparePresentPart(const TPart& p, const uint8_t* search, const uint8_t* bytes,
                                     int length, bool& complete) const {
  const TFieldDescriptor& f = *p.descriptor;
  const uint8_t* mine = search + f.offset;
  complete = true;
  switch (f.type) {
    case 'A':
    case 'I': {
      int32_t u = LittleEndian::Load<int32_t>(mine), v = PrefixInt(bytes);
      return u == v ? 0 : (u < v ? -1 : 1);
    }
    case 'C':
    case 'D':
    case 'F': return Sign(LittleEndian::Load<double>(mine) - LittleEndian::Load<double>(bytes));
    case 'S': {
      int mineLength = StringLength(mine, f.size);
      const void* zero = std::memchr(bytes, 0, size_t(length));
      int theirs;
      if (zero) {
        theirs = int(static_cast<const uint8_t*>(zero) - bytes);
      } else if (length >= f.size) {
        theirs = std::max(0, f.size - 1);
      } else {
        // Only the first `length` characters are known; the text goes on.
        int n = std::min(mineLength, length);
        int c = CompareTexts(mine, n, bytes, n, p.caseInsensitive);
        if (c) return c;
        // Example: 8 stored bytes "ABCDEFGH" with no zero. Search "ABC" matches on its 3
        // characters and is shorter than 8, so it sorts first, while search "ABCDEFGHZ" stays
        // incomplete.
        if (mineLength < length) return -1;
        complete = false;
        return 0;
      }
      return CompareTexts(mine, mineLength, bytes, std::min(theirs, std::max(0, f.size - 1)),
                          p.caseInsensitive);
    }
    default: complete = false; return 0;
  }
}

// TLh5MatchFinder: chains of earlier positions by prefix length, and the search that climbs them;
// see Lh5MatchFinder.h. A search walks the positions of one chain from the most recent on and
// keeps a candidate only when it is strictly longer, so of equally long matches the most recent
// wins. Once a match of length L is held, only positions sharing L + 1 bytes can beat it, and
// they all lie in the chain of the longest prefix length not above L + 1: the walk moves there.
#include "storage/container/lh5/Lh5MatchFinder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace {

constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;

std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Length of the common prefix of a and b, at most 256 bytes.
int CommonLength(const std::uint8_t* a, const std::uint8_t* b) {
  for (int i = 0; i < Lh5::kMaxMatch; i += 8) {
    std::uint64_t diff = Load64(a + i) ^ Load64(b + i);
    if (diff != 0) return i + std::countr_zero(diff) / 8;
  }
  return Lh5::kMaxMatch;
}

// Hash of the first `Length` bytes at p, word by word, so that longer prefixes share the work of
// shorter ones.
template <int Length, int Bits>
std::uint32_t PrefixHash(const std::uint8_t* p) {
  std::uint64_t h = 0;
  for (int at = 0; at < Length; at += 8) {
    std::uint64_t word = Load64(p + at);
    if (Length - at < 8) word &= (std::uint64_t(1) << (8 * (Length - at))) - 1;
    h = (h ^ word) * kMix;
  }
  return std::uint32_t(h >> (64 - Bits));
}

}  // namespace

// The level of the longest prefix length not above n, for n = 0..257.
constexpr std::array<std::uint8_t, Lh5::kMaxMatch + 2> TLh5MatchFinder::kLevelFor = [] {
  std::array<std::uint8_t, Lh5::kMaxMatch + 2> levels{};
  for (std::size_t n = 0; n < levels.size(); ++n)
    for (int level = 0; level < kLevels; ++level)
      if (std::size_t(kPrefix[std::size_t(level)]) <= n) levels[n] = std::uint8_t(level);
  return levels;
}();

TLh5MatchFinder::TLh5MatchFinder() {
  std::memset(fText, 0, sizeof fText);
  std::memset(fHead0, 0, sizeof fHead0);
  std::memset(fHeads, 0, sizeof fHeads);
  std::memset(fPrevDistance, 0, sizeof fPrevDistance);
}

[[gnu::always_inline]] inline void TLh5MatchFinder::ComputeHashes(int index, THashes& hashes) const {
  const std::uint8_t* p = fText + index;
  hashes[0] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
  [&]<std::size_t... Level>(std::index_sequence<Level...>) {
    ((hashes[Level + 1] = PrefixHash<kPrefix[Level + 1], kHashBits>(p)), ...);
  }(std::make_index_sequence<kLevels - 1>());
}

[[gnu::always_inline]] inline void TLh5MatchFinder::Insert(int index, const THashes& hashes) {
  std::uint32_t position = fOrigin + std::uint32_t(index);
  std::size_t slot = position & (kD - 1);
#pragma GCC unroll 8
  for (int level = 0; level < kLevels; ++level) {
    std::uint32_t& head = Head(level, hashes[std::size_t(level)]);
    std::uint32_t distance = position - head;
    fPrevDistance[slot][level] = std::uint16_t(distance < kD ? distance : kD);
    head = position;
  }
}

int TLh5MatchFinder::ReadInput(int at, int count) {
  std::size_t n = std::min<std::size_t>(std::size_t(count), fInput.size() - fInputUsed);
  std::memcpy(fText + at, fInput.data() + fInputUsed, n);
  fInputUsed += n;
  return int(n);
}

void TLh5MatchFinder::Start(std::string_view input) {
  fInput = input;
  fInputUsed = 0;
  std::memset(fText, 0, std::size_t(fTextDirtyEnd));
  // The last coding used position numbers below fOrigin + 2 * 8192 + 256.
  if (std::uint64_t(fOrigin) + input.size() + 8 * kD > std::uint64_t(1) << 32) Renumber();
  fOrigin += 3 * kD;
  fRemainder = ReadInput(kD, kD + Lh5::kMaxMatch);
  fTextDirtyEnd = kD + fRemainder;
  fPos = kD;
  ComputeHashes(fPos, fCurrent);
  Search(2);
  Clip();
}

void TLh5MatchFinder::Advance() {
  Step();
  Search(2);
}

void TLh5MatchFinder::AdvanceForLonger(int length) {
  Step();
  if (length < Lh5::kMaxMatch) {
    Search(length + 1);
  } else {
    fMatchLen = 0;
  }
}

void TLh5MatchFinder::Pass(int count) {
  for (int i = 0; i < count; ++i) Step();
}

// The current position becomes a match source, and the next one becomes current.
void TLh5MatchFinder::Step() {
  Insert(fPos, fCurrent);
  --fRemainder;
  if (++fPos == 2 * kD) Slide();
  ComputeHashes(fPos, fCurrent);
}

// The upper 8192 + 256 bytes move down and up to 8192 input bytes follow them; what lies past
// the input stays as it was.
void TLh5MatchFinder::Slide() {
  std::memmove(fText, fText + kD, kD + Lh5::kMaxMatch);
  fRemainder += ReadInput(kD + Lh5::kMaxMatch, kD);
  fPos = kD;
  fTextDirtyEnd = kTextSize;
  fOrigin += kD;
}

// Forgets every chain and starts the numbering afresh.
void TLh5MatchFinder::Renumber() {
  std::memset(fHead0, 0, sizeof fHead0);
  std::memset(fHeads, 0, sizeof fHeads);
  fOrigin = kFirstOrigin - 3 * kD;
}

// Finds the longest, most recent match of at least `atLeast` (2..256) bytes; they all lie in the
// chain of the longest prefix length not above `atLeast`.
void TLh5MatchFinder::Search(int atLeast) {
  const std::uint8_t* x = fText + fPos;
  const std::uint32_t current = fOrigin + std::uint32_t(fPos);
  // How far back a position lies; a candidate lies 1..8192 back (distance 0..8191): the
  // position 8192 back is still in the window while this one is searched.
  auto back = [current](std::uint32_t position) { return current - position; };
  int best = atLeast - 1;
  std::uint32_t bestBack = 0;
  int level = kLevelFor[std::size_t(atLeast)];
  std::uint32_t candidate = Head(level, fCurrent[std::size_t(level)]);
  while (back(candidate) - 1 < std::uint32_t(kD)) {
    const std::uint8_t* c = x - back(candidate);
    if (c[best] == x[best]) {
      int length = CommonLength(x, c);
      if (length > best) {
        best = length;
        bestBack = back(candidate);
        if (best == Lh5::kMaxMatch) break;
        int next = kLevelFor[std::size_t(best) + 1];
        if (next != level) {
          level = next;
          if (kPrefix[std::size_t(level)] > best) {
            // The candidate is not in that chain: enter it at its head, past the candidate.
            std::uint32_t entry = Head(level, fCurrent[std::size_t(level)]);
            while (back(entry) <= bestBack) entry = Older(level, entry);
            candidate = entry;
            continue;
          }
        }
      }
    }
    candidate = Older(level, candidate);
  }
  fMatchLen = best >= atLeast ? best : 0;
  fMatchPos = fPos - int(bestBack);
}

// TLh5MatchFinder: the -lh5- coder's search for earlier matches. After Start and each Advance the
// current match is the longest earlier match (within the last 8191 positions) of up to 256 bytes
// and, among equally long ones, the most recent; matches shorter than 2 bytes are reported as 0.
// Bytes past the input compare as the buffer holds them (zeros, or older input), and Clip cuts
// the length to the input that is left.
#pragma once

#include "storage/container/lh5/Lh5Format.h"

#include <array>
#include <cstdint>
#include <string_view>

class TLh5MatchFinder {
public:
  TLh5MatchFinder();

  void Start(std::string_view input);
  // Moves to the next position and searches there.
  void Advance();
  // Moves to the next position and searches there only for matches longer than `length`;
  // MatchLength() is 0 when there is none.
  void AdvanceForLonger(int length);
  // Moves `count` positions ahead without searching (the positions still become match sources).
  void Pass(int count);
  void Clip() {
    if (fMatchLen > fRemainder) fMatchLen = fRemainder;
  }

  int Remaining() const { return fRemainder; }
  int MatchLength() const { return fMatchLen; }
  // Buffer index of the match; only meaningful when MatchLength() >= 2.
  int MatchPosition() const { return fMatchPos; }
  // Buffer index of the current position.
  int Position() const { return fPos; }
  std::uint8_t ByteBefore() const { return fText[fPos - 1]; }

private:
  static constexpr int kD = Lh5::kDicSize;
  static constexpr int kTextSize = 2 * kD + Lh5::kMaxMatch;
  // Chains by prefix length: every position sits in one chain per level, that of its first
  // kPrefix[level] bytes. Level 0 is keyed exactly by two bytes, the others by a hash.
  static constexpr int kLevels = 8;
  static constexpr std::array<int, kLevels> kPrefix = {2, 3, 4, 6, 8, 12, 16, 32};
  static const std::array<std::uint8_t, Lh5::kMaxMatch + 2> kLevelFor;
  static constexpr int kHashBits = 14;
  static constexpr int kLevel0Slots = 1 << 16;
  // Position numbers start above the window, so an empty head (0) is never within reach. They
  // are 32-bit and compared by difference; before a coding could carry them round, the numbering
  // starts afresh.
  static constexpr std::uint32_t kFirstOrigin = 4 * kD;

  using THashes = std::array<std::uint32_t, kLevels>;

  int ReadInput(int at, int count);
  void Step();
  void Slide();
  void Renumber();
  void ComputeHashes(int index, THashes& hashes) const;
  void Insert(int index, const THashes& hashes);
  void Search(int atLeast);
  std::uint32_t& Head(int level, std::uint32_t hash) {
    return level == 0 ? fHead0[hash] : fHeads[level - 1][hash];
  }
  std::uint32_t Older(int level, std::uint32_t position) const {
    return position - fPrevDistance[position & (kD - 1)][level];
  }

  std::string_view fInput;
  std::size_t fInputUsed = 0;
  int fPos = 0, fMatchPos = 0, fMatchLen = 0, fRemainder = 0;
  int fTextDirtyEnd = 0;  // text bytes before it may be non-zero from an earlier coding
  // Position number of buffer index 0; codings follow each other in the numbering, so no chain
  // of an earlier coding is within reach of a later one.
  std::uint32_t fOrigin = kFirstOrigin;
  THashes fCurrent{};  // hashes of the current position, computed by the search

  std::uint8_t fText[kTextSize];
  std::uint32_t fHead0[kLevel0Slots];
  std::uint32_t fHeads[kLevels - 1][1 << kHashBits];
  // Distance from a position to the next older one of its chain, indexed by the position modulo
  // 8192; distances beyond the window are kept as 8192, which ends a walk.
  // The distances of one position lie together: an insertion writes them all.
  std::uint16_t fPrevDistance[kD][kLevels];
};

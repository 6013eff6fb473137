// TLh5MatchFinder: the -lh5- coder's search for earlier matches. A PATRICIA trie holds every
// position of the last 8192 (leaves), internal nodes carry the depth of their branch point and the
// most recent position below them, and children are found through a hash of (node, next byte).
// After Start and each Advance the current match is the longest earlier match of up to 256 bytes
// and, among equally long ones, the most recent; bytes past the input compare as the buffer holds
// them (zeros, or older input), and Clip cuts the length to the input that is left.
#pragma once

#include "storage/Lh5Format.h"

#include <cstdint>
#include <string_view>
#include <vector>

class TLh5MatchFinder {
public:
  TLh5MatchFinder();

  void Start(std::string_view input);
  void Advance();
  void Clip() {
    if (fMatchLen > fRemainder) fMatchLen = fRemainder;
  }

  int Remaining() const { return fRemainder; }
  int MatchLength() const { return fMatchLen; }
  // Buffer index of the match; only meaningful when MatchLength() >= 3.
  int MatchPosition() const { return fMatchPos; }
  // Buffer index of the current position.
  int Position() const { return fPos; }
  std::uint8_t ByteBefore() const { return fText[fPos - 1]; }

private:
  static constexpr int kNil = 0;
  static constexpr int kD = Lh5::kDicSize;
  static constexpr int kHashBase = 2 * kD;
  static constexpr int kHashSlots = 3 * kD + (kD / 512 + 1) * 255 + 1;  // 28912
  static constexpr int kTextSize = 2 * kD + Lh5::kMaxMatch;
  static constexpr std::size_t kMaxDirtyHeads = 2048;

  static int Hash(int node, std::uint8_t c) { return node + (c << (Lh5::kDicBits - 9)) + kHashBase; }

  int ReadInput(int at, int count);
  int Child(int q, std::uint8_t c);
  void MakeChild(int q, std::uint8_t c, int r);
  int AllocateNode();
  void Split(int old);
  void InsertCurrent();
  void ReplaceLeaf(int q, int old);
  void DeleteLeavingPosition();

  // What a coding leaves behind, so that the next Start clears only that: text bytes before
  // fTextDirtyEnd, leaf parents before fLeafDirtyEnd, and the listed chain heads (all of them
  // once the list would grow past its limit).
  void ClearPreviousUse();
  int fTextDirtyEnd = 0, fLeafDirtyEnd = 0;
  std::vector<std::uint16_t> fDirtyHeads;
  bool fAllHeadsDirty = false;

  std::string_view fInput;
  std::size_t fInputUsed = 0;
  int fPos = 0, fMatchPos = 0, fMatchLen = 0, fRemainder = 0;
  int fAvail = kNil, fNextFresh = 1;

  std::uint8_t fText[kTextSize];
  std::uint8_t fLevel[kD + 256];
  std::uint16_t fChildCount[kD + 256];
  std::uint16_t fPosition[kD + 256];
  // Chain successor and parent side by side: a chain walk reads both of each node.
  struct TLink {
    std::uint16_t Next;
    std::uint16_t Parent;  // nodes below 2 * 8192 only
  };
  TLink fLink[kHashSlots];
  std::uint16_t fPrev[2 * kD];
};

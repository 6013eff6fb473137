// TLh5MatchFinder: the trie's insertion, deletion and search; see Lh5MatchFinder.h.
// Node numbers: 1..8191 internal nodes, 8192..16383 leaves (buffer index of the position),
// 8192 + c the root for first byte c; fNext above 16383 holds the hash chains' heads.
#include "storage/Lh5MatchFinder.h"

#include <algorithm>
#include <cstring>

TLh5MatchFinder::TLh5MatchFinder() {
  std::memset(fLevel, 0, sizeof fLevel);
  std::memset(fChildCount, 0, sizeof fChildCount);
  std::memset(fPosition, 0, sizeof fPosition);
  std::memset(fParent, 0, sizeof fParent);
  std::memset(fPrev, 0, sizeof fPrev);
  std::memset(fNext, 0, sizeof fNext);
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
  std::memset(fText, 0, sizeof fText);
  for (int i = kD; i < kD + 256; ++i) {
    fLevel[i] = 1;
    fPosition[i] = kNil;
  }
  std::fill(fParent + kD, fParent + 2 * kD, kNil);
  std::fill(fNext + kHashBase, fNext + kHashSlots, kNil);
  fAvail = kNil;
  fNextFresh = 1;

  fRemainder = ReadInput(kD, kD + Lh5::kMaxMatch);
  fMatchLen = 0;
  fPos = kD;
  InsertCurrent();
  Clip();
}

void TLh5MatchFinder::Advance() {
  --fRemainder;
  if (++fPos == 2 * kD) {
    std::memmove(fText, fText + kD, kD + Lh5::kMaxMatch);
    fRemainder += ReadInput(kD + Lh5::kMaxMatch, kD);
    fPos = kD;
  }
  DeleteLeavingPosition();
  InsertCurrent();
}

int TLh5MatchFinder::Child(int q, std::uint8_t c) {
  int r = fNext[Hash(q, c)];
  fParent[kNil] = std::uint16_t(q);  // sentinel ends the chain walk
  while (fParent[r] != q) r = fNext[r];
  return r;
}

void TLh5MatchFinder::MakeChild(int q, std::uint8_t c, int r) {
  int h = Hash(q, c);
  int t = fNext[h];
  fNext[h] = std::uint16_t(r);
  fNext[r] = std::uint16_t(t);
  fPrev[t] = std::uint16_t(r);
  fPrev[r] = std::uint16_t(h);
  fParent[r] = std::uint16_t(q);
  ++fChildCount[q];
}

// Freed nodes are taken first, most recently freed first; then never used ones in order.
int TLh5MatchFinder::AllocateNode() {
  if (fAvail != kNil) {
    int node = fAvail;
    fAvail = fNext[node];
    return node;
  }
  return fNextFresh++;
}

// A new internal node takes `old`'s place, branching at the current match length.
void TLh5MatchFinder::Split(int old) {
  int fresh = AllocateNode();
  fChildCount[fresh] = 0;
  int t = fPrev[old];
  fPrev[fresh] = std::uint16_t(t);
  fNext[t] = std::uint16_t(fresh);
  t = fNext[old];
  fNext[fresh] = std::uint16_t(t);
  fPrev[t] = std::uint16_t(fresh);
  fParent[fresh] = fParent[old];
  fLevel[fresh] = std::uint8_t(fMatchLen);
  fPosition[fresh] = std::uint16_t(fPos);
  MakeChild(fresh, fText[fMatchPos + fMatchLen], old);
  MakeChild(fresh, fText[fPos + fMatchLen], fPos);
}

// The current position matches leaf `old` over the full 256 bytes: it replaces the leaf, and the
// old leaf points to its successor for searches that still start from it.
void TLh5MatchFinder::ReplaceLeaf(int q, int old) {
  int t = fPrev[old];
  fPrev[fPos] = std::uint16_t(t);
  fNext[t] = std::uint16_t(fPos);
  t = fNext[old];
  fNext[fPos] = std::uint16_t(t);
  fPrev[t] = std::uint16_t(fPos);
  fParent[fPos] = std::uint16_t(q);
  fParent[old] = kNil;
  fNext[old] = std::uint16_t(fPos);
}

void TLh5MatchFinder::InsertCurrent() {
  int q, r;
  if (fMatchLen >= 4) {
    // The previous match, one byte shorter, continues at the next position: start below it.
    --fMatchLen;
    r = (fMatchPos + 1) | kD;
    while ((q = fParent[r]) == kNil) r = fNext[r];
    while (fLevel[q] >= fMatchLen) {
      r = q;
      q = fParent[q];
    }
    for (int t = q; t < kD; t = fParent[t]) fPosition[t] = std::uint16_t(fPos);
  } else {
    q = fText[fPos] + kD;
    std::uint8_t c = fText[fPos + 1];
    if ((r = Child(q, c)) == kNil) {
      MakeChild(q, c, fPos);
      fMatchLen = 1;
      return;
    }
    fMatchLen = 2;
  }
  for (;;) {
    int limit;
    if (r >= kD) {
      limit = Lh5::kMaxMatch;
      fMatchPos = r;
    } else {
      limit = fLevel[r];
      fMatchPos = fPosition[r];
    }
    if (fMatchPos >= fPos) fMatchPos -= kD;
    const std::uint8_t* a = fText + fPos + fMatchLen;
    const std::uint8_t* b = fText + fMatchPos + fMatchLen;
    while (fMatchLen < limit) {
      if (*a != *b) {
        Split(r);
        return;
      }
      ++fMatchLen;
      ++a;
      ++b;
    }
    if (fMatchLen >= Lh5::kMaxMatch) break;
    fPosition[r] = std::uint16_t(fPos);
    q = r;
    if ((r = Child(q, *a)) == kNil) {
      MakeChild(q, *a, fPos);
      return;
    }
    ++fMatchLen;
  }
  ReplaceLeaf(q, r);
}

// Removes the leaf of the position 8192 bytes back (same leaf number as the current one); a
// parent left with one child is merged into that child.
void TLh5MatchFinder::DeleteLeavingPosition() {
  if (fParent[fPos] == kNil) return;
  int r = fPrev[fPos];
  int s = fNext[fPos];
  fNext[r] = std::uint16_t(s);
  fPrev[s] = std::uint16_t(r);
  r = fParent[fPos];
  fParent[fPos] = kNil;
  if (r >= kD || --fChildCount[r] > 1) return;
  int t = fPosition[r];
  if (t >= fPos) t -= kD;
  s = Child(r, fText[t + fLevel[r]]);
  t = fPrev[s];
  int u = fNext[s];
  fNext[t] = std::uint16_t(u);
  fPrev[u] = std::uint16_t(t);
  t = fPrev[r];
  fNext[t] = std::uint16_t(s);
  fPrev[s] = std::uint16_t(t);
  t = fNext[r];
  fPrev[t] = std::uint16_t(s);
  fNext[s] = std::uint16_t(t);
  fParent[s] = fParent[r];
  fParent[r] = kNil;
  fNext[r] = std::uint16_t(fAvail);
  fAvail = r;
}

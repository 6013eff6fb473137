// TLh5MatchFinder: the trie's insertion, deletion and search; see Lh5MatchFinder.h.
// Node numbers: 1..8191 internal nodes, 8192..16383 leaves (buffer index of the position),
// 8192 + c the root for first byte c; fNext above 16383 holds the hash chains' heads.
#include "storage/Lh5MatchFinder.h"

#include <algorithm>
#include <cstring>

TLh5MatchFinder::TLh5MatchFinder() {
  fDirtyHeads.reserve(kMaxDirtyHeads);
  std::memset(fText, 0, sizeof fText);
  std::memset(fLevel, 0, sizeof fLevel);
  std::memset(fChildCount, 0, sizeof fChildCount);
  std::memset(fPosition, 0, sizeof fPosition);
  std::memset(fPrev, 0, sizeof fPrev);
  std::memset(fLink, 0, sizeof fLink);
}

int TLh5MatchFinder::ReadInput(int at, int count) {
  std::size_t n = std::min<std::size_t>(std::size_t(count), fInput.size() - fInputUsed);
  std::memcpy(fText + at, fInput.data() + fInputUsed, n);
  fInputUsed += n;
  return int(n);
}

void TLh5MatchFinder::ClearPreviousUse() {
  std::memset(fText, 0, std::size_t(fTextDirtyEnd));
  fTextDirtyEnd = 0;
  for (int i = kD; i < fLeafDirtyEnd; ++i) fLink[i].Parent = kNil;
  fLeafDirtyEnd = 0;
  if (fAllHeadsDirty) {
    for (int i = kHashBase; i < kHashSlots; ++i) fLink[i].Next = kNil;
  } else {
    for (std::uint16_t h : fDirtyHeads) fLink[h].Next = kNil;
  }
  fDirtyHeads.clear();
  fAllHeadsDirty = false;
}

void TLh5MatchFinder::Start(std::string_view input) {
  fInput = input;
  fInputUsed = 0;
  // Afterwards the text buffer is all zeros, no leaf has a parent and every chain is empty.
  ClearPreviousUse();
  for (int i = kD; i < kD + 256; ++i) {
    fLevel[i] = 1;
    fPosition[i] = kNil;
  }
  fAvail = kNil;
  fNextFresh = 1;

  fRemainder = ReadInput(kD, kD + Lh5::kMaxMatch);
  fTextDirtyEnd = kD + fRemainder;
  fMatchLen = 0;
  fPos = kD;
  fLeafDirtyEnd = kD + 1;
  InsertCurrent();
  Clip();
}

void TLh5MatchFinder::Advance() {
  --fRemainder;
  if (++fPos == 2 * kD) {
    std::memmove(fText, fText + kD, kD + Lh5::kMaxMatch);
    fRemainder += ReadInput(kD + Lh5::kMaxMatch, kD);
    fPos = kD;
    fTextDirtyEnd = kTextSize;
    fLeafDirtyEnd = 2 * kD;
  }
  if (fPos >= fLeafDirtyEnd) fLeafDirtyEnd = fPos + 1;
  DeleteLeavingPosition();
  InsertCurrent();
}

int TLh5MatchFinder::Child(int q, std::uint8_t c) {
  int r = fLink[Hash(q, c)].Next;
  fLink[kNil].Parent = std::uint16_t(q);  // sentinel ends the chain walk
  while (fLink[r].Parent != q) r = fLink[r].Next;
  return r;
}

void TLh5MatchFinder::MakeChild(int q, std::uint8_t c, int r) {
  int h = Hash(q, c);
  int t = fLink[h].Next;
  if (t == kNil) {
    if (fDirtyHeads.size() < kMaxDirtyHeads)
      fDirtyHeads.push_back(std::uint16_t(h));
    else
      fAllHeadsDirty = true;
  }
  fLink[h].Next = std::uint16_t(r);
  fLink[r].Next = std::uint16_t(t);
  fPrev[t] = std::uint16_t(r);
  fPrev[r] = std::uint16_t(h);
  fLink[r].Parent = std::uint16_t(q);
  ++fChildCount[q];
}

// Freed nodes are taken first, most recently freed first; then never used ones in order.
int TLh5MatchFinder::AllocateNode() {
  if (fAvail != kNil) {
    int node = fAvail;
    fAvail = fLink[node].Next;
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
  fLink[t].Next = std::uint16_t(fresh);
  t = fLink[old].Next;
  fLink[fresh].Next = std::uint16_t(t);
  fPrev[t] = std::uint16_t(fresh);
  fLink[fresh].Parent = fLink[old].Parent;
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
  fLink[t].Next = std::uint16_t(fPos);
  t = fLink[old].Next;
  fLink[fPos].Next = std::uint16_t(t);
  fPrev[t] = std::uint16_t(fPos);
  fLink[fPos].Parent = std::uint16_t(q);
  fLink[old].Parent = kNil;
  fLink[old].Next = std::uint16_t(fPos);
}

void TLh5MatchFinder::InsertCurrent() {
  int q, r;
  if (fMatchLen >= 4) {
    // The previous match, one byte shorter, continues at the next position: start below it.
    --fMatchLen;
    r = (fMatchPos + 1) | kD;
    while ((q = fLink[r].Parent) == kNil) r = fLink[r].Next;
    while (fLevel[q] >= fMatchLen) {
      r = q;
      q = fLink[q].Parent;
    }
    for (int t = q; t < kD; t = fLink[t].Parent) fPosition[t] = std::uint16_t(fPos);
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
  if (fLink[fPos].Parent == kNil) return;
  int r = fPrev[fPos];
  int s = fLink[fPos].Next;
  fLink[r].Next = std::uint16_t(s);
  fPrev[s] = std::uint16_t(r);
  r = fLink[fPos].Parent;
  fLink[fPos].Parent = kNil;
  if (r >= kD || --fChildCount[r] > 1) return;
  int t = fPosition[r];
  if (t >= fPos) t -= kD;
  s = Child(r, fText[t + fLevel[r]]);
  t = fPrev[s];
  int u = fLink[s].Next;
  fLink[t].Next = std::uint16_t(u);
  fPrev[u] = std::uint16_t(t);
  t = fPrev[r];
  fLink[t].Next = std::uint16_t(s);
  fPrev[s] = std::uint16_t(t);
  t = fLink[r].Next;
  fPrev[t] = std::uint16_t(s);
  fLink[s].Next = std::uint16_t(t);
  fLink[s].Parent = fLink[r].Parent;
  fLink[r].Parent = kNil;
  fLink[r].Next = std::uint16_t(fAvail);
  fAvail = r;
}

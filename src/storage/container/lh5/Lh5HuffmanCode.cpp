// Huffman code construction for the -lh5- coder; see Lh5HuffmanCode.h.
#include "storage/container/lh5/Lh5HuffmanCode.h"

#include "storage/container/lh5/Lh5Format.h"

#include <vector>

namespace {

// A 1-based heap of symbol and node numbers ordered by fFreq; inner nodes take the numbers n, n+1,
// and so on, and fLeft and fRight are indexed by them.
class TTreeBuilder {
public:
  TTreeBuilder(int n, std::uint16_t* freq) : fN(n), fFreq(freq), fHeap(n + 1), fLeft(2 * n), fRight(2 * n) {}

  int Build(std::uint8_t* len, std::uint16_t* code);

private:
  void DownHeap(int i);
  void CountLengths(int node, int depth);
  void LimitLengths();

  int fN;
  std::uint16_t* fFreq;
  std::vector<int> fHeap;
  int fHeapSize = 0;
  std::vector<int> fLeft, fRight;
  std::vector<int> fLeafOrder;  // leaves in the order they left the heap
  unsigned fLengthCount[Lh5::kMaxCodeLength + 1] = {};
};

// Sends entry i down the heap; of two equal children the left one rises.
void TTreeBuilder::DownHeap(int i) {
  int k = fHeap[i];
  int j;
  while ((j = 2 * i) <= fHeapSize) {
    // The smaller child; when the two are equal, j stays on the left one.
    if (j < fHeapSize && fFreq[fHeap[j]] > fFreq[fHeap[j + 1]]) ++j;
    if (fFreq[k] <= fFreq[fHeap[j]]) break;
    fHeap[i] = fHeap[j];
    i = j;
  }
  fHeap[i] = k;
}

void TTreeBuilder::CountLengths(int node, int depth) {
  if (node < fN) {
    // Leaves deeper than 16 are counted as 16, which over-fills the code space for LimitLengths to
    // repair.
    ++fLengthCount[depth < Lh5::kMaxCodeLength ? depth : Lh5::kMaxCodeLength];
    return;
  }
  CountLengths(fLeft[node], depth + 1);
  CountLengths(fRight[node], depth + 1);
}

// Depths beyond 16 were counted as 16; while the lengths over-fill the code space, one 16-bit
// code goes and the longest shorter code becomes two codes one bit longer.
void TTreeBuilder::LimitLengths() {
  unsigned sum = 0;
  // Sum of count[i] * 2^(16-i); 0x10000 means complete.
  for (int i = Lh5::kMaxCodeLength; i > 0; --i) sum += fLengthCount[i] << (Lh5::kMaxCodeLength - i);
  // Each round removes one 16-bit code and splits a shorter code into two, so the sum drops by
  // exactly 1 and the number of codes stays the same; a sum of 0x10002 takes two rounds.
  while ((sum & 0xFFFF) != 0) {
    --fLengthCount[Lh5::kMaxCodeLength];
    for (int i = Lh5::kMaxCodeLength - 1; i > 0; --i) {
      if (fLengthCount[i] != 0) {
        --fLengthCount[i];
        fLengthCount[i + 1] += 2;
        break;
      }
    }
    --sum;
  }
}

int TTreeBuilder::Build(std::uint8_t* len, std::uint16_t* code) {
  // With no symbol at all, the returned root is 0.
  fHeap[1] = 0;
  for (int i = 0; i < fN; ++i) {
    len[i] = 0;
    if (fFreq[i] != 0) fHeap[++fHeapSize] = i;
  }
  // Fewer than two symbols: every length stays 0 and the root is the symbol itself.
  if (fHeapSize < 2) {
    code[fHeap[1]] = 0;
    return fHeap[1];
  }
  for (int i = fHeapSize / 2; i >= 1; --i) DownHeap(i);

  int avail = fN, k = 0;
  do {
    int i = fHeap[1];
    // Leaves are recorded in the order they leave the heap, lowest frequencies first, and get the
    // longest lengths at the end of Build.
    if (i < fN) fLeafOrder.push_back(i);
    fHeap[1] = fHeap[fHeapSize--];
    DownHeap(1);
    int j = fHeap[1];
    if (j < fN) fLeafOrder.push_back(j);
    k = avail++;
    // The sum is stored past the symbols, which is why freq needs 2n-1 entries.
    fFreq[k] = std::uint16_t(fFreq[i] + fFreq[j]);
    // The new node replaces the top in place of a pop and a push.
    fHeap[1] = k;
    DownHeap(1);
    fLeft[k] = i;
    fRight[k] = j;
  } while (fHeapSize > 1);

  // k is the last node made, the root.
  CountLengths(k, 0);
  LimitLengths();
  std::size_t next = 0;
  for (int i = Lh5::kMaxCodeLength; i > 0; --i)
    for (unsigned c = fLengthCount[i]; c > 0; --c) len[fLeafOrder[next++]] = std::uint8_t(i);
  AssignCanonicalCodes(fN, len, code);
  return k;
}

}  // namespace

void AssignCanonicalCodes(int n, const std::uint8_t* len, std::uint16_t* code) {
  unsigned count[Lh5::kMaxCodeLength + 2] = {};
  for (int i = 0; i < n; ++i)
    if (len[i] != 0) ++count[len[i]];
  std::uint16_t start[Lh5::kMaxCodeLength + 2] = {};
  // The same starts as the decoder's table, so both sides agree on every code.
  for (int i = 1; i <= Lh5::kMaxCodeLength; ++i) start[i + 1] = std::uint16_t((start[i] + count[i]) << 1);
  for (int i = 0; i < n; ++i) code[i] = len[i] != 0 ? start[len[i]]++ : 0;
}

int BuildHuffmanCode(int n, std::uint16_t* freq, std::uint8_t* len, std::uint16_t* code) {
  TTreeBuilder builder(n, freq);
  return builder.Build(len, code);
}

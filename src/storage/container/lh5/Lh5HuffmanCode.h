// Building the coder's Huffman codes: a tree from symbol frequencies through a binary min-heap,
// lengths limited to 16 bits, and canonical codes. The lengths handed out follow a fixed order
// (longest lengths to the leaves that left the heap first), so equal frequencies always give the
// same code.
#pragma once

#include <cstdint>

// Builds the code for symbols 0..n-1. `freq` must have room for 2n-1 entries (the tree's inner
// nodes store their sums after the symbols). Fills len[0..n-1] and code[0..n-1] and returns the
// root: a symbol number (< n) when fewer than two symbols occur — that symbol, or 0, gets length
// 0 — else an inner node number (>= n) whose freq entry is the total count.
int BuildHuffmanCode(int n, std::uint16_t* freq, std::uint8_t* len, std::uint16_t* code);

// Canonical codes for given lengths: start[1] = 0, start[i + 1] = (start[i] + count[i]) * 2, and
// symbols in increasing order take start[len]++.
void AssignCanonicalCodes(int n, const std::uint8_t* len, std::uint16_t* code);

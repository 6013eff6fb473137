// The -lh5- coder's choice between literals and matches, with one step of lookahead: the match
// found at the previous position is sent when the current one is not longer and it has at least
// 3 bytes; otherwise the previous byte goes as a literal.
#pragma once

#include "storage/container/lh5/Lh5Format.h"
#include "storage/container/lh5/Lh5MatchFinder.h"

#include <cstdint>
#include <string_view>
#include <vector>

// One coder symbol: a literal (Length 0) or a match of Length bytes starting Distance + 1 bytes
// back.
struct TLh5Token {
  int Length = 0;
  unsigned Distance = 0;
  std::uint8_t Literal = 0;
};

// Calls sink.Literal(byte) and sink.Match(length, distance) in coding order.
template <class TSink>
void ParseLz(TLh5MatchFinder& finder, std::string_view input, TSink& sink) {
  finder.Start(input);
  while (finder.Remaining() > 0) {
    int lastLen = finder.MatchLength();
    int lastPos = finder.MatchPosition();
    // Beside a match of 3 or more bytes, only a longer one matters.
    if (lastLen >= Lh5::kThreshold) {
      finder.AdvanceForLonger(lastLen);
    } else {
      finder.Advance();
    }
    finder.Clip();
    if (finder.MatchLength() > lastLen || lastLen < Lh5::kThreshold) {
      sink.Literal(finder.ByteBefore());
    } else {
      sink.Match(lastLen, unsigned(finder.Position() - lastPos - 2) & (Lh5::kDicSize - 1));
      // Only the search at the position after the match decides what follows.
      finder.Pass(lastLen - 2);
      finder.Advance();
      finder.Clip();
    }
  }
}

namespace Lh5 {
// The symbols the coder sends for `input`, for inspection.
std::vector<TLh5Token> ParseTokens(std::string_view input);
}  // namespace Lh5

// SMTP reply lines: cutting at CR LF across reads, the buffer guard, and reply codes.
#include "delivery/SmtpReply.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// Append may take fewer bytes than offered, for example when its buffer is full, so the rest is
// offered again after the complete lines are taken out with NextLine.
static std::vector<std::string> Feed(TSmtpLineBuffer& buffer, const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  std::string line;
  while (at < bytes.size()) {
    at += static_cast<size_t>(buffer.Append(bytes.data() + at, static_cast<int>(bytes.size() - at)));
    while (buffer.NextLine(line)) lines.push_back(line);
  }
  return lines;
}

// Only CR LF ends a line: "250 sec" and a lone CR wait for later reads, a bare LF stays inside the
// line ("lone\nLF"), and Fill is 0 once every byte has been used.
TEST(SmtpReply, LinesAreCutAtCrLfWhateverTheReadBoundaries) {
  TSmtpLineBuffer buffer;
  EXPECT_EQ(Feed(buffer, "250-first\r\n250 sec"), (std::vector<std::string>{"250-first"}));
  EXPECT_EQ(Feed(buffer, "ond\r"), std::vector<std::string>{});
  EXPECT_EQ(Feed(buffer, "\n221 bye\r\n"), (std::vector<std::string>{"250 second", "221 bye"}));
  EXPECT_EQ(Feed(buffer, "lone\nLF\r\n"), (std::vector<std::string>{"lone\nLF"}));
  EXPECT_EQ(buffer.Fill(), 0);
}

// A line longer than the buffer is dropped whole, and the line after it comes out intact.
TEST(SmtpReply, OverlongLineIsDroppedAndTheNextLineStillArrives) {
  TSmtpLineBuffer buffer;
  const std::string overlong(TSmtpLineBuffer::Capacity * 2 + 17, 'x');
  EXPECT_EQ(Feed(buffer, "220 ok\r\n" + overlong + "\r\n250 fine\r\n"),
            (std::vector<std::string>{"220 ok", "250 fine"}));
  // A CR at the very end of a full buffer still pairs with the LF that follows it.
  TSmtpLineBuffer edge;
  // Capacity - 1 letters plus the CR fill the buffer exactly; that line is not returned, and the
  // CR still ends it when the LF arrives in the next read.
  EXPECT_EQ(Feed(edge, std::string(TSmtpLineBuffer::Capacity - 1, 'y') + "\r"), std::vector<std::string>{});
  EXPECT_EQ(Feed(edge, "\n354 go\r\n"), (std::vector<std::string>{"354 go"}));
}

// Leading whitespace, including CR LF, is skipped and a sign is accepted. Digits are read up to
// the first non-digit, a line without digits gives 0, a large value is held at 999999999, and
// continued is true only when '-' comes right after the digits.
TEST(SmtpReply, ReplyCodes) {
  struct TCase {
    const char* line;
    int code;
    bool continued;
  } cases[] = {
      {"250 OK", 250, false},       {"250-PIPELINING", 250, true}, {" \t\r\n220 hi", 220, false},
      {"+354 go", 354, false},      {"-12x", -12, false},          {"hello", 0, false},
      {"", 0, false},               {"550", 550, false},           {"99999999999999 x", 999999999, false},
  };
  for (const TCase& c : cases) {
    const TSmtpReplyCode reply = ParseSmtpReplyCode(c.line);
    EXPECT_EQ(reply.code, c.code) << c.line;
    EXPECT_EQ(reply.continued, c.continued) << c.line;
  }
}

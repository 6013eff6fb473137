// What we encode, Python decodes to the same octets: many generated texts (random octets, long
// runs, trailing blanks, "=" and "?" signs, "From " and dots, CR and LF, things that look like
// encoded words) through our quoted-printable and RFC 2047 encoders and back through quopri,
// binascii, email.policy.strict and email.header. Display names come back with their blanks
// normalized (see MailboxField). Set QC_MESSAGE_ROUNDS for more texts
// (default 1500 of each kind); QC_MESSAGE_SEED picks another sequence.
#include "BuiltTextModel.h"
#include "MessageOracle.h"
#include "delivery/HeaderEncoding.h"
#include "delivery/QuotedPrintable.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

int EnvNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

// Texts made of pieces that are hard for an encoder.
class TTextMaker {
public:
  explicit TTextMaker(unsigned seed) : m_random(seed) {}

  std::string Make(size_t maxLength, bool lineBreaks) {
    std::string text;
    const size_t length = Pick(maxLength + 1);
    while (text.size() < length) text += Piece(lineBreaks);
    return text.substr(0, length);
  }

private:
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(m_random); }

  std::string Piece(bool lineBreaks) {
    static const char* const marks[] = {" ", "  ", "\t", " \t", "=", "==", "=?", "?=", "?", "_", "=3D", "=20",
                                        ".", "..", "From ", "from ", "F", "(", "\"", "\\", ",", ":", "<", ">",
                                        "=?iso-8859-1?Q?abc?=", "=?utf-8?B?w6k=?=", "--", "%"};
    switch (Pick(10)) {
      case 0:
      case 1:
      case 2: {  // a word
        std::string word;
        for (size_t n = 1 + Pick(12); n > 0; --n) word += static_cast<char>('a' + Pick(26));
        return word;
      }
      case 3: return marks[Pick(sizeof marks / sizeof *marks)];
      case 4: return std::string(1, static_cast<char>(160 + Pick(96)));  // Latin-1 letters and signs
      case 5: return std::string(1, static_cast<char>(128 + Pick(128)));
      case 6: {  // control octets, line breaks only where allowed
        const char c = static_cast<char>(Pick(32));
        if (!lineBreaks && (c == '\r' || c == '\n')) return "\x01";
        return std::string(1, c);
      }
      case 7: return lineBreaks ? (Pick(2) ? "\r\n" : (Pick(2) ? "\n" : "\r")) : " ";
      case 8: return std::string(Pick(4) ? 1 + Pick(90) : 70 + Pick(1200), "ab \xE9=."[Pick(6)]);
      default: return std::string(1, static_cast<char>(Pick(256) == 0 ? 0 : 1 + Pick(255)));
    }
  }

  std::mt19937 m_random;
};

std::string Joined(const std::vector<std::string>& lines, const char* separator) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? separator : "") + lines[i];
  return text;
}


// Header lines: none over 998; over 78 only a line of one unbreakable plain word; encoded words
// at most 75 characters.
::testing::AssertionResult FieldLinesOk(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.find_first_of("\r\n") != std::string::npos) return ::testing::AssertionFailure() << "CR or LF in " << line;
    if (line.size() > MaxMailLine) return ::testing::AssertionFailure() << "line of " << line.size();
    if (i > 0 && line[0] != ' ') return ::testing::AssertionFailure() << "continuation without blank: " << line;
    const std::string content = i == 0 ? line.substr(line.find(':') + 1) : line;
    if (line.size() > FoldWidth && content.find(' ', 1) != std::string::npos)
      return ::testing::AssertionFailure() << "foldable line of " << line.size() << ": " << line;
    for (size_t at = content.find("=?"); at != std::string::npos; at = content.find("=?", at + 2)) {
      const size_t end = content.find("?=", content.find('?', content.find('?', at + 2) + 1) + 1);
      if (end != std::string::npos && end + 2 - at > MaxEncodedWord)
        return ::testing::AssertionFailure() << "encoded word of " << end + 2 - at << ": " << line;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(MessageRoundTrip, OurEncodingsDecodeToTheSameOctetsInPython) {
  const int rounds = EnvNumber("QC_MESSAGE_ROUNDS", 1500);
  const unsigned seed = static_cast<unsigned>(EnvNumber("QC_MESSAGE_SEED", 20261211));
  std::printf("rounds %d, seed %u\n", rounds, seed);
  TTextMaker maker(seed);

  std::vector<std::pair<std::string, std::string>> encoded;  // (kind, what we wrote)
  std::vector<std::string> expected;                         // what must come back
  for (int i = 0; i < rounds; ++i) {
    // A body text: cut into lines, encoded, and read back with LF between the lines.
    const std::vector<std::string> lines = TextLines({maker.Make(i % 10 == 0 ? 6000 : 1200, true)});
    const std::vector<std::string> qp = QuotedPrintableLines(lines);
    for (const std::string& line : qp) {
      ASSERT_LE(line.size(), MaxQuotedPrintableLine) << line;
      for (unsigned char c : line) ASSERT_TRUE((c >= 32 && c <= 126) || c == '\t') << line;
      ASSERT_TRUE(line.rfind("From ", 0) != 0) << line;
      ASSERT_TRUE(line.empty() || (line.back() != ' ' && line.back() != '\t')) << line;
    }
    encoded.emplace_back("qp", Joined(qp, "\r\n"));
    expected.push_back(Joined(lines, "\n"));

    const std::string subject = WithoutLineBreaks(maker.Make(i % 10 == 0 ? 700 : 160, false));
    const std::vector<std::string> subjectLines = UnstructuredField("Subject", subject, "iso-8859-1");
    ASSERT_TRUE(FieldLinesOk(subjectLines)) << subject;
    encoded.emplace_back("subject", Joined(subjectLines, "\r\n"));
    expected.push_back(subject);

    const std::string name = maker.Make(90, false);
    if (NormalizedName(name).empty()) continue;  // no display name: nothing to decode
    const std::vector<std::string> nameLines = MailboxField("From", {"sender@acme.example", name}, "iso-8859-1");
    ASSERT_TRUE(FieldLinesOk(nameLines)) << name;
    encoded.emplace_back("name", Joined(nameLines, "\r\n"));
    expected.push_back(NormalizedName(name));
  }

  TTempFolder folder("qc-roundtrip");
  const auto decoded = DecodeWithPython(encoded, folder.File("encoded.txt"));
  ASSERT_EQ(decoded.size(), encoded.size()) << decoded.at(0).second;
  int failures = 0;
  for (size_t i = 0; i < encoded.size() && failures < 10; ++i) {
    const auto& [first, second] = decoded[i];
    // email.headerregistry puts a blank between adjacent encoded words of a display name, which
    // RFC 2047 (and email.header) join, and folds the octets 0x85 and 0xA0 (Unicode white space)
    // into the blanks around them; such names are checked with email.header alone.
    const bool quirk = encoded[i].first == "name" &&
                       (HasAdjacentEncodedWords(encoded[i].second) ||
                        expected[i].find_first_of("\x85\xA0") != std::string::npos);
    const bool ok = (first == expected[i] || (quirk && first != "error")) && second == expected[i];
    if (!ok) ++failures;
    EXPECT_TRUE(ok) << encoded[i].first << " #" << i << "\n  input   " << ToHex(expected[i]) << "\n  wrote   "
                    << encoded[i].second << "\n  decoded " << (first == "error" ? second : ToHex(first))
                    << "\n  second  " << ToHex(second);
  }
}

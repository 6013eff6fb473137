// Helpers of the message builder tests (standard C++): running the black-box judges of a message
// (tests/delivery/message_oracle.py under Debian's Python, SpamAssassin, openssl) and reading
// what they print.
#pragma once

#include <map>
#include <string>
#include <vector>

struct TCommandResult {
  int exitCode = -1;
  std::string output;  // standard output only
};
// Runs `command` through /bin/sh and collects its standard output.
TCommandResult RunCommand(const std::string& command);
// The text in single quotes for /bin/sh.
std::string ShellQuoted(const std::string& text);

std::string ToHex(const std::string& bytes);
std::string FromHex(const std::string& hex);

// One "message" block of message_oracle.py: key -> decoded value ("longest" and "dkim" as written).
using TOracleReport = std::map<std::string, std::string>;
// Runs `message_oracle.py messages` over the files; one report per file, in order. `dkimKeys` maps
// the DNS name of a key (selector._domainkey.domain) to its base64 public key.
std::vector<TOracleReport> JudgeMessages(const std::vector<std::string>& files,
                                         const std::map<std::string, std::string>& dkimKeys = {});
// Runs `message_oracle.py decode` over (kind, encoded text) pairs; per pair the two decoders'
// results, or {"error", message}.
std::vector<std::pair<std::string, std::string>> DecodeWithPython(
    const std::vector<std::pair<std::string, std::string>>& encoded, const std::string& scratchFile);

// SpamAssassin's score of a message file with local tests only, and the rules that hit.
struct TSpamVerdict {
  bool ran = false;
  double score = 0;
  std::string tests;
  std::string report;
};
TSpamVerdict SpamAssassinScore(const std::string& file, const std::string& home);

// True when `field` holds two encoded words with only folding white space between them.
bool HasAdjacentEncodedWords(const std::string& field);

// Writes bytes to a file; false when it cannot.
bool WriteFile(const std::string& path, const std::string& bytes);

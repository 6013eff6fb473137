// Judges of built messages; see MessageOracle.h.
#include "MessageOracle.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>

namespace {

// QC_SOURCE_DIR must be defined when this file is compiled.
std::string OracleScript() { return std::string(QC_SOURCE_DIR) + "/tests/delivery/message_oracle.py"; }

}  // namespace

// popen runs the command through /bin/sh, and all of its stdout is read until EOF. If popen fails,
// the default result is returned untouched.
TCommandResult RunCommand(const std::string& command) {
  TCommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int status = ::pclose(pipe);
  // A child ended by a signal has no exit status, so it reports -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Wraps text in single quotes and turns each embedded quote into close, escaped quote, reopen. For
// example, it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Gives two lowercase digits per byte, for example "\n" becomes "0a".
std::string ToHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string FromHex(const std::string& hex) {
  // OR-ing with 0x20 accepts both cases of a-f. Other characters are not checked.
  auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  // An odd last digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(value(hex[i]) * 16 + value(hex[i + 1]));
  return out;
}

// Looks for an encoded word's end "?=", then at least one space, CR or LF, then the start "=?" of
// another encoded word. For example, "=?utf-8?q?a?= =?utf-8?q?b?=" is true, while "?==?" with
// nothing between is false.
bool HasAdjacentEncodedWords(const std::string& field) {
  for (size_t end = field.find("?="); end != std::string::npos; end = field.find("?=", end + 2)) {
    size_t next = end + 2;
    while (next < field.size() && (field[next] == ' ' || field[next] == '\r' || field[next] == '\n')) ++next;
    if (next > end + 2 && field.compare(next, 2, "=?") == 0) return true;
  }
  return false;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
  // The stream state after writing is false if either the open or the write failed.
  return static_cast<bool>(file);
}

std::vector<TOracleReport> JudgeMessages(const std::vector<std::string>& files,
                                         const std::map<std::string, std::string>& dkimKeys) {
  std::string command = "/usr/bin/python3 " + ShellQuoted(OracleScript()) + " messages";
  for (const auto& [name, key] : dkimKeys) command += " --dkim " + ShellQuoted(name + "=" + key);
  for (const std::string& file : files) command += " " + ShellQuoted(file);
  // stderr is merged into the output, so a traceback shows up among the parsed lines.
  const TCommandResult run = RunCommand(command + " 2>&1");
  std::vector<TOracleReport> reports;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (key == "message") {
      reports.emplace_back();
      reports.back()["file"] = value;
    } else if (!reports.empty()) {
      // Only "longest" and "dkim" arrive as plain text; all other values are hex-encoded.
      reports.back()[key] = (key == "longest" || key == "dkim") ? value : FromHex(value);
    } else {
      reports.emplace_back();
      reports.back()["error"] = run.output;  // the script itself failed
      break;
    }
  }
  return reports;
}

std::vector<std::pair<std::string, std::string>> DecodeWithPython(
    const std::vector<std::pair<std::string, std::string>>& encoded, const std::string& scratchFile) {
  std::string input;
  // Each input line is the kind, a space, and the hex of the text.
  for (const auto& [kind, text] : encoded) input += kind + " " + ToHex(text) + "\n";
  std::vector<std::pair<std::string, std::string>> out;
  if (!WriteFile(scratchFile, input)) return out;
  const TCommandResult run =
      RunCommand("/usr/bin/python3 " + ShellQuoted(OracleScript()) + " decode " + ShellQuoted(scratchFile) + " 2>&1");
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t space = line.find(' ');
    const std::string first = line.substr(0, space);
    const std::string second = space == std::string::npos ? std::string() : line.substr(space + 1);
    // The script answers one line per input: either "error <hex>" or the hex of the kind and the
    // hex of the decoded text.
    if (first == "error") out.emplace_back("error", FromHex(second));
    else out.emplace_back(FromHex(first), FromHex(second));
  }
  // When the count of answers differs from the inputs, everything is replaced by a single error
  // holding the raw output.
  if (out.size() != encoded.size()) out.assign(1, {"error", run.output});
  return out;
}

TSpamVerdict SpamAssassinScore(const std::string& file, const std::string& home) {
  TSpamVerdict verdict;
  const TCommandResult run =
      RunCommand("HOME=" + ShellQuoted(home) + " spamassassin -L -t < " + ShellQuoted(file) + " 2>/dev/null");
  verdict.report = run.output;
  // X-Spam-Status: No, score=-0.0 required=5.0 tests=NO_RECEIVED,NO_RELAYS autolearn=...
  std::smatch match;
  static const std::regex status(R"(X-Spam-Status: \w+, score=(-?[0-9.]+) required=[0-9.]+\s+tests=([A-Za-z0-9_,\s]*?)\s+(autolearn|version))");
  if (std::regex_search(run.output, match, status)) {
    verdict.ran = true;
    verdict.score = std::stod(match[1].str());
    // The tests list can wrap across lines, so all whitespace is removed, leaving
    // "NO_RECEIVED,NO_RELAYS".
    verdict.tests = std::regex_replace(match[2].str(), std::regex(R"(\s+)"), "");
  }
  return verdict;
}

// Shared helpers of the container tests; see ContainerTestData.h.
#include "ContainerTestData.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

// Passing environ to posix_spawnp gives the tool this process's environment.
extern char** environ;

namespace ContainerTest {

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  // Only the low byte of each 32-bit draw is kept; the same seed always gives the same bytes.
  for (char& c : s) c = char(rng() & 0xFF);
  return s;
}

std::string EnglishText(std::size_t size) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses"))
    if (e.is_regular_file()) files.push_back(e.path());
  // directory_iterator returns entries in no fixed order, so sorting is needed for the text to be
  // the same on each run on one system.
  std::sort(files.begin(), files.end());
  std::string all;
  for (const auto& f : files) all += ReadFile(f.string());
  // When the licence files yield no bytes, one sentence is repeated instead.
  if (all.empty()) all = "The quick brown fox jumps over the lazy dog.\n";
  std::string out;
  while (out.size() < size) out += all;
  // The last repeat is cut short: 100 bytes from a 45-byte text is 45 + 45 + 45 = 135, trimmed to
  // 100.
  out.resize(size);
  return out;
}

namespace {

// CRC-16 of LHA archives (reflected polynomial 0xA001, initial value 0).
std::uint16_t Crc16(const std::string& data) {
  std::uint16_t crc = 0;
  for (unsigned char c : data) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
  }
  return crc;
}

}  // namespace

std::string Lh5Level0Member(const std::string& name, const std::string& original,
                            const std::string& coded) {
  // Fields in order: method, coded size, original size, a fixed time stamp, attribute, a zero
  // byte, the name's length in one byte, the name, and the CRC of the original.
  std::string h = "-lh5-" + U32(std::uint32_t(coded.size())) + U32(std::uint32_t(original.size())) +
                  U32(0x58210000) + '\x20' + '\x00' + char(name.size()) + name + U16(Crc16(original));
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  // The two leading bytes, the header's size and the low 8 bits of its byte sum, are not part of
  // the header they describe.
  return std::string(1, char(h.size())) + char(sum & 0xFF) + h + coded;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

int RunTool(const std::vector<std::string>& argv, const std::string& dir, std::string* out) {
  std::string outPath = dir + "/.tool-stdout";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // Standard input reads from /dev/null, so a tool waiting for input sees end of file at once.
  // Standard error is discarded.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // When the spawn itself fails there is no child to wait for, so -1 is returned at once.
  if (rc != 0) return -1;
  int status = 0;
  // A tool ended by a signal also gives -1.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  // The output is read only when asked for, but the file is removed in either case.
  if (out != nullptr) *out = ReadFile(outPath);
  std::filesystem::remove(outPath);
  return WEXITSTATUS(status);
}

bool HaveTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // Testing with <= also visits the empty entry after a trailing colon, which yields "/" followed
  // by the name.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    // X_OK asks whether the real user may execute the file.
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace ContainerTest

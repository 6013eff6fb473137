// Throughput of the container's pieces with their peers measured in the same run: -lh5-
// compression and decompression of 1 MiB of English text and of random bytes (peer: lhasa
// extracting the same coded stream from an archive), Blowfish-ECB (peer: OpenSSL's BF-ECB
// through its legacy provider), and ScrambleText + UnscrambleText of a 30-character address.
// The coder's figures are wall-clock time; next to the mean, best_MB/s is the fastest single run,
// and DecompressOverLhasa sets the best run of our decoder against the best of lhasa's on the
// same stream (each lhasa run includes starting the process, as a user of lha pays it).
#include "ContainerTestData.h"
#include "storage/container/blowfish/Blowfish.h"
#include "storage/container/lh5/Lh5Codec.h"
#include "storage/container/StreamContainer.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

const std::string& Input(int kind) {
  static const std::string text = ContainerTest::EnglishText(1 << 20);
  static const std::string random = ContainerTest::RandomBytes(1 << 20, 1);
  return kind == 0 ? text : random;
}

const char* Label(int kind) { return kind == 0 ? "English text" : "random bytes"; }

using TClock = std::chrono::steady_clock;

double Seconds(TClock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs `operation` once per benchmark iteration and sets the counter "best_MB/s" to the
// throughput of the fastest run (in 10^6 bytes per second).
template <class TOperation>
void TimeRuns(benchmark::State& state, std::size_t bytes, TOperation operation) {
  double best = 1e9;
  for (auto _ : state) {
    TClock::time_point start = TClock::now();
    operation();
    best = std::min(best, Seconds(TClock::now() - start));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
  state.counters["best_MB/s"] = benchmark::Counter(double(bytes) / best / 1e6);
}

void Compress(benchmark::State& state) {
  const std::string& input = Input(int(state.range(0)));
  TimeRuns(state, input.size(), [&] { benchmark::DoNotOptimize(Lh5::EncodeBits(input)); });
  state.SetLabel(Label(int(state.range(0))));
}

void Decompress(benchmark::State& state) {
  const std::string& input = Input(int(state.range(0)));
  std::string coded = Lh5::EncodeBits(input);
  TimeRuns(state, input.size(), [&] { benchmark::DoNotOptimize(Lh5::DecodeBits(coded, input.size())); });
  state.SetLabel(Label(int(state.range(0))));
}

// A level-0 archive holding `input` as the -lh5- member "f", coded by us; returns its path.
std::string WriteArchive(const std::string& input) {
  const std::string archive =
      ContainerTest::Lh5Level0Member("f", input, Lh5::EncodeBits(input)) + '\0';
  std::string path = (std::filesystem::temp_directory_path() / "qc-bench-lhasa.lzh").string();
  std::ofstream(path, std::ios::binary).write(archive.data(), std::streamsize(archive.size()));
  return path;
}

// lhasa extracting the member to standard output, which goes to /dev/null; started directly,
// without a shell.
bool RunLhasa(const std::string& archive) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"lhasa", "pq", archive.c_str(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "lhasa", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void LhasaExtract(benchmark::State& state) {
  const std::string& input = Input(int(state.range(0)));
  std::string archive = WriteArchive(input);
  if (!RunLhasa(archive)) {
    state.SkipWithError("lhasa is not available");
    return;
  }
  bool ok = true;
  TimeRuns(state, input.size(), [&] { ok = RunLhasa(archive) && ok; });
  if (!ok) state.SkipWithError("lhasa failed");
  state.SetLabel(Label(int(state.range(0))));
  std::filesystem::remove(archive);
}

// How many times faster our decoder is than lhasa on the same stream, best run against best run.
void DecompressOverLhasa(benchmark::State& state) {
  const std::string& input = Input(int(state.range(0)));
  std::string coded = Lh5::EncodeBits(input);
  std::string archive = WriteArchive(input);
  if (!RunLhasa(archive)) {
    state.SkipWithError("lhasa is not available");
    return;
  }
  double ratio = 0;
  for (auto _ : state) {
    double ours = 1e9, theirs = 1e9;
    for (int run = 0; run < 10; ++run) {
      TClock::time_point start = TClock::now();
      if (!RunLhasa(archive)) state.SkipWithError("lhasa failed");
      theirs = std::min(theirs, Seconds(TClock::now() - start));
      for (int k = 0; k < 10; ++k) {
        start = TClock::now();
        benchmark::DoNotOptimize(Lh5::DecodeBits(coded, input.size()));
        ours = std::min(ours, Seconds(TClock::now() - start));
      }
    }
    ratio = theirs / ours;
  }
  state.counters["times_lhasa"] = benchmark::Counter(ratio);
  state.SetLabel(Label(int(state.range(0))));
  std::filesystem::remove(archive);
}

void BlowfishEcb(benchmark::State& state) {
  TBlowfish bf;
  bf.SetKey("QXT805");
  std::string data(1 << 16, 'x');
  for (auto _ : state) {
    bf.EncryptEcb(reinterpret_cast<std::uint8_t*>(data.data()), data.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
}

void OpenSslBlowfishEcb(benchmark::State& state) {
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "BF-ECB", nullptr);
  if (cipher == nullptr) {
    state.SkipWithError("OpenSSL offers no BF-ECB");
    return;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_set_key_length(ctx, 6);
  EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>("QXT805"), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::string data(1 << 16, 'x');
  for (auto _ : state) {
    int n = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(data.data()), &n,
                      reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  OSSL_PROVIDER_unload(legacy);
  OSSL_PROVIDER_unload(deflt);
}

void ScrambleUnscrambleAddress(benchmark::State& state) {
  const std::string address = "jane.doe@regional-news.example";  // 30 characters
  for (auto _ : state) benchmark::DoNotOptimize(UnscrambleText("QXT805", ScrambleText("QXT805", address)));
}

}  // namespace

BENCHMARK(Compress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Decompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LhasaExtract)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(DecompressOverLhasa)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BlowfishEcb)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenSslBlowfishEcb)->Unit(benchmark::kMicrosecond);
BENCHMARK(ScrambleUnscrambleAddress)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();

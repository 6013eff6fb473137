// Throughput of the container's pieces with their peers measured in the same run: -lh5-
// compression and decompression of 1 MiB of English text and of random bytes (peer: lhasa
// extracting the same coded stream from an archive), Blowfish-ECB (peer: OpenSSL's BF-ECB
// through its legacy provider), and ScrambleText + UnscrambleText of a 30-character address.
#include "storage/Blowfish.h"
#include "storage/Lh5Codec.h"
#include "storage/StreamContainer.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace {

// The fixed seed 1 makes every run measure the same bytes. Each byte is the low 8 bits of one
// 32-bit draw, which gives the coder data with no structure as the opposite case to text.
std::string RandomBytes(std::size_t size) {
  std::mt19937 rng(1);
  std::string s(size, '\0');
  for (char& c : s) c = char(rng() & 0xFF);
  return s;
}

// Reads every regular file under /usr/share/common-licenses, sorted by path so the joined text
// does not depend on the order the directory lists them. It then repeats the join and cuts it to
// `size`. For example, 300 KiB of licences is repeated four times (1200 KiB) and cut to 1024 KiB.
std::string EnglishText(std::size_t size) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses"))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::string all;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string out;
  while (out.size() < size) out += all;
  out.resize(size);
  return out;
}

// Kind 0 is the text and any other value is the random bytes. The function-local statics build
// both 1 MiB buffers on the first call, before any timed loop starts, and share them across every
// benchmark after that.
const std::string& Input(int kind) {
  static const std::string text = EnglishText(1 << 20);
  static const std::string random = RandomBytes(1 << 20);
  return kind == 0 ? text : random;
}

void Compress(benchmark::State& state) {
  const std::string& input = Input(int(state.range(0)));
  // DoNotOptimize keeps the coded string from being discarded, so each iteration pays for the
  // whole encoding.
  for (auto _ : state) benchmark::DoNotOptimize(Lh5::EncodeBits(input));
  // Throughput is counted in uncompressed input bytes, so Compress, Decompress and LhasaExtract
  // report comparable figures.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
  state.SetLabel(state.range(0) == 0 ? "English text" : "random bytes");
}

void Decompress(benchmark::State& state) {
  const std::string& input = Input(int(state.range(0)));
  // The input is encoded once, outside the loop. DecodeBits is given the original length, so only
  // decoding is timed.
  std::string coded = Lh5::EncodeBits(input);
  for (auto _ : state) benchmark::DoNotOptimize(Lh5::DecodeBits(coded, input.size()));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
  state.SetLabel(state.range(0) == 0 ? "English text" : "random bytes");
}

// A bit-at-a-time CRC-16 that starts at 0 and consumes each byte low bit first. It shifts right
// and XORs 0xA001 whenever the bit shifted out was 1. The result goes into the header's CRC field
// for the original data.
std::uint16_t Crc16(const std::string& data) {
  std::uint16_t crc = 0;
  for (unsigned char c : data) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
  }
  return crc;
}

// Little-endian, lowest byte first, `width` bytes long, with higher bits dropped. For example,
// Le(0x0102, 2) gives the bytes 02 01.
std::string Le(std::uint32_t v, int width) {
  std::string s;
  for (int i = 0; i < width; ++i) s.push_back(char(v >> (8 * i)));
  return s;
}

// lhasa extracting our coded stream (level-0 archive) to standard output, which goes to
// /dev/null; the figure includes starting the process, as a user of lha pays it.
void LhasaExtract(benchmark::State& state) {
  const std::string& input = Input(int(state.range(0)));
  std::string coded = Lh5::EncodeBits(input);
  // Builds the level-0 header that follows the size and checksum bytes: method, coded size,
  // original size, a 4-byte time field, attribute, level 0, a name length of 1 with the name "f",
  // and the CRC. This adds up to 23 bytes.
  std::string h = "-lh5-" + Le(std::uint32_t(coded.size()), 4) + Le(std::uint32_t(input.size()), 4) +
                  Le(0x58210000, 4) + '\x20' + '\x00' + char(1) + "f" + Le(Crc16(input), 2);
  unsigned sum = 0;
  // The header checksum is the byte sum of `h`, kept to its low 8 bits.
  for (unsigned char c : h) sum += c;
  // The archive is the header length (23), the checksum, the header, the coded stream, and a zero
  // byte that ends the archive.
  std::string archive = std::string(1, char(h.size())) + char(sum & 0xFF) + h + coded + '\0';
  std::string path = (std::filesystem::temp_directory_path() / "qc-bench-lhasa.lzh").string();
  std::ofstream(path, std::ios::binary).write(archive.data(), std::streamsize(archive.size()));
  std::string command = "lhasa pq " + path + " > /dev/null 2>&1";
  // One untimed run first, so a missing or failing lhasa skips the case instead of producing a
  // timing.
  if (std::system(command.c_str()) != 0) {
    state.SkipWithError("lhasa is not available");
    return;
  }
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("lhasa failed");
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
  state.SetLabel(state.range(0) == 0 ? "English text" : "random bytes");
  std::filesystem::remove(path);
}

void BlowfishEcb(benchmark::State& state) {
  TBlowfish bf;
  bf.SetKey("QXT805");
  // 65536 bytes is a whole number of 8-byte blocks. Each pass encrypts the previous pass's output
  // in place, and ClobberMemory forces those writes to count.
  std::string data(1 << 16, 'x');
  for (auto _ : state) {
    bf.EncryptEcb(reinterpret_cast<std::uint8_t*>(data.data()), data.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
}

void OpenSslBlowfishEcb(benchmark::State& state) {
  // Default is loaded as well because, once any provider is loaded explicitly, OpenSSL no longer
  // falls back to the default provider for fetches.
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "BF-ECB", nullptr);
  if (cipher == nullptr) {
    state.SkipWithError("OpenSSL offers no BF-ECB");
    return;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The first init only selects the cipher, so the key length can be set to 6 before the second
  // init supplies the same key TBlowfish uses.
  EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_set_key_length(ctx, 6);
  EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>("QXT805"), nullptr);
  // With padding off, each update encrypts exactly the 65536 bytes in place.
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

// Each Arg becomes state.range(0): 0 selects the text input and 1 the random bytes.
BENCHMARK(Compress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Decompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LhasaExtract)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BlowfishEcb)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenSslBlowfishEcb)->Unit(benchmark::kMicrosecond);
BENCHMARK(ScrambleUnscrambleAddress)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();

// Building and signing messages on one core: 4 KiB releases (plain text with some Latin-1, and
// HTML with its text part) built with TMessageBuilder, unsigned and signed with DKIM (2048- and
// 1024-bit keys made with openssl at start), beside libopendkim signing the same built message
// and the bare RSA-SHA256 signature of the same bytes with OpenSSL (the floor of any DKIM
// signer), and the encoders' throughput.
#include "delivery/DkimSigner.h"
#include "delivery/HeaderEncoding.h"
#include "delivery/MessageBuilder.h"
#include "delivery/QuotedPrintable.h"
#include "OpenDkimPeer.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t MessageBytes = 4096;

std::string KeyFile(int bits) {
  static const std::string folder = [] {
    char pattern[] = "/tmp/qc-bench-dkim-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  const std::string file = folder + "/key" + std::to_string(bits) + ".pem";
  if (!std::filesystem::exists(file))
    std::system(("openssl genrsa -out " + file + " " + std::to_string(bits) + " 2>/dev/null").c_str());
  return file;
}

TMessageParts Release(TBodyFormat format) {
  TMessageParts parts;
  parts.From = {"press@acme.example", "Acme B\xFCro f\xFCr Presse"};
  parts.To = {"editor@daily.example", "Jane Doe"};
  parts.Subject = "Acme er\xF6" "ffnet ein neues Werk in K\xF6ln";
  parts.Format = format;
  parts.ReturnAddress = "press@acme.example";
  // Lines until the message (both parts of an HTML one) holds about 4 KiB.
  std::vector<std::string> text;
  size_t size = format == bfPlainText ? 600 : 1100;  // about what the header block and MIME parts take
  for (int i = 0; size < MessageBytes; ++i) {
    text.push_back("Line " + std::to_string(i) + " of the release: Acme's new plant in K\xF6ln opens on Monday.");
    size += (text.back().size() + 2) * (format == bfPlainText ? 1 : 2) + (format == bfPlainText ? 0 : 9);
  }
  if (format == bfPlainText) {
    parts.Body = text;
  } else {
    for (const std::string& line : text) parts.Body.push_back("<p>" + line + "</p>");
    parts.PlainText = text;
  }
  return parts;
}

void BuildMessages(benchmark::State& state, TBodyFormat format, int keyBits) {
  TMessageBuilder builder;
  if (keyBits > 0) builder.SetSigner(TDkimSigner::FromSettings({"acme.example", "bench", KeyFile(keyBits)}));
  const TMessageParts parts = Release(format);
  size_t bytes = 0;
  for (auto _ : state) {
    TBuiltMessage message = builder.Build(parts);
    bytes += message.Text().size();
    benchmark::DoNotOptimize(message);
  }
  state.counters["messages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["message_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

void BM_BuildPlain(benchmark::State& state) { BuildMessages(state, bfPlainText, 0); }
void BM_BuildHtml(benchmark::State& state) { BuildMessages(state, bfHTML, 0); }
void BM_BuildAndSignPlain2048(benchmark::State& state) { BuildMessages(state, bfPlainText, 2048); }
void BM_BuildAndSignHtml2048(benchmark::State& state) { BuildMessages(state, bfHTML, 2048); }
void BM_BuildAndSignPlain1024(benchmark::State& state) { BuildMessages(state, bfPlainText, 1024); }

// A peer: libopendkim signing the same (unsigned) built message; it reads the key per message.
void BM_LibopendkimSignPlain2048(benchmark::State& state) {
  std::ifstream file(KeyFile(2048));
  const std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const TBuiltMessage message = TMessageBuilder().Build(Release(bfPlainText));
  for (auto _ : state) benchmark::DoNotOptimize(SignWithOpenDkim(message, pem, "acme.example", "bench"));
  state.counters["messages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The floor: OpenSSL's RSA-SHA256 signature over the same 4 KiB, key loaded once.
void BM_OpenSslRsaSha256_2048(benchmark::State& state) {
  FILE* file = std::fopen(KeyFile(2048).c_str(), "r");
  if (!file) {
    state.SkipWithError("no key");
    return;
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr),
                                                          EVP_PKEY_free);
  std::fclose(file);
  const std::string bytes = TMessageBuilder().Build(Release(bfPlainText)).Text();
  unsigned char signature[512];
  for (auto _ : state) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t length = sizeof signature;
    EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get());
    EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size());
    benchmark::DoNotOptimize(signature);
  }
  state.counters["signatures/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_QuotedPrintable(benchmark::State& state) {
  std::string text;
  for (int i = 0; text.size() < (1 << 20); ++i) text += "Caf\xE9 = caf\xE9 ";
  const std::vector<std::string> lines = TextLines({text});
  for (auto _ : state) benchmark::DoNotOptimize(QuotedPrintableLines(lines));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_EncodedSubject(benchmark::State& state) {
  const std::string subject = "Gr\xFC\xDF" "e aus K\xF6ln: Acme er\xF6" "ffnet ein neues Werk in der N\xE4he des Rheins";
  for (auto _ : state) benchmark::DoNotOptimize(UnstructuredField("Subject", subject, "iso-8859-1"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(subject.size()));
}

}  // namespace

// The machine is shared: each benchmark runs 5 times and reports the median and the maximum of
// each column; the maximum of a rate (messages/s, signatures/s, bytes_per_second) is the run
// least disturbed by other work (the time columns of that row show the slowest run instead).
double Maximum(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

#define QC_MESSAGE_BENCHMARK(name) \
  BENCHMARK(name)->Repetitions(5)->ComputeStatistics("max", Maximum)->ReportAggregatesOnly(true)

QC_MESSAGE_BENCHMARK(BM_BuildPlain);
QC_MESSAGE_BENCHMARK(BM_BuildHtml);
QC_MESSAGE_BENCHMARK(BM_BuildAndSignPlain2048);
QC_MESSAGE_BENCHMARK(BM_BuildAndSignHtml2048);
QC_MESSAGE_BENCHMARK(BM_BuildAndSignPlain1024);
QC_MESSAGE_BENCHMARK(BM_LibopendkimSignPlain2048);
QC_MESSAGE_BENCHMARK(BM_OpenSslRsaSha256_2048);
QC_MESSAGE_BENCHMARK(BM_QuotedPrintable);
QC_MESSAGE_BENCHMARK(BM_EncodedSubject);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(KeyFile(2048)).parent_path(), ignored);
  return 0;
}

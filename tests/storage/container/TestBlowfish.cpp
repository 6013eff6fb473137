// TBlowfish against OpenSSL's Blowfish (ECB, legacy provider) as a black box: random keys of
// every length and random blocks, with the two block words byte-swapped (the container stores
// them little-endian, OpenSSL big-endian), and the published test vectors treated the same way.
#include "ContainerTestData.h"

#include "storage/container/blowfish/Blowfish.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <random>

namespace {

class TOpenSslBlowfish {
public:
  TOpenSslBlowfish() {
    // Loading the legacy provider explicitly stops OpenSSL from loading the default one on its
    // own, so both are loaded.
    fLegacy = OSSL_PROVIDER_load(nullptr, "legacy");
    fDefault = OSSL_PROVIDER_load(nullptr, "default");
    // The fetch yields null when no loaded provider offers BF-ECB; Available reports this.
    fCipher = EVP_CIPHER_fetch(nullptr, "BF-ECB", nullptr);
  }
  ~TOpenSslBlowfish() {
    EVP_CIPHER_free(fCipher);
    if (fLegacy) OSSL_PROVIDER_unload(fLegacy);
    if (fDefault) OSSL_PROVIDER_unload(fDefault);
  }
  bool Available() const { return fCipher != nullptr; }

  // Enciphers whole blocks of big-endian words.
  std::string Encrypt(const std::string& key, const std::string& data) const {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The first call only picks the cipher. The key length has to be set before the key is passed
    // in the second call, because Blowfish keys vary in length.
    EVP_EncryptInit_ex(ctx, fCipher, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_set_key_length(ctx, int(key.size()));
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr);
    // With padding off and no final call, the output is just the whole blocks EncryptUpdate
    // returns; n says how many bytes that is.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::string out(data.size(), '\0');
    int n = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
    EVP_CIPHER_CTX_free(ctx);
    out.resize(std::size_t(n));
    return out;
  }

private:
  OSSL_PROVIDER* fLegacy = nullptr;
  OSSL_PROVIDER* fDefault = nullptr;
  EVP_CIPHER* fCipher = nullptr;
};

// Reverses the bytes of each 32-bit word: little-endian block words <-> big-endian ones.
std::string SwapWords(std::string s) {
  // A last piece shorter than 4 bytes is left as it is.
  for (std::size_t i = 0; i + 4 <= s.size(); i += 4) {
    std::swap(s[i], s[i + 3]);
    std::swap(s[i + 1], s[i + 2]);
  }
  return s;
}

std::string FromHex(const std::string& hex) {
  std::string out;
  // An odd last hex digit is ignored.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string Encrypt(const std::string& key, std::string data) {
  TBlowfish bf;
  bf.SetKey(key);
  // The block words are read as little-endian, the container's order, so comparing with big-endian
  // values needs SwapWords on both sides.
  bf.EncryptEcb(reinterpret_cast<std::uint8_t*>(data.data()), data.size());
  return data;
}

}  // namespace

TEST(Blowfish, PublishedVectorsWithSwappedWords) {
  struct TVector {
    const char *Key, *Plain, *Cipher;
  };
  const TVector vectors[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
  };
  TOpenSslBlowfish peer;
  ASSERT_TRUE(peer.Available()) << "OpenSSL's legacy provider offers no BF-ECB";
  for (const TVector& v : vectors) {
    std::string key = FromHex(v.Key), plain = FromHex(v.Plain), cipher = FromHex(v.Cipher);
    // Each vector is checked against both implementations. A mismatch therefore shows which one
    // departs from the published values.
    EXPECT_EQ(SwapWords(Encrypt(key, SwapWords(plain))), cipher) << v.Key;
    EXPECT_EQ(peer.Encrypt(key, plain), cipher) << v.Key;
  }
}

TEST(Blowfish, AgreesWithOpenSslOnRandomKeysAndBlocks) {
  TOpenSslBlowfish peer;
  ASSERT_TRUE(peer.Available()) << "OpenSSL's legacy provider offers no BF-ECB";
  std::mt19937 rng(2024);
  int compared = 0;
  for (int round = 0; round < 400; ++round) {
    // Rounds 0 to 254 try every key length from 1 to 255; the remaining rounds take lengths 1 to
    // 72 at random.
    std::size_t keyLength = round < 255 ? std::size_t(round + 1) : 1 + rng() % 72;
    std::string key = ContainerTest::RandomBytes(keyLength, rng());
    std::string blocks = ContainerTest::RandomBytes(8 * (1 + rng() % 8), rng());
    TBlowfish bf;
    // Skipped rounds are tolerated up to the limit below: more than 390 of the 400 must be
    // compared.
    if (!bf.SetKey(key)) continue;  // a weak key is refused here; OpenSSL has no such rule
    std::string mine = blocks;
    bf.EncryptEcb(reinterpret_cast<std::uint8_t*>(mine.data()), mine.size());
    // OpenSSL takes at most 72 key bytes, as the cyclic combination does.
    std::string peerKey = key.substr(0, 72);
    ASSERT_EQ(SwapWords(peer.Encrypt(peerKey, SwapWords(blocks))), mine) << "key length " << keyLength;
    // Deciphering must restore the original blocks exactly.
    bf.DecryptEcb(reinterpret_cast<std::uint8_t*>(mine.data()), mine.size());
    ASSERT_EQ(mine, blocks);
    ++compared;
  }
  EXPECT_GT(compared, 390);
}

TEST(Blowfish, EmptyAndWeakKeysLeaveDataUnchanged) {
  std::string data = "8 bytes!tail";
  // Both keys are refused, and enciphering with a refused key must leave the data as it was.
  for (const std::string key : {"", "weak50582"}) {
    TBlowfish bf;
    EXPECT_FALSE(bf.SetKey(key));
    std::string copy = data;
    bf.EncryptEcb(reinterpret_cast<std::uint8_t*>(copy.data()), copy.size());
    EXPECT_EQ(copy, data);
  }
  std::string enciphered = Encrypt("QXT805", data);
  EXPECT_NE(enciphered.substr(0, 8), data.substr(0, 8));
  EXPECT_EQ(enciphered.substr(8), "tail") << "a tail shorter than a block is kept";
}

// TBlowfish: the 64-bit block cipher with 16 rounds, in electronic-codebook mode, for the stream
// container. A block's 8 bytes are two little-endian 32-bit words (left = bytes 0..3). A key whose
// expanded S-boxes hold a repeated entry is weak: it is refused and leaves data unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

class TBlowfish {
public:
  // Expands `key` (its bytes, repeated cyclically over the 72 bytes of the P-array; any length
  // from 1 on, bytes past the 72nd have no effect). Returns false for an empty or weak key, which
  // then enciphers and deciphers as the identity.
  bool SetKey(std::string_view key);
  bool Usable() const { return fUsable; }

  void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const;
  void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const;

  // Transform every whole 8-byte block of `data` in place; a tail shorter than 8 bytes is kept.
  void EncryptEcb(std::uint8_t* data, std::size_t size) const;
  void DecryptEcb(std::uint8_t* data, std::size_t size) const;

private:
  std::uint32_t F(std::uint32_t x) const {
    return ((fS[0][x >> 24] + fS[1][(x >> 16) & 0xFF]) ^ fS[2][(x >> 8) & 0xFF]) + fS[3][x & 0xFF];
  }
  bool HasRepeatedSBoxEntry() const;

  std::array<std::uint32_t, 18> fP{};
  std::array<std::array<std::uint32_t, 256>, 4> fS{};
  bool fUsable = false;
};

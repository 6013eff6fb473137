// TBlowfish: key expansion, weak-key check and the ECB block transforms; see Blowfish.h.
#include "storage/container/blowfish/Blowfish.h"

#include "storage/container/blowfish/BlowfishTables.h"

#include "core/LittleEndian.h"

#include <algorithm>
#include <cstring>

bool TBlowfish::SetKey(std::string_view key) {
  // Each expansion starts from the pi tables, so the previous key leaves no trace. While fUsable
  // is false, the ECB calls leave data unchanged.
  std::memcpy(fP.data(), kPiP, sizeof kPiP);
  std::memcpy(fS.data(), kPiS, sizeof kPiS);
  fUsable = false;
  if (key.empty()) return false;

  std::size_t k = 0;
  for (std::uint32_t& word : fP) {
    std::uint32_t material = 0;
    for (int b = 0; b < 4; ++b) {
      // Key bytes are packed big-endian and wrap around: key "ab" gives 0x61626162 for every P
      // word.
      material = (material << 8) | std::uint8_t(key[k]);
      k = (k + 1) % key.size();
    }
    word ^= material;
  }

  // The zero block is enciphered again and again, each result replacing the next two words and
  // feeding the next encryption: 9 encryptions for fP and 512 for the S-boxes.
  std::uint32_t left = 0, right = 0;
  for (std::size_t i = 0; i < fP.size(); i += 2) {
    EncryptBlock(left, right);
    fP[i] = left;
    fP[i + 1] = right;
  }
  for (auto& box : fS) {
    for (std::size_t i = 0; i < box.size(); i += 2) {
      EncryptBlock(left, right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
  // The key is weak when any one S-box holds a repeated entry; a sorted copy puts equal entries
  // next to each other.
  fUsable = !HasRepeatedSBoxEntry();
  return fUsable;
}

bool TBlowfish::HasRepeatedSBoxEntry() const {
  for (const auto& box : fS) {
    std::array<std::uint32_t, 256> sorted = box;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return true;
  }
  return false;
}

void TBlowfish::EncryptBlock(std::uint32_t& left, std::uint32_t& right) const {
  std::uint32_t l = left, r = right;
  for (int i = 0; i < 16; i += 2) {
    // Each pass does two rounds, each half taking F of the other, so no swap is needed; the final
    // swap is folded into the output.
    l ^= fP[i];
    r ^= F(l);
    r ^= fP[i + 1];
    l ^= F(r);
  }
  left = r ^ fP[17];
  right = l ^ fP[16];
}

void TBlowfish::DecryptBlock(std::uint32_t& left, std::uint32_t& right) const {
  std::uint32_t l = left, r = right;
  // The same rounds with the P-array walked backwards, fP[17] down to fP[2], with fP[0] and fP[1]
  // applied last.
  for (int i = 17; i > 1; i -= 2) {
    l ^= fP[i];
    r ^= F(l);
    r ^= fP[i - 1];
    l ^= F(r);
  }
  left = r ^ fP[0];
  right = l ^ fP[1];
}

void TBlowfish::EncryptEcb(std::uint8_t* data, std::size_t size) const {
  if (!fUsable) return;
  // The loop stops before a tail shorter than 8 bytes, which stays as it is.
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    std::uint32_t l = LittleEndian::Load<std::uint32_t>(data + i),
                  r = LittleEndian::Load<std::uint32_t>(data + i + 4);
    EncryptBlock(l, r);
    LittleEndian::Store<std::uint32_t>(data + i, l);
    LittleEndian::Store<std::uint32_t>(data + i + 4, r);
  }
}

void TBlowfish::DecryptEcb(std::uint8_t* data, std::size_t size) const {
  if (!fUsable) return;
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    std::uint32_t l = LittleEndian::Load<std::uint32_t>(data + i),
                  r = LittleEndian::Load<std::uint32_t>(data + i + 4);
    DecryptBlock(l, r);
    LittleEndian::Store<std::uint32_t>(data + i, l);
    LittleEndian::Store<std::uint32_t>(data + i + 4, r);
  }
}

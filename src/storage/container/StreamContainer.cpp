// THKStreams and the text scrambling built on it; see StreamContainer.h.
#include "storage/container/StreamContainer.h"

#include "storage/container/blowfish/Blowfish.h"
#include "storage/container/ContainerErrors.h"
#include "storage/container/DecimalText.h"
#include "storage/container/lh5/Lh5Codec.h"

#include "core/Errors.h"
#include "core/LittleEndian.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

namespace {

constexpr char kCompressedMarker = 0x26;  // '&'
constexpr char kEncipheredMarker = 0x2A;  // '*'
constexpr char kPlainMarker = 0x20;       // ' '
constexpr char kSignature[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const char* const kFileIsCorrupt = "File is corrupt.";
// A scrambled value is a password or an address: a body declaring more is no scrambled text.
constexpr std::size_t kMaxScrambledPayload = 1u << 20;

// Names compare with Latin-1 letters folded to lower case.
unsigned char FoldCase(unsigned char c) {
  // 0xC0..0xDE are the Latin-1 capitals; 0xD7 in that range is the multiplication sign, which has
  // no lower case.
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  return c;
}

int CompareNames(const std::string& a, const std::string& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = FoldCase(std::uint8_t(a[i])), y = FoldCase(std::uint8_t(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // When the common bytes match, the shorter name sorts first, e.g. "ab" before "ABC".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Reads one little-endian size field of the payload.
template <LittleEndian::Value T>
T ReadField(TMemoryStream& in) {
  std::uint8_t bytes[sizeof(T)] = {};
  // Throws EStreamReadError when fewer than sizeof(T) bytes remain, so a cut payload fails instead
  // of yielding a made-up size.
  in.ReadBuffer(bytes, sizeof bytes);
  return LittleEndian::Load<T>(bytes);
}

// Key schedules of the last few keys of this thread: expanding a key costs 521 block
// encryptions, and the program uses the same two keys again and again.
const TBlowfish& CipherFor(const std::string& key) {
  struct TSlot {
    std::string Key;
    TBlowfish Cipher;
    bool Used = false;
  };
  thread_local std::array<TSlot, 4> slots;
  thread_local std::size_t nextSlot = 0;
  // A hit returns the stored schedule. A miss overwrites the slots in turn, so a returned
  // reference stays valid on this thread until the fourth later miss.
  for (TSlot& slot : slots)
    if (slot.Used && slot.Key == key) return slot.Cipher;
  TSlot& slot = slots[nextSlot];
  nextSlot = (nextSlot + 1) % slots.size();
  slot.Key = key;
  slot.Cipher.SetKey(key);
  slot.Used = true;
  return slot.Cipher;
}

// Padding: n = 8 - ((size + 1) mod 8) bytes of 0x01, then the byte n.
void PadAndEncipher(std::string& data, const std::string& key) {
  if (data.empty()) return;
  // n is 1..8, so the result is whole blocks: 13 bytes get two 0x01 bytes and the byte 2 (16 in
  // all), and 7 bytes get eight 0x01 bytes and the byte 8 (16).
  std::size_t n = 8 - ((data.size() + 1) % 8);
  data.append(n, '\x01');
  data.push_back(char(n));
  CipherFor(key).EncryptEcb(reinterpret_cast<std::uint8_t*>(data.data()), data.size());
}

// False when the padding cannot be removed.
bool DecipherAndUnpad(std::string& data, const std::string& key) {
  // Only whole blocks are deciphered. The last byte then gives the padding count, and only that
  // count is checked against the size.
  CipherFor(key).DecryptEcb(reinterpret_cast<std::uint8_t*>(data.data()), data.size());
  if (data.empty()) return false;
  std::size_t n = std::uint8_t(data.back());
  if (n + 1 > data.size()) return false;
  data.resize(data.size() - n - 1);
  return true;
}

bool StartsWithSignature(std::string_view bytes) {
  return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

}  // namespace

const THKStreams::TEntry* THKStreams::Find(const std::string& name) const {
  // Binary search, correct only while fEntries stays sorted by CompareNames; Ensure inserts so
  // that it does.
  auto it = std::lower_bound(fEntries.begin(), fEntries.end(), name,
                             [](const TEntry& e, const std::string& n) { return CompareNames(e.Name, n) < 0; });
  if (it == fEntries.end() || CompareNames(it->Name, name) != 0) return nullptr;
  return &*it;
}

THKStreams::TEntry* THKStreams::Find(const std::string& name) {
  return const_cast<TEntry*>(static_cast<const THKStreams*>(this)->Find(name));
}

TMemoryStream& THKStreams::Ensure(const std::string& name) {
  auto it = std::lower_bound(fEntries.begin(), fEntries.end(), name,
                             [](const TEntry& e, const std::string& n) { return CompareNames(e.Name, n) < 0; });
  if (it != fEntries.end() && CompareNames(it->Name, name) == 0) return *it->Data;
  // Inserting at the lower bound keeps the order; the name keeps the letter case it was first
  // given.
  it = fEntries.insert(it, TEntry{name, std::make_unique<TMemoryStream>()});
  return *it->Data;
}

void THKStreams::AddStream(const std::string& name, const TMemoryStream* source) {
  // An entry that already exists under this name, in any letter case, is left unchanged; the
  // source's whole content is copied, whatever its position.
  if (name.empty() || source == nullptr || Find(name) != nullptr) return;
  TMemoryStream& entry = Ensure(name);
  entry.Write(source->Bytes());
  entry.SetPosition(0);
}

void THKStreams::AddEmpty(const std::string& name) {
  if (name.empty() || Find(name) != nullptr) return;
  Ensure(name);
}

void THKStreams::ExtractStream(const std::string& name, TMemoryStream& destination) {
  // Appends at destination's current position; destination is rewound even when no entry has this
  // name.
  if (const TEntry* entry = Find(name)) destination.Write(entry->Data->Bytes());
  destination.SetPosition(0);
}

TMemoryStream& THKStreams::GetStream(const std::string& name) {
  TEntry* entry = Find(name);
  if (entry == nullptr) throw EEntryIndexError("List index out of bounds (-1)");
  return *entry->Data;
}

std::string THKStreams::ReadString(const std::string& name) const {
  const TEntry* entry = Find(name);
  // The whole content, whatever the entry's position.
  return entry != nullptr ? entry->Data->Bytes() : std::string();
}

void THKStreams::WriteString(const std::string& name, const std::string& value) {
  if (name.empty()) return;
  TMemoryStream& entry = Ensure(name);
  // Ensure may return an entry with old content; clearing it makes the value replace that content
  // rather than overwrite a prefix.
  entry.Clear();
  entry.Write(value);
  entry.SetPosition(0);
}

bool THKStreams::ReadBool(const std::string& name) const {
  const TEntry* entry = Find(name);
  if (entry == nullptr || entry->Data->Size() < 4) return false;
  // Only four leading 0xFF bytes mean true; any other first four bytes, a shorter entry or a
  // missing one mean false.
  return std::memcmp(entry->Data->Bytes().data(), "\xFF\xFF\xFF\xFF", 4) == 0;
}

void THKStreams::WriteBool(const std::string& name, bool value) {
  WriteString(name, value ? std::string(4, '\xFF') : std::string(4, '\0'));
}

double THKStreams::ReadFloat(const std::string& name) const {
  const TEntry* entry = Find(name);
  if (entry == nullptr) return 0;
  const std::string& text = entry->Data->Bytes();
  // Parsed with the current separator: "1,5" written where it is ',' fails where it is '.',
  // because the ',' ends the digits and leaves text over.
  std::optional<double> value = ParseDecimal(text, UserDecimalSeparator());
  if (!value) throw EFloatTextError("'" + text + "' is not a valid floating point value");
  return *value;
}

void THKStreams::WriteFloat(const std::string& name, double value) {
  WriteString(name, FormatDecimal(value, UserDecimalSeparator()));
}

std::vector<std::string> THKStreams::Names() const {
  std::vector<std::string> names;
  for (const TEntry& e : fEntries) names.push_back(e.Name);
  return names;
}

// Fails with EEntryTooLarge for a name or content whose length does not fit its size field, which
// would otherwise be written cut and make the whole body unreadable.
std::string THKStreams::BuildPayload() const {
  // Layout, all little-endian: the 8-byte signature, the 32-bit entry count, then for each entry a
  // 16-bit name length, the name, a 32-bit content length and the content.
  std::string payload(kSignature, sizeof kSignature);
  LittleEndian::Append(payload, std::uint32_t(fEntries.size()));
  for (const TEntry& e : fEntries) {
    // The content limit is the largest positive int32 because ReadPayload reads that field signed
    // and refuses negative lengths.
    if (e.Name.size() > 0xFFFF || e.Data->Size() > 0x7FFFFFFF) throw EEntryTooLarge("Entry too large: " + e.Name.substr(0, 40));
    LittleEndian::Append(payload, std::uint16_t(e.Name.size()));
    payload += e.Name;
    LittleEndian::Append(payload, std::uint32_t(e.Data->Size()));
    payload += e.Data->Bytes();
  }
  return payload;
}

void THKStreams::SaveToStream(TMemoryStream& destination) {
  // Without a key the body is stored plain and marked that way, even when Encrypted is set.
  bool encipher = Encrypted && !Key.empty();
  char markers[2] = {Compressed ? kCompressedMarker : kPlainMarker, encipher ? kEncipheredMarker : kPlainMarker};
  destination.Write(markers, 2);
  TMemoryStream payload(BuildPayload());
  std::string body;
  if (Compressed) {
    TMemoryStream packed;
    Lh5::Compress(payload, packed);
    body = packed.Bytes();
  } else {
    body = payload.Bytes();
  }
  // Compression comes before enciphering, and LoadFromStream undoes them in the opposite order.
  if (encipher) PadAndEncipher(body, Key);
  destination.Write(body);
}

void THKStreams::FailCorrupt() {
  // The handler runs before the throw and sees whatever state the failed load left.
  if (OnCorrupt) OnCorrupt(*this);
  throw ECorruptFile(kFileIsCorrupt);
}

// Entries in stored order; a name already read (letter case ignored) or an empty name is
// dropped. A payload shorter than its sizes claim fails with a read error, keeping what was read.
void THKStreams::ReadPayload(TMemoryStream& payload) {
  payload.SetPosition(sizeof kSignature);
  // The previous entries are gone even when reading fails partway.
  fEntries.clear();
  std::int32_t count = ReadField<std::int32_t>(payload);
  // A negative count reads no entries.
  for (std::int32_t i = 0; i < count; ++i) {
    std::string name(ReadField<std::uint16_t>(payload), '\0');
    payload.ReadBuffer(name.data(), name.size());
    std::int32_t size = ReadField<std::int32_t>(payload);
    if (size < 0) throw EStreamReadError();
    // The declared size is bounded by the bytes left before allocating, so a huge length in a
    // short payload fails without allocating it.
    std::string data(std::min<std::size_t>(std::size_t(size), payload.Remaining().size()), '\0');
    if (data.size() != std::size_t(size)) throw EStreamReadError();
    payload.ReadBuffer(data.data(), data.size());
    // A dropped entry has still been read in full above, which keeps the following fields in step.
    if (name.empty() || Find(name) != nullptr) continue;
    Ensure(name).Write(data);
    // Write left the position at the end; it is rewound as in AddStream.
    Find(name)->Data->SetPosition(0);
  }
}

void THKStreams::LoadFromStream(TMemoryStream& source) {
  // The whole source is read from its start whatever its position, and its position is left at its
  // end.
  source.SetPosition(0);
  std::string_view all = source.Remaining();
  if (all.size() < 2) FailCorrupt();
  // Any first byte but '&' means uncompressed, and any second byte but '*' means not enciphered;
  // no marker value is refused.
  const bool compressed = all[0] == kCompressedMarker;
  const bool enciphered = all[1] == kEncipheredMarker;
  std::string buffer(all.substr(2));
  source.SetPosition(source.Size());
  std::string key = Key;

  if (enciphered) {
    // A key from the handler replaces Key for this load. An empty key, or padding that cannot be
    // removed, counts as corrupt.
    if (OnAskForKey) key = OnAskForKey(*this);
    if (key.empty() || !DecipherAndUnpad(buffer, key)) FailCorrupt();
  }
  if (!compressed && !StartsWithSignature(buffer)) FailCorrupt();
  if (compressed) {
    // MaxPayload 0 means the codec's own limit.
    std::size_t limit = MaxPayload != 0 ? MaxPayload : Lh5::MaxDecodedLength();
    try {
      // A codec failure or an allocation failure becomes "File is corrupt." after OnCorrupt runs.
      buffer = Lh5::Decompressed(buffer, limit);
    } catch (const ECorruptFile&) {
      FailCorrupt();
    } catch (const std::bad_alloc&) {
      FailCorrupt();
    }
  }
  if (!StartsWithSignature(buffer)) FailCorrupt();

  TMemoryStream payload(std::move(buffer));
  try {
    // EStreamReadError from a cut payload is not caught here, so it reaches the caller with the
    // entries read so far kept.
    ReadPayload(payload);
  } catch (const std::bad_alloc&) {
    FailCorrupt();
  }
  // Key and both flags change only after a complete load, so a later save writes the body the way
  // it was read.
  Key = key;
  Compressed = compressed;
  Encrypted = enciphered;
}

void THKStreams::LoadFromFile(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  if (!file) throw EFileError("Cannot open file " + fileName);
  // Reads the whole file; bad() reports a read failure, since reaching eof is expected.
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw EFileError("Cannot open file " + fileName);
  TMemoryStream stream(std::move(bytes));
  LoadFromStream(stream);
}

// The body is built completely before the file is touched, so a failure while building it
// leaves the previous file as it was.
void THKStreams::SaveToFile(const std::string& fileName) {
  TMemoryStream body;
  SaveToStream(body);
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  if (!file) throw EFileError("Cannot create file " + fileName);
  file.write(body.Bytes().data(), std::streamsize(body.Size()));
  // Flushing first makes a failed write show in the state checked next.
  file.flush();
  if (!file) throw EFileError("Cannot create file " + fileName);
}

std::string ScrambleText(const std::string& key, const std::string& text) {
  THKStreams container;
  // Both flags are set, but with an empty key SaveToStream writes a compressed body marked not
  // enciphered.
  container.Compressed = true;
  container.Encrypted = true;
  container.Key = key;
  container.WriteString(key, text);
  TMemoryStream body;
  container.SaveToStream(body);
  return body.Bytes();
}

std::string UnscrambleText(const std::string& key, const std::string& bytes) {
  if (bytes.empty()) return {};
  THKStreams container;
  container.Key = key;
  // Limits the declared uncompressed length to 1 MiB, so foreign bytes cannot make decompression
  // allocate far more.
  container.MaxPayload = kMaxScrambledPayload;
  TMemoryStream body(bytes);
  try {
    container.LoadFromStream(body);
  } catch (const EStreamReadError&) {
    // A well-formed start with entries cut short is no scrambled text either.
    throw ECorruptFile(kFileIsCorrupt);
  }
  // A container without an entry named after the key gives an empty string, not an error.
  return container.ReadString(key);
}

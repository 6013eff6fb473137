// THKStreams: named byte entries (names unique without regard to letter case, kept sorted) saved
// as one body — two marker bytes, then the payload, compressed (-lh5-) and enciphered (Blowfish)
// when the markers say so — and read back. ScrambleText/UnscrambleText keep one text as the body
// of a one-entry container named after the key. The format is written down in
// docs/container-format.md.
#pragma once

#include "storage/container/ByteStream.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class THKStreams {
public:
  bool Compressed = true;
  bool Encrypted = false;
  std::string Key;
  // When set, supplies the key for reading an enciphered body instead of Key.
  std::function<std::string(THKStreams&)> OnAskForKey;
  // Called just before a load fails with "File is corrupt.".
  std::function<void(THKStreams&)> OnCorrupt;
  // When not 0, a compressed body declaring a longer payload is corrupt.
  std::size_t MaxPayload = 0;

  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);
  void LoadFromStream(TMemoryStream& source);
  void SaveToStream(TMemoryStream& destination);

  void Clear() { fEntries.clear(); }
  void AddStream(const std::string& name, const TMemoryStream* source);
  void AddEmpty(const std::string& name);
  void ExtractStream(const std::string& name, TMemoryStream& destination);
  TMemoryStream& GetStream(const std::string& name);

  std::string ReadString(const std::string& name) const;
  void WriteString(const std::string& name, const std::string& value);
  bool ReadBool(const std::string& name) const;
  void WriteBool(const std::string& name, bool value);
  double ReadFloat(const std::string& name) const;
  void WriteFloat(const std::string& name, double value);

  // Whether an entry of this name (without regard to letter case) is held.
  bool Contains(const std::string& name) const { return Find(name) != nullptr; }
  int Count() const { return int(fEntries.size()); }
  // Entry names in the stored order.
  std::vector<std::string> Names() const;

private:
  struct TEntry {
    std::string Name;
    std::unique_ptr<TMemoryStream> Data;
  };

  const TEntry* Find(const std::string& name) const;
  TEntry* Find(const std::string& name);
  // The entry of `name`, created empty when missing (`name` must not be empty).
  TMemoryStream& Ensure(const std::string& name);
  std::string BuildPayload() const;
  void ReadPayload(TMemoryStream& payload);
  [[noreturn]] void FailCorrupt();

  std::vector<TEntry> fEntries;  // sorted by case-folded name
};

std::string ScrambleText(const std::string& key, const std::string& text);
// Fails with "File is corrupt." (ECorruptFile) for bytes that are no container made with `key`.
std::string UnscrambleText(const std::string& key, const std::string& bytes);

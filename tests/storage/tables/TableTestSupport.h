// Helpers for the table tests: record images built field by field, and problem lists as text;
// the temporary folder is support/TempFolder.h.
#pragma once

#include "storage/tables/TableCreator.h"
#include "storage/tables/TableEngine.h"
#include "core/LittleEndian.h"
#include "support/TempFolder.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A record image for an engine table, written field by field.
class TRecordImage {
public:
  // Starts all zero, so every field reads as null until set: byte number `field` of the image is
  // that field's presence flag (1 set, 0 null), and the value sits at the field's own offset.
  explicit TRecordImage(const TmtbDBEng& engine)
      : m_def(&engine.Definition()), m_bytes(size_t(engine.Definition().recordLength), 0) {}
  // Copies exactly recordLength bytes from `bytes`, so the source must hold at least that many;
  // only a pointer to `def` is kept, so the definition must outlive the image.
  TRecordImage(const TTableDefinition& def, const uint8_t* bytes)
      : m_def(&def), m_bytes(bytes, bytes + def.recordLength) {}

  // Each setter returns *this so images can be built in one expression, as in
  // TRecordImage(engine).Int(0, 1).Text(1, "one").Data().
  TRecordImage& Int(int field, int32_t value) {
    m_bytes[size_t(field)] = 1;
    LittleEndian::Store<int32_t>(At(field), value);
    return *this;
  }
  TRecordImage& Text(int field, const std::string& text) {
    const TFieldDescriptor& f = m_def->fields[size_t(field)];
    // The whole field is cleared first, so a shorter text never leaves bytes of an earlier, longer
    // one behind.
    std::memset(At(field), 0, size_t(f.size));
    if (text.empty()) {
      m_bytes[size_t(field)] = 0;
      return *this;
    }
    m_bytes[size_t(field)] = 1;
    // At most size - 1 bytes are copied, keeping a terminating zero: in a field of size 6,
    // "abcdefghijklmno" is stored as "abcde". A size of 0 copies nothing.
    std::memcpy(At(field), text.data(), std::min(text.size(), size_t(std::max(0, f.size - 1))));
    return *this;
  }
  TRecordImage& Float(int field, double value) {
    m_bytes[size_t(field)] = 1;
    LittleEndian::Store<double>(At(field), value);
    return *this;
  }
  TRecordImage& Null(int field) {
    m_bytes[size_t(field)] = 0;
    std::memset(At(field), 0, size_t(m_def->fields[size_t(field)].size));
    return *this;
  }
  // Reads the stored bytes without looking at the presence flag, so a null field reads as whatever
  // its bytes hold (0 in a fresh image).
  int32_t GetInt(int field) const { return LittleEndian::Load<int32_t>(m_bytes.data() + Offset(field)); }
  std::string GetText(int field) const {
    if (!m_bytes[size_t(field)]) return {};
    const char* p = reinterpret_cast<const char*>(m_bytes.data() + Offset(field));
    // Stops at the first zero byte or after size - 1 bytes, the most Text ever writes.
    return std::string(p, strnlen(p, size_t(m_def->fields[size_t(field)].size - 1)));
  }
  bool IsNull(int field) const { return m_bytes[size_t(field)] == 0; }
  uint8_t* Data() { return m_bytes.data(); }

private:
  size_t Offset(int field) const { return size_t(m_def->fields[size_t(field)].offset); }
  uint8_t* At(int field) { return m_bytes.data() + Offset(field); }
  const TTableDefinition* m_def;
  std::vector<uint8_t> m_bytes;
};

// Puts a newline after each problem, so the list reads one per line in an assertion message; an
// empty list gives an empty string.
inline std::string JoinProblems(const std::vector<std::string>& problems) {
  std::string out;
  for (const std::string& p : problems) out += p + "\n";
  return out;
}

// Reading and writing definition files. A definition that passes Read keeps every field inside
// the record, every key field number valid, and the record long enough for a free-slot link.
#include "storage/tables/TableDefinition.h"

#include "storage/tables/Real48.h"
#include "core/LittleEndian.h"
#include "storage/tables/TableErrors.h"
#include "storage/tables/TableFile.h"

#include <cmath>
#include <cstring>

namespace {

// Read refuses records longer than this, although MakeDefinition already stops at 65535.
constexpr int kMaxRecordLength = 1 << 20;

[[noreturn]] void Reject(const std::string& why) { throw EMiniTbDBError(why); }

// Scales a 6-byte real and truncates it toward zero. It first nudges the value by 1e-9 away from
// zero, so 2.9999999995 becomes 3. NaN or a magnitude of 1e9 or more gives 0.
int TruncatedReal(const uint8_t* bytes, double scale) {
  double v = Real48ToDouble(bytes) * scale;
  if (!(v > -1e9 && v < 1e9)) return 0;
  return int(std::trunc(v + (v >= 0 ? 1e-9 : -1e-9)));
}

// Reads a length-prefixed text: the byte at offset holds the length and the characters follow. A
// length above maxLength is refused.
std::string ShortString(const uint8_t* block, int offset, int maxLength) {
  int length = block[offset];
  if (length > maxLength) Reject("Definition text too long");
  return std::string(reinterpret_cast<const char*>(block + offset + 1), size_t(length));
}

// Text longer than maxLength is cut without notice. For example, a 70-character field name is
// stored as its first 64 characters.
void PutShortString(uint8_t* block, int offset, const std::string& text, size_t maxLength) {
  size_t length = std::min(text.size(), maxLength);
  block[offset] = uint8_t(length);
  std::memcpy(block + offset + 1, text.data(), length);
}

// Layout of a field block: name at 0, type letter at 65, and size and offset at 320 and 324. Size
// and offset are 16-bit and read as unsigned, so they range over 0..65535. Flags are at 332 to
// 344, with texts at 128, 192 and 256. Attributes exist only from version 2.0; older files leave
// them false.
TFieldDescriptor ReadField(const uint8_t* b, bool attributes, int recordLength) {
  TFieldDescriptor f;
  f.name = ShortString(b, 0, 64);
  f.type = char(b[65]);
  f.size = uint16_t(LittleEndian::Load<int16_t>(b + 320));
  f.offset = uint16_t(LittleEndian::Load<int16_t>(b + 324));
  if (f.size < 1 || f.offset + f.size > recordLength) Reject("Field outside the record");
  // Strings and unknown types have width 0, so for them only the size of at least 1 applies.
  if (f.size < FixedWidthOfType(f.type)) Reject("Field narrower than its type");
  if (attributes) {
    f.required = LittleEndian::Load<int32_t>(b + 332) != 0;
    f.hasDefault = LittleEndian::Load<int32_t>(b + 336) != 0;
    f.hasMinimum = LittleEndian::Load<int32_t>(b + 340) != 0;
    f.hasMaximum = LittleEndian::Load<int32_t>(b + 344) != 0;
    if (f.hasDefault) f.defaultText = ShortString(b, 128, 63);
    if (f.hasMinimum) f.minimumText = ShortString(b, 192, 63);
    if (f.hasMaximum) f.maximumText = ShortString(b, 256, 63);
  }
  return f;
}

// The key count is at 320 and field numbers at 324 in 4-byte steps, ending before the options real
// at 400. Options exist from version 4.0. Masking with 7 keeps only the three known option bits.
TIndexDescriptor ReadIndex(const uint8_t* b, bool options, int fieldCount) {
  TIndexDescriptor ix;
  ix.name = ShortString(b, 0, 255);
  int k = LittleEndian::Load<int32_t>(b + 320);
  if (k < 1 || k > kMaxKeyFields) Reject("Invalid number of key fields");
  for (int i = 0; i < k; ++i) {
    int field = LittleEndian::Load<int32_t>(b + 324 + 4 * i);
    if (field < 0 || field >= fieldCount) Reject(TableMessages::kInvalidFieldNumber);
    ix.keyFields.push_back(field);
  }
  if (options) ix.options = TruncatedReal(b + 400, 1.0) & 7;
  return ix;
}

}  // namespace

// Strings ('S') and unknown letters give 0, since their width comes from the definition.
int FixedWidthOfType(char type) {
  switch (type) {
    case 'A': case 'I': case 'M': case 'E': case 'G': case 'L': return 4;
    case 'B': return 2;
    case 'C': case 'D': case 'F': return 8;
    case 'R': return 6;
    default: return 0;
  }
}

bool IsBlobType(char type) { return type == 'M' || type == 'E' || type == 'G' || type == 'L'; }

// The 1e-9 nudge makes a version read back as 4.99999999999 still give 50. NaN or out-of-range
// values give 0.
int TTableDefinition::Level() const {
  double v = version * 10.0;
  if (!(v > -1e9 && v < 1e9)) return 0;
  return int(std::trunc(v + 1e-9));
}

// Blocks are 520 bytes: the header at 0, field i at 520*(1+i), and index i after all fields.
// Example: with 3 fields, index 0 starts at 520*4 = 2080.
TTableDefinition TTableDefinition::Read(const TTableFile& file) {
  uint8_t header[kDefinitionBlockSize];
  if (!file.ReadAt(0, header, sizeof header)) Reject("Definition header unreadable");
  TTableDefinition def;
  int fieldCount = LittleEndian::Load<int32_t>(header + 320);
  int indexCount = LittleEndian::Load<int32_t>(header + 324);
  if (fieldCount > kMaxFields) Reject(TableMessages::kTooManyFields);
  if (indexCount > kMaxIndexes) Reject(TableMessages::kTooManyIndexes);
  if (fieldCount < 1 || indexCount < 1) Reject("Definition without fields or indexes");
  def.recordLength = LittleEndian::Load<int32_t>(header + 328);
  // At least 8 bytes, and never fewer than one presence byte per field.
  if (def.recordLength < std::max(8, fieldCount) || def.recordLength > kMaxRecordLength) {
    Reject("Invalid record length");
  }
  def.hasBlobs = LittleEndian::Load<int32_t>(header + 332) != 0;
  def.version = Real48ToDouble(header + 418);
  bool attributes = def.version >= 2.0;
  bool options = def.version >= 4.0;
  uint8_t block[kDefinitionBlockSize];
  for (int i = 0; i < fieldCount; ++i) {
    if (!file.ReadAt(int64_t(kDefinitionBlockSize) * (1 + i), block, sizeof block)) {
      Reject("Field descriptor unreadable");
    }
    def.fields.push_back(ReadField(block, attributes, def.recordLength));
  }
  for (int i = 0; i < indexCount; ++i) {
    if (!file.ReadAt(int64_t(kDefinitionBlockSize) * (1 + fieldCount + i), block, sizeof block)) {
      Reject("Index descriptor unreadable");
    }
    def.indexes.push_back(ReadIndex(block, options, fieldCount));
  }
  // As in MakeDefinition, index 0 is primary whatever its stored options say.
  def.indexes[0].options |= ioPrimary;
  return def;
}

// Mirrors the layout Read expects. The buffer starts zero-filled, so unused bytes and texts that
// are not set stay zero. Options are stored as a real and truncated back on reading.
std::string TTableDefinition::Serialize() const {
  size_t blocks = 1 + fields.size() + indexes.size();
  std::string out(blocks * kDefinitionBlockSize, '\0');
  auto* base = reinterpret_cast<uint8_t*>(out.data());
  LittleEndian::Store<int32_t>(base + 320, int32_t(fields.size()));
  LittleEndian::Store<int32_t>(base + 324, int32_t(indexes.size()));
  LittleEndian::Store<int32_t>(base + 328, recordLength);
  LittleEndian::Store<int32_t>(base + 332, hasBlobs ? 1 : 0);
  DoubleToReal48(version, base + 418);
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldDescriptor& f = fields[i];
    uint8_t* b = base + kDefinitionBlockSize * (1 + i);
    PutShortString(b, 0, f.name, 64);
    b[65] = uint8_t(f.type);
    LittleEndian::Store<int16_t>(b + 320, int16_t(f.size));
    LittleEndian::Store<int16_t>(b + 324, int16_t(f.offset));
    LittleEndian::Store<int32_t>(b + 332, f.required);
    LittleEndian::Store<int32_t>(b + 336, f.hasDefault);
    LittleEndian::Store<int32_t>(b + 340, f.hasMinimum);
    LittleEndian::Store<int32_t>(b + 344, f.hasMaximum);
    if (f.hasDefault) PutShortString(b, 128, f.defaultText, 63);
    if (f.hasMinimum) PutShortString(b, 192, f.minimumText, 63);
    if (f.hasMaximum) PutShortString(b, 256, f.maximumText, 63);
  }
  for (size_t i = 0; i < indexes.size(); ++i) {
    const TIndexDescriptor& ix = indexes[i];
    uint8_t* b = base + kDefinitionBlockSize * (1 + fields.size() + i);
    PutShortString(b, 0, ix.name, 255);
    LittleEndian::Store<int32_t>(b + 320, int32_t(ix.keyFields.size()));
    for (size_t k = 0; k < ix.keyFields.size(); ++k)
      LittleEndian::Store<int32_t>(b + 324 + 4 * k, ix.keyFields[k]);
    DoubleToReal48(double(ix.options), b + 400);
  }
  return out;
}

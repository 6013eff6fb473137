// Schema parsing and creation of empty table files. A created table opens with the engine and
// verifies clean.
#include "storage/tables/TableCreator.h"

#include "storage/tables/BlobFile.h"
#include "storage/tables/IndexDirectory.h"
#include "storage/tables/IndexPageFile.h"
#include "core/LittleEndian.h"
#include "storage/tables/TableErrors.h"
#include "storage/tables/TableFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

namespace {

// Never returns; the 1-based line number leads the message so the caller can see which schema line
// was refused.
[[noreturn]] void SchemaError(int line, const std::string& what) {
  throw EQuillcastError("Schema line " + std::to_string(line) + ": " + what);
}

// Splits a line at blanks, tabs and carriage returns. A token starting with '#' ends the line, but
// a '#' later inside a token is kept. A double quote switches a mode in which blanks stay in the
// token, and the quote itself is dropped. Example: field "first name" S 20 gives the tokens field,
// first name, S and 20. A pair of quotes with nothing between them gives an empty token.
std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size() || line[i] == '#') break;
    std::string token;
    bool quoted = false;
    // While quoted is set, blanks do not end the token. A quote left open therefore runs to the
    // end of the line.
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t' && line[i] != '\r'))) {
      if (line[i] == '"') {
        quoted = !quoted;
      } else {
        token += line[i];
      }
      ++i;
    }
    out.push_back(token);
  }
  return out;
}

// Parts split at ';' and empty parts are dropped, so "a;;b;" yields a and b.
std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ';')) {
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

// t[0] is the keyword "field" and t[2] must be exactly one letter. A size is taken only when the
// fourth token starts with a digit. Every later token must be a known attribute.
TFieldSpec ParseField(const std::vector<std::string>& t, int line) {
  if (t.size() < 3 || t[2].size() != 1) SchemaError(line, "field <name> <type> [size] ...");
  TFieldSpec f;
  f.name = t[1];
  f.type = t[2][0];
  size_t i = 3;
  if (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i][0]))) f.size = std::stoi(t[i++]);
  // Only string widths are checked here. Other types get at least their type width in
  // MakeDefinition.
  if (f.type == 'S' && (f.size < 2 || f.size > 32767)) SchemaError(line, "string size 2 to 32767");
  for (; i < t.size(); ++i) {
    const std::string& a = t[i];
    if (a == "required") f.required = true;
    else if (a.rfind("default=", 0) == 0) { f.hasDefault = true; f.defaultText = a.substr(8); }
    else if (a.rfind("min=", 0) == 0) { f.hasMinimum = true; f.minimumText = a.substr(4); }
    else if (a.rfind("max=", 0) == 0) { f.hasMaximum = true; f.maximumText = a.substr(4); }
    else SchemaError(line, "unknown field attribute " + a);
  }
  return f;
}

// Options are OR-ed into a bit set, so repeating an option changes nothing.
TIndexSpec ParseIndex(const std::vector<std::string>& t, int line) {
  if (t.size() < 3) SchemaError(line, "index <name> <fields> [options]");
  TIndexSpec ix;
  ix.name = t[1];
  ix.fields = SplitFields(t[2]);
  for (size_t i = 3; i < t.size(); ++i) {
    if (t[i] == "primary") ix.options |= ioPrimary;
    else if (t[i] == "descending") ix.options |= ioDescending;
    else if (t[i] == "case-insensitive") ix.options |= ioCaseInsensitive;
    else SchemaError(line, "unknown index option " + t[i]);
  }
  return ix;
}

// Create replaces any existing file. With count 0 nothing is written, which is how the empty
// record file is made.
void WriteFile(const std::string& path, const void* bytes, size_t count) {
  TTableFile file;
  if (!file.Create(path) || (count > 0 && !file.WriteAt(0, bytes, count))) {
    throw EFileError("Cannot create file " + path);
  }
}

// The page file (base + "1") gets three zeroed pages. Page 1 stays all zero, so for index 0 the
// engine's counters and writer mark start at zero.
void CreateEmptyIndex(const std::string& base, bool big) {
  int pageSize = big ? kBigPageSize : kSmallPageSize;
  std::vector<uint8_t> pages(size_t(pageSize) * 3, 0);
  LittleEndian::Store<int32_t>(pages.data() + 4, -1);  // page 0: no free page
  WriteFile(base + "1", pages.data(), pages.size());
  // Big-page indexes get a directory file of two blocks. Small-page indexes get a single 8-byte
  // entry.
  if (big) {
    std::vector<uint8_t> dir(size_t(TKeyBufSecondIndex::kBlockSize) * 2, 0);
    LittleEndian::Store<int32_t>(dir.data(), 1);
    LittleEndian::Store<int32_t>(dir.data() + TKeyBufSecondIndex::kBlockSize, 2);
    LittleEndian::Store<int32_t>(dir.data() + TKeyBufSecondIndex::kBlockSize + 4, -1);
    WriteFile(base + "2", dir.data(), dir.size());
  } else {
    uint8_t entry[8];
    LittleEndian::Store<int32_t>(entry, 2);
    LittleEndian::Store<int32_t>(entry + 4, -1);
    WriteFile(base + "2", entry, sizeof entry);
  }
}

}  // namespace

TTableDefinition TTableSchema::MakeDefinition() const {
  if (fields.empty() || fields.size() > size_t(kMaxFields)) throw EQuillcastError(TableMessages::kTooManyFields);
  if (indexes.empty() || indexes.size() > size_t(kMaxIndexes)) throw EQuillcastError(TableMessages::kTooManyIndexes);
  TTableDefinition def;
  def.version = version;
  int offset = int(fields.size());
  for (const TFieldSpec& spec : fields) {
    TFieldDescriptor f;
    f.name = spec.name;
    f.type = spec.type;
    int width = FixedWidthOfType(spec.type);
    // Strings keep their declared width. Other types get the larger of their type width and the
    // given size. An unknown type with no size gets 0, and the next line refuses it.
    f.size = spec.type == 'S' ? spec.size : std::max(width, spec.size);
    if (f.size < 1) throw EQuillcastError("Field " + spec.name + " has no size");
    f.offset = offset;
    offset += f.size;
    f.required = spec.required;
    f.hasDefault = spec.hasDefault;
    f.hasMinimum = spec.hasMinimum;
    f.hasMaximum = spec.hasMaximum;
    f.defaultText = spec.defaultText;
    f.minimumText = spec.minimumText;
    f.maximumText = spec.maximumText;
    if (IsBlobType(f.type)) def.hasBlobs = true;
    def.fields.push_back(f);
  }
  // Sizes and offsets are stored as 16-bit values in the definition file, which bounds the layout.
  if (offset > 65535) throw EQuillcastError("Record longer than 65535 bytes");
  def.recordLength = std::max(8, offset);
  for (const TIndexSpec& spec : indexes) {
    TIndexDescriptor ix;
    ix.name = spec.name;
    ix.options = spec.options;
    if (spec.fields.empty() || spec.fields.size() > size_t(kMaxKeyFields)) {
      throw EQuillcastError("Index " + spec.name + " needs 1 to 10 key fields");
    }
    for (const std::string& name : spec.fields) {
      auto it = std::find_if(fields.begin(), fields.end(),
                             [&](const TFieldSpec& f) { return f.name == name; });
      if (it == fields.end()) throw EQuillcastError("Index " + spec.name + ": no field " + name);
      // Key fields are stored as 0-based positions in the schema's field list. If two fields share
      // a name, the first one wins.
      ix.keyFields.push_back(int(it - fields.begin()));
    }
    def.indexes.push_back(ix);
  }
  // The first index is always primary, whatever options it was given.
  def.indexes[0].options |= ioPrimary;
  return def;
}

// Blank and comment lines still count, so error line numbers match the text. "version" is accepted
// only with exactly one value.
TTableSchema ParseTableSchema(const std::string& text) {
  TTableSchema schema;
  std::stringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::vector<std::string> t = Tokens(line);
    if (t.empty()) continue;
    if (t[0] == "version" && t.size() == 2) schema.version = std::stod(t[1]);
    else if (t[0] == "field") schema.fields.push_back(ParseField(t, number));
    else if (t[0] == "index") schema.indexes.push_back(ParseIndex(t, number));
    else SchemaError(number, "expected version, field or index");
  }
  return schema;
}

// The definition file is written first. Then come the empty .MTD record file and, for each index
// i, the files .ma1/.ma2, .mb1/.mb2 and so on. Levels of 30 and above (version 3.0 on) use big
// pages. A .blb file is made only when a blob field exists.
void CreateTable(const std::string& path, const TTableSchema& schema) {
  TTableDefinition def = schema.MakeDefinition();
  std::string bytes = def.Serialize();
  WriteFile(path, bytes.data(), bytes.size());
  WriteFile(ReplaceExtension(path, ".MTD"), nullptr, 0);
  bool big = def.Level() >= 30;
  for (size_t i = 0; i < def.indexes.size(); ++i) {
    CreateEmptyIndex(ReplaceExtension(path, ".m" + std::string(1, char('a' + i))), big);
  }
  if (def.hasBlobs) TBlobFile::CreateEmpty(ReplaceExtension(path, ".blb"), kDefaultBlobBlockSize);
}

// The table component: field list and record buffer over the engine, states, value conversion
// with range checks, default texts, posting and deleting, locating with index choice,
// bookmarks and bound views.
#include "storage/tables/MiniTable.h"

#include "storage/tables/Real48.h"
#include "core/LittleEndian.h"
#include "storage/tables/TableErrors.h"
#include "storage/tables/ZeroSafeText.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>

namespace {

// Presents a table opened through m_engine as a record buffer with named fields, a Browse, Edit or
// Insert state, and data links that are told of changes. Navigation moves the engine's cursor, and
// LoadCurrent copies its current record into m_buffer, which TField reads through ReadValue. Edits
// go through SetFieldValue and WriteValue into m_buffer, with blob texts held in m_pendingBlobs,
// until Post hands a copy to the engine or Cancel reloads the record. Most operations start with
// CheckBrowseMode, which posts a modified edit and cancels an unmodified one. Locate builds a
// search record the same way, then seeks on a suitable index or scans.
const char* const kClosed = "Cannot perform this operation on a closed dataset";
const char* const kOpen = "Cannot perform this operation on an open dataset";
const char* const kNotEditing = "Dataset not in edit or insert mode";
const char* const kReadOnlyDataset = "Cannot modify a read-only dataset";
const char* const kEmptyDataset = "Cannot perform this operation on an empty dataset";
const char* const kEmptyReadOnly = "Unable to empty a table in ReadOnly mode";
const char* const kBookmark = "The bookmarked record is unavailable or deleted";

// Substitutes name for the first %s in pattern; every caller here passes a pattern that contains
// one.
std::string Quoted(const char* pattern, const std::string& name) {
  std::string text(pattern);
  size_t at = text.find("%s");
  return text.substr(0, at) + name + text.substr(at + 2);
}

// snprintf cuts the message at 511 characters.
std::string RangeMessage(double value, const std::string& name, double low, double high) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%g is not a valid value for field '%s'. The allowed range is %g to %g",
                value, name.c_str(), low, high);
  return buffer;
}

bool IsTextual(const TFieldValue& v) { return std::holds_alternative<std::string>(v); }

// Same rule as the key comparer: the text runs up to the first zero byte within size - 1 bytes, so
// the last byte is never text.
std::string StoredText(const uint8_t* bytes, int size) {
  size_t limit = size_t(std::max(0, size - 1));
  const void* zero = std::memchr(bytes, 0, limit);
  size_t n = zero ? size_t(static_cast<const uint8_t*>(zero) - bytes) : limit;
  return std::string(reinterpret_cast<const char*>(bytes), n);
}

uint8_t Fold(uint8_t c, bool ci) { return (ci && c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c; }

bool TextsEqual(const std::string& a, const std::string& b, bool ci) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(uint8_t(a[i]), ci) != Fold(uint8_t(b[i]), ci)) return false;
  }
  return true;
}

// Only the first '$' is dropped, e.g. "$1.50" becomes "1.50" before it is parsed as a currency
// number.
std::string WithoutFirstDollar(const std::string& text) {
  std::string t = text;
  size_t at = t.find('$');
  if (at != std::string::npos) t.erase(at, 1);
  return t;
}

// Splits on ';' and trims each name, e.g. "Name; City" gives {"Name", "City"}; an empty string
// gives no names.
std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> out;
  std::stringstream in(names);
  std::string part;
  while (std::getline(in, part, ';')) out.push_back(TrimBlanks(part));
  return out;
}

}  // namespace

// ---- TField ----

bool TField::IsNull() const { return IsNullValue(Value()); }

TFieldValue TField::Value() const {
  // In Browse with no current record the field reads as null rather than as the zero-filled
  // buffer. Edit and Insert always read the buffer, as Append needs.
  if (!m_table->m_hasRecord && m_table->m_state == TMiniTable::TState::Browse) return {};
  return m_table->ReadValue(*this, m_table->m_buffer.data());
}

void TField::SetValue(const TFieldValue& value) { m_table->SetFieldValue(m_name, value); }

int64_t TField::AsInteger() const {
  TFieldValue v = Value();
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  // Doubles round to the nearest integer, text that does not parse gives 0, and a date gives its
  // day count truncated toward zero.
  if (auto* d = std::get_if<double>(&v)) return int64_t(std::llround(*d));
  if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  if (auto* s = std::get_if<std::string>(&v)) return ParseIntegerText(*s).value_or(0);
  if (auto* t = std::get_if<TDateTime>(&v)) return int64_t(t->days);
  return 0;
}

double TField::AsFloat() const {
  TFieldValue v = Value();
  if (auto* i = std::get_if<int64_t>(&v)) return double(*i);
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  if (auto* s = std::get_if<std::string>(&v)) return ParseNumberText(*s).value_or(0);
  if (auto* t = std::get_if<TDateTime>(&v)) return t->days;
  return 0;
}

bool TField::AsBoolean() const {
  TFieldValue v = Value();
  if (auto* b = std::get_if<bool>(&v)) return *b;
  return AsInteger() != 0;
}

std::string TField::DisplayText() const {
  TFieldValue v = Value();
  switch (m_type) {
    // Blob types show a lower-case placeholder when null and an upper-case one when they hold a
    // value.
    case 'C': return IsNullValue(v) ? std::string() : FormatCurrency(std::get<double>(v));
    case 'M': return IsNullValue(v) ? "(memo)" : "(MEMO)";
    case 'E': return IsNullValue(v) ? "(fmtmemo)" : "(FMTMEMO)";
    case 'G': return IsNullValue(v) ? "(graphic)" : "(GRAPHIC)";
    case 'L': return IsNullValue(v) ? "(blob)" : "(BLOB)";
    default: return ValueToText(v);
  }
}

std::string TField::EditText() const { return AsString(); }

// ---- TMiniTable: properties and life cycle ----

TMiniTable::TMiniTable() = default;

TMiniTable::~TMiniTable() {
  // Errors from closing are swallowed so that destruction never throws.
  try {
    if (Active()) m_engine.Close();
  } catch (...) {
  }
}

// Always throws, so the code after a failed check never runs.
void TMiniTable::Refuse(const std::string& message) const { throw EDatabaseError(message); }

void TMiniTable::CheckActive() const {
  if (!Active()) Refuse(kClosed);
}

void TMiniTable::CheckClosed() const {
  if (Active()) Refuse(kOpen);
}

void TMiniTable::SetTableName(const std::string& name) {
  CheckClosed();
  // Choosing another table clears the index name. The comparison uses the name before it is cut to
  // 255 characters.
  if (name != m_tableName) m_indexName.clear();
  m_tableName = name.substr(0, 255);
}

void TMiniTable::SetReadOnly(bool readOnly) {
  CheckClosed();
  m_readOnly = readOnly;
}

void TMiniTable::SetIndexName(const std::string& name) {
  // While closed the name is only stored; Open checks it through ApplyIndexName.
  if (!Active()) {
    m_indexName = name;
    return;
  }
  CheckBrowseMode();
  std::string previous = m_indexName;
  m_indexName = name;
  // An unknown name restores the previous one so m_indexName keeps matching the engine's index; on
  // success the record is reloaded and the links are told.
  try {
    ApplyIndexName();
  } catch (...) {
    m_indexName = previous;
    throw;
  }
  LoadCurrent();
  ForLinks([](TDataLink* l) { l->RecordChanged(); });
}

void TMiniTable::DeclareField(const std::string& name, char type, int size, bool required) {
  m_declared.push_back({name, type, size, required});
}

template <typename TFn>
void TMiniTable::ForLinks(TFn fn) {
  // Iterates over a copy so that a link may add or remove links during a notification.
  std::vector<TDataLink*> links = m_links;
  for (TDataLink* link : links) fn(link);
}

void TMiniTable::AddLink(TDataLink* link) {
  if (std::find(m_links.begin(), m_links.end(), link) == m_links.end()) m_links.push_back(link);
}

void TMiniTable::RemoveLink(TDataLink* link) {
  m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

void TMiniTable::SetState(TState state) {
  // Links hear only real state changes.
  if (m_state == state) return;
  m_state = state;
  ForLinks([](TDataLink* l) { l->StateChanged(); });
}

void TMiniTable::Open() {
  if (Active()) return;
  if (BeforeOpen) BeforeOpen(*this);
  if (!TableFileExists(m_tableName)) Refuse("File not found: " + m_tableName);
  int code = m_engine.Open(m_tableName, m_readOnly);
  // Engine code -1 means the file is in use, and other negative codes get the corruption message.
  if (code == -1) Refuse(m_tableName + " cannot be opened for exclusive use.");
  if (code < 0) {
    Refuse(m_tableName + " cannot be opened for exclusive use." + " " +
           " The table may be corrupted. Suggest rebuild");
  }
  try {
    BuildFields();
    ApplyIndexName();
  } catch (...) {
    m_engine.Close();
    m_fields.clear();
    throw;
  }
  m_modified = false;
  m_pendingBlobs.clear();
  try {
    m_engine.First();
    LoadCurrent();
  } catch (...) {
    ResetToClosed();
    throw;
  }
  // State is set directly rather than through SetState, so the loop below sends StateChanged
  // itself.
  m_state = TState::Browse;
  m_bof = true;
  m_eof = !m_hasRecord;
  ForLinks([](TDataLink* l) {
    l->ActiveChanged(true);
    l->StateChanged();
  });
  if (AfterOpen) AfterOpen(*this);
}

// The table ends up closed even when the engine fails to close cleanly; that failure is passed
// on after the bound views have been told.
void TMiniTable::Close() {
  if (!Active()) return;
  if (BeforeClose) BeforeClose(*this);
  std::exception_ptr failure;
  try {
    m_engine.Close();
  } catch (...) {
    failure = std::current_exception();
  }
  ResetToClosed();
  ForLinks([](TDataLink* l) {
    l->ActiveChanged(false);
    l->StateChanged();
  });
  // AfterClose does not run when the engine failed to close.
  if (failure) std::rethrow_exception(failure);
  if (AfterClose) AfterClose(*this);
}

// Closes the engine itself and ignores any failure, so this also serves a failed Open. The table
// name and index name are kept.
void TMiniTable::ResetToClosed() {
  try {
    m_engine.Close();
  } catch (...) {
  }
  m_fields.clear();
  m_buffer.clear();
  m_pendingBlobs.clear();
  m_hasRecord = false;
  m_modified = false;
  m_state = TState::Inactive;
}

void TMiniTable::BuildFields() {
  m_fields.clear();
  const TTableDefinition& def = m_engine.Definition();
  for (size_t i = 0; i < def.fields.size(); ++i) {
    const TFieldDescriptor& d = def.fields[i];
    auto field = std::make_unique<TField>();
    field->m_table = this;
    field->m_number = int(i);
    field->m_name = TrimBlanks(d.name);
    field->m_type = d.type;
    field->m_size = d.size;
    field->m_offset = d.offset;
    // Type 'A' fields are read-only here; Post also skips them in the required check.
    field->m_readOnly = d.type == 'A';
    field->m_required = d.required;
    field->m_hasDefault = d.hasDefault;
    field->m_defaultText = d.defaultText;
    if (d.type == 'I' || d.type == 'F' || d.type == 'R' || d.type == 'C') {
      auto number = [&](const std::string& text) {
        auto v = ParseNumberText(d.type == 'C' ? WithoutFirstDollar(text) : text);
        if (!v) throw EMTBError("'" + text + "' is not a valid floating point value");
        return *v;
      };
      if (d.hasMinimum) field->m_minimum = number(d.minimumText);
      if (d.hasMaximum) field->m_maximum = number(d.maximumText);
      // A minimum and maximum that are both 0 count as no range at all.
      field->m_hasRange = field->m_minimum != 0 || field->m_maximum != 0;
    }
    m_fields.push_back(std::move(field));
  }
  // Each declared field must exist with the same type, and a declared required flag only adds to
  // the file's own flag.
  for (const TDeclared& declared : m_declared) {
    TField* field = FindField(declared.name);
    if (!field) Refuse(Quoted("Field '%s' not found", declared.name));
    if (field->m_type != declared.type) Refuse(Quoted("Type mismatch for field '%s'", declared.name));
    field->m_required = field->m_required || declared.required;
  }
  // The buffer holds one presence byte per field number plus the values at their offsets, sized to
  // the file's record length.
  m_buffer.assign(size_t(def.recordLength), 0);
}

void TMiniTable::ApplyIndexName() {
  // An empty name selects index 0. Names match ignoring case, and if two match, the higher number
  // wins.
  int chosen = 0;
  if (!m_indexName.empty()) {
    chosen = -1;
    for (int i = 0; i < m_engine.IndexCount(); ++i) {
      if (SameTextIgnoringCase(m_engine.IndexDescriptor(i).name, m_indexName)) chosen = i;
    }
    if (chosen < 0) Refuse(m_indexName + " is not a valid index name");
  }
  m_engine.SetCurrentIndex(chosen);
}

std::vector<TIndexDef> TMiniTable::IndexDefs() const {
  CheckActive();
  std::vector<TIndexDef> out;
  for (int i = 0; i < m_engine.IndexCount(); ++i) {
    const TIndexDescriptor& d = m_engine.IndexDescriptor(i);
    TIndexDef def;
    def.name = d.name;
    for (size_t k = 0; k < d.keyFields.size(); ++k) {
      if (k) def.fields += ";";
      def.fields += m_fields[size_t(d.keyFields[k])]->FieldName();
    }
    // Index 0 is reported as primary; each field list is the key field names joined with ';'.
    def.primary = i == 0;
    def.descending = d.Descending();
    def.caseInsensitive = d.CaseInsensitive();
    out.push_back(def);
  }
  return out;
}

// ---- walking ----

void TMiniTable::LoadCurrent() {
  // Any pending blob text and the modified flag are discarded. With no current record the buffer
  // is zeroed and m_hasRecord is false.
  m_pendingBlobs.clear();
  m_modified = false;
  if (m_engine.HasCurrent()) {
    const uint8_t* rec = m_engine.CurrentRecord();
    m_buffer.assign(rec, rec + m_engine.RecordLength());
    m_hasRecord = true;
  } else {
    std::fill(m_buffer.begin(), m_buffer.end(), 0);
    m_hasRecord = false;
  }
}

void TMiniTable::Scrolled() {
  LoadCurrent();
  ForLinks([](TDataLink* l) { l->RecordChanged(); });
  if (AfterScroll) AfterScroll(*this);
}

void TMiniTable::CheckBrowseMode() {
  CheckActive();
  // Leaving edit mode implicitly posts a modified record, which may throw and leave the state
  // unchanged, or cancels an unmodified one.
  if (m_state == TState::Edit || m_state == TState::Insert) {
    if (m_modified) {
      Post();
    } else {
      Cancel();
    }
  }
}

void TMiniTable::First() {
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  m_engine.First();
  Scrolled();
  m_bof = true;
  m_eof = !m_hasRecord;
}

void TMiniTable::Last() {
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  m_engine.Last();
  Scrolled();
  // Both flags are set when the table is empty.
  m_eof = !m_hasRecord;
  m_bof = !m_hasRecord;
}

void TMiniTable::Next() { MoveBy(1); }
void TMiniTable::Prior() { MoveBy(-1); }

int TMiniTable::MoveBy(int distance) {
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  int moved = 0;
  // Both flags start true only when there is no current record. Each loop stops at the first
  // failed step and sets the matching flag. Example: MoveBy(3) with two records ahead moves twice,
  // sets m_eof and returns 2. A distance of 0 only reloads and notifies.
  m_eof = m_bof = !m_engine.HasCurrent();
  while (moved < distance) {
    if (!m_engine.Next()) {
      m_eof = true;
      break;
    }
    ++moved;
  }
  while (moved > distance) {
    if (!m_engine.Prior()) {
      m_bof = true;
      break;
    }
    --moved;
  }
  Scrolled();
  return moved;
}

bool TMiniTable::AtEnd() const { return !Active() || m_eof || !m_hasRecord; }
bool TMiniTable::AtStart() const { return !Active() || m_bof || !m_hasRecord; }

int64_t TMiniTable::RecordCount() {
  CheckActive();
  return m_engine.Count();
}

int64_t TMiniTable::RecordPosition() {
  CheckActive();
  return m_engine.Position();
}

void TMiniTable::SetRecordPosition(int64_t position) {
  CheckActive();
  // The difference is clamped to int, e.g. moving to position 10 from 7 calls MoveBy(3).
  int64_t difference = position - m_engine.Position();
  MoveBy(int(std::clamp<int64_t>(difference, INT_MIN, INT_MAX)));
}

// ---- values ----

TField* TMiniTable::FindField(const std::string& name) {
  // Names are trimmed and matched ignoring case, and the first match wins.
  std::string wanted = TrimBlanks(name);
  for (auto& field : m_fields) {
    if (SameTextIgnoringCase(field->m_name, wanted)) return field.get();
  }
  return nullptr;
}

TField& TMiniTable::FieldByName(const std::string& name) {
  TField* field = FindField(name);
  if (!field) Refuse(Quoted("Field '%s' not found", name));
  return *field;
}

TFieldValue TMiniTable::FieldValue(const std::string& name) {
  CheckActive();
  return FieldByName(name).Value();
}

TFieldValue TMiniTable::ReadValue(const TField& f, const uint8_t* record) const {
  bool blob = IsBlobType(f.m_type);
  // A pending blob overrides the buffer until Post or reload, and an empty pending text reads as
  // null.
  if (blob) {
    auto pending = m_pendingBlobs.find(f.m_number);
    if (pending != m_pendingBlobs.end()) {
      return pending->second.empty() ? TFieldValue{} : TFieldValue{pending->second};
    }
  }
  if (!record[f.m_number]) return {};
  const uint8_t* p = record + f.m_offset;
  switch (f.m_type) {
    case 'A':
    case 'I': return int64_t(LittleEndian::Load<int32_t>(p));
    // Booleans are stored as a 16-bit value, and any non-zero value is true.
    case 'B': return LittleEndian::Load<int16_t>(p) != 0;
    case 'C':
    case 'F': return LittleEndian::Load<double>(p);
    case 'D': return TDateTime{LittleEndian::Load<double>(p)};
    case 'R': return Real48ToDouble(p);
    case 'S': return StoredText(p, f.m_size);
    case 'M':
    case 'E':
    case 'G':
    case 'L': return const_cast<TMiniTable*>(this)->m_engine.ReadBlob(record, f.m_number);
    default: return {};
  }
}

void TMiniTable::CheckRange(const TField& f, double value) const {
  double low = f.m_minimum, high = f.m_maximum;
  // Without a declared range only 'I' fields are checked, against the int32 limits; other types
  // pass. Example: range 0 to 100 and value 150 throws "150 is not a valid value for field ...".
  if (!f.m_hasRange) {
    if (f.m_type != 'I') return;
    low = INT32_MIN;
    high = INT32_MAX;
  }
  if (value < low || value > high) throw EDatabaseError(RangeMessage(value, f.m_name, low, high));
}

void TMiniTable::WriteString(const TField& f, uint8_t* record, const std::string& text) {
  uint8_t* p = record + f.m_offset;
  std::memset(p, 0, size_t(f.m_size));
  // Copies at most size - 1 bytes and stops at an embedded zero byte, since strlen ends there.
  // Example: size 5 and "abcdef" store "abcd". Empty text leaves the field null.
  size_t n = std::min({text.size(), size_t(std::max(0, f.m_size - 1)), std::strlen(text.c_str())});
  std::memcpy(p, text.data(), n);
  record[f.m_number] = n > 0 ? 1 : 0;
}

void TMiniTable::WriteValue(TField& f, uint8_t* record, const TFieldValue& value, bool checkRange) {
  uint8_t* p = record + f.m_offset;
  bool emptyText = IsTextual(value) && std::get<std::string>(value).empty();
  // Blob values wait in m_pendingBlobs as text until Post, and the presence byte tracks whether
  // that text is non-empty.
  if (IsBlobType(f.m_type)) {
    m_pendingBlobs[f.m_number] = IsNullValue(value) ? std::string() : ValueToText(value);
    record[f.m_number] = m_pendingBlobs[f.m_number].empty() ? 0 : 1;
    return;
  }
  // Null or empty text makes any other field null, with its bytes zeroed.
  if (IsNullValue(value) || emptyText) {
    record[f.m_number] = 0;
    std::memset(p, 0, size_t(f.m_size));
    return;
  }
  const std::string text = IsTextual(value) ? std::get<std::string>(value) : std::string();
  switch (f.m_type) {
    case 'A':
    case 'I': {
      int64_t v = 0;
      if (auto* i = std::get_if<int64_t>(&value)) v = *i;
      else if (auto* d = std::get_if<double>(&value)) v = int64_t(std::llround(std::clamp(*d, -9.2e18, 9.2e18)));
      else if (auto* b = std::get_if<bool>(&value)) v = *b ? 1 : 0;
      else if (auto* t = std::get_if<TDateTime>(&value)) v = int64_t(t->days);
      else if (auto parsed = ParseIntegerText(text)) v = *parsed;
      else throw EConvertError("'" + text + "' is not a valid integer value");
      // The range is checked when the caller asks for it, and also whenever the value leaves
      // int32, though CheckRange without a declared range enforces those limits only for 'I'.
      if (checkRange || v < INT32_MIN || v > INT32_MAX) CheckRange(f, double(v));
      LittleEndian::Store<int32_t>(p, int32_t(v));
      break;
    }
    case 'B': {
      bool v = false;
      if (auto* b = std::get_if<bool>(&value)) v = *b;
      else if (auto* i = std::get_if<int64_t>(&value)) v = *i != 0;
      else if (auto* d = std::get_if<double>(&value)) v = *d != 0;
      else if (SameTextIgnoringCase(TrimBlanks(text), "TRUE")) v = true;
      else if (SameTextIgnoringCase(TrimBlanks(text), "FALSE")) v = false;
      else throw EConvertError("'" + text + "' is not a valid boolean value");
      LittleEndian::Store<int16_t>(p, v ? 1 : 0);
      break;
    }
    case 'C':
    case 'F':
    case 'R': {
      double v = 0;
      if (auto* d = std::get_if<double>(&value)) v = *d;
      else if (auto* i = std::get_if<int64_t>(&value)) v = double(*i);
      else if (auto* b = std::get_if<bool>(&value)) v = *b ? 1 : 0;
      else if (auto* t = std::get_if<TDateTime>(&value)) v = t->days;
      else if (auto parsed = ParseNumberText(f.m_type == 'C' ? WithoutFirstDollar(text) : text)) v = *parsed;
      else throw EConvertError("'" + text + "' is not a valid floating point value");
      if (checkRange) CheckRange(f, v);
      if (f.m_type == 'R') {
        DoubleToReal48(v, p);
      } else {
        LittleEndian::Store<double>(p, v);
      }
      break;
    }
    case 'D': {
      double days = 0;
      if (auto* t = std::get_if<TDateTime>(&value)) days = t->days;
      else if (auto* d = std::get_if<double>(&value)) days = *d;
      else if (auto* i = std::get_if<int64_t>(&value)) days = double(*i);
      else if (auto parsed = ParseDateTimeText(text)) days = parsed->days;
      else throw EConvertError("'" + text + "' is not a valid date and time");
      LittleEndian::Store<double>(p, days);
      break;
    }
    case 'S':
      // WriteString sets the presence byte itself, so this case returns before the line below.
      WriteString(f, record, IsTextual(value) ? text : ValueToText(value));
      return;
    default:
      throw EDatabaseError("Invalid field type for field " + f.m_name);
  }
  record[f.m_number] = 1;
}

void TMiniTable::SetFieldValue(const std::string& name, const TFieldValue& value) {
  CheckActive();
  TField& field = FieldByName(name);
  // The checks run in this order: active, field exists, edit or insert state, field writable.
  // Writes are always range-checked.
  if (m_state != TState::Edit && m_state != TState::Insert) Refuse(kNotEditing);
  if (field.m_readOnly) Refuse(Quoted("Field '%s' cannot be modified", field.m_name));
  WriteValue(field, m_buffer.data(), value, true);
  // Marking the record modified makes CheckBrowseMode post rather than cancel.
  m_modified = true;
  ForLinks([&](TDataLink* l) { l->FieldChanged(field); });
}

void TMiniTable::SetFieldBytes(const std::string& name, const std::string& bytes) {
  CheckActive();
  TField& field = FieldByName(name);
  if (field.m_type != 'S') {
    SetFieldValue(name, bytes);
    return;
  }
  // Zero-safe encoding lets arbitrary bytes survive zero-terminated storage. The encoded length is
  // checked here because WriteString would otherwise cut it without error.
  std::string encoded = EncodeZeroSafe(bytes);
  if (encoded.size() > size_t(std::max(0, field.m_size - 1))) {
    Refuse(Quoted("Value too long for field '%s'", field.m_name));
  }
  SetFieldValue(name, encoded);
}

std::string TMiniTable::FieldBytes(const std::string& name) {
  CheckActive();
  TField& field = FieldByName(name);
  std::string text = field.AsString();
  return field.m_type == 'S' ? DecodeZeroSafe(text) : text;
}

// ---- changing ----

void TMiniTable::ApplyDefaults() {
  for (auto& field : m_fields) {
    // Default texts are parsed per type, failures throw EMTBError, and the values are written
    // without a range check. Boolean defaults, unlike written values, are not trimmed.
    if (!field->m_hasDefault) continue;
    const std::string& text = field->m_defaultText;
    TFieldValue value;
    switch (field->m_type) {
      case 'A':
      case 'I': {
        auto v = ParseIntegerText(text);
        if (!v) throw EMTBError("'" + text + "' is not a valid integer value");
        value = *v;
        break;
      }
      case 'B':
        if (SameTextIgnoringCase(text, "TRUE")) value = true;
        else if (SameTextIgnoringCase(text, "FALSE")) value = false;
        else throw EMTBError(text + " is not a valid data value");
        break;
      case 'C':
      case 'F':
      case 'R': {
        auto v = ParseNumberText(field->m_type == 'C' ? WithoutFirstDollar(text) : text);
        if (!v) throw EMTBError("'" + text + "' is not a valid floating point value");
        value = *v;
        break;
      }
      case 'D': {
        auto v = ParseDateTimeText(text);
        if (!v) throw EMTBError("'" + text + "' is not a valid date and time");
        value = *v;
        break;
      }
      case 'S': value = text; break;
      default: throw EMTBError("Invalid field type for field " + field->m_name);
    }
    WriteValue(*field, m_buffer.data(), value, false);
  }
}

void TMiniTable::Append() {
  CheckBrowseMode();
  if (m_readOnly) Refuse(kReadOnlyDataset);
  if (BeforeInsert) BeforeInsert(*this);
  std::fill(m_buffer.begin(), m_buffer.end(), 0);
  m_pendingBlobs.clear();
  // Defaults go into a zeroed buffer, and the pending blobs are cleared first so that no old blob
  // text carries over.
  ApplyDefaults();
  SetState(TState::Insert);
  // Reset after the defaults, so a new record holding only defaults is cancelled by
  // CheckBrowseMode; changes made in OnNewRecord set the flag again.
  m_modified = false;
  if (OnNewRecord) OnNewRecord(*this);
  ForLinks([](TDataLink* l) { l->RecordChanged(); });
  if (AfterInsert) AfterInsert(*this);
}

void TMiniTable::Edit() {
  CheckActive();
  if (m_state == TState::Edit || m_state == TState::Insert) return;
  if (m_readOnly) Refuse(kReadOnlyDataset);
  // With no current record, Edit starts an insert instead.
  if (!m_hasRecord) {
    Append();
    return;
  }
  if (BeforeEdit) BeforeEdit(*this);
  try {
    m_engine.BeginEdit();
    // The record is reloaded after BeginEdit so that editing starts from the engine's copy. Engine
    // errors reach the caller as EDatabaseError after OnEditError.
    LoadCurrent();
  } catch (const EQuillcastError& e) {
    if (OnEditError) OnEditError(*this, e);
    throw EDatabaseError(e.what());
  }
  SetState(TState::Edit);
  if (AfterEdit) AfterEdit(*this);
}

// A pending blob decides emptiness before the presence byte does.
bool TMiniTable::FieldEmpty(const TField& f) const {
  if (IsBlobType(f.m_type)) {
    auto pending = m_pendingBlobs.find(f.m_number);
    if (pending != m_pendingBlobs.end()) return pending->second.empty();
  }
  return m_buffer[size_t(f.m_number)] == 0;
}

void TMiniTable::Post() {
  CheckActive();
  if (m_state != TState::Edit && m_state != TState::Insert) return;
  if (BeforePost) BeforePost(*this);
  for (auto& field : m_fields) {
    // Read-only fields are skipped because the user cannot fill them.
    if (field->m_required && !field->m_readOnly && FieldEmpty(*field)) {
      Refuse(Quoted("Field '%s' must have a value", field->m_name));
    }
  }
  // The engine gets a copy, so the buffer is unchanged when the engine fails and the state stays
  // Edit or Insert.
  std::vector<uint8_t> record = m_buffer;
  try {
    if (m_state == TState::Insert) {
      m_engine.Insert(record.data(), m_pendingBlobs);
    } else {
      m_engine.Update(record.data(), m_pendingBlobs);
    }
  } catch (const EQuillcastError& e) {
    if (OnPostError) OnPostError(*this, e);
    throw EDatabaseError(e.what());
  }
  SetState(TState::Browse);
  // After success the buffer is reloaded from the engine's current record and the pending blobs
  // are dropped.
  LoadCurrent();
  m_eof = m_bof = false;
  ForLinks([](TDataLink* l) { l->RecordChanged(); });
  if (AfterPost) AfterPost(*this);
}

void TMiniTable::Cancel() {
  CheckActive();
  if (m_state != TState::Edit && m_state != TState::Insert) return;
  if (BeforeCancel) BeforeCancel(*this);
  SetState(TState::Browse);
  // Reloading discards both the buffer edits and the pending blobs.
  LoadCurrent();
  ForLinks([](TDataLink* l) { l->RecordChanged(); });
  if (AfterCancel) AfterCancel(*this);
}

void TMiniTable::Delete() {
  CheckActive();
  // An unposted insert is only cancelled, because nothing was stored.
  if (m_state == TState::Insert) {
    Cancel();
    return;
  }
  if (m_readOnly) Refuse(kReadOnlyDataset);
  if (m_engine.Count() == 0) Refuse(kEmptyDataset);
  if (m_state == TState::Edit) Cancel();
  if (BeforeDelete) BeforeDelete(*this);
  try {
    m_engine.Delete();
  } catch (const EQuillcastError& e) {
    if (OnDeleteError) OnDeleteError(*this, e);
    // After a failed delete the buffer is reloaded before the error is passed on.
    LoadCurrent();
    throw EDatabaseError(e.what());
  }
  LoadCurrent();
  m_eof = !m_hasRecord;
  m_bof = !m_hasRecord;
  ForLinks([](TDataLink* l) { l->RecordChanged(); });
  if (AfterDelete) AfterDelete(*this);
}

void TMiniTable::EmptyTable() {
  CheckBrowseMode();
  if (m_readOnly) Refuse(kEmptyReadOnly);
  m_engine.Empty();
  LoadCurrent();
  m_eof = m_bof = true;
  ForLinks([](TDataLink* l) { l->RecordChanged(); });
}

// ---- bookmarks ----

TBookmark TMiniTable::GetBookmark() const { return m_hasRecord ? m_engine.CurrentSlot() : -1; }

bool TMiniTable::BookmarkValid(TBookmark bookmark) {
  CheckActive();
  // Valid only inside the slot range and on a slot in use.
  return bookmark >= 0 && bookmark < m_engine.SlotCount() && !m_engine.SlotIsFree(bookmark);
}

void TMiniTable::GotoBookmark(TBookmark bookmark) {
  // Leaving edit mode happens before the check because posting may change which slots are in use.
  CheckBrowseMode();
  if (!BookmarkValid(bookmark)) Refuse(kBookmark);
  if (BeforeScroll) BeforeScroll(*this);
  m_engine.GotoSlot(bookmark);
  m_eof = m_bof = false;
  Scrolled();
}

// ---- locating ----

int TMiniTable::ChooseIndex(const std::vector<TField*>& fields, TLocateOptions options) {
  std::vector<int> wanted;
  for (TField* f : fields) wanted.push_back(f->m_number);
  std::sort(wanted.begin(), wanted.end());
  // Searches from the highest index number down, so index 0 is tried last. The named fields must
  // be exactly the index's leading key fields in any order, the case flag must match, and
  // partial-key searches skip descending indexes. Example: fields {Name, City} fit keys (City,
  // Name, Zip) when Zip and any tie-break parts are ascending.
  for (int i = m_engine.IndexCount() - 1; i >= 0; --i) {
    const TIndexDescriptor& d = m_engine.IndexDescriptor(i);
    if (d.CaseInsensitive() != options.caseInsensitive) continue;
    if (options.partialKey && d.Descending()) continue;
    if (d.keyFields.size() < wanted.size()) continue;
    std::vector<int> leading(d.keyFields.begin(), d.keyFields.begin() + std::ptrdiff_t(wanted.size()));
    std::sort(leading.begin(), leading.end());
    if (leading != wanted) continue;
    // Unnamed key parts after the named ones must sort nulls first, or the seek passes matches.
    if (!m_engine.IndexObject(i).Comparer().AscendingFrom(wanted.size())) continue;
    return i;
  }
  return -1;
}

bool TMiniTable::FieldsMatch(const std::vector<TField*>& fields, const uint8_t* search,
                             const uint8_t* record, const std::vector<std::string>& texts,
                             TLocateOptions options) const {
  for (size_t k = 0; k < fields.size(); ++k) {
    const TField& f = *fields[k];
    // Presence must agree, and two nulls match.
    bool a = search[f.m_number] != 0, b = record[f.m_number] != 0;
    if (a != b) return false;
    if (!a) continue;
    const uint8_t* x = search + f.m_offset;
    const uint8_t* y = record + f.m_offset;
    switch (f.m_type) {
      case 'A':
      case 'I':
        if (LittleEndian::Load<int32_t>(x) != LittleEndian::Load<int32_t>(y)) return false;
        break;
      case 'B':
        if (x[0] != y[0]) return false;
        break;
      case 'C':
      case 'D':
      case 'F':
        if (LittleEndian::Load<double>(x) != LittleEndian::Load<double>(y)) return false;
        break;
      case 'R':
        if (Real48ToDouble(x) != Real48ToDouble(y)) return false;
        break;
      case 'S': {
        std::string stored = StoredText(y, f.m_size);
        // A partial key matches any stored text that begins with the given text, e.g. "Sm" matches
        // "Smith" but not "S".
        if (options.partialKey) {
          const std::string& given = texts[k];
          if (stored.size() < given.size()) return false;
          stored.resize(given.size());
          if (!TextsEqual(stored, given, options.caseInsensitive)) return false;
        } else if (!TextsEqual(stored, StoredText(x, f.m_size), options.caseInsensitive)) {
          return false;
        }
        break;
      }
      // Types without a case here never match.
      default: return false;
    }
  }
  return true;
}

bool TMiniTable::Locate(const std::string& fieldNames, const std::vector<TFieldValue>& values,
                        TLocateOptions options) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  for (const std::string& name : SplitNames(fieldNames)) {
    TField& field = FieldByName(name);
    // Blob fields and fixed-width-less types other than strings cannot be located.
    if (IsBlobType(field.m_type) || (FixedWidthOfType(field.m_type) == 0 && field.m_type != 'S')) {
      Refuse(field.m_name + " is not a valid locate field.");
    }
    fields.push_back(&field);
  }
  std::vector<uint8_t> search(m_buffer.size(), 0);
  std::vector<std::string> texts;
  for (size_t k = 0; k < fields.size(); ++k) {
    // Missing values become null. The search record is built without range checks, and texts keeps
    // each string as stored, which partial matching uses.
    TFieldValue value = k < values.size() ? values[k] : TFieldValue{};
    WriteValue(*fields[k], search.data(), value, false);
    texts.push_back(fields[k]->m_type == 'S' ? StoredText(search.data() + fields[k]->m_offset, fields[k]->m_size)
                                             : std::string());
  }
  int32_t before = m_engine.CurrentSlot();
  int32_t found = -1;
  try {
    int index = ChooseIndex(fields, options);
    // On the current index Seek moves the cursor. On another index SeekSlot gives a slot whose
    // record is read directly. Either way only the entry the seek lands on is tested. Without a
    // suitable index every record is scanned from the first.
    if (index >= 0 && index == m_engine.CurrentIndex()) {
      if (m_engine.Seek(search.data()) &&
          FieldsMatch(fields, search.data(), m_engine.CurrentRecord(), texts, options)) {
        found = m_engine.CurrentSlot();
      }
    } else if (index >= 0) {
      int32_t slot = m_engine.SeekSlot(index, search.data());
      if (slot >= 0 && FieldsMatch(fields, search.data(), m_engine.ReadRecord(slot), texts, options)) {
        found = slot;
      }
    } else {
      for (bool more = m_engine.First(); more; more = m_engine.Next()) {
        if (FieldsMatch(fields, search.data(), m_engine.CurrentRecord(), texts, options)) {
          found = m_engine.CurrentSlot();
          break;
        }
      }
    }
  } catch (const EQuillcastError&) {
    // Engine errors during the search count as not found.
    found = -1;
  }
  if (found < 0) {
    // A failed search puts the cursor back on the slot it started from, or on the first record
    // when there was none or it cannot be reached.
    if (m_engine.CurrentSlot() != before) {
      if (before < 0 || !m_engine.GotoSlot(before)) m_engine.First();
    }
    return false;
  }
  // BeforeScroll runs here even though a seek or scan may already have moved the engine's cursor
  // to the found slot.
  if (BeforeScroll) BeforeScroll(*this);
  if (m_engine.CurrentSlot() != found) m_engine.GotoSlot(found);
  m_eof = m_bof = false;
  Scrolled();
  return true;
}

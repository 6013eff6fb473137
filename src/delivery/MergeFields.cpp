// Merge fields filled per recipient; see MergeFields.h.
#include "delivery/MergeFields.h"

#include <string>

namespace {

// Pairs a placeholder with a pointer to the TMergeValues member it reads, so one table drives both
// detection and filling.
struct TField {
  std::string_view placeholder;
  std::string TMergeValues::*value;
};

const TField Fields[] = {
    {"{FirstName}", &TMergeValues::FirstName},
    {"{LastName}", &TMergeValues::LastName},
    {"{MediaName}", &TMergeValues::MediaName},
};

// Folds only ASCII A to Z. Latin-1 letters above 127 must match exactly, and views of different
// length never match.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The field whose placeholder starts `text`, or null.
const TField* FieldAt(std::string_view text) {
  // substr clamps at the end of text, so a cut-off tail like "{First" gives a shorter view and
  // fails the length test. The first match in table order wins.
  for (const TField& field : Fields)
    if (SameIgnoringCase(text.substr(0, field.placeholder.size()), field.placeholder)) return &field;
  return nullptr;
}

// The value as it goes into the text: one line without blanks around it, escaped for HTML.
std::string Inserted(const std::string& value, TMergeTarget target) {
  // Only space, tab, CR and LF are trimmed. An all-blank value returns empty, which the caller
  // treats as an empty field.
  const size_t first = value.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const size_t last = value.find_last_not_of(" \t\r\n");
  std::string out;
  out.reserve(value.size());
  for (size_t i = first; i <= last; ++i) {
    const char c = value[i];
    if (c == '\r' || c == '\n') {
      // CR LF counts as one break and gives one space; a lone CR or LF gives one space each. So
      // "a\r\nb" becomes "a b". The i < last test keeps the lookahead inside the trimmed range.
      if (c == '\r' && i < last && value[i + 1] == '\n') ++i;
      out += ' ';
      continue;
    }
    if (target == mtHTML) {
      switch (c) {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '"': out += "&quot;"; continue;
        case '\'': out += "&#39;"; continue;
        default: break;
      }
    }
    out += c;
  }
  return out;
}

// A blank left by an empty field is dropped before these characters. For example, "Hello
// {FirstName}," loses the space before the comma.
bool EndsClause(char c) {
  return c == ',' || c == '.' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')';
}

}  // namespace

bool HasMergeFields(std::string_view text) {
  for (size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1))
    if (FieldAt(text.substr(open))) return true;
  return false;
}

std::string FillMergeFields(std::string_view text, const TMergeValues& values, TMergeTarget target) {
  // Text without any placeholder comes back as an unchanged copy, without the
  // character-by-character pass.
  if (!HasMergeFields(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 32);
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('{', at);
    if (open == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    const TField* field = FieldAt(text.substr(open));
    // A brace that opens no known placeholder is copied alone, and scanning resumes right after
    // it. So "{{FirstName}" keeps the first brace and fills the second.
    if (!field) {
      out += '{';
      at = open + 1;
      continue;
    }
    at = open + field->placeholder.size();
    const std::string inserted = Inserted(values.*(field->value), target);
    if (!inserted.empty()) {
      out += inserted;
      continue;
    }
    // An empty value: remove the blank the placeholder leaves behind as well.
    const bool atEnd = at == text.size();
    const char next = atEnd ? '\0' : text[at];
    if (!out.empty() && out.back() == ' ') {
      if (atEnd || next == ' ' || EndsClause(next)) out.pop_back();
    } else if (out.empty() && next == ' ') {
      ++at;
    }
  }
  return out;
}

std::vector<std::string> FillMergeFields(const std::vector<std::string>& lines, const TMergeValues& values,
                                         TMergeTarget target) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& line : lines) out.push_back(FillMergeFields(line, values, target));
  return out;
}

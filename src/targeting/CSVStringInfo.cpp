/*
 * Splits one delimited line into fields under the rules stated with the class; SetSourceString
 * stores the text and splits the stored copy.
 */
#include "targeting/CSVStringInfo.h"

void SplitDelimited(std::string_view text, char delimiter, std::vector<std::string>& fields) {
  fields.clear();
  const size_t n = text.size();
  size_t p = 0;
  while (p < n) {
    if (text[p] == '"') {
      std::string content;
      size_t q = p + 1;
      bool closed = false;
      while (q < n) {
        const char c = text[q];
        if (c != '"') {
          content.push_back(c);
          ++q;
          continue;
        }
        if (q + 1 == n || text[q + 1] == delimiter) {  // the closing quotation mark
          closed = true;
          break;
        }
        content.push_back('"');
        // With ',' the text "a""b",c gives the fields a"b and c, and "a"b",c gives the same: there
        // the lone mark after a is kept as text.
        q += text[q + 1] == '"' ? 2 : 1;  // a doubled mark is one; a lone one stays text
      }
      fields.push_back(std::move(content));
      if (!closed) break;  // the content ran to the end of the text
      p = q + 1;           // past the closing quotation mark
      // Skipping the delimiter here means that a quoted field followed by a final delimiter leaves
      // p at n, so no empty last field is added.
      if (p < n && text[p] == delimiter) ++p;
    } else {
      const size_t end = text.find(delimiter, p);
      if (end == std::string_view::npos) {
        fields.emplace_back(text.substr(p));
        break;
      }
      fields.emplace_back(text.substr(p, end - p));
      p = end + 1;
    }
  }
}

std::vector<std::string> SplitDelimited(std::string_view text, char delimiter) {
  std::vector<std::string> fields;
  SplitDelimited(text, delimiter, fields);
  return fields;
}

void TCSVStringInfo::SetSourceString(std::string_view text) {
  m_source.assign(text);
  // An empty text gives no fields and sets Error. Any non-empty text clears Error, even a lone
  // delimiter, which gives one empty field.
  if (text.empty()) {
    m_fields.clear();
    m_error = true;
    return;
  }
  SplitDelimited(m_source, m_delimiter, m_fields);
  m_error = false;
}

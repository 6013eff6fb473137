// TCSVStringInfo: splits one delimited line of an import file into its fields. Standard C++.
//
// Rules: a field that begins with a double quotation mark is quoted; it ends at the first
// quotation mark followed directly by the delimiter, or at a quotation mark that is the text's
// last character, and runs to the end of the text when neither comes. Inside it a doubled
// quotation mark stands for one, and delimiters are text. Any other field is plain and ends
// before the next delimiter. Nothing is trimmed (blanks before an opening quotation mark make
// the field plain, quotation marks included); "a,,b" gives an empty middle field, ",a" an
// empty first field, and a delimiter at the very end gives no empty last field.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TCSVStringInfo {
public:
  // One character; ',' by default. Setting it does not split the source again.
  char DelimitChar() const { return m_delimiter; }
  void SetDelimitChar(char delimiter) { m_delimiter = delimiter; }

  // Setting the source splits it into FieldList at once; an empty text sets Error.
  const std::string& SourceString() const { return m_source; }
  void SetSourceString(std::string_view text);

  const std::vector<std::string>& FieldList() const { return m_fields; }
  // True initially and after an empty text was set; false after a split.
  bool Error() const { return m_error; }

private:
  char m_delimiter = ',';
  std::string m_source;
  std::vector<std::string> m_fields;
  bool m_error = true;
};

// The same rules as a function: the fields of `text` appended to `fields` (cleared first).
void SplitDelimited(std::string_view text, char delimiter, std::vector<std::string>& fields);
std::vector<std::string> SplitDelimited(std::string_view text, char delimiter);

// The import fields a column of an import file can be mapped to, the media record field each
// one fills, and the recognition of a first line that holds column titles (as address books
// and spreadsheets write them) with the mapping those titles suggest. Standard C++.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// In the order the "Import As" drop-down lists them.
enum class TImportField {
  Select,      // "<Select Import Field>": not imported
  DontImport,  // "<Don't Import>"
  MediaType,
  Company,
  FirstName,
  LastName,
  Address1,
  Address2,
  City,
  State,
  Zip,
  Country,
  Phone,
  Fax,
  Email,
  WebSite,
};
inline constexpr int kImportFieldCount = 16;

// The drop-down entry: "<Select Import Field>", "<Don't Import>", "Media Type", ...
const char* ImportFieldName(TImportField field);
// The media record field it fills ("MediaType", "MediaName", ...); nullptr for the two entries
// that skip the column.
const char* RecordFieldOf(TImportField field);

// What a first line of column titles suggests.
struct TTitleLine {
  bool isTitles = false;  // the line names fields rather than holding a contact
  int recognised = 0;     // columns whose title names an import field
  // Per column: the field its title names, or Select. When several columns name the same
  // field, the most specific one takes it ("E-mail Address" before "E-mail 2 Address",
  // "Business Phone" before "Home Phone", the first of equals) and the others stay Select.
  std::vector<TImportField> mapping;
};

// A line counts as titles when two or more of its fields name import fields (or its only
// field does) and none of them holds an "@", which a title never has.
TTitleLine RecogniseTitleLine(const std::vector<std::string>& fields);

// The import field one column title names, with its preference (0 best); Select when none.
TImportField FieldOfTitle(std::string_view title, int* rank = nullptr);

// Posting the lines of an import file as media records into the user's own contacts table:
// one record per line, defaults first ("Unspecified Media Type", "Unspecified Company Name",
// the scrambled empty address), then every mapped field of the line in column order (a later
// column mapped to the same field wins). Standard C++ over TMiniTable.
#pragma once

#include "core/Errors.h"
#include "targeting/ImportFields.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class TMiniTable;

inline constexpr const char* kUnspecifiedMediaType = "Unspecified Media Type";
inline constexpr const char* kUnspecifiedCompanyName = "Unspecified Company Name";

// A line the table refused. what() is the table's own message; the records of the lines
// before it stay posted.
class EImportLineFailed : public EQuillcastError {
public:
  EImportLineFailed(const std::string& message, size_t line, size_t posted)
      : EQuillcastError(message), m_line(line), m_posted(posted) {}
  size_t Line() const { return m_line; }      // index into the lines given
  size_t Posted() const { return m_posted; }  // records posted before it
private:
  size_t m_line, m_posted;
};

struct TContactImport {
  const std::vector<std::string>* lines = nullptr;
  char delimiter = ',';
  std::vector<TImportField> mapping;  // per column; columns beyond it are not imported
  size_t firstLine = 0;               // 1 leaves out a line of column titles
  // Called after each posted record with the number posted so far.
  std::function<void(size_t posted)> progress;
};

// Appends and posts one record per line from `firstLine` on; returns the number posted.
// Throws EImportLineFailed at the first line the table refuses, after dropping that record.
size_t ImportContacts(TMiniTable& table, const TContactImport& import);

// Merge fields: "{FirstName}", "{LastName}" and "{MediaName}" in a subject or body are replaced
// by the recipient's values (names compared without regard to case). Standard C++ only.
// A value loses the blanks around it and its line breaks become spaces (a record field is one
// line); in HTML it is escaped. A field whose value is empty leaves no trace: the placeholder
// goes, and so does the blank it leaves doubled ("Dear {FirstName} Doe" -> "Dear Doe") or in
// front of punctuation ("Hello {FirstName}," -> "Hello,"). Text without placeholders comes back
// unchanged; any other text in braces is left as it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TMergeValues {
  std::string FirstName;
  std::string LastName;
  std::string MediaName;
};

enum TMergeTarget { mtPlainText, mtHTML };

// True when `text` holds at least one of the three placeholders.
bool HasMergeFields(std::string_view text);

std::string FillMergeFields(std::string_view text, const TMergeValues& values, TMergeTarget target = mtPlainText);
// Each line filled on its own (a placeholder never spans lines).
std::vector<std::string> FillMergeFields(const std::vector<std::string>& lines, const TMergeValues& values,
                                         TMergeTarget target = mtPlainText);

#include "targeting/ContactImport.h"

#include "storage/FieldValue.h"
#include "storage/MiniTable.h"
#include "storage/StreamContainer.h"
#include "targeting/CSVStringInfo.h"
#include "targeting/MediaRecord.h"

#include <array>

namespace {

const std::string& ScrambledEmptyAddress() {
  static const std::string scrambled = ScrambleText(kContainerKey, "");
  return scrambled;
}

}  // namespace

size_t ImportContacts(TMiniTable& table, const TContactImport& import) {
  const std::vector<std::string> none;
  const std::vector<std::string>& lines = import.lines ? *import.lines : none;
  size_t posted = 0;
  size_t line = import.firstLine;
  auto failed = [&](const std::exception& error) {
    if (table.State() == TMiniTable::TState::Insert) {
      try {
        table.Cancel();
      } catch (const std::exception&) {
        // The table's own refusal is the one the user has to see.
      }
    }
    return EImportLineFailed(error.what(), line, posted);
  };

  // The fields each import field fills, looked up once.
  std::array<TField*, kImportFieldCount> targets{};
  TField* mediaType = nullptr;
  TField* mediaName = nullptr;
  try {
    for (int f = 0; f < kImportFieldCount; ++f)
      if (const char* name = RecordFieldOf(TImportField(f))) targets[size_t(f)] = &table.FieldByName(name);
    mediaType = targets[size_t(TImportField::MediaType)];
    mediaName = targets[size_t(TImportField::Company)];
  } catch (const std::exception& error) {
    throw failed(error);
  }

  std::vector<std::string> fields;
  for (; line < lines.size(); ++line) {
    SplitDelimited(lines[line], import.delimiter, fields);
    try {
      table.Append();
      mediaType->SetValue(std::string(kUnspecifiedMediaType));
      mediaName->SetValue(std::string(kUnspecifiedCompanyName));
      table.SetFieldBytes("Email", ScrambledEmptyAddress());
      const size_t columns = std::min(fields.size(), import.mapping.size());
      for (size_t column = 0; column < columns; ++column) {
        const TImportField field = import.mapping[column];
        TField* target = targets[size_t(field)];
        if (!target) continue;
        const std::string& value = fields[column];
        if (field == TImportField::Email) {
          table.SetFieldBytes("Email", ScrambleText(kContainerKey, value));
        } else if (field == TImportField::MediaType && TrimBlanks(value).empty()) {
          target->SetValue(std::string(kUnspecifiedMediaType));
        } else if (field == TImportField::Company && TrimBlanks(value).empty()) {
          target->SetValue(std::string(kUnspecifiedCompanyName));
        } else {
          target->SetValue(value);
        }
      }
      table.Post();
    } catch (const std::exception& error) {
      throw failed(error);
    }
    ++posted;
    if (import.progress) import.progress(posted);
  }
  return posted;
}

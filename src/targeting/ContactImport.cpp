#include "targeting/ContactImport.h"

#include "storage/tables/FieldValue.h"
#include "storage/tables/MiniTable.h"
#include "storage/container/StreamContainer.h"
#include "targeting/CSVStringInfo.h"
#include "targeting/MediaRecord.h"

#include <array>
#include <future>
#include <optional>

namespace {

const std::string& ScrambledEmptyAddress() {
  static const std::string scrambled = ScrambleText(kContainerKey, "");
  return scrambled;
}

// Lines are posted a block at a time; the addresses of the next block are scrambled on a second
// thread meanwhile. Scrambling is pure work on thread-local coder and cipher state, and about a
// third of an import's time.
constexpr size_t kBlockLines = 2048;

// The address a line leaves in its record: the last column mapped to E-Mail that the line has
// (a later column wins), else the default.
class TLineAddresses {
public:
  TLineAddresses(const TContactImport& import, const std::vector<std::string>& lines)
      : m_import(import), m_lines(lines) {
    for (size_t column = 0; column < import.mapping.size(); ++column)
      if (import.mapping[column] == TImportField::Email) m_columns.push_back(column);
  }
  bool Any() const { return !m_columns.empty(); }

  // The scrambled address of every line of a block.
  std::vector<std::string> Scramble(size_t first, size_t end) const {
    std::vector<std::string> scrambled;
    scrambled.reserve(end - first);
    std::vector<std::string> fields;
    for (size_t line = first; line < end; ++line) {
      SplitDelimited(m_lines[line], m_import.delimiter, fields);
      const std::string* value = nullptr;
      for (size_t column : m_columns)
        if (column < fields.size()) value = &fields[column];
      scrambled.push_back(value ? ScrambleText(kContainerKey, *value) : ScrambledEmptyAddress());
    }
    return scrambled;
  }

private:
  const TContactImport& m_import;
  const std::vector<std::string>& m_lines;
  std::vector<size_t> m_columns;
};

// While an import runs the table is walked in an index led by RecordID, when it has one: the
// record just posted is found there without reading other records to compare text keys. The
// caller's index comes back afterwards.
class TImportIndex {
public:
  explicit TImportIndex(TMiniTable& table) : m_table(table), m_previous(table.IndexName()) {
    for (const TIndexDef& index : table.IndexDefs()) {
      if (index.fields == "RecordID" || index.fields.rfind("RecordID;", 0) == 0) {
        if (index.name != m_previous && !index.primary) {
          table.SetIndexName(index.name);
          m_switched = true;
        }
        break;
      }
    }
  }
  ~TImportIndex() {
    try {
      Restore();
    } catch (const std::exception&) {
      // Only on the way out of a failed import, whose refusal is the one to report.
    }
  }
  void Restore() {
    if (!m_switched) return;
    m_switched = false;
    if (m_table.State() != TMiniTable::TState::Browse) m_table.Cancel();
    m_table.SetIndexName(m_previous);
  }

private:
  TMiniTable& m_table;
  std::string m_previous;
  bool m_switched = false;
};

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
  std::optional<TImportIndex> index;
  try {
    for (int f = 0; f < kImportFieldCount; ++f)
      if (const char* name = RecordFieldOf(TImportField(f))) targets[size_t(f)] = &table.FieldByName(name);
    index.emplace(table);
  } catch (const std::exception& error) {
    throw failed(error);
  }
  TField* mediaType = targets[size_t(TImportField::MediaType)];
  TField* mediaName = targets[size_t(TImportField::Company)];

  const TLineAddresses addresses(import, lines);
  auto scrambleBlock = [&](size_t first) {
    return std::async(std::launch::async, [&addresses, first, end = std::min(first + kBlockLines, lines.size())] {
      return addresses.Scramble(first, end);
    });
  };
  std::future<std::vector<std::string>> next;
  if (addresses.Any() && line < lines.size()) next = scrambleBlock(line);

  std::vector<std::string> fields;
  std::vector<std::string> scrambled;
  size_t blockStart = line;
  for (; line < lines.size(); ++line) {
    if (addresses.Any() && line - blockStart == scrambled.size()) {
      try {
        scrambled = next.get();
      } catch (const std::exception& error) {
        throw failed(error);
      }
      blockStart = line;
      if (line + kBlockLines < lines.size()) next = scrambleBlock(line + kBlockLines);
    }
    SplitDelimited(lines[line], import.delimiter, fields);
    try {
      table.Append();
      mediaType->SetValue(std::string(kUnspecifiedMediaType));
      mediaName->SetValue(std::string(kUnspecifiedCompanyName));
      table.SetFieldBytes("Email", addresses.Any() ? scrambled[line - blockStart] : ScrambledEmptyAddress());
      const size_t columns = std::min(fields.size(), import.mapping.size());
      for (size_t column = 0; column < columns; ++column) {
        const TImportField field = import.mapping[column];
        TField* target = targets[size_t(field)];
        if (!target || field == TImportField::Email) continue;
        const std::string& value = fields[column];
        if (field == TImportField::MediaType && TrimBlanks(value).empty()) {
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
  try {
    index->Restore();
  } catch (const std::exception& error) {
    throw failed(error);
  }
  return posted;
}

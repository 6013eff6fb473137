// qctable: creates empty tables from a schema description, dumps a table's definition and
// records, and verifies a table's invariants. Exit status 0 on success, 1 when verification
// finds problems, 2 on any error.
#include "storage/tables/MiniTable.h"
#include "storage/tables/TableCreator.h"
#include "storage/tables/TableErrors.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Prints the command forms and the schema line grammar and returns 2, so main can return it as the
// exit status for any command line it does not recognise.
int Usage() {
  std::cerr << "usage: qctable create <table> <schema-file>\n"
               "       qctable dump <table> [index-name]\n"
               "       qctable verify [--repair] <table>\n"
               "A schema file has lines 'version 5.0', 'field <name> <type> [size] [required]\n"
               "[default=..] [min=..] [max=..]' and 'index <name> <f1;f2> [primary] [descending]\n"
               "[case-insensitive]'.\n";
  return 2;
}

// Reads the whole schema file in binary mode; a file that cannot be opened throws EFileError,
// which main turns into exit status 2.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EFileError("Cannot open file " + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Texts with control or non-ASCII bytes are shown with \xNN escapes.
std::string Printable(const std::string& text) {
  // The backslash is escaped too, so every escape in the output stands for exactly one byte: a
  // literal backslash shows as "\x5C". Tabs and newlines are escaped as well, which keeps each
  // record on one tab-separated line.
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += char(c);
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    }
  }
  return out;
}

int Create(const std::string& table, const std::string& schemaFile) {
  CreateTable(table, ParseTableSchema(ReadFile(schemaFile)));
  return 0;
}

// Opens the table read-only, visiting records in the order of the named index; without a third
// argument an empty name is passed. Header lines start with '#', then each record follows as one
// line of tab-separated field texts.
int Dump(const std::string& table, const std::string& indexName) {
  TMiniTable t;
  t.SetTableName(table);
  t.SetReadOnly(true);
  t.SetIndexName(indexName);
  t.Open();
  const TTableDefinition& def = t.Engine().Definition();
  std::cout << "# version " << def.version << ", record length " << def.recordLength << ", "
            << t.RecordCount() << " records\n";
  for (int i = 0; i < t.FieldCount(); ++i) {
    TField& f = t.FieldAt(i);
    std::cout << "# field " << f.FieldName() << " " << f.DataType() << " " << f.Size()
              << (f.Required() ? " required" : "") << "\n";
  }
  for (const TIndexDef& ix : t.IndexDefs()) {
    std::cout << "# index " << ix.name << " " << ix.fields << (ix.primary ? " primary" : "")
              << (ix.descending ? " descending" : "") << (ix.caseInsensitive ? " case-insensitive" : "")
              << "\n";
  }
  for (t.First(); !t.AtEnd(); t.Next()) {
    for (int i = 0; i < t.FieldCount(); ++i) {
      std::cout << (i ? "\t" : "") << Printable(t.FieldAt(i).AsString());
    }
    std::cout << "\n";
  }
  return 0;
}

int Verify(const std::string& table, bool repair) {
  TmtbDBEng engine;
  // The second argument is false only with --repair; an open failure prints the engine's code and
  // reason and returns 2, distinct from the 1 returned when verification lists problems.
  int code = engine.Open(table, !repair);
  if (code != 0) {
    std::cerr << table << ": cannot be opened (code " << code << ": " << engine.OpenFailure() << ")\n";
    return 2;
  }
  std::vector<std::string> problems = engine.Verify();
  for (const std::string& p : problems) std::cout << table << ": " << p << "\n";
  if (problems.empty()) std::cout << table << ": sound, " << engine.LiveRecordCount() << " records\n";
  return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Dispatches on the exact argument count and verb; any other combination falls through to Usage,
  // and an exception from any command gives status 2.
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "create") return Create(args[1], args[2]);
    if ((args.size() == 2 || args.size() == 3) && args[0] == "dump") {
      return Dump(args[1], args.size() == 3 ? args[2] : "");
    }
    if (args.size() == 2 && args[0] == "verify") return Verify(args[1], false);
    if (args.size() == 3 && args[0] == "verify" && args[1] == "--repair") return Verify(args[2], true);
  } catch (const std::exception& e) {
    std::cerr << "qctable: " << e.what() << "\n";
    return 2;
  }
  return Usage();
}

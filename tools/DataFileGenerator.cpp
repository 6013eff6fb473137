// qcgendata: lays the data files that ship beside the program into a folder: "USA Media.mti"
// and "Canada Media.mti" (synthetic media records, e-mail addresses scrambled with the container
// key), an empty "My Contacts.mti", an empty "RemoveEmails.mti" and "Labels.mt" (stock label
// sheets), each with its companion files. Tables are built in a work folder and moved into place
// only when complete and verified.
#include "MediaDataGenerator.h"

#include "storage/tables/MiniTable.h"
#include "storage/container/StreamContainer.h"
#include "storage/tables/TableCreator.h"
#include "storage/tables/TableErrors.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The container key with which media records keep their e-mail addresses.
const char* const kAddressKey = "QXT805";
// Record counts for the two shipped media files; GenerateMediaRecords splits each count across
// media types by their per-thousand shares.
const int kUsaRecords = 20400;
const int kCanadaRecords = 5200;

// Reads the whole file in binary mode so schema and CSV bytes arrive unchanged; a file that cannot
// be opened throws EFileError, which the callers' std::exception handlers report.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EFileError("Cannot open file " + path.string());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the engine's own invariant check on the finished table and turns the first reported
// problem, prefixed with the table name, into an exception; any later problems in the list are not
// shown.
void CheckSound(TMiniTable& table) {
  std::vector<std::string> problems = table.Engine().Verify();
  if (!problems.empty()) throw EQuillcastError(table.TableName() + ": " + problems.front());
}

// The table file has to exist before Open, so the schema text is parsed and the file created
// first; the same object is returned so the caller can go on using it.
TMiniTable& OpenNew(TMiniTable& table, const fs::path& path, const std::string& schema) {
  CreateTable(path.string(), ParseTableSchema(schema));
  table.SetTableName(path.string());
  table.Open();
  return table;
}

// Returns how many scrambled addresses contained a zero byte; main adds the counts of both media
// files for its summary line.
int WriteMedia(const fs::path& path, const std::string& schema, TMediaCountry country, int count,
               uint32_t seed) {
  TMiniTable table;
  OpenNew(table, path, schema);
  int escaped = 0;
  std::vector<TMediaRecord> records = GenerateMediaRecords(country, count, seed);
  for (size_t i = 0; i < records.size(); ++i) {
    const TMediaRecord& r = records[i];
    table.Append();
    // RecordID is the zero-based position in the generated vector, so IDs run from 0 to count-1 in
    // media type and category order.
    table.SetFieldValue("RecordID", int64_t(i));
    table.SetFieldValue("MediaType", r.mediaType);
    table.SetFieldValue("Magazine_category", r.category);
    table.SetFieldValue("MediaName", r.mediaName);
    table.SetFieldValue("FirstName", r.firstName);
    table.SetFieldValue("LastName", r.lastName);
    table.SetFieldValue("Address1", r.address1);
    table.SetFieldValue("Address2", r.address2);
    table.SetFieldValue("City", r.city);
    table.SetFieldValue("State", r.state);
    table.SetFieldValue("Zip", r.zip);
    table.SetFieldValue("Country", r.country);
    table.SetFieldValue("Phone", r.phone);
    table.SetFieldValue("Fax", r.fax);
    std::string scrambled = ScrambleText(kAddressKey, r.email);
    // Only counted; the address is written through SetFieldBytes whether or not it holds a zero
    // byte.
    if (scrambled.find('\0') != std::string::npos) ++escaped;
    table.SetFieldBytes("Email", scrambled);
    table.SetFieldValue("WebSite", r.webSite);
    table.Post();
    // Reads the stored bytes back after Post and unscrambles them; an address that does not
    // round-trip aborts the whole run, so the file never reaches the output folder.
    if (UnscrambleText(kAddressKey, table.FieldBytes("Email")) != r.email) {
      throw EQuillcastError("address did not survive: " + r.email);
    }
  }
  CheckSound(table);
  return escaped;
}

// Each non-blank line that does not start with '#' becomes one record; its first ten
// comma-separated cells fill the fields in the listed order, and any further cells on the line are
// ignored.
void WriteLabels(const fs::path& path, const std::string& schema, const std::string& csv) {
  TMiniTable table;
  OpenNew(table, path, schema);
  const char* fields[] = {"LabelID", "LabelName", "LabelWidth", "LabelHeight", "Columns", "Rows",
                          "PageLeftMargin", "PageTopMargin", "HGap", "VGap"};
  std::stringstream in(csv);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream cells(line);
    std::string cell;
    table.Append();
    for (const char* field : fields) {
      // A line with fewer than ten cells aborts the file, and with it the whole run.
      if (!std::getline(cells, cell, ',')) throw EQuillcastError("short label line: " + line);
      table.SetFieldValue(field, cell);
    }
    table.Post();
  }
  CheckSound(table);
}

void WriteEmpty(const fs::path& path, const std::string& schema) {
  TMiniTable table;
  OpenNew(table, path, schema);
  CheckSound(table);
}

// Renames every entry of the work folder into the output folder and then deletes the work folder,
// which is empty once every entry has been moved.
void MoveInto(const fs::path& work, const fs::path& out) {
  for (const auto& entry : fs::directory_iterator(work)) {
    fs::rename(entry.path(), out / entry.path().filename());
  }
  fs::remove(work);
}

}  // namespace

// qcgendata --media <file.mti> <records> <data-source-folder>: one supplied-style data file of
// any size (benchmarks load files far larger than the shipped ones).
int WriteOneMediaFile(char** argv) {
  // argv[2] is the target file, argv[3] the record count and argv[4] the folder holding
  // media.schema; the file is written directly rather than through a work folder, always with USA
  // records and a fixed seed, so equal counts give equal files. A non-numeric count makes
  // std::stoi throw, reported here as exit status 1.
  try {
    const int count = std::stoi(argv[3]);
    WriteMedia(argv[2], ReadFile(fs::path(argv[4]) / "media.schema"), TMediaCountry::USA, count, 3003);
  } catch (const std::exception& e) {
    std::cerr << "qcgendata: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  // The --media form is checked before the argument count, so a valid five-argument call never
  // reaches the usage message.
  if (argc == 5 && std::string(argv[1]) == "--media") return WriteOneMediaFile(argv);
  if (argc != 3) {
    std::cerr << "usage: qcgendata <program-folder> <data-source-folder>\n"
                 "       qcgendata --media <file.mti> <records> <data-source-folder>\n";
    return 2;
  }
  try {
    fs::path out = argv[1], source = argv[2];
    fs::path work = out / ".data-files.work";
    // Clearing the work folder first keeps files left by an earlier failed run from being moved in
    // together with this run's files.
    fs::remove_all(work);
    fs::create_directories(work);
    std::string media = ReadFile(source / "media.schema");
    // Each media file has its own fixed seed, so repeated runs produce identical records.
    int escaped = WriteMedia(work / "USA Media.mti", media, TMediaCountry::USA, kUsaRecords, 1001);
    escaped += WriteMedia(work / "Canada Media.mti", media, TMediaCountry::Canada, kCanadaRecords, 2002);
    WriteEmpty(work / "My Contacts.mti", ReadFile(source / "contacts.schema"));
    WriteEmpty(work / "RemoveEmails.mti", ReadFile(source / "removeemails.schema"));
    WriteLabels(work / "Labels.mt", ReadFile(source / "labels.schema"), ReadFile(source / "labels.csv"));
    // Reached only when every table has been built and verified; an exception in any earlier step
    // skips the move, so no data file reaches the output folder and the partial tables stay in the
    // work folder.
    MoveInto(work, out);
    std::cout << "qcgendata: data files written to " << out.string() << " (" << escaped
              << " scrambled addresses held zero bytes and were stored escaped)\n";
  } catch (const std::exception& e) {
    std::cerr << "qcgendata: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

/*
 * Defines the removed-addresses table from an embedded schema text, creates the table when it is
 * absent, opens it after checking its Email field, and adds or reads addresses. The schema is
 * parsed once, on first use, and then kept for the program's life. Reading walks every record,
 * from first to last, into a vector.
 */
#include "targeting/RemovedAddresses.h"

#include "storage/tables/MiniTable.h"
#include "storage/tables/TableCreator.h"
#include "storage/tables/TableErrors.h"

#include <filesystem>

namespace {

// The text of tools/data/removeemails.schema; a test keeps the two the same.
const char* const kRemoveEmailsSchema =
    "# Addresses that asked to be removed, in the order they were added; the same address may be\n"
    "# stored twice, so the primary index is on a counter of its own.\n"
    "version 5.0\n"
    "field RemoveID A\n"
    "field Email S 101 required\n"
    "index ByEntry RemoveID primary\n";

}  // namespace

const TTableSchema& RemoveEmailsSchema() {
  static const TTableSchema schema = ParseTableSchema(kRemoveEmailsSchema);
  return schema;
}

std::string RemoveEmailsPath(const std::string& folder) { return folder + kRemoveEmailsFile; }

bool EnsureRemoveEmailsTable(const std::string& folder) {
  const std::string path = RemoveEmailsPath(folder);
  std::error_code error;
  // An error from exists counts as absent, so creation is tried and its own error is thrown
  // instead.
  if (std::filesystem::exists(path, error)) return false;
  CreateTable(path, RemoveEmailsSchema());
  return true;
}

void OpenRemoveEmails(TMiniTable& table, const std::string& folder) {
  table.Close();
  table.SetTableName(RemoveEmailsPath(folder));
  table.Open();
  // The one field the program relies on, bound by name as a declared field would be.
  const TField* email = table.FindField("Email");
  // A missing Email field, or one that is not a string, closes the table again before throwing, so
  // the table is not left open.
  if (!email || email->DataType() != 'S') {
    table.Close();
    throw EDatabaseError(email ? "Type mismatch for field 'Email'" : "Field 'Email' not found");
  }
}

void AddRemovedAddress(TMiniTable& table, const std::string& address) {
  table.Insert();
  try {
    table.SetFieldValue("Email", address);
    table.Post();
  } catch (...) {
    // If the failure left the record in insert state, it is cancelled so the table is back in
    // browse state before the error goes on.
    if (table.State() == TMiniTable::TState::Insert) table.Cancel();
    throw;
  }
}

std::vector<std::string> ReadRemovedAddresses(TMiniTable& table, const std::string& folder) {
  OpenRemoveEmails(table, folder);
  std::vector<std::string> addresses;
  // RecordCount only sizes the reservation; the loop decides how many addresses are read.
  addresses.reserve(size_t(table.RecordCount()));
  TField& email = table.FieldByName("Email");
  for (table.First(); !table.AtEnd(); table.Next()) addresses.push_back(email.AsString());
  return addresses;
}

std::vector<std::string> ReadRemovedAddresses(const std::string& folder) {
  std::error_code error;
  if (!std::filesystem::exists(RemoveEmailsPath(folder), error)) return {};
  TMiniTable table;
  std::vector<std::string> addresses = ReadRemovedAddresses(table, folder);
  table.Close();
  return addresses;
}

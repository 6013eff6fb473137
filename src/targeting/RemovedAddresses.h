// The removed-addresses table "RemoveEmails.mti" in the program folder: addresses that asked not
// to be mailed, one string field Email (at most 100 characters, required), kept in the order
// they were added; the same address may be stored more than once. Standard C++ over TMiniTable.
#pragma once

#include <string>
#include <vector>

class TMiniTable;
struct TTableSchema;

inline constexpr const char* kRemoveEmailsFile = "RemoveEmails.mti";

// The table's definition, the same one the shipped empty table is made from.
const TTableSchema& RemoveEmailsSchema();

// `folder` ends with a path separator (ProgramFolder() does).
std::string RemoveEmailsPath(const std::string& folder);

// Creates an empty table when the folder holds none; returns true when it did. Throws the
// creation's error when the files cannot be written.
bool EnsureRemoveEmailsTable(const std::string& folder);

// Closes `table`, names it after the folder's removed-addresses table and opens it (the Email
// field checked). Throws the table's open error.
void OpenRemoveEmails(TMiniTable& table, const std::string& folder);

// Stores one address as given (the caller trims it); throws the table's refusal, after which
// the table is back in browse state.
void AddRemovedAddress(TMiniTable& table, const std::string& address);

// What the mailing session leaves out: the Email value of every record, first to last, as
// stored (trimmed; unchecked when it came from a file; duplicates kept). The table is closed,
// reopened on the folder's file and left open on the last record. Throws the open error.
std::vector<std::string> ReadRemovedAddresses(TMiniTable& table, const std::string& folder);
// The same with a table of its own, closed again; no table file means no removed addresses.
std::vector<std::string> ReadRemovedAddresses(const std::string& folder);

// A spreadsheet file of text cells in the binary Excel format (BIFF8 records in a compound
// document), readable by Excel, LibreOffice and the usual spreadsheet readers. Cells are
// single-byte (Latin-1) texts; empty cells are left out. One worksheet of at most 65536 rows
// and 256 columns.
#pragma once

#include <string>
#include <vector>

using TTextGrid = std::vector<std::vector<std::string>>;

// The whole file's bytes. Refuses (EQuillcastError) a grid beyond the format's limits.
std::string BuildXlsFile(const TTextGrid& rows, const std::string& sheetName = "Report");

// The four export formats of a report grid (the mailing report and the search result share
// them): HTML table, comma-separated text, fixed-width text and a spreadsheet file. A grid is
// the header row followed by the data rows, visible columns only; cells are single-byte texts.
#pragma once

#include <string>
#include <vector>

#include "reports/XlsWriter.h"

enum class TExportFormat { Html, Excel, Csv, Text };

// The save dialog's types, in the order of TExportFormat.
inline constexpr const char* kExportFilters[] = {"HTML Files (*.html)", "Excel File (*.xls)",
                                                 "Comma Delimited (*.csv)", "Text File (*.txt)"};
const char* ExportExtension(TExportFormat format);  // ".html", ".xls", ".csv", ".txt"

// The file name the export writes: the chosen name with its extension replaced by the type's.
std::string ExportFileName(const std::string& chosen, TExportFormat format);

std::string ExportHtml(const TTextGrid& grid, const std::string& headerColour = "D4D0C8");
std::string ExportCsv(const TTextGrid& grid);
std::string ExportText(const TTextGrid& grid);

// Writes the grid in the format to the file; refuses with "Cannot create file <name>" (and the
// system's reason) when it cannot.
void ExportGrid(const TTextGrid& grid, TExportFormat format, const std::string& fileName);

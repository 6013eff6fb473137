/*
 * Turns a grid of text cells into the bytes of one of four formats and writes them to a file.
 * ExportGrid picks the builder by format: HTML and CSV escape each cell through HtmlCell or
 * CsvCell, the text builder pads columns to a common width, and the spreadsheet path strips CR
 * before BuildXlsFile. Every row these builders write ends in CR LF.
 */
#include "reports/ReportExport.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/Errors.h"

namespace {

const char kCrLf[] = "\r\n";

// An empty cell becomes <br>. A CR becomes <br> and an LF passes through, so a CR LF break yields
// a single <br>. Only &, < and > are escaped.
std::string HtmlCell(const std::string& text) {
  if (text.empty()) return "<br>";
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '\r': out += "<br>"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += ch;
    }
  }
  return out;
}

// A cell is quoted only when it holds a comma, quote, CR or LF. Each quote is doubled and the CR
// of each CR LF is dropped, so a"b,c becomes "a""b,c". An empty cell is written as two quotes.
std::string CsvCell(const std::string& text) {
  if (text.empty()) return "\"\"";
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CR LF -> LF
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + '"';
}

}  // namespace

const char* ExportExtension(TExportFormat format) {
  switch (format) {
    case TExportFormat::Html: return ".html";
    case TExportFormat::Excel: return ".xls";
    case TExportFormat::Csv: return ".csv";
    case TExportFormat::Text: return ".txt";
  }
  return "";
}

// A dot counts as an extension only after the last slash and past the name's first character:
// dir.v2/report becomes dir.v2/report.csv, and /tmp/out.txt becomes /tmp/out.html.
std::string ExportFileName(const std::string& chosen, TExportFormat format) {
  const size_t slash = chosen.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = chosen.find_last_of('.');
  std::string stem = chosen;
  if (dot != std::string::npos && dot > nameStart) stem.erase(dot);
  return stem + ExportExtension(format);
}

std::string ExportHtml(const TTextGrid& grid, const std::string& headerColour) {
  std::string out = "<table border=\"1\" cellspacing=\"0\" width=\"100%\">";
  out += kCrLf;
  for (size_t r = 0; r < grid.size(); ++r) {
    out += "<tr>";
    out += kCrLf;
    for (const std::string& cell : grid[r]) {
      if (r == 0)
        out += "<td nowrap BGCOLOR=\"#" + headerColour + "\"><B>" + HtmlCell(cell) + "</B></td>";
      else
        out += "<td nowrap>" + HtmlCell(cell) + "</td>";
      out += kCrLf;
    }
    out += "</tr>";
    out += kCrLf;
  }
  out += "</table><p>";
  out += kCrLf;
  return out;
}

std::string ExportCsv(const TTextGrid& grid) {
  std::string out;
  for (const auto& row : grid) {
    for (size_t c = 0; c < row.size(); ++c) {
      if (c) out += ',';
      out += CsvCell(row[c]);
    }
    out += kCrLf;
  }
  return out;
}

// Each column is as wide as its longest whole cell, although only a cell's first line is written.
// Each cell gets width plus one space, and the padding count never goes negative. Rows shorter
// than the widest are filled with empty cells.
std::string ExportText(const TTextGrid& grid) {
  std::vector<size_t> widths;
  for (const auto& row : grid) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string out;
  for (const auto& row : grid) {
    for (size_t c = 0; c < widths.size(); ++c) {
      const std::string cell = c < row.size() ? row[c] : std::string();
      const std::string firstLine = cell.substr(0, cell.find_first_of("\r\n"));
      out += firstLine;
      out.append(widths[c] + 1 - firstLine.size(), ' ');
    }
    out += kCrLf;
  }
  return out;
}

void ExportGrid(const TTextGrid& grid, TExportFormat format, const std::string& fileName) {
  std::string bytes;
  switch (format) {
    case TExportFormat::Html: bytes = ExportHtml(grid); break;
    case TExportFormat::Csv: bytes = ExportCsv(grid); break;
    case TExportFormat::Text: bytes = ExportText(grid); break;
    case TExportFormat::Excel: {
      TTextGrid cleaned = grid;
      for (auto& row : cleaned)
        for (auto& cell : row) std::erase(cell, '\r');
      bytes = BuildXlsFile(cleaned);
      break;
    }
  }
  // Binary mode keeps the CR LF endings as built; the stream is checked again after close, so a
  // failed write is reported too.
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  if (!file) throw EFileError("Cannot create file " + fileName + ": " + std::strerror(errno));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) throw EFileError("Cannot write file " + fileName + ": " + std::strerror(errno));
}

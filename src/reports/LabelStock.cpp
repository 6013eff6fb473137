/*
 * Reads every row of a label stock table into entries of ID, name and layout. The table is opened
 * read-only and closed after the last row, and the page shifts of each layout stay at 0.
 */
#include "reports/LabelStock.h"

#include "storage/tables/MiniTable.h"

std::vector<TLabelStockEntry> ReadLabelStock(const QString& path) {
  TMiniTable table;
  table.SetTableName(path.toStdString());
  table.SetReadOnly(true);
  table.Open();
  // A null number field reads as 0, as does a null integer field below.
  auto number = [&](const char* name) {
    TField& field = table.FieldByName(name);
    return field.IsNull() ? 0.0 : field.AsFloat();
  };
  auto integer = [&](const char* name) {
    TField& field = table.FieldByName(name);
    return field.IsNull() ? 0 : static_cast<int>(field.AsInteger());
  };
  std::vector<TLabelStockEntry> entries;
  for (table.First(); !table.AtEnd(); table.Next()) {
    TLabelStockEntry entry;
    entry.labelID = integer("LabelID");
    const std::string name = table.FieldByName("LabelName").AsString();
    // The name's bytes are read as Latin-1.
    entry.name = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    entry.layout.labelWidth = number("LabelWidth");
    entry.layout.labelHeight = number("LabelHeight");
    entry.layout.columns = integer("Columns");
    entry.layout.rows = integer("Rows");
    entry.layout.leftMargin = number("PageLeftMargin");
    entry.layout.topMargin = number("PageTopMargin");
    entry.layout.hGap = number("HGap");
    entry.layout.vGap = number("VGap");
    entries.push_back(std::move(entry));
  }
  table.Close();
  return entries;
}

// The stock label sheets: the table "Labels.mt" of the program folder (fields LabelID,
// LabelName, LabelWidth, LabelHeight, Columns, Rows, PageLeftMargin, PageTopMargin, HGap, VGap;
// lengths in inches), read whole in table order. The program only reads it.
#pragma once

#include <QString>
#include <vector>

#include "reports/LabelLayout.h"

struct TLabelStockEntry {
  int labelID = 0;
  QString name;
  TLabelLayout layout;  // page shifts 0
};

// Reads the table at `path` (the definition file); refuses with the table's open error.
std::vector<TLabelStockEntry> ReadLabelStock(const QString& path);

// Prints a grid of texts (header row first) on a printer: the visible columns side by side in
// one font, each as wide as its widest text, rows running down the pages with the header row
// repeated on every page; no borders, titles or page numbers, and no scaling: columns that
// do not fit across the paper are printed on further pages (all rows of the first columns,
// then all rows of the next ones). Copies are printed one after the other, once for every
// copy the print dialog asked for.
#pragma once

#include <QFont>

#include "reports/XlsWriter.h"

class QPrinter;

// Refuses (EQuillcastError) when the printer cannot be started.
void PrintGrid(QPrinter& printer, const TTextGrid& grid, const QFont& font);

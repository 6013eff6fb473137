// Prints a grid of texts (header row first, in bold) on a printer: the visible columns side by
// side in one font, each as wide as its widest text and two blanks apart, rows running down the
// pages with the header row repeated on every page; no borders, titles or page numbers. Columns
// that would run past the page's edge are fitted to it: first by a smaller font (down to 6
// points), then by narrowing the widest columns alike and cutting their texts short with an
// ellipsis. Copies are printed one after the other, once for every copy the print dialog asked
// for.
#pragma once

#include <QFont>

#include "reports/XlsWriter.h"

class QPrinter;

// Refuses (EQuillcastError) when the printer cannot be started.
void PrintGrid(QPrinter& printer, const TTextGrid& grid, const QFont& font);

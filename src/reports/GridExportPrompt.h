// "Export" of the report window and the search result: the "Save to HTML File" dialog with the
// four export types, started in the folder for the user's documents (the program folder of a
// build, the documents folder when the program is installed), then the grid written in the
// chosen type and "Report was Successfully Saved!". Nothing happens when the dialog is
// cancelled; a file that cannot be written refuses with ExportGrid's error.
#pragma once

#include "reports/XlsWriter.h"

void ExportGridWithPrompt(const TTextGrid& grid);

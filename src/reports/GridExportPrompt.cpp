/*
 * Asks for a file name and an export type, writes the grid in that type and then reports success;
 * the type is the chosen filter's position among kExportFilters.
 */
#include "reports/GridExportPrompt.h"

#include <QObject>
#include <QStringList>
#include <algorithm>

#include "base/ProgramFolder.h"
#include "base/Prompt.h"
#include "reports/ReportExport.h"

void ExportGridWithPrompt(const TTextGrid& grid) {
  QStringList filters;
  for (const char* filter : kExportFilters) filters << QLatin1String(filter);
  QString chosenFilter;
  const QString chosen = Prompt().SaveFileName(QObject::tr("Save to HTML File"), DocumentFolder(),
                                               filters.join(QStringLiteral(";;")), &chosenFilter);
  if (chosen.isEmpty()) return;
  // A filter not found in the list (indexOf gives -1) falls back to format 0; otherwise the third
  // filter, for example, gives format 2, so the filter order must follow the TExportFormat order.
  const int type = std::max<int>(0, static_cast<int>(filters.indexOf(chosenFilter)));
  const auto format = static_cast<TExportFormat>(type);
  ExportGrid(grid, format, ExportFileName(chosen.toStdString(), format));
  // Reached only when ExportGrid returned without throwing.
  Prompt().Message(QObject::tr("Report was Successfully Saved!"));
}

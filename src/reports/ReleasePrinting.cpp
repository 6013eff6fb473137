/*
 * Both print paths lay the document out through LayOutRelease, then show the modal preview from
 * which the user prints.
 */
#include "reports/ReleasePrinting.h"

#include "reports/PreviewPrinter.h"

void LayOutRelease(TPreviewPrinter& pp, const QTextDocument& release) {
  // These are set on each call because pp keeps its settings between documents.
  pp.Orientation = QPageLayout::Portrait;
  // Pagination measures in inches.
  pp.TextOptions.MarginLeft = 1;
  pp.TextOptions.MarginTop = 1;
  pp.TextOptions.MarginRight = 1;
  pp.TextOptions.MarginBottom = 1;
  pp.PaginateRichText(release);
}

void PrintBody(TPreviewPrinter& pp, const QTextDocument& body, QWidget* parent) {
  LayOutRelease(pp, body);
  pp.Preview(parent);
}

void PrintAssembled(TPreviewPrinter& pp, const QTextDocument& assembled, QWidget* parent) {
  LayOutRelease(pp, assembled);
  pp.Preview(parent);
}

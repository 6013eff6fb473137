// Printing the press release: the editor's body (the Compose toolbar's "Print Press Release")
// and the assembled release (the File menu's "Print Press Release" and the Blast page's print
// button). Each lays the given document out into the print preview, portrait with 1-inch
// margins on all four sides and the page number at the bottom right, and shows the preview,
// from which the user prints. The documents are not changed.
#pragma once

class QTextDocument;
class QWidget;
class TPreviewPrinter;

// Records `release` into `pp` as the release printout, without showing it.
void LayOutRelease(TPreviewPrinter& pp, const QTextDocument& release);

// The editor's body.
void PrintBody(TPreviewPrinter& pp, const QTextDocument& body, QWidget* parent = nullptr);
// The assembled release; the caller assembles it first when it is out of date.
void PrintAssembled(TPreviewPrinter& pp, const QTextDocument& assembled, QWidget* parent = nullptr);

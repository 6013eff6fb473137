// TPreviewPrinter: printed output recorded page by page against the default printer as the
// reference device, shown in the preview window and printed from there, so that what is
// previewed is what is printed. A document is a list of TPageRecording pages; it stays
// recorded after EndDoc until the next BeginDoc.
//
// Recording:   BeginDoc(); draw on Canvas(); NewPage(); draw ...; EndDoc();
// Rich text:   PaginateRichText(document) records the document page by page with TextOptions'
//              header, footer and page number.
// Showing:     Preview() shows the modal preview window, from which the user prints.
#pragma once

#include <QFont>
#include <QPageLayout>
#include <QPainter>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "reports/PageRecording.h"

class QPrinter;
class QTextDocument;
class QWidget;

enum TUnits { unInches, unCentimeters };
enum TZoomOption { zoFitToPage, zoFitToWidth, zoTwoPages, zoCustom };
enum TPageNumberPosition { pnBottom, pnTop, pnNone };

// Page decoration used when rich text is paginated. Lengths are in the printer's Units;
// alignments are Qt::AlignLeft, Qt::AlignHCenter or Qt::AlignRight.
struct TTextOptions {
  double MarginLeft = 1;
  double MarginTop = 1;
  double MarginRight = 1;
  double MarginBottom = 1;
  double HeaderMargin = 0.5;  // top edge to the header line
  double FooterMargin = 0.75;  // footer line to the bottom edge
  QString Header;
  QString Footer;
  Qt::Alignment HeaderAlign = Qt::AlignHCenter;
  Qt::Alignment FooterAlign = Qt::AlignHCenter;
  TPageNumberPosition PrintPageNumber = pnBottom;
  Qt::Alignment PageNumAlign = Qt::AlignRight;
  QString PageNumText = QStringLiteral("Page %d");  // "%d" stands for the 1-based page number
  QFont BodyFont = QFont(QStringLiteral("Arial"), 10);
  QFont HeaderFont = QFont(QStringLiteral("Times New Roman"), 18, QFont::Bold);
  QFont FooterFont = QFont(QStringLiteral("Times New Roman"), 10, -1, true);
  QFont PageNumFont = QFont(QStringLiteral("Times New Roman"), 10, -1, true);
};

// The device pages are recorded against: the default printer, or the screen with a page of
// 8.5 x 11 inches when no printer is installed. Lengths in dots of the device.
struct TReferenceDevice {
  int DpiX = 96;
  int DpiY = 96;
  int PageWidth = 816;
  int PageHeight = 1056;
  int OffsetX = 0;  // printable area's offset from the paper's top left corner
  int OffsetY = 0;
  QString PrinterName;  // empty: the screen

  // The default printer's values for pages in `orientation`; the screen's without a printer.
  static TReferenceDevice Default(QPageLayout::Orientation orientation);
  static TReferenceDevice Screen(QPageLayout::Orientation orientation);
};

class TPreviewPrinter {
public:
  TPreviewPrinter();
  ~TPreviewPrinter();
  TPreviewPrinter(const TPreviewPrinter&) = delete;
  TPreviewPrinter& operator=(const TPreviewPrinter&) = delete;

  // Configuration.
  QPageLayout::Orientation Orientation = QPageLayout::Portrait;
  QString Title;  // the print job's name
  TUnits Units = unInches;
  bool ShowGrid = false;
  TZoomOption ZoomOption = zoFitToPage;
  int ZoomVal = 100;  // percent, for zoCustom
  TTextOptions TextOptions;
  // "Paginating page %d", "Pagination Complete", "Printing page %d", "Print Job Complete".
  std::function<void(const QString&)> OnStatus;

  // Discards all pages, takes the default printer's values as the reference device, enters
  // the recording state and starts the first page.
  void BeginDoc();
  // Starts a further page; its surface starts with the font, brush and pen of the page before.
  // Only while recording (std::logic_error otherwise).
  void NewPage();
  // The current page's drawing surface, in dots of the reference device with the origin at
  // the paper's top left corner. Only while recording: std::logic_error "Canvas is not
  // available before BeginDoc" otherwise. Asking for it marks the page as drawn on.
  QPainter& Canvas();
  // Draws `text` in the canvas font with the top left corner of its line at (x, y) dots, as a
  // label or report line is placed; the next line goes Canvas().fontMetrics().height() lower.
  void TextOut(int x, int y, const QString& text);
  // A length in Units to dots of the reference device, to the nearest whole dot.
  int ConvertX(double length) const;
  int ConvertY(double length) const;
  // Leaves the recording state; a last page on which nothing was drawn is dropped.
  void EndDoc();
  bool Recording() const { return m_recording; }

  int PageCount() const { return static_cast<int>(m_pages.size()); }
  // Page `index` (0-based).
  const TPageRecording& Page(int index) const { return *m_pages.at(static_cast<size_t>(index)); }
  // The reference device of the document recorded last.
  const TReferenceDevice& Device() const { return m_device; }

  // Records `document` as pages: BeginDoc, then per page the decoration and the part of the
  // text that fits the body rectangle of TextOptions, until all text is placed; then EndDoc.
  // Lengths are taken in inches meanwhile. The document itself is not changed.
  void PaginateRichText(const QTextDocument& document);

  // Shows the preview window modally; returns when it is closed.
  void Preview(QWidget* parent = nullptr);

  // The print dialog (through the prompt), then the chosen range (all pages unless a range is
  // chosen) once per copy: one print job per copy on a printer, all copies in one file when
  // the dialog printed to a file. False when cancelled or there is nothing to print.
  bool PrintWithDialog();
  // Pages from..to (1-based, inclusive) as one print job named Title, `copies` times in a
  // row. Each page lands on the paper where it was recorded; a file printer gets the
  // recorded page size. Refuses (EQuillcastError) when the printer cannot be started.
  void PrintPages(QPrinter& printer, int from, int to, int copies = 1);
  // The same on the default printer.
  void PrintPages(int from, int to);
  // All pages into a PDF file of the recorded page size.
  void SaveAsPdf(const QString& path);

private:
  void StartPage(bool first);
  void FinishPage();
  void Status(const QString& text) const;
  void DrawDecoration(int pageNumber);
  void DrawDecorationLine(const QString& text, const QFont& font, Qt::Alignment align, int top);

  std::vector<std::unique_ptr<TPageRecording>> m_pages;
  TReferenceDevice m_device;
  QPainter m_painter;
  bool m_recording = false;
  bool m_drawnOn = false;
};

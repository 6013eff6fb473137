/*
 * Records a document as a list of TPageRecording pages in the dots of a reference device, then
 * replays them on printers, PDF files and the preview. BeginDoc chooses the reference device,
 * clears the pages and starts the first; NewPage ends the current page and starts the next with
 * the same font, brush and pen; Canvas hands out the one recording painter and marks the page as
 * drawn on; EndDoc ends recording and drops a last page never drawn on. PaginateRichText lays out
 * a QTextDocument at the reference resolution and draws each page's slice with header, footer and
 * page number. PrintPages replays pages scaled from reference dots to the printer's resolution.
 */
#include "reports/PreviewPrinter.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <stdexcept>

#include "base/Prompt.h"
#include "core/Errors.h"
#include "reports/PreviewForm.h"

namespace {

// Letter-sized page for the screen fallback device, in inches.
constexpr double kScreenPageWidthInches = 8.5;
constexpr double kScreenPageHeightInches = 11.0;
// A fraction of a dot: how far a line must reach into a page's body to be drawn there.
constexpr double kEdge = 0.25;

QString PageNumberText(QString pattern, int page) {
  // Every "%d" becomes the number: "Page %d" with 3 gives "Page 3".
  return pattern.replace(QStringLiteral("%d"), QString::number(page));
}

}  // namespace

TReferenceDevice TReferenceDevice::Screen(QPageLayout::Orientation orientation) {
  TReferenceDevice device;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Rounded logical dpi of the primary screen, never below 1 so later divisions by it stay
    // defined.
    device.DpiX = std::max(1, qRound(screen->logicalDotsPerInchX()));
    device.DpiY = std::max(1, qRound(screen->logicalDotsPerInchY()));
  }
  // Example: at 96 dpi the portrait page is 816 x 1056 dots; landscape swaps the inches, giving
  // 1056 x 816.
  device.PageWidth = qRound(kScreenPageWidthInches * device.DpiX);
  device.PageHeight = qRound(kScreenPageHeightInches * device.DpiY);
  if (orientation == QPageLayout::Landscape) {
    device.PageWidth = qRound(kScreenPageHeightInches * device.DpiX);
    device.PageHeight = qRound(kScreenPageWidthInches * device.DpiY);
  }
  return device;
}

TReferenceDevice TReferenceDevice::Default(QPageLayout::Orientation orientation) {
  // The default printer, else the first available one, else the screen stands in as reference
  // device.
  QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull()) {
    const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
    if (printers.isEmpty()) return Screen(orientation);
    info = printers.first();
  }
  QPrinter printer(info, QPrinter::HighResolution);
  printer.setPageOrientation(orientation);
  const int resolution = printer.resolution();
  // A printer with no usable resolution or an empty page also falls back to the screen.
  if (resolution <= 0) return Screen(orientation);
  const QPageLayout layout = printer.pageLayout();
  const QRect full = layout.fullRectPixels(resolution);
  const QRect printable = layout.paintRectPixels(resolution);
  if (full.isEmpty()) return Screen(orientation);
  TReferenceDevice device;
  device.DpiX = resolution;
  device.DpiY = resolution;
  device.PageWidth = full.width();
  device.PageHeight = full.height();
  // How far the printable area starts from the paper's corner, in dots.
  device.OffsetX = printable.left() - full.left();
  device.OffsetY = printable.top() - full.top();
  device.PrinterName = info.printerName();
  return device;
}

TPreviewPrinter::TPreviewPrinter() = default;

TPreviewPrinter::~TPreviewPrinter() {
  // Ends a recording left unfinished, so the painter is not active on a page when the pages go
  // away.
  if (m_painter.isActive()) m_painter.end();
}

void TPreviewPrinter::Status(const QString& text) const {
  if (OnStatus) OnStatus(text);
}

void TPreviewPrinter::BeginDoc() {
  if (m_painter.isActive()) m_painter.end();
  m_pages.clear();
  // The reference device is chosen again for each document, with the Orientation set at that time.
  m_device = TReferenceDevice::Default(Orientation);
  m_recording = true;
  StartPage(true);
}

void TPreviewPrinter::NewPage() {
  if (!m_recording) throw std::logic_error("A page cannot be started before BeginDoc");
  StartPage(false);
}

// The first page starts with Arial 10, no brush and the default pen; later pages take over what
// the painter had, so drawing settings carry across page breaks.
void TPreviewPrinter::StartPage(bool first) {
  QFont font(QStringLiteral("Arial"), 10);
  QBrush brush(Qt::NoBrush);
  QPen pen;
  if (!first && m_painter.isActive()) {
    font = m_painter.font();
    brush = m_painter.brush();
    pen = m_painter.pen();
    // The painter must end on the old page before it can begin on the new one.
    m_painter.end();
  }
  m_pages.push_back(std::make_unique<TPageRecording>(
      m_device.DpiX, m_device.DpiY, QSize(m_device.PageWidth, m_device.PageHeight)));
  m_painter.begin(m_pages.back().get());
  m_painter.setFont(font);
  m_painter.setBrush(brush);
  m_painter.setPen(pen);
  m_drawnOn = false;
}

QPainter& TPreviewPrinter::Canvas() {
  if (!m_recording) throw std::logic_error("Canvas is not available before BeginDoc");
  // Any call counts as drawing on the page, even if nothing is then drawn; EndDoc keeps such a
  // page.
  m_drawnOn = true;
  return m_painter;
}

void TPreviewPrinter::TextOut(int x, int y, const QString& text) {
  QPainter& painter = Canvas();
  // y is the top of the text; adding the ascent gives the baseline that drawText expects.
  painter.drawText(QPointF(x, y + painter.fontMetrics().ascent()), text);
}

int TPreviewPrinter::ConvertX(double length) const {
  const double factor = Units == unCentimeters ? 2.54 : 1.0;
  // Converts inches or centimetres to dots: at 600 dpi, 2.54 cm gives 600.
  return qRound(m_device.DpiX * length / factor);
}

int TPreviewPrinter::ConvertY(double length) const {
  const double factor = Units == unCentimeters ? 2.54 : 1.0;
  return qRound(m_device.DpiY * length / factor);
}

void TPreviewPrinter::EndDoc() {
  if (!m_recording) return;
  if (m_painter.isActive()) m_painter.end();
  // Only the last page is dropped, and only if Canvas was never called on it, as after a NewPage
  // following the last line.
  if (!m_drawnOn && !m_pages.empty()) m_pages.pop_back();
  m_recording = false;
}

void TPreviewPrinter::DrawDecorationLine(const QString& text, const QFont& font,
                                         Qt::Alignment align, int top) {
  QPainter& painter = Canvas();
  painter.setFont(font);
  // Metrics against the page device measure in reference dots, the same units as the positions
  // computed here.
  const QFontMetricsF metrics(font, m_pages.back().get());
  const qreal width = metrics.horizontalAdvance(text);
  qreal left;
  if (align & Qt::AlignLeft)
    left = ConvertX(TextOptions.MarginLeft);
  else if (align & Qt::AlignRight)
    left = m_device.PageWidth - ConvertX(TextOptions.MarginRight) - width;
  else
    left = (m_device.PageWidth - width) / 2;
  // top is the top of the line; the ascent puts the baseline below it.
  painter.drawText(QPointF(left, top + metrics.ascent()), text);
}

void TPreviewPrinter::DrawDecoration(int pageNumber) {
  const TTextOptions& options = TextOptions;
  if (!options.Header.isEmpty())
    DrawDecorationLine(options.Header, options.HeaderFont, options.HeaderAlign,
                       ConvertY(options.HeaderMargin));
  if (!options.Footer.isEmpty())
    DrawDecorationLine(options.Footer, options.FooterFont, options.FooterAlign,
                       m_device.PageHeight - ConvertY(options.FooterMargin));
  if (options.PrintPageNumber != pnNone) {
    // The page number goes on the header line or the footer line, aligned on its own.
    const int top = options.PrintPageNumber == pnTop
                        ? ConvertY(options.HeaderMargin)
                        : m_device.PageHeight - ConvertY(options.FooterMargin);
    DrawDecorationLine(PageNumberText(options.PageNumText, pageNumber), options.PageNumFont,
                       options.PageNumAlign, top);
  }
}

void TPreviewPrinter::PaginateRichText(const QTextDocument& source) {
  // Margins are read in inches here; the guard puts the caller's Units back on every exit,
  // including the throws below.
  struct TKeepUnits {
    TUnits& units;
    TUnits saved;
    ~TKeepUnits() { units = saved; }
  } keep{Units, Units};
  Units = unInches;

  BeginDoc();
  const int bodyLeft = ConvertX(TextOptions.MarginLeft);
  const int bodyTop = ConvertY(TextOptions.MarginTop);
  const qreal bodyWidth = m_device.PageWidth - ConvertX(TextOptions.MarginRight) - bodyLeft;
  const qreal bodyHeight = m_device.PageHeight - ConvertY(TextOptions.MarginBottom) - bodyTop;
  // BeginDoc has already cleared the pages, so EndDoc is called before throwing to stop recording.
  if (bodyWidth <= 0 || bodyHeight <= 0) {
    EndDoc();
    throw EQuillcastError("The page margins leave no room for the text.");
  }

  // The text is laid out in a copy, against the reference device's resolution, so that line
  // and page breaks are those of the printout.
  std::unique_ptr<QTextDocument> document(source.clone());
  TPageRecording layoutDevice(m_device.DpiX, m_device.DpiY,
                              QSize(m_device.PageWidth, m_device.PageHeight));
  document->documentLayout()->setPaintDevice(&layoutDevice);
  document->setDefaultFont(TextOptions.BodyFont);
  document->setDocumentMargin(0);
  // Blocks keep their shaped text between layout and drawing instead of shaping it again.
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
    block.layout()->setCacheEnabled(true);
  // The body's size in reference dots; the layout breaks pages at this height.
  document->setPageSize(QSizeF(bodyWidth, bodyHeight));
  // An empty document still gives one page, carrying the header, footer and page number.
  const int pages = std::max(1, document->pageCount());

  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor(QPalette::Text, Qt::black);
  for (int page = 0; page < pages; ++page) {
    if (page > 0) NewPage();
    Status(QStringLiteral("Paginating page %1").arg(page + 1));
    DrawDecoration(page + 1);
    QPainter& painter = Canvas();
    painter.save();
    // Shifts the document so this page's slice starts at the body's top: with a body 9000 dots
    // high, document y 9000 of the second page lands at bodyTop.
    painter.translate(bodyLeft, bodyTop - page * bodyHeight);
    const QRectF pageBody(0, page * bodyHeight, bodyWidth, bodyHeight);
    painter.setClipRect(pageBody);
    // The layout starts a line that does not fit at the very top of the next page. Lines
    // touching the body's edges from outside are not drawn, so that no line of a neighbour
    // page lands, clipped away but present, in the printout.
    context.clip = pageBody.adjusted(0, kEdge, 0, -kEdge);
    document->documentLayout()->draw(&painter, context);
    painter.restore();
  }
  EndDoc();
  Status(QStringLiteral("Pagination Complete"));
}

void TPreviewPrinter::Preview(QWidget* parent) {
  TPreviewForm form(*this, parent);
  form.exec();
}

void TPreviewPrinter::PrintPages(QPrinter& printer, int from, int to, int copies) {
  // Page numbers are 1-based and cut to the recorded pages; an empty range prints nothing and
  // starts no job.
  from = std::max(from, 1);
  to = std::min(to, PageCount());
  if (from > to) return;
  // Copies repeat the whole range, one copy after the other.
  copies = std::max(copies, 1);

  printer.setDocName(Title);
  printer.setFullPage(true);
  const QSizeF inches(double(m_device.PageWidth) / m_device.DpiX,
                      double(m_device.PageHeight) / m_device.DpiY);
  const bool landscape = inches.width() > inches.height();
  const QPageLayout::Orientation orientation = landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
  if (printer.outputFormat() == QPrinter::NativeFormat) {
    // The printer's paper, turned the way the pages were recorded.
    printer.setPageOrientation(orientation);
  } else {
    // A file gets the paper the pages were recorded on.
    const QPageSize size(landscape ? inches.transposed() : inches, QPageSize::Inch);
    printer.setPageLayout(QPageLayout(size, orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Inch));
  }
  QPainter painter;
  if (!painter.begin(&printer)) {
    const QString target = !printer.outputFileName().isEmpty() ? printer.outputFileName()
                           : !printer.printerName().isEmpty() ? printer.printerName()
                                                              : QStringLiteral("no printer is installed");
    throw EQuillcastError("The printer could not be started: " + target.toStdString());
  }
  // Scales reference dots to the printer's: from 600 dpi to 1200 dpi, 2.
  const qreal scaleX = qreal(printer.logicalDpiX()) / m_device.DpiX;
  const qreal scaleY = qreal(printer.logicalDpiY()) / m_device.DpiY;
  bool firstSheet = true;
  for (int copy = 0; copy < copies; ++copy) {
    for (int page = from; page <= to; ++page) {
      // Every sheet but the first starts with newPage, so no blank sheet leads the job.
      if (!firstSheet) printer.newPage();
      firstSheet = false;
      Status(QStringLiteral("Printing page %1").arg(page));
      painter.save();
      painter.scale(scaleX, scaleY);
      Page(page - 1).Replay(painter);
      painter.restore();
    }
  }
  // A failing end means the job did not complete, which is reported as an error.
  if (!painter.end())
    throw EQuillcastError("The print job could not be completed: " +
                          printer.printerName().toStdString());
  Status(QStringLiteral("Print Job Complete"));
}

void TPreviewPrinter::PrintPages(int from, int to) {
  QPrinter printer(QPrinter::HighResolution);
  PrintPages(printer, from, to);
}

void TPreviewPrinter::SaveAsPdf(const QString& path) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  PrintPages(printer, 1, PageCount());
}

bool TPreviewPrinter::PrintWithDialog() {
  if (PageCount() == 0) return false;
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(Title);
  if (!Prompt().PrintSetup(printer)) return false;
  int from = 1;
  int to = PageCount();
  // A page range of 0 from the dialog means that end is unset and keeps its default.
  if (printer.printRange() == QPrinter::PageRange) {
    if (printer.fromPage() > 0) from = printer.fromPage();
    if (printer.toPage() > 0) to = printer.toPage();
  }
  from = std::clamp(from, 1, PageCount());
  // The last page is never before the first: a range of 5 to 3 prints page 5 only.
  to = std::clamp(to, from, PageCount());
  const int copies = std::max(1, printer.copyCount());
  // The copy count is set to 1 on the printer so copies are made only by the loops below and not
  // counted twice.
  printer.setCopyCount(1);
  if (printer.outputFormat() == QPrinter::NativeFormat) {
    // Each PrintPages call begins and ends its own painter, so each copy goes out as a separate
    // job.
    for (int copy = 0; copy < copies; ++copy) PrintPages(printer, from, to);
  } else {
    // Jobs printed to one file would overwrite each other: the copies follow one another.
    PrintPages(printer, from, to, copies);
  }
  return true;
}

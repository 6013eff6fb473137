// TPreviewPrinter without a printer: recording pages against the screen, the recording state,
// units, rich-text pagination with its decoration, and printing through Qt's PDF output
// (read back with poppler-utils).
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPrinter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <stdexcept>

#include "PdfReading.h"
#include "PrintChoicePrompt.h"
#include "core/Errors.h"
#include "reports/PreviewPrinter.h"

namespace {

// No spooler is reachable from this test program, so pages are recorded against the screen
// whatever printers the machine has.
const bool g_noSpooler = [] {
  // Setting CUPS_SERVER during static initialisation, before any test creates a QPrinter, points
  // the CUPS client at a socket that does not exist, so no printer list can be read; the lambda
  // returns true so the tests can assert on g_noSpooler.
  qputenv("CUPS_SERVER", "/nonexistent/quillcast-no-spooler.sock");
  return true;
}();

// The logical DPI of the primary screen is rounded to whole dots, e.g. 96.0 gives 96; this needs a
// running QGuiApplication with a screen.
int ScreenDpiX() { return qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchX()); }
int ScreenDpiY() { return qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY()); }

// Paragraphs "Paragraph 1 ...", "Paragraph 2 ..." with some words in bold.
void FillParagraphs(QTextDocument& document, int count) {
  // The cursor starts at the start of the empty document and a block is inserted only before
  // paragraphs 2 onward, so count paragraphs result, e.g. count 3 gives three blocks.
  QTextCursor cursor(&document);
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  for (int i = 1; i <= count; ++i) {
    if (i > 1) cursor.insertBlock();
    cursor.insertText(QStringLiteral("Paragraph %1 opens the text, ").arg(i));
    cursor.insertText(QStringLiteral("stresses a point"), bold);
    // Passing an empty format keeps the closing run plain instead of carrying on the bold run's
    // format.
    cursor.insertText(QStringLiteral(" and ends here."), QTextCharFormat());
  }
}

// Words of one page that make up `phrase`, as one box; empty when the phrase is not there.
QRectF PhraseBox(const TPdfPage& page, const QString& phrase) {
  // The phrase is split on single spaces, so it is matched word by word against the words read
  // back from the PDF.
  const QStringList parts = phrase.split(QLatin1Char(' '));
  // A window of parts.size() words slides over the page, e.g. two parts on five words tries i = 0
  // to 3; a page with fewer words than the phrase tries nothing.
  for (size_t i = 0; i + parts.size() <= page.words.size(); ++i) {
    bool match = true;
    QRectF box;
    for (qsizetype k = 0; k < parts.size() && match; ++k) {
      match = page.words[i + k].text == parts[k];
      // The box grows even on the word that breaks the match, but that box is dropped when match
      // is false; a null QRectF united with a word box gives that box.
      box |= page.words[i + k].box;
    }
    if (match) return box;
  }
  // A null rectangle reports a miss, and callers test it with isNull.
  return QRectF();
}

}  // namespace

// With no printer, the device has no name, the screen's DPI and Letter paper in dots, e.g. at 96
// dpi 816 × 1056; the width is rounded because 8.5 × dpi can be fractional, as 8.5 × 97 = 824.5.
TEST(PreviewPrinterTest, WithoutPrinterRecordsAgainstTheScreenOnLetterPaper) {
  // Reading g_noSpooler makes sure the spooler redirection has run before the first printer
  // lookup.
  ASSERT_TRUE(g_noSpooler);
  TPreviewPrinter pp;
  pp.BeginDoc();
  pp.Canvas().drawText(100, 100, QStringLiteral("x"));
  pp.EndDoc();
  const TReferenceDevice& device = pp.Device();
  EXPECT_TRUE(device.PrinterName.isEmpty());
  EXPECT_EQ(device.DpiX, ScreenDpiX());
  EXPECT_EQ(device.DpiY, ScreenDpiY());
  EXPECT_EQ(device.PageWidth, qRound(8.5 * ScreenDpiX()));
  EXPECT_EQ(device.PageHeight, 11 * ScreenDpiY());
  EXPECT_EQ(device.OffsetX, 0);
  EXPECT_EQ(device.OffsetY, 0);
  EXPECT_EQ(pp.Page(0).SizeDots(), QSize(device.PageWidth, device.PageHeight));

  // The next BeginDoc uses the new orientation and swaps the sides: 11 × dpiX wide and 8.5 × dpiY
  // high.
  pp.Orientation = QPageLayout::Landscape;
  pp.BeginDoc();
  EXPECT_EQ(pp.Device().PageWidth, 11 * ScreenDpiX());
  EXPECT_EQ(pp.Device().PageHeight, qRound(8.5 * ScreenDpiY()));
  pp.EndDoc();
}

// Canvas and NewPage throw std::logic_error outside BeginDoc and EndDoc, while the recorded pages
// stay readable after EndDoc.
TEST(PreviewPrinterTest, CanvasAndNewPageOnlyWhileRecording) {
  TPreviewPrinter pp;
  try {
    pp.Canvas();
    FAIL() << "a canvas before BeginDoc";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Canvas is not available before BeginDoc");
  }
  EXPECT_THROW(pp.NewPage(), std::logic_error);
  pp.BeginDoc();
  EXPECT_TRUE(pp.Recording());
  EXPECT_NO_THROW(pp.Canvas());
  pp.EndDoc();
  EXPECT_FALSE(pp.Recording());
  EXPECT_THROW(pp.Canvas(), std::logic_error);
  EXPECT_THROW(pp.NewPage(), std::logic_error);
  EXPECT_EQ(pp.PageCount(), 1) << "the document stays after EndDoc";
}

// Each case starts one page per drawnOn entry and draws only on the true ones; only a trailing
// empty page is removed, e.g. {true, true, false} keeps 2 and {false} keeps 0.
TEST(PreviewPrinterTest, AnEmptyLastPageIsDroppedOthersStay) {
  struct TCase {
    const char* name;
    std::vector<bool> drawnOn;  // per page started
    int pages;
  };
  const TCase cases[] = {
      {"last page empty", {true, true, false}, 2},
      {"middle page empty", {true, false, true}, 3},
      {"only page empty", {false}, 0},
      {"all drawn", {true, true}, 2},
  };
  // One printer serves every case, so each BeginDoc must drop the pages of the case before.
  TPreviewPrinter pp;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    pp.BeginDoc();
    for (size_t i = 0; i < c.drawnOn.size(); ++i) {
      // NewPage is called only between pages, so drawnOn.size() pages are started.
      if (i > 0) pp.NewPage();
      if (c.drawnOn[i]) pp.Canvas().drawText(50, 50, QStringLiteral("page %1").arg(i + 1));
    }
    pp.EndDoc();
    EXPECT_EQ(pp.PageCount(), c.pages);
  }
  pp.BeginDoc();
  // After the "all drawn" case left 2 pages, BeginDoc alone shows 1.
  EXPECT_EQ(pp.PageCount(), 1) << "BeginDoc discards the pages before and starts one";
  pp.EndDoc();
}

// The canvas of a new page starts with the font, brush and pen the previous canvas ended with; the
// first page starts with Arial 10 pt and no brush.
TEST(PreviewPrinterTest, NewPageStartsWithThePreviousFontBrushAndPen) {
  TPreviewPrinter pp;
  pp.BeginDoc();
  QPainter& first = pp.Canvas();
  EXPECT_EQ(first.font().family(), QStringLiteral("Arial"));
  EXPECT_EQ(first.font().pointSize(), 10);
  EXPECT_EQ(first.brush().style(), Qt::NoBrush);
  first.setFont(QFont(QStringLiteral("Times New Roman"), 14, QFont::Bold));
  first.setBrush(Qt::red);
  first.setPen(QPen(Qt::blue, 3));
  pp.NewPage();
  QPainter& second = pp.Canvas();
  EXPECT_EQ(second.font().family(), QStringLiteral("Times New Roman"));
  EXPECT_EQ(second.font().pointSize(), 14);
  EXPECT_TRUE(second.font().bold());
  EXPECT_EQ(second.brush().color(), QColor(Qt::red));
  EXPECT_EQ(second.pen().color(), QColor(Qt::blue));
  EXPECT_EQ(second.pen().width(), 3);
  pp.EndDoc();
}

TEST(PreviewPrinterTest, ConvertsLengthsInUnitsToWholeDots) {
  TPreviewPrinter pp;
  pp.BeginDoc();
  const int dpiX = pp.Device().DpiX;
  const int dpiY = pp.Device().DpiY;
  EXPECT_EQ(pp.ConvertX(1), dpiX);
  EXPECT_EQ(pp.ConvertY(0.5), qRound(dpiY * 0.5));
  EXPECT_EQ(pp.ConvertX(0.2), qRound(dpiX * 0.2));
  EXPECT_EQ(pp.ConvertX(0), 0);
  pp.Units = unCentimeters;
  EXPECT_EQ(pp.ConvertX(2.54), dpiX);
  EXPECT_EQ(pp.ConvertY(1), qRound(dpiY / 2.54));
  EXPECT_EQ(pp.ConvertY(-2.54), -dpiY);
  pp.EndDoc();
}

// 150 paragraphs fill at least three pages; the status callback gets one "Paginating page n" per
// page, then "Pagination Complete".
TEST(PreviewPrinterTest, PaginatesRichTextIntoTheBodyWithPageNumbers) {
  QTextDocument document;
  FillParagraphs(document, 150);
  const QSizeF pageSizeBefore = document.pageSize();
  const QFont fontBefore = document.defaultFont();
  TPreviewPrinter pp;
  QStringList statuses;
  pp.OnStatus = [&](const QString& text) { statuses << text; };
  pp.PaginateRichText(document);
  ASSERT_GE(pp.PageCount(), 3);
  QStringList expected;
  for (int i = 1; i <= pp.PageCount(); ++i) expected << QStringLiteral("Paginating page %1").arg(i);
  expected << QStringLiteral("Pagination Complete");
  EXPECT_EQ(statuses, expected);
  // Units reads inches after pagination, as it also does after the refused call in
  // MarginsWithoutRoomForTextAreRefused.
  EXPECT_EQ(pp.Units, unInches);
  EXPECT_EQ(document.pageSize(), pageSizeBefore) << "the document itself is not changed";
  EXPECT_EQ(document.defaultFont(), fontBefore);

  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("release.pdf"));
  pp.SaveAsPdf(pdf);
  const std::vector<TPdfPage> pages = ReadPdfWords(pdf);
  ASSERT_EQ(int(pages.size()), pp.PageCount());
  // Every paragraph lands once, whole, in order; each page carries its number bottom right,
  // below the body; the body starts 1 inch from the top left and ends 1 inch from the bottom.
  QString all;
  for (size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    const TPdfPage& page = pages[p];
    // The PDF uses 72 points per inch, so Letter is 612 × 792 and a 1-inch margin is 72.
    EXPECT_NEAR(page.size.width(), 612, 0.5);
    EXPECT_NEAR(page.size.height(), 792, 0.5);
    const QRectF number = PhraseBox(page, QStringLiteral("Page %1").arg(p + 1));
    ASSERT_FALSE(number.isNull()) << page.Text().toStdString();
    // The number ends at the right margin, 612 - 72 = 540, and starts no higher than 792 - 54 =
    // 738, less 3 points of slack.
    EXPECT_NEAR(number.right(), 612 - 72, 1.5);
    EXPECT_GE(number.top(), 792 - 0.75 * 72 - 3);
    double lowestBody = 0;
    for (const TPdfWord& word : page.words) {
      // Words on or below the number's line count as decoration and are left out of the body
      // checks; the 1-point slack keeps the number's own line out.
      if (word.box.top() >= number.top() - 1) continue;
      EXPECT_GE(word.box.left(), 72 - 1.5) << word.text.toStdString();
      EXPECT_LE(word.box.right(), 612 - 72 + 1.5) << word.text.toStdString();
      EXPECT_GE(word.box.top(), 72 - 1.5) << word.text.toStdString();
      lowestBody = std::max(lowestBody, word.box.bottom());
    }
    // The lowest body word must end above 792 - 72 = 720, within 1.5 points.
    EXPECT_LE(lowestBody, 792 - 72 + 1.5);
    const QRectF first = page.words.front().box;
    EXPECT_NEAR(first.left(), 72, 1.5);
    // The first word starts within 12 points, about one line, of the 1-inch line.
    EXPECT_LT(first.top(), 72 + 12);
    // Page texts are joined with a space, so a paragraph split across a page break still reads as
    // one string.
    all += page.Text() + QLatin1Char(' ');
  }
  int from = 0;
  for (int i = 1; i <= 150; ++i) {
    const QString paragraph =
        QStringLiteral("Paragraph %1 opens the text, stresses a point and ends here.").arg(i);
    // The whole sentence is searched, so paragraph 1 cannot match inside "Paragraph 10 opens ..."
    // because of the space after the number.
    const int at = all.indexOf(paragraph, from);
    ASSERT_GE(at, 0) << paragraph.toStdString();
    EXPECT_EQ(all.indexOf(paragraph, at + 1), -1) << paragraph.toStdString();
    // Each search starts at the previous match, so the paragraphs must appear in order, and the
    // second indexOf rules out a paragraph printed twice.
    from = at;
  }
}

// An empty document still gives one page that carries only its page number.
TEST(PreviewPrinterTest, AnEmptyDocumentGivesOnePageWithOnlyItsNumber) {
  QTextDocument empty;
  TPreviewPrinter pp;
  pp.PaginateRichText(empty);
  ASSERT_EQ(pp.PageCount(), 1);
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("empty.pdf"));
  pp.SaveAsPdf(pdf);
  const std::vector<TPdfPage> pages = ReadPdfWords(pdf);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Text(), QStringLiteral("Page 1"));
}

TEST(PreviewPrinterTest, HeaderFooterAndPageNumberFollowTheTextOptions) {
  QTextDocument document;
  FillParagraphs(document, 3);
  struct TCase {
    const char* name;
    TPageNumberPosition position;
    Qt::Alignment numberAlign;
    const char* numberText;
    const char* number;  // "" when none
    bool numberOnHeaderLine;
  };
  // The %d in the number text becomes the page number, e.g. "Seite %d" on page 1 prints "Seite 1";
  // an empty number marks the pnNone case.
  const TCase cases[] = {
      {"bottom right", pnBottom, Qt::AlignRight, "Page %d", "Page 1", false},
      {"top left", pnTop, Qt::AlignLeft, "Seite %d", "Seite 1", true},
      {"none", pnNone, Qt::AlignRight, "Page %d", "", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPreviewPrinter pp;
    pp.TextOptions.Header = QStringLiteral("Quillcast News");
    pp.TextOptions.Footer = QStringLiteral("Larkspur Media Desk");
    pp.TextOptions.FooterAlign = Qt::AlignLeft;
    pp.TextOptions.PrintPageNumber = c.position;
    pp.TextOptions.PageNumAlign = c.numberAlign;
    pp.TextOptions.PageNumText = QString::fromLatin1(c.numberText);
    pp.PaginateRichText(document);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("decorated.pdf"));
    pp.SaveAsPdf(pdf);
    const std::vector<TPdfPage> pages = ReadPdfWords(pdf);
    ASSERT_EQ(pages.size(), 1u);
    const TPdfPage& page = pages[0];
    const QRectF header = PhraseBox(page, QStringLiteral("Quillcast News"));
    ASSERT_FALSE(header.isNull()) << page.Text().toStdString();
    // 306 is half of 612, and 36 points is half an inch.
    EXPECT_NEAR(header.center().x(), 306, 1.5) << "centred on the page";
    EXPECT_NEAR(header.top(), 36, 6) << "half an inch from the top";
    EXPECT_GT(header.height(), 14) << "18-point header font";
    const QRectF footer = PhraseBox(page, QStringLiteral("Larkspur Media Desk"));
    ASSERT_FALSE(footer.isNull());
    EXPECT_NEAR(footer.left(), 72, 1.5);
    EXPECT_NEAR(footer.top(), 792 - 54, 4) << "three quarters of an inch from the bottom";
    // With pnNone, no word of the page may contain "Page".
    if (*c.number == 0) {
      EXPECT_FALSE(page.Text().contains(QStringLiteral("Page")));
      continue;
    }
    const QRectF number = PhraseBox(page, QString::fromLatin1(c.number));
    ASSERT_FALSE(number.isNull()) << page.Text().toStdString();
    // With pnTop the number shares the header line at 36 points; otherwise it sits on the footer
    // line.
    if (c.numberOnHeaderLine) {
      EXPECT_NEAR(number.top(), 36, 4);
    } else {
      EXPECT_NEAR(number.top(), footer.top(), 2);
    }
    if (c.numberAlign == Qt::AlignLeft) {
      EXPECT_NEAR(number.left(), 72, 1.5);
    } else {
      // 540 is 612 - 72, the right margin.
      EXPECT_NEAR(number.right(), 540, 1.5);
    }
  }
}

TEST(PreviewPrinterTest, MarginsWithoutRoomForTextAreRefused) {
  QTextDocument document;
  FillParagraphs(document, 1);
  TPreviewPrinter pp;
  // Left 5 plus right 4 inches is 9, more than the 8.5-inch page, so no width is left for text;
  // the call throws, recording stops and Units reads inches.
  pp.TextOptions.MarginLeft = 5;
  pp.TextOptions.MarginRight = 4;
  EXPECT_THROW(pp.PaginateRichText(document), EQuillcastError);
  EXPECT_FALSE(pp.Recording());
  EXPECT_EQ(pp.Units, unInches);
}

TEST(PreviewPrinterTest, PrintWithDialogPrintsTheRangeOncePerCopy) {
  // Five numbered pages.
  TPreviewPrinter pp;
  pp.Title = QStringLiteral("Five pages");
  pp.BeginDoc();
  for (int i = 1; i <= 5; ++i) {
    if (i > 1) pp.NewPage();
    // Each page shows "Sheet n" one inch from the top left, so its number alone tells the printed
    // page.
    pp.Canvas().drawText(pp.ConvertX(1), pp.ConvertY(1), QStringLiteral("Sheet %1").arg(i));
  }
  pp.EndDoc();
  QTemporaryDir dir;
  struct TCase {
    const char* name;
    TPrintChoice choice;
    QStringList sheets;  // the pages of the printout in order
  };
  // A range of 0 to 0 prints every page, copies repeat the whole range in order (2, 3, 2, 3), and
  // a range past the end stops at page 5.
  const TCase cases[] = {
      {"all pages", {true, dir.filePath("all.pdf"), {}, 0, 0, 1},
       {"1", "2", "3", "4", "5"}},
      {"pages 2 to 3, two copies", {true, dir.filePath("range.pdf"), {}, 2, 3, 2},
       {"2", "3", "2", "3"}},
      {"range beyond the end", {true, dir.filePath("beyond.pdf"), {}, 4, 9, 1}, {"4", "5"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPrintChoicePrompt prompt;
    prompt.Queue(c.choice);
    QStringList statuses;
    pp.OnStatus = [&](const QString& text) { statuses << text; };
    EXPECT_TRUE(pp.PrintWithDialog());
    QStringList sheets;
    // section(' ', 1) keeps the text after the first space, e.g. "Sheet 2" gives "2".
    for (const TPdfPage& page : ReadPdfWords(c.choice.pdfFile)) sheets << page.Text().section(' ', 1);
    EXPECT_EQ(sheets, c.sheets);
    EXPECT_EQ(PdfTitle(c.choice.pdfFile), QStringLiteral("Five pages"));
    EXPECT_EQ(statuses.last(), QStringLiteral("Print Job Complete"));
    // One job per output file, so the completion status comes once and last, and the first status
    // names the first page printed.
    EXPECT_EQ(statuses.count(QStringLiteral("Print Job Complete")), 1) << "one file, one job";
    EXPECT_EQ(statuses.first(), QStringLiteral("Printing page %1").arg(c.sheets.first()));
  }

  TPrintChoicePrompt prompt;
  // A refused dialog returns false after one dialog and writes no file.
  prompt.Queue({false, dir.filePath("cancelled.pdf"), {}, 0, 0, 1});
  EXPECT_FALSE(pp.PrintWithDialog());
  EXPECT_EQ(prompt.Dialogs(), 1);
  EXPECT_FALSE(QFile::exists(dir.filePath("cancelled.pdf")));
}

TEST(PreviewPrinterTest, PrintingFailsClearlyWithoutAPrinter) {
  TPreviewPrinter pp;
  pp.BeginDoc();
  pp.Canvas().drawText(10, 10, QStringLiteral("x"));
  pp.EndDoc();
  try {
    // Without a printer, PrintPages throws EQuillcastError with this message.
    pp.PrintPages(1, 1);
    FAIL() << "printed without a printer";
  } catch (const EQuillcastError& error) {
    EXPECT_STREQ(error.what(), "The printer could not be started: no printer is installed");
  }
  // Giving PrintPages its own QPrinter sends the output to a PDF file in a folder that does not
  // exist, which must also throw.
  QPrinter unwritable(QPrinter::HighResolution);
  unwritable.setOutputFormat(QPrinter::PdfFormat);
  unwritable.setOutputFileName(QStringLiteral("/nonexistent-folder/out.pdf"));
  EXPECT_THROW(pp.PrintPages(unwritable, 1, 1), EQuillcastError);

  TPreviewPrinter nothing;
  TPrintChoicePrompt prompt;
  // A printer with no pages returns false without opening a dialog.
  EXPECT_FALSE(nothing.PrintWithDialog()) << "no pages, no dialog";
  EXPECT_EQ(prompt.Dialogs(), 0);
}

// TextOut's y is the top of the text line: 2 inches puts the word top at 144 points, and a step of
// lineHeight dots is lineHeight × 72 / DpiY points, e.g. 19 dots at 96 dpi is 14.25.
TEST(PreviewPrinterTest, TextOutPlacesTheTopOfTheLineOnLandscapeOrPortraitPaper) {
  for (const QPageLayout::Orientation orientation : {QPageLayout::Portrait, QPageLayout::Landscape}) {
    SCOPED_TRACE(orientation == QPageLayout::Portrait ? "portrait" : "landscape");
    TPreviewPrinter pp;
    pp.Orientation = orientation;
    pp.BeginDoc();
    pp.Canvas().setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    // The line height is in device dots, from the recording canvas's font metrics.
    const int lineHeight = pp.Canvas().fontMetrics().height();
    pp.TextOut(pp.ConvertX(1), pp.ConvertY(2), QStringLiteral("Harbour"));
    pp.TextOut(pp.ConvertX(1), pp.ConvertY(2) + lineHeight, QStringLiteral("Office"));
    pp.EndDoc();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("lines.pdf"));
    pp.SaveAsPdf(pdf);
    const std::vector<TPdfPage> pages = ReadPdfWords(pdf);
    ASSERT_EQ(pages.size(), 1u);
    const QSizeF paper = orientation == QPageLayout::Portrait ? QSizeF(612, 792) : QSizeF(792, 612);
    EXPECT_NEAR(pages[0].size.width(), paper.width(), 0.5);
    EXPECT_NEAR(pages[0].size.height(), paper.height(), 0.5);
    ASSERT_EQ(pages[0].words.size(), 2u);
    const QRectF first = pages[0].words[0].box;
    const QRectF second = pages[0].words[1].box;
    EXPECT_NEAR(first.left(), 72, 1);
    EXPECT_NEAR(first.top(), 144, 1.5);
    EXPECT_NEAR(second.top() - first.top(), lineHeight * 72.0 / pp.Device().DpiY, 0.5);
  }
}

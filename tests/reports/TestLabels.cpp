// Mailing labels: the lines of a label, sheets filled around switched-off positions (read
// back from the printed PDF), the sheet drawing and its clicks, the mask reset rules, the
// stock sheets and "<Custom Label>", the settings with their raw doubles, and the messages.
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "PdfReading.h"
#include "ReportFixture.h"
#include "base/ProgramFolder.h"
#include "base/SettingsAccess.h"
#include "base/SettingsStore.h"
#include "reports/LabelLayout.h"
#include "reports/LabelSettings.h"
#include "reports/LabelSheetView.h"
#include "reports/LabelsForm.h"
#include "reports/PreviewPrinter.h"
#include "storage/tables/MiniTable.h"
#include "support/GuiHelpers.h"
#include "support/PeerProcess.h"
#include "support/QtPrinters.h"
#include "support/RecordingOverlay.h"
#include "support/ScriptedPrompt.h"
#include "targeting/MediaRecord.h"
#include "targeting/TargetSession.h"

namespace {

// Tests the mailing-label code, from the text lines of one label up to the labels window. The free
// functions are checked first: LabelLines, the TLabelMask of switched-on positions, LayOutLabels
// into a TPreviewPrinter, and DrawSheet with its SheetLabelBox and SheetScale helpers.
// LayOutLabels is checked through the words read back from a saved PDF. The fixture then builds a
// program folder with a 60-record table and the label stock, so TLabelsForm can be driven through
// its list, sheet clicks, spin boxes and font button, with its settings written and read through
// TSettingsStore. The settings tests show the order of TLabelLayout's ten values: label width and
// height, columns, rows, left and top margin, horizontal and vertical gap, then page shifts X and
// Y, with lengths in inches.
const TLabelLayout k5160{2.625, 1, 3, 10, 0.1875, 0.5, 0.125, 0, 0, 0};
const QColor kLightYellow(255, 255, 238);

TMediaRecord Record(const char* company, const char* first, const char* last, const char* address1,
                    const char* address2, const char* city, const char* state, const char* zip) {
  TMediaRecord r;
  r.mediaName = company;
  r.firstName = first;
  r.lastName = last;
  r.address1 = address1;
  r.address2 = address2;
  r.city = city;
  r.state = state;
  r.zip = zip;
  return r;
}

}  // namespace

TEST(LabelLinesTest, CompanyNameAddressAndCityLineEachOnlyWhenNotBlank) {
  struct TCase {
    TMediaRecord record;
    QStringList lines;
  };
  // Each case shows a rule of the lines. Fields are trimmed, so whitespace-only ones count as
  // blank, and a blank line is left out rather than printed empty. The city always carries a
  // comma, even alone ("Boston,"). Two spaces separate the state from the zip. A missing part
  // drops its own separator, so city with zip gives "Boston, 02110" and state with zip gives "MA
  // 02110".
  const TCase cases[] = {
      {Record("Boston Globe", "Ann", "Lee", "1 Main St", "Suite 5", "Boston", "MA", "02110"),
       {"Boston Globe", "Ann Lee", "1 Main St", "Suite 5", "Boston, MA  02110"}},
      // Blank company and names: the address starts on the first line.
      {Record("  ", " ", "", "  9 Dock Rd ", "", "Salem", "MA", "01970"), {"9 Dock Rd", "Salem, MA  01970"}},
      {Record("Herald", "", "Chan", "", " ", "Boston", "", "02110"), {"Herald", "Chan", "Boston, 02110"}},
      {Record("Herald", " Bo ", "", "", "", "", "MA", "02110"), {"Herald", "Bo", "MA  02110"}},
      {Record("Herald", "", "", "", "", "Boston", "", ""), {"Herald", "Boston,"}},
      {Record("Herald", "", "", "", "", "", "", " 02110 "), {"Herald", "02110"}},
      {Record("", "", "", "", "", "", "", ""), {}},
  };
  // The expected lines joined with '|' name the failing case in the message.
  for (const TCase& c : cases) EXPECT_EQ(LabelLines(c.record), c.lines) << c.lines.join('|').toStdString();
}

TEST(LabelMaskTest, PositionsAreRowTimesColumnsPlusColumn) {
  TLabelMask mask;
  // Reset takes columns then rows, matching k5160's 3 across and 10 down, and switches all 3 × 10
  // = 30 positions on.
  mask.Reset(3, 10);
  EXPECT_EQ(mask.CountOn(), 30);
  mask.Toggle(0, 0);
  // Row 9, column 2 is the last position: 9 × 3 + 2 = 29.
  mask.Toggle(9, 2);
  EXPECT_FALSE(mask.At(0, 0));
  EXPECT_FALSE(mask.At(9, 2));
  EXPECT_TRUE(mask.At(0, 1));
  EXPECT_EQ(mask.CountOn(), 28);
  mask.Toggle(0, 0);
  EXPECT_TRUE(mask.At(0, 0));  // twice restores
  // Row 10 lies past the ten rows and reads as off.
  EXPECT_FALSE(mask.At(10, 0));
  // Zero or negative columns leave no position at all, so Any is false after either Reset.
  mask.Reset(0, 10);
  EXPECT_FALSE(mask.Any());
  mask.Reset(-2, 3);
  EXPECT_FALSE(mask.Any());
}

TEST(LabelPrintingTest, ASheetOfThreeByTenWithOnePositionOffHolds29LabelsWhereTheLayoutPutsThem) {
  if (!HaveProgram("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  TLabelMask mask;
  mask.Reset(3, 10);
  mask.Toggle(0, 0);
  // Nonzero shifts show that they are added to the margins; the negative Y shift moves every label
  // up by 0.125 inch.
  TLabelLayout layout = k5160;
  layout.pageShiftX = 0.25;
  layout.pageShiftY = -0.125;
  std::vector<QStringList> labels;
  // Sixty labels of two distinct words each, so every word's box in the PDF can be looked up by
  // its text.
  for (int i = 0; i < 60; ++i)
    labels.push_back({QStringLiteral("L%1").arg(i), QStringLiteral("Second%1").arg(i)});
  const QFont font(QStringLiteral("DejaVu Sans"), 11);
  TPreviewPrinter pp;
  // The return value is the number of sheets started.
  EXPECT_EQ(LayOutLabels(pp, layout, mask, font, labels), 3);
  ASSERT_EQ(pp.PageCount(), 3);  // 29 + 29 + 2

  QTemporaryDir dir;
  const QString pdf = dir.filePath("labels.pdf");
  pp.SaveAsPdf(pdf);
  const std::vector<TPdfPage> pages = ReadPdfWords(pdf);
  ASSERT_EQ(pages.size(), 3u);
  // Metrics taken on the page's device give the font height in printer pixels, the same units as
  // ConvertY.
  const QFontMetrics metrics(font, &pp.Page(0));
  // One line step is the font height plus 0.02 inch of spacing, turned from device pixels into PDF
  // points by 72 / dpi.
  const double lineStepPt = (metrics.height() + pp.ConvertY(0.02)) * 72.0 / pp.Device().DpiY;
  int label = 0;
  for (size_t sheet = 0; sheet < pages.size(); ++sheet) {
    std::map<QString, QRectF> boxes;
    // Keyed by text, which works only because no word repeats across labels.
    for (const TPdfWord& word : pages[sheet].words) boxes[word.text] = word.box;
    const int onSheet = sheet < 2 ? 29 : 2;
    EXPECT_EQ(pages[sheet].words.size(), size_t(2 * onSheet)) << "sheet " << sheet;
    for (int k = 0; k < onSheet; ++k, ++label) {
      const int position = k + 1;  // position 0 (row 0, column 0) is off on every sheet
      // For example, label 0 goes to position 1, which is row 0, column 1. That gives x = (0.1875
      // + 0.25 + 2.75 + 0.2) × 72 ≈ 243.9 pt and y = (0.5 − 0.125 + 0.2) × 72 = 41.4 pt. The 0.2
      // inch is the inset of the text inside its label.
      const int r = position / 3;
      const int c = position % 3;
      const double x =
          (layout.leftMargin + layout.pageShiftX + (layout.hGap + layout.labelWidth) * c + 0.2) * 72;
      const double y =
          (layout.topMargin + layout.pageShiftY + (layout.vGap + layout.labelHeight) * r + 0.2) * 72;
      const QString first = QStringLiteral("L%1").arg(label);
      const QString second = QStringLiteral("Second%1").arg(label);
      ASSERT_TRUE(boxes.count(first)) << first.toStdString() << " on sheet " << sheet;
      ASSERT_TRUE(boxes.count(second)) << second.toStdString();
      // Horizontal tolerance of 1.5 pt; the top gets 3 pt since the word box's top depends on the
      // font's ascent.
      EXPECT_NEAR(boxes[first].left(), x, 1.5) << first.toStdString();
      EXPECT_NEAR(boxes[first].top(), y, 3) << first.toStdString();
      EXPECT_NEAR(boxes[second].left(), x, 1.5);
      EXPECT_NEAR(boxes[second].top() - boxes[first].top(), lineStepPt, 1) << second.toStdString();
    }
  }
}

TEST(LabelPrintingTest, NothingIsLaidOutWithoutAPositionSwitchedOn) {
  TLabelMask mask;
  // Two columns and one row, both switched off below, so the single label has nowhere to go: no
  // page and a return of 0.
  mask.Reset(2, 1);
  mask.Toggle(0, 0);
  mask.Toggle(0, 1);
  TPreviewPrinter pp;
  EXPECT_EQ(LayOutLabels(pp, {1, 1, 2, 1, 0, 0, 0, 0, 0, 0}, mask, QFont(), {{"A"}}), 0);
  EXPECT_EQ(pp.PageCount(), 0);
}

TEST(LabelSheetTest, TheDrawingShowsThePageAndCrossesSwitchedOffPositions) {
  TLabelMask mask;
  mask.Reset(3, 10);
  mask.Toggle(0, 0);
  QImage image(TLabelSheetView::kWidth, TLabelSheetView::kHeight, QImage::Format_RGB32);
  QPainter painter(&image);
  TLabelSheetView::DrawSheet(painter, image.size(), k5160, mask, Qt::gray);
  painter.end();
  // q = 10 pixels per inch; position (0, 0) spans (2, 5)-(28, 15), (0, 1) spans (31, 5)-(57, 15).
  const TSheetBox off = SheetLabelBox(k5160, 0, 0, 10);
  // At 10 pixels per inch the left edge is 0.1875 × 10 ≈ 2 and the right edge (0.1875 + 2.625) ×
  // 10 ≈ 28. The top is 0.5 × 10 = 5 and the bottom (0.5 + 1) × 10 = 15.
  EXPECT_EQ(off.left, 2);
  EXPECT_EQ(off.top, 5);
  EXPECT_EQ(off.right, 28);
  EXPECT_EQ(off.bottom, 15);
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));     // the page's outline
  EXPECT_EQ(image.pixelColor(1, 2), QColor(Qt::white));     // the page
  EXPECT_EQ(image.pixelColor(20, 6), QColor(Qt::black));    // switched off: black
  EXPECT_EQ(image.pixelColor(15, 10), QColor(Qt::white));   // with its diagonals in white
  EXPECT_EQ(image.pixelColor(40, 10), kLightYellow);        // switched on
  EXPECT_EQ(image.pixelColor(31, 5), QColor(Qt::black));    // with a black outline
  // The last row ends at 0.5 + 10 × 1 = 10.5 inches, that is 105 pixels, so y 108 shows the bare
  // page.
  EXPECT_EQ(image.pixelColor(40, 108), QColor(Qt::white));  // below the last row: page

  // No layout yet: an empty page.
  TLabelMask none;
  // A default layout with an empty mask draws only the page.
  QImage empty(TLabelSheetView::kWidth, TLabelSheetView::kHeight, QImage::Format_RGB32);
  QPainter p2(&empty);
  TLabelSheetView::DrawSheet(p2, empty.size(), TLabelLayout{}, none, Qt::gray);
  p2.end();
  EXPECT_EQ(empty.pixelColor(40, 50), QColor(Qt::white));

  // An area wider than the page's proportions: the height decides the scale.
  QImage wide(170, 110, QImage::Format_RGB32);
  QPainter p3(&wide);
  TLabelSheetView::DrawSheet(p3, wide.size(), k5160, mask, Qt::gray);
  p3.end();
  // The width would allow 170 / 8.5 = 20 pixels per inch but the height only 110 / 11 = 10, and
  // the smaller of the two is used.
  EXPECT_DOUBLE_EQ(SheetScale(wide.size()), 10);
  EXPECT_EQ(wide.pixelColor(40, 10), kLightYellow);
  // Black at x 85 and grey at x 120 put the page's right edge between them, consistent with an
  // 8.5-inch page at 10 pixels per inch.
  EXPECT_EQ(wide.pixelColor(85, 50), QColor(Qt::black));
  EXPECT_EQ(wide.pixelColor(120, 50), QColor(Qt::gray));  // beside the page: background
}

namespace {

class LabelsWindowTest : public ::testing::Test {
protected:
  // The settings file is removed so that no test starts with a layout saved by another.
  void SetUp() override {
    QFile::remove(TSettingsStore::FileName());
    TScriptedPrompt::Install();
    // Sixty records fill two 5160 sheets of 30.
    std::vector<TFullRecord> records = ManyRecords(60);
    WriteFullTable(dir.path(), "USA Media", records);
    // The stock sheets come from files copied into the folder; the Execute test removes the
    // Labels.* files to show the form cannot open without them.
    CopyLabelStock(dir.path());
    SetProgramFolder(dir.path());
    // The data file is discovered before it is selected by name, and ASSERT ends SetUp if "USA
    // Media" is not found.
    session.DiscoverDataFiles();
    ASSERT_TRUE(session.SelectDataFile("USA Media"));
    session.DataFileChange();
  }
  // Checking every top-level node gives the labels their records; without it printing has nothing
  // to lay out.
  void CheckAll() {
    for (int node : session.Tree().TopLevel())
      session.Selection().Tree().SetState(node, TCheckState::Checked);
  }
  // Returns -1 when no entry has exactly this text; ClickEntry asserts on that.
  int Row(const QString& text) {
    const QList<QListWidgetItem*> items = form.LayoutList()->findItems(text, Qt::MatchExactly);
    return items.isEmpty() ? -1 : form.LayoutList()->row(items.first());
  }
  void ClickEntry(const QString& text) {
    const int row = Row(text);
    ASSERT_GE(row, 0) << text.toStdString();
    QListWidgetItem* item = form.LayoutList()->item(row);
    // The form is shown before the item's rectangle is read, so the click lands on a laid-out
    // item.
    form.show();
    QTest::mouseClick(form.LayoutList()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      form.LayoutList()->visualItemRect(item).center());
  }
  void ClickSheet(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(form.SheetView(), button, Qt::NoModifier, at);
  }
  QDoubleSpinBox* Length(const char* name) { return FindChild<QDoubleSpinBox>(&form, name); }
  QSpinBox* Count(const char* name) { return FindChild<QSpinBox>(&form, name); }

  // Declared first so the folder outlives the session and form, as members are destroyed in
  // reverse order.
  QTemporaryDir dir;
  TRecordingOverlay overlay;
  // The session takes the overlay, which is declared above it and therefore built first.
  TTargetSession session{overlay};
  TSettingsStore settings;
  // Built last, after the session and settings it is given.
  TLabelsForm form{session, settings};
};

}  // namespace

TEST_F(LabelsWindowTest, TheListHoldsCustomLabelThenTheStockSheetsInTableOrder) {
  form.PrepareList();
  QListWidget* list = form.LayoutList();
  // One "<Custom Label>" entry plus 16 stock sheets.
  ASSERT_EQ(list->count(), 17);
  EXPECT_EQ(list->item(0)->text(), "<Custom Label>");
  EXPECT_EQ(list->item(1)->text(), "5160 Address");
  EXPECT_EQ(list->item(16)->text(), "5262 Address");
}

TEST_F(LabelsWindowTest, FirstUseShowsAnEmptyPageAndPrintsNothingUntilASheetIsChosen) {
  CheckAll();
  form.PrepareList();
  form.PrepareShow();
  // Without saved settings the first show leaves every layout value at its default.
  EXPECT_EQ(form.Layout(), TLabelLayout{});
  EXPECT_EQ(form.LayoutList()->currentItem()->text(), "5160 Address");  // chosen, not loaded
  EXPECT_FALSE(form.CustomShown());
  EXPECT_EQ(form.LabelFont().family(), "Times New Roman");
  EXPECT_EQ(form.LabelFont().pointSize(), 11);
  // With no layout loaded, printing stops and shows the message checked next.
  EXPECT_FALSE(form.LayOutForPrint());
  EXPECT_EQ(TScriptedPrompt::Instance().Messages(), QStringList{"Please select labels to print!"});
  // Neither PrepareShow nor the refused print wrote a length.
  EXPECT_TRUE(settings.Open() && settings.ReadFloat("LabelWidth") == std::nullopt);  // nothing written
  settings.Close();

  ClickEntry("5160 Address");
  EXPECT_EQ(form.Layout(), k5160);
  EXPECT_EQ(form.Mask().CountOn(), 30);
  ASSERT_TRUE(form.LayOutForPrint());
  // 60 labels at 30 a sheet make 2 pages.
  EXPECT_EQ(form.PP().PageCount(), 2);  // 60 labels on sheets of 30
}

TEST_F(LabelsWindowTest, ClicksSwitchPositionsAndAnyValueChangeSwitchesAllBackOn) {
  form.PrepareList();
  form.PrepareShow();
  ClickEntry("5160 Address");
  ClickSheet({15, 10});  // inside (0, 0)
  EXPECT_FALSE(form.Mask().At(0, 0));
  EXPECT_EQ(form.Mask().CountOn(), 29);
  ClickSheet({15, 10});  // twice restores
  EXPECT_TRUE(form.Mask().At(0, 0));
  ClickSheet({15, 10}, Qt::RightButton);  // other buttons do nothing
  EXPECT_EQ(form.Mask().CountOn(), 30);
  // With no vertical gap, y 15 is both the bottom of row 0, (0.5 + 1) × 10, and the top of row 1,
  // so one click toggles both.
  ClickSheet({15, 15});  // the edge (0, 0) and (1, 0) share
  EXPECT_FALSE(form.Mask().At(0, 0));
  EXPECT_FALSE(form.Mask().At(1, 0));
  // The last row ends at y 105, so y 108 hits no position.
  ClickSheet({80, 108});  // no label there
  // Left clicks toggle, the right click changed nothing, so the two edge positions are off: 30 − 2
  // = 28.
  EXPECT_EQ(form.Mask().CountOn(), 28);

  // Any change of a value, also back to the number it had, switches every position on.
  form.LayoutList()->setCurrentRow(0);  // "<Custom Label>": the values stay, the panel shows
  EXPECT_EQ(form.Layout(), k5160);
  EXPECT_TRUE(form.CustomShown());
  Length("edHGap")->setValue(0.2);
  EXPECT_EQ(form.Mask().CountOn(), 30);
  EXPECT_DOUBLE_EQ(form.Layout().hGap, 0.2);
  ClickSheet({15, 10});
  // 0.125 is hGap's original value, yet the change still switches every position back on.
  Length("edHGap")->setValue(0.125);
  EXPECT_EQ(form.Mask().CountOn(), 30);
  ClickSheet({15, 10});
  // A new column count rebuilds the mask as 4 × 10 = 40 positions, all on.
  Count("edColumns")->setValue(4);
  EXPECT_EQ(form.Mask().Columns(), 4);
  EXPECT_EQ(form.Mask().CountOn(), 40);
  ClickSheet({15, 10});
  Count("edColumns")->setValue(3);
  EXPECT_EQ(form.Mask().CountOn(), 30);
}

TEST_F(LabelsWindowTest, AStockSheetSetsThePageShiftsToZeroAndCustomKeepsItsValues) {
  form.PrepareList();
  form.PrepareShow();
  ClickEntry("<Custom Label>");
  EXPECT_TRUE(form.CustomShown());
  EXPECT_TRUE(form.DimensionPanel()->isVisible());
  Length("edPageShiftX")->setValue(0.5);
  Length("edPageShiftY")->setValue(-0.25);
  ClickEntry("5162 Address");
  EXPECT_FALSE(form.DimensionPanel()->isVisible());
  // 5162 sheet: 4 × 1.3333-inch labels, 2 across and 7 down, with both page shifts reset to 0.
  const TLabelLayout sheet{4, 1.3333, 2, 7, 0.15625, 0.8333, 0.1875, 0, 0, 0};
  EXPECT_EQ(form.Layout(), sheet);  // exact, though the boxes show three decimals
  EXPECT_DOUBLE_EQ(Length("edLabelHeight")->value(), 1.333);
  // Going back to "<Custom Label>" keeps the sheet's values; the shifts typed before are not
  // brought back.
  ClickEntry("<Custom Label>");
  EXPECT_EQ(form.Layout(), sheet);
  EXPECT_TRUE(form.DimensionPanel()->isVisible());
}

TEST_F(LabelsWindowTest, PrintWritesTheSettingsAndTheNextShowReadsThemBack) {
  CheckAll();
  form.PrepareList();
  form.PrepareShow();
  ClickEntry("5162 Address");
  ClickEntry("<Custom Label>");
  // 0.062 is kept exactly in the layout, though the box shows three decimals.
  Length("edPageShiftX")->setValue(0.062);
  QFont chosen(QStringLiteral("DejaVu Serif"), 13);
  chosen.setBold(true);
  chosen.setUnderline(true);
  TScriptedPrompt::Instance().QueueFont(chosen);
  // The first click takes the queued font; the second finds the queue empty and is cancelled.
  FindChild<QPushButton>(&form, "FontBtn")->click();
  EXPECT_EQ(TScriptedPrompt::Instance().Records().back().kind, TPromptRecord::Kind::Font);
  const QFont sample = FindChild<QLabel>(&form, "Sample")->font();
  EXPECT_EQ(sample.family(), "DejaVu Serif");
  EXPECT_EQ(sample.pointSize(), 13);
  EXPECT_TRUE(sample.bold() && sample.underline() && !sample.italic());
  EXPECT_EQ(FindChild<QLabel>(&form, "Sample")->text(), "Sample");
  FindChild<QPushButton>(&form, "FontBtn")->click();  // cancelled: the font stays
  EXPECT_EQ(form.LabelFont(), chosen);
  ASSERT_TRUE(form.LayOutForPrint());
  // 2 × 7 = 14 labels a sheet, and 60 = 4 × 14 + 4, so the last of 5 sheets holds 4 labels.
  EXPECT_EQ(form.PP().PageCount(), 5);  // 60 labels, 14 a sheet

  {
    ASSERT_TRUE(settings.Open());
    // Lengths sit under the section with the empty name as 8 raw bytes, so 1.3333 comes back bit
    // for bit.
    const QByteArray raw = settings.ReadBytes(QString(), "LabelHeight");
    ASSERT_EQ(raw.size(), 8);
    double height = 0;
    // The bytes are read as a double in the machine's own byte order.
    memcpy(&height, raw.constData(), 8);
    EXPECT_EQ(height, 1.3333);
    EXPECT_EQ(settings.ReadFloat("PageShiftX"), 0.062);
    // LabelInfo keeps counts, font and type as strings; the font flags are written as "1" or "0".
    EXPECT_EQ(settings.ReadString("LabelInfo", "LabelColumns", ""), "2");
    EXPECT_EQ(settings.ReadString("LabelInfo", "LabelRows", ""), "7");
    EXPECT_EQ(settings.ReadString("LabelInfo", "FontName", ""), "DejaVu Serif");
    EXPECT_EQ(settings.ReadString("LabelInfo", "FontSize", ""), "13");
    EXPECT_EQ(settings.ReadString("LabelInfo", "FontBold", ""), "1");
    EXPECT_EQ(settings.ReadString("LabelInfo", "FontItalic", ""), "0");
    EXPECT_EQ(settings.ReadString("LabelInfo", "FontUnderline", ""), "1");
    EXPECT_EQ(settings.ReadString("LabelInfo", "LabelType", ""), "<Custom Label>");
    EXPECT_EQ(settings.ReadString("LabelInfo", "Custom", ""), "1");
    settings.Close();
  }

  // A fresh form on the same settings reads back everything the print wrote.
  TLabelsForm next(session, settings);
  next.PrepareList();
  next.PrepareShow();
  TLabelLayout expected{4, 1.3333, 2, 7, 0.15625, 0.8333, 0.1875, 0, 0.062, 0};
  EXPECT_EQ(next.Layout(), expected);
  EXPECT_EQ(next.LabelFont(), chosen);
  EXPECT_TRUE(next.CustomShown());
  EXPECT_EQ(next.LayoutList()->currentRow(), 0);
  // 2 × 7 positions, all switched on again after reading.
  EXPECT_EQ(next.Mask().CountOn(), 14);
}

TEST_F(LabelsWindowTest, AMissingLengthEndsTheReadingAndLabelInfoFallsBackToItsDefaults) {
  {
    ASSERT_TRUE(settings.Open());
    settings.WriteFloat("LabelWidth", 2);
    settings.WriteFloat("LabelHeight", 1.5);
    settings.WriteFloat("LeftMargin", 0.3);
    settings.WriteFloat("TopMargin", 0.4);
    // "HGap" is missing; the values after it are there but not read.
    settings.WriteFloat("VGap", 0.7);
    settings.WriteFloat("PageShiftX", 0.8);
    settings.WriteFloat("PageShiftY", 0.9);
    settings.WriteString("LabelInfo", "LabelRows", "5");
    settings.WriteString("LabelInfo", "LabelType", "5161 ADDRESS");
    settings.Close();
  }
  form.PrepareList();
  // Filling every value with 9 shows which ones the reading replaces.
  form.SetLayout({9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
  form.PrepareShow();
  // Reading stops at the missing HGap, so hGap, vGap and both shifts keep 9 although VGap and the
  // shifts are stored. Columns are 0 because LabelColumns was never written; rows come from
  // LabelRows.
  EXPECT_EQ(form.Layout(), (TLabelLayout{2, 1.5, 0, 5, 0.3, 0.4, 9, 9, 9, 9}));
  EXPECT_EQ(form.LayoutList()->currentItem()->text(), "5161 Address");  // letter case ignored
  // Zero columns leave no position, as with Reset(0, 10).
  EXPECT_EQ(form.Mask().CountOn(), 0);

  // An unreadable value counts as missing.
  {
    ASSERT_TRUE(settings.Open());
    // LabelWidth becomes three bytes where the earlier test read eight; the LabelRows value
    // written above stays.
    settings.WriteBytes(QString(), "LabelWidth", QByteArray("\x01\x02\x03", 3));
    settings.WriteString("LabelInfo", "LabelType", "no such sheet");
    settings.Close();
  }
  form.SetLayout({7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
  form.PrepareShow();
  // Reading stops at the first length, so all eight lengths keep 7, while columns and rows still
  // come from LabelInfo: 0 and 5.
  EXPECT_EQ(form.Layout(), (TLabelLayout{7, 7, 0, 5, 7, 7, 7, 7, 7, 7}));
  // A type matching no entry selects row 0, the custom entry.
  EXPECT_EQ(form.LayoutList()->currentRow(), 0);
}

TEST_F(LabelsWindowTest, OpeningWithoutACheckedRecordOrWithoutTheStockSaysSo) {
  // With no checked record, Execute returns false and opens nothing.
  EXPECT_FALSE(form.Execute());
  EXPECT_EQ(TScriptedPrompt::Instance().Messages(),
            QStringList{"You need to select a target market before printing labels!"});
  EXPECT_EQ(form.LayoutList()->count(), 17);  // the list was prepared first

  TScriptedPrompt::Instance().Reset();
  // Removing every Labels.* file takes the stock table out of the folder.
  for (const QString& file : QDir(dir.path()).entryList({"Labels.*"})) QFile::remove(dir.filePath(file));
  CheckAll();
  try {
    form.Execute();
    // Reached only if Execute does not throw.
    ADD_FAILURE() << "opened without Labels.mt";
  } catch (const std::exception& error) {
    // The error names the full path of the missing table.
    EXPECT_EQ(std::string(error.what()), "File not found: " + dir.filePath("Labels.mt").toStdString());
  }
  EXPECT_TRUE(TScriptedPrompt::Instance().Messages().isEmpty());
  // Both the missing file and the missing selection end Execute before the form is shown.
  EXPECT_FALSE(form.isVisible());
}

TEST_F(LabelsWindowTest, LabelsFollowTheTreeAndSkipRecordsThatAreGone) {
  // Records 0..59 under "Type 0"; check three and delete one of them from the table.
  session.Selection().Tree().SetState(11, TCheckState::Checked);  // Outlet 10
  session.Selection().Tree().SetState(3, TCheckState::Checked);   // Outlet 2
  session.Selection().Tree().SetState(31, TCheckState::Checked);  // Outlet 30
  form.PrepareList();
  form.PrepareShow();
  ClickEntry("5160 Address");
  TMiniTable& table = session.PressData();
  // Record position 11 holds Outlet 10, one of the three checked, so two checked records remain.
  table.SetRecordPosition(11);  // Outlet 10
  table.Delete();
  ASSERT_TRUE(form.LayOutForPrint());
  // Two labels fit on one sheet.
  ASSERT_EQ(form.PP().PageCount(), 1);
  QTemporaryDir out;
  form.PP().SaveAsPdf(out.filePath("l.pdf"));
  // Without pdftotext the check ends here, after the page count was already checked.
  if (!HaveProgram("pdftotext")) return;
  const std::vector<TPdfPage> pages = ReadPdfWords(out.filePath("l.pdf"));
  ASSERT_EQ(pages.size(), 1u);
  QStringList words;
  for (const TPdfWord& word : pages[0].words) words << word.text;
  // Each label's company line holds one "Outlet", so two labels were printed.
  EXPECT_EQ(words.count("Outlet"), 2) << words.join(' ').toStdString();
  for (const char* word : {"First2", "Last30", "Harbor", "Boston,", "MA", "02110"})
    EXPECT_TRUE(words.contains(word)) << word;
  // The deleted record is skipped rather than printed from stale data.
  EXPECT_FALSE(words.contains("First10"));
  // The first label sits in the first position, the second beside it.
  std::map<QString, QRectF> boxes;
  for (const TPdfWord& word : pages[0].words) boxes[word.text] = word.box;
  // Outlet 2 before Outlet 30, side by side on one row: labels take positions in tree order.
  EXPECT_LT(boxes["First2"].left(), boxes["First30"].left());
  EXPECT_NEAR(boxes["First2"].top(), boxes["First30"].top(), 0.5);
}

// The "Preview Form" window: toolbar, zoom list, status bar, page buttons, "Go to Page
// Number", zoom by click around the clicked point, panning with the hand tool, the grid,
// printing and saving as PDF from the window.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include "PdfReading.h"
#include "reports/GoToPageDialog.h"
#include "reports/PreviewForm.h"
#include "reports/PreviewPageView.h"
#include "reports/PreviewPrinter.h"
#include "support/GuiHelpers.h"
#include "support/ScriptedPrompt.h"

namespace {

// Tests TPreviewForm, the maximised modal window that shows the pages recorded in a
// TPreviewPrinter. The fixture records five pages, each with "Sheet N" one inch right and down,
// and each test builds a form on them, shows it, and drives it through named toolbar actions, the
// zoom list, mouse events on the page view and the scripted prompt. Dialogs and the modal preview
// run their own event loop, so WhenModal queues a step that runs inside that loop once the modal
// window appears. CurrentPage and FirstPage count pages from 0, while the status text counts them
// from 1.
void RecordPages(TPreviewPrinter& pp, int count) {
  pp.BeginDoc();
  for (int i = 1; i <= count; ++i) {
    // The first page is started by BeginDoc, so NewPage is called only from the second page on.
    if (i > 1) pp.NewPage();
    // "Sheet N" lets the saved PDF be matched to a page later.
    pp.Canvas().drawText(pp.ConvertX(1), pp.ConvertY(1), QStringLiteral("Sheet %1").arg(i));
  }
  pp.EndDoc();
}

QString Status(TPreviewForm& form, const char* name) {
  // Status labels are found by object name.
  return form.findChild<QLabel*>(QString::fromLatin1(name))->text();
}

QAction* Action(TPreviewForm& form, const char* name) {
  return FindChild<QAction>(&form, QString::fromLatin1(name));
}

// Runs `step` once the next modal window is up (the preview or a dialog of it).
void WhenModal(std::function<void(QWidget*)> step) {
  // A zero timer fires only once an event loop runs, which here is the modal loop started by the
  // caller's next line.
  QTimer::singleShot(0, [step] {
    // A failed ASSERT here leaves only this lambda; the caller's own checks then report what the
    // step did not do.
    ASSERT_TRUE(WaitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    step(QApplication::activeModalWidget());
  });
}

class PreviewFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    TScriptedPrompt::Install();
    RecordPages(pp, 5);
  }
  TPreviewPrinter pp;
};

}  // namespace

TEST_F(PreviewFormTest, OpensMaximisedWithItsToolbarZoomListAndStatus) {
  TPreviewForm form(pp);
  form.show();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Preview Form"));
  EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
  QStringList texts;
  // Separators and actions without text are skipped, leaving only the named buttons in toolbar
  // order.
  for (QAction* action : form.findChild<QToolBar*>()->actions())
    if (!action->isSeparator() && !action->text().isEmpty()) texts << action->text();
  EXPECT_EQ(texts, QStringList({"Grid", "Zoom Tool", "Hand Tool", "Fit to Page", "Fit to Width",
                                "&Print...", "Save as PDF...", "First", "Pre&v", "&Next", "Last",
                                "Go to Page...", "&Close"}));
  QStringList entries;
  for (int i = 0; i < form.ZoomList()->count(); ++i) entries << form.ZoomList()->itemText(i);
  EXPECT_EQ(entries, QStringList({"Fit To Page", "Fit To Width", "Custom", "25%", "50%", "75%",
                                  "100%", "125%", "150%", "200%", "300%", "400%"}));
  EXPECT_EQ(form.ZoomList()->currentText(), QStringLiteral("Fit To Page"));
  EXPECT_TRUE(Action(form, "ZoomTool")->isChecked());
  EXPECT_FALSE(Action(form, "HandTool")->isChecked());
  EXPECT_FALSE(Action(form, "Grid")->isChecked());
  EXPECT_EQ(Status(form, "PageStatus"), QStringLiteral("Page 1 of 5"));
  // The zoom status shows the current scale rounded to a whole percent.
  EXPECT_EQ(Status(form, "ZoomStatus"), QStringLiteral("%1%").arg(qRound(form.Scale() * 100)));

  // The hint of the control under the mouse.
  QAction* next = Action(form, "NextPage");
  // Shows the action's status tip, as hovering its button would.
  next->showStatusText(form.findChild<QToolBar*>()->widgetForAction(next));
  EXPECT_EQ(form.StatusBar()->currentMessage(), QStringLiteral("Shows the next page"));
}

TEST_F(PreviewFormTest, PageButtonsMoveThroughThePages) {
  TPreviewForm form(pp);
  form.show();
  QAction* first = Action(form, "FirstPage");
  QAction* previous = Action(form, "PreviousPage");
  QAction* next = Action(form, "NextPage");
  QAction* last = Action(form, "LastPage");
  struct TStep {
    QAction* action;
    int page;  // 1-based, after the step
  };
  // Each step names the 1-based page shown after its action.
  const TStep steps[] = {{next, 2}, {next, 3}, {last, 5}, {previous, 4}, {first, 1}};
  EXPECT_FALSE(first->isEnabled());
  EXPECT_FALSE(previous->isEnabled());
  for (const TStep& step : steps) {
    step.action->trigger();
    // CurrentPage is 0-based, hence page − 1.
    EXPECT_EQ(form.CurrentPage(), step.page - 1);
    EXPECT_EQ(form.PageView()->FirstPage(), step.page - 1);
    EXPECT_EQ(Status(form, "PageStatus"), QStringLiteral("Page %1 of 5").arg(step.page));
    EXPECT_EQ(previous->isEnabled(), step.page > 1);
    EXPECT_EQ(first->isEnabled(), step.page > 1);
    EXPECT_EQ(next->isEnabled(), step.page < 5);
    EXPECT_EQ(last->isEnabled(), step.page < 5);
  }
}

TEST_F(PreviewFormTest, GoToPageNumberIsLimitedToThePages) {
  TPreviewForm form(pp);
  form.show();
  bool asked = false;
  WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<TGoToPageDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    asked = true;
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Go to Page Number"));
    QSpinBox* number = dialog->PageNumber();
    EXPECT_EQ(number->minimum(), 1);
    EXPECT_EQ(number->maximum(), 5);
    EXPECT_EQ(number->value(), 1);
    // A value above the maximum is clamped to 5.
    number->setValue(9);
    EXPECT_EQ(number->value(), 5);
    number->setValue(4);
    dialog->accept();
  });
  Action(form, "GoToPage")->trigger();
  EXPECT_TRUE(asked);
  EXPECT_EQ(form.CurrentPage(), 3);
  EXPECT_EQ(Status(form, "PageStatus"), QStringLiteral("Page 4 of 5"));

  // Rejecting the dialog must leave the page unchanged.
  WhenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
  Action(form, "GoToPage")->trigger();
  EXPECT_EQ(form.CurrentPage(), 3) << "cancelled: the page stays";
}

TEST_F(PreviewFormTest, FitAndListedZoomsSetTheScale) {
  TPreviewForm form(pp);
  form.show();
  const QSize visible = form.View()->maximumViewportSize();
  const double dpiY = form.PageView()->logicalDpiY();
  const double dpiX = form.PageView()->logicalDpiX();
  // Fit to page keeps 10 pixels above and below an 11-inch page: with a 900-pixel viewport at 96
  // dpi the scale is (900 − 20) / 96 / 11 ≈ 0.833.
  EXPECT_NEAR(form.Scale(), (visible.height() - 20) / dpiY / 11.0, 1e-9);
  const QRect page = form.PageView()->PageRect();
  EXPECT_NEAR(page.height(), visible.height() - 20, 1);

  Action(form, "FitToWidth")->trigger();
  EXPECT_EQ(form.ZoomList()->currentText(), QStringLiteral("Fit To Width"));
  // The page is taller than the view, so the vertical scroll bar takes its width.
  const int bar = form.View()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, form.View());
  // Fit to width does the same across 8.5 inches, less the vertical scroll bar the taller page
  // brings.
  EXPECT_NEAR(form.Scale(), (visible.width() - bar - 20) / dpiX / 8.5, 1e-9);
  EXPECT_LE(form.PageView()->width(), form.View()->viewport()->width());

  struct TCase {
    const char* entry;
    double scale;
  };
  const TCase cases[] = {{"25%", 0.25}, {"100%", 1.0}, {"150%", 1.5}, {"400%", 4.0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.entry);
    const int index = form.ZoomList()->findText(QString::fromLatin1(c.entry));
    form.ZoomList()->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which is sent only for user choices, so the signal
    // is emitted by hand.
    emit form.ZoomList()->activated(index);
    EXPECT_DOUBLE_EQ(form.Scale(), c.scale);
    EXPECT_EQ(form.ZoomOption(), zoCustom);
    EXPECT_EQ(Status(form, "ZoomStatus"), QString::fromLatin1(c.entry));
    // For example, at 96 dpi and 150% the page is 8.5 × 96 × 1.5 = 1224 pixels wide.
    EXPECT_EQ(form.PageView()->PageRect().width(), qRound(8.5 * dpiX * c.scale));
  }
  Action(form, "FitToPage")->trigger();
  EXPECT_EQ(form.ZoomList()->currentText(), QStringLiteral("Fit To Page"));
  EXPECT_NEAR(form.Scale(), (visible.height() - 20) / dpiY / 11.0, 1e-9);
}

TEST_F(PreviewFormTest, StartsWithTheConfiguredZoom) {
  struct TCase {
    const char* name;
    TZoomOption option;
    int percent;
    const char* entry;
    int shown;  // pages side by side on the first page
  };
  const TCase cases[] = {
      {"fit to width", zoFitToWidth, 100, "Fit To Width", 1},
      {"listed percentage", zoCustom, 150, "150%", 1},
      {"unlisted percentage", zoCustom, 90, "Custom", 1},
      {"two pages", zoTwoPages, 100, "Custom", 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The form takes its first zoom from the printer's ZoomOption and ZoomVal.
    pp.ZoomOption = c.option;
    pp.ZoomVal = c.percent;
    TPreviewForm form(pp);
    form.show();
    EXPECT_EQ(form.ZoomOption(), c.option);
    EXPECT_EQ(form.ZoomList()->currentText(), QString::fromLatin1(c.entry));
    EXPECT_EQ(form.PageView()->ShownPages(), c.shown);
    if (c.option == zoCustom) {
      EXPECT_DOUBLE_EQ(form.Scale(), c.percent / 100.0);
    }
  }
  // Two pages side by side fit the view; the last page stands alone.
  pp.ZoomOption = zoTwoPages;
  TPreviewForm form(pp);
  form.show();
  const QSize visible = form.View()->maximumViewportSize();
  EXPECT_LE(form.PageView()->width(), visible.width());
  EXPECT_LE(form.PageView()->height(), visible.height());
  // QRect::right() is left + width − 1, so + 11 leaves 10 pixels between the two pages.
  EXPECT_EQ(form.PageView()->PageRect(1).left(), form.PageView()->PageRect(0).right() + 11);
  form.LastPage();
  // Five pages shown two at a time leave page 5 alone.
  EXPECT_EQ(form.PageView()->ShownPages(), 1);
  EXPECT_EQ(Status(form, "PageStatus"), QStringLiteral("Page 5 of 5"));
}

TEST_F(PreviewFormTest, SmallPagesAreCentredLargeOnes10PixelsFromTheEdges) {
  TPreviewForm form(pp);
  form.show();
  // At 25% the page is smaller than the view and is centred in it.
  form.SetZoom(zoCustom, 0.25);
  QApplication::processEvents();
  const QRect inView(form.PageView()->mapTo(form.View()->viewport(), form.PageView()->PageRect().topLeft()),
                     form.PageView()->PageRect().size());
  const QSize viewport = form.View()->viewport()->size();
  EXPECT_NEAR(inView.center().x(), viewport.width() / 2.0, 1.5);
  EXPECT_NEAR(inView.center().y(), viewport.height() / 2.0, 1.5);

  // At 300% the page overflows the view; with both bars at 0 its corner sits 10 pixels in.
  form.SetZoom(zoCustom, 3);
  QApplication::processEvents();
  form.View()->horizontalScrollBar()->setValue(0);
  form.View()->verticalScrollBar()->setValue(0);
  const QPoint corner =
      form.PageView()->mapTo(form.View()->viewport(), form.PageView()->PageRect().topLeft());
  EXPECT_EQ(corner, QPoint(10, 10));
  // A 10-pixel margin on each side makes the view 20 pixels wider than the page.
  EXPECT_EQ(form.PageView()->width(), form.PageView()->PageRect().width() + 20);
}

TEST_F(PreviewFormTest, ZoomToolClicksZoomAroundTheClickedPoint) {
  TPreviewForm form(pp);
  form.show();
  form.SetZoom(zoCustom, 1.0);
  QApplication::processEvents();
  TPreviewPageView* view = form.PageView();
  // A point 4 inches right and 5 inches down on the page.
  const QPoint clicked = view->FromInches(QPointF(4, 5)).toPoint();
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, clicked);
  // A left click with the zoom tool multiplies the scale by 1.5: 1.0 → 1.5.
  EXPECT_DOUBLE_EQ(form.Scale(), 1.5);
  EXPECT_EQ(form.ZoomList()->currentText(), QStringLiteral("Custom"));
  EXPECT_EQ(form.ZoomOption(), zoCustom);
  EXPECT_EQ(Status(form, "ZoomStatus"), QStringLiteral("150%"));
  const QPoint nowAt = view->mapTo(form.View()->viewport(), view->FromInches(QPointF(4, 5)).toPoint());
  const QSize viewport = form.View()->viewport()->size();
  // The clicked point ends near the middle of the viewport.
  EXPECT_NEAR(nowAt.x(), viewport.width() / 2, 2);
  EXPECT_NEAR(nowAt.y(), viewport.height() / 2, 2);

  QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, view->FromInches(QPointF(4, 5)).toPoint());
  EXPECT_DOUBLE_EQ(form.Scale(), 1.0);
  QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, view->FromInches(QPointF(4, 5)).toPoint());
  // Each right click divides by 1.5: 1.5 → 1.0 → about 0.667.
  EXPECT_NEAR(form.Scale(), 1 / 1.5, 1e-12);

  // Zooming stops at the limits instead of growing the page without end.
  for (int i = 0; i < 30; ++i) form.ZoomAt(view->FromInches(QPointF(1, 1)).toPoint(), 1.5);
  // 1.5 to the 30th is above 190000, so only the clamp holds the scale at kMaxScale.
  EXPECT_DOUBLE_EQ(form.Scale(), TPreviewForm::kMaxScale);
  for (int i = 0; i < 30; ++i) form.ZoomAt(view->FromInches(QPointF(1, 1)).toPoint(), 1 / 1.5);
  EXPECT_DOUBLE_EQ(form.Scale(), TPreviewForm::kMinScale);
}

TEST_F(PreviewFormTest, HandToolDragsTheView) {
  TPreviewForm form(pp);
  form.show();
  form.SetZoom(zoCustom, 2.0);
  Action(form, "HandTool")->trigger();
  QApplication::processEvents();
  QScrollBar* h = form.View()->horizontalScrollBar();
  QScrollBar* v = form.View()->verticalScrollBar();
  // Starting away from 0 leaves room to scroll in both directions.
  h->setValue(300);
  v->setValue(400);
  TPreviewPageView* view = form.PageView();
  const QPoint start = view->mapFrom(form.View()->viewport(), QPoint(200, 200));
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, start);
  // Built by hand so the left button is reported as held during the move.
  QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(50, 30)),
                   QPointF(view->mapToGlobal(start - QPoint(50, 30))), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &move);
  // Dragging 50 left and 30 up pulls the page along, so the scroll values rise by 50 and 30.
  EXPECT_EQ(h->value(), 350);
  EXPECT_EQ(v->value(), 430);
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, start - QPoint(50, 30));
  EXPECT_DOUBLE_EQ(form.Scale(), 2.0) << "the hand tool does not zoom";
}

TEST_F(PreviewFormTest, GridDrawsSilverLinesAtEveryInch) {
  TPreviewForm form(pp);
  form.show();
  form.SetZoom(zoCustom, 1.0);
  TPreviewPageView* view = form.PageView();
  // One inch across lies on a vertical grid line; the point is white while the grid is off.
  const QPoint oneInch = view->FromInches(QPointF(1, 0.5)).toPoint();
  EXPECT_EQ(view->grab().toImage().pixelColor(oneInch), QColor(Qt::white));
  Action(form, "Grid")->trigger();
  EXPECT_TRUE(view->Grid());
  EXPECT_EQ(view->grab().toImage().pixelColor(oneInch), QColor(0xC0, 0xC0, 0xC0));
  // Three inches down lies on a horizontal grid line.
  const QPoint threeInchesDown = view->FromInches(QPointF(0.5, 3)).toPoint();
  EXPECT_EQ(view->grab().toImage().pixelColor(threeInchesDown), QColor(0xC0, 0xC0, 0xC0));
}

TEST_F(PreviewFormTest, ShowsTheRecordedDrawing) {
  TPreviewPrinter drawn;
  drawn.BeginDoc();
  // A black one-inch square from 2 to 3 inches in both directions.
  drawn.Canvas().fillRect(QRect(drawn.ConvertX(2), drawn.ConvertY(2), drawn.ConvertX(1),
                                drawn.ConvertY(1)), Qt::black);
  drawn.EndDoc();
  TPreviewForm form(drawn);
  form.show();
  for (double scale : {0.5, 1.0, 2.0}) {
    form.SetZoom(zoCustom, scale);
    const QImage image = form.PageView()->grab().toImage();
    // Inside the square at every scale, while 3.5 inches across lies outside it.
    EXPECT_EQ(image.pixelColor(form.PageView()->FromInches(QPointF(2.5, 2.5)).toPoint()),
              QColor(Qt::black)) << scale;
    EXPECT_EQ(image.pixelColor(form.PageView()->FromInches(QPointF(3.5, 2.5)).toPoint()),
              QColor(Qt::white)) << scale;
  }
}

TEST_F(PreviewFormTest, PrintsAndSavesAsPdfFromTheWindow) {
  QTemporaryDir dir;
  TPreviewForm form(pp);
  form.show();
  // The queued file stands for the printer the print dialog returns.
  TScriptedPrompt::Instance().QueuePrintFile(dir.filePath("printed.pdf"));
  Action(form, "Print")->trigger();
  EXPECT_EQ(PdfPageCount(dir.filePath("printed.pdf")), 5);

  TScriptedPrompt::Instance().QueueFileName(dir.filePath("saved"));
  // The name is given without an extension and is saved as "saved.pdf".
  Action(form, "SaveAsPdf")->trigger();
  EXPECT_EQ(TScriptedPrompt::Instance().LastText(), QStringLiteral("Save as PDF"));
  const std::vector<TPdfPage> pages = ReadPdfWords(dir.filePath("saved.pdf"));
  ASSERT_EQ(pages.size(), 5u);
  EXPECT_EQ(pages[4].Text(), QStringLiteral("Sheet 5"));

  Action(form, "SaveAsPdf")->trigger();  // cancelled: nothing happens
  // Only printed.pdf and saved.pdf exist; the cancelled save wrote no file.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(PreviewFormTest, PreviewIsModalAndReturnsWhenClosed) {
  bool seen = false;
  WhenModal([&](QWidget* modal) {
    auto* form = qobject_cast<TPreviewForm*>(modal);
    ASSERT_NE(form, nullptr);
    seen = true;
    EXPECT_TRUE(form->isMaximized());
    form->findChild<QAction*>(QStringLiteral("Close"))->trigger();
  });
  // Preview blocks until the window closes; WhenModal closes it from inside the modal loop.
  pp.Preview();
  EXPECT_TRUE(seen);
  // Closing the window keeps the recorded pages in the printer.
  EXPECT_EQ(pp.PageCount(), 5) << "the document stays after the window is closed";
}

TEST_F(PreviewFormTest, ADocumentWithoutPagesShowsNothingToPrint) {
  TPreviewPrinter empty;
  empty.BeginDoc();
  empty.EndDoc();
  ASSERT_EQ(empty.PageCount(), 0);
  TPreviewForm form(empty);
  form.show();
  EXPECT_EQ(Status(form, "PageStatus"), QStringLiteral("Page 0 of 0"));
  // With no page, printing and saving are disabled, as are the page buttons.
  EXPECT_FALSE(Action(form, "Print")->isEnabled());
  EXPECT_FALSE(Action(form, "SaveAsPdf")->isEnabled());
  EXPECT_FALSE(Action(form, "NextPage")->isEnabled());
  EXPECT_FALSE(Action(form, "PreviousPage")->isEnabled());
  // Painting with no page must still succeed.
  form.PageView()->grab();  // paints without a page
}

// Printing the release from end to end: PrintBody / PrintAssembled lay the document out in
// the preview, the user prints from the preview window, and the printout (Qt's PDF output,
// read back with pdftotext -bbox) holds the release's text in the 1-inch body with its page
// number at the bottom right.
#include <QAction>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

#include "PdfReading.h"
#include "reports/PreviewForm.h"
#include "reports/PreviewPrinter.h"
#include "reports/ReleasePrinting.h"
#include "support/GuiHelpers.h"
#include "support/ScriptedPrompt.h"

namespace {

// Prints from the preview window once it is shown, then closes it.
void PrintFromPreviewWhenShown(const QString& pdf, int* previews) {
  QTimer::singleShot(0, [pdf, previews] {
    ASSERT_TRUE(WaitUntil([] {
      return qobject_cast<TPreviewForm*>(QApplication::activeModalWidget()) != nullptr;
    }));
    auto* form = qobject_cast<TPreviewForm*>(QApplication::activeModalWidget());
    ++*previews;
    TScriptedPrompt::Instance().QueuePrintFile(pdf);
    form->findChild<QAction*>(QStringLiteral("Print"))->trigger();
    form->findChild<QAction*>(QStringLiteral("Close"))->trigger();
  });
}

}  // namespace

TEST(ReleasePrintingTest, PrintBodyPrintsTheReleaseWithPageOneBottomRight) {
  TScriptedPrompt::Install();
  QTextDocument body;
  QTextCursor cursor(&body);
  QTextCharFormat headline;
  headline.setFontPointSize(16);
  headline.setFontWeight(QFont::Bold);
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignHCenter);
  cursor.setBlockFormat(centred);
  cursor.insertText(QStringLiteral("Larkspur opens a harbour office"), headline);
  cursor.insertBlock(QTextBlockFormat());
  cursor.insertText(QStringLiteral("BOSTON - The company said on Monday that editors can reach "
                                   "its press desk by mail and telephone from today."),
                    QTextCharFormat());
  TPreviewPrinter pp;
  pp.TextOptions.MarginLeft = 2;  // release printing always uses 1-inch margins
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("body.pdf"));
  int previews = 0;
  PrintFromPreviewWhenShown(pdf, &previews);
  PrintBody(pp, body);
  EXPECT_EQ(previews, 1);

  const std::vector<TPdfPage> pages = ReadPdfWords(pdf);
  ASSERT_EQ(pages.size(), 1u);
  const TPdfPage& page = pages[0];
  EXPECT_EQ(page.Text(), QStringLiteral("Larkspur opens a harbour office BOSTON - The company said "
                                        "on Monday that editors can reach its press desk by mail "
                                        "and telephone from today. Page 1"));
  const std::vector<TPdfWord>& words = page.words;
  const TPdfWord& pageWord = words[words.size() - 2];
  const TPdfWord& one = words.back();
  EXPECT_EQ(pageWord.text, QStringLiteral("Page"));
  EXPECT_NEAR(one.box.right(), 612 - 72, 1.5) << "ends at the right margin";
  EXPECT_GT(one.box.top(), 792 - 72) << "below the body";
  EXPECT_LT(one.box.bottom(), 792 - 36);
  EXPECT_NEAR(pageWord.box.top(), one.box.top(), 0.5);
  // The headline is centred on the body, the body text starts at the left margin.
  QRectF headlineBox;
  for (int i = 0; i < 5; ++i) headlineBox |= words[i].box;
  EXPECT_NEAR(headlineBox.center().x(), 306, 2);
  EXPECT_NEAR(headlineBox.top(), 72, 6);
  EXPECT_NEAR(words[5].box.left(), 72, 1.5);
  EXPECT_GT(words[5].box.top(), headlineBox.bottom());
}

TEST(ReleasePrintingTest, PrintAssembledOfAnEmptyReleaseGivesOneNumberedPage) {
  TScriptedPrompt::Install();
  QTextDocument assembled;
  TPreviewPrinter pp;
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("assembled.pdf"));
  int previews = 0;
  PrintFromPreviewWhenShown(pdf, &previews);
  PrintAssembled(pp, assembled);
  EXPECT_EQ(previews, 1);
  const std::vector<TPdfPage> pages = ReadPdfWords(pdf);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Text(), QStringLiteral("Page 1"));
  EXPECT_NEAR(pages[0].words.back().box.right(), 540, 1.5);
}

TEST(ReleasePrintingTest, ALongReleaseRunsOverNumberedPagesWithoutLosingALine) {
  QTextDocument release;
  QStringList lines;
  for (int i = 1; i <= 400; ++i)
    lines << QStringLiteral("Line %1 of the release, set in the body font.").arg(i);
  release.setPlainText(lines.join(QLatin1Char('\n')));
  TPreviewPrinter pp;
  LayOutRelease(pp, release);
  ASSERT_GT(pp.PageCount(), 5);
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("long.pdf"));
  pp.SaveAsPdf(pdf);
  const std::vector<TPdfPage> pages = ReadPdfWords(pdf);
  ASSERT_EQ(int(pages.size()), pp.PageCount());
  for (size_t p = 0; p < pages.size(); ++p) {
    EXPECT_EQ(pages[p].words.back().text, QString::number(p + 1));
    EXPECT_EQ(pages[p].words[pages[p].words.size() - 2].text, QStringLiteral("Page"));
  }
  // Without the page numbers, the pages hold the lines in order, each once.
  QStringList body;
  for (TPdfPage page : pages) {
    page.words.resize(page.words.size() - 2);
    body << page.Text();
  }
  EXPECT_EQ(body.join(QLatin1Char(' ')), lines.join(QLatin1Char(' ')));
}

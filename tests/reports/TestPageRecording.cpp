// A recorded page replays what was drawn on it: the same pixels at the same resolution, text
// of the same size at another resolution, clips and transforms in the order they were set.
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <functional>
#include <gtest/gtest.h>

#include "reports/PageRecording.h"

namespace {

using TScene = std::function<void(QPainter&)>;

// Checks TPageRecording, a paint device that records what a QPainter draws on it and replays that
// onto another painter. Helpers draw one scene twice, directly on a white image and through a
// recording replayed at the same resolution. The two results are compared pixel by pixel, or by
// the box of dark pixels when the resolutions differ, as with text recorded at 600 dpi and shown
// on a screen image. Each test closes the recording painter, by ending its scope, before it calls
// Replay or IsEmpty.
QImage Blank(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  return image;
}

QImage DrawDirectly(const TScene& scene, QSize size) {
  QImage image = Blank(size);
  QPainter painter(&image);
  scene(painter);
  return image;
}

// Records the scene at the image's resolution and replays it onto a blank image.
QImage DrawReplayed(const TScene& scene, QSize size) {
  // The probe supplies the image's logical dpi, so the recording matches the image it is replayed
  // on and the pixels can be compared one for one.
  QImage probe = Blank(size);
  TPageRecording page(probe.logicalDpiX(), probe.logicalDpiY(), size);
  {
    // The painter lives only in this block, so painting on the recording has ended before Replay.
    QPainter painter(&page);
    scene(painter);
  }
  // A fresh white image, the same start as DrawDirectly.
  QImage image = Blank(size);
  QPainter painter(&image);
  page.Replay(painter);
  return image;
}

// Both images are expected to have the same size; only a's dimensions are walked.
int DifferingPixels(const QImage& a, const QImage& b) {
  int differing = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) ++differing;
  return differing;
}

// The box of all pixels darker than light grey.
QRect InkBox(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 160) box |= QRect(x, y, 1, 1);
  return box;
}

}  // namespace

TEST(PageRecordingTest, ReplaysShapesStateAndTextPixelForPixel) {
  const QSize size(240, 160);
  const std::vector<std::pair<const char*, TScene>> scenes = {
      {"shapes", [](QPainter& p) {
         p.setPen(QPen(Qt::blue, 3));
         p.setBrush(QColor(255, 255, 238));
         p.drawRoundedRect(QRectF(10, 10, 100, 60), 8, 8);
         p.drawEllipse(QRectF(130, 20, 80, 50));
         p.drawLine(0, 150, 239, 90);
         p.setBrush(Qt::NoBrush);
         p.drawPolygon(QPolygonF({{20, 100}, {60, 140}, {100, 100}}), Qt::OddEvenFill);
         p.fillRect(QRect(180, 100, 40, 40), Qt::darkGreen);
       }},
      {"transform then clip", [](QPainter& p) {
         // Transform first: the clip rectangle is then set in rotated coordinates.
         p.translate(40, 30);
         p.rotate(10);
         p.setClipRect(QRect(0, 0, 60, 40));
         p.fillRect(QRect(-20, -20, 200, 200), Qt::red);
       }},
      {"clip then transform", [](QPainter& p) {
         // Clip first: the later translation must not move the clip already set.
         p.setClipRect(QRect(20, 20, 80, 50));
         p.translate(50, 40);
         p.fillRect(QRect(-100, -100, 300, 300), Qt::darkBlue);
         // Turning clipping off lets the second fill reach outside the earlier clip.
         p.setClipping(false);
         p.fillRect(QRect(150, 100, 30, 30), Qt::darkRed);
       }},
      {"text and pens", [](QPainter& p) {
         // Antialiasing, two fonts, word-wrapped aligned text and an opaque background are all
         // state the replay must carry.
         p.setRenderHint(QPainter::Antialiasing);
         p.setFont(QFont(QStringLiteral("DejaVu Sans"), 12, QFont::Bold));
         p.setPen(Qt::darkMagenta);
         p.drawText(QPointF(10, 40), QStringLiteral("Quillcast news"));
         QFont underlined(QStringLiteral("DejaVu Serif"), 9);
         underlined.setUnderline(true);
         p.setFont(underlined);
         p.setPen(Qt::black);
         p.drawText(QRect(10, 60, 200, 80), Qt::AlignCenter | Qt::TextWordWrap,
                    QStringLiteral("Two lines of text that wrap inside their box"));
         p.setBackgroundMode(Qt::OpaqueMode);
         p.setBackground(Qt::yellow);
         p.drawText(QPointF(10, 150), QStringLiteral("opaque"));
       }},
      {"text document with a default font", [](QPainter& p) {
         // The document's runs leave the family to the document's default font.
         QTextDocument document;
         // The painter's font set below is different, so the replay must keep the document's own
         // default font for its runs.
         document.setDefaultFont(QFont(QStringLiteral("DejaVu Serif"), 11));
         document.setHtml(QStringLiteral("<p>Plain, <b>bold</b> and <i>italic</i> words</p>"
                                         "<p align=center><u>centred</u></p>"));
         document.setTextWidth(220);
         p.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 7));
         document.drawContents(&p);
       }},
      {"images and opacity", [](QPainter& p) {
         QImage image(20, 20, QImage::Format_RGB32);
         image.fill(Qt::cyan);
         p.drawImage(QRect(10, 10, 40, 40), image);
         // Half opacity applies to the pixmap only; opacity is back to 1 before the path is
         // filled.
         p.setOpacity(0.5);
         p.drawPixmap(QRect(60, 10, 40, 40), QPixmap::fromImage(image));
         QPainterPath path;
         path.addEllipse(QRectF(120, 20, 60, 60));
         path.addRect(QRectF(140, 40, 20, 20));
         p.setOpacity(1);
         p.fillPath(path, Qt::darkCyan);
       }},
  };
  for (const auto& [name, scene] : scenes) {
    SCOPED_TRACE(name);
    const QImage direct = DrawDirectly(scene, size);
    // A scene that draws nothing would match its replay trivially.
    EXPECT_NE(InkBox(direct), QRect()) << "the scene draws something";
    EXPECT_EQ(DifferingPixels(direct, DrawReplayed(scene, size)), 0);
  }
}

TEST(PageRecordingTest, TextRecordedAtPrinterResolutionKeepsItsSizeOnScreen) {
  // 10-point text recorded at 600 dpi and replayed on a 96-dpi image scaled by 96/600 covers
  // the same area as 10-point text drawn on that image directly.
  const QFont font(QStringLiteral("DejaVu Sans"), 10);
  const QString text = QStringLiteral("For Immediate Release: Quillcast ships labels");
  // 8.5 × 11 inches at 600 dpi: 5100 × 6600 pixels.
  TPageRecording page(600, 600, QSize(8.5 * 600, 11 * 600));
  {
    QPainter painter(&page);
    painter.setFont(font);
    // Metrics on the recording give the ascent in 600-dpi pixels, so the baseline sits one inch
    // plus an ascent down.
    const QFontMetricsF metrics(font, &page);
    painter.drawText(QPointF(600, 600 + metrics.ascent()), text);
  }
  QImage screen = Blank(QSize(816, 300));
  {
    QPainter painter(&screen);
    // 96 / 600 shrinks each 600 recorded pixels to one screen inch, so (600, 600) lands at (96,
    // 96), as in the direct drawing.
    painter.scale(screen.logicalDpiX() / 600.0, screen.logicalDpiY() / 600.0);
    page.Replay(painter);
  }
  QImage direct = Blank(QSize(816, 300));
  {
    QPainter painter(&direct);
    painter.setFont(font);
    painter.drawText(QPointF(96, 96 + QFontMetricsF(font, &direct).ascent()), text);
  }
  const QRect replayed = InkBox(screen);
  const QRect expected = InkBox(direct);
  ASSERT_FALSE(expected.isEmpty());
  EXPECT_NEAR(replayed.left(), expected.left(), 2);
  EXPECT_NEAR(replayed.top(), expected.top(), 2);
  // Width may differ by 3%, since glyphs laid out at 600 dpi are not spaced exactly as at 96 dpi.
  EXPECT_NEAR(replayed.width(), expected.width(), expected.width() * 0.03);
  EXPECT_NEAR(replayed.height(), expected.height(), 2);
}

TEST(PageRecordingTest, ReportsTheReferenceDeviceAndStaysEmptyUntilDrawnOn) {
  // Horizontal and vertical resolutions differ, so each axis is checked on its own.
  TPageRecording page(300, 600, QSize(2550, 6600));
  EXPECT_EQ(page.width(), 2550);
  EXPECT_EQ(page.height(), 6600);
  EXPECT_EQ(page.logicalDpiX(), 300);
  EXPECT_EQ(page.logicalDpiY(), 600);
  // 2550 pixels at 300 dpi is 8.5 inches, 8.5 × 25.4 = 215.9 mm, reported as 216.
  EXPECT_EQ(page.widthMM(), 216);
  EXPECT_TRUE(page.IsEmpty());
  {
    QPainter painter(&page);
    painter.drawLine(0, 0, 10, 10);
  }
  EXPECT_FALSE(page.IsEmpty());
}

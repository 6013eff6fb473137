/*
 * Draws the pictures of the Compose toolbar and the colour menu's swatches. FormatIcon asks the
 * desktop theme for each picture by its standard icon name and falls back to a pixmap drawn here.
 * The colour button has no theme lookup, so it always gets the drawn picture. Every drawn picture
 * starts from the same transparent square, and the spelling and colour pictures paint over a drawn
 * letter.
 */
#include "compose/FormatIcons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Side of every drawn toolbar picture in pixels; Blank gives the transparent square that each
// picture starts from.
constexpr int kSize = 20;

QPixmap Blank() {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// Centres `text` in the whole square with a 15-pixel serif font, which leaves room for one letter
// or a short word such as "abc".
QPixmap Letter(const QString& text, bool bold, bool italic, bool underline) {
  QPixmap pixmap = Blank();
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QFont font(QStringLiteral("Serif"));
  font.setPixelSize(15);
  font.setBold(bold);
  font.setItalic(italic);
  font.setUnderline(underline);
  p.setFont(font);
  p.setPen(QColor(0x20, 0x20, 0x20));
  p.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter, text);
  return pixmap;
}

QPixmap Lines(Qt::Alignment alignment) {
  QPixmap pixmap = Blank();
  QPainter p(&pixmap);
  p.setPen(QPen(QColor(0x20, 0x20, 0x20), 2));
  // Four 2-pixel strokes at y 4, 8, 12 and 16. x starts at 2 (left); centred it is (20 - w) / 2,
  // so a stroke of width 10 starts at 5; right-aligned it is 20 - 2 - w, so a stroke of width 16
  // starts at 2. Right is tested last, so it wins if both flags are set.
  const int widths[] = {16, 10, 16, 12};
  for (int i = 0; i < 4; ++i) {
    const int w = widths[i];
    int x = 2;
    if (alignment & Qt::AlignHCenter) x = (kSize - w) / 2;
    if (alignment & Qt::AlignRight) x = kSize - 2 - w;
    const int y = 4 + i * 4;
    p.drawLine(x, y, x + w, y);
  }
  return pixmap;
}

QPixmap Printer() {
  QPixmap pixmap = Blank();
  QPainter p(&pixmap);
  p.setPen(QColor(0x30, 0x30, 0x30));
  p.setBrush(Qt::white);
  p.drawRect(5, 2, 10, 6);  // paper in
  p.setBrush(QColor(0x90, 0x90, 0x90));
  p.drawRoundedRect(1, 7, 18, 8, 2, 2);  // body
  p.setBrush(Qt::white);
  p.drawRect(5, 12, 10, 6);  // paper out
  return pixmap;
}

QPixmap Spelling() {
  QPixmap pixmap = Letter(QStringLiteral("abc"), false, false, false);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x00, 0x80, 0x00), 2));
  p.drawLine(9, 16, 12, 19);
  p.drawLine(12, 19, 19, 11);
  return pixmap;
}

QPixmap WrapArrow() {
  QPixmap pixmap = Blank();
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x20, 0x20, 0x20), 2));
  p.drawLine(2, 4, 18, 4);
  QPainterPath path;
  path.moveTo(2, 10);
  path.lineTo(15, 10);
  path.arcTo(11, 10, 7, 6, 90, -180);
  path.lineTo(8, 16);
  p.drawPath(path);
  p.drawLine(8, 16, 11, 13);
  p.drawLine(8, 16, 11, 19);
  return pixmap;
}

QPixmap ColorA() {
  QPixmap pixmap = Letter(QStringLiteral("A"), true, false, false);
  QPainter p(&pixmap);
  // Red bar under the bold "A", on rows 16 to 18, marks the picture as the colour button.
  p.fillRect(2, 16, 16, 3, QColor(0xFF, 0x00, 0x00));
  return pixmap;
}

}  // namespace

QIcon FormatIcon(TFormatIcon icon) {
  switch (icon) {
    case TFormatIcon::Bold:
      return QIcon::fromTheme(QStringLiteral("format-text-bold"), Letter("B", true, false, false));
    case TFormatIcon::Italic:
      return QIcon::fromTheme(QStringLiteral("format-text-italic"), Letter("I", false, true, false));
    case TFormatIcon::Underline:
      return QIcon::fromTheme(QStringLiteral("format-text-underline"), Letter("U", false, false, true));
    case TFormatIcon::Color: return QIcon(ColorA());
    case TFormatIcon::AlignLeft:
      return QIcon::fromTheme(QStringLiteral("format-justify-left"), Lines(Qt::AlignLeft));
    case TFormatIcon::Center:
      return QIcon::fromTheme(QStringLiteral("format-justify-center"), Lines(Qt::AlignHCenter));
    case TFormatIcon::AlignRight:
      return QIcon::fromTheme(QStringLiteral("format-justify-right"), Lines(Qt::AlignRight));
    case TFormatIcon::Print: return QIcon::fromTheme(QStringLiteral("document-print"), Printer());
    case TFormatIcon::Spell: return QIcon::fromTheme(QStringLiteral("tools-check-spelling"), Spelling());
    case TFormatIcon::Wrap: return QIcon::fromTheme(QStringLiteral("format-text-wrap"), WrapArrow());
  }
  // Reached only for a value outside the enum's listed members.
  return QIcon();
}

QIcon ColorSwatch(const QColor& color) {
  QPixmap pixmap(12, 12);
  // The whole 12 by 12 square is filled first; the 11 by 11 outline drawn with a 1-pixel pen then
  // lies on the outermost pixels.
  pixmap.fill(color);
  QPainter p(&pixmap);
  p.setPen(QColor(0x40, 0x40, 0x40));
  p.drawRect(0, 0, 11, 11);
  return QIcon(pixmap);
}

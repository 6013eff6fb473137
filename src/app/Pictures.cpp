/*
 * Draws every picture the program shows with QPainter at run time: square icons for the step and
 * page buttons, the application icon, and the wide banner behind the splash and About pictures.
 * Private helpers in the anonymous namespace each paint one motif onto a fresh pixmap. They share
 * three palette colours and the Arrow shape. The public functions at the end only pick a helper
 * and its size and wrap the result. Nothing is cached, so each call paints anew.
 */
#include "app/Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Ink outlines shapes and tints bodies, accent marks arrows, the quill and label lines, and paper
// is the light fill and the banner's text colour.
const QColor kInk(0x1f, 0x3b, 0x5c);
const QColor kAccent(0xd9, 0x7b, 0x29);
const QColor kPaper(0xf7, 0xf3, 0xea);

// A new QPixmap holds undefined pixels, so it is cleared to transparent before drawing; the
// corners around round or inset shapes then show whatever the icon sits on.
QPixmap Canvas(int w, int h) {
  QPixmap pixmap(w, h);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

void Arrow(QPainter& p, const QRectF& r, bool forward, const QColor& color) {
  QPainterPath path;
  const qreal midY = r.center().y();
  const qreal shaft = r.height() * 0.18;
  if (forward) {
    path.moveTo(r.left(), midY - shaft);
    path.lineTo(r.center().x(), midY - shaft);
    path.lineTo(r.center().x(), r.top());
    path.lineTo(r.right(), midY);
    path.lineTo(r.center().x(), r.bottom());
    path.lineTo(r.center().x(), midY + shaft);
    path.lineTo(r.left(), midY + shaft);
  } else {
    path.moveTo(r.right(), midY - shaft);
    path.lineTo(r.center().x(), midY - shaft);
    path.lineTo(r.center().x(), r.top());
    path.lineTo(r.left(), midY);
    path.lineTo(r.center().x(), r.bottom());
    path.lineTo(r.center().x(), midY + shaft);
    path.lineTo(r.right(), midY + shaft);
  }
  path.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPath(path);
}

QPixmap Envelope(int size, bool flying) {
  QPixmap pixmap = Canvas(size, size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The body fills the middle half of the height; the two lines from its top corners to its centre
  // draw the flap.
  const QRectF body(size * 0.1, size * 0.25, size * 0.8, size * 0.5);
  // The pen width scales with the size: 2 pixels at 32, 4 at 64.
  p.setPen(QPen(kInk, size / 16.0));
  p.setBrush(kPaper);
  p.drawRect(body);
  p.drawLine(body.topLeft(), body.center());
  p.drawLine(body.topRight(), body.center());
  // The flying variant adds an accent arrow over the lower right corner; the Send icon and the
  // application icon both use it.
  if (flying) Arrow(p, QRectF(size * 0.55, size * 0.62, size * 0.42, size * 0.3), true, kAccent);
  return pixmap;
}

QPixmap Printer(int size, bool labels) {
  QPixmap pixmap = Canvas(size, size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kInk, size / 16.0));
  p.setBrush(kPaper);
  // Drawn back to front: the sheet in the feed, the tinted body over its lower edge, then the
  // output sheet in front of the body.
  p.drawRect(QRectF(size * 0.3, size * 0.1, size * 0.4, size * 0.3));
  p.setBrush(kInk.lighter(160));
  p.drawRoundedRect(QRectF(size * 0.1, size * 0.38, size * 0.8, size * 0.35), 3, 3);
  p.setBrush(kPaper);
  p.drawRect(QRectF(size * 0.25, size * 0.6, size * 0.5, size * 0.3));
  // For the labels picture, two accent lines run across the output sheet at 0.7 and 0.8 of the
  // height.
  if (labels) {
    p.setPen(QPen(kAccent, size / 20.0));
    for (int i = 0; i < 2; ++i)
      p.drawLine(QPointF(size * 0.32, size * (0.7 + 0.1 * i)),
                 QPointF(size * 0.68, size * (0.7 + 0.1 * i)));
  }
  return pixmap;
}

QPixmap Disk(int size) {
  QPixmap pixmap = Canvas(size, size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kInk, size / 16.0));
  p.setBrush(kInk.lighter(170));
  p.drawRoundedRect(QRectF(size * 0.15, size * 0.15, size * 0.7, size * 0.7), 3, 3);
  p.setBrush(kPaper);
  p.drawRect(QRectF(size * 0.3, size * 0.15, size * 0.4, size * 0.25));
  p.drawRect(QRectF(size * 0.25, size * 0.55, size * 0.5, size * 0.3));
  return pixmap;
}

QPixmap StepArrow(int size, bool forward) {
  QPixmap pixmap = Canvas(size, size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  // The disc is inset by one pixel on each side so its antialiased edge stays inside the pixmap.
  p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
  Arrow(p, QRectF(size * 0.22, size * 0.25, size * 0.56, size * 0.5), forward, kPaper);
  return pixmap;
}

QPixmap Banner(int w, int h, const QString& line) {
  // Not cleared to transparent, since the gradient below covers every pixel.
  QPixmap pixmap(w, h);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0, kInk);
  sky.setColorAt(1, kInk.darker(160));
  p.fillRect(pixmap.rect(), sky);
  // A quill over the name.
  QPainterPath quill;
  // Two cubic curves out to the tip and back, closed by the fill, make a narrow leaf shape in the
  // left part of the banner.
  quill.moveTo(w * 0.12, h * 0.78);
  quill.cubicTo(w * 0.16, h * 0.4, w * 0.26, h * 0.18, w * 0.34, h * 0.12);
  quill.cubicTo(w * 0.28, h * 0.3, w * 0.22, h * 0.5, w * 0.14, h * 0.76);
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawPath(quill);
  // Title and tagline start at 30 percent of the width, right of the quill; their point sizes are
  // fixed and do not scale with w and h.
  QFont title = p.font();
  title.setPointSize(28);
  title.setBold(true);
  p.setFont(title);
  p.setPen(kPaper);
  p.drawText(QRectF(w * 0.3, h * 0.2, w * 0.65, h * 0.3), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Quillcast 4.3"));
  QFont small = p.font();
  small.setPointSize(10);
  small.setBold(false);
  p.setFont(small);
  p.drawText(QRectF(w * 0.3, h * 0.5, w * 0.65, h * 0.2), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Press releases to the media that matter"));
  // An empty line leaves the bottom band blank.
  if (!line.isEmpty())
    p.drawText(QRectF(0, h * 0.8, w, h * 0.15), Qt::AlignCenter, line);
  return pixmap;
}

}  // namespace

QIcon PictureIcon(TPicture picture) {
  switch (picture) {
    // The icons are painted at 32 pixels; QIcon scales them to the size a button asks for, 28 by
    // default in TPictureButton.
    case TPicture::Back: return QIcon(StepArrow(32, false));
    case TPicture::Next: return QIcon(StepArrow(32, true));
    case TPicture::Send: return QIcon(Envelope(32, true));
    case TPicture::SaveDefault: return QIcon(Disk(32));
    case TPicture::PrintRelease: return QIcon(Printer(32, false));
    case TPicture::PrintLabels: return QIcon(Printer(32, true));
  }
  // Only reached for a value outside the enumeration, giving a null icon.
  return {};
}

QPixmap SplashPicture() { return Banner(420, 220, QStringLiteral("Loading media data ...")); }

QPixmap AboutPicture() {
  return Banner(420, 220, QStringLiteral("Version 4.3  -  Larkspur. Click to close."));
}

QPixmap ApplicationIconPicture(int size) { return Envelope(size, true); }

#include "app/PictureButton.h"

#include <QPainter>

TPictureButton::TPictureButton(TPicture picture, const QString& name, const QString& tip, QWidget* parent,
                               int size)
    : QToolButton(parent) {
  setObjectName(name);
  setIcon(PictureIcon(picture));
  setIconSize(QSize(size, size));
  setAutoRaise(true);
  setToolTip(tip);
  setAccessibleName(tip);
  setFocusPolicy(Qt::TabFocus);
}

void TPictureButton::paintEvent(QPaintEvent* event) {
  QToolButton::paintEvent(event);
  if (!hasFocus()) return;
  // In the text colour of the surface the button sits on: light on the dark step headers,
  // dark on the pages.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(palette().color(QPalette::WindowText), 1.5, Qt::DashLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
}

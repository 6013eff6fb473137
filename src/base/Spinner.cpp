/*
 * Draws a ring of ten dots while a timer runs. Every 80 ms the timeout advances the frame and
 * requests a repaint, and paintEvent sets each dot's opacity from how far it lies behind the
 * current frame. Stop resets the frame, so a stopped ring always looks the same.
 */
#include "base/Spinner.h"

#include <QPainter>
#include <QTimer>
#include <cmath>

namespace {
constexpr int kDots = 10;
constexpr int kFrameMs = 80;
}  // namespace

TSpinner::TSpinner(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
  setFixedSize(kSize, kSize);
  m_timer->setInterval(kFrameMs);
  connect(m_timer, &QTimer::timeout, this, [this] {
    // The frame wraps in the range 0..9, so the walk repeats every 800 ms.
    m_frame = (m_frame + 1) % kDots;
    update();
  });
}

void TSpinner::Start() { m_timer->start(); }

void TSpinner::Stop() {
  m_timer->stop();
  m_frame = 0;
  update();
}

bool TSpinner::IsSpinning() const { return m_timer->isActive(); }

void TSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(width() / 2.0, height() / 2.0);
  for (int i = 0; i < kDots; ++i) {
    // The dot at the current frame is the darkest; the others fade behind it.
    const int age = (m_frame - i + kDots) % kDots;
    QColor color(0x1f, 0x3b, 0x5c);
    // Example: at frame 3, dot 2 has age 1 and alpha 0.9, while dot 4 has age 9 and alpha 0.1.
    // Stopped, every dot is drawn at 0.25.
    color.setAlphaF(IsSpinning() ? 1.0 - age / double(kDots) : 0.25);
    const double angle = 2 * M_PI * i / kDots;
    // A radius of 15 plus the 3.5 dot radius reaches 18.5 from the centre, inside the 40-pixel
    // square.
    const QPointF dot(centre.x() + 15 * std::cos(angle), centre.y() + 15 * std::sin(angle));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(dot, 3.5, 3.5);
  }
}

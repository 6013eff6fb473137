#include "app/LoadingPanel.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kDots = 10;
constexpr int kSpinnerSize = 40;
}  // namespace

TLoadingPanel::TLoadingPanel(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("LoadingPanel"));
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Raised);
  setLineWidth(2);
  setAutoFillBackground(true);
  setFixedSize(300, 120);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, kSpinnerSize + 16, 12, 10);
  m_message = new QLabel(this);
  m_message->setObjectName(QStringLiteral("LoadingMessage"));
  m_message->setAlignment(Qt::AlignCenter);
  layout->addWidget(m_message);
  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("LoadingProgress"));
  m_progress->setTextVisible(false);
  m_progress->setMaximumHeight(14);
  m_progress->hide();
  layout->addWidget(m_progress);
  m_animation = new QTimer(this);
  m_animation->setInterval(80);
  connect(m_animation, &QTimer::timeout, this, [this] {
    m_frame = (m_frame + 1) % kDots;
    update(QRect((width() - kSpinnerSize) / 2, 8, kSpinnerSize, kSpinnerSize));
  });
}

void TLoadingPanel::SetMessage(const QString& message) { m_message->setText(message); }
QString TLoadingPanel::Message() const { return m_message->text(); }
void TLoadingPanel::StartAnimation() { m_animation->start(); }
void TLoadingPanel::StopAnimation() { m_animation->stop(); }
bool TLoadingPanel::IsAnimating() const { return m_animation->isActive(); }

void TLoadingPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(width() / 2.0, 8 + kSpinnerSize / 2.0);
  for (int i = 0; i < kDots; ++i) {
    // The dot at the current frame is the darkest; the others fade behind it.
    const int age = (m_frame - i + kDots) % kDots;
    QColor color(0x1f, 0x3b, 0x5c);
    color.setAlphaF(IsAnimating() ? 1.0 - age / double(kDots) : 0.25);
    const double angle = 2 * M_PI * i / kDots;
    const QPointF dot(centre.x() + 15 * std::cos(angle), centre.y() + 15 * std::sin(angle));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(dot, 3.5, 3.5);
  }
}

/*
 * Drives a TLoadingPanel that is a child of the host and is kept centred over the window, because
 * a resize filter on the window places it again. ShowLoadingPanel and HideLoadingPanel pair up
 * through m_busy, so the override cursor is set once and restored once, and the destructor
 * restores it if the overlay is destroyed while busy. After hiding, a single-shot timer hides the
 * panel kLingerMs later, and a new Show stops that timer.
 */
#include "app/LoadingOverlay.h"

#include <QApplication>
#include <QEvent>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include "app/LoadingPanel.h"

TLoadingOverlay::TLoadingOverlay(QWidget& window, QWidget& host)
    : QObject(&window), m_window(window) {
  m_panel = new TLoadingPanel(&host);
  m_panel->hide();
  m_linger = new QTimer(this);
  m_linger->setSingleShot(true);
  m_linger->setInterval(kLingerMs);
  connect(m_linger, &QTimer::timeout, m_panel, &QWidget::hide);
  m_window.installEventFilter(this);
  Place();
}

TLoadingOverlay::~TLoadingOverlay() {
  if (m_busy) QApplication::restoreOverrideCursor();
}

bool TLoadingOverlay::IsInFront() const { return m_panel->isVisible(); }

void TLoadingOverlay::Place() {
  // Centred on the whole window, raised by the height of a caption bar.
  const int caption = m_window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &m_window);
  const QRect frame = m_window.frameGeometry();
  const int left = (frame.width() - m_panel->width()) / 2;
  // For example, an 800×600 frame, the panel's 300×120 and a caption of 30 give left 250 and top
  // 240 − 30 = 210.
  const int top = (frame.height() - m_panel->height()) / 2 - caption;
  m_panel->move(left, top);
}

bool TLoadingOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &m_window && event->type() == QEvent::Resize) Place();
  return QObject::eventFilter(watched, event);
}

void TLoadingOverlay::ShowLoadingPanel(const QString& message, std::optional<int> total) {
  m_linger->stop();
  m_panel->SetMessage(message);
  QProgressBar* bar = m_panel->Progress();
  if (total) {
    // Nothing to step through shows as a full bar.
    bar->setRange(0, std::max(1, *total));
    bar->setValue(*total > 0 ? 0 : 1);
    bar->show();
  } else {
    bar->hide();
  }
  m_panel->StartAnimation();
  if (!m_busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_busy = true;
  }
  Place();
  m_window.setEnabled(false);
  m_panel->show();
  m_panel->raise();
  // User input stays queued while the panel paints.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TLoadingOverlay::Advance(int steps) {
  QProgressBar* bar = m_panel->Progress();
  // Clamped at the maximum: value 4 plus 3 steps on a 0..5 bar ends at 5.
  bar->setValue(std::min(bar->maximum(), bar->value() + steps));
}

void TLoadingOverlay::HideLoadingPanel() {
  if (m_busy) {
    QApplication::restoreOverrideCursor();
    m_busy = false;
  }
  m_window.setEnabled(true);
  m_panel->StopAnimation();
  // The panel stays shown until the timer fires.
  m_linger->start();
}

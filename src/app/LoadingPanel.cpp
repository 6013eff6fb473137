/*
 * Builds a fixed 300 by 120 raised frame that stacks a spinner, a centred message label and a
 * progress bar without text. The bar stays hidden until the overlay shows it for a counted task,
 * and the remaining methods pass through to the label and the spinner.
 */
#include "app/LoadingPanel.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "base/Spinner.h"

TLoadingPanel::TLoadingPanel(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("LoadingPanel"));
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Raised);
  setLineWidth(2);
  // Fills its own background so the pages beneath do not show through.
  setAutoFillBackground(true);
  // The overlay's Place centres the panel using this fixed size.
  setFixedSize(300, 120);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 8, 12, 10);
  m_spinner = new TSpinner(this);
  layout->addWidget(m_spinner, 0, Qt::AlignHCenter);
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
}

void TLoadingPanel::SetMessage(const QString& message) { m_message->setText(message); }
QString TLoadingPanel::Message() const { return m_message->text(); }
void TLoadingPanel::StartAnimation() { m_spinner->Start(); }
void TLoadingPanel::StopAnimation() { m_spinner->Stop(); }
bool TLoadingPanel::IsAnimating() const { return m_spinner->IsSpinning(); }

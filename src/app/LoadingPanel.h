// TLoadingPanel: the widget of the busy overlay: a framed panel with a message, an animation
// and a progress bar. TLoadingOverlay shows, places, scales and hides it.
#pragma once

#include <QFrame>

class QLabel;
class QProgressBar;
class TSpinner;

class TLoadingPanel : public QFrame {
  Q_OBJECT
public:
  explicit TLoadingPanel(QWidget* parent = nullptr);

  void SetMessage(const QString& message);
  QString Message() const;
  QProgressBar* Progress() const { return m_progress; }

  void StartAnimation();
  void StopAnimation();
  bool IsAnimating() const;

private:
  TSpinner* m_spinner;
  QLabel* m_message;
  QProgressBar* m_progress;
};

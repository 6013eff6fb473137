// The busy overlay that long operations show: a message, an animation, a progress bar the
// caller steps itself; the main window is disabled in between.
#pragma once

#include <QString>

class QProgressBar;

class TBusyIndicator {
public:
  virtual ~TBusyIndicator() = default;
  virtual void ShowLoadingPanel(const QString& message) = 0;
  virtual void HideLoadingPanel() = 0;
  virtual QProgressBar* LoadingProgress() = 0;
};

// TLoadingOverlay: the busy overlay of a window. ShowLoadingPanel puts the loading panel in
// front of the window's pages, centred on the window, starts its animation, sets the busy
// cursor, disables the window and lets pending events run once so the panel paints;
// HideLoadingPanel restores cursor and window and stops the animation, and the panel lingers
// half a second before it goes behind the pages. A second ShowLoadingPanel only replaces the
// message and the bar; the busy cursor is set once.
#pragma once

#include <QObject>

#include "base/BusyOverlay.h"

class QTimer;
class QWidget;
class TLoadingPanel;

class TLoadingOverlay : public QObject, public TBusyOverlay {
  Q_OBJECT
public:
  static constexpr int kLingerMs = 500;

  // Covers `window`; the panel is a child of `host` (the widget that holds the window's pages).
  TLoadingOverlay(QWidget& window, QWidget& host);
  ~TLoadingOverlay() override;

  void ShowLoadingPanel(const QString& message,
                        std::optional<int> total = std::nullopt) override;
  void Advance(int steps) override;
  void HideLoadingPanel() override;

  // Between ShowLoadingPanel and HideLoadingPanel.
  bool IsBusy() const { return m_busy; }
  // The panel is in front of the pages (while busy and while it lingers).
  bool IsInFront() const;
  TLoadingPanel& Panel() const { return *m_panel; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Place();

  QWidget& m_window;
  TLoadingPanel* m_panel;
  QTimer* m_linger;
  bool m_busy = false;
};

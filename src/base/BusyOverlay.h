// TBusyOverlay: what a long operation shows while it runs: a message, a progress bar it steps
// itself, and a busy state in which the covered window takes no input. Widget-free, so that
// QtCore code drives it and tests put a fake in its place; the window's own overlay lives in
// src/app (TLoadingOverlay).
//
// Calls nest only in the sense that a second ShowLoadingPanel replaces the message and the bar;
// one HideLoadingPanel ends the busy state whatever came before it. TBusyScope pairs the two.
#pragma once

#include <QString>
#include <optional>

class TBusyOverlay {
public:
  virtual ~TBusyOverlay() = default;

  // Begins the busy state, or replaces the message of the running one. With a total, the
  // progress bar shows at 0 of `total` steps (a total of 0 or less: a full bar, nothing to step
  // through); without one the bar is hidden.
  virtual void ShowLoadingPanel(const QString& message,
                                std::optional<int> total = std::nullopt) = 0;
  // Moves the bar on by `steps`, never past its total.
  virtual void Advance(int steps) = 0;
  // Ends the busy state.
  virtual void HideLoadingPanel() = 0;
};

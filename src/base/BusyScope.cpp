/*
 * Forwards each call to the overlay it was given, which must outlive the scope. The constructor
 * shows the panel and the destructor hides it. Stepper's callback holds this, so it must not
 * outlive the scope.
 */
#include "base/BusyScope.h"

#include "base/BusyOverlay.h"

TBusyScope::TBusyScope(TBusyOverlay& overlay, const QString& message, std::optional<int> total)
    : m_overlay(overlay) {
  m_overlay.ShowLoadingPanel(message, total);
}

TBusyScope::~TBusyScope() { m_overlay.HideLoadingPanel(); }

void TBusyScope::Show(const QString& message, std::optional<int> total) {
  m_overlay.ShowLoadingPanel(message, total);
}

void TBusyScope::Advance(int steps) { m_overlay.Advance(steps); }

std::function<void(int)> TBusyScope::Stepper() {
  return [this](int steps) { m_overlay.Advance(steps); };
}

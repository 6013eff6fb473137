// TBusyScope: the busy overlay shown for the lifetime of a scope. It ends the busy state on
// every way out of the scope, a refusal included, so callers need no catch-hide-rethrow.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class TBusyOverlay;

class TBusyScope {
public:
  TBusyScope(TBusyOverlay& overlay, const QString& message,
             std::optional<int> total = std::nullopt);
  ~TBusyScope();
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

  // A new phase of the same operation: another message and bar (the scope still ends it).
  void Show(const QString& message, std::optional<int> total = std::nullopt);
  void Advance(int steps);
  // Advance as a callback, for walks that report their progress.
  std::function<void(int)> Stepper();

private:
  TBusyOverlay& m_overlay;
};

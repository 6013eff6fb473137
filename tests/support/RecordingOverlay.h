// TRecordingOverlay: a busy overlay for tests. It keeps what a real overlay would show (busy or
// not, the message, the progress bar's value and total) and a log of the calls, so a test
// sees every phase of an operation without a window.
#pragma once

#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "base/BusyOverlay.h"

class TRecordingOverlay final : public TBusyOverlay {
public:
  void ShowLoadingPanel(const QString& message, std::optional<int> total = std::nullopt) override {
    busy = true;
    this->message = message;
    barShown = total.has_value();
    barMaximum = total ? std::max(1, *total) : 0;
    barValue = total && *total <= 0 ? 1 : 0;
    steps.clear();
    log << (total ? QStringLiteral("show %1 [%2]").arg(message).arg(*total)
                  : QStringLiteral("show %1").arg(message));
  }
  void Advance(int n) override {
    steps.push_back(n);
    barValue = std::min(barMaximum, barValue + n);
  }
  void HideLoadingPanel() override {
    busy = false;
    log << QStringLiteral("hide");
  }
  void Clear() { log.clear(); steps.clear(); }

  bool busy = false;
  QString message;
  bool barShown = false;
  int barValue = 0;
  int barMaximum = 0;
  std::vector<int> steps;  // the Advance calls since the last show
  QStringList log;         // "show <message> [<total>]", "show <message>", "hide"
};

// What the small benchmark programs share: a median, the wall-clock time of a piece of work,
// and a busy overlay and a prompt that do nothing (the figures are the work, not a panel being
// painted or a person answering).
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "base/BusyOverlay.h"
#include "base/Prompt.h"

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline double TimeMs(const std::function<void()>& work) {
  QElapsedTimer clock;
  clock.start();
  work();
  return double(clock.nsecsElapsed()) / 1e6;
}

class TQuietOverlay final : public TBusyOverlay {
public:
  void ShowLoadingPanel(const QString&, std::optional<int>) override {}
  void Advance(int) override {}
  void HideLoadingPanel() override {}
};

// Answers every question with `answer` and every file dialog with nothing; errors go to stderr.
class TQuietPrompt final : public TPrompt {
public:
  explicit TQuietPrompt(TAnswer answer = TAnswer::Yes) : m_answer(answer) {}
  void Message(const QString&) override {}
  void Error(const QString& text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
  TAnswer Confirm(const QString&, TConfirmButtons) override { return m_answer; }
  QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
  QString SaveFileName(const QString&, const QString&, const QString&, QString*) override { return {}; }
  bool PrintSetup(QPrinter&) override { return false; }

private:
  TAnswer m_answer;
};

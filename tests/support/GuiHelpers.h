// Small QTest helpers for widget tests: find a child by object name, click, type, press keys,
// and wait for a condition while the event loop runs.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

template <typename T>
T* FindChild(QObject* parent, const QString& name) {
  T* child = parent->findChild<T*>(name);
  EXPECT_NE(child, nullptr) << "no child named " << name.toStdString();
  return child;
}

inline void Click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

inline void TypeInto(QWidget* widget, const QString& text) {
  ASSERT_NE(widget, nullptr);
  widget->setFocus();
  QTest::keyClicks(widget, text);
}

inline void PressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  ASSERT_NE(widget, nullptr);
  QTest::keyClick(widget, key, mods);
}

// Runs the event loop until the condition holds or the time is up; returns the condition.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(5);
  }
  return true;
}

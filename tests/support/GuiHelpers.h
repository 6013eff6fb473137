// Small QTest helpers for widget tests: find a child by object name, click, type, press keys;
// WaitUntil (support/WaitUntil.h) waits for a condition while the event loop runs.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "support/QtPrinters.h"
#include "support/WaitUntil.h"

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

// Keyboard checks for widget tests: the controls Tab visits from a start control, the controls
// a window offers to the keyboard, and whether a control looks different while it has the
// focus.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

// A text editor that types Tab as a character; the keyboard leaves it with Ctrl+Tab.
inline bool KeepsTab(QWidget* w) {
  if (auto* edit = qobject_cast<QTextEdit*>(w)) return !edit->tabChangesFocus() && !edit->isReadOnly();
  if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) return !edit->tabChangesFocus() && !edit->isReadOnly();
  return false;
}

// Object names of the controls Tab visits, from `start` (focused first) until the focus comes
// back to it; at most `limit` presses. An editor that keeps Tab is left with Ctrl+Tab; a control
// that Tab moves through in parts (the sections of a date) is listed once.
inline QStringList TabChain(QWidget* start, int limit = 80) {
  start->setFocus(Qt::TabFocusReason);
  QTest::qWait(1);
  QStringList names;
  QWidget* focused = QApplication::focusWidget();
  for (int i = 0; i < limit && focused; ++i) {
    if (names.isEmpty() || names.last() != focused->objectName()) names << focused->objectName();
    QTest::keyClick(focused, Qt::Key_Tab, KeepsTab(focused) ? Qt::ControlModifier : Qt::NoModifier);
    focused = QApplication::focusWidget();
    if (focused == start) break;
  }
  return names;
}

// Object names of the visible, enabled controls below `root` that the keyboard may focus. Of
// auto-exclusive radio buttons sharing a parent only the checked one is listed: Tab enters
// such a group at its checked choice and the arrow keys move within it.
inline QStringList KeyboardControls(QWidget* root) {
  QStringList names;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(root->window()) || !w->isEnabled() || w->focusProxy()) continue;
    if (auto* radio = qobject_cast<QRadioButton*>(w); radio && radio->autoExclusive()) {
      if (radio->isChecked()) names << w->objectName();  // whatever Qt made of its policy
      continue;
    }
    if (w->focusPolicy() & Qt::TabFocus) names << w->objectName();
  }
  return names;
}

// The control shows plainly that it has the keyboard focus: at least a frame's worth of its
// pixels (30) change strongly (by 64 or more in a colour channel) when the focus comes to it
// from `elsewhere`. A faint change, such as a tool button's raised panel, does not count.
inline bool DrawsFocus(QWidget* control, QWidget* elsewhere) {
  elsewhere->setFocus(Qt::TabFocusReason);
  QTest::qWait(1);
  const QImage without = control->grab().toImage();
  control->setFocus(Qt::TabFocusReason);
  QTest::qWait(1);
  const QImage with = control->grab().toImage();
  if (!control->hasFocus() || with.size() != without.size()) return false;
  int strong = 0;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x) {
      const QColor a = with.pixelColor(x, y);
      const QColor b = without.pixelColor(x, y);
      if (std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                    std::abs(a.blue() - b.blue())}) >= 64)
        ++strong;
    }
  return strong >= 30;
}

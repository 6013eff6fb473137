/*
 * Filters focus-in on the radio buttons directly under one parent. When Tab or Backtab lands on an
 * unchecked auto-exclusive button, focus moves to the checked, enabled, visible sibling.
 */
#include "base/ChoiceTabStop.h"

#include <QFocusEvent>
#include <QRadioButton>

TChoiceTabStop::TChoiceTabStop(QWidget* parent) : QObject(parent) {
  // Only the buttons present at construction are watched.
  for (QRadioButton* radio : parent->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
    radio->installEventFilter(this);
}

void TChoiceTabStop::Install(QWidget* parent) { new TChoiceTabStop(parent); }

bool TChoiceTabStop::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::FocusIn) return false;
  const auto reason = static_cast<QFocusEvent*>(event)->reason();
  if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) return false;
  auto* radio = qobject_cast<QRadioButton*>(watched);
  if (!radio || radio->isChecked() || !radio->autoExclusive()) return false;
  const auto* parent = static_cast<QWidget*>(this->parent());
  for (QRadioButton* other : parent->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
    if (other->isChecked() && other->autoExclusive() && other->isEnabled() && other->isVisible()) {
      other->setFocus(reason);
      break;
    }
  // The event is never consumed. Focus reaches the button first, and with no checked sibling it
  // stays there.
  return false;
}

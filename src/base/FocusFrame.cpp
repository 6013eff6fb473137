/*
 * Appends a focus rule, keyed by the control's class name, to the control's own style sheet.
 */
#include "base/FocusFrame.h"

#include <QAbstractScrollArea>

void ShowFocusFrame(QAbstractScrollArea* control) {
  control->setStyleSheet(control->styleSheet() +
                         QStringLiteral(" %1:focus { border: 2px solid palette(highlight); }")
                             .arg(QLatin1String(control->metaObject()->className())));
}

// TChoiceTabStop: makes the auto-exclusive radio buttons of one parent a single stop for Tab
// that lands on the chosen button, from either direction and whichever button the focus chain
// reaches first; the arrow keys then move the choice, as usual for such a group.
#pragma once

#include <QObject>

class QWidget;

class TChoiceTabStop : public QObject {
  Q_OBJECT
public:
  // Watches the radio buttons that are children of `parent` (and lives as long as it does).
  static void Install(QWidget* parent);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  explicit TChoiceTabStop(QWidget* parent);
};

// TPictureButton: a flat picture button (the step buttons, the Blast page's buttons, the
// contact page's "save as default"): the picture, a tip that is also its accessible name, and a
// frame while it has the keyboard focus, which a flat button would not draw by itself. It takes
// the focus from Tab only, never from a click.
#pragma once

#include <QToolButton>

#include "app/Pictures.h"

class TPictureButton : public QToolButton {
  Q_OBJECT
public:
  TPictureButton(TPicture picture, const QString& name, const QString& tip, QWidget* parent, int size = 28);

protected:
  void paintEvent(QPaintEvent* event) override;
};

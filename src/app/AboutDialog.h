// TAboutForm: the About window: a single picture; clicking it closes the window.
#pragma once

#include <QDialog>

class TAboutForm : public QDialog {
  Q_OBJECT
public:
  explicit TAboutForm(QWidget* parent = nullptr);

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

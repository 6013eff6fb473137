/*
 * Builds the modal About dialog as one picture label filling a window with zero margins; a
 * left-button release anywhere on it accepts and closes the dialog.
 */
#include "app/AboutDialog.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/Pictures.h"

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutForm"));
  setWindowTitle(tr("About"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("AboutPicture"));
  picture->setPixmap(AboutPicture());
  // Clicks on the picture reach the dialog.
  picture->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(picture);
  // The fixed size comes from the layout's hint, so the window matches the picture exactly.
  setFixedSize(sizeHint());
}

void TAboutForm::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) accept();
}

/*
 * Centres the splash on the primary screen's available area, then shows it, repaints it and runs
 * pending non-input events, so it appears before the windows are built.
 */
#include "app/SplashWindow.h"

#include <QApplication>
#include <QScreen>

#include "app/Pictures.h"

TSplashWindow::TSplashWindow() : QSplashScreen(SplashPicture()) {
  setObjectName(QStringLiteral("SplashForm"));
}

void TSplashWindow::ShowNow() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = geometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  show();
  repaint();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

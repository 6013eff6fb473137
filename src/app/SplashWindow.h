// The splash window shown while the program creates its windows: a borderless picture with
// the text "Loading media data ...", centred on the screen and painted at once.
#pragma once

#include <QSplashScreen>

class TSplashWindow : public QSplashScreen {
  Q_OBJECT
public:
  TSplashWindow();
  void ShowNow();
};

// Window states remembered between runs, kept apart from the product key in an INI file of
// their own in the same per-user folder ("Quillcast 4.3 Windows.ini").
#pragma once

#include <QSettings>

class TWindowSettings : public QSettings {
public:
  TWindowSettings();
};

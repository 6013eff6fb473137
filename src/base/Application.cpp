#include "base/Application.h"

#include "base/Prompt.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowUncaughtError(error);
  }
  return false;
}

void ShowUncaughtError(const std::exception& error) {
  Prompt().Error(QString::fromLatin1(error.what()));
}

bool RunCommand(const std::function<void()>& command) {
  try {
    command();
    return true;
  } catch (const std::exception& error) {
    ShowUncaughtError(error);
    return false;
  }
}

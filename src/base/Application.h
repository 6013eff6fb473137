// The application object: one central place where a refusal that no command caught ends the
// command in progress and is shown in the default error box.
#pragma once

#include <QApplication>
#include <functional>

class TApplication : public QApplication {
  Q_OBJECT
public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Shows an error that escaped a command in the default error box.
void ShowUncaughtError(const std::exception& error);

// Runs a command; a refusal that escapes it goes to the default error box. Returns false then.
bool RunCommand(const std::function<void()>& command);

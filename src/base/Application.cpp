#include "base/Application.h"

#include <QStringDecoder>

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

// Refusals carry single-byte text, except the file names they quote, which the file system
// gives as UTF-8: a message that is valid UTF-8 is read as such, any other as Latin-1.
void ShowUncaughtError(const std::exception& error) {
  const QByteArray message(error.what());
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8(message);
  Prompt().Error(utf8.hasError() ? QString::fromLatin1(message) : text);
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

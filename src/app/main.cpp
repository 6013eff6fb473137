// Program start: the command line, one copy per user, the splash, the windows, the event loop;
// or, with --send, a mailing without a window.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>

#include "app/CommandLine.h"
#include "app/ConsoleMailing.h"
#include "app/MainWindow.h"
#include "app/ReportCommands.h"
#include "app/SingleInstance.h"
#include "app/SplashWindow.h"
#include "base/Application.h"
#include "base/Prompt.h"

namespace {

// Prints what a command line asks for that needs no window; false when the windows should start.
bool AnswerWithoutWindows(const TCommandLine& commandLine, int& exitCode) {
  switch (commandLine.action) {
    case TCommandLine::TAction::Run:
    case TCommandLine::TAction::Send: return false;
    case TCommandLine::TAction::Help: std::fputs(Usage().toLocal8Bit().constData(), stdout); break;
    case TCommandLine::TAction::Version:
      std::fputs(VersionText().toLocal8Bit().constData(), stdout);
      break;
    case TCommandLine::TAction::Refused:
      std::fprintf(stderr, "quillcast: %s\nTry 'quillcast --help' for more information.\n",
                   commandLine.error.toLocal8Bit().constData());
      exitCode = kUsageExitCode;
      return true;
  }
  exitCode = 0;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QElapsedTimer clock;
  clock.start();
  // --help, --version and refusals are answered before the application object, which needs a
  // display.
  QStringList rawArguments;
  for (int i = 1; i < argc; ++i) rawArguments << QString::fromLocal8Bit(argv[i]);
  int exitCode = 0;
  const TCommandLine early = ParseCommandLine(rawArguments, true);
  if (AnswerWithoutWindows(early, exitCode)) return exitCode;
  // A mailing from the command line needs no display: its main window is never shown.
  if (early.action == TCommandLine::TAction::Send && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");

  TApplication app(argc, argv);
  app.setOrganizationName(QLatin1String(TSettingsStore::Organisation));
  app.setApplicationName(QStringLiteral("Quillcast"));
  // The toolkit has taken out its own options: what is left is ours.
  const TCommandLine commandLine = ParseCommandLine(app.arguments().mid(1));
  if (AnswerWithoutWindows(commandLine, exitCode)) return exitCode;
  if (commandLine.action == TCommandLine::TAction::Send)
    return SendWithoutWindows({commandLine.projectPath, commandLine.reportPath});

  TMainInstance instance;
  if (!instance.TryBecomeFirst()) {
    // The running copy has been asked to come to the front.
    Prompt().Message(QStringLiteral("Program is already running"));
    return 0;
  }

  TSplashWindow splash;
  splash.ShowNow();

  // The project path is remembered as the last project: made absolute, it still names the same
  // file at the next start from another folder.
  TMainForm form(commandLine.projectPath.isEmpty()
                     ? QStringList()
                     : QStringList{QFileInfo(commandLine.projectPath).absoluteFilePath()});
  BindReportCommands(form);
  QObject::connect(&instance, &TMainInstance::RaiseRequested, &form, [&form] {
    if (form.isMinimized()) form.showNormal();
    form.raise();
    form.activateWindow();
  });

  // QUILLCAST_EXIT_AFTER_SHOW: measure start-up (to the end of the first-show sequence) and end.
  if (qEnvironmentVariableIsSet("QUILLCAST_EXIT_AFTER_SHOW")) {
    QObject::connect(&form, &TMainForm::FirstShowDone, &app, [&clock, &app] {
      QTextStream(stdout) << "startup-ms " << clock.nsecsElapsed() / 1e6 << Qt::endl;
      app.quit();
    });
  }

  splash.close();
  form.show();
  return app.exec();
}

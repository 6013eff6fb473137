// Program start: one copy per user, the splash, the windows, the event loop.
#include <QElapsedTimer>
#include <QTextStream>

#include "app/MainWindow.h"
#include "app/ReportCommands.h"
#include "app/SingleInstance.h"
#include "app/SplashWindow.h"
#include "base/Application.h"
#include "base/Prompt.h"

int main(int argc, char** argv) {
  QElapsedTimer clock;
  clock.start();
  TApplication app(argc, argv);
  app.setOrganizationName(QLatin1String(TSettingsStore::Organisation));
  app.setApplicationName(QStringLiteral("Quillcast"));

  TMainInstance instance;
  if (!instance.TryBecomeFirst()) {
    // The running copy has been asked to come to the front.
    Prompt().Message(QStringLiteral("Program is already running"));
    return 0;
  }

  TSplashWindow splash;
  splash.ShowNow();

  TMainForm form(app.arguments().mid(1));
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

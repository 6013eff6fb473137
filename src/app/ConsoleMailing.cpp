/*
 * Runs a mailing without windows. RunConsoleMailing opens the project through a main form and
 * repeats the checks of the Send buttons as error lines. It then takes either the resumed or a
 * freshly collected recipient list, saves it as pending, and drives direct delivery or a relay
 * through a local event loop. A TRun object shared by the delivery callbacks counts the results,
 * keeps the project's pending list, prints one line per recipient and builds the CSV report.
 * SendWithoutWindows installs a console prompt around the whole run, and TStopSignals turns SIGINT
 * and SIGTERM into a stop request.
 */
#include "app/ConsoleMailing.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTextStream>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

#include "app/MailingSession.h"
#include "app/MainWindow.h"
#include "app/PreferencesDialog.h"
#include "app/ProjectCommands.h"
#include "base/Preferences.h"
#include "base/Prompt.h"
#include "compose/ComposePage.h"
#include "compose/ReleaseMessage.h"
#include "delivery/DeliveryEngine.h"
#include "delivery/DeliveryStatus.h"
#include "delivery/DirectProgressWindow.h"
#include "delivery/DkimSigner.h"
#include "delivery/RelayClient.h"
#include "delivery/RelayProgressWindow.h"
#include "delivery/RelaySenders.h"
#include "reports/MailingReport.h"
#include "reports/ReportExport.h"
#include "storage/project/ProjectFile.h"
#include "targeting/TargetSession.h"

namespace {

QTextStream& Out() {
  // One stream serves the whole run, so lines from all callbacks share its buffer; Qt::endl
  // flushes each line.
  static QTextStream out(stdout);
  return out;
}

void Say(const QString& line) { Out() << line << Qt::endl; }

void Complain(const QString& line) {
  QTextStream err(stderr);
  err << "quillcast: " << line << Qt::endl;
}

QString Latin1(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

// The program's boxes as lines of text: messages to standard output, errors to standard error;
// questions are answered with No (or Cancel), file dialogs are cancelled, nothing is printed.
class TConsolePrompt final : public TPrompt {
public:
  void Message(const QString& text) override { Say(text); }
  void Error(const QString& text) override { Complain(text); }
  TAnswer Confirm(const QString& text, TConfirmButtons buttons) override {
    Say(text);
    // The text is printed, and the negative answer means a console run never agrees to anything a
    // box would ask.
    return buttons == TConfirmButtons::OkCancel ? TAnswer::Cancel : TAnswer::No;
  }
  QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
  QString SaveFileName(const QString&, const QString&, const QString&, QString*) override { return {}; }
  bool PrintSetup(QPrinter&) override { return false; }
};

// SIGINT and SIGTERM through a pipe into the event loop. The first stops the mailing; the
// handler then gives the signals back to the system, so a second one ends the program.
int gSignalPipe[2] = {-1, -1};

// Writes one byte and restores the default dispositions, so a second SIGINT or SIGTERM ends the
// program. The write result is ignored, and because the pipe is nonblocking, a full pipe cannot
// stall the handler.
extern "C" void OnStopSignal(int number) {
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

class TStopSignals {
public:
  explicit TStopSignals(std::function<void()> stop) {
    // If the pipe cannot be made, no handlers are installed and the signals keep their default
    // effect of ending the program.
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_notifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [stop = std::move(stop)] {
      char byte;
      // The pipe is drained completely, so bytes from several signals lead to one stop call per
      // activation.
      while (::read(gSignalPipe[0], &byte, 1) == 1) {
      }
      stop();
    });
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
  }
  // The handlers are reset before the pipe is closed, so a late signal cannot write to a closed
  // descriptor; the notifier goes before its descriptor does.
  ~TStopSignals() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    m_notifier.reset();
    for (int& end : gSignalPipe) {
      if (end >= 0) ::close(end);
      end = -1;
    }
  }

private:
  std::unique_ptr<QSocketNotifier> m_notifier;
};

// One mailing: the recipients, the pending list it keeps, the counts and the report.
class TRun {
public:
  // At construction the pending list holds the same recipients in the same order as m_recipients,
  // so one index addresses both. The pending list is held by reference, so edits land in the list
  // the project saves.
  TRun(TMainForm& form, const TRecipientList& recipients)
      : m_form(form),
        m_recipients(recipients),
        m_pending(form.PendingRecipients()),
        m_report(form.TargetSession()) {}

  int Total() const { return int(m_recipients.size()); }
  bool Stopping() const { return m_stopping; }

  // Blanks the slot instead of removing it, so indices stay aligned with m_recipients until
  // SavePending drops the blank entries.
  void Taken(int index) {
    if (index >= 0 && index < m_pending.size()) m_pending[index] = TRecipient{};
  }
  void GiveBack(int index) {
    if (index >= 0 && index < m_recipients.size() && index < m_pending.size())
      m_pending[index] = m_recipients[index];
  }
  // A recipient's result. `owed`: it goes back into the pending list (a temporary failure).
  void Result(int index, bool delivered, const QString& status, bool owed) {
    if (index < 0 || index >= m_recipients.size()) return;
    const TRecipient& recipient = m_recipients[index];
    ++m_done;
    // Each result counts in exactly one of delivered, owed or failed; m_done advances for all
    // three and gives the [done/total] prefix.
    if (delivered)
      ++m_delivered;
    else if (owed)
      ++m_owed;
    else
      ++m_failed;
    if (owed) GiveBack(index);
    Say(QStringLiteral("[%1/%2] %3 - %4").arg(m_done).arg(Total()).arg(recipient.address, status));
    const QDateTime when = QDateTime::currentDateTime();
    // Accepted rows are matched to addresses by position in m_reportAddresses, and WriteReport
    // relies on that order.
    if (m_report.AddDeliveryRow(recipient.treeIndex, status, when)) {
      m_reportAddresses << recipient.address;
    } else {
      // A record the data file no longer holds: the result and the address still count.
      m_extraRows.push_back({recipient.address, status, when});
    }
  }
  // Prints a progress note without counting it, using the current done count, for example '[3/10]
  // a@b - Deferred: ...'.
  void Line(int index, const QString& text) {
    if (index >= 0 && index < m_recipients.size())
      Say(QStringLiteral("[%1/%2] %3 - %4").arg(m_done).arg(Total()).arg(m_recipients[index].address, text));
  }
  void Stop() {
    if (m_stopping) return;
    m_stopping = true;
    Say(QObject::tr("Stopping: messages under way are finished, the others stay pending."));
  }
  void Owed(int count) { m_owed += count; }

  // The pending list without the taken recipients, written to the project.
  bool SavePending() {
    // Removing blanks shifts the indices, so this runs only after delivery has ended.
    m_pending.removeIf([](const TRecipient& r) { return r.address.isEmpty(); });
    return Save();
  }
  bool Save() {
    try {
      m_form.Project().WriteProject();
      return true;
    } catch (const std::exception& error) {
      Complain(QObject::tr("the project could not be saved: %1").arg(QString::fromLocal8Bit(error.what())));
      return false;
    }
  }
  bool WriteReport(const QString& path) {
    std::vector<int> columns;
    for (int c = 0; c < kReportColumnCount; ++c) columns.push_back(c);
    // The grid is a header row plus one row per accepted result, and an E-mail column is appended
    // to each: row 3 gets m_reportAddresses[2]. value() gives an empty address if there are more
    // rows than addresses.
    TTextGrid grid = m_report.Grid(columns);
    grid[0].push_back("E-mail");
    for (std::size_t row = 1; row < grid.size(); ++row)
      grid[row].push_back(m_reportAddresses.value(qsizetype(row - 1)).toLatin1().toStdString());
    for (const TExtraRow& extra : m_extraRows) {
      // Results whose record the report could not hold are added at the end with only status,
      // date, time and address; the other columns stay empty.
      std::vector<std::string> row(std::size_t(kReportColumnCount) + 1);
      row[rcStatus] = ToMessageBytes(extra.status);
      row[rcDate] = ToMessageBytes(TMailingReport::DateText(extra.when.date()));
      row[rcTime] = ToMessageBytes(TMailingReport::TimeText(extra.when.time()));
      row.back() = extra.address.toLatin1().toStdString();
      grid.push_back(std::move(row));
    }
    try {
      ExportGrid(grid, TExportFormat::Csv, QFile::encodeName(path).toStdString());
      return true;
    } catch (const std::exception& error) {
      Complain(QString::fromLocal8Bit(error.what()));
      return false;
    }
  }
  // The summary line; the exit code.
  int Summary(const QString& reportPath, bool reportWritten) {
    // Not sent is what remains pending minus the deferred recipients given back into it. With 10
    // recipients, 6 delivered, 1 failed and 3 still pending, 2 of them deferred, it prints 1 not
    // sent.
    const int notSent = int(std::count_if(m_pending.begin(), m_pending.end(),
                                          [](const TRecipient& r) { return !r.address.isEmpty(); })) -
                        m_owed;
    Say(QObject::tr("%1 recipients: %2 delivered, %3 failed, %4 deferred, %5 not sent.")
            .arg(Total())
            .arg(m_delivered)
            .arg(m_failed)
            .arg(m_owed)
            .arg(std::max(0, notSent)));
    if (reportWritten) Say(QObject::tr("Report: %1").arg(reportPath));
    // Only a run where all were delivered gives kSendAllDelivered; failures, deferrals and stopped
    // runs all give kSendNotAllDelivered.
    return m_delivered == Total() ? kSendAllDelivered : kSendNotAllDelivered;
  }

private:
  struct TExtraRow {
    QString address;
    QString status;
    QDateTime when;
  };
  TMainForm& m_form;
  TRecipientList m_recipients;
  TRecipientList& m_pending;
  TMailingReport m_report;
  QStringList m_reportAddresses;  // of the report's rows, in order
  std::vector<TExtraRow> m_extraRows;
  int m_done = 0, m_delivered = 0, m_failed = 0, m_owed = 0;
  bool m_stopping = false;
};

void RunDirect(TRun& run, const TDirectDeliverySettings& settings, const TRecipientList& recipients) {
  TSmtpRelayServer engine;
  ConfigureDirectDelivery(engine, settings, recipients);
  QEventLoop loop;
  // Marks the recipient taken as soon as the engine fetches its message data.
  engine.OnGetData = [&run](TSmtpRelayServer*, int index, std::string&, std::string&,
                            std::vector<std::string>&) { run.Taken(index); };
  engine.OnEMailProcessed = [&run](TSmtpRelayServer*, int index, int code) {
    // A recipient cut off by Stop counts as taken, as in the window: it is not offered again.
    run.Result(index, code == DeliveryResult::Delivered, Latin1(DeliveryStatusText(code)), false);
  };
  engine.OnDeferred = [&run](TSmtpRelayServer*, int index, int code, const QDateTime& next) {
    run.Line(index, QObject::tr("Deferred: %1 (next try at %2)")
                        .arg(Latin1(DeliveryStatusText(code)),
                             QLocale::system().toString(next.time(), QLocale::ShortFormat)));
  };
  // The loop below runs until the engine reports that it has finished, whatever the outcome.
  engine.OnFinished = [&loop](TSmtpRelayServer*, bool) { loop.quit(); };
  TStopSignals stopSignals([&] {
    run.Stop();
    engine.Stop();
  });
  engine.Start();  // its refusals reach the caller before anything is sent
  loop.exec();
  // Whoever is still deferred is owed a delivery.
  const std::vector<TDeferredRecipient> deferred = engine.Deferred();
  // Deferred recipients go back to pending and count as owed; their earlier Line calls counted
  // nothing.
  for (const TDeferredRecipient& d : deferred) run.GiveBack(d.index);
  run.Owed(int(deferred.size()));
  // The engine is destroyed after the loop, so clearing the handlers keeps any call during its
  // teardown from reaching the destroyed loop or counting results.
  engine.OnGetData = nullptr;
  engine.OnEMailProcessed = nullptr;
  engine.OnDeferred = nullptr;
  engine.OnFinished = nullptr;
}

void RunRelay(TRun& run, const TRelayDeliverySettings& settings, const TRecipientList& recipients) {
  TRelaySenders senders;
  ConfigureRelayDelivery(senders, settings, recipients);
  QEventLoop loop;
  // The connections use the loop as their context, so they end with the loop when the function
  // returns.
  QObject::connect(&senders, &TRelaySenders::RecipientTaken, &loop, [&run](int index) { run.Taken(index); });
  QObject::connect(&senders, &TRelaySenders::RecipientDone, &loop,
                   [&run](int index, int code, const QString& statusText, bool temporary) {
                     // Code 0 means delivered; temporary failures go back to pending through
                     // Result.
                     run.Result(index, code == 0,
                                code == 0 ? QStringLiteral("Successfully Sent.") : statusText, temporary);
                   });
  QObject::connect(&senders, &TRelaySenders::Finished, &loop, [&loop] { loop.quit(); });
  TStopSignals stopSignals([&] {
    run.Stop();
    senders.Stop();
  });
  senders.Start();
  loop.exec();
}

}  // namespace

// For '/p/news.v2.pbp' this gives '/p/news.v2-report.csv', because completeBaseName keeps
// everything but the last suffix.
QString DefaultReportPath(const QString& projectPath) {
  const QFileInfo project(projectPath);
  return project.absoluteDir().filePath(project.completeBaseName() + QStringLiteral("-report.csv"));
}

int RunConsoleMailing(TMainForm& form, const TConsoleMailingOptions& options) {
  const QString projectPath = QFileInfo(options.projectPath).absoluteFilePath();
  try {
    // The file is read once on its own first, so an unreadable project is reported with its error
    // before the form opens it.
    ReadProjectFile(QFile::encodeName(projectPath).toStdString());
  } catch (const std::exception& error) {
    Complain(
        QObject::tr("cannot read the project %1: %2").arg(projectPath, QString::fromLocal8Bit(error.what())));
    return kSendCouldNotStart;
  }
  form.Preferences()->LoadPreferences();
  form.Project().OpenStartupProject(projectPath);
  // The form's path is compared with the absolute path, so the check fails if the project did not
  // open or another one did.
  if (form.ProjectPath() != projectPath) {
    Complain(QObject::tr("cannot open the project %1").arg(projectPath));
    return kSendCouldNotStart;
  }
  // Resuming needs both the flag and leftover recipients; otherwise a fresh mailing is collected
  // from the selected targets.
  const bool resume = form.ResumeFlag() && !form.PendingRecipients().isEmpty();
  const TPreferences preferences = form.Preferences()->Values();
  TMailingSession& mailing = form.Mailing();

  // What the Send buttons check, said instead of shown.
  if (!resume && form.TargetSession().Tree().SelectedRecords().empty()) {
    Complain(QObject::tr("You need to select a target market before you send!"));
    return kSendCouldNotStart;
  }
  if (preferences.returnEmail.isEmpty()) {
    Complain(QObject::tr("Please specify a return e-mail address before you send!"));
    return kSendCouldNotStart;
  }
  std::shared_ptr<const TDkimSigner> signer;
  TReleaseMessage release;
  try {
    signer = TMailingSession::SignerOf(preferences);
    // Assembling the preview builds the release from the compose page; a failure here stops the
    // run before anything is saved.
    form.AssemblePreview();
    release = form.ComposePage()->ReleaseMessage();
  } catch (const std::exception& error) {
    Complain(QString::fromLocal8Bit(error.what()));
    return kSendCouldNotStart;
  }

  std::string dns;
  TRelaySettings server;
  if (preferences.directDelivery) {
    // Direct delivery needs name servers to find each recipient's mail server, so an empty probe
    // ends the run before sending.
    dns = mailing.ProbeNameServers();
    if (dns.empty()) {
      Complain(QObject::tr("Cannot connect to the recipient SMTP server."));
      return kSendCouldNotStart;
    }
  } else {
    if (preferences.smtpHost.trimmed().isEmpty() || preferences.smtpPort.trimmed().isEmpty()) {
      Complain(QObject::tr("Please specify a Local SMTP server settings"));
      return kSendCouldNotStart;
    }
    try {
      server = RelaySettingsFromPreferences(preferences);
      server.caFile = mailing.RelayCaFile;
      // The relay is checked before any recipient is touched, and its refusal is turned into the
      // check message shown to the user.
      CheckRelayServer(server);
    } catch (const ERelayError& error) {
      Complain(QString::fromStdString(RelayCheckMessage(error)));
      return kSendCouldNotStart;
    } catch (const std::exception& error) {
      Complain(QString::fromLocal8Bit(error.what()));
      return kSendCouldNotStart;
    }
  }

  TRecipientList& pending = form.PendingRecipients();
  TRecipientList recipients;
  if (resume) {
    // On resume only the leftover recipients are sent, and pending already holds them.
    recipients = pending;
    Say(QObject::tr("Finishing the interrupted mailing of this project: %1 recipients not yet sent.")
            .arg(recipients.size()));
  } else {
    recipients = mailing.CollectRecipients();
    if (recipients.isEmpty()) {
      Complain(QObject::tr("No recipients to send to."));
      return kSendCouldNotStart;
    }
    // A fresh mailing replaces any earlier pending list with the full recipient list, in the same
    // order as recipients.
    pending = recipients;
  }

  TRun run(form, recipients);
  // Kept in the project from the start: a run that is killed leaves every recipient not yet
  // taken (and those under way) for the next start.
  if (!run.Save()) return kSendCouldNotStart;
  const std::shared_ptr<TMessageSource> source = mailing.MessageSource(signer, release, recipients);
  const QString subject = FromMessageBytes(release.Subject);
  try {
    if (preferences.directDelivery) {
      Say(QObject::tr("Sending \"%1\" to %2 recipients directly to their mail servers (%3 connections).")
              .arg(subject)
              .arg(run.Total())
              .arg(preferences.connections));
      RunDirect(run, mailing.DirectSettings(dns, preferences, release, source), recipients);
    } else {
      Say(QObject::tr("Sending \"%1\" to %2 recipients through %3:%4 (%5 connections).")
              .arg(subject)
              .arg(run.Total())
              .arg(preferences.smtpHost.trimmed(), preferences.smtpPort.trimmed())
              .arg(preferences.connections));
      RunRelay(run, mailing.RelaySettings(server, preferences, release, source), recipients);
    }
  } catch (const std::exception& error) {
    Complain(QObject::tr("Sending could not start: %1").arg(QString::fromLocal8Bit(error.what())));
    // Saves whatever pending state the callbacks had reached before the failure.
    run.SavePending();
    return kSendCouldNotStart;
  }

  // Pending is saved before the report, so a failed report write still leaves the project up to
  // date.
  run.SavePending();
  const QString reportPath = options.reportPath.isEmpty() ? DefaultReportPath(projectPath)
                                                          : QFileInfo(options.reportPath).absoluteFilePath();
  const bool written = run.WriteReport(reportPath);
  const int code = run.Summary(reportPath, written);
  // A report that cannot be written turns even a full delivery into kSendNotAllDelivered.
  return written ? code : kSendNotAllDelivered;
}

int SendWithoutWindows(const TConsoleMailingOptions& options) {
  TConsolePrompt prompt;
  // The prompt is installed before the form exists and removed only after the inner scope destroys
  // the form, so prompts from the form's construction or teardown go to the console.
  SetPrompt(&prompt);
  int code = kSendCouldNotStart;
  {
    TMainForm form;
    code = RunConsoleMailing(form, options);
  }
  SetPrompt(nullptr);
  return code;
}

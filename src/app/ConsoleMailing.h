// TConsoleMailing: `quillcast --send PROJECT.pbp [--report FILE]`, a saved project's mailing
// without a window. It opens the project as the program does at start (its data file, its
// selection, its release and its pending recipients) in a main window that is never shown,
// checks what the Send buttons check, and sends by the delivery method of the preferences.
// When the project holds the pending recipients of an interrupted mailing, it finishes that
// mailing (sends those recipients only); otherwise it mails the project's selection.
//
// Standard output gets the progress: what is sent and how, one line per recipient result
// ("[3/30] name@example.com - Successfully Sent!", deferred tries too), and a summary. Messages
// that end the run before sending go to standard error. The pending recipients list is kept in
// the project as the progress windows keep it: written before the first message, emptied of the
// recipients that were taken, and given back those that are owed a delivery (still deferred by
// direct delivery, refused for a passing reason by the user's server). The report
// is written as comma-separated text beside the project ("<name>-report.csv") or to the
// --report file: the report's columns and the address, one row per recipient result.
//
// SIGINT (Ctrl+C) and SIGTERM stop the mailing as the Stop button does; a second one ends the
// program at once.
#pragma once

#include <QString>

class TMainForm;

struct TConsoleMailingOptions {
  QString projectPath;
  QString reportPath;  // empty: beside the project
};

// Exit codes of --send.
inline constexpr int kSendAllDelivered = 0;
inline constexpr int kSendNotAllDelivered = 1;  // some failed, were deferred or were not sent
inline constexpr int kSendCouldNotStart = 2;

// The report file of a project when --report is not given: "<folder>/<name>-report.csv".
QString DefaultReportPath(const QString& projectPath);

// Runs the mailing in `form` (created for it, not shown) and returns the exit code.
int RunConsoleMailing(TMainForm& form, const TConsoleMailingOptions& options);

// The whole of --send: the prompts turned into text, a main window for the project, the
// mailing. Needs the application object.
int SendWithoutWindows(const TConsoleMailingOptions& options);

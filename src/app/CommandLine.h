// The command line: `quillcast [PROJECT.pbp]` opens the project at start; `--help` and
// `--version` print and end without a window; `--send PROJECT.pbp [--report FILE]` sends a
// saved project without a window (ConsoleMailing.h). Long options ("--name", "--name=value" or
// "--name value") are the program's own; "--" ends them. Single-dash arguments other than "-h"
// are the toolkit's (-platform, -style ...), which the application object takes out before the
// project path is read.
#pragma once

#include <QString>
#include <QStringList>

struct TCommandLine {
  enum class TAction {
    Run,      // start the windows, opening `projectPath` when given
    Help,     // print Usage() and end with 0
    Version,  // print VersionText() and end with 0
    Refused,  // print `error` and a hint to --help on stderr and end with kUsageExitCode
    Send,     // send the project `projectPath` without a window, the report to `reportPath`
  };
  TAction action = TAction::Run;
  QString projectPath;  // the first argument that is not an option, or the value of --send
  QString reportPath;   // --report FILE (with --send only)
  QString error;
};

// Exit code of a command line that cannot be followed.
inline constexpr int kUsageExitCode = 2;

// Reads the arguments after the program name. With `toolkitOptionsLeft` the single-dash
// arguments are passed over (the application object has not taken out its own yet); without,
// a single-dash argument other than "-h" is refused as unknown.
TCommandLine ParseCommandLine(const QStringList& arguments, bool toolkitOptionsLeft = false);

// What --help prints.
QString Usage();
// What --version prints: "Quillcast 4.3" and the build's version on the next line.
QString VersionText();

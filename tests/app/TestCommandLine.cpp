// The command line: the parser over a table of argument lists, and the built program answering
// --help, --version and an unknown option without a display and without a window.
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

namespace {

using TAction = TCommandLine::TAction;

// One row of the table: the arguments, whether toolkit options may still be in them, and the
// expected action, project path, error text and report path; reportPath defaults to empty, so most
// rows leave it out.
struct TCase {
  QStringList arguments;
  bool toolkitOptionsLeft;
  TAction action;
  QString projectPath;
  QString error;
  QString reportPath = {};
};

TEST(CommandLineTest, ArgumentListsAndWhatTheyAskFor) {
  // The rows pin the parser's rules: the first positional argument is the project, --version and
  // --help win over anything after them, "--" makes the rest positional, a lone "-" is a path,
  // --report needs --send, and --send takes exactly one project, given either as the next argument
  // or after "=".
  const TCase cases[] = {
      {{}, false, TAction::Run, "", ""},
      {{"release.pbp"}, false, TAction::Run, "release.pbp", ""},
      {{"first.pbp", "second.pbp"}, false, TAction::Run, "first.pbp", ""},  // the first counts
      {{"--help"}, false, TAction::Help, "", ""},
      {{"-h"}, false, TAction::Help, "", ""},
      {{"release.pbp", "--version"}, false, TAction::Version, "", ""},
      {{"--version", "--bogus"}, false, TAction::Version, "", ""},  // answered at once
      {{"--", "--help"}, false, TAction::Run, "--help", ""},       // "--" ends the options
      {{"-"}, false, TAction::Run, "-", ""},
      {{"--bogus"}, false, TAction::Refused, "", "unknown option '--bogus'"},
      {{"--send", "release.pbp"}, false, TAction::Send, "release.pbp", ""},
      {{"--report=r.csv", "--send", "release.pbp"}, false, TAction::Send, "release.pbp", "", "r.csv"},
      {{"--send=release.pbp", "--report", "r.csv"}, false, TAction::Send, "release.pbp", "", "r.csv"},
      {{"--send"}, false, TAction::Refused, "", "option '--send' needs a value"},
      {{"--send="}, false, TAction::Refused, "", "option '--send' needs a value"},
      {{"--send", "a.pbp", "b.pbp"}, false, TAction::Refused, "", "'--send' takes one project; 'b.pbp' is one too many"},
      {{"release.pbp", "--report", "r.csv"}, false, TAction::Refused, "", "option '--report' goes with '--send'"},
      {{"--send", "a.pbp", "--version"}, false, TAction::Version, "a.pbp", ""},
      {{"--help=all"}, false, TAction::Refused, "", "option '--help' takes no value"},
      {{"-x"}, false, TAction::Refused, "", "unknown option '-x'"},
      // Before the application object has taken out its own options, they are passed over.
      {{"-reverse", "release.pbp"}, true, TAction::Run, "release.pbp", ""},
      {{"-reverse", "--bogus"}, true, TAction::Refused, "", "unknown option '--bogus'"},
  };
  // SCOPED_TRACE labels each failure with the joined arguments, so the failing row can be found;
  // all four fields are checked on every row, including the ones expected to be empty.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const TCommandLine parsed = ParseCommandLine(c.arguments, c.toolkitOptionsLeft);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.projectPath, c.projectPath);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(parsed.reportPath, c.reportPath);
  }
}

// exitCode stays -1 when the program does not finish in time or does not exit normally.
struct TRun {
  int exitCode = -1;
  QString out, err;
};

// The built program with no display at all: what needs no window must not need one.
TRun RunProgram(const QStringList& arguments) {
  // Removing the display variables leaves the program no display to connect to, so a passing run
  // shows that these answers need none.
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    environment.remove(QLatin1String(name));
  process.setProcessEnvironment(environment);
  process.start(BinDir() + "/quillcast", arguments);
  TRun run;
  // The wait is 30 s; on a timeout the run comes back with exit code -1 and empty output.
  if (!process.waitForFinished(30000)) return run;
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  run.err = QString::fromLocal8Bit(process.readAllStandardError());
  return run;
}

TEST(CommandLineTest, TheProgramAnswersHelpVersionAndMistakesWithoutADisplay) {
  const TRun version = RunProgram({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  const QStringList lines = version.out.split('\n');
  ASSERT_GE(lines.size(), 2);
  // The first line is the name with its short version; the second must read "version 4.3.<n>
  // (build X)", where X is seven lowercase hex digits, optionally followed by "+", or the word
  // "unknown".
  EXPECT_EQ(lines[0], "Quillcast 4.3");
  EXPECT_TRUE(QRegularExpression(R"(^version 4\.3\.\d+ \(build ([0-9a-f]{7}\+?|unknown)\)$)")
                  .match(lines[1])
                  .hasMatch())
      << lines[1].toStdString();
  EXPECT_EQ(version.err, "");

  const TRun help = RunProgram({"-h"});
  EXPECT_EQ(help.exitCode, 0);
  // The help text on standard output must equal Usage() exactly.
  EXPECT_EQ(help.out, Usage());

  // An unknown option must write nothing to standard output, exit with kUsageExitCode, and print
  // two lines on standard error: the error prefixed with the program name, and a pointer to
  // --help.
  const TRun wrong = RunProgram({"--colour"});
  EXPECT_EQ(wrong.exitCode, kUsageExitCode);
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(wrong.err, "quillcast: unknown option '--colour'\n"
                       "Try 'quillcast --help' for more information.\n");
}

}  // namespace

/*
 * Parses the program's arguments into a TCommandLine. Each long option is matched against a fixed
 * table of names, value flags and setter lambdas, and non-option arguments are collected as
 * positional. The code then checks how --send, --report and the positional project path combine.
 * Any error returns a fresh refusal that carries only the message, so everything parsed before it
 * is dropped. Usage and VersionText supply the texts printed for --help and --version.
 */
#include "app/CommandLine.h"

#include <functional>

#include "app/BuildVersion.h"

namespace {

// One long option of the program. `takesValue` options read "--name=value" or "--name value".
struct TOption {
  const char* name;
  bool takesValue;
  // Writes the option's effect into the result; the value is empty for options that take none.
  std::function<void(TCommandLine&, const QString& value)> apply;
};

// Names are matched whole and case-sensitively, so an abbreviation such as '--hel' is refused as
// unknown.
const TOption kOptions[] = {
    {"help", false, [](TCommandLine& c, const QString&) { c.action = TCommandLine::TAction::Help; }},
    {"version", false, [](TCommandLine& c, const QString&) { c.action = TCommandLine::TAction::Version; }},
    {"send", true,
     [](TCommandLine& c, const QString& value) {
       // A second --send replaces the path given by the first.
       c.action = TCommandLine::TAction::Send;
       c.projectPath = value;
     }},
    {"report", true, [](TCommandLine& c, const QString& value) { c.reportPath = value; }},
};

const TOption* FindOption(const QString& name) {
  for (const TOption& option : kOptions)
    if (name == QLatin1String(option.name)) return &option;
  return nullptr;
}

TCommandLine Refusal(const QString& error) {
  TCommandLine refused;
  refused.action = TCommandLine::TAction::Refused;
  refused.error = error;
  return refused;
}

}  // namespace

TCommandLine ParseCommandLine(const QStringList& arguments, bool toolkitOptionsLeft) {
  TCommandLine result;
  QStringList positional;
  bool optionsEnded = false;
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    // A lone '-' and every argument after '--' count as positional, so a project file whose name
    // starts with '-' can be given after '--'.
    if (optionsEnded || argument == QLatin1String("-") || !argument.startsWith(QLatin1Char('-'))) {
      positional << argument;
    } else if (argument == QLatin1String("--")) {
      optionsEnded = true;
    } else if (argument.startsWith(QLatin1String("--"))) {
      const qsizetype equals = argument.indexOf(QLatin1Char('='));
      // For '--send=a.pbp', equals is 6 and mid(2, 4) gives 'send'; without '=', mid(2, -1) takes
      // the rest of the argument.
      const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
      const TOption* option = FindOption(name);
      if (!option) return Refusal(QStringLiteral("unknown option '--%1'").arg(name));
      QString value;
      if (option->takesValue) {
        if (equals >= 0) {
          value = argument.mid(equals + 1);
        } else if (i + 1 < arguments.size()) {
          // The next argument becomes the value even if it starts with '-', so '--report --send'
          // sets the report path to '--send'.
          value = arguments[++i];
        } else {
          return Refusal(QStringLiteral("option '--%1' needs a value").arg(name));
        }
      } else if (equals >= 0) {
        return Refusal(QStringLiteral("option '--%1' takes no value").arg(name));
      }
      // An explicit empty value such as '--send=' is refused in the same way as a missing one.
      if (value.isEmpty() && option->takesValue)
        return Refusal(QStringLiteral("option '--%1' needs a value").arg(name));
      option->apply(result, value);
      // --help and --version answer at once, whatever follows.
      if (result.action == TCommandLine::TAction::Help || result.action == TCommandLine::TAction::Version)
        return result;
    } else if (argument == QLatin1String("-h")) {
      result.action = TCommandLine::TAction::Help;
      return result;
    } else if (!toolkitOptionsLeft) {
      return Refusal(QStringLiteral("unknown option '%1'").arg(argument));
    }
  }
  // Checked after the loop so the options may come in any order: '--report r.csv --send p.pbp'
  // passes, while '--report' without '--send' is refused.
  if (result.action == TCommandLine::TAction::Send) {
    if (!positional.isEmpty())
      return Refusal(
          QStringLiteral("'--send' takes one project; '%1' is one too many").arg(positional.first()));
  } else {
    if (!result.reportPath.isEmpty()) return Refusal(QStringLiteral("option '--report' goes with '--send'"));
    // Only the first positional argument is used; any further ones are dropped without a message
    // outside --send.
    if (!positional.isEmpty()) result.projectPath = positional.first();
  }
  return result;
}

QString Usage() {
  return QStringLiteral(
      "Usage: quillcast [PROJECT.pbp]\n"
      "       quillcast --send PROJECT.pbp [--report FILE]\n"
      "Write a press release and e-mail it to chosen media contacts.\n"
      "\n"
      "  PROJECT.pbp          open this project at start (else the last project, if any)\n"
      "  --send PROJECT.pbp   send the saved project without a window, by the delivery\n"
      "                       method of the preferences; a project with recipients left\n"
      "                       from an interrupted mailing finishes that mailing. Prints\n"
      "                       one line per recipient; Ctrl+C stops (the rest stays\n"
      "                       pending in the project). Exit status: 0 all delivered,\n"
      "                       1 some failed, were deferred or not sent, 2 not started\n"
      "  --report FILE        with --send: write the report (CSV) to FILE instead of\n"
      "                       PROJECT-report.csv beside the project\n"
      "  -h, --help           print this help and end\n"
      "  --version            print the program's version and end\n"
      "\n"
      "Data files come from the program's folder; the files you change (My Contacts, the\n"
      "removed addresses) are kept in your data folder when the program is installed.\n");
}

QString VersionText() {
  return QStringLiteral("Quillcast 4.3\nversion %1 (build %2)\n")
      .arg(QLatin1String(kPackageVersion), QLatin1String(kBuildRevision));
}

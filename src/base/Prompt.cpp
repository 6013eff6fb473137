/*
 * Provides the two built-in TPrompt implementations and chooses which one Prompt() returns. A
 * prompt installed with SetPrompt wins. Otherwise the default is chosen once, on first use: a
 * logging prompt when QUILLCAST_PROMPT_LOG is set, widget boxes otherwise. The widget prompt
 * parents each box to the active modal widget, then to the active window, then to the widget given
 * to SetPromptParent.
 */
#include "base/Prompt.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextStream>

namespace {

// QPointer becomes null when the widget is destroyed, so a box then opens without a parent.
QPointer<QWidget> g_parent;

QWidget* BoxParent() {
  // A modal dialog is checked first so that a box raised while the dialog is open sits above it.
  if (QWidget* active = QApplication::activeModalWidget()) return active;
  if (QWidget* active = QApplication::activeWindow()) return active;
  return g_parent.data();
}

class TWidgetPrompt final : public TPrompt {
public:
  void Message(const QString& text) override {
    QMessageBox::information(BoxParent(), QApplication::applicationName(), text);
  }
  void Error(const QString& text) override {
    QMessageBox::critical(BoxParent(), QApplication::applicationName(), text);
  }
  TAnswer Confirm(const QString& text, TConfirmButtons buttons) override {
    QMessageBox::StandardButtons set;
    switch (buttons) {
      case TConfirmButtons::YesNo: set = QMessageBox::Yes | QMessageBox::No; break;
      case TConfirmButtons::OkCancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
      case TConfirmButtons::YesNoCancel:
        set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    }
    switch (QMessageBox::question(BoxParent(), QApplication::applicationName(), text, set)) {
      case QMessageBox::Yes: return TAnswer::Yes;
      case QMessageBox::No: return TAnswer::No;
      case QMessageBox::Ok: return TAnswer::Ok;
      // Any other result, Cancel included, is reported as Cancel.
      default: return TAnswer::Cancel;
    }
  }
  QString OpenFileName(const QString& caption, const QString& dir, const QString& filter) override {
    return QFileDialog::getOpenFileName(BoxParent(), caption, dir, filter);
  }
  QString SaveFileName(const QString& caption, const QString& dir, const QString& filter,
                       QString* selectedFilter) override {
    return QFileDialog::getSaveFileName(BoxParent(), caption, dir, filter, selectedFilter);
  }
  bool PrintSetup(QPrinter& printer) override {
    QPrintDialog dialog(&printer, BoxParent());
    return dialog.exec() == QDialog::Accepted;
  }
  bool ChooseFont(QFont& font) override {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, BoxParent());
    // On cancel, `font` is left as it was.
    if (ok) font = chosen;
    return ok;
  }
};

// With QUILLCAST_PROMPT_LOG set, prompts are written to that file, one line each, and answered
// at once with the first button (OK, Yes); file dialogs answer "cancelled". Lets scripts and
// process-level tests run the program without anyone at the keyboard.
class TLoggingPrompt final : public TPrompt {
public:
  explicit TLoggingPrompt(QString path) : m_path(std::move(path)) {}
  void Message(const QString& text) override { Log("message", text); }
  void Error(const QString& text) override { Log("error", text); }
  TAnswer Confirm(const QString& text, TConfirmButtons buttons) override {
    Log("confirm", text);
    // Answers with the first button of the set: Ok for OkCancel, Yes for YesNo and YesNoCancel.
    return buttons == TConfirmButtons::OkCancel ? TAnswer::Ok : TAnswer::Yes;
  }
  QString OpenFileName(const QString& caption, const QString&, const QString&) override {
    Log("open", caption);
    return {};
  }
  QString SaveFileName(const QString& caption, const QString&, const QString&, QString*) override {
    Log("save", caption);
    return {};
  }
  bool PrintSetup(QPrinter&) override {
    Log("print", QString());
    return false;
  }
  bool ChooseFont(QFont&) override {
    Log("font", QString());
    return false;
  }

private:
  void Log(const char* kind, const QString& text) {
    // The file is opened and closed for each entry, so every line written so far is on disk even
    // if the process ends abruptly. If the file cannot be opened, the entry is dropped.
    QFile file(m_path);
    if (!file.open(QIODevice::Append | QIODevice::Text)) return;
    QTextStream out(&file);
    QString flat = text;
    // Line breaks are written as "\n" so that each prompt stays on one line of the log.
    flat.replace('\n', "\\n");
    out << kind << ": " << flat << '\n';
  }
  QString m_path;
};

TPrompt* g_installed = nullptr;

TPrompt& DefaultPrompt() {
  // The environment is read only once; the chosen prompt lives for the rest of the run and is
  // never deleted.
  static TPrompt* prompt = [] () -> TPrompt* {
    const QByteArray log = qgetenv("QUILLCAST_PROMPT_LOG");
    if (!log.isEmpty()) return new TLoggingPrompt(QString::fromLocal8Bit(log));
    return new TWidgetPrompt;
  }();
  return *prompt;
}

}  // namespace

bool TPrompt::ChooseFont(QFont&) { return false; }

// An installed prompt replaces the default until SetPrompt(nullptr).
TPrompt& Prompt() { return g_installed ? *g_installed : DefaultPrompt(); }

void SetPrompt(TPrompt* prompt) { g_installed = prompt; }

void SetPromptParent(QWidget* parent) { g_parent = parent; }

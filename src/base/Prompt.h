// Every message box, confirmation and file dialog of the program goes through TPrompt, so a
// test can answer it and no test ever blocks on a modal box.
#pragma once

#include <QString>

class QFont;
class QPrinter;
class QWidget;

enum class TConfirmButtons { YesNo, OkCancel, YesNoCancel };
enum class TAnswer { Yes, No, Ok, Cancel };

class TPrompt {
public:
  virtual ~TPrompt() = default;

  // An information box with an OK button.
  virtual void Message(const QString& text) = 0;
  // The application's default error box (an uncaught refusal of a command lands here).
  virtual void Error(const QString& text) = 0;
  // A question; returns the button pressed.
  virtual TAnswer Confirm(const QString& text, TConfirmButtons buttons) = 0;
  // File dialogs; an empty result means the user cancelled.
  virtual QString OpenFileName(const QString& caption, const QString& dir, const QString& filter) = 0;
  virtual QString SaveFileName(const QString& caption, const QString& dir, const QString& filter,
                               QString* selectedFilter = nullptr) = 0;
  // The print dialog: sets up the printer (copies, range, output); false when cancelled.
  virtual bool PrintSetup(QPrinter& printer) = 0;
  // The font dialog, opened with `font`; sets it to the chosen font. False when cancelled
  // (and by prompts that offer no font dialog).
  virtual bool ChooseFont(QFont& font);
};

// The prompt in use; QMessageBox/QFileDialog based unless a test or the environment set another.
TPrompt& Prompt();
// Installs a prompt (not owned); nullptr restores the default.
void SetPrompt(TPrompt* prompt);

// Prompts parent their boxes to the active window, else to this one.
void SetPromptParent(QWidget* parent);

// A prompt whose print dialog makes the choices a test gives it (a printer or a PDF file, a
// page range, copies); every other box goes to the scripted prompt. Installed for the
// lifetime of the object.
#pragma once

#include <QPrinter>
#include <QString>
#include <deque>

#include "support/ScriptedPrompt.h"

struct TPrintChoice {
  bool accept = true;
  QString pdfFile;      // print to this file; empty: the printer named below
  QString printerName;  // empty: the dialog's printer (the default one)
  int from = 0;         // 0: all pages
  int to = 0;
  int copies = 1;
};

class TPrintChoicePrompt final : public TPrompt {
public:
  TPrintChoicePrompt() { SetPrompt(this); }
  ~TPrintChoicePrompt() override { SetPrompt(&TScriptedPrompt::Instance()); }

  void Queue(const TPrintChoice& choice) { m_choices.push_back(choice); }
  int Dialogs() const { return m_dialogs; }

  void Message(const QString& text) override { Scripted().Message(text); }
  void Error(const QString& text) override { Scripted().Error(text); }
  TAnswer Confirm(const QString& text, TConfirmButtons buttons) override {
    return Scripted().Confirm(text, buttons);
  }
  QString OpenFileName(const QString& caption, const QString& dir, const QString& filter) override {
    return Scripted().OpenFileName(caption, dir, filter);
  }
  QString SaveFileName(const QString& caption, const QString& dir, const QString& filter,
                       QString* selectedFilter) override {
    return Scripted().SaveFileName(caption, dir, filter, selectedFilter);
  }
  bool ChooseFont(QFont& font) override { return Scripted().ChooseFont(font); }
  bool PrintSetup(QPrinter& printer) override {
    ++m_dialogs;
    if (m_choices.empty()) return false;
    const TPrintChoice choice = m_choices.front();
    m_choices.pop_front();
    if (!choice.accept) return false;
    if (!choice.printerName.isEmpty()) printer.setPrinterName(choice.printerName);
    if (!choice.pdfFile.isEmpty()) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(choice.pdfFile);
    }
    if (choice.from > 0) {
      printer.setPrintRange(QPrinter::PageRange);
      printer.setFromTo(choice.from, choice.to);
    }
    printer.setCopyCount(choice.copies);
    return true;
  }

private:
  static TScriptedPrompt& Scripted() { return TScriptedPrompt::Instance(); }
  std::deque<TPrintChoice> m_choices;
  int m_dialogs = 0;
};

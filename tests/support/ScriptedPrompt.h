// A prompt answered by the test: every box is recorded, and questions and file dialogs take
// their answers from queues the test fills beforehand. A question with no queued answer fails
// the test and answers Cancel/No.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <deque>

#include "base/Prompt.h"
#include "support/QtPrinters.h"

struct TPromptRecord {
  enum class Kind { Message, Error, Confirm, Open, Save, Print, Font } kind;
  QString text;
};

class TScriptedPrompt final : public TPrompt {
public:
  // The prompt all widget tests use; Install() puts it in place and clears it.
  static TScriptedPrompt& Instance();
  static void Install();

  void Reset();
  void QueueAnswer(TAnswer answer) { m_answers.push_back(answer); }
  void QueueFileName(const QString& path) { m_files.push_back(path); }
  // The next print dialog is confirmed and prints to this PDF file (empty: cancelled).
  void QueuePrintFile(const QString& pdfPath, int copies = 1) { m_prints.push_back({pdfPath, copies}); }

  const std::deque<TPromptRecord>& Records() const { return m_records; }
  // Texts of the message and error boxes shown so far, in order.
  QStringList Messages() const;
  QString LastText() const { return m_records.empty() ? QString() : m_records.back().text; }

  void Message(const QString& text) override;
  void Error(const QString& text) override;
  TAnswer Confirm(const QString& text, TConfirmButtons buttons) override;
  QString OpenFileName(const QString& caption, const QString& dir, const QString& filter) override;
  QString SaveFileName(const QString& caption, const QString& dir, const QString& filter,
                       QString* selectedFilter) override;
  bool PrintSetup(QPrinter& printer) override;
  // The next font dialog chooses this font (with nothing queued it is cancelled); the record's
  // text is the font it was opened with (QFont::toString).
  void QueueFont(const QFont& font) { m_fonts.push_back(font); }
  bool ChooseFont(QFont& font) override;
  // The filter the next save dialog reports as chosen (empty: the first of the dialog's list).
  void QueueSaveFilter(const QString& filter) { m_filters.push_back(filter); }

private:
  QString NextFile();
  std::deque<TPromptRecord> m_records;
  std::deque<TAnswer> m_answers;
  std::deque<QString> m_files;
  std::deque<QString> m_filters;
  std::deque<std::pair<QString, int>> m_prints;
  std::deque<QFont> m_fonts;
};

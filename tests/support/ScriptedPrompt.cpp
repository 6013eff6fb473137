/*
 * Stands in for the application's dialogs with one shared TScriptedPrompt. Install clears it and
 * makes it the active prompt. Every dialog call appends a TPromptRecord, and answers come
 * front-first from queues the test fills, one entry per dialog.
 */
#include "support/ScriptedPrompt.h"

#include <QPrinter>
#include <gtest/gtest.h>

TScriptedPrompt& TScriptedPrompt::Instance() {
  static TScriptedPrompt prompt;
  return prompt;
}

// Reset runs before SetPrompt, so the newly installed prompt starts with no records and no
// leftover answers.
void TScriptedPrompt::Install() {
  Instance().Reset();
  SetPrompt(&Instance());
}

void TScriptedPrompt::Reset() {
  m_records.clear();
  m_answers.clear();
  m_files.clear();
  m_filters.clear();
  m_prints.clear();
  m_fonts.clear();
}

// Only Message and Error records are listed; questions, file, print and font dialogs are skipped.
QStringList TScriptedPrompt::Messages() const {
  QStringList texts;
  for (const auto& record : m_records)
    if (record.kind == TPromptRecord::Kind::Message || record.kind == TPromptRecord::Kind::Error)
      texts << record.text;
  return texts;
}

void TScriptedPrompt::Message(const QString& text) {
  m_records.push_back({TPromptRecord::Kind::Message, text});
}

void TScriptedPrompt::Error(const QString& text) {
  m_records.push_back({TPromptRecord::Kind::Error, text});
}

// With no queued answer, the test fails and the refusing choice is returned: Cancel for OkCancel
// buttons, No for any other buttons.
TAnswer TScriptedPrompt::Confirm(const QString& text, TConfirmButtons buttons) {
  m_records.push_back({TPromptRecord::Kind::Confirm, text});
  if (m_answers.empty()) {
    ADD_FAILURE() << "unexpected question: " << text.toStdString();
    return buttons == TConfirmButtons::OkCancel ? TAnswer::Cancel : TAnswer::No;
  }
  const TAnswer answer = m_answers.front();
  m_answers.pop_front();
  return answer;
}

// Returns an empty string when no file name is queued.
QString TScriptedPrompt::NextFile() {
  if (m_files.empty()) return {};
  QString path = m_files.front();
  m_files.pop_front();
  return path;
}

QString TScriptedPrompt::OpenFileName(const QString& caption, const QString&, const QString&) {
  m_records.push_back({TPromptRecord::Kind::Open, caption});
  return NextFile();
}

// The filter queue is used only when the caller passes selectedFilter. Without a queued filter,
// the first entry of the ";;" list is reported: "PDF (*.pdf);;Text (*.txt)" gives "PDF (*.pdf)". A
// queued file name is taken either way.
QString TScriptedPrompt::SaveFileName(const QString& caption, const QString&, const QString& filter,
                                      QString* selectedFilter) {
  m_records.push_back({TPromptRecord::Kind::Save, caption});
  if (selectedFilter) {
    if (!m_filters.empty()) {
      *selectedFilter = m_filters.front();
      m_filters.pop_front();
    } else {
      *selectedFilter = filter.section(QStringLiteral(";;"), 0, 0);
    }
  }
  return NextFile();
}

// An empty queue, or a queued empty path, returns false; the empty entry is removed from the
// queue. Otherwise the printer writes a PDF to the queued path with the queued copy count.
bool TScriptedPrompt::PrintSetup(QPrinter& printer) {
  m_records.push_back({TPromptRecord::Kind::Print, QString()});
  if (m_prints.empty() || m_prints.front().first.isEmpty()) {
    if (!m_prints.empty()) m_prints.pop_front();
    return false;
  }
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(m_prints.front().first);
  printer.setCopyCount(m_prints.front().second);
  m_prints.pop_front();
  return true;
}

bool TScriptedPrompt::ChooseFont(QFont& font) {
  // The record keeps the font the dialog opened with, before any queued font replaces it.
  m_records.push_back({TPromptRecord::Kind::Font, font.toString()});
  if (m_fonts.empty()) return false;
  font = m_fonts.front();
  m_fonts.pop_front();
  return true;
}

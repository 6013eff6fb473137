// "Import Contacts": loads a comma- or tab-delimited file, shows one line at a time split into
// its fields beside the "Import As" choice of each field position, and posts one media record
// per line into the user's own contacts table. The window takes from its owner the open table
// of "My Contacts", a reload of the data file after an import, and optionally a progress hook;
// it is created once and each showing starts empty (the delimiter choice stays).
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "targeting/ImportFields.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;
class TMiniTable;

class TImportContactsWindow : public QDialog {
  Q_OBJECT
public:
  explicit TImportContactsWindow(QWidget* parent = nullptr);
  ~TImportContactsWindow() override;

  // ---- What the owner provides ----
  // The open table of "My Contacts" that records are appended to.
  std::function<TMiniTable*()> ContactsTable;
  // Reload the data file and rebuild the tree: called after a completed import (also one that
  // posted nothing), and after a failed one that posted records before the failing line.
  std::function<void()> ReloadAfterImport;
  // Optional, besides the window's own bar: records posted so far of the records to post.
  std::function<void(int posted, int total)> ImportProgress;

  // ---- Commands ----
  void OpenClick();                     // "&Open": the file dialog, then LoadFile
  bool LoadFile(const QString& path);   // false when the file could not be read (error shown)
  void BackClick();
  void NextClick();
  void ImportNowClick();
  void SetTabDelimited(bool tab);       // as the two format buttons do

  // ---- State ----
  char Delimiter() const { return m_delimiter; }
  const std::vector<std::string>& Lines() const { return m_lines; }
  int CurrentLine() const { return m_current; }  // from 0; -1 without lines
  int FieldCount() const { return m_fieldCount; }
  std::vector<TImportField> Mapping() const;     // one per field position
  void SetImportAs(int position, TImportField field);  // position from 0
  bool SkipsTitleLine() const;
  QTableWidget* Grid() const { return m_grid; }

  // The file dialog "&Open" shows for a delimiter. Dialogs here cannot preselect a filter, so
  // the one to preselect comes first in `filter`.
  struct TOpenDialog {
    QString caption;
    QString filter;
    QString defaultSuffix;
  };
  static TOpenDialog OpenDialogFor(char delimiter);

protected:
  void showEvent(QShowEvent* event) override;

private:
  void ResetState();
  void RegroupLines();
  void RebuildGrid();
  void ShowCurrentLine();
  void ApplyTitleMapping();
  void TitleLineToggled(bool checked);
  void SetImportAsCell(int row, TImportField field);

  char m_delimiter = ',';
  std::string m_text;               // the loaded file as Latin-1 text
  std::vector<std::string> m_lines;
  int m_current = -1;
  int m_fieldCount = 0;
  QString m_folder;                 // where the file dialog opens

  QRadioButton* m_comma;
  QRadioButton* m_tab;
  QCheckBox* m_titleLine;
  QTableWidget* m_grid;
  QLabel* m_record;
  QPushButton* m_back;
  QPushButton* m_next;
  QProgressBar* m_progress;
  QPushButton* m_importNow;
};

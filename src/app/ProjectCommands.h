// TProjectCommands: the File menu's New, Open, Save and Save As, the opening of a project at
// start-up, and the writing of the project file from the controls of steps 1 to 3. The current
// project path lives in the main window (its caption shows it); "WorkFileName" in the settings
// store remembers the project the next start reopens. The file itself is read and written by
// src/storage/project.
#pragma once

#include <QObject>
#include <QString>

class TMainForm;
struct TProjectData;

class TProjectCommands : public QObject {
  Q_OBJECT
public:
  static constexpr const char* FileFilter = "Project File (*.pbp)";
  static constexpr const char* DefaultExtension = "pbp";

  explicit TProjectCommands(TMainForm& form);

  // "New": keeps the project being left as "WorkFileName", fills the contact block from the
  // default contact, empties the subject, the headline, the search text and the editor, shows
  // the Contact step, reloads the data file (with the left project's selection) and leaves no
  // project current.
  void NewProject();
  // "Open": the "Open Project" dialog, then OpenProjectFile.
  void OpenProject();
  // Opens `path` as the current project: sets the controls, selects and loads its data file with
  // its saved selection, and rebuilds the assembled release also when opening fails. A file that
  // cannot be read refuses with its error and stays the current project path.
  void OpenProjectFile(const QString& path);
  // "Save": writes the current project, asking for a file ("Save Project") when none is current.
  void SaveProject();
  // "Save As": asks for a file ("Save As"), makes it current and writes it.
  void SaveProjectAs();
  // Once at start: opens `path` (the command-line argument or the remembered project) with its
  // pending recipients, which set the resume flag; a file that cannot be read starts a new
  // project instead. With no path, loads the chosen data file without a project.
  void OpenStartupProject(const QString& path);
  // Writes the controls, the loaded data file's selection and the pending recipients to the
  // current project path, keeping the other data files' selections the file on disk holds.
  void WriteProject();

private:
  TProjectData DataFromControls();
  // Sets the controls of steps 1 and 2 from `data`; the release date only when `withDate`.
  void SetControls(const TProjectData& data, bool withDate);
  void LoadDataFileOf(const TProjectData& data);
  void LoadPendingRecipients(const TProjectData& data);
  void RememberWorkFile(const QString& path);
  // The chosen name with the default extension added when it has none.
  static QString WithDefaultExtension(const QString& fileName);

  TMainForm& m_form;
};

// The report and label commands of the main window: the Target step's "&Report" button shows
// the report of the selection, and "Print Labels" (the File menu and the Blast page's button)
// opens the labels window, which is made once here and kept for the run.
#pragma once

class TMainForm;

void BindReportCommands(TMainForm& form);

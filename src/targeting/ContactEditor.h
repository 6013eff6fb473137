// TContactEditor: "New", "Edit" and "Delete" of the user's own contacts ("My Contacts" loaded).
// Each completed change is written to the table at once and followed by a full reload of the
// data file through the target session, which rebuilds the tree and restores the open
// project's saved selection; a cancelled dialog changes nothing and reloads nothing. The
// contact dialog is created for each use and released afterwards.
#pragma once

#include <QObject>

class QWidget;
class TContactForm;
class TTargetSession;

class TContactEditor : public QObject {
  Q_OBJECT
public:
  // Dialogs and boxes are centred on `dialogParent`'s window.
  TContactEditor(TTargetSession& session, QWidget* dialogParent);

  // "New": an empty record in the contact dialog; on "&Save" it is posted (the table gives its
  // RecordID) and the data file reloaded. Returns the new record's RecordID, -1 when cancelled.
  int SpeedButton1Click();
  // "Edit" of the highlighted tree node (-1: none). Returns the RecordID of the changed
  // record, -1 when nothing changed.
  int SpeedButton5Click(int node);
  // "Delete" of the highlighted tree node (-1: none): a record, or every record of a media
  // type or of a category after a question. Returns true when records were deleted (the data
  // file was reloaded).
  bool SpeedButton10Click(int node);

private:
  int RunContactForm(TContactForm& form);

  TTargetSession& m_session;
  QWidget* m_dialogParent;
};

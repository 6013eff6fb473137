#include "targeting/ContactEditor.h"

#include <QCoreApplication>
#include <QWidget>
#include <set>

#include "base/Prompt.h"
#include "storage/tables/MiniTable.h"
#include "targeting/ContactDialog.h"
#include "targeting/ContactEditing.h"
#include "targeting/MediaFields.h"
#include "targeting/TargetSession.h"

TContactEditor::TContactEditor(TTargetSession& session, QWidget* dialogParent)
    : QObject(dialogParent), m_session(session), m_dialogParent(dialogParent) {}

// Shows the dialog over a record in append or edit state. "&Save" stores the e-mail scrambled
// and posts (a refusal keeps the dialog open); any other way out cancels the change.
int TContactEditor::RunContactForm(TContactForm& form) {
  TMiniTable& table = m_session.PressData();
  form.OnSave = [&table, &form] {
    SetContactEmail(table, form.Email());
    table.Post();
  };
  if (form.exec() != QDialog::Accepted) {
    table.Cancel();
    return -1;
  }
  return TMediaFields(table).RecordID();
}

int TContactEditor::SpeedButton1Click() {
  if (!m_session.MyContactsMode()) return -1;  // supplied data files are never changed
  TMiniTable& table = m_session.PressData();
  TContactForm form(table, m_dialogParent ? m_dialogParent->window() : nullptr);
  form.FillMediaTypes(MediaTypeCaptions(m_session.Tree()));
  form.SetEmail(QString());
  table.Append();
  form.LoadRecord();
  const int recordID = RunContactForm(form);
  if (recordID < 0) {
    // What the closed dialog still has to deliver runs before it is released.
    QCoreApplication::processEvents();
    return -1;
  }
  m_session.DataFileChange();
  return recordID;
}

int TContactEditor::SpeedButton5Click(int node) {
  if (!m_session.MyContactsMode()) return -1;
  const TMediaTree& tree = m_session.Tree();
  if (node < 0 || node >= tree.Count()) {
    Prompt().Message(tr("Please select a record to edit!"));
    return -1;
  }
  if (!tree.IsRecord(node)) {
    Prompt().Message(
        tr("Please select a media record to edit!  To rename category headings you "
           "must change the media type of each record in that category!"));
    return -1;
  }
  TMiniTable& table = m_session.PressData();
  if (!table.Active() || !LocateRecordID(table, tree.Node(node).data)) {
    Prompt().Message(tr("Record could not be found for editing!"));
    return -1;
  }
  TContactForm form(table, m_dialogParent ? m_dialogParent->window() : nullptr);
  form.FillMediaTypes(MediaTypeCaptions(tree));
  // An address that does not unscramble refuses here, before the record is put into edit state.
  const QString email = ContactEmail(table);
  table.Edit();
  form.LoadRecord();
  form.SetEmail(email);
  const int recordID = RunContactForm(form);
  if (recordID < 0) return -1;
  m_session.DataFileChange();
  return recordID;
}

bool TContactEditor::SpeedButton10Click(int node) {
  if (!m_session.MyContactsMode()) return false;
  const TMediaTree& tree = m_session.Tree();
  if (node < 0 || node >= tree.Count()) {
    Prompt().Message(tr("Please select a record to delete!"));
    return false;
  }
  TMiniTable& table = m_session.PressData();
  const TMediaTree::TNode& highlighted = tree.Node(node);
  if (!tree.IsRecord(node)) {
    if (Prompt().Confirm(tr("Are you sure you want to delete category : ") + highlighted.caption,
                         TConfirmButtons::YesNo) != TAnswer::Yes)
      return false;
    try {
      if (tree.IsMediaType(node)) {
        DeleteMediaType(table, highlighted.caption);
      } else {
        // A category node: the records shown below it.
        std::set<int> recordIDs;
        for (int n = node + 1; n < highlighted.subtreeEnd; ++n)
          if (tree.IsRecord(n)) recordIDs.insert(tree.Node(n).data);
        DeleteRecordIDs(table, recordIDs);
      }
    } catch (const std::exception&) {
      // The records deleted before the refusal stay deleted: the tree shows what is left.
      m_session.DataFileChange();
      throw;
    }
    m_session.DataFileChange();
    return true;
  }
  const int recordID = highlighted.data;
  if (!table.Active() || !LocateRecordID(table, recordID)) {
    Prompt().Message(tr("Record could not be found for deleting!"));
    return false;
  }
  const QString name = TMediaFields(table).MediaName();
  if (Prompt().Confirm(tr("Are you sure you want to delete: ") + name, TConfirmButtons::YesNo) !=
      TAnswer::Yes)
    return false;
  // The question ran the event loop: stand on the record again before deleting it.
  if (!LocateRecordID(table, recordID)) {
    Prompt().Message(tr("Record could not be found for deleting!"));
    return false;
  }
  table.Delete();
  m_session.DataFileChange();
  return true;
}

// TContactForm: the "Contact" dialog of the user's own contacts. Its controls show and change
// the record the table holds in append or edit state: every field but the e-mail is read from
// that record when the dialog is filled and written back to it on "&Save"; the e-mail is handed
// in and out as text, because the table keeps it scrambled. "&Save" checks the entries, then
// lets the owner post; a refusal of the table is shown and keeps the dialog open.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class TMiniTable;

class TContactForm : public QDialog {
  Q_OBJECT
public:
  TContactForm(TMiniTable& table, QWidget* parent = nullptr);
  ~TContactForm() override;

  // The drop-down of "Media Type:" (any other text may be typed).
  void FillMediaTypes(const QStringList& mediaTypes);
  // Copies the fields of the table's record into the controls (the e-mail excepted).
  void LoadRecord();
  void SetEmail(const QString& address);
  QString Email() const;

  // Called by "&Save" once the entries pass, after the controls were written into the record:
  // stores the e-mail and posts. A refusal is shown and the dialog stays open.
  std::function<void()> OnSave;

  // "&Save": checks the e-mail, the media type and the company, in this order, and stops at
  // the first that fails with its message; otherwise stores the record and closes with OK.
  void SpeedButton1Click();

  QComboBox* MediaTypeBox() const { return m_mediaType; }
  // A text control by its name ("MCompany", "MEmail", ...); nullptr for another name.
  QLineEdit* Field(const QString& controlName) const;
  QPushButton* SaveButton() const { return m_save; }
  QPushButton* CancelButton() const { return m_cancel; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void StoreRecord();

  TMiniTable& m_table;
  QComboBox* m_mediaType;
  QList<QLineEdit*> m_fields;  // in the order of the dialog, MEmail among them
  QLineEdit* m_email;
  QPushButton* m_save;
  QPushButton* m_cancel;
};

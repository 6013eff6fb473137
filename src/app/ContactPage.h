// Step 1: the sender's company block used by the release and kept in projects and as the
// default contact. Enter in a field moves the focus on instead of inserting anything.
#pragma once

#include <QWidget>

#include "compose/ReleaseAssembly.h"

class QLineEdit;
class QRadioButton;
class QToolButton;
class TSettingsStore;

class TContactPage : public QWidget {
  Q_OBJECT
public:
  explicit TContactPage(QWidget* parent = nullptr);

  // The twelve fields in their stored order: Contact, Company, Address1, Address2, City,
  // State, Zip, Country, EMail, WebSite, Phone, Fax.
  QList<QLineEdit*> Fields() const { return m_fields; }
  QLineEdit* Field(const QString& controlName) const;

  // The chosen placement of the contact block; "Don't insert" also when none is chosen.
  TContactPosition Placement() const;
  void SetPlacement(TContactPosition placement);
  // The three choices as a project keeps them: all cleared, then each set one chosen in turn
  // (the last set one wins, as in the radio group).
  void SetPlacementChoices(bool top, bool bottom, bool dontInsert);
  bool IsTop() const;
  bool IsBottom() const;
  bool IsDontInsert() const;

  // The twelve fields as the release assembly takes them, and back.
  TContactBlock ContactBlock() const;
  void SetContactBlock(const TContactBlock& contact);

  QToolButton* SetDefaultButton() const { return m_setDefault; }
  // The controls in the order Tab visits them: the placement, "save as default", the fields.
  QList<QWidget*> TabOrder() const;
  QLineEdit* FirstField() const { return m_fields.first(); }

  // The "Default Contact" section of the settings store, read into / written from the page.
  void LoadDefaultContact(TSettingsStore& store);
  void SaveDefaultContact(TSettingsStore& store) const;

signals:
  void SetDefaultClicked();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QList<QLineEdit*> m_fields;
  QRadioButton* m_top;
  QRadioButton* m_bottom;
  QRadioButton* m_dontInsert;
  QToolButton* m_setDefault;
};

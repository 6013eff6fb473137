// Step 1: the sender's company block used by the release and kept in projects and as the
// default contact. Enter in a field moves the focus on instead of inserting anything.
#pragma once

#include <QWidget>

class QLineEdit;
class QRadioButton;
class QToolButton;
class TSettingsStore;

enum class TContactPlacement { Top, Bottom, DontInsert };

class TContactPage : public QWidget {
  Q_OBJECT
public:
  explicit TContactPage(QWidget* parent = nullptr);

  // The twelve fields in their stored order: Contact, Company, Address1, Address2, City,
  // State, Zip, Country, EMail, WebSite, Phone, Fax.
  QList<QLineEdit*> Fields() const { return m_fields; }
  QLineEdit* Field(const QString& controlName) const;

  TContactPlacement Placement() const;
  void SetPlacement(TContactPlacement placement);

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

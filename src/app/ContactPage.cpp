/*
 * Builds the contact step: a group of three placement choices with a save-as-default button, then
 * a form of twelve line edits made from kFields in one fixed order. That order ties the page
 * together: Fields, SetContactBlock, ContactBlock and the loading and saving of the "Default
 * Contact" section all walk the edits by the same index as kFields and TContactBlock. The page
 * filters the key presses of every edit so that Return or Enter moves the focus on. Placement
 * reads the radio buttons back and falls to "Don't insert" when none is checked.
 */
#include "app/ContactPage.h"

#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/PictureButton.h"
#include "base/ChoiceTabStop.h"
#include "base/SettingsAccess.h"
#include "base/SettingsStore.h"

namespace {

// One row of the form: the edit's object name, its key in the settings section (the two differ
// only for "EMail" and "Email"), and its caption.
struct TFieldInfo {
  const char* control;  // control name
  const char* setting;  // name in "Default Contact"
  const char* label;    // caption; nullptr for the hidden second address line
};

// Order matters: index i here is index i of m_fields and of the values that SetContactBlock and
// ContactBlock use, so a field that is added or moved must move in all three.
const TFieldInfo kFields[] = {
    {"Contact", "Contact", "Contact Person :"}, {"Company", "Company", "Company :"},
    {"Address1", "Address1", "Address :"},      {"Address2", "Address2", nullptr},
    {"City", "City", "City :"},                 {"State", "State", "State/Prov :"},
    {"Zip", "Zip", "Zip :"},                    {"Country", "Country", "Country :"},
    {"EMail", "Email", "E-Mail :"},             {"WebSite", "WebSite", "Web Site :"},
    {"Phone", "Phone", "Phone :"},              {"Fax", "Fax", "Fax :"},
};

// The one section name shared by LoadDefaultContact and SaveDefaultContact.
const QString kSection = QStringLiteral("Default Contact");

}  // namespace

TContactPage::TContactPage(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);

  auto* placement = new QGroupBox(
      tr("Where should your company information be inserted in your press release"), this);
  auto* choices = new QHBoxLayout(placement);
  m_top = new QRadioButton(tr("At the Top"), placement);
  m_top->setObjectName(QStringLiteral("ContactTop"));
  m_bottom = new QRadioButton(tr("At the bottom"), placement);
  m_bottom->setObjectName(QStringLiteral("ContactBottom"));
  m_dontInsert = new QRadioButton(tr("Don't insert"), placement);
  m_dontInsert->setObjectName(QStringLiteral("ContactDontInsert"));
  // Top is the choice of a fresh page, before any project or default contact is loaded into it.
  m_top->setChecked(true);
  choices->addWidget(m_top);
  choices->addWidget(m_bottom);
  choices->addWidget(m_dontInsert);
  choices->addStretch(1);
  m_setDefault = new TPictureButton(TPicture::SaveDefault, QStringLiteral("SetDefault"),
                                    tr("Save as the default contact information"), placement);
  choices->addWidget(m_setDefault);
  connect(m_setDefault, &QToolButton::clicked, this, &TContactPage::SetDefaultClicked);
  TChoiceTabStop::Install(placement);
  layout->addWidget(placement);

  auto* grid = new QFormLayout;
  grid->setLabelAlignment(Qt::AlignRight);
  for (const TFieldInfo& info : kFields) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(info.control));
    // The page filters each edit's events; see eventFilter.
    edit->installEventFilter(this);
    m_fields << edit;
    if (info.label) {
      // Only captioned fields get a form row; each caption goes through tr.
      grid->addRow(tr(info.label), edit);
    } else {
      // The second address line has no control of its own on the page; it is kept all the same.
      edit->hide();
    }
  }
  layout->addLayout(grid);
  layout->addStretch(1);
}

QList<QWidget*> TContactPage::TabOrder() const {
  QList<QWidget*> order = {m_top, m_bottom, m_dontInsert, m_setDefault};
  // All twelve edits follow in kFields order, the hidden Address2 included.
  for (QLineEdit* field : m_fields) order << field;
  return order;
}

QLineEdit* TContactPage::Field(const QString& controlName) const {
  // Searches by object name and returns nullptr when no edit has that name, for example "Email",
  // which is the setting key rather than the control name "EMail".
  for (QLineEdit* edit : m_fields)
    if (edit->objectName() == controlName) return edit;
  return nullptr;
}

TContactPosition TContactPage::Placement() const {
  if (m_top->isChecked()) return TContactPosition::Top;
  if (m_bottom->isChecked()) return TContactPosition::Bottom;
  return TContactPosition::DontInsert;
}

void TContactPage::SetPlacement(TContactPosition placement) {
  switch (placement) {
    case TContactPosition::Top: m_top->setChecked(true); break;
    case TContactPosition::Bottom: m_bottom->setChecked(true); break;
    case TContactPosition::DontInsert: m_dontInsert->setChecked(true); break;
  }
}

void TContactPage::SetPlacementChoices(bool top, bool bottom, bool dontInsert) {
  // A checked auto-exclusive radio button cannot be unchecked with setChecked(false), so
  // exclusivity is switched off around the clear. Afterwards (false, false, false) leaves nothing
  // checked and Placement gives DontInsert; (true, true, false) checks Top and then Bottom
  // replaces it.
  for (QRadioButton* choice : {m_top, m_bottom, m_dontInsert}) {
    choice->setAutoExclusive(false);
    choice->setChecked(false);
    choice->setAutoExclusive(true);
  }
  if (top) m_top->setChecked(true);
  if (bottom) m_bottom->setChecked(true);
  if (dontInsert) m_dontInsert->setChecked(true);
}

bool TContactPage::IsTop() const { return m_top->isChecked(); }
bool TContactPage::IsBottom() const { return m_bottom->isChecked(); }
bool TContactPage::IsDontInsert() const { return m_dontInsert->isChecked(); }

TContactBlock TContactPage::ContactBlock() const {
  // Field returns nullptr for an unknown name, so each name used here must be a control name in
  // kFields.
  auto text = [this](const char* name) { return Field(QLatin1String(name))->text(); };
  return {text("Contact"), text("Company"), text("Address1"), text("Address2"),
          text("City"),    text("State"),   text("Zip"),      text("Country"),
          text("EMail"),   text("WebSite"), text("Phone"),    text("Fax")};
}

void TContactPage::SetContactBlock(const TContactBlock& c) {
  const QString values[] = {c.Contact, c.Company, c.Address1, c.Address2, c.City,  c.State,
                            c.Zip,     c.Country, c.EMail,    c.WebSite,  c.Phone, c.Fax};
  // values follows kFields order; this relies on m_fields holding exactly those twelve edits in
  // that order.
  for (int i = 0; i < m_fields.size(); ++i) m_fields[i]->setText(values[i]);
}

bool TContactPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto key = static_cast<QKeyEvent*>(event)->key();
    // Covers both the main and the keypad Enter key; the event is consumed, so the edit never sees
    // it. Other keys and events get the default handling.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      focusNextChild();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TContactPage::LoadDefaultContact(TSettingsStore& store) {
  TSettingsAccess access(store);
  // Nothing is read when the access does not report the store open, so the fields keep their text;
  // keys that are absent give empty text.
  if (!access.IsOpen()) return;
  for (int i = 0; i < m_fields.size(); ++i)
    m_fields[i]->setText(store.ReadString(kSection, QLatin1String(kFields[i].setting), QString()));
  // Each choice is read in turn; the last one stored as set wins, as with the radio group.
  m_top->setChecked(store.ReadBool(kSection, QStringLiteral("ContactTop"), true));
  if (store.ReadBool(kSection, QStringLiteral("ContactBottom"), false)) m_bottom->setChecked(true);
  if (store.ReadBool(kSection, QStringLiteral("ContactDontInsert"), false))
    m_dontInsert->setChecked(true);
}

void TContactPage::SaveDefaultContact(TSettingsStore& store) const {
  TSettingsAccess access(store);
  if (!access.IsOpen()) return;
  // Writes each edit under its setting key, then all three choices, so that loading can replay
  // them in the same order.
  for (int i = 0; i < m_fields.size(); ++i)
    store.WriteString(kSection, QLatin1String(kFields[i].setting), m_fields[i]->text());
  store.WriteBool(kSection, QStringLiteral("ContactTop"), m_top->isChecked());
  store.WriteBool(kSection, QStringLiteral("ContactBottom"), m_bottom->isChecked());
  store.WriteBool(kSection, QStringLiteral("ContactDontInsert"), m_dontInsert->isChecked());
}

/*
 * Builds the Preferences dialog as three tabs and keeps its controls in step with a
 * TPreferencesStore. Values() gathers every control, the signing tab included, into one
 * TPreferences, and ShowValues does the reverse. LoadPreferences runs the store's Load against
 * Values() and shows the result; SavePreferences validates Values() and hands it to the store.
 * ApplyEnablingRules greys out the relay and account fields the chosen method does not use.
 * PortChanged keeps the security following the port until the user or the stored preferences pin
 * it.
 */
#include "app/PreferencesDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "base/ChoiceTabStop.h"
#include "base/FocusFrame.h"
#include "base/PreferencesStore.h"
#include "base/Prompt.h"
#include "app/SigningTab.h"

// The buddy lets a mnemonic in the caption move the focus to its control; the dialog owns the
// label.
QLabel* TPrefForm::Caption(const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text, this);
  label->setBuddy(buddy);
  return label;
}

TPrefForm::TPrefForm(TPreferencesStore& store, QWidget* parent)
    : QDialog(parent), m_store(store) {
  setObjectName(QStringLiteral("PrefForm"));
  setWindowTitle(tr("Preferences"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("PreferenceTabs"));
  layout->addWidget(tabs);

  // Tab "Email Settings"
  auto* email = new QWidget(tabs);
  auto* emailLayout = new QVBoxLayout(email);
  auto* top = new QFormLayout;
  // These defaults last only until LoadPreferences runs; Values() reports them for any field the
  // store leaves unset.
  m_connections = new QSpinBox(email);
  m_connections->setObjectName(QStringLiteral("Connections"));
  m_connections->setRange(1, 25);
  m_connections->setValue(10);
  m_timeOut = new QSpinBox(email);
  m_timeOut->setObjectName(QStringLiteral("TimeOut"));
  m_timeOut->setRange(1, 200);
  m_timeOut->setValue(30);
  m_returnEmail = new QLineEdit(email);
  m_returnEmail->setObjectName(QStringLiteral("ReturnEmail"));
  top->addRow(Caption(tr("Email Connections:"), m_connections), m_connections);
  top->addRow(Caption(tr("Time Out (Seconds):"), m_timeOut), m_timeOut);
  top->addRow(Caption(tr("Return E-mail Address:"), m_returnEmail), m_returnEmail);
  emailLayout->addLayout(top);

  auto* method = new QGroupBox(tr("Method for sending Press Release"), email);
  auto* methodLayout = new QVBoxLayout(method);
  auto* note = new QLabel(
      tr("These settings should only be changed if") + '\n' +
          tr("you are having difficulty in sending email"),
      method);
  methodLayout->addWidget(note);
  m_rbDns = new QRadioButton(tr("Sending Press Release via SMTP server of the recipient"), method);
  m_rbDns->setObjectName(QStringLiteral("rbDns"));
  m_rbDns->setChecked(true);
  m_rbLocalSmtp = new QRadioButton(tr("Sending Press Release via local SMTP server"), method);
  m_rbLocalSmtp->setObjectName(QStringLiteral("rbLocalSmtp"));
  methodLayout->addWidget(m_rbDns);
  methodLayout->addWidget(m_rbLocalSmtp);

  auto* relay = new QFormLayout;
  m_smtpHost = new QLineEdit(method);
  m_smtpHost->setObjectName(QStringLiteral("edSmtpHost"));
  // The security list starts on its first item, None, which matches port 25 under the rule
  // PortChanged follows.
  m_smtpPort = new QLineEdit(QStringLiteral("25"), method);
  m_smtpPort->setObjectName(QStringLiteral("edSmtpPort"));
  m_security = new QComboBox(method);
  m_security->setObjectName(QStringLiteral("cbSecurity"));
  // Each item carries its enumeration value as data, so findData turns a TSmtpSecurity into an
  // index and currentData turns the selection back.
  for (TSmtpSecurity security : {TSmtpSecurity::None, TSmtpSecurity::StartTls, TSmtpSecurity::SslTls})
    m_security->addItem(SmtpSecurityName(security), static_cast<int>(security));
  m_serverAut = new QCheckBox(tr("My server requires authetication"), method);
  m_serverAut->setObjectName(QStringLiteral("cbServerAut"));
  m_accountName = new QLineEdit(method);
  m_accountName->setObjectName(QStringLiteral("edAccountName"));
  m_password = new QLineEdit(method);
  m_password->setObjectName(QStringLiteral("edPassword"));
  m_password->setEchoMode(QLineEdit::Password);
  m_smtpHostCaption = Caption(tr("Local SMTP server"), m_smtpHost);
  m_smtpPortCaption = Caption(tr("SMTP port"), m_smtpPort);
  m_securityCaption = Caption(tr("Security"), m_security);
  m_accountNameCaption = Caption(tr("Account name"), m_accountName);
  m_passwordCaption = Caption(tr("Password"), m_password);
  relay->addRow(m_smtpHostCaption, m_smtpHost);
  relay->addRow(m_smtpPortCaption, m_smtpPort);
  relay->addRow(m_securityCaption, m_security);
  relay->addRow(m_serverAut);
  relay->addRow(m_accountNameCaption, m_accountName);
  relay->addRow(m_passwordCaption, m_password);
  methodLayout->addLayout(relay);
  TChoiceTabStop::Install(method);
  emailLayout->addWidget(method);
  emailLayout->addStretch(1);
  tabs->addTab(email, tr("Email Settings"));

  // Tab "Remove Notice"
  auto* notice = new QWidget(tabs);
  auto* noticeLayout = new QVBoxLayout(notice);
  m_removeText = new QPlainTextEdit(notice);
  m_removeText->setObjectName(QStringLiteral("RemoveText"));
  m_removeText->setPlainText(BuiltInRemoveNotice());
  // Tab moves on to the next control instead of typing a tab character into the notice.
  m_removeText->setTabChangesFocus(true);
  ShowFocusFrame(m_removeText);
  m_includeNotice = new QCheckBox(tr("Include \"Remove\" notice at bottom of release"), notice);
  m_includeNotice->setObjectName(QStringLiteral("IncludeNotice"));
  noticeLayout->addWidget(m_removeText, 1);
  noticeLayout->addWidget(m_includeNotice);
  tabs->addTab(notice, tr("Remove Notice"));

  // Tab "Signing"
  m_tabs = tabs;
  m_signing = new TSigningTab(tabs);
  tabs->addTab(m_signing, tr("Signing"));

  auto* buttons = new QDialogButtonBox(this);
  auto* save = buttons->addButton(tr("&Save"), QDialogButtonBox::AcceptRole);
  save->setObjectName(QStringLiteral("btSave"));
  auto* cancel = buttons->addButton(tr("&Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("btCancel"));
  layout->addWidget(buttons);
  connect(save, &QPushButton::clicked, this, &TPrefForm::SavePreferences);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // Connected to clicked and activated, which fire only on user action, so the setChecked and
  // setCurrentIndex calls in ShowValues neither rerun the rules nor mark the security as chosen.
  // textChanged, by contrast, also fires on setText.
  connect(m_rbDns, &QRadioButton::clicked, this, &TPrefForm::ApplyEnablingRules);
  connect(m_rbLocalSmtp, &QRadioButton::clicked, this, &TPrefForm::ApplyEnablingRules);
  connect(m_serverAut, &QCheckBox::clicked, this, &TPrefForm::ApplyEnablingRules);
  connect(m_smtpPort, &QLineEdit::textChanged, this, &TPrefForm::PortChanged);
  connect(m_security, &QComboBox::activated, this, [this] { m_securityChosen = true; });
  // Sets the initial state: delivery via the recipient's server is checked, so all relay fields
  // start greyed.
  ApplyEnablingRules();
}

// Example: typing 465 with the security never picked selects SSL/TLS; after the user picks from
// the list, later port edits leave it alone.
void TPrefForm::PortChanged() {
  if (m_securityChosen) return;
  m_security->setCurrentIndex(m_security->findData(static_cast<int>(DefaultSmtpSecurity(m_smtpPort->text()))));
}

// Only a show the program asks for (show or exec) reloads the stored preferences. Restoring a
// minimised dialog keeps unsaved edits, while reopening after Cancel discards them.
void TPrefForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) LoadPreferences();
}

// The account fields need both the local SMTP method and the authentication box; captions are
// disabled with their controls so the whole row greys.
void TPrefForm::ApplyEnablingRules() {
  const bool relay = m_rbLocalSmtp->isChecked();
  const bool account = relay && m_serverAut->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(m_smtpHost), static_cast<QWidget*>(m_smtpHostCaption),
                     static_cast<QWidget*>(m_smtpPort), static_cast<QWidget*>(m_smtpPortCaption),
                     static_cast<QWidget*>(m_security), static_cast<QWidget*>(m_securityCaption),
                     static_cast<QWidget*>(m_serverAut)})
    w->setEnabled(relay);
  for (QWidget* w : {static_cast<QWidget*>(m_accountName),
                     static_cast<QWidget*>(m_accountNameCaption),
                     static_cast<QWidget*>(m_password), static_cast<QWidget*>(m_passwordCaption)})
    w->setEnabled(account);
}

void TPrefForm::LoadPreferences() {
  // Starting from the controls' current values lets any field the store does not set keep what the
  // dialog shows. A false return leaves the controls untouched; an exception still shows what was
  // read before it and is then passed on.
  TPreferences values = Values();
  try {
    if (!m_store.Load(values)) return;
  } catch (...) {
    ShowValues(values);  // what was read before the refusal
    throw;
  }
  ShowValues(values);
}

void TPrefForm::ShowValues(const TPreferences& p) {
  m_connections->setValue(p.connections);
  m_timeOut->setValue(p.timeOutSeconds);
  m_includeNotice->setChecked(p.includeNotice);
  m_removeText->setPlainText(p.removeText);
  m_returnEmail->setText(p.returnEmail);
  m_smtpHost->setText(p.smtpHost);
  // setText fires PortChanged, which may move the security to the port's default; setting the
  // stored security afterwards makes the stored choice win.
  m_smtpPort->setText(p.smtpPort);
  m_security->setCurrentIndex(m_security->findData(static_cast<int>(p.smtpSecurity)));
  // Example: port 587 with STARTTLS stored matches the port's default, so the security keeps
  // following the port; port 587 with None stored is pinned.
  m_securityChosen = p.smtpSecurity != DefaultSmtpSecurity(p.smtpPort);
  m_serverAut->setChecked(p.authentication);
  m_accountName->setText(p.accountName);
  m_password->setText(p.password);
  (p.directDelivery ? m_rbDns : m_rbLocalSmtp)->setChecked(true);
  // Needed here because the setChecked calls above do not emit clicked.
  ApplyEnablingRules();
  m_signing->ShowValues(p);
}

void TPrefForm::SavePreferences() {
  const TPreferences values = Values();
  // On a refusal the message is shown and the dialog stays open with the edits intact; the signing
  // check runs only after this one passes.
  const QString refusal = PreferencesRefusal(values);
  if (!refusal.isEmpty()) {
    Prompt().Message(refusal);
    return;
  }
  // DKIM: the three together or none, and a key that can sign.
  const QString signing = m_signing->Refusal();
  if (!signing.isEmpty()) {
    m_tabs->setCurrentWidget(m_signing);
    Prompt().Message(signing);
    return;
  }
  // Reached only when both checks pass; PreferencesSaved goes out before accept closes the dialog.
  m_store.Save(values);
  emit PreferencesSaved();
  accept();
}

int TPrefForm::ExecEmailSettings() {
  // Index 0 is the email tab, the first one added.
  m_tabs->setCurrentIndex(0);
  return exec();
}

int TPrefForm::ExecSigning() {
  m_tabs->setCurrentWidget(m_signing);
  return exec();
}

TPreferences TPrefForm::Values() const {
  TPreferences p;
  p.connections = m_connections->value();
  p.timeOutSeconds = m_timeOut->value();
  p.returnEmail = m_returnEmail->text();
  p.directDelivery = m_rbDns->isChecked();
  p.smtpHost = m_smtpHost->text();
  p.smtpPort = m_smtpPort->text();
  p.smtpSecurity = static_cast<TSmtpSecurity>(m_security->currentData().toInt());
  p.authentication = m_serverAut->isChecked();
  p.accountName = m_accountName->text();
  p.password = m_password->text();
  p.includeNotice = m_includeNotice->isChecked();
  p.removeText = m_removeText->toPlainText();
  // The signing tab writes its own fields into p.
  m_signing->TakeValues(p);
  return p;
}

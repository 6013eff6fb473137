#include "app/PreferencesDialog.h"

#include <QCheckBox>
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

#include "base/EmailPattern.h"
#include "base/Prompt.h"
#include "base/SettingsStore.h"
#include "storage/container/StreamContainer.h"

namespace {

const QString kPreferences = QStringLiteral("Preferences");
const QString kSendingMethod = QStringLiteral("Sending Method");

// Memo text as lines: line breaks are CR LF or LF, and a break at the very end ends the last
// line rather than starting an empty one.
QString TextFromStored(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text;
}

// Each line followed by CR LF.
QString StoredFromText(const QString& text) {
  QString stored;
  for (const QString& line : text.split(QLatin1Char('\n'))) stored += line + QLatin1String("\r\n");
  return stored;
}

}  // namespace

QString TPrefForm::BuiltInRemoveNotice() {
  return QStringLiteral(
      "REMOVE INFORMATION:\n"
      "\n"
      "This Press Release is being sent to a handful of targeted \n"
      "media contacts who we felt were most appropriate to receive \n"
      "it. If you would like us to remove your email address from our \n"
      "list of occasional press releases, simply reply with the word \n"
      "\"remove\" in the subject line. You will never again receive a \n"
      "press release from us.");
}

QLabel* TPrefForm::Caption(const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text, this);
  label->setBuddy(buddy);
  return label;
}

TPrefForm::TPrefForm(TSettingsStore& mainStore, QWidget* parent)
    : QDialog(parent), m_mainStore(mainStore) {
  setObjectName(QStringLiteral("PrefForm"));
  setWindowTitle(tr("Preferences"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* tabs = new QTabWidget(this);
  layout->addWidget(tabs);

  // Tab "Email Settings"
  auto* email = new QWidget(tabs);
  auto* emailLayout = new QVBoxLayout(email);
  auto* top = new QFormLayout;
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
  m_smtpPort = new QLineEdit(QStringLiteral("25"), method);
  m_smtpPort->setObjectName(QStringLiteral("edSmtpPort"));
  m_serverAut = new QCheckBox(tr("My server requires authetication"), method);
  m_serverAut->setObjectName(QStringLiteral("cbServerAut"));
  m_accountName = new QLineEdit(method);
  m_accountName->setObjectName(QStringLiteral("edAccountName"));
  m_password = new QLineEdit(method);
  m_password->setObjectName(QStringLiteral("edPassword"));
  m_password->setEchoMode(QLineEdit::Password);
  m_smtpHostCaption = Caption(tr("Local SMTP server"), m_smtpHost);
  m_smtpPortCaption = Caption(tr("SMTP port"), m_smtpPort);
  m_accountNameCaption = Caption(tr("Account name"), m_accountName);
  m_passwordCaption = Caption(tr("Password"), m_password);
  relay->addRow(m_smtpHostCaption, m_smtpHost);
  relay->addRow(m_smtpPortCaption, m_smtpPort);
  relay->addRow(m_serverAut);
  relay->addRow(m_accountNameCaption, m_accountName);
  relay->addRow(m_passwordCaption, m_password);
  methodLayout->addLayout(relay);
  emailLayout->addWidget(method);
  emailLayout->addStretch(1);
  tabs->addTab(email, tr("Email Settings"));

  // Tab "Remove Notice"
  auto* notice = new QWidget(tabs);
  auto* noticeLayout = new QVBoxLayout(notice);
  m_removeText = new QPlainTextEdit(notice);
  m_removeText->setObjectName(QStringLiteral("RemoveText"));
  m_removeText->setPlainText(BuiltInRemoveNotice());
  m_includeNotice = new QCheckBox(tr("Include \"Remove\" notice at bottom of release"), notice);
  m_includeNotice->setObjectName(QStringLiteral("IncludeNotice"));
  noticeLayout->addWidget(m_removeText, 1);
  noticeLayout->addWidget(m_includeNotice);
  tabs->addTab(notice, tr("Remove Notice"));

  auto* buttons = new QDialogButtonBox(this);
  auto* save = buttons->addButton(tr("&Save"), QDialogButtonBox::AcceptRole);
  save->setObjectName(QStringLiteral("btSave"));
  auto* cancel = buttons->addButton(tr("&Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("btCancel"));
  layout->addWidget(buttons);
  connect(save, &QPushButton::clicked, this, &TPrefForm::SavePreferences);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  connect(m_rbDns, &QRadioButton::clicked, this, &TPrefForm::ApplyEnablingRules);
  connect(m_rbLocalSmtp, &QRadioButton::clicked, this, &TPrefForm::ApplyEnablingRules);
  connect(m_serverAut, &QCheckBox::clicked, this, &TPrefForm::ApplyEnablingRules);
  ApplyEnablingRules();
}

void TPrefForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) LoadPreferences();
}

void TPrefForm::ApplyEnablingRules() {
  const bool relay = m_rbLocalSmtp->isChecked();
  const bool account = relay && m_serverAut->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(m_smtpHost), static_cast<QWidget*>(m_smtpHostCaption),
                     static_cast<QWidget*>(m_smtpPort), static_cast<QWidget*>(m_smtpPortCaption),
                     static_cast<QWidget*>(m_serverAut)})
    w->setEnabled(relay);
  for (QWidget* w : {static_cast<QWidget*>(m_accountName),
                     static_cast<QWidget*>(m_accountNameCaption),
                     static_cast<QWidget*>(m_password), static_cast<QWidget*>(m_passwordCaption)})
    w->setEnabled(account);
}

void TPrefForm::LoadPreferences() {
  TSettingsStore store;
  TSettingsAccess access(store);
  if (!access.IsOpen()) return;
  m_connections->setValue(store.ReadInteger(kPreferences, QStringLiteral("Connections"), 10));
  m_timeOut->setValue(store.ReadInteger(kPreferences, QStringLiteral("TimeOut"), 30));
  m_includeNotice->setChecked(store.ReadBool(kPreferences, QStringLiteral("IncludeNotice"), true));

  const QString current = m_removeText->toPlainText();
  const QString stored = TextFromStored(
      store.ReadString(kPreferences, QStringLiteral("RemoveText"), current));
  m_removeText->setPlainText(stored.trimmed().isEmpty() ? current : stored);

  m_returnEmail->setText(store.ReadString(kPreferences, QStringLiteral("ReturnEmail"), QString()));
  m_smtpHost->setText(store.ReadString(kSendingMethod, QStringLiteral("LocalSmtpHost"), QString()));
  m_smtpPort->setText(
      store.ReadString(kSendingMethod, QStringLiteral("LocalSmtpPort"), QStringLiteral("25")));
  m_serverAut->setChecked(
      store.ReadBool(kSendingMethod, QStringLiteral("AuthenticationType"), false));
  m_accountName->setText(
      store.ReadString(kSendingMethod, QStringLiteral("AccountName"), QString()));

  // A password that does not unscramble refuses here; the controls read so far keep their values.
  const QByteArray scrambled = store.ReadBytes(kSendingMethod, QStringLiteral("Account"));
  m_password->setText(QString::fromLatin1(
      UnscrambleText(kPasswordKey, std::string(scrambled.constData(), scrambled.size()))));

  const bool direct =
      store.ReadString(kSendingMethod, QStringLiteral("RemoteSmtpServer"), QStringLiteral("1")) ==
      QLatin1String("1");
  (direct ? m_rbDns : m_rbLocalSmtp)->setChecked(true);
  ApplyEnablingRules();
}

void TPrefForm::SavePreferences() {
  const QString returnEmail = m_returnEmail->text();
  if (!returnEmail.trimmed().isEmpty() && !ContainsEmailAddress(returnEmail)) {
    Prompt().Message(tr("Incorrect Return E-mail address"));
    return;
  }
  if (m_serverAut->isChecked() &&
      (m_accountName->text().trimmed().isEmpty() || m_password->text().trimmed().isEmpty())) {
    Prompt().Message(tr("Please enter your account name and password for logging onto this server."));
    return;
  }
  {
    TSettingsAccess access(m_mainStore);
    if (access.IsOpen()) {
      TSettingsStore& store = m_mainStore;
      store.WriteInteger(kPreferences, QStringLiteral("Connections"), m_connections->value());
      store.WriteInteger(kPreferences, QStringLiteral("TimeOut"), m_timeOut->value());
      store.WriteString(kPreferences, QStringLiteral("RemoveText"),
                        StoredFromText(m_removeText->toPlainText()));
      store.WriteBool(kPreferences, QStringLiteral("IncludeNotice"), m_includeNotice->isChecked());
      store.WriteString(kPreferences, QStringLiteral("ReturnEmail"), returnEmail);
      store.WriteString(kSendingMethod, QStringLiteral("LocalSmtpHost"), m_smtpHost->text());
      store.WriteString(kSendingMethod, QStringLiteral("LocalSmtpPort"), m_smtpPort->text());
      store.WriteString(kSendingMethod, QStringLiteral("RemoteSmtpServer"),
                        m_rbDns->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
      store.WriteBool(kSendingMethod, QStringLiteral("AuthenticationType"),
                      m_serverAut->isChecked());
      store.WriteString(kSendingMethod, QStringLiteral("AccountName"), m_accountName->text());
      const std::string scrambled = ScrambleText(kPasswordKey, m_password->text().toLatin1().toStdString());
      store.WriteBytes(kSendingMethod, QStringLiteral("Account"),
                       QByteArray(scrambled.data(), static_cast<qsizetype>(scrambled.size())));
    }
  }
  emit PreferencesSaved();
  accept();
}

TPreferences TPrefForm::Values() const {
  TPreferences p;
  p.connections = m_connections->value();
  p.timeOutSeconds = m_timeOut->value();
  p.returnEmail = m_returnEmail->text();
  p.directDelivery = m_rbDns->isChecked();
  p.smtpHost = m_smtpHost->text();
  p.smtpPort = m_smtpPort->text();
  p.authentication = m_serverAut->isChecked();
  p.accountName = m_accountName->text();
  p.password = m_password->text();
  p.includeNotice = m_includeNotice->isChecked();
  p.removeText = m_removeText->toPlainText();
  return p;
}

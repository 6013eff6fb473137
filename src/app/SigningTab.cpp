/*
 * Edits the three DKIM settings of the preferences and shows below them either the DNS TXT record
 * they imply or why they cannot be used. ShowValues fills the edits and TakeValues copies them
 * back. Every text change calls UpdateRecord, which builds a signer through
 * TDkimSigner::FromSettings and derives the caption and record from it. Refusal runs the same
 * construction and returns only the EDkimError text, so the dialog can block storing what
 * UpdateRecord already reports.
 */
#include "app/SigningTab.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Prompt.h"

// Each QString goes through toLatin1, so characters outside Latin-1 do not reach the signer's
// std::string settings unchanged.
TDkimSettings DkimSettingsOf(const TPreferences& p) {
  return {p.dkimDomain.toLatin1().toStdString(), p.dkimSelector.toLatin1().toStdString(),
          p.dkimKeyFile.toLatin1().toStdString()};
}

TSigningTab::TSigningTab(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SigningTab"));
  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel(tr("Messages sent straight to the recipients' mail servers are signed with DKIM "
                             "when a domain, a selector and a private key file are set. Leave all three "
                             "empty to send unsigned messages."),
                          this);
  note->setWordWrap(true);
  layout->addWidget(note);

  auto* form = new QFormLayout;
  m_domain = new QLineEdit(this);
  m_domain->setObjectName(QStringLiteral("edDkimDomain"));
  m_selector = new QLineEdit(this);
  m_selector->setObjectName(QStringLiteral("edDkimSelector"));
  m_keyFile = new QLineEdit(this);
  m_keyFile->setObjectName(QStringLiteral("edDkimKeyFile"));
  m_browse = new QPushButton(tr("&Browse..."), this);
  m_browse->setObjectName(QStringLiteral("btDkimBrowse"));
  auto* keyRow = new QHBoxLayout;
  keyRow->addWidget(m_keyFile, 1);
  keyRow->addWidget(m_browse);
  // Each caption becomes the buddy of its edit, so its & mnemonic (Alt+D, Alt+E, Alt+K) moves the
  // focus to that edit.
  auto caption = [this](const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text, this);
    label->setBuddy(buddy);
    return label;
  };
  form->addRow(caption(tr("&Domain:"), m_domain), m_domain);
  form->addRow(caption(tr("S&elector:"), m_selector), m_selector);
  form->addRow(caption(tr("Private &key file:"), m_keyFile), keyRow);
  layout->addLayout(form);

  m_recordCaption = new QLabel(this);
  m_recordCaption->setObjectName(QStringLiteral("lbDkimRecord"));
  m_recordCaption->setWordWrap(true);
  m_record = new QLineEdit(this);
  m_record->setObjectName(QStringLiteral("edDkimRecord"));
  m_record->setReadOnly(true);
  layout->addWidget(m_recordCaption);
  layout->addWidget(m_record);
  layout->addStretch(1);

  connect(m_browse, &QPushButton::clicked, this, &TSigningTab::ChooseKeyFile);
  for (QLineEdit* edit : {m_domain, m_selector, m_keyFile})
    connect(edit, &QLineEdit::textChanged, this, &TSigningTab::UpdateRecord);
  // Sets the caption and record once before any text has changed.
  UpdateRecord();
}

void TSigningTab::ShowValues(const TPreferences& p) {
  m_domain->setText(p.dkimDomain);
  m_selector->setText(p.dkimSelector);
  m_keyFile->setText(p.dkimKeyFile);
  // setText emits textChanged only for an edit whose text actually changes. This call also covers
  // values identical to what is already shown.
  UpdateRecord();
}

void TSigningTab::TakeValues(TPreferences& p) const {
  p.dkimDomain = m_domain->text();
  p.dkimSelector = m_selector->text();
  p.dkimKeyFile = m_keyFile->text();
}

// Builds a signer only to see whether it throws, and drops it. An exception other than EDkimError
// passes on to the caller.
QString TSigningTab::Refusal() const {
  TPreferences p;
  TakeValues(p);
  try {
    TDkimSigner::FromSettings(DkimSettingsOf(p));
  } catch (const EDkimError& error) {
    return QString::fromLatin1(error.what());
  }
  return {};
}

QString TSigningTab::DnsRecord() const { return m_record->text(); }

QString TSigningTab::RecordCaption() const { return m_recordCaption->text(); }

void TSigningTab::ChooseKeyFile() {
  const QFileInfo current(m_keyFile->text().trimmed());
  // An empty path opens the dialog in the home folder. Otherwise it opens in the folder of the
  // current path, which is resolved against the working directory when relative.
  const QString folder = m_keyFile->text().trimmed().isEmpty() ? QDir::homePath() : current.absolutePath();
  const QString file = Prompt().OpenFileName(tr("DKIM Private Key File"), folder,
                                             tr("Private keys (*.pem *.key);;All files (*)"));
  // A cancelled dialog gives an empty name, which leaves the current path in place.
  if (!file.isEmpty()) m_keyFile->setText(file);
}

// The signer reads the key here as it will before a mailing, so what the line shows is what
// sending will meet.
void TSigningTab::UpdateRecord() {
  TPreferences p;
  TakeValues(p);
  std::shared_ptr<const TDkimSigner> signer;
  QString problem;
  try {
    signer = TDkimSigner::FromSettings(DkimSettingsOf(p));
  } catch (const EDkimError& error) {
    problem = QString::fromLatin1(error.what());
  }
  if (signer) {
    const QString domain = QString::fromLatin1(signer->Domain().c_str());
    m_recordCaption->setText(tr("Publish this TXT record in the DNS of %1:").arg(domain));
    // For selector "s1" and domain "example.org" this gives s1._domainkey.example.org TXT
    // "v=DKIM1; k=rsa; p=<key>".
    m_record->setText(QString::fromLatin1(signer->Selector().c_str()) + QStringLiteral("._domainkey.") +
                      domain + QStringLiteral(" TXT \"v=DKIM1; k=rsa; p=") +
                      QString::fromLatin1(signer->PublicKey().c_str()) + QStringLiteral("\""));
  } else {
    // A null signer with no exception text means FromSettings returned nothing without throwing,
    // and that case reads as signing being off.
    m_recordCaption->setText(problem.isEmpty() ? tr("Signing is off: messages go out unsigned.") : problem);
    m_record->clear();
  }
  // Greyed out whenever there is no signer, so the empty line reads as inactive.
  m_record->setEnabled(signer != nullptr);
}

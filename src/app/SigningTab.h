// TSigningTab: the Preferences dialog's "Signing" tab: the DKIM domain, selector and private key
// file with which direct delivery signs its messages (all three empty, the default: messages go
// unsigned), and the DNS TXT record the domain must publish so that receivers can check the
// signatures. The check of the three is the signer's own (TDkimSigner::FromSettings), the one
// the mailing makes before it sends.
#pragma once

#include <QWidget>

#include "base/Preferences.h"
#include "delivery/DkimSigner.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The DKIM settings of a set of preferences, as the signer takes them (Latin-1).
TDkimSettings DkimSettingsOf(const TPreferences& preferences);

class TSigningTab : public QWidget {
  Q_OBJECT
public:
  explicit TSigningTab(QWidget* parent = nullptr);

  void ShowValues(const TPreferences& preferences);
  void TakeValues(TPreferences& preferences) const;
  // Why the three values cannot be stored (the signer's message), or an empty text.
  QString Refusal() const;
  // The record to publish, "<selector>._domainkey.<domain> TXT "v=DKIM1; k=rsa; p=<key>"", or
  // an empty text while the values are empty or unusable.
  QString DnsRecord() const;
  // What the line above the record says: signing is off, the record to publish, or why the
  // values cannot be used.
  QString RecordCaption() const;

private:
  void ChooseKeyFile();
  void UpdateRecord();

  QLineEdit* m_domain;
  QLineEdit* m_selector;
  QLineEdit* m_keyFile;
  QPushButton* m_browse;
  QLabel* m_recordCaption;
  QLineEdit* m_record;
};

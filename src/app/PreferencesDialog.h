// TPrefForm: the Preferences dialog: sending preferences, the remove notice and the DKIM
// signing of direct delivery (its "Signing" tab is TSigningTab, SigningTab.h). Its controls
// are the program's live copy of the preferences: they are loaded through the preferences store
// at start and whenever the dialog is shown, and every reader takes the preferences from them
// (Values()). The dialog shows and edits; the store reads and writes the settings.
#pragma once

#include <QDialog>

#include "base/Preferences.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TPreferencesStore;
class TSigningTab;

class TPrefForm : public QDialog {
  Q_OBJECT
public:
  explicit TPrefForm(TPreferencesStore& store, QWidget* parent = nullptr);

  // Reads the stored preferences into the controls (also run once at start without showing).
  void LoadPreferences();
  // Validates, writes the controls to the store and closes with OK; stays open on a refusal.
  void SavePreferences();
  // The preferences as the controls hold them.
  TPreferences Values() const;
  // Opens the dialog on the tab with what a mailing found missing or unusable: the e-mail
  // settings (return address, server) or the signing values.
  int ExecEmailSettings();
  int ExecSigning();

signals:
  void PreferencesSaved();

protected:
  void showEvent(QShowEvent* event) override;

private:
  void ShowValues(const TPreferences& preferences);
  void ApplyEnablingRules();
  // While the user has not chosen the security by hand, it follows the port (STARTTLS for 587,
  // SSL/TLS for 465, None otherwise).
  void PortChanged();
  QLabel* Caption(const QString& text, QWidget* buddy);

  TPreferencesStore& m_store;
  QSpinBox* m_connections;
  QSpinBox* m_timeOut;
  QLineEdit* m_returnEmail;
  QRadioButton* m_rbDns;
  QRadioButton* m_rbLocalSmtp;
  QLineEdit* m_smtpHost;
  QLineEdit* m_smtpPort;
  QComboBox* m_security;
  bool m_securityChosen = false;  // the user picked the security, or the stored one differs from the port's
  QCheckBox* m_serverAut;
  QLineEdit* m_accountName;
  QLineEdit* m_password;
  QPlainTextEdit* m_removeText;
  QCheckBox* m_includeNotice;
  QLabel* m_smtpHostCaption;
  QLabel* m_smtpPortCaption;
  QLabel* m_securityCaption;
  QLabel* m_accountNameCaption;
  QLabel* m_passwordCaption;
  QTabWidget* m_tabs;
  TSigningTab* m_signing;
};

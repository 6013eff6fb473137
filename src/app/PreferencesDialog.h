// The Preferences dialog: sending preferences and the remove notice. Its controls are the
// program's live copy of the preferences: they are loaded from the settings store at start and
// whenever the dialog is shown, and every reader takes the preferences from them (Values()).
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TSettingsStore;

// What the rest of the program reads of the preferences, taken from the controls.
struct TPreferences {
  int connections = 10;
  int timeOutSeconds = 30;
  QString returnEmail;
  bool directDelivery = true;
  QString smtpHost;
  QString smtpPort;
  bool authentication = false;
  QString accountName;
  QString password;
  bool includeNotice = true;
  QString removeText;
};

// The password of the user's SMTP server is kept scrambled with this key.
inline constexpr const char* kPasswordKey = "R73-Kw8dPa";

class TPrefForm : public QDialog {
  Q_OBJECT
public:
  // `mainStore` is the main window's store object, used by Save.
  explicit TPrefForm(TSettingsStore& mainStore, QWidget* parent = nullptr);

  static QString BuiltInRemoveNotice();

  // Reads the stored preferences into the controls (also run once at start without showing).
  void LoadPreferences();
  // Validates, writes the controls to the store and closes with OK; stays open on a refusal.
  void SavePreferences();
  TPreferences Values() const;

signals:
  void PreferencesSaved();

protected:
  void showEvent(QShowEvent* event) override;

private:
  void ApplyEnablingRules();
  QLabel* Caption(const QString& text, QWidget* buddy);

  TSettingsStore& m_mainStore;
  QSpinBox* m_connections;
  QSpinBox* m_timeOut;
  QLineEdit* m_returnEmail;
  QRadioButton* m_rbDns;
  QRadioButton* m_rbLocalSmtp;
  QLineEdit* m_smtpHost;
  QLineEdit* m_smtpPort;
  QCheckBox* m_serverAut;
  QLineEdit* m_accountName;
  QLineEdit* m_password;
  QPlainTextEdit* m_removeText;
  QCheckBox* m_includeNotice;
  QLabel* m_smtpHostCaption;
  QLabel* m_smtpPortCaption;
  QLabel* m_accountNameCaption;
  QLabel* m_passwordCaption;
};

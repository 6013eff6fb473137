// TPreferences: the sending preferences and the remove notice as the rest of the program reads
// them (the release assembly, the mailing session, direct and relay delivery), with the rules a
// set of preferences must meet before it is stored.
#pragma once

#include <QString>
#include <optional>

// How the connection to the user's own SMTP server is protected: not at all, by STARTTLS after
// the greeting, or by TLS from the first byte (SMTPS).
enum class TSmtpSecurity { None, StartTls, SslTls };

struct TPreferences {
  int connections = 10;
  int timeOutSeconds = 30;
  QString returnEmail;
  bool directDelivery = true;  // false: relay delivery through the user's own SMTP server
  QString smtpHost;
  QString smtpPort = QStringLiteral("25");
  bool authentication = false;
  QString accountName;
  QString password;
  TSmtpSecurity smtpSecurity = TSmtpSecurity::None;
  bool includeNotice = true;
  QString removeText;  // lines separated by "\n"
  // DKIM signing of the messages of direct delivery; all three empty: messages go unsigned.
  QString dkimDomain;
  QString dkimSelector;
  QString dkimKeyFile;  // PEM file with the RSA private key
};

// The built-in remove notice: eight lines, lines 3 to 7 ending in a blank.
QString BuiltInRemoveNotice();

// The names of the security choices as shown and stored: "None", "STARTTLS", "SSL/TLS".
QString SmtpSecurityName(TSmtpSecurity security);
// The choice of a stored name (compared without regard to case); nullopt for any other text.
std::optional<TSmtpSecurity> SmtpSecurityFromName(const QString& name);
// The choice that fits a port when the user has made none: STARTTLS for 587 (submission),
// SSL/TLS for 465 (submissions), None for any other port text.
TSmtpSecurity DefaultSmtpSecurity(const QString& port);

// Why the preferences cannot be stored as they are (the message to show), or an empty text:
// a return address that is not blank must contain an e-mail address; authentication needs an
// account name and a password that are not blank.
QString PreferencesRefusal(const TPreferences& preferences);

// TPreferences: the sending preferences and the remove notice as the rest of the program reads
// them (the release assembly, the mailing session, direct and relay delivery), with the rules a
// set of preferences must meet before it is stored.
#pragma once

#include <QString>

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
  bool includeNotice = true;
  QString removeText;  // lines separated by "\n"
  // DKIM signing of the messages of direct delivery; all three empty: messages go unsigned.
  QString dkimDomain;
  QString dkimSelector;
  QString dkimKeyFile;  // PEM file with the RSA private key
};

// The built-in remove notice: eight lines, lines 3 to 7 ending in a blank.
QString BuiltInRemoveNotice();

// Why the preferences cannot be stored as they are (the message to show), or an empty text:
// a return address that is not blank must contain an e-mail address; authentication needs an
// account name and a password that are not blank.
QString PreferencesRefusal(const TPreferences& preferences);

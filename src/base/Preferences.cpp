/*
 * Holds the preference rules that need no widgets and no store: the built-in remove notice, the
 * conversion between security choices and their stored names, the default security for a port, and
 * the check run before preferences are stored. PreferencesStore reads and writes through these
 * names, and the dialog refuses to save while PreferencesRefusal returns text.
 */
#include "base/Preferences.h"

#include <QCoreApplication>

#include "base/EmailPattern.h"

QString BuiltInRemoveNotice() {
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

QString SmtpSecurityName(TSmtpSecurity security) {
  // TSmtpSecurity::None breaks out of the switch to the shared return below, so any value the
  // cases do not name also gets "None".
  switch (security) {
    case TSmtpSecurity::StartTls: return QStringLiteral("STARTTLS");
    case TSmtpSecurity::SslTls: return QStringLiteral("SSL/TLS");
    case TSmtpSecurity::None: break;
  }
  return QStringLiteral("None");
}

std::optional<TSmtpSecurity> SmtpSecurityFromName(const QString& name) {
  // Both sides are compared after trimming the stored text and without regard to case, so "
  // starttls " gives StartTls while "TLS" gives nullopt.
  for (TSmtpSecurity security : {TSmtpSecurity::None, TSmtpSecurity::StartTls, TSmtpSecurity::SslTls})
    if (name.trimmed().compare(SmtpSecurityName(security), Qt::CaseInsensitive) == 0) return security;
  return std::nullopt;
}

TSmtpSecurity DefaultSmtpSecurity(const QString& port) {
  bool ok = false;
  // A port that is not a whole number, such as "smtp" or an empty text, fails toInt and gets None;
  // " 587 " parses to 587 and gets StartTls.
  const int number = port.trimmed().toInt(&ok);
  if (ok && number == 587) return TSmtpSecurity::StartTls;
  if (ok && number == 465) return TSmtpSecurity::SslTls;
  return TSmtpSecurity::None;
}

QString PreferencesRefusal(const TPreferences& p) {
  // The checks run in this order and only the first refusal is returned. A return address of only
  // spaces counts as blank and passes.
  if (!p.returnEmail.trimmed().isEmpty() && !ContainsEmailAddress(p.returnEmail))
    return QCoreApplication::translate("TPrefForm", "Incorrect Return E-mail address");
  if (p.authentication && (p.accountName.trimmed().isEmpty() || p.password.trimmed().isEmpty()))
    return QCoreApplication::translate(
        "TPrefForm", "Please enter your account name and password for logging onto this server.");
  return {};
}

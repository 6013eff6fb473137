/*
 * Reads and writes TPreferences as named values in three sections of the settings store. Load
 * opens a store object of its own for the length of the call; Save writes through the main
 * window's object. Both go through TSettingsAccess, so each store is closed again on the way out.
 * The remove notice is held as lines joined by LF and is converted on each crossing. The password
 * is written to the keyring first, and the scrambled "Account" value is the fallback.
 */
#include "base/PreferencesStore.h"

#include <QStringList>

#include "base/PasswordKeyring.h"
#include "base/SettingsAccess.h"
#include "base/SettingsStore.h"
#include "storage/container/StreamContainer.h"

namespace {

const QString kPreferences = QStringLiteral("Preferences");
const QString kSendingMethod = QStringLiteral("Sending Method");
const QString kDkim = QStringLiteral("DKIM");

// Stored text as lines: line breaks are CR LF or LF, and a break at the very end ends the last
// line rather than starting an empty one.
QString TextFromStored(QString text) {
  // Both CR LF and a lone CR become LF, and one trailing break is dropped, so "a\r\nb\r\n" gives
  // "a\nb".
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text;
}

// Each line followed by CR LF.
QString StoredFromText(const QString& text) {
  QString stored;
  // "a\nb" is stored as "a\r\nb\r\n", which TextFromStored turns back into "a\nb"; an empty notice
  // is stored as a single "\r\n".
  for (const QString& line : text.split(QLatin1Char('\n'))) stored += line + QLatin1String("\r\n");
  return stored;
}

}  // namespace

TPreferencesStore::TPreferencesStore(TSettingsStore& mainStore) : m_mainStore(mainStore) {}

bool TPreferencesStore::Load(TPreferences& p) const {
  TSettingsStore store;
  TSettingsAccess access(store);
  if (!access.IsOpen()) return false;
  p.connections = store.ReadInteger(kPreferences, QStringLiteral("Connections"), 10);
  p.timeOutSeconds = store.ReadInteger(kPreferences, QStringLiteral("TimeOut"), 30);
  p.includeNotice = store.ReadBool(kPreferences, QStringLiteral("IncludeNotice"), true);
  // The notice already in `p` serves as the default, and a stored notice that is blank after
  // trimming leaves that notice in place.
  const QString notice =
      TextFromStored(store.ReadString(kPreferences, QStringLiteral("RemoveText"), p.removeText));
  if (!notice.trimmed().isEmpty()) p.removeText = notice;
  p.returnEmail = store.ReadString(kPreferences, QStringLiteral("ReturnEmail"), QString());
  p.dkimDomain = store.ReadString(kDkim, QStringLiteral("Domain"), QString());
  p.dkimSelector = store.ReadString(kDkim, QStringLiteral("Selector"), QString());
  p.dkimKeyFile = store.ReadString(kDkim, QStringLiteral("KeyFile"), QString());
  p.smtpHost = store.ReadString(kSendingMethod, QStringLiteral("LocalSmtpHost"), QString());
  p.smtpPort = store.ReadString(kSendingMethod, QStringLiteral("LocalSmtpPort"), QStringLiteral("25"));
  p.authentication = store.ReadBool(kSendingMethod, QStringLiteral("AuthenticationType"), false);
  p.accountName = store.ReadString(kSendingMethod, QStringLiteral("AccountName"), QString());
  // A password that does not unscramble refuses here; the values read so far stay read.
  const QByteArray scrambled = store.ReadBytes(kSendingMethod, QStringLiteral("Account"));
  // A scrambled value in "Account" takes precedence, so the keyring is asked, and may make the
  // caller wait, only when "Account" is empty.
  if (!scrambled.isEmpty()) {
    p.password = QString::fromLatin1(
        UnscrambleText(kPasswordKey, std::string(scrambled.constData(), size_t(scrambled.size()))));
  } else {
    const TPasswordKeyring::TRead kept = TPasswordKeyring::Read();
    p.password = kept.answer == TPasswordKeyring::TAnswer::Found ? kept.password : QString();
  }
  // Only the exact text "1" means direct delivery; any other stored text selects relay delivery.
  p.directDelivery = store.ReadString(kSendingMethod, QStringLiteral("RemoteSmtpServer"),
                                      QStringLiteral("1")) == QLatin1String("1");
  // The port is read before this line so that the fallback can use it: no "Security" value with a
  // stored port of 465 gives SslTls.
  p.smtpSecurity = SmtpSecurityFromName(store.ReadString(kSendingMethod, QStringLiteral("Security"), QString()))
                       .value_or(DefaultSmtpSecurity(p.smtpPort));
  return true;
}

TPreferences TPreferencesStore::Stored() const {
  TPreferences p;
  // The built-in notice is set before Load, so a missing or blank stored notice leaves it in
  // place; if the store cannot be opened, the defaults come back unchanged.
  p.removeText = BuiltInRemoveNotice();
  Load(p);
  return p;
}

bool TPreferencesStore::Save(const TPreferences& p) {
  TSettingsAccess access(m_mainStore);
  if (!access.IsOpen()) return false;
  TSettingsStore& store = m_mainStore;
  store.WriteInteger(kPreferences, QStringLiteral("Connections"), p.connections);
  store.WriteInteger(kPreferences, QStringLiteral("TimeOut"), p.timeOutSeconds);
  store.WriteString(kPreferences, QStringLiteral("RemoveText"), StoredFromText(p.removeText));
  store.WriteBool(kPreferences, QStringLiteral("IncludeNotice"), p.includeNotice);
  store.WriteString(kPreferences, QStringLiteral("ReturnEmail"), p.returnEmail);  // as typed
  store.WriteString(kDkim, QStringLiteral("Domain"), p.dkimDomain);
  store.WriteString(kDkim, QStringLiteral("Selector"), p.dkimSelector);
  store.WriteString(kDkim, QStringLiteral("KeyFile"), p.dkimKeyFile);
  store.WriteString(kSendingMethod, QStringLiteral("LocalSmtpHost"), p.smtpHost);
  store.WriteString(kSendingMethod, QStringLiteral("LocalSmtpPort"), p.smtpPort);
  store.WriteString(kSendingMethod, QStringLiteral("RemoteSmtpServer"),
                    p.directDelivery ? QStringLiteral("1") : QStringLiteral("0"));
  store.WriteBool(kSendingMethod, QStringLiteral("AuthenticationType"), p.authentication);
  store.WriteString(kSendingMethod, QStringLiteral("AccountName"), p.accountName);
  // In the keyring when there is one; "Account" then holds nothing.
  QByteArray account;
  // When the keyring takes the password, "Account" is written empty below, which clears any
  // scrambled copy left there. When the keyring refuses, the password is converted to Latin-1 and
  // scrambled into "Account".
  if (!TPasswordKeyring::Write(p.password)) {
    const std::string scrambled = ScrambleText(kPasswordKey, p.password.toLatin1().toStdString());
    account = QByteArray(scrambled.data(), static_cast<qsizetype>(scrambled.size()));
  }
  store.WriteBytes(kSendingMethod, QStringLiteral("Account"), account);
  store.WriteString(kSendingMethod, QStringLiteral("Security"), SmtpSecurityName(p.smtpSecurity));
  return true;
}

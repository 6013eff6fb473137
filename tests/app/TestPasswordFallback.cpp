// The SMTP password without a keyring: no session bus at all, and a bus that takes the
// connection but never answers (the wait is given up and the keyring is not asked again this
// run). Either way the password is kept scrambled as "Account" in the settings.
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "base/PasswordKeyring.h"
#include "base/PreferencesStore.h"
#include "base/SettingsAccess.h"
#include "base/SettingsStore.h"
#include "storage/container/StreamContainer.h"
#include "support/QtPrinters.h"

namespace {

QString StoredPassword() {
  TSettingsStore store;
  TSettingsAccess access(store);
  const QByteArray bytes = store.ReadBytes(QStringLiteral("Sending Method"), QStringLiteral("Account"));
  return QString::fromLatin1(UnscrambleText(kPasswordKey, bytes.toStdString()));
}

class PasswordFallbackTest : public ::testing::Test {
protected:
  void SetUp() override {
    QFile::remove(TSettingsStore::FileName());
    TPasswordKeyring::ResetForTests();
  }
  TSettingsStore mainStore;
  TPreferencesStore store{mainStore};
};

TEST_F(PasswordFallbackTest, WithoutABusThePasswordIsKeptScrambledInTheSettings) {
  // The test environment's session-bus address leads nowhere.
  EXPECT_EQ(store.Stored().password, "");  // nothing stored anywhere
  EXPECT_FALSE(TPasswordKeyring::Usable());
  TPreferences p;
  p.password = QString::fromLatin1("p\xe4ss");
  EXPECT_TRUE(store.Save(p));
  EXPECT_EQ(StoredPassword(), QString::fromLatin1("p\xe4ss"));
  EXPECT_EQ(store.Stored().password, QString::fromLatin1("p\xe4ss"));
}

TEST_F(PasswordFallbackTest, ABusThatNeverAnswersIsGivenUpAfterTheWait) {
  QTemporaryDir dir;
  QLocalServer silent;  // takes connections, says nothing
  ASSERT_TRUE(silent.listen(dir.filePath("bus")));
  qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.filePath("bus")).toLocal8Bit());
  TPasswordKeyring::SetWait(300);

  EXPECT_EQ(store.Stored().password, "");
  EXPECT_TRUE(silent.hasPendingConnections() || silent.nextPendingConnection());  // it was asked
  EXPECT_FALSE(TPasswordKeyring::Usable());

  TPreferences p;
  p.password = "fallback";
  EXPECT_TRUE(store.Save(p));  // no second wait: straight to the settings
  EXPECT_EQ(StoredPassword(), "fallback");
  EXPECT_EQ(store.Stored().password, "fallback");
}

}  // namespace

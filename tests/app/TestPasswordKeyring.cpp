// The SMTP password in the desktop's keyring, against a real Secret Service: a private session
// bus (dbus-daemon) with gnome-keyring-daemon on it, its login keyring unlocked with a test
// password. `secret-tool` (libsecret) reads the keyring independently of QtKeychain. Also the
// scrambled "Account" value: read when found, moved into the keyring at the next save.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "base/PasswordKeyring.h"
#include "base/PreferencesStore.h"
#include "base/SettingsAccess.h"
#include "base/SettingsStore.h"
#include "storage/container/StreamContainer.h"
#include "support/PeerProcess.h"
#include "support/QtPrinters.h"

namespace {

// A session bus and a Secret Service on it, for the whole test process; the process's
// DBUS_SESSION_BUS_ADDRESS names this bus before anything connects to a bus.
class TSecretService {
public:
  bool Start() {
    const QString root = m_root.path();
    QDir().mkpath(root + "/home/data");
    QDir().mkpath(root + "/run");
    QFile::setPermissions(root + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner);
    m_address = "unix:path=" + root + "/bus";
    if (!m_bus.Start("dbus-daemon", {"--session", "--nofork", "--address=" + m_address}))
      return Fail("dbus-daemon did not start");
    if (!WaitForBus()) return Fail("the session bus did not come up");
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toLocal8Bit());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", root + "/home");
    environment.insert("XDG_DATA_HOME", root + "/home/data");
    environment.insert("XDG_RUNTIME_DIR", root + "/run");
    m_keyring.Process().setProcessEnvironment(environment);
    if (!m_keyring.Start("gnome-keyring-daemon",
                         {"--foreground", "--unlock", "--components=secrets"}))
      return Fail("gnome-keyring-daemon did not start");
    // --unlock reads the login keyring's password from standard input, to its end.
    m_keyring.Process().write("test-login-password");
    m_keyring.Process().waitForBytesWritten(5000);
    m_keyring.Process().closeWriteChannel();
    for (int i = 0; i < 100; ++i) {
      if (NameHasOwner("org.freedesktop.secrets")) return true;
      QThread::msleep(100);
    }
    return Fail("no Secret Service on the bus");
  }
  // What libsecret's own tool finds under QtKeychain's attributes; nullopt when nothing.
  std::optional<QString> Lookup() const {
    QByteArray output;
    const int code = RunProgram("secret-tool",
                                {"lookup", "server", TPasswordKeyring::Service, "user",
                                 TPasswordKeyring::Key},
                                &output);
    if (code != 0) return std::nullopt;
    return QString::fromUtf8(output);
  }
  QString error;

private:
  bool Fail(const QString& why) {
    error = why + "\n" + QString::fromLocal8Bit(m_bus.Output() + m_keyring.Output());
    return false;
  }
  bool WaitForBus() {
    for (int i = 0; i < 100; ++i) {
      if (QFile::exists(m_root.path() + "/bus")) return true;
      QThread::msleep(50);
    }
    return false;
  }
  bool NameHasOwner(const QString& name) const {
    QByteArray output;
    RunProgram("dbus-send",
               {"--bus=" + m_address, "--print-reply", "--dest=org.freedesktop.DBus",
                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name},
               &output);
    return output.contains("boolean true");
  }

  QTemporaryDir m_root;
  QString m_address;
  TPeerProcess m_bus;
  TPeerProcess m_keyring;
};

TSecretService* g_service = nullptr;

QByteArray StoredAccount() {
  TSettingsStore store;
  TSettingsAccess access(store);
  return store.ReadBytes(QStringLiteral("Sending Method"), QStringLiteral("Account"));
}

void StoreScrambled(const QString& password) {
  TSettingsStore store;
  TSettingsAccess access(store);
  const std::string scrambled = ScrambleText(kPasswordKey, password.toLatin1().toStdString());
  store.WriteBytes(QStringLiteral("Sending Method"), QStringLiteral("Account"),
                   QByteArray::fromStdString(scrambled));
}

class PasswordKeyringTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    g_service = new TSecretService;
    if (!g_service->Start()) {
      const std::string why = g_service->error.toStdString();
      delete g_service;
      g_service = nullptr;
      FAIL() << why;
    }
  }
  static void TearDownTestSuite() {
    delete g_service;
    g_service = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(g_service, nullptr);
    QFile::remove(TSettingsStore::FileName());
    TPasswordKeyring::ResetForTests();
    ASSERT_TRUE(TPasswordKeyring::Forget());
  }
  TPreferences Saved(const QString& password) {
    TPreferences p;
    p.authentication = true;
    p.accountName = "press";
    p.password = password;
    EXPECT_TRUE(store.Save(p));
    return p;
  }
  TSettingsStore mainStore;
  TPreferencesStore store{mainStore};
};

TEST_F(PasswordKeyringTest, ASaveKeepsThePasswordInTheKeyringAndNotInTheSettings) {
  for (const QString& password : {QString("s3cret pass"), QString::fromLatin1("p\xe4ss w\xf6rd \xff"),
                                  QString()}) {
    SCOPED_TRACE(password.toStdString());
    Saved(password);
    EXPECT_EQ(g_service->Lookup(), password);
    EXPECT_EQ(StoredAccount(), QByteArray());
    EXPECT_EQ(store.Stored().password, password);
    EXPECT_EQ(store.Stored().accountName, "press");
  }
  EXPECT_TRUE(TPasswordKeyring::Usable());
}

TEST_F(PasswordKeyringTest, AScrambledPasswordIsReadAndMovesIntoTheKeyringAtTheNextSave) {
  // Left by an earlier version, or by a save when no keyring was there.
  StoreScrambled("from the settings");
  EXPECT_EQ(store.Stored().password, "from the settings");
  EXPECT_EQ(g_service->Lookup(), std::nullopt);  // reading moves nothing

  TPreferences p = store.Stored();
  EXPECT_TRUE(store.Save(p));
  EXPECT_EQ(g_service->Lookup(), "from the settings");
  EXPECT_EQ(StoredAccount(), QByteArray());
  EXPECT_EQ(store.Stored().password, "from the settings");

  // A scrambled value written after the keyring's (a save without a keyring) is the newer one.
  StoreScrambled("newer");
  EXPECT_EQ(store.Stored().password, "newer");
}

TEST_F(PasswordKeyringTest, AScrambledPasswordThatDoesNotUnscrambleStillRefuses) {
  Saved("kept");
  {
    TSettingsStore settings;
    TSettingsAccess access(settings);
    settings.WriteBytes("Sending Method", "Account", QByteArray("not a container"));
  }
  TPreferences p;
  EXPECT_THROW(store.Load(p), std::exception);
  EXPECT_EQ(p.accountName, "press");  // read before the password
}

}  // namespace

// The Preferences dialog: loading, validation, enabling rules and what Save writes.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "app/PreferencesDialog.h"
#include "app/SigningTab.h"
#include "base/PreferencesStore.h"
#include "base/SettingsAccess.h"
#include "base/SettingsStore.h"
#include "core/Errors.h"
#include "storage/container/StreamContainer.h"
#include "support/GuiHelpers.h"
#include "support/KeyboardHelpers.h"
#include "support/PeerProcess.h"
#include "support/ScriptedPrompt.h"
#include "support/TempFolder.h"

namespace {

// Each test gets a settings file removed before the dialog is built, an emptied scripted prompt
// and a fresh TPrefForm bound to store, so no value or message carries over from an earlier test.
class PreferencesTest : public ::testing::Test {
protected:
  // The file is removed before the form is made so the dialog cannot pick up values an earlier
  // test saved; resetting the prompt makes Messages() hold only what this test caused.
  void SetUp() override {
    QFile::remove(TSettingsStore::FileName());
    TScriptedPrompt::Instance().Reset();
    form = std::make_unique<TPrefForm>(store);
  }
  // Controls are found by object name, so renaming a control in the dialog breaks the lookups
  // here.
  template <typename T>
  T* Control(const char* name) { return FindChild<T>(form.get(), QLatin1String(name)); }
  // Reads straight from the settings file under its own TSettingsAccess; the "<missing>" default
  // lets a test tell a value never written from one written empty.
  QString Stored(const QString& section, const QString& name) {
    TSettingsStore settings;
    TSettingsAccess access(settings);
    return settings.ReadString(section, name, QStringLiteral("<missing>"));
  }
  // Writes past the dialog, to set up what LoadPreferences will then find.
  void Store(const QString& section, const QString& name, const QString& value) {
    TSettingsStore settings;
    TSettingsAccess access(settings);
    settings.WriteString(section, name, value);
  }
  // Clicks Save; true when the dialog accepted (closed with OK).
  bool Save() {
    // Resetting to Rejected first matters because several tests call Save in a loop: a click
    // refused by validation leaves the dialog open, and without the reset an Accepted from an
    // earlier case would still be read.
    form->setResult(QDialog::Rejected);
    Control<QPushButton>("btSave")->click();
    return form->result() == QDialog::Accepted;
  }

  // Declared before store because store is built from it and members are constructed in
  // declaration order.
  TSettingsStore mainStore;
  TPreferencesStore store{mainStore};
  std::unique_ptr<TPrefForm> form;
};

TEST_F(PreferencesTest, AFreshUserGetsTheDefaults) {
  form->LoadPreferences();
  const TPreferences p = form->Values();
  EXPECT_EQ(p.connections, 10);
  EXPECT_EQ(p.timeOutSeconds, 30);
  EXPECT_TRUE(p.includeNotice);
  EXPECT_EQ(p.removeText, BuiltInRemoveNotice());
  EXPECT_TRUE(p.directDelivery);
  EXPECT_EQ(p.smtpPort, "25");
  EXPECT_FALSE(p.authentication);
  EXPECT_EQ(p.password, "");
  const QStringList lines = p.removeText.split('\n');
  ASSERT_EQ(lines.size(), 8);
  EXPECT_EQ(lines[6], "\"remove\" in the subject line. You will never again receive a ");
  for (int i = 2; i <= 6; ++i) EXPECT_TRUE(lines[i].endsWith(' ')) << i;
}

TEST_F(PreferencesTest, RemoteSmtpServerOnlyOneSelectsDirectDelivery) {
  // Only the exact string "1" selects direct delivery; "0", "yes" and an empty value all load as
  // relay delivery.
  const struct { const char* stored; bool direct; } cases[] = {
      {"1", true}, {"0", false}, {"yes", false}, {"", false}};
  for (const auto& c : cases) {
    // The same key is overwritten each case, so each load sees only that case's value.
    Store("Sending Method", "RemoteSmtpServer", c.stored);
    form->LoadPreferences();
    EXPECT_EQ(form->Values().directDelivery, c.direct) << c.stored;
    // Relay delivery comes with its server controls enabled.
    EXPECT_EQ(Control<QLineEdit>("edSmtpHost")->isEnabled(), !c.direct) << c.stored;
  }
}

TEST_F(PreferencesTest, ReturnAddressCheckSearchesForAnAddress) {
  // Blank input is accepted, a name with an address in angle brackets is accepted, and
  // "jane@localhost" is refused, so an address with no dot in its domain does not count.
  const struct { const char* typed; bool accepted; } cases[] = {
      {"", true},
      {"   ", true},
      {"Jane Doe <jane.doe@press.example.com>", true},
      {"press@example.org", true},
      {"not an address", false},
      {"jane@localhost", false},
  };
  for (const auto& c : cases) {
    TScriptedPrompt::Instance().Reset();
    // Removing the file each case matters: an accepted case writes Connections, which would break
    // the refused case's check that nothing was written.
    QFile::remove(TSettingsStore::FileName());
    Control<QLineEdit>("ReturnEmail")->setText(c.typed);
    EXPECT_EQ(Save(), c.accepted) << c.typed;
    if (c.accepted) {
      EXPECT_TRUE(TScriptedPrompt::Instance().Messages().isEmpty());
      EXPECT_EQ(Stored("Preferences", "ReturnEmail"), QString(c.typed));  // as typed
    } else {
      EXPECT_EQ(TScriptedPrompt::Instance().Messages(),
                QStringList{"Incorrect Return E-mail address"});
      // Connections is not the field being checked, which shows a refused Save writes no field at
      // all.
      EXPECT_EQ(Stored("Preferences", "Connections"), "<missing>");  // nothing written
    }
  }
}

TEST_F(PreferencesTest, AuthenticationNeedsAccountNameAndPassword) {
  // The relay button is clicked first because cbServerAut is disabled under direct delivery and
  // QAbstractButton::click does nothing on a disabled button.
  Control<QRadioButton>("rbLocalSmtp")->click();
  Control<QCheckBox>("cbServerAut")->click();
  const struct { const char* name; const char* password; bool accepted; } cases[] = {
      {"", "secret", false}, {"jane", "  ", false}, {"jane", "secret", true}};
  for (const auto& c : cases) {
    TScriptedPrompt::Instance().Reset();
    Control<QLineEdit>("edAccountName")->setText(c.name);
    Control<QLineEdit>("edPassword")->setText(c.password);
    EXPECT_EQ(Save(), c.accepted) << c.name << "/" << c.password;
    if (!c.accepted) {
      EXPECT_EQ(TScriptedPrompt::Instance().Messages(),
                QStringList{"Please enter your account name and password for logging onto this server."});
    }
  }
}

TEST_F(PreferencesTest, EnablingRulesFollowMethodAndAuthentication) {
  form->LoadPreferences();
  auto* host = Control<QLineEdit>("edSmtpHost");
  auto* aut = Control<QCheckBox>("cbServerAut");
  auto* account = Control<QLineEdit>("edAccountName");
  auto* password = Control<QLineEdit>("edPassword");
  // Finds the caption through QLabel::buddy, so captions are checked as well as the fields they
  // name.
  auto captionOf = [&](QWidget* buddy) {
    for (QLabel* label : form->findChildren<QLabel*>())
      if (label->buddy() == buddy) return label;
    return static_cast<QLabel*>(nullptr);
  };
  // Before any click the defaults give direct delivery, so the relay host, its caption and the
  // authentication box start disabled.
  EXPECT_FALSE(host->isEnabled());
  EXPECT_FALSE(aut->isEnabled());
  EXPECT_FALSE(captionOf(host)->isEnabled());

  form->show();
  Click(Control<QRadioButton>("rbLocalSmtp"));
  EXPECT_TRUE(host->isEnabled());
  EXPECT_TRUE(captionOf(host)->isEnabled());
  EXPECT_TRUE(aut->isEnabled());
  EXPECT_FALSE(account->isEnabled());

  Click(aut);
  EXPECT_TRUE(account->isEnabled());
  EXPECT_TRUE(password->isEnabled());
  EXPECT_TRUE(captionOf(password)->isEnabled());

  Click(Control<QRadioButton>("rbDns"));
  // Going back to direct delivery keeps the box ticked; only the enabling changes, so the account
  // fields follow the method as well as the box.
  EXPECT_TRUE(aut->isChecked());
  EXPECT_FALSE(account->isEnabled());
  EXPECT_FALSE(password->isEnabled());
  EXPECT_FALSE(captionOf(account)->isEnabled());
  form->hide();
}

TEST_F(PreferencesTest, SaveWritesEveryFieldAndLoadReadsThemBack) {
  Control<QSpinBox>("Connections")->setValue(25);
  Control<QSpinBox>("TimeOut")->setValue(200);
  Control<QLineEdit>("edSmtpHost")->setText("mail.example.net");
  Control<QLineEdit>("edSmtpPort")->setText("587");
  Control<QLineEdit>("edAccountName")->setText("jane");
  Control<QLineEdit>("edPassword")->setText(QString::fromLatin1("pa\xe9ss word"));
  Control<QCheckBox>("IncludeNotice")->setChecked(false);
  Control<QPlainTextEdit>("RemoveText")->setPlainText("Line one\nLine two ");
  // The password is stored scrambled under kPasswordKey as "Account"; it must not equal the plain
  // text yet must unscramble back to it.
  ASSERT_TRUE(Save());  // direct delivery still stores the relay fields

  EXPECT_EQ(Stored("Preferences", "Connections"), "25");
  EXPECT_EQ(Stored("Preferences", "TimeOut"), "200");
  EXPECT_EQ(Stored("Preferences", "IncludeNotice"), "0");
  // Line breaks are stored as CRLF with one after the last line: "Line one\nLine two " becomes
  // "Line one\r\nLine two \r\n", and loading strips that final break again.
  EXPECT_EQ(Stored("Preferences", "RemoveText"), "Line one\r\nLine two \r\n");
  EXPECT_EQ(Stored("Sending Method", "RemoteSmtpServer"), "1");
  EXPECT_EQ(Stored("Sending Method", "LocalSmtpHost"), "mail.example.net");
  EXPECT_EQ(Stored("Sending Method", "LocalSmtpPort"), "587");
  // The authentication box was never ticked, so "0" is stored.
  EXPECT_EQ(Stored("Sending Method", "AuthenticationType"), "0");
  EXPECT_EQ(Stored("Sending Method", "AccountName"), "jane");
  {
    TSettingsStore settings;
    TSettingsAccess access(settings);
    const QByteArray scrambled = settings.ReadBytes("Sending Method", "Account");
    EXPECT_NE(scrambled, QByteArray("pa\xe9ss word"));
    EXPECT_EQ(UnscrambleText(kPasswordKey, scrambled.toStdString()), "pa\xe9ss word");
  }

  // A second store and form read the values from the file, not from the first dialog's memory.
  TSettingsStore otherMain;
  TPreferencesStore otherStore(otherMain);
  TPrefForm reloaded(otherStore);
  reloaded.LoadPreferences();
  const TPreferences p = reloaded.Values();
  EXPECT_EQ(p.connections, 25);
  EXPECT_EQ(p.timeOutSeconds, 200);
  EXPECT_FALSE(p.includeNotice);
  EXPECT_EQ(p.removeText, "Line one\nLine two ");  // no line added by the round trip
  EXPECT_EQ(p.password, QString::fromLatin1("pa\xe9ss word"));
  EXPECT_EQ(p.smtpHost, "mail.example.net");
}

TEST_F(PreferencesTest, ABlankStoredNoticeKeepsTheCurrentOne) {
  // A stored notice of blanks and line breaks alone is ignored rather than loaded.
  Store("Preferences", "RemoveText", "  \r\n ");
  Control<QPlainTextEdit>("RemoveText")->setPlainText("Keep me");
  form->LoadPreferences();
  EXPECT_EQ(form->Values().removeText, "Keep me");
}

TEST_F(PreferencesTest, AnUnreadablePasswordStopsTheLoadWithTheContainerError) {
  Store("Preferences", "TimeOut", "77");
  Store("Sending Method", "AccountName", "jane");
  Store("Sending Method", "Account", "garbage that is no container");
  Store("Sending Method", "RemoteSmtpServer", "0");
  // Load order shows here: TimeOut and AccountName come before the password and are applied, while
  // RemoteSmtpServer comes after it, so its stored "0" never turns direct delivery off.
  EXPECT_THROW(form->LoadPreferences(), ECorruptFile);
  EXPECT_EQ(form->Values().timeOutSeconds, 77);      // read before the password
  EXPECT_EQ(form->Values().accountName, "jane");
  EXPECT_TRUE(form->Values().directDelivery);        // read after it: unchanged
}

TEST_F(PreferencesTest, TabVisitsEveryControlOfBothTabsAndShowsTheFocus) {
  // Relay delivery with authentication stored, so every relay field is enabled and must be in the
  // Tab chain.
  Store("Sending Method", "RemoteSmtpServer", "0");  // relay: its controls enabled
  Store("Sending Method", "AuthenticationType", "1");
  form->show();
  // The window must be active before focus can move through its controls.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  auto* tabs = FindChild<QTabWidget>(form.get(), "PreferenceTabs");
  const QStringList expected[] = {
      {"PreferenceTabs", "Connections", "TimeOut", "ReturnEmail", "rbLocalSmtp", "edSmtpHost", "edSmtpPort",
       "cbSecurity", "cbServerAut", "edAccountName", "edPassword", "btSave", "btCancel"},
      {"PreferenceTabs", "RemoveText", "IncludeNotice", "btSave", "btCancel"}};
  for (int tab = 0; tab < 2; ++tab) {
    tabs->setCurrentIndex(tab);
    QWidget* bar = tabs->tabBar();
    QStringList chain = TabChain(bar);
    // The tab bar's own object name is replaced so it matches the tab widget's name in the
    // expected lists.
    chain.replaceInStrings(QRegularExpression("^qt_tabwidget_tabbar$"), "PreferenceTabs");
    EXPECT_EQ(chain, expected[tab]);
    QStringList offered = KeyboardControls(form.get());
    offered.replaceInStrings(QRegularExpression("^qt_tabwidget_tabbar$"), "PreferenceTabs");
    QStringList visited = chain;
    // Sorting both compares them as sets: every control that takes keyboard focus is reached,
    // whatever the order.
    offered.sort();
    visited.sort();
    EXPECT_EQ(visited, offered) << "controls Tab never reaches";
    // Each control against the look it has while its neighbour in the chain has the focus.
    for (int i = 0; i < chain.size(); ++i) {
      auto find = [&](const QString& name) {
        return name == "PreferenceTabs" ? bar : FindChild<QWidget>(form.get(), name);
      };
      // The modulo wraps the last control to the first: with 13 names, i = 12 pairs btCancel with
      // PreferenceTabs.
      EXPECT_TRUE(DrawsFocus(find(chain[i]), find(chain[(i + 1) % chain.size()])))
          << chain[i].toStdString() << " shows no focus";
    }
  }
  form->hide();
}

// The relay connection's security follows the port (587 STARTTLS, 465 SSL/TLS, else None) until
// the user picks one; it is stored by name and comes back with the choice kept.
TEST_F(PreferencesTest, SecurityFollowsThePortUntilTheUserChoosesIt) {
  form->LoadPreferences();
  auto* port = Control<QLineEdit>("edSmtpPort");
  auto* security = Control<QComboBox>("cbSecurity");
  auto shown = [&] { return security->currentText(); };
  EXPECT_EQ(shown(), "None");
  // With no settings the port is 25, so None is shown.
  EXPECT_FALSE(security->isEnabled());  // direct delivery: the relay part is disabled
  form->show();
  Click(Control<QRadioButton>("rbLocalSmtp"));
  EXPECT_TRUE(security->isEnabled());

  const struct { const char* port; const char* security; } byPort[] = {
      {"587", "STARTTLS"}, {"465", "SSL/TLS"}, {" 587 ", "STARTTLS"}, {"25", "None"}, {"2525", "None"}};
  for (const auto& c : byPort) {
    port->setText(c.port);
    EXPECT_EQ(shown(), c.security) << c.port;
  }

  port->setText("465");
  security->setFocus();
  // From SSL/TLS one step up reaches STARTTLS; a pick made with the keyboard counts as the user's
  // choice, so later port edits leave it alone.
  QTest::keyClick(security, Qt::Key_Up);  // the user picks STARTTLS by hand
  ASSERT_EQ(shown(), "STARTTLS");
  port->setText("25");
  EXPECT_EQ(shown(), "STARTTLS");  // the user's choice stays
  ASSERT_TRUE(Save());
  form->hide();
  EXPECT_EQ(Stored("Sending Method", "Security"), "STARTTLS");

  TSettingsStore otherMain;
  TPreferencesStore otherStore(otherMain);
  TPrefForm reloaded(otherStore);
  reloaded.LoadPreferences();
  EXPECT_EQ(reloaded.Values().smtpSecurity, TSmtpSecurity::StartTls);
  // A stored choice that differs from the port's counts as chosen: editing the port keeps it.
  FindChild<QLineEdit>(&reloaded, QLatin1String("edSmtpPort"))->setText("465");
  // The reloaded port is 25, whose own security is None, so the stored StartTls counts as chosen
  // and port 465 does not replace it.
  EXPECT_EQ(reloaded.Values().smtpSecurity, TSmtpSecurity::StartTls);
}

TEST_F(PreferencesTest, AMissingOrUnknownStoredSecurityFitsTheStoredPort) {
  // A missing or unrecognised name falls back to what the port gives; "none" and "ssl/tls" show
  // that known names match regardless of case.
  const struct { const char* port; const char* stored; TSmtpSecurity loaded; } cases[] = {
      {"465", nullptr, TSmtpSecurity::SslTls},
      {"587", nullptr, TSmtpSecurity::StartTls},
      {"25", nullptr, TSmtpSecurity::None},
      {"587", "bogus", TSmtpSecurity::StartTls},
      {"587", "none", TSmtpSecurity::None},
      {"25", "ssl/tls", TSmtpSecurity::SslTls},
  };
  for (const auto& c : cases) {
    // Removing the file keeps a Security value from an earlier case from being found.
    QFile::remove(TSettingsStore::FileName());
    Store("Sending Method", "LocalSmtpPort", c.port);
    if (c.stored) Store("Sending Method", "Security", c.stored);
    form->LoadPreferences();
    EXPECT_EQ(form->Values().smtpSecurity, c.loaded) << c.port << "/" << (c.stored ? c.stored : "-");
  }
}

// A DKIM key made with openssl, and its public key as openssl writes it (base64 of the DER
// SubjectPublicKeyInfo), the p= value receivers look up.
struct TDkimKeyFile {
  TTempFolder folder{"qc-signing"};
  // Members initialise in declaration order, so folder exists before File names a path in it.
  QString file = QString::fromStdString(folder.File("dkim.pem"));
  QString publicKey;
  TDkimKeyFile() {
    // On any failed openssl step publicKey stays empty, which the tests check before using the
    // key.
    if (RunProgram("openssl", {"genrsa", "-out", file, "2048"}) != 0) return;
    QByteArray der;
    const QString derFile = QString::fromStdString(folder.File("public.der"));
    if (RunProgram("openssl", {"rsa", "-in", file, "-pubout", "-outform", "DER", "-out", derFile}) != 0)
      return;
    QFile in(derFile);
    if (in.open(QIODevice::ReadOnly)) publicKey = QString::fromLatin1(in.readAll().toBase64());
  }
};

TEST_F(PreferencesTest, SigningIsOffByDefaultAndNeedsAllThreeValuesAndAUsableKey) {
  form->LoadPreferences();
  const TPreferences fresh = form->Values();
  EXPECT_EQ(fresh.dkimDomain, "");
  EXPECT_EQ(fresh.dkimSelector, "");
  EXPECT_EQ(fresh.dkimKeyFile, "");
  auto* tab = FindChild<TSigningTab>(form.get(), "SigningTab");
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->RecordCaption(), "Signing is off: messages go out unsigned.");
  EXPECT_EQ(tab->DnsRecord(), "");
  EXPECT_FALSE(Control<QLineEdit>("edDkimRecord")->isEnabled());

  TDkimKeyFile key;
  ASSERT_FALSE(key.publicKey.isEmpty()) << "openssl could not make a key";
  TTempFolder folder("qc-signing-bad");
  const QString notAKey = QString::fromStdString(folder.File("notes.txt"));
  {
    QFile out(notAKey);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("not a key\n");
  }
  const QString missing = QString::fromStdString(folder.File("missing.pem"));
  // Each refused case is checked twice: as the caption while typing, and as the prompt when Save
  // is clicked.
  const struct {
    const char* domain;
    const char* selector;
    QString file;
    QString message;
  } refused[] = {
      {"acme.example", "", key.file, "DKIM signing needs a domain, a selector and a private key file."},
      {"", "", key.file, "DKIM signing needs a domain, a selector and a private key file."},
      {"acme", "press2026", key.file, "The DKIM domain \"acme\" is not a domain name."},
      {"acme.example", "press 2026", key.file, "The DKIM selector \"press 2026\" is not a valid selector."},
      {"acme.example", "press2026", missing, "The DKIM private key file \"" + missing + "\" cannot be read."},
      {"acme.example", "press2026", notAKey,
       "The DKIM private key file \"" + notAKey + "\" holds no RSA private key."},
  };
  auto* tabs = Control<QTabWidget>("PreferenceTabs");
  for (const auto& c : refused) {
    // The first tab is brought back each case so the check that Save brings the signing tab
    // forward means something.
    tabs->setCurrentIndex(0);
    Control<QLineEdit>("edDkimDomain")->setText(c.domain);
    Control<QLineEdit>("edDkimSelector")->setText(c.selector);
    Control<QLineEdit>("edDkimKeyFile")->setText(c.file);
    EXPECT_EQ(tab->RecordCaption(), c.message);  // shown as it is typed
    EXPECT_EQ(tab->DnsRecord(), "");
    TScriptedPrompt::Instance().Reset();
    EXPECT_FALSE(Save()) << c.message.toStdString();
    EXPECT_EQ(TScriptedPrompt::Instance().Messages(), QStringList{c.message});
    EXPECT_EQ(tabs->currentWidget(), tab);  // the tab with the problem comes to the front
    // A refused Save writes no DKIM value.
    EXPECT_EQ(Stored("DKIM", "Domain"), "<missing>");
  }

  // Usable values (blanks around them do not count): the record to publish, stored as typed.
  Control<QLineEdit>("edDkimDomain")->setText(" acme.example ");
  Control<QLineEdit>("edDkimSelector")->setText("press2026");
  Control<QLineEdit>("edDkimKeyFile")->setText(key.file);
  // Validation and the record use the trimmed domain, yet the domain is stored with its blanks as
  // typed.
  EXPECT_EQ(tab->RecordCaption(), "Publish this TXT record in the DNS of acme.example:");
  EXPECT_EQ(tab->DnsRecord(),
            "press2026._domainkey.acme.example TXT \"v=DKIM1; k=rsa; p=" + key.publicKey + "\"");
  EXPECT_TRUE(Control<QLineEdit>("edDkimRecord")->isEnabled());
  ASSERT_TRUE(Save());
  EXPECT_EQ(Stored("DKIM", "Domain"), " acme.example ");
  EXPECT_EQ(Stored("DKIM", "Selector"), "press2026");
  EXPECT_EQ(Stored("DKIM", "KeyFile"), key.file);

  TSettingsStore otherMain;
  TPreferencesStore otherStore(otherMain);
  TPrefForm reloaded(otherStore);
  reloaded.LoadPreferences();
  const TPreferences p = reloaded.Values();
  EXPECT_EQ(p.dkimDomain, " acme.example ");
  EXPECT_EQ(p.dkimSelector, "press2026");
  EXPECT_EQ(p.dkimKeyFile, key.file);
  // A signer built from the reloaded settings must give the very public key openssl derived.
  const TDkimSettings settings = DkimSettingsOf(p);
  EXPECT_EQ(TDkimSigner::FromSettings(settings)->PublicKey(), key.publicKey.toStdString());
  EXPECT_EQ(FindChild<TSigningTab>(&reloaded, "SigningTab")->DnsRecord(), tab->DnsRecord());

  // Emptying all three switches signing off again, and that is stored too.
  for (const char* name : {"edDkimDomain", "edDkimSelector", "edDkimKeyFile"})
    Control<QLineEdit>(name)->clear();
  ASSERT_TRUE(Save());
  EXPECT_EQ(Stored("DKIM", "KeyFile"), "");
}

TEST_F(PreferencesTest, TheKeyFileIsChosenThroughTheFileDialog) {
  TDkimKeyFile key;
  ASSERT_FALSE(key.publicKey.isEmpty()) << "openssl could not make a key";
  form->LoadPreferences();
  Control<QLineEdit>("edDkimDomain")->setText("acme.example");
  Control<QLineEdit>("edDkimSelector")->setText("s1");
  // The scripted prompt answers the file dialog; an empty answer stands for a cancelled dialog.
  TScriptedPrompt::Instance().QueueFileName(key.file);
  Control<QPushButton>("btDkimBrowse")->click();
  EXPECT_EQ(Control<QLineEdit>("edDkimKeyFile")->text(), key.file);
  EXPECT_TRUE(FindChild<TSigningTab>(form.get(), "SigningTab")->DnsRecord().endsWith(key.publicKey + "\""));
  TScriptedPrompt::Instance().QueueFileName("");  // cancelled: the file stays
  Control<QPushButton>("btDkimBrowse")->click();
  EXPECT_EQ(Control<QLineEdit>("edDkimKeyFile")->text(), key.file);
}

TEST_F(PreferencesTest, TabVisitsEveryControlOfTheSigningTabAndShowsTheFocus) {
  TDkimKeyFile key;
  Store("DKIM", "Domain", "acme.example");
  Store("DKIM", "Selector", "press2026");
  // With all three DKIM values stored the record line is enabled, so Tab must reach it.
  Store("DKIM", "KeyFile", key.file);  // the record line is enabled and can be copied
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  auto* tabs = FindChild<QTabWidget>(form.get(), "PreferenceTabs");
  // Index 2 is the Signing tab, confirmed by its text.
  tabs->setCurrentIndex(2);
  EXPECT_EQ(tabs->tabText(2), "Signing");
  QWidget* bar = tabs->tabBar();
  QStringList chain = TabChain(bar);
  chain.replaceInStrings(QRegularExpression("^qt_tabwidget_tabbar$"), "PreferenceTabs");
  EXPECT_EQ(chain, (QStringList{"PreferenceTabs", "edDkimDomain", "edDkimSelector", "edDkimKeyFile",
                                "btDkimBrowse", "edDkimRecord", "btSave", "btCancel"}));
  QStringList offered = KeyboardControls(form.get());
  offered.replaceInStrings(QRegularExpression("^qt_tabwidget_tabbar$"), "PreferenceTabs");
  QStringList visited = chain;
  offered.sort();
  visited.sort();
  EXPECT_EQ(visited, offered) << "controls Tab never reaches";
  for (int i = 0; i < chain.size(); ++i) {
    auto find = [&](const QString& name) {
      return name == "PreferenceTabs" ? bar : FindChild<QWidget>(form.get(), name);
    };
    EXPECT_TRUE(DrawsFocus(find(chain[i]), find(chain[(i + 1) % chain.size()])))
        << chain[i].toStdString() << " shows no focus";
  }
  form->hide();
}

TEST_F(PreferencesTest, CancelWritesNothing) {
  form->show();
  Control<QSpinBox>("Connections")->setValue(3);
  Click(Control<QPushButton>("btCancel"));
  EXPECT_EQ(form->result(), QDialog::Rejected);
  // Cancel closes with Rejected and leaves the settings file without even the changed Connections
  // value.
  EXPECT_EQ(Stored("Preferences", "Connections"), "<missing>");
}

}  // namespace

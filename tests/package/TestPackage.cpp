// The Debian package on this machine, as root: made with cpack from the build, checked by
// lintian (no errors) and desktop-file-validate, installed with apt, the installed program run
// offscreen to the end of its first-show sequence (as an ordinary user with a project that
// opens "My Contacts", and as root), installed again over itself, and removed. The shipped
// files must stay as the package laid them (dpkg --verify), the user's copies must be made in
// the user's data folder and survive the reinstall and the removal.
//
// One process for the whole sequence (the tests run in order and share the installation);
// skipped when not root or when a quillcast package is installed already.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

#include "storage/project/ProjectFile.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

namespace {

struct TRun {
  int exitCode = -1;
  QString output;  // standard output and error
};

TRun RunCommand(const QString& program, const QStringList& arguments,
         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
         int timeoutMs = 300000) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  TRun run;
  if (!process.waitForStarted(10000)) {
    run.output = program + ": " + process.errorString();
    return run;
  }
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(5000);
  }
  run.output = QString::fromLocal8Bit(process.readAll());
  if (process.exitStatus() == QProcess::NormalExit) run.exitCode = process.exitCode();
  return run;
}

QString PackageStatus() {
  return RunCommand("dpkg-query", {"-W", "-f=${Status}", "quillcast"}).output.trimmed();
}

bool Installed() { return PackageStatus() == "install ok installed"; }

std::map<QString, QByteArray> Digests(const QString& folder) {
  std::map<QString, QByteArray> files;
  QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Files)) {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::ReadOnly))
      files[name] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
  }
  return files;
}

constexpr uid_t kNobody = 65534;

class PackageTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (::getuid() != 0) {
      s_skip = "the package test installs a package: run it as root";
      return;
    }
    if (Installed()) {
      s_skip = "a quillcast package is installed on this machine already; it is left alone";
      return;
    }
    // Under /tmp itself, open to the ordinary user whose home lies inside.
    s_work = new QTemporaryDir(QStringLiteral("/tmp/qc-package-XXXXXX"));
    QFile::setPermissions(s_work->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                              QFileDevice::ExeOther);
    const TRun cpack = RunCommand(QStringLiteral(QC_CPACK), {"-G", "DEB", "--config",
                                                      QStringLiteral(QC_CPACK_CONFIG), "-B",
                                                      s_work->path()});
    const QStringList debs = QDir(s_work->path()).entryList({"quillcast_*.deb"}, QDir::Files);
    if (cpack.exitCode != 0 || debs.size() != 1) {
      s_failure = "cpack made no package:\n" + cpack.output;
      return;
    }
    s_deb = s_work->filePath(debs.first());
  }
  static void TearDownTestSuite() {
    if (s_installedByUs && Installed()) RunCommand("apt-get", {"purge", "-y", "quillcast"});
    delete s_work;
    s_work = nullptr;
  }
  void SetUp() override {
    if (!s_skip.isEmpty()) GTEST_SKIP() << s_skip.toStdString();
    ASSERT_TRUE(s_failure.isEmpty()) << s_failure.toStdString();
  }

  // The installed program, run offscreen to the end of its first-show sequence, as `uid` with a
  // home folder of its own; its prompts go to a log instead of boxes.
  struct TStart {
    TRun run;
    QString prompts;
  };
  static TStart StartInstalled(const QString& home, uid_t uid, const QStringList& arguments) {
    QProcessEnvironment environment;
    environment.insert("PATH", "/usr/bin:/bin");
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    environment.insert("XDG_DATA_HOME", home + "/.local/share");
    environment.insert("XDG_RUNTIME_DIR", home + "/runtime");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QUILLCAST_EXIT_AFTER_SHOW", "1");
    environment.insert("QUILLCAST_NO_SOUND", "1");
    environment.insert("QUILLCAST_PROMPT_LOG", home + "/prompts.log");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home + "/runtime/no-bus");
    QStringList command = {"--reuid=" + QString::number(uid), "--regid=" + QString::number(uid),
                           "--clear-groups", "--", "/usr/bin/quillcast"};
    TStart start;
    start.run = RunCommand("setpriv", command + arguments, environment, 120000);
    QFile log(home + "/prompts.log");
    if (log.open(QIODevice::ReadOnly)) start.prompts = QString::fromLocal8Bit(log.readAll());
    return start;
  }
  // A home folder owned by `uid`.
  static QString MakeHome(const QString& name, uid_t uid) {
    const QString home = s_work->filePath(name);
    for (const QString& sub : {QString(), QString("/runtime")}) {
      QDir().mkpath(home + sub);
      QFile::setPermissions(home + sub, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner);
      EXPECT_EQ(::chown(QFile::encodeName(home + sub).constData(), uid, uid), 0);
    }
    return home;
  }
  static QString Verify() { return RunCommand("dpkg", {"--verify", "quillcast"}).output; }

  static inline QTemporaryDir* s_work = nullptr;
  static inline QString s_skip, s_failure, s_deb;
  static inline bool s_installedByUs = false;
  static inline QString s_userHome;
  static inline std::map<QString, QByteArray> s_userCopies;
};

const QString kUserData = "/.local/share/Larkspur/Quillcast";

TEST_F(PackageTest, LintianFindsNoErrorAndTheDesktopEntryIsValid) {
  const TRun lintian = RunCommand("lintian", {"--fail-on", "error", s_deb});
  EXPECT_EQ(lintian.exitCode, 0) << lintian.output.toStdString();
  const TRun desktop = RunCommand("desktop-file-validate", {SourceDir() + "/packaging/quillcast.desktop"});
  EXPECT_EQ(desktop.exitCode, 0) << desktop.output.toStdString();
  EXPECT_EQ(desktop.output, "");
  const TRun contents = RunCommand("dpkg-deb", {"--contents", s_deb});
  for (const char* path : {"./usr/bin/quillcast", "./usr/share/quillcast/USA Media.mti",
                           "./usr/share/quillcast/My Contacts.mti",
                           "./usr/share/quillcast/RemoveEmails.mti", "./usr/share/quillcast/Labels.mt",
                           "./usr/share/quillcast/Help.html",
                           "./usr/share/quillcast/American.adm.dic -> ../hunspell/en_US.dic",
                           "./usr/share/applications/quillcast.desktop",
                           "./usr/share/mime/packages/quillcast.xml",
                           "./usr/share/icons/hicolor/16x16/apps/quillcast.png",
                           "./usr/share/icons/hicolor/256x256/apps/quillcast.png",
                           "./usr/share/doc/quillcast/copyright"})
    EXPECT_TRUE(contents.output.contains(QLatin1String(path))) << path;
}

TEST_F(PackageTest, InstallsWithApt) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DEBIAN_FRONTEND", "noninteractive");
  const TRun apt = RunCommand("apt-get", {"install", "-y", "--no-install-recommends", s_deb}, environment);
  s_installedByUs = true;
  ASSERT_EQ(apt.exitCode, 0) << apt.output.toStdString();
  ASSERT_TRUE(Installed()) << PackageStatus().toStdString();
  EXPECT_EQ(Verify(), "");
  // The desktop's databases took the project file type in (the triggers of shared-mime-info
  // and desktop-file-utils).
  EXPECT_TRUE(QFile::exists("/usr/share/mime/application/x-quillcast-project.xml"));
  QFile cache("/usr/share/applications/mimeinfo.cache");
  ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
  EXPECT_TRUE(cache.readAll().contains("application/x-quillcast-project=quillcast.desktop;"));
}

TEST_F(PackageTest, TheInstalledProgramTellsItsVersion) {
  ASSERT_TRUE(Installed());
  const TRun version = RunCommand("/usr/bin/quillcast", {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  const QString packageVersion = RunCommand("dpkg-query", {"-W", "-f=${Version}", "quillcast"}).output;
  EXPECT_TRUE(version.output.startsWith("Quillcast 4.3\nversion " + packageVersion + " (build "))
      << version.output.toStdString();
}

TEST_F(PackageTest, AnOrdinaryUserStartsItAndGetsOwnCopiesOfTheChangedTables) {
  ASSERT_TRUE(Installed());
  s_userHome = MakeHome("nobody-home", kNobody);
  // A project whose data file is "My Contacts": loading it at start is the contacts' first use.
  TProjectData project;
  project.contactTop = true;
  project.textFormat = true;
  project.subject = "Launch";
  project.myMessage = "{\\rtf1\\ansi Hello\\par}";
  project.dataFile = "My Contacts";
  const QString projectPath = s_userHome + "/launch.pbp";
  WriteProjectFile(QFile::encodeName(projectPath).toStdString(), project);
  ASSERT_EQ(::chown(QFile::encodeName(projectPath).constData(), kNobody, kNobody), 0);

  const TStart start = StartInstalled(s_userHome, kNobody, {projectPath});
  EXPECT_EQ(start.run.exitCode, 0) << start.run.output.toStdString();
  EXPECT_TRUE(start.run.output.contains("startup-ms")) << start.run.output.toStdString();
  EXPECT_EQ(start.prompts, "");  // no message box: nothing failed

  s_userCopies = Digests(s_userHome + kUserData);
  const auto shipped = Digests("/usr/share/quillcast");
  QStringList copied;
  for (const auto& [name, digest] : s_userCopies) {
    copied << name;
    EXPECT_EQ(digest, shipped.at(name)) << name.toStdString();
  }
  EXPECT_EQ(copied, (QStringList{"My Contacts.MTD", "My Contacts.ma1", "My Contacts.ma2",
                                 "My Contacts.mb1", "My Contacts.mb2", "My Contacts.mti"}));
  EXPECT_EQ(Verify(), "");
}

TEST_F(PackageTest, RootStartsItWithoutChangingTheShippedFiles) {
  ASSERT_TRUE(Installed());
  const QString home = MakeHome("root-home", 0);
  const TStart start = StartInstalled(home, 0, {});
  EXPECT_EQ(start.run.exitCode, 0) << start.run.output.toStdString();
  EXPECT_EQ(start.prompts, "");
  EXPECT_EQ(Verify(), "");  // root may write /usr/share, but the program only reads it
}

TEST_F(PackageTest, InstallingAgainLeavesTheUsersCopiesAndRemovingLeavesThemToo) {
  ASSERT_TRUE(Installed());
  ASSERT_FALSE(s_userCopies.empty());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DEBIAN_FRONTEND", "noninteractive");
  const TRun again = RunCommand("apt-get", {"install", "--reinstall", "-y", "--no-install-recommends", s_deb},
                         environment);
  EXPECT_EQ(again.exitCode, 0) << again.output.toStdString();
  EXPECT_EQ(Digests(s_userHome + kUserData), s_userCopies);

  const TRun purge = RunCommand("apt-get", {"purge", "-y", "quillcast"}, environment);
  EXPECT_EQ(purge.exitCode, 0) << purge.output.toStdString();
  EXPECT_FALSE(Installed());
  EXPECT_FALSE(QFile::exists("/usr/bin/quillcast"));
  EXPECT_FALSE(QDir("/usr/share/quillcast").exists());
  EXPECT_FALSE(QFile::exists("/usr/share/applications/quillcast.desktop"));
  EXPECT_EQ(Digests(s_userHome + kUserData), s_userCopies);
}

}  // namespace

// The two layouts of the program folder on real tables. A build's own folder is used in place.
// A shared folder (an installation) is only read: the tables a user changes ("My Contacts",
// "RemoveEmails") are copied once into the user's data folder and used from there, the data-file
// list shows the copy in place of the shipped file, and a changed shipped table (a package
// upgrade) never replaces the user's copy.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

#include "base/ProgramFolder.h"
#include "base/UserDataFiles.h"
#include "core/Errors.h"
#include "storage/tables/MiniTable.h"
#include "storage/tables/TableErrors.h"
#include "support/ExpectError.h"
#include "support/MediaFixture.h"
#include "support/QtPrinters.h"
#include "support/RecordingOverlay.h"
#include "targeting/RemovedAddresses.h"
#include "targeting/TargetSession.h"

namespace {

const std::vector<TFixtureRecord> kUsa = {
    {"Daily Newspaper", "", "Boston Globe", "news@globe.example", "Boston", "02134", "MA"},
    {"Radio", "", "Chat AM", "chat@am.example", "Boston", "02101", "MA"},
};
const std::vector<TFixtureRecord> kContacts = {{"TV", "", "Channel 9", "tips@nine.example"}};

// Every file of a folder with a digest of its bytes.
std::map<QString, QByteArray> Snapshot(const QString& folder) {
  std::map<QString, QByteArray> files;
  QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Files)) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    files[name] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
  }
  return files;
}

QStringList Names(const std::map<QString, QByteArray>& files) {
  QStringList names;
  for (const auto& [name, digest] : files) names << name;
  return names;
}

class UserDataFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    program = root.path() + "/program";
    user = root.path() + "/user/Larkspur/Quillcast";
    QDir().mkpath(program);
    WriteMediaTable(program, "USA Media", kUsa);
    WriteMediaTable(program, "My Contacts", kContacts, true);
    EnsureRemoveEmailsTable(QFile::encodeName(program + "/").toStdString());
    SetUserDataFolder(user);
  }
  void TearDown() override { SetUserDataFolder(QString()); }

  void Load(TTargetSession& session, const char* name) {
    ASSERT_TRUE(session.SelectDataFile(name)) << name;
    session.DataFileChange();
  }
  // Adds one contact to the loaded "My Contacts" as the contact dialog does.
  static void AddContact(TTargetSession& session, const char* mediaName) {
    TMiniTable& table = session.PressData();
    table.Append();
    table.SetFieldValue("MediaType", std::string("TV"));
    table.SetFieldValue("MediaName", std::string(mediaName));
    table.Post();
  }
  static int64_t Records(const QString& path) {
    TMiniTable table;
    table.SetTableName(QFile::encodeName(path).toStdString());
    table.SetReadOnly(true);
    table.Open();
    return table.RecordCount();
  }

  QTemporaryDir root;
  QString program, user;
  TRecordingOverlay overlay;
};

TEST_F(UserDataFilesTest, ABuildFolderIsUsedInPlace) {
  SetProgramFolder(program);
  EXPECT_FALSE(SharedProgramFolder());
  EXPECT_EQ(DocumentFolder(), program + "/");
  EXPECT_EQ(ChangeableTableFolder(kRemoveEmailsFile), program + "/");

  TTargetSession session(overlay);
  session.DiscoverDataFiles();
  Load(session, "My Contacts");
  EXPECT_EQ(session.PressData().TableName(), (program + "/My Contacts.mti").toStdString());
  EXPECT_FALSE(session.PressData().ReadOnly());
  AddContact(session, "Channel 4");
  session.PressData().Close();

  EXPECT_EQ(Records(program + "/My Contacts.mti"), 2);
  EXPECT_FALSE(QDir(user).exists());  // nothing goes to the user's folder
}

TEST_F(UserDataFilesTest, ASharedFolderIsOnlyReadAndTheUsersCopiesAreMadeOnceAndUsed) {
  SetProgramFolder(program, true);
  EXPECT_TRUE(SharedProgramFolder());
  const auto shipped = Snapshot(program);

  TTargetSession session(overlay);
  session.DiscoverDataFiles();
  ASSERT_EQ(session.DataFiles().size(), 2);
  EXPECT_EQ(session.DataFiles()[0].folder, program + "/");  // nothing copied by listing
  EXPECT_FALSE(QDir(user).exists());

  // A shipped media file is opened read only and refuses changes.
  Load(session, "USA Media");
  EXPECT_TRUE(session.PressData().ReadOnly());
  EXPECT_EQ(session.PressData().RecordCount(), 2);
  EXPECT_TRUE(ThrowsError<EDatabaseError>([&] { session.PressData().Edit(); },
                                          "Cannot modify a read-only dataset"));

  // The first use of "My Contacts" copies the table with every companion file.
  Load(session, "My Contacts");
  EXPECT_EQ(session.PressData().TableName(), (user + "/My Contacts.mti").toStdString());
  EXPECT_FALSE(session.PressData().ReadOnly());
  QStringList contactFiles;
  for (const QString& name : Names(shipped))
    if (name.startsWith("My Contacts.")) contactFiles << name;
  EXPECT_EQ(Names(Snapshot(user)), contactFiles);
  AddContact(session, "Channel 4");
  Load(session, "My Contacts");  // the reload after an edit reads the copy again
  EXPECT_EQ(session.PressData().RecordCount(), 2);
  session.PressData().Close();

  // The removed-addresses list likewise.
  const QString removeFolder = ChangeableTableFolder(kRemoveEmailsFile);
  EXPECT_EQ(removeFolder, user + "/");
  {
    TMiniTable table;
    OpenRemoveEmails(table, QFile::encodeName(removeFolder).toStdString());
    AddRemovedAddress(table, "gone@away.example");
  }
  EXPECT_EQ(ReadRemovedAddresses(QFile::encodeName(removeFolder).toStdString()),
            (std::vector<std::string>{"gone@away.example"}));

  // The shipped files are as the package laid them.
  EXPECT_EQ(Snapshot(program), shipped);

  // A newer package ships other contacts: the user's copy stays and is the one listed and used.
  WriteMediaTable(program, "My Contacts", {{"Blog", "", "A", ""}, {"Blog", "", "B", ""},
                                           {"Blog", "", "C", ""}}, true);
  TTargetSession next(overlay);
  next.DiscoverDataFiles();
  QStringList listed;
  for (const TDataFile& file : next.DataFiles()) listed << file.displayName + " in " + file.folder;
  EXPECT_EQ(listed, (QStringList{"My Contacts in " + user + "/", "USA Media in " + program + "/"}));
  Load(next, "My Contacts");
  EXPECT_EQ(next.PressData().RecordCount(), 2);
  EXPECT_EQ(ChangeableTableFolder(kRemoveEmailsFile), user + "/");
  EXPECT_EQ(ReadRemovedAddresses(QFile::encodeName(user + "/").toStdString()).size(), 1u);
}

TEST_F(UserDataFilesTest, ACopyCutShortIsMadeAgainWhole) {
  SetProgramFolder(program, true);
  // What a copy killed before its last step leaves: companions, some of them wrong, and the
  // definition file under its temporary name.
  QDir().mkpath(user);
  QFile::copy(program + "/My Contacts.MTD", user + "/My Contacts.MTD");
  QFile stale(user + "/My Contacts.ma1");
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write("half");
  stale.close();
  QFile::copy(program + "/My Contacts.mti", user + "/My Contacts.mti.part");

  EXPECT_EQ(ChangeableTableFolder("My Contacts.mti"), user + "/");
  auto copied = Snapshot(user);
  auto shipped = Snapshot(program);
  for (auto it = shipped.begin(); it != shipped.end();)
    it = it->first.startsWith("My Contacts.") ? std::next(it) : shipped.erase(it);
  EXPECT_EQ(copied, shipped);  // no ".part" left, every companion equal to the shipped one
  EXPECT_EQ(Records(user + "/My Contacts.mti"), 1);
}

TEST_F(UserDataFilesTest, WithoutAShippedTableNothingIsCopiedAndFailuresAreReported) {
  QFile::remove(program + "/RemoveEmails.mti");
  SetProgramFolder(program, true);
  // No shipped list: the user's folder is made and the list is created there.
  const QString folder = ChangeableTableFolder(kRemoveEmailsFile);
  EXPECT_EQ(folder, user + "/");
  EXPECT_TRUE(QDir(user).exists());
  EXPECT_FALSE(QFile::exists(user + "/RemoveEmails.mti"));
  EXPECT_TRUE(EnsureRemoveEmailsTable(QFile::encodeName(folder).toStdString()));

  // A user folder that cannot be made (a file stands in its way).
  QFile blocker(root.path() + "/blocked");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  SetUserDataFolder(root.path() + "/blocked/Quillcast");
  EXPECT_TRUE(ThrowsError<EFileError>(
      [] { ChangeableTableFolder("My Contacts.mti"); },
      ("Cannot create folder " + root.path() + "/blocked/Quillcast/").toStdString()));
}

TEST(DataFileMergeTest, TheUsersFilesStandInPlaceOfTheShippedOnes) {
  QTemporaryDir program, user;
  for (const char* name : {"USA Media.mti", "My Contacts.mti", "RemoveEmails.mti", "Zeta.mti"})
    QFile(program.filePath(name)).open(QIODevice::WriteOnly);
  for (const char* name : {"my contacts.mti", "Own List.mti", "RemoveEmails.mti"})
    QFile(user.filePath(name)).open(QIODevice::WriteOnly);
  QStringList listed;
  for (const TDataFile& file : DiscoverDataFiles(program.path(), user.path()))
    listed << file.fileName + (file.folder == user.path() + "/" ? " (user)" : " (shipped)");
  EXPECT_EQ(listed, (QStringList{"my contacts.mti (user)", "Own List.mti (user)",
                                 "USA Media.mti (shipped)", "Zeta.mti (shipped)"}));
}

}  // namespace

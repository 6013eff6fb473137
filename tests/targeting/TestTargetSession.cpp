// The target session on real data files with a recording overlay: the phases of a load, the
// project's saved selection restored by data-file kind, a data file that cannot be opened, and
// what the features read of the loaded data (records of nodes, the selected records, the
// recipients).
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "base/ProgramFolder.h"
#include "storage/tables/MiniTable.h"
#include "support/MediaFixture.h"
#include "support/QtPrinters.h"
#include "support/RecordingOverlay.h"
#include "targeting/MediaFields.h"
#include "targeting/TargetSession.h"

namespace {

const std::vector<TFixtureRecord>& kUsa = SampleUsaMedia();

class TargetSessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    WriteMediaTable(dir.path(), "USA Media", kUsa);
    WriteMediaTable(dir.path(), "Europe Media", kUsa);
    WriteMediaTable(dir.path(), "My Contacts",
                    {{"TV", "", "Channel 9", "tips@nine.example"},
                     {"Blog", "", "Pressroom", "me@pr.example"},
                     {"TV", "", "Channel 4", "four@tv.example"}},
                    true);
    WriteMediaTable(dir.path(), "Empty", {});
    SetProgramFolder(dir.path());
    session.DiscoverDataFiles();
  }
  void Load(const char* name) {
    ASSERT_TRUE(session.SelectDataFile(name)) << name;
    overlay.Clear();
    session.DataFileChange();
  }
  std::vector<int> Selected() const { return session.Tree().SelectedRecords(); }

  QTemporaryDir dir;
  TRecordingOverlay overlay;
  TTargetSession session{overlay};
};

TEST_F(TargetSessionTest, ALoadShowsItsPhasesAndStepsTheBarAsTheKindSays) {
  EXPECT_EQ(session.SelectedDataFile(), "USA Media");  // chosen at discovery, not loaded
  EXPECT_EQ(session.LoadedDataFile(), "");
  QSignalSpy available(&session, &TTargetSession::RecordsAvailable);
  Load("USA Media");
  EXPECT_EQ(overlay.log, (QStringList{"show Loading Media Data... [1]",
                                      "show Loading Media Data... [5]", "hide"}));
  EXPECT_TRUE(overlay.steps.empty());  // five records: no hundred passed
  ASSERT_EQ(available.count(), 1);
  EXPECT_EQ(available.first().at(0).toInt(), 5);
  EXPECT_EQ(session.LoadedKind(), TDataFileKind::UsaMedia);

  Load("My Contacts");
  EXPECT_EQ(overlay.steps, (std::vector<int>{1, 1, 1}));  // one step per record
  EXPECT_TRUE(session.MyContactsMode());

  Load("Empty");
  EXPECT_EQ(overlay.log[1], "show Loading Media Data... [0]");  // a full bar
  EXPECT_EQ(overlay.barValue, overlay.barMaximum);
  EXPECT_EQ(session.Tree().Count(), 0);
}

TEST_F(TargetSessionTest, TheProjectsSavedSelectionIsRestoredByDataFileKind) {
  QStringList asked;
  const QMap<QString, QByteArray> project = {{"USAContacts", "1\r\n4\r\n"},
                                             {"MyContacts", ""},
                                             {"CanadaContacts", "1\r\n"}};
  session.OnGetProjectEntry = [&](const QString& entry) {
    asked << entry;
    return project.value(entry);
  };
  Load("USA Media");
  EXPECT_EQ(Selected(), (std::vector<int>{1, 5}));  // Globe and the Travel category's record
  EXPECT_EQ(overlay.log.mid(2), (QStringList{"show Loading Project Info... [1]", "hide"}));
  EXPECT_EQ(session.SavedSelectionText(), "1\r\n5\r\n");
  EXPECT_EQ(session.SelectionEntryName(), "USAContacts");

  Load("Europe Media");  // kept as "CanadaContacts" when saved, never restored
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(session.SelectionEntryName(), "CanadaContacts");

  Load("My Contacts");  // an empty entry restores nothing
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(asked, (QStringList{"USAContacts", "MyContacts"}));

  session.OnGetProjectEntry = {};  // no project open
  Load("USA Media");
  EXPECT_TRUE(Selected().empty());
}

TEST_F(TargetSessionTest, ADataFileThatCannotBeOpenedIsRefusedAndTheOverlayEnds) {
  QFile broken(dir.filePath("Broken.mti"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("this is no table definition");
  broken.close();
  session.DiscoverDataFiles();
  Load("USA Media");
  ASSERT_TRUE(session.SelectDataFile("Broken"));
  EXPECT_THROW(session.DataFileChange(), std::exception);
  EXPECT_FALSE(overlay.busy);
  EXPECT_EQ(overlay.log.last(), "hide");
  EXPECT_EQ(session.Tree().Count(), 0);  // the previous file's tree is gone
  EXPECT_FALSE(session.PressData().Active());
}

TEST_F(TargetSessionTest, FeaturesReadRecordsOfNodesTheSelectionAndItsRecipients) {
  Load("USA Media");
  EXPECT_FALSE(session.RecordOfNode(0).has_value());   // a media type
  EXPECT_FALSE(session.RecordOfNode(99).has_value());  // no such node
  ASSERT_TRUE(session.RecordOfNode(7).has_value());
  EXPECT_EQ(session.RecordOfNode(7)->mediaName, "Bites");

  session.Selection().Click(9);  // Chat AM
  session.Selection().Click(0);  // Daily: Globe, Herald (no address)
  TSelectedRecordWalk walk = session.SelectedRecords();
  EXPECT_EQ(walk.Count(), 3);
  std::vector<QString> names;
  while (walk.Next()) names.push_back(TMediaFields(session.PressData()).MediaName());
  EXPECT_EQ(names, (std::vector<QString>{"Boston Globe", "Harbor Herald", "Chat AM"}));
  EXPECT_EQ(session.DeriveRecipients(),
            (TRecipientList{{"news@globe.example", 1}, {"chat@am.example", 9}}));

  Load("My Contacts");  // reached by RecordID: Blog, Pressroom, TV, Channel 9, Channel 4
  session.Selection().Click(4);
  session.Selection().Click(1);
  EXPECT_EQ(session.DeriveRecipients(),
            (TRecipientList{{"me@pr.example", 1}, {"four@tv.example", 4}}));
}

}  // namespace

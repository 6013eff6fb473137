// Project files through the main window: New, Open, Save, Save As and the start-up project, with
// the controls of steps 1 to 3, the data file and its selection, the pending recipients and the
// resume question, the caption and "WorkFileName".
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "app/BlastPage.h"
#include "app/ContactPage.h"
#include "app/LoadingOverlay.h"
#include "app/MainWindow.h"
#include "app/ProjectCommands.h"
#include "base/ProgramFolder.h"
#include "base/SettingsAccess.h"
#include "base/WindowSettings.h"
#include "compose/ComposePage.h"
#include "storage/container/ContainerKey.h"
#include "storage/container/StreamContainer.h"
#include "storage/project/ProjectFile.h"
#include "support/GuiHelpers.h"
#include "support/MediaFixture.h"
#include "support/ScriptedPrompt.h"
#include "targeting/TargetPage.h"
#include "targeting/TargetSession.h"

namespace {

// Three records in two types, with an empty second field; the test comments pair tree index 1 with
// the first record and index 4 with the third, so each type heading takes an index of its own in
// the tree.
const std::vector<TFixtureRecord> kUsa = {
    {"Daily Newspaper", "", "Boston Globe", "news@globe.example"},
    {"Daily Newspaper", "", "Harbor Herald", "desk@herald.example"},
    {"Radio", "", "Chat AM", "chat@am.example"},
};
// The second table has one type heading and two records, so by the same count tree index 2 is its
// second record.
const std::vector<TFixtureRecord> kCanada = {
    {"Magazine", "", "Maple Monthly", "ed@maple.example"},
    {"Magazine", "", "Prairie Post", "post@prairie.example"},
};

class ProjectTest : public ::testing::Test {
protected:
  // Each test starts with no settings file and no window settings file, so no remembered project
  // or earlier value carries over from a previous test.
  void SetUp() override {
    QFile::remove(TSettingsStore::FileName());
    QFile::remove(TWindowSettings().fileName());
    // Queued answers, file names and recorded prompts are process-wide, so they are cleared before
    // every test.
    TScriptedPrompt::Instance().Reset();
    WriteMediaTable(data.path(), "USA Media", kUsa);
    WriteMediaTable(data.path(), "Canada Media", kCanada);
    // An empty table under this name is written beside the two media tables, so the data folder
    // holds all three tables the window reads.
    WriteMediaTable(data.path(), "RemoveEmails", {});
    // Points the program at the temporary data folder, so the window loads these tables instead of
    // real ones.
    SetProgramFolder(data.path());
  }
  // Project files go in their own temporary folder, apart from the media tables.
  QString Project(const char* name) const { return work.filePath(QLatin1String(name)); }
  static QString Remembered() {
    TSettingsStore store;
    TSettingsAccess access(store);
    return store.ReadString("Preferences", "WorkFileName", "<none>");
  }
  // Writes the start-up project path the same way the window stores it, so the next Started()
  // opens it.
  static void Remember(const QString& path) {
    TSettingsStore store;
    TSettingsAccess access(store);
    store.WriteString("Preferences", "WorkFileName", path);
  }
  // A window after its start-up, as the user meets it.
  static std::unique_ptr<TMainForm> Started(const QStringList& arguments = {}) {
    // The arguments reach the window as a command line; one project path given here is opened at
    // start-up.
    auto form = std::make_unique<TMainForm>(arguments);
    // The start-up work runs here, such as opening the remembered project and asking the resume
    // question, so scripted answers must be queued before Started() is called.
    form->FirstShow();
    return form;
  }
  static QStringList Selected(TMainForm& form) {
    QStringList names;
    const TMediaTree& tree = form.TargetSession().Tree();
    // Maps each selected record's node to its caption, in the order SelectedRecords returns them.
    for (int node : tree.SelectedRecords()) names << tree.Node(node).caption;
    return names;
  }
  // Fills every control of steps 1 and 2 with something other than its initial value.
  static void FillSteps(TMainForm& form) {
    TContactPage& contact = *form.ContactPage();
    contact.SetPlacement(TContactPosition::Bottom);
    contact.SetContactBlock({"Ren\u00e9 M\u00fcller", "Acme", "12 Main St", "Suite 4", "Springfield",
                             "IL", "62701", "USA", "press@acme.example", "www.acme.example",
                             "555-0100", "555-0101"});
    TComposePage& compose = *form.ComposePage();
    compose.TextFormat()->setChecked(true);
    compose.SpecificDate()->setChecked(true);
    // A fixed date that the picker's own date should not match, so the checks after reopening can
    // tell a restored date from a kept one.
    compose.ReleaseDate()->setDate(QDate(2027, 3, 1));
    compose.Subject()->setText("Acme launches");
    compose.HeadLine()->setText("A headline");
    compose.MyMessage()->setPlainText("First paragraph\nSecond paragraph");
  }

  QTemporaryDir data;
  QTemporaryDir work;
};

TEST_F(ProjectTest, SavingAndOpeningRestoresEveryControlTheDataFileAndItsSelection) {
  const QString path = Project("release.pbp");
  QByteArray body;
  {
    auto form = Started();
    FillSteps(*form);
    // Back to HTML, with a bold word, so the file keeps formatting as well.
    form->ComposePage()->HTMLFormat()->setChecked(true);
    // A cursor made on the document sits at its start, so WordUnderCursor selects the first word,
    // "First", and the merge makes only that word bold.
    QTextCursor cursor(form->ComposePage()->MyMessage()->document());
    cursor.select(QTextCursor::WordUnderCursor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.mergeCharFormat(bold);
    // Taken after the bold is applied, so the reopened window must give back the formatted message
    // byte for byte.
    body = form->ComposePage()->MessageRtf();
    TTargetSession& session = form->TargetSession();
    session.SelectDataFile("Canada Media");
    // Selecting a data file alone is not enough; DataFileChange loads it into the tree before the
    // check below.
    session.DataFileChange();
    session.Selection().CheckTreeIndex(2);  // Prairie Post
    // The name is queued without ".pbp", and the expected path shows that the save adds it.
    TScriptedPrompt::Instance().QueueFileName(work.filePath("release"));  // the extension is added
    // With no current project, Save opens the save dialog, the one prompt recorded, titled "Save
    // Project".
    form->CommandAction(TCommand::Save)->trigger();
    // The caption becomes the fixed program title, a space and the full project path.
    EXPECT_EQ(form->windowTitle(), "Quillcast 4.3 " + path);
    EXPECT_EQ(form->ProjectPath(), path);
  }
  // The first window is destroyed by the end of its block, so the next one must find the project
  // through "WorkFileName" alone.
  ASSERT_TRUE(QFile::exists(path));
  EXPECT_EQ(Remembered(), path);
  ASSERT_EQ(TScriptedPrompt::Instance().Records().size(), 1u);
  EXPECT_EQ(TScriptedPrompt::Instance().Records().front().text, "Save Project");

  // The next start reopens it, except the release date, which keeps the picker's date.
  auto form = Started();
  EXPECT_EQ(form->ProjectPath(), path);
  EXPECT_EQ(form->windowTitle(), "Quillcast 4.3 " + path);
  TContactPage& contact = *form->ContactPage();
  EXPECT_EQ(contact.Placement(), TContactPosition::Bottom);
  EXPECT_EQ(contact.Field("Contact")->text(), "Ren\u00e9 M\u00fcller");
  EXPECT_EQ(contact.Field("Address2")->text(), "Suite 4");
  EXPECT_EQ(contact.Field("Fax")->text(), "555-0101");
  TComposePage& compose = *form->ComposePage();
  EXPECT_TRUE(compose.HTMLFormat()->isChecked());
  EXPECT_TRUE(compose.SpecificDate()->isChecked());
  // The start-up load leaves the picker's date as it was, unlike Open below.
  EXPECT_NE(compose.ReleaseDate()->date(), QDate(2027, 3, 1));
  EXPECT_EQ(compose.Subject()->text(), "Acme launches");
  EXPECT_EQ(compose.HeadLine()->text(), "A headline");
  EXPECT_EQ(compose.MessageRtf(), body);
  EXPECT_EQ(form->TargetSession().LoadedDataFile(), "Canada Media");
  EXPECT_EQ(Selected(*form), QStringList{"Prairie Post"});
  // The assembled release was built after opening.
  EXPECT_TRUE(form->BlastPage()->MessagePreview()->toPlainText().startsWith("RELEASE DATE: "));

  // "Open" restores the saved date too.
  TScriptedPrompt::Instance().Reset();
  TScriptedPrompt::Instance().QueueFileName(path);
  form->CommandAction(TCommand::Open)->trigger();
  EXPECT_EQ(compose.ReleaseDate()->date(), QDate(2027, 3, 1));
  EXPECT_EQ(TScriptedPrompt::Instance().Records().front().text, "Open Project");
  EXPECT_EQ(TScriptedPrompt::Instance().Messages(), QStringList());
}

TEST_F(ProjectTest, ASaveReplacesOnlyTheLoadedDataFilesSelection) {
  const QString path = Project("selections.pbp");
  auto form = Started();
  TTargetSession& session = form->TargetSession();
  session.Selection().CheckTreeIndex(1);  // Boston Globe in "USA Media"
  TScriptedPrompt::Instance().QueueFileName(path);
  form->CommandAction(TCommand::SaveAs)->trigger();
  TProjectData saved = ReadProjectFile(path.toStdString());
  // A selection is stored per data file as a list of tree indices written as text; index 1 gives
  // {"1"}.
  EXPECT_EQ(saved.usaContacts, std::vector<std::string>{"1"});
  EXPECT_TRUE(saved.canadaContacts.empty());  // a first save writes the others empty
  EXPECT_EQ(saved.dataFile, "USA Media");

  session.SelectDataFile("Canada Media");
  session.DataFileChange();
  session.Selection().CheckTreeIndex(1);
  // The project now has a path, so Save writes without a dialog, as the one recorded prompt
  // confirms.
  form->CommandAction(TCommand::Save)->trigger();  // no dialog: the project is current
  saved = ReadProjectFile(path.toStdString());
  // The first table's list is still in the file even though another table is loaded, so a save
  // writes only the loaded table's list.
  EXPECT_EQ(saved.usaContacts, std::vector<std::string>{"1"});
  EXPECT_EQ(saved.canadaContacts, std::vector<std::string>{"1"});
  EXPECT_EQ(saved.dataFile, "Canada Media");
  EXPECT_EQ(TScriptedPrompt::Instance().Records().size(), 1u);  // only the Save As dialog

  // Back on "USA Media", the selection saved for it comes back from the file.
  session.SelectDataFile("USA Media");
  // Switching back reads this table's selection from the saved project, not from the tree's former
  // state.
  session.DataFileChange();
  EXPECT_EQ(Selected(*form), QStringList{"Boston Globe"});
}

TEST_F(ProjectTest, TheStartupProjectSetsThePendingRecipientsAndTheResumeQuestion) {
  const QString question =
      "Would you like to finish the mailing to the contacts who have not received your e-mail?";
  struct TCase {
    std::vector<std::string> addresses, numbers;
    int pending;
    bool asks;
  } cases[] = {
      {{"a@x.example", "b@x.example", "c@x.example"}, {"4", "9"}, 2, false},  // a line short
      {{"a@x.example", "b@x.example"}, {"4", "nine"}, 1, false},             // not a number
      {{"a@x.example", "b@x.example"}, {"4", "9"}, 2, true},
      {{}, {}, 0, false},
  };
  for (const TCase& c : cases) {
    TScriptedPrompt::Instance().Reset();
    TProjectData data;
    // A minimal RTF body, so the start-up load has a release and shows no message about a missing
    // one.
    data.myMessage = "{\\rtf1 x}";
    data.dataFile = "USA Media";
    data.doubleSend = c.addresses;
    data.doubleSendObj = c.numbers;
    // Every case rewrites the same file, and each window is destroyed at the end of its loop pass.
    const QString path = Project("pending.pbp");
    WriteProjectFile(path.toStdString(), data);
    // The question comes during Started(), so its answer must be queued first.
    if (c.asks) TScriptedPrompt::Instance().QueueAnswer(TAnswer::No);
    auto form = Started({path});
    ASSERT_EQ(form->ProjectPath(), path);
    if (c.asks) {
      EXPECT_EQ(TScriptedPrompt::Instance().LastText(), question);
      EXPECT_TRUE(form->PendingRecipients().isEmpty());  // No empties it in memory only
      // Answering No clears the list in memory only; the file still holds both addresses.
      EXPECT_EQ(ReadProjectFile(path.toStdString()).doubleSend.size(), 2u);
    } else {
      EXPECT_TRUE(TScriptedPrompt::Instance().Records().empty());
      ASSERT_EQ(form->PendingRecipients().size(), c.pending);
      // The first pending recipient pairs the first address with the first number, 4.
      if (c.pending) EXPECT_EQ(form->PendingRecipients().first(), (TRecipient{"a@x.example", 4}));
    }
  }
}

TEST_F(ProjectTest, ACorruptStartupProjectStartsANewOne) {
  const QString path = Project("corrupt.pbp");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // These bytes do not form a container, so the start-up load cannot read them.
  file.write("&*garbage that is no container");
  file.close();
  Remember(path);
  {
    TSettingsStore store;
    TSettingsAccess access(store);
    // A default company in the settings makes the fallback to New visible through the Company
    // field.
    store.WriteString("Default Contact", "Company", "Default Co");
  }
  auto form = Started();
  EXPECT_TRUE(TScriptedPrompt::Instance().Records().empty());  // silently
  // The failed start-up load leaves no project path and the caption with no path.
  EXPECT_EQ(form->ProjectPath(), "");
  EXPECT_EQ(form->windowTitle(), "Quillcast 4.3");
  EXPECT_EQ(form->ContactPage()->Field("Company")->text(), "Default Co");
  // The New project loads the first media table.
  EXPECT_EQ(form->TargetSession().LoadedDataFile(), "USA Media");
  EXPECT_EQ(Remembered(), path);  // "New" keeps the project it left
}

TEST_F(ProjectTest, OpeningACorruptFileKeepsItsPathSoSaveReplacesIt) {
  auto form = Started();
  FillSteps(*form);
  const QString path = Project("broken.pbp");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("  not a container");
  file.close();
  TScriptedPrompt::Instance().QueueFileName(path);
  form->CommandAction(TCommand::Open)->trigger();
  // Open shows one message here, while a corrupt start-up project shows none.
  EXPECT_EQ(TScriptedPrompt::Instance().Messages(), QStringList{"File is corrupt."});
  // The path is kept even though nothing was loaded, so a later Save writes to it without asking.
  EXPECT_EQ(form->ProjectPath(), path);
  EXPECT_EQ(form->windowTitle(), "Quillcast 4.3");  // the caption did not change
  EXPECT_EQ(form->ComposePage()->Subject()->text(), "Acme launches");  // nothing else changed
  // The busy overlay is cleared on the failure path too.
  EXPECT_FALSE(form->Overlay().IsBusy());
  form->CommandAction(TCommand::Save)->trigger();  // no dialog
  // Save replaced the garbage with a readable project holding the current controls.
  EXPECT_EQ(ReadProjectFile(path.toStdString()).subject, "Acme launches");

  // A file that holds no release ends in a message and a rebuilt preview.
  TProjectData noRelease;
  // A default project is written first so that the file has a full set of streams to copy.
  WriteProjectFile(path.toStdString(), noRelease);
  THKStreams stripped;
  // The container key is needed to read the streams back.
  stripped.Key = kContainerKey;
  stripped.LoadFromFile(path.toStdString());
  THKStreams without;
  without.Key = kContainerKey;
  // The copy is written encrypted under the same key as the file it replaces.
  without.Encrypted = true;
  for (const std::string& name : stripped.Names())
    if (name != "MyMessage") without.WriteString(name, stripped.ReadString(name));
  without.SaveToFile(path.toStdString());
  form->ComposePage()->SetReleaseChoices(true, false, false);
  // Cleared so that text in the preview afterwards proves Open rebuilt it.
  form->BlastPage()->MessagePreview()->clear();
  TScriptedPrompt::Instance().Reset();
  TScriptedPrompt::Instance().QueueFileName(path);
  form->CommandAction(TCommand::Open)->trigger();
  ASSERT_EQ(TScriptedPrompt::Instance().Messages().size(), 1);
  EXPECT_TRUE(TScriptedPrompt::Instance().Messages().first().contains("holds no press release"));
  EXPECT_TRUE(form->BlastPage()->MessagePreview()->toPlainText().startsWith("FOR IMMEDIATE RELEASE"));
}

TEST_F(ProjectTest, NewLeavesTheTreeWithTheLeftProjectsSelectionAndNoProject) {
  const QString path = Project("left.pbp");
  auto form = Started();
  FillSteps(*form);
  // Per its comment, index 4 is the third record, and the Save As that follows stores that
  // selection.
  form->TargetSession().Selection().CheckTreeIndex(4);  // Chat AM
  TScriptedPrompt::Instance().QueueFileName(path);
  form->CommandAction(TCommand::SaveAs)->trigger();
  // Cleared so that the check after New shows New itself writes the left project's path back.
  Remember("");
  // Checked after the save, so it is not in the file, and New drops it.
  form->TargetSession().Selection().CheckTreeIndex(1);  // not saved
  form->TargetPage()->SearchText()->setText("globe");
  // Moves the window off step 1, so returning to the Contact step is New's doing.
  form->ShowBlast();

  form->CommandAction(TCommand::New)->trigger();
  EXPECT_EQ(Remembered(), path);
  EXPECT_EQ(form->ProjectPath(), "");
  EXPECT_EQ(form->windowTitle(), "Quillcast 4.3");
  EXPECT_EQ(form->CurrentStep(), TStep::Contact);
  EXPECT_EQ(form->ComposePage()->Subject()->text(), "");
  EXPECT_EQ(form->ComposePage()->HeadLine()->text(), "");
  EXPECT_TRUE(form->ComposePage()->MyMessage()->document()->isEmpty());
  EXPECT_EQ(form->TargetPage()->SearchText()->text(), "");
  // SetUp removed the settings, so the default contact is empty.
  EXPECT_EQ(form->ContactPage()->Field("Company")->text(), "");  // the default contact
  // The tree keeps the selection saved in the left project, not its unsaved state.
  EXPECT_EQ(Selected(*form), QStringList{"Chat AM"});
  // A save now asks for a name again.
  form->CommandAction(TCommand::Save)->trigger();  // cancelled: no file queued
  EXPECT_EQ(TScriptedPrompt::Instance().Records().back().text, "Save Project");
}

TEST_F(ProjectTest, ASaveThatCannotBeWrittenSaysSoAndEndsTheBusyState) {
  auto form = Started();
  // The folder does not exist, so the file cannot be created.
  const QString path = work.filePath("no/such/folder/x.pbp");
  TScriptedPrompt::Instance().QueueFileName(path);
  form->CommandAction(TCommand::SaveAs)->trigger();
  // The message names the full path that was attempted.
  EXPECT_EQ(TScriptedPrompt::Instance().Messages(), QStringList{"Cannot create file " + path});
  EXPECT_FALSE(form->Overlay().IsBusy());
}

}  // namespace

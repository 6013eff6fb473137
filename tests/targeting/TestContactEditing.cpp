// Editing the user's own contacts on the Target page, offscreen with the scripted prompt: the
// contact dialog driven through New and Edit, its checks and messages, Delete of a record, of a
// media type and of a category, the scrambled address in and out, the reload that restores the
// project's saved selection, and the table checked after every change (the open engine's
// Verify, and qctable verify on the closed files). Also the wiring: "Import Contacts" opens the
// import window and the tree is reloaded after an import; the main window's "Remove E-Mail from
// Media" opens the removed-addresses window and an empty list table is laid at start.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <memory>

#include "ImportTestSupport.h"
#include "app/MainWindow.h"
#include "base/ProgramFolder.h"
#include "storage/container/StreamContainer.h"
#include "storage/tables/MiniTable.h"
#include "support/GuiHelpers.h"
#include "support/MediaFixture.h"
#include "support/RecordingOverlay.h"
#include "support/ScriptedPrompt.h"
#include "targeting/ContactDialog.h"
#include "targeting/ContactEditing.h"
#include "targeting/ContactEditor.h"
#include "targeting/ImportContactsWindow.h"
#include "targeting/MediaFields.h"
#include "targeting/MediaTreeModel.h"
#include "targeting/RemovedAddresses.h"
#include "targeting/RemovedAddressesWindow.h"
#include "targeting/TargetPage.h"
#include "targeting/TargetSession.h"

namespace {

// RecordIDs 0..6 in this order; the table shows them by media type, then category, then ID:
//   0 Magazine  1 Food  2 Bites(4)  3 Travel  4 Roads(3)
//   5 Radio  6 Chat AM(0)  7 Talk FM(2)
//   8 TV  9 Channel 9(1)  10 Broken Mail(6)
//   11 Travel  12 Wander(5)
const std::vector<TFixtureRecord> kContacts = {
    {"Radio", "", "Chat AM", "chat@am.example", "Boston", "02101", "MA"},
    {"TV", "", "Channel 9", "tips@nine.example", "Toronto", "M5V", "ON"},
    {"Radio", "", "Talk FM", "talk@fm.example", "Denver", "80202", "CO"},
    {"Magazine", "Travel", "Roads", "ed@roads.example"},
    {"Magazine", "Food", "Bites", "desk@bites.example"},
    {"Travel", "", "Wander", "w@wander.example"},
    {"TV", "", "Broken Mail", "!"},  // an address that does not unscramble
};
enum Node {
  kMagazine = 0,
  kFood = 1,
  kTravelCategory = 3,
  kRadio = 5,
  kChatAM = 6,
  kTalkFM = 7,
  kTV = 8,
  kChannel9 = 9,
  kBrokenMail = 10,
  kTravelType = 11
};

using TFiles = QMap<QString, QByteArray>;

// Shows the first modal widget of type W to `act` once the event loop runs it, then closes
// it if it is still open. `seen` tells whether one was shown. The wait ends with `owner` (the
// test), so that no test answers the dialogs of the next one.
template <typename W>
void WhenModal(QObject& owner, bool* seen, std::function<void(W&)> act) {
  auto* poll = new QTimer(&owner);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  if (seen) *seen = false;
  QObject::connect(poll, &QTimer::timeout, [poll, clock, act, seen] {
    auto* window = qobject_cast<W*>(QApplication::activeModalWidget());
    if (!window && clock->elapsed() < 5000) return;
    poll->stop();
    poll->deleteLater();
    if (!window) return;
    if (seen) *seen = true;
    act(*window);
    if (window->isVisible()) window->reject();
  });
  poll->start(5);
}

class ContactEditingTest : public ::testing::Test {
protected:
  void SetUp() override {
    TScriptedPrompt::Instance().Reset();
    WriteMediaTable(dir.path(), "USA Media", {{"Radio", "", "WXYZ", "on@air.example"}});
    WriteMediaTable(dir.path(), "My Contacts", kContacts, true);
    SetProgramFolder(dir.path());
    // The open project keeps Channel 9 (RecordID 1) selected in My Contacts.
    session.OnGetProjectEntry = [](const QString& entry) {
      return entry == "MyContacts" ? QByteArray("1\r\n") : QByteArray();
    };
    page = std::make_unique<TTargetPage>(session);
    page->resize(640, 420);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    session.DiscoverDataFiles();
    ASSERT_TRUE(session.SelectDataFile("My Contacts"));
    session.DataFileChange();
    ASSERT_EQ(Tree().Count(), 13);
  }
  void TearDown() override {
    EXPECT_EQ(Table().State(), TMiniTable::TState::Browse);
    ExpectSound(Table());
    Table().Close();
    ExpectFileVerifies(dir.path() + "/My Contacts.mti");
  }

  TMiniTable& Table() { return session.PressData(); }
  const TMediaTree& Tree() { return session.Tree(); }
  TScriptedPrompt& Prompter() { return TScriptedPrompt::Instance(); }
  QPushButton* Button(const char* name) { return FindChild<QPushButton>(page.get(), name); }
  void Highlight(int node) { page->MediaList()->setCurrentIndex(page->Model().IndexOf(node)); }
  QString Caption(int node) { return Tree().Node(node).caption; }
  QStringList TopLevelCaptions() { return MediaTypeCaptions(Tree()); }
  // The node showing a record, -1 when the tree has none.
  int NodeOfRecord(int recordID) {
    for (int n = 0; n < Tree().Count(); ++n)
      if (Tree().IsRecord(n) && Tree().Node(n).data == recordID) return n;
    return -1;
  }
  std::optional<TMediaRecord> Record(int recordID) {
    if (!LocateRecordID(Table(), recordID)) return std::nullopt;
    return TMediaFields(Table()).Read();
  }
  // Every file of the contacts table, byte for byte.
  TFiles Files() {
    TFiles files;
    for (const QString& name : QDir(dir.path()).entryList({"My Contacts.*"}, QDir::Files)) {
      QFile f(dir.filePath(name));
      EXPECT_TRUE(f.open(QIODevice::ReadOnly));
      files[name] = f.readAll();
    }
    return files;
  }
  void SetText(TContactForm& form, const char* control, const QString& text) {
    form.Field(control)->setText(text);
  }

  QObject waits;  // parent of the waits for modal dialogs
  QTemporaryDir dir;
  TRecordingOverlay overlay;
  TTargetSession session{overlay};
  std::unique_ptr<TTargetPage> page;
};

TEST_F(ContactEditingTest, NewContactShowsUnderItsNewMediaTypeWithAFreshRecordID) {
  for (const char* name : {"btNew", "btEdit", "btDelete", "btImport"})
    EXPECT_TRUE(Button(name)->isEnabled() && Button(name)->isVisible()) << name;
  session.Selection().Click(kChatAM);  // a check mark not saved in the project: lost by the reload
  const QString address = "Jane Roe <jane@dive.example>";  // an address inside other text passes
  bool seen = false;
  WhenModal<TContactForm>(waits, &seen, [&](TContactForm& form) {
    EXPECT_EQ(form.windowTitle(), "Contact");
    EXPECT_EQ(FindChild<QLabel>(&form, "Heading")->text(), "Media Contact Information");
    EXPECT_EQ(form.SaveButton()->text(), "&Save");
    EXPECT_EQ(form.CancelButton()->text(), "&Cancel");
    QStringList captions;
    for (QLabel* label : form.findChildren<QLabel*>())
      if (label->buddy()) captions << label->text();
    EXPECT_EQ(captions,
              (QStringList{"Media Type:", "Company:", "First Name:", "Last Name:", "Phone:", "Fax:",
                           "Address:", "City:", "State/Prov:", "Zip:", "Country:", "E-Mail:", "Web Site:"}));
    QComboBox* type = form.MediaTypeBox();
    EXPECT_EQ(type->objectName(), "MType");
    QStringList offered;
    for (int i = 0; i < type->count(); ++i) offered << type->itemText(i);
    EXPECT_EQ(offered, (QStringList{"Magazine", "Radio", "TV", "Travel"}));
    EXPECT_EQ(type->currentText(), "");
    for (const char* name : {"MCompany", "MFirstName", "MLastName", "MPhone", "MFax", "MAddress1",
                             "MAddress2", "MCity", "MState", "MZip", "MCountry", "MEmail", "MWebSite"}) {
      ASSERT_NE(form.Field(name), nullptr) << name;
      EXPECT_EQ(form.Field(name)->text(), "") << name;
    }
    EXPECT_EQ(form.Field("MCompany")->maxLength(), 80);  // the field's size less its terminator
    EXPECT_EQ(Table().State(), TMiniTable::TState::Insert);

    // Enter moves on to the next control instead of pressing a button.
    type->setFocus();
    QTest::keyClicks(type, "Podcast");
    PressKey(type, Qt::Key_Return);
    EXPECT_EQ(form.focusWidget(), form.Field("MCompany"));
    QTest::keyClicks(form.Field("MCompany"), "Deep Dive");
    PressKey(form.Field("MCompany"), Qt::Key_Enter);
    EXPECT_EQ(form.focusWidget(), form.Field("MFirstName"));
    EXPECT_TRUE(form.isVisible());
    SetText(form, "MCity", "Portland");
    SetText(form, "MCountry", "USA");
    SetText(form, "MEmail", address);
    Click(form.SaveButton());
    EXPECT_FALSE(form.isVisible());
  });
  overlay.Clear();
  Click(Button("btNew"));
  ASSERT_TRUE(seen);
  EXPECT_TRUE(Prompter().Messages().isEmpty()) << Prompter().Messages().join("|").toStdString();

  // Reloaded: a new top-level group holding the record, which the table numbered afresh.
  EXPECT_EQ(overlay.log.first(), "show Loading Media Data... [1]");
  EXPECT_EQ(TopLevelCaptions(), (QStringList{"Magazine", "Podcast", "Radio", "TV", "Travel"}));
  const int node = page->HighlightedNode();
  ASSERT_GE(node, 0);
  EXPECT_EQ(Caption(node), "Deep Dive");
  EXPECT_EQ(Caption(Tree().Parent(node)), "Podcast");
  const int id = Tree().Node(node).data;
  EXPECT_EQ(id, 7);
  const std::optional<TMediaRecord> added = Record(id);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->mediaType, "Podcast");
  EXPECT_EQ(added->city, "Portland");
  EXPECT_EQ(added->EmailAddress(), address);
  EXPECT_EQ(FindChild<QLabel>(page.get(), "lbAddress")->text(), "Portland, USA");
  EXPECT_EQ(Table().RecordCount(), 8);
  // The project's saved selection came back; the unsaved check mark did not.
  EXPECT_EQ(Tree().SelectedRecords(), (std::vector<int>{NodeOfRecord(1)}));
  ExpectSound(Table());

  // Numbers are never given twice, also after the highest one was deleted.
  Highlight(node);
  Prompter().QueueAnswer(TAnswer::Yes);
  Click(Button("btDelete"));
  WhenModal<TContactForm>(waits, nullptr, [&](TContactForm& form) {
    form.MediaTypeBox()->setEditText("Radio");
    SetText(form, "MCompany", "Newer");
    SetText(form, "MEmail", "n@newer.example");
    Click(form.SaveButton());
  });
  Click(Button("btNew"));
  EXPECT_EQ(Tree().Node(page->HighlightedNode()).data, 8);
  EXPECT_EQ(Caption(Tree().Parent(page->HighlightedNode())), "Radio");
}

TEST_F(ContactEditingTest, SaveChecksInOrderAndCancelLeavesTheTableUntouched) {
  const TFiles before = Files();
  struct TCase {
    const char* email;
    const char* mediaType;
    const char* company;
    const char* message;
    const char* focused;
  };
  const TCase cases[] = {
      {"", "", "", "Please enter EMail", "MEmail"},
      {"  \t ", "Radio", "Acme", "Please enter EMail", "MEmail"},
      {"no address here", "", "", "Incorrect Email address", "MEmail"},
      {"me@example", "Radio", "Acme", "Incorrect Email address", "MEmail"},  // no dot in the domain
      {"me@acme.example", " ", "", "Please enter a media type!", "MType"},
      {"me@acme.example", "Radio", "   ", "Please enter company name!", "MCompany"},
  };
  bool seen = false;
  WhenModal<TContactForm>(waits, &seen, [&](TContactForm& form) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.message) + " / " + c.email);
      SetText(form, "MEmail", c.email);
      form.MediaTypeBox()->setEditText(c.mediaType);
      SetText(form, "MCompany", c.company);
      Prompter().Reset();
      Click(form.SaveButton());
      EXPECT_EQ(Prompter().Messages(), QStringList{c.message});
      EXPECT_TRUE(form.isVisible());
      EXPECT_EQ(form.focusWidget() == form.MediaTypeBox()->lineEdit() ? QString("MType")
                                                                      : form.focusWidget()->objectName(),
                c.focused);
    }
    Click(form.CancelButton());
  });
  overlay.Clear();
  Click(Button("btNew"));
  ASSERT_TRUE(seen);
  EXPECT_TRUE(overlay.log.isEmpty());  // nothing reloaded
  EXPECT_EQ(Table().State(), TMiniTable::TState::Browse);
  EXPECT_EQ(Table().RecordCount(), 7);
  EXPECT_EQ(Files(), before);

  // Cancelling an edit of a record, after changing every control, leaves it as it was too.
  Highlight(kTalkFM);
  WhenModal<TContactForm>(waits, &seen, [&](TContactForm& form) {
    form.MediaTypeBox()->setEditText("Elsewhere");
    for (QLineEdit* edit : form.findChildren<QLineEdit*>()) edit->setText("changed@x.example");
    Click(form.CancelButton());
  });
  Click(Button("btEdit"));
  ASSERT_TRUE(seen);
  EXPECT_TRUE(overlay.log.isEmpty());
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(Record(2)->mediaName, "Talk FM");
}

TEST_F(ContactEditingTest, EditChangesTheRecordAndRestoresTheProjectSelection) {
  session.Selection().Click(kChatAM);  // not in the project: gone after the reload
  Highlight(kTalkFM);
  bool seen = false;
  WhenModal<TContactForm>(waits, &seen, [&](TContactForm& form) {
    EXPECT_EQ(Table().State(), TMiniTable::TState::Edit);
    EXPECT_EQ(form.MediaTypeBox()->currentText(), "Radio");
    EXPECT_EQ(form.Field("MCompany")->text(), "Talk FM");
    EXPECT_EQ(form.Field("MCity")->text(), "Denver");
    EXPECT_EQ(form.Field("MZip")->text(), "80202");
    EXPECT_EQ(form.Field("MEmail")->text(), "talk@fm.example");  // unscrambled for editing
    form.MediaTypeBox()->setCurrentIndex(form.MediaTypeBox()->findText("TV"));
    SetText(form, "MCompany", "Talk FM 101");
    SetText(form, "MCity", "");
    SetText(form, "MEmail", "news@fm.example");
    Click(form.SaveButton());
  });
  overlay.Clear();
  Click(Button("btEdit"));
  ASSERT_TRUE(seen);
  EXPECT_TRUE(Prompter().Messages().isEmpty()) << Prompter().Messages().join("|").toStdString();
  EXPECT_EQ(overlay.log.first(), "show Loading Media Data... [1]");

  const std::optional<TMediaRecord> edited = Record(2);
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->mediaType, "TV");
  EXPECT_EQ(edited->mediaName, "Talk FM 101");
  EXPECT_EQ(edited->city, "");
  EXPECT_EQ(edited->zip, "80202");
  EXPECT_EQ(edited->EmailAddress(), "news@fm.example");
  EXPECT_EQ(Table().RecordCount(), 7);
  // The record moved to its new media type and is highlighted there.
  const int node = page->HighlightedNode();
  EXPECT_EQ(Tree().Node(node).data, 2);
  EXPECT_EQ(Caption(Tree().Parent(node)), "TV");
  EXPECT_EQ(Tree().Children(kRadio).size(), 1u);
  EXPECT_EQ(FindChild<QLabel>(page.get(), "lbCompany")->text(), "Talk FM 101");
  EXPECT_EQ(Tree().SelectedRecords(), (std::vector<int>{NodeOfRecord(1)}));
}

TEST_F(ContactEditingTest, EditAndDeleteSayWhatTheyCannotDo) {
  bool opened = false;
  auto refuseAnyDialog = [&] { WhenModal<TContactForm>(waits, &opened, [](TContactForm&) {}); };
  overlay.Clear();

  Click(Button("btEdit"));  // nothing highlighted
  Click(Button("btDelete"));
  Highlight(kMagazine);
  Click(Button("btEdit"));
  Highlight(kFood);
  Click(Button("btEdit"));
  EXPECT_EQ(Prompter().Messages(),
            (QStringList{"Please select a record to edit!", "Please select a record to delete!",
                         "Please select a media record to edit!  To rename category headings you "
                         "must change the media type of each record in that category!",
                         "Please select a media record to edit!  To rename category headings you "
                         "must change the media type of each record in that category!"}));

  // An address that does not unscramble: the container's error, and the edit does not open.
  Highlight(kBrokenMail);  // the details pane refuses to show the address: one error box
  Prompter().Reset();
  refuseAnyDialog();
  Click(Button("btEdit"));
  ASSERT_EQ(Prompter().Records().size(), 1u);
  EXPECT_EQ(Prompter().Records().front().kind, TPromptRecord::Kind::Error);
  EXPECT_EQ(Prompter().LastText(), "File is corrupt.");
  EXPECT_EQ(Table().State(), TMiniTable::TState::Browse);
  ProcessEventsFor(50);
  EXPECT_FALSE(opened);

  // A record the table no longer holds (deleted behind the tree's back).
  ASSERT_TRUE(LocateRecordID(Table(), 0));
  Table().Delete();
  Prompter().Reset();
  Highlight(kChatAM);
  Click(Button("btEdit"));
  Click(Button("btDelete"));
  EXPECT_EQ(Prompter().Messages(), (QStringList{"Record could not be found for editing!",
                                                "Record could not be found for deleting!"}));
  EXPECT_TRUE(overlay.log.isEmpty());  // none of them reloaded
}

TEST_F(ContactEditingTest, DeleteARecordAfterTheQuestion) {
  Highlight(kChatAM);
  Prompter().QueueAnswer(TAnswer::No);
  overlay.Clear();
  Click(Button("btDelete"));
  EXPECT_EQ(Prompter().LastText(), "Are you sure you want to delete: Chat AM");
  EXPECT_EQ(Prompter().Records().back().kind, TPromptRecord::Kind::Confirm);
  EXPECT_TRUE(overlay.log.isEmpty());
  EXPECT_EQ(Table().RecordCount(), 7);

  Highlight(kChatAM);
  Prompter().QueueAnswer(TAnswer::Yes);
  Click(Button("btDelete"));
  EXPECT_FALSE(Record(0));
  EXPECT_EQ(Table().RecordCount(), 6);
  EXPECT_EQ(NodeOfRecord(0), -1);
  EXPECT_EQ(Tree().Count(), 12);
  EXPECT_EQ(Tree().SelectedRecords(), (std::vector<int>{NodeOfRecord(1)}));
  ExpectSound(Table());
}

TEST_F(ContactEditingTest, DeleteAMediaTypeOrACategoryNode) {
  // A media type: every record of it, after the question with the node's caption.
  Highlight(kTV);
  Prompter().QueueAnswer(TAnswer::No);
  Click(Button("btDelete"));
  EXPECT_EQ(Prompter().LastText(), "Are you sure you want to delete category : TV");
  EXPECT_EQ(Table().RecordCount(), 7);
  Highlight(kTV);
  Prompter().QueueAnswer(TAnswer::Yes);
  Click(Button("btDelete"));
  EXPECT_EQ(TopLevelCaptions(), (QStringList{"Magazine", "Radio", "Travel"}));
  EXPECT_EQ(Table().RecordCount(), 5);
  EXPECT_FALSE(Record(1));
  EXPECT_FALSE(Record(6));
  EXPECT_TRUE(Tree().SelectedRecords().empty());  // the saved record is gone
  ExpectSound(Table());

  // A category node: the records shown below it, not a media type of the same name.
  const int travel = Tree().Children(0).at(1);
  ASSERT_EQ(Caption(travel), "Travel");
  Highlight(travel);
  Prompter().QueueAnswer(TAnswer::Yes);
  Click(Button("btDelete"));
  EXPECT_EQ(Prompter().LastText(), "Are you sure you want to delete category : Travel");
  EXPECT_FALSE(Record(3));  // Roads
  EXPECT_TRUE(Record(5));   // Wander, media type "Travel"
  EXPECT_TRUE(Record(4));   // Bites, the other category
  EXPECT_EQ(Table().RecordCount(), 4);
  EXPECT_EQ(TopLevelCaptions(), (QStringList{"Magazine", "Radio", "Travel"}));
}

TEST_F(ContactEditingTest, AddressesAreScrambledWholeAndAValueTooLongKeepsTheDialogOpen) {
  // An address whose scrambled form holds a zero byte must come back whole.
  QString address;
  for (int i = 0; address.isEmpty() && i < 5000; ++i) {
    const QString candidate = QString("user%1@zero.example").arg(i);
    if (ScrambleText(kContainerKey, candidate.toStdString()).find('\0') != std::string::npos)
      address = candidate;
  }
  ASSERT_FALSE(address.isEmpty());
  const std::string tooLong = UnpackableText(600) + "@x.example";
  Highlight(kChannel9);
  bool seen = false;
  WhenModal<TContactForm>(waits, &seen, [&](TContactForm& form) {
    SetText(form, "MEmail", QString::fromStdString(tooLong));
    Click(form.SaveButton());
    // The table refused: its message, and the dialog stays with what was typed.
    EXPECT_EQ(Prompter().LastText(), "Value too long for field 'Email'");
    EXPECT_EQ(Prompter().Records().back().kind, TPromptRecord::Kind::Error);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Table().State(), TMiniTable::TState::Edit);
    SetText(form, "MEmail", address);
    Click(form.SaveButton());
    EXPECT_FALSE(form.isVisible());
  });
  Click(Button("btEdit"));
  ASSERT_TRUE(seen) << Prompter().Messages().join("|").toStdString();
  EXPECT_EQ(Record(1)->EmailAddress(), address);
  EXPECT_TRUE(FindChild<QLabel>(page.get(), "lbEMail")->text().contains(address));

  // The dialog shows it unscrambled again.
  Highlight(NodeOfRecord(1));
  WhenModal<TContactForm>(waits, &seen, [&](TContactForm& form) {
    EXPECT_EQ(form.Email(), address);
    Click(form.CancelButton());
  });
  Click(Button("btEdit"));
  ASSERT_TRUE(seen) << Prompter().Messages().join("|").toStdString();
}

TEST_F(ContactEditingTest, ImportContactsOpensTheImportWindowAndReloadsAfterAnImport) {
  const QString csv = WriteBytes(
      dir.path(), "new.csv", "Podcast,Deep Dive,jane@dive.example\r\nRadio,Night Owl,owl@night.example\r\n");
  // Cancelled: nothing is imported and nothing reloaded.
  bool seen = false;
  WhenModal<TImportContactsWindow>(waits, &seen, [&](TImportContactsWindow& w) {
    EXPECT_EQ(&w, page->ImportWindow());
    Click(FindChild<QPushButton>(&w, "btCancel"));
  });
  overlay.Clear();
  Click(Button("btImport"));
  ASSERT_TRUE(seen);
  EXPECT_TRUE(overlay.log.isEmpty());

  WhenModal<TImportContactsWindow>(waits, &seen, [&](TImportContactsWindow& w) {
    ASSERT_TRUE(w.LoadFile(csv));
    w.SetImportAs(0, TImportField::MediaType);
    w.SetImportAs(1, TImportField::Company);
    w.SetImportAs(2, TImportField::Email);
    Click(FindChild<QPushButton>(&w, "btImportNow"));
    EXPECT_FALSE(w.isVisible());
  });
  Click(Button("btImport"));
  ASSERT_TRUE(seen);
  EXPECT_EQ(Prompter().LastText(), "Data was Successfully Imported!");
  EXPECT_EQ(Table().RecordCount(), 9);
  EXPECT_EQ(TopLevelCaptions(), (QStringList{"Magazine", "Podcast", "Radio", "TV", "Travel"}));
  EXPECT_EQ(Tree().Count(), 16);
  EXPECT_EQ(FindChild<QLabel>(page.get(), "lbAvaillable")->text(), "Availlable records : 9");
  EXPECT_EQ(Tree().SelectedRecords(), (std::vector<int>{NodeOfRecord(1)}));
  ExpectSound(Table());
}

// Deleting a media type walks the table from its last record backwards; in an order where the
// type's records are not adjacent, every one of them goes and nothing else.
TEST(ContactDeletionWalk, DeletesEveryRecordOfTheTypeWhereverItLies) {
  QTemporaryDir dir;
  WriteMediaTable(dir.path(), "Mixed",
                  {{"TV", "", "a"},
                   {"Radio", "", "b"},
                   {"TV", "", "c"},
                   {"TV", "", "d"},
                   {"Radio", "", "e"},
                   {"TV", "", "f"}},
                  true);
  TMiniTable table;
  table.SetTableName((dir.path() + "/Mixed.mti").toStdString());
  table.Open();
  table.SetIndexName("RecordID");                  // table order a b c d e f: the media types interleave
  EXPECT_EQ(DeleteMediaType(table, "Radio "), 0);  // compared byte for byte
  EXPECT_EQ(DeleteMediaType(table, "TV"), 4);
  std::vector<std::string> left;
  for (table.First(); !table.AtEnd(); table.Next()) left.push_back(table.FieldByName("MediaName").AsString());
  EXPECT_EQ(left, (std::vector<std::string>{"b", "e"}));
  ExpectSound(table);
  EXPECT_EQ(DeleteRecordIDs(table, {4, 1}), 2);
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_EQ(DeleteMediaType(table, "Radio"), 0);  // an empty table
  ExpectSound(table);
  table.Close();
  ExpectFileVerifies(dir.path() + "/Mixed.mti");
}

class MainWindowContactsTest : public ::testing::Test {
protected:
  void SetUp() override {
    TScriptedPrompt::Instance().Reset();
    WriteMediaTable(dir.path(), "My Contacts", kContacts, true);
    SetProgramFolder(dir.path());
  }
  QObject waits;
  QTemporaryDir dir;
};

TEST_F(MainWindowContactsTest, RemovedAddressesOpenFromTheMenuOverAListLaidAtStart) {
  const QString list = dir.filePath("RemoveEmails.mti");
  ASSERT_FALSE(QFile::exists(list));
  TMainForm form;
  ASSERT_TRUE(QFile::exists(list));  // an empty list table laid by the start
  ExpectFileVerifies(list);
  EXPECT_EQ(form.TargetSession().DataFiles().size(), 1);  // and it is no data file

  QAction* item = form.CommandAction(TCommand::RemoveEmails);
  EXPECT_EQ(item->text().remove(QLatin1Char('&')), "Remove E-Mail from Media");
  ASSERT_TRUE(item->isEnabled());
  bool seen = false;
  TRemovedAddressesWindow* shown = nullptr;
  WhenModal<TRemovedAddressesWindow>(waits, &seen, [&](TRemovedAddressesWindow& w) {
    shown = &w;
    EXPECT_TRUE(w.Table().Active());
    EXPECT_EQ(w.Addresses(), QStringList{});
  });
  item->trigger();
  ASSERT_TRUE(seen);
  EXPECT_EQ(shown, form.RemovedAddresses());
  EXPECT_FALSE(shown->Table().Active());  // closed with the window

  // The same window again: created once.
  WhenModal<TRemovedAddressesWindow>(waits, &seen, [&](TRemovedAddressesWindow& w) { EXPECT_EQ(&w, shown); });
  item->trigger();
  ASSERT_TRUE(seen);
}

TEST_F(MainWindowContactsTest, AnExistingListIsLeftAsItIs) {
  TMiniTable table;
  EnsureRemoveEmailsTable((dir.path() + "/").toStdString());
  OpenRemoveEmails(table, (dir.path() + "/").toStdString());
  AddRemovedAddress(table, "kept@x.example");
  table.Close();
  TMainForm form;
  EXPECT_EQ(ReadRemovedAddresses((dir.path() + "/").toStdString()),
            std::vector<std::string>{"kept@x.example"});
}

}  // namespace

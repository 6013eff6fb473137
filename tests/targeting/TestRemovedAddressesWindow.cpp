// The "Removed Addresses List" window on the offscreen platform: its controls, typed addresses
// with the address check, removing with and without the question, emptying, picking lines from
// a file, and the table opened when shown and closed when closed (checked after every change).
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ImportTestSupport.h"
#include "base/ProgramFolder.h"
#include "storage/tables/MiniTable.h"
#include "storage/tables/TableCreator.h"
#include "storage/tables/TableDefinition.h"
#include "support/GuiHelpers.h"
#include "support/ScriptedPrompt.h"
#include "targeting/RemovedAddresses.h"
#include "targeting/RemovedAddressesWindow.h"

namespace {

class RemovedWindowTest : public ::testing::Test {
protected:
  // The scripted prompt is one shared instance, so queued answers and recorded prompts from
  // earlier tests are dropped here. The program folder must point at the temporary folder before
  // any test shows the window, because showing is what opens or creates the table there.
  void SetUp() override {
    TScriptedPrompt::Instance().Reset();
    SetProgramFolder(dir.path());
  }
  TScriptedPrompt& Prompter() { return TScriptedPrompt::Instance(); }
  // Where the window's table is expected: the program folder plus a fixed file name.
  QString TablePath() const { return dir.path() + "/RemoveEmails.mti"; }
  // The folder with a trailing slash, the form the storage helpers below take.
  std::string Folder() const { return dir.path().toStdString() + "/"; }
  // Controls are found by object name, so renaming a widget's objectName breaks these lookups.
  QLineEdit* Address() { return FindChild<QLineEdit>(&window, "edAddress"); }
  QTableWidget* List() { return FindChild<QTableWidget>(&window, "AddressList"); }
  QListWidget* PickList() { return FindChild<QListWidget>(&window, "PickList"); }
  QPushButton* Button(const char* name) { return FindChild<QPushButton>(&window, name); }
  // Clears first so the typed text is not appended to leftovers; Enter is what adds (see
  // TypedAddressesAreCheckedTrimmedAndStored).
  void TypeAndEnter(const QString& text) {
    Address()->clear();
    TypeInto(Address(), text);
    PressKey(Address(), Qt::Key_Return);
  }
  // Clicks the centre of the row's first cell through the viewport, so the row becomes current the
  // way a user makes it. Remove then acts on that row.
  void ClickRow(int row) {
    QTableWidget* list = List();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row, 0)).center());
  }
  // The list as shown agrees with the table, and the table is sound.
  void ExpectList(const QStringList& addresses) {
    // Comparing the record count as well catches a table holding rows the list does not show.
    // Soundness is checked after every change.
    EXPECT_EQ(window.Addresses(), addresses);
    EXPECT_EQ(window.Table().RecordCount(), addresses.size());
    ExpectSound(window.Table());
  }

  // dir is declared before window, so the window and its open table are destroyed before the
  // temporary folder is removed.
  QTemporaryDir dir;
  TRemovedAddressesWindow window;
};

// The table file must not exist beforehand, so that showing the window is what creates it.
TEST_F(RemovedWindowTest, ShownWithEveryControlInItsFirstStateAndATableCreated) {
  ASSERT_FALSE(QFile::exists(TablePath()));
  window.show();
  EXPECT_EQ(window.windowTitle(), "Removed Addresses List");
  EXPECT_EQ(window.size(), QSize(TRemovedAddressesWindow::kWidth, 200));
  // Equal minimum and maximum sizes mean the user cannot resize the window, which keeps the pick
  // list below the 200-pixel height hidden.
  EXPECT_EQ(window.minimumSize(), window.maximumSize());  // fixed size
  QStringList labels;
  for (QLabel* label : window.findChildren<QLabel*>()) labels << label->text();
  EXPECT_TRUE(labels.contains("Removed Address"));
  EXPECT_EQ(Address()->text(), "");
  EXPECT_EQ(Address()->maxLength(), 100);
  EXPECT_EQ(window.focusWidget(), Address());

  // Object name and caption pairs; in "&Close" the ampersand marks Alt+C as the Qt mnemonic.
  const std::pair<const char*, const char*> buttons[] = {
      {"btAdd", "Add Address"}, {"btRemove", "Remove Address"}, {"btImport", "Import Addresses"},
      {"btDeleteAll", "Delete all"}, {"btClose", "&Close"}, {"btInsert", "Insert"},
      {"btDeselectAll", "Deselect All"}, {"btSelectAll", "Select All"}};
  for (const auto& [name, caption] : buttons) EXPECT_EQ(Button(name)->text(), caption) << name;
  // Add stays disabled until the address field holds something other than blanks.
  EXPECT_FALSE(Button("btAdd")->isEnabled());
  for (const char* name : {"btRemove", "btImport", "btDeleteAll", "btClose"}) EXPECT_TRUE(Button(name)->isEnabled());

  // The pick list and its buttons lie below the visible part, out of the focus order.
  for (QWidget* w : std::initializer_list<QWidget*>{PickList(), Button("btInsert"), Button("btDeselectAll"),
                                                    Button("btSelectAll")}) {
    // A top edge at 200 or below lies outside the 200-high window, so these controls are out of
    // view until an import enlarges it.
    EXPECT_GE(w->geometry().top(), 200) << w->objectName().toStdString();
    EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
  }
  EXPECT_EQ(PickList()->count(), 0);
  EXPECT_EQ(PickList()->selectionMode(), QAbstractItemView::ExtendedSelection);

  QTableWidget* list = List();
  EXPECT_TRUE(list->horizontalHeader()->isHidden());
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(list->rowCount(), 0);

  ASSERT_TRUE(window.Table().Active());
  EXPECT_EQ(window.Table().TableName(), TablePath().toStdString());
  ExpectList({});
  // The created table is the one the shipped empty table is made from.
  EXPECT_EQ(ParseTableSchema(ReadShippedSchema("removeemails.schema")).MakeDefinition().Serialize(),
            window.Table().Engine().Definition().Serialize());
}

// The outer blanks are trimmed before storing. Blanks alone keep Add disabled, and Enter then
// shows nothing. An address that fails the check shows a message and keeps the text for editing.
TEST_F(RemovedWindowTest, TypedAddressesAreCheckedTrimmedAndStored) {
  window.show();
  TypeInto(Address(), "  jane@news.example  ");
  EXPECT_TRUE(Button("btAdd")->isEnabled());
  PressKey(Address(), Qt::Key_Return);
  EXPECT_TRUE(window.isVisible());  // Enter adds; it presses no button
  EXPECT_EQ(Address()->text(), "");
  EXPECT_FALSE(Button("btAdd")->isEnabled());
  ExpectList({"jane@news.example"});

  TypeInto(Address(), "   ");
  EXPECT_FALSE(Button("btAdd")->isEnabled());
  PressKey(Address(), Qt::Key_Return);  // blanks: nothing at all
  // Records() logs every prompt shown, so an empty log means neither a message nor a question
  // appeared.
  EXPECT_TRUE(Prompter().Records().empty());

  Address()->clear();
  TypeInto(Address(), "not an address");
  Click(Button("btAdd"));
  EXPECT_EQ(Prompter().Messages(), QStringList{"Incorrect E-mail address"});
  EXPECT_EQ(Address()->text(), "not an address");
  ExpectList({"jane@news.example"});

  // The check searches the text: a name before the address passes and is stored as typed.
  Address()->clear();
  TypeInto(Address(), "Jane Doe jane@news.example");
  Click(Button("btAdd"));
  ExpectList({"jane@news.example", "Jane Doe jane@news.example"});
  // The new record is appended, so row 1 is the last row.
  EXPECT_EQ(List()->currentRow(), 1);  // the new record is the current one
}

// The Remove button deletes the current row without asking. Ctrl+Delete in the list asks first,
// and only Ok deletes. Each answer is queued before the key press that asks for it.
TEST_F(RemovedWindowTest, RemoveWithoutAndCtrlDeleteWithTheQuestion) {
  window.show();
  for (const char* a : {"a@x.example", "b@x.example", "c@x.example"}) TypeAndEnter(a);
  ClickRow(1);
  Click(Button("btRemove"));
  EXPECT_TRUE(Prompter().Records().empty());  // no question
  ExpectList({"a@x.example", "c@x.example"});

  ClickRow(0);
  Prompter().QueueAnswer(TAnswer::Cancel);
  PressKey(List(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(Prompter().LastText(), "Delete record?");
  ExpectList({"a@x.example", "c@x.example"});
  Prompter().QueueAnswer(TAnswer::Ok);
  PressKey(List(), Qt::Key_Delete, Qt::ControlModifier);
  ExpectList({"c@x.example"});

  Click(Button("btRemove"));
  ExpectList({});
  Click(Button("btRemove"));                                 // nothing to remove
  PressKey(List(), Qt::Key_Delete, Qt::ControlModifier);     // and no question on an empty list
  // The two records are the two Ctrl+Delete questions. The later Remove and the Ctrl+Delete on the
  // empty list add none.
  EXPECT_EQ(Prompter().Records().size(), 2u);
  ExpectList({});
}

// Delete all asks nothing on an empty list; No keeps every row and Yes removes them all. The table
// stays writable afterwards.
TEST_F(RemovedWindowTest, DeleteAllAsksOnlyWhenThereIsSomethingToDelete) {
  window.show();
  Click(Button("btDeleteAll"));
  EXPECT_TRUE(Prompter().Records().empty());
  TypeAndEnter("a@x.example");
  TypeAndEnter("b@x.example");
  Prompter().QueueAnswer(TAnswer::No);
  Click(Button("btDeleteAll"));
  EXPECT_EQ(Prompter().LastText(), "Do you really want to delete all the items in Removed Addresses List?");
  ExpectList({"a@x.example", "b@x.example"});
  Prompter().QueueAnswer(TAnswer::Yes);
  Click(Button("btDeleteAll"));
  ExpectList({});
  TypeAndEnter("c@x.example");
  ExpectList({"c@x.example"});
}

// Import asks through an Open prompt and grows the window to 300, bringing the pick list into
// reach. The pick list holds all four file lines, blank one included, with none selected. Insert
// writes the selected lines trimmed, leaves out the blank one and applies no address check. It
// keeps the selection, so pressing it again stores everything twice.
TEST_F(RemovedWindowTest, LinesPickedFromAFileAreInsertedUncheckedAndAgain) {
  window.show();
  WriteBytes(dir.path(), "removed.txt",
                                   "a@x.example\r\n\r\nwords without any address\r\n  b@y.example  \r\n");
  Prompter().QueueFileName(dir.path() + "/removed");  // typed without its extension
  Click(Button("btImport"));
  EXPECT_EQ(Prompter().Records().back().kind, TPromptRecord::Kind::Open);
  EXPECT_EQ(Prompter().Records().back().text, "Open file");
  EXPECT_EQ(window.size(), QSize(TRemovedAddressesWindow::kWidth, 300));
  ASSERT_EQ(PickList()->count(), 4);
  EXPECT_TRUE(PickList()->selectedItems().isEmpty());
  EXPECT_NE(PickList()->focusPolicy(), Qt::NoFocus);
  EXPECT_NE(Button("btInsert")->focusPolicy(), Qt::NoFocus);
  ExpectList({});  // nothing written yet

  Click(Button("btSelectAll"));
  EXPECT_EQ(PickList()->selectedItems().size(), 4);
  Click(Button("btInsert"));
  const QStringList once = {"a@x.example", "words without any address", "b@y.example"};
  ExpectList(once);
  Click(Button("btInsert"));  // the same selection again: everything twice
  ExpectList(once + once);
  EXPECT_EQ(PickList()->count(), 4);
  EXPECT_EQ(PickList()->selectedItems().size(), 4);

  Click(Button("btDeselectAll"));
  EXPECT_TRUE(PickList()->selectedItems().isEmpty());
  Click(Button("btInsert"));
  ExpectList(once + once);

  // A second file replaces the pick list; one picked line is inserted.
  Prompter().QueueFileName(WriteBytes(dir.path(), "second.txt", "c@z.example\nd@z.example\n"));
  Click(Button("btImport"));
  ASSERT_EQ(PickList()->count(), 2);
  EXPECT_EQ(PickList()->item(0)->text(), "c@z.example");
  PickList()->item(1)->setSelected(true);
  Click(Button("btInsert"));
  ExpectList(once + once + QStringList{"d@z.example"});
}

// Close hides the window and closes the table, after which ReadRemovedAddresses reads only the
// typed address. The picked but never inserted line was not stored.
TEST_F(RemovedWindowTest, ClosingClosesTheTableAndTheMailingSessionReadsIt) {
  window.show();
  TypeAndEnter("a@x.example");
  Prompter().QueueFileName(WriteBytes(dir.path(), "list.txt", "b@x.example\n"));
  Click(Button("btImport"));
  Click(Button("btClose"));
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.Table().Active());
  EXPECT_EQ(ReadRemovedAddresses(Folder()), (std::vector<std::string>{"a@x.example"}));
  ExpectFileVerifies(TablePath());

  // Shown again: 200 high, the last pick list kept but out of reach, the table reopened.
  window.show();
  EXPECT_EQ(window.size(), QSize(TRemovedAddressesWindow::kWidth, 200));
  EXPECT_EQ(PickList()->count(), 1);
  EXPECT_EQ(PickList()->focusPolicy(), Qt::NoFocus);
  ASSERT_TRUE(window.Table().Active());
  ExpectList({"a@x.example"});
  PressKey(&window, Qt::Key_Escape);  // closing in any way closes the table
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.Table().Active());
}

// The table is made and filled through the storage helpers. The inner scope ends the TMiniTable's
// lifetime before the window opens the same file.
TEST_F(RemovedWindowTest, AnExistingTableIsOpenedAsItIs) {
  EnsureRemoveEmailsTable(Folder());
  {
    TMiniTable table;
    OpenRemoveEmails(table, Folder());
    AddRemovedAddress(table, "old@x.example");
  }
  window.show();
  ExpectList({"old@x.example"});
}

// A file that is not a table gives one message naming it on show, leaving the table closed and the
// list empty. A later add produces a second message instead of storing, and Close still works.
TEST_F(RemovedWindowTest, ATableThatCannotBeOpenedIsReportedAndNothingIsStored) {
  WriteBytes(dir.path(), "RemoveEmails.mti", "not a table definition");
  window.show();
  ASSERT_EQ(Prompter().Messages().size(), 1);
  EXPECT_TRUE(Prompter().Messages()[0].contains("RemoveEmails.mti")) << Prompter().Messages()[0].toStdString();
  EXPECT_FALSE(window.Table().Active());
  EXPECT_EQ(List()->rowCount(), 0);
  TypeAndEnter("a@x.example");
  EXPECT_EQ(Prompter().Messages().size(), 2);  // the closed table refuses
  Click(Button("btClose"));
}

}  // namespace

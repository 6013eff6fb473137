// The "Import Contacts" window on the offscreen platform: the file dialog, the mapping grid and
// its drop-down, walking the lines, the title line of address-book exports, importing into a
// real "My Contacts" table (checked after every import), and what happens when a line is refused.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

#include "ImportTestSupport.h"
#include "support/MediaFixture.h"
#include "storage/tables/MiniTable.h"
#include "support/GuiHelpers.h"
#include "support/ScriptedPrompt.h"
#include "targeting/ImportContactsWindow.h"

namespace {

using F = TImportField;

// An Outlook-style export: UTF-8 with a byte-order mark, CRLF, every field quoted, a street of
// two lines, a doubled quotation mark, and a name Latin-1 cannot hold entirely.
const std::string kOutlookCsv =
    "\xEF\xBB\xBF\"First Name\",\"Last Name\",\"Company\",\"Business Street\",\"Business City\","
    "\"Business State\",\"Business Postal Code\",\"E-mail Address\",\"Notes\"\r\n"
    "\"Zo\xC3\xAB\",\"\xC5\x81ukasz\",\"Acme \"\"Widgets\"\" Inc\",\"12 Main St\r\nSuite 4\","
    "\"Boston\",\"MA\",\"02134\",\"zoe@acme.example\",\"likes, commas\"\r\n"
    "\"Raj\",\"Patel\",\"Daily Planet\",\"1 Press Row\",\"Metropolis\",\"NY\",\"10001\","
    "\"raj@planet.example\",\"\"\r\n";

// The fixture starts every test with an empty "My Contacts" table opened in a temporary directory.
// The window reaches that table only through the callbacks set here. Reloads and the last progress
// report are recorded so the tests can check them.
class ImportWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The scripted prompt is one shared instance, so queued answers, file names and records from
    // an earlier test are cleared.
    TScriptedPrompt::Instance().Reset();
    WriteMediaTable(dir.path(), "My Contacts", {}, true);
    table.SetTableName(ContactsPath().toStdString());
    table.Open();
    window.ContactsTable = [this] { return &table; };
    window.ReloadAfterImport = [this] { ++reloads; };
    window.ImportProgress = [this](int posted, int total) { lastProgress = {posted, total}; };
    // The window is shown here because each showing starts it empty, as the last test checks.
    window.show();
  }
  void TearDown() override {
    // Every test, including one with a refused line or an unreadable file, must leave no override
    // cursor behind.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The table is closed before ExpectFileVerifies checks the file on disk.
    table.Close();
    ExpectFileVerifies(ContactsPath());
  }
  QString ContactsPath() const { return dir.path() + "/My Contacts.mti"; }
  TScriptedPrompt& Prompter() { return TScriptedPrompt::Instance(); }
  QString Write(const QString& name, const std::string& bytes) {
    return WriteBytes(dir.path(), name, Bytes(bytes));
  }
  // Opens a file through "&Open" and the scripted file dialog.
  void OpenThroughDialog(const QString& path) {
    // The file name is queued before the click because the click opens the scripted dialog, which
    // takes it. An empty name acts as a cancelled dialog.
    Prompter().QueueFileName(path);
    Click(FindChild<QPushButton>(&window, "btOpen"));
  }
  QString RecordLabel() { return FindChild<QLabel>(&window, "lbRecord")->text(); }
  // Column 0 holds the fields of the record now shown, one row for each field.
  QStringList FieldColumn() {
    QStringList cells;
    for (int row = 0; row < window.Grid()->rowCount(); ++row) cells << window.Grid()->item(row, 0)->text();
    return cells;
  }
  // Column 1 holds the caption of the field each row is mapped to.
  QStringList ImportAsColumn() {
    QStringList cells;
    for (int row = 0; row < window.Grid()->rowCount(); ++row) cells << window.Grid()->item(row, 1)->text();
    return cells;
  }
  std::vector<TMediaRecord> Contacts() {
    std::vector<TMediaRecord> records = ReadContacts(table);
    // Sorting by record ID lets tests index records by import order; TenThousandLines relies on
    // the i-th ID holding the i-th line.
    std::sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.recordID < b.recordID; });
    return records;
  }

  QTemporaryDir dir;
  TMiniTable table;
  TImportContactsWindow window;
  int reloads = 0;
  // {-1, -1} means no progress has been reported yet.
  std::pair<int, int> lastProgress{-1, -1};
};

TEST_F(ImportWindowTest, StartsEmptyWithTheCommaFormatAndTheDropDownEntries) {
  EXPECT_EQ(window.windowTitle(), "Import Contacts");
  EXPECT_TRUE(FindChild<QRadioButton>(&window, "rbComma")->isChecked());
  EXPECT_EQ(FindChild<QRadioButton>(&window, "rbTab")->text(), "Tab Delimited");
  EXPECT_EQ(FindChild<QPushButton>(&window, "btOpen")->text(), "&Open");
  EXPECT_EQ(RecordLabel(), "Record 0 of 0");
  QTableWidget* grid = window.Grid();
  EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "Import Field");
  EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), "Import As");
  // Even with no file loaded, the grid has one row.
  ASSERT_EQ(grid->rowCount(), 1);
  EXPECT_EQ(ImportAsColumn(), QStringList{"<Select Import Field>"});
  EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(FindChild<QProgressBar>(&window, "ImportProgress")->isVisible());
  EXPECT_FALSE(FindChild<QCheckBox>(&window, "cbTitleLine")->isChecked());

  // The drop-down of an "Import As" cell, chosen from with the keyboard.
  grid->setFocus();
  // Editing a cell in column 1 opens the drop-down editor, which is found by its object name. The
  // two placeholder entries come before the fields.
  grid->edit(grid->model()->index(0, 1));
  auto* box = grid->findChild<QComboBox*>("ImportAsEditor");
  ASSERT_NE(box, nullptr);
  QStringList entries;
  for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
  EXPECT_EQ(entries, (QStringList{"<Select Import Field>", "<Don't Import>", "Media Type", "Company",
                                  "First Name", "Last Name", "Address Line 1", "Address Line 2",
                                  "City", "State", "Zip", "Country", "Phone", "Fax", "E-Mail",
                                  "Web Site"}));
}

// The format chosen decides the dialog's caption, which filter comes first and the default suffix.
TEST_F(ImportWindowTest, OpenDialogsByFormatAndTheDefaultExtension) {
  const auto comma = TImportContactsWindow::OpenDialogFor(',');
  EXPECT_EQ(comma.caption, "Import Comma Delimited File");
  EXPECT_EQ(comma.filter, "Comma Delimited Files (*.csv);;Text Files (*.txt);;All Files (*)");
  EXPECT_EQ(comma.defaultSuffix, "csv");
  const auto tab = TImportContactsWindow::OpenDialogFor('\t');
  EXPECT_EQ(tab.caption, "Import Tab Delimited File");
  EXPECT_EQ(tab.filter, "Text Files (*.txt);;Comma Delimited Files (*.csv);;All Files (*)");
  EXPECT_EQ(tab.defaultSuffix, "txt");

  Write("desk.csv", "Radio,Chat AM\nTV,Channel 9\n");
  // The path is typed as "desk", and the "csv" default suffix makes it open desk.csv.
  OpenThroughDialog(dir.path() + "/desk");  // typed without its extension
  ASSERT_EQ(Prompter().Records().size(), 1u);
  EXPECT_EQ(Prompter().Records()[0].text, "Import Comma Delimited File");
  EXPECT_EQ(RecordLabel(), "Record 1 of 2");
  EXPECT_EQ(FieldColumn(), (QStringList{"Radio", "Chat AM"}));

  // Switching to tab changes the caption of the next dialog. Cancelling that dialog leaves both
  // loaded lines in place.
  Click(FindChild<QRadioButton>(&window, "rbTab"));
  EXPECT_EQ(window.Delimiter(), '\t');
  OpenThroughDialog(QString());  // cancelled: nothing changes
  EXPECT_EQ(Prompter().Records().back().text, "Import Tab Delimited File");
  EXPECT_EQ(window.Lines().size(), 2u);
}

// The Yes answer goes to the confirm that asks whether to take the first line as titles. One
// decoded character has no Latin-1 form, so it is replaced, reported in a message, and becomes the
// leading "?" of the last name.
TEST_F(ImportWindowTest, AnOutlookExportWithItsTitlesTakenAsTheMapping) {
  const QString path = Write("outlook.csv", kOutlookCsv);
  Prompter().QueueAnswer(TAnswer::Yes);
  OpenThroughDialog(path);
  EXPECT_EQ(Prompter().Messages(),
            QStringList{"1 character of this file is outside the Western European character set "
                        "and was replaced by \"?\"."});
  EXPECT_EQ(Prompter().Records().back().kind, TPromptRecord::Kind::Confirm);
  EXPECT_TRUE(window.SkipsTitleLine());
  // Each title maps to the matching field. "Notes" has no field, so its column stays Select.
  EXPECT_EQ(window.Mapping(), (std::vector<F>{F::FirstName, F::LastName, F::Company, F::Address1,
                                               F::City, F::State, F::Zip, F::Email, F::Select}));
  EXPECT_EQ(ImportAsColumn()[7], "E-Mail");

  // Three records: the street's line break stays inside its field.
  EXPECT_EQ(RecordLabel(), "Record 1 of 3");
  EXPECT_EQ(FieldColumn()[0], "First Name");
  Click(FindChild<QPushButton>(&window, "btNext"));
  EXPECT_EQ(RecordLabel(), "Record 2 of 3");
  EXPECT_EQ(FieldColumn()[0], QString::fromUtf8("Zoë"));
  EXPECT_EQ(FieldColumn()[1], "?ukasz");
  EXPECT_EQ(FieldColumn()[3], "12 Main St\nSuite 4");
  EXPECT_EQ(FieldColumn()[8], "likes, commas");
  Click(FindChild<QPushButton>(&window, "btNext"));
  // Next on the last record and Back on the first both stay where they are.
  Click(FindChild<QPushButton>(&window, "btNext"));  // not beyond the last
  EXPECT_EQ(RecordLabel(), "Record 3 of 3");
  for (int i = 0; i < 3; ++i) Click(FindChild<QPushButton>(&window, "btBack"));
  EXPECT_EQ(RecordLabel(), "Record 1 of 3");

  // A successful import shows its message, hides the window as Accepted and reloads once. Progress
  // ends at (2, 2) because the skipped title line is not posted. Doubled quotes become one quote.
  // A record with no mapped media type gets "Unspecified Media Type".
  Click(FindChild<QPushButton>(&window, "btImportNow"));
  EXPECT_EQ(Prompter().Messages().back(), "Data was Successfully Imported!");
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.result(), QDialog::Accepted);
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(lastProgress, std::make_pair(2, 2));
  ExpectSound(table);
  const std::vector<TMediaRecord> records = Contacts();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].firstName, QString::fromUtf8("Zoë"));
  EXPECT_EQ(records[0].lastName, "?ukasz");
  EXPECT_EQ(records[0].mediaName, "Acme \"Widgets\" Inc");
  EXPECT_EQ(records[0].address1, "12 Main St\nSuite 4");
  EXPECT_EQ(records[0].zip, "02134");
  EXPECT_EQ(records[0].mediaType, "Unspecified Media Type");
  EXPECT_EQ(records[0].EmailAddress(), "zoe@acme.example");
  EXPECT_EQ(records[1].mediaName, "Daily Planet");
  EXPECT_EQ(records[1].EmailAddress(), "raj@planet.example");
}

TEST_F(ImportWindowTest, TitlesNotTakenImportTheTitleLineLikeAnyOther) {
  const QString path = Write("outlook.csv", kOutlookCsv);
  Prompter().QueueAnswer(TAnswer::No);
  OpenThroughDialog(path);
  EXPECT_FALSE(window.SkipsTitleLine());
  // With No, every column starts unmapped, so all three lines, the title line included, import
  // with the default type and company and no address.
  EXPECT_EQ(ImportAsColumn(), QStringList(9, "<Select Import Field>"));
  Click(FindChild<QPushButton>(&window, "btImportNow"));
  ASSERT_EQ(table.RecordCount(), 3);  // the title line is a contact too
  for (const TMediaRecord& r : Contacts()) {
    EXPECT_EQ(r.mediaType, "Unspecified Media Type");
    EXPECT_EQ(r.mediaName, "Unspecified Company Name");
    EXPECT_EQ(r.EmailAddress(), "");
  }
  ExpectSound(table);

  // Ticking the box afterwards takes the titles after all.
  window.show();
  Prompter().QueueAnswer(TAnswer::No);
  OpenThroughDialog(path);
  // Ticking the box afterwards maps the columns from the titles as Yes would have done.
  FindChild<QCheckBox>(&window, "cbTitleLine")->setChecked(true);
  EXPECT_EQ(window.Mapping()[7], F::Email);
}

// A format switch splits the lines again and sets every column back to Select. Choices made before
// the switch are not kept, even when switching back.
TEST_F(ImportWindowTest, SwitchingTheFormatResetsEveryChoice) {
  const QString path = Write("list.csv", "Radio,Chat AM,chat@am.example\nTV,Channel 9,tips@nine.example\n");
  OpenThroughDialog(path);
  ASSERT_EQ(window.FieldCount(), 3);
  window.SetImportAs(0, F::MediaType);
  // The drop-down itself: one step down from "<Select Import Field>".
  QTableWidget* grid = window.Grid();
  grid->setFocus();
  grid->edit(grid->model()->index(1, 1));
  auto* box = grid->findChild<QComboBox*>("ImportAsEditor");
  ASSERT_NE(box, nullptr);
  // One step down from "<Select Import Field>" picks "<Don't Import>". The mapping changes without
  // the editor being closed.
  PressKey(box, Qt::Key_Down);
  EXPECT_EQ(window.Mapping(), (std::vector<F>{F::MediaType, F::DontImport, F::Select}));

  Click(FindChild<QRadioButton>(&window, "rbTab"));
  EXPECT_EQ(window.FieldCount(), 1);  // no tabs: one field a line
  EXPECT_EQ(ImportAsColumn(), QStringList{"<Select Import Field>"});
  Click(FindChild<QRadioButton>(&window, "rbComma"));
  EXPECT_EQ(window.Mapping(), (std::vector<F>(3, F::Select)));
  EXPECT_EQ(RecordLabel(), "Record 1 of 2");
}

// With nothing loaded, Import Now still reports success, reloads and closes as Accepted, but adds
// no records.
TEST_F(ImportWindowTest, ImportNowWithoutAFileAddsNothingAndReloads) {
  Click(FindChild<QPushButton>(&window, "btImportNow"));
  EXPECT_EQ(Prompter().Messages(), QStringList{"Data was Successfully Imported!"});
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(window.result(), QDialog::Accepted);
}

// Cancel closes as Rejected, writes nothing and does not reload.
TEST_F(ImportWindowTest, CancelImportsNothing) {
  OpenThroughDialog(Write("a.csv", "Radio,Chat AM\n"));
  Click(FindChild<QPushButton>(&window, "btCancel"));
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.result(), QDialog::Rejected);
  EXPECT_EQ(reloads, 0);
  EXPECT_EQ(table.RecordCount(), 0);
}

TEST_F(ImportWindowTest, ARefusedLineStopsTheImportAndKeepsTheRecordsBefore) {
  const std::string tooLong = UnpackableText(600);
  OpenThroughDialog(Write("bad.csv", "One,one@x.example\nTwo,two@x.example\nThree," + tooLong +
                                         "@x.example\nFour,four@x.example\n"));
  window.SetImportAs(0, F::Company);
  window.SetImportAs(1, F::Email);
  Click(FindChild<QPushButton>(&window, "btImportNow"));
  const QStringList messages = Prompter().Messages();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(Prompter().Records().back().kind, TPromptRecord::Kind::Error);
  EXPECT_EQ(messages[0], "Value too long for field 'Email'\n\nThe import stopped at record 3 of 4; "
                         "the 2 records before it were imported.");
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(RecordLabel(), "Record 3 of 4");  // the refused line is shown
  // The reload still runs because two records were posted.
  EXPECT_EQ(reloads, 1);                      // the tree must show what was posted
  EXPECT_FALSE(FindChild<QProgressBar>(&window, "ImportProgress")->isVisible());
  EXPECT_EQ(table.RecordCount(), 2);
  EXPECT_EQ(table.State(), TMiniTable::TState::Browse);
  ExpectSound(table);
}

// The same text saved as Latin-1 and as UTF-8 must store identical Latin-1 bytes. The window is
// shown on each pass because each successful import hides it.
TEST_F(ImportWindowTest, Latin1AndUtf8FilesStoreTheSameBytes) {
  const std::string latin1 = "Caf\xE9 M\xFCller,b\xFCro@x.example\r\n";
  const std::string utf8 = "Caf\xC3\xA9 M\xC3\xBCller,b\xC3\xBCro@x.example\r\n";
  for (const std::string& bytes : {latin1, utf8}) {
    window.show();
    OpenThroughDialog(Write("cafe.csv", bytes));
    window.SetImportAs(0, F::Company);
    window.SetImportAs(1, F::Email);
    Click(FindChild<QPushButton>(&window, "btImportNow"));
  }
  EXPECT_EQ(Prompter().Messages(), QStringList(2, "Data was Successfully Imported!"));
  const std::vector<TMediaRecord> records = Contacts();
  ASSERT_EQ(records.size(), 2u);
  for (const TMediaRecord& r : records) {
    EXPECT_EQ(r.mediaName.toLatin1().toStdString(), "Caf\xE9 M\xFCller");
    EXPECT_EQ(r.EmailAddress().toLatin1().toStdString(), "b\xFCro@x.example");
  }
  ExpectSound(table);
}

TEST_F(ImportWindowTest, ASpreadsheetsUnicodeTextExportTabDelimited) {
  // UTF-16 little-endian with a byte-order mark, tab-delimited, as spreadsheets save "Unicode text".
  QString text = QString::fromUtf8("Company\tE-mail\tCity\r\nCafé Noir\tdesk@noir.example\tMontréal\r\n");
  QByteArray bytes("\xFF\xFE", 2);
  // Each UTF-16 unit is written low byte first after the FF FE mark. Every character here fits in
  // one unit.
  for (QChar c : text) bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
  const QString path = WriteBytes(dir.path(), "sheet.txt", bytes);
  Click(FindChild<QRadioButton>(&window, "rbTab"));
  // Yes takes the first line as titles, so Company, E-mail and City map directly.
  Prompter().QueueAnswer(TAnswer::Yes);
  OpenThroughDialog(path);
  EXPECT_EQ(window.Mapping(), (std::vector<F>{F::Company, F::Email, F::City}));
  Click(FindChild<QPushButton>(&window, "btImportNow"));
  const std::vector<TMediaRecord> records = Contacts();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].mediaName, QString::fromUtf8("Café Noir"));
  EXPECT_EQ(records[0].city, QString::fromUtf8("Montréal"));
  EXPECT_EQ(records[0].EmailAddress(), "desk@noir.example");
}

TEST_F(ImportWindowTest, TenThousandLines) {
  std::string csv;
  const int count = 10000;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    // Each line has nine fields. The quoted street keeps its comma inside one field, and the
    // leading 0 of the zip must survive as text.
    csv += "Type " + std::to_string(i % 7) + ",Outlet " + n + ",First" + n + ",Last" + n +
           ",\"" + n + " Main St, Floor 2\",City" + n + ",ST,0" + n + ",desk" + n + "@outlet.example\r\n";
  }
  OpenThroughDialog(Write("big.csv", csv));
  EXPECT_EQ(RecordLabel(), "Record 1 of 10000");
  const std::vector<F> mapping = {F::MediaType, F::Company, F::FirstName, F::LastName, F::Address1,
                                  F::City, F::State, F::Zip, F::Email};
  for (size_t i = 0; i < mapping.size(); ++i) window.SetImportAs(int(i), mapping[i]);
  Click(FindChild<QPushButton>(&window, "btImportNow"));
  EXPECT_EQ(Prompter().Messages().back(), "Data was Successfully Imported!");
  // Progress ends at (count, count), one step for each posted line.
  EXPECT_EQ(lastProgress, std::make_pair(count, count));
  ASSERT_EQ(table.RecordCount(), count);
  ExpectSound(table);
  const std::vector<TMediaRecord> records = Contacts();
  // The first, middle and last records are checked after sorting by record ID.
  for (int i : {0, 4999, 9999}) {
    const TMediaRecord& r = records[size_t(i)];
    const QString n = QString::number(i);
    EXPECT_EQ(r.mediaName, "Outlet " + n);
    EXPECT_EQ(r.address1, n + " Main St, Floor 2");
    EXPECT_EQ(r.zip, "0" + n);
    EXPECT_EQ(r.EmailAddress(), "desk" + n + "@outlet.example");
  }
}

// A failed open shows the path and the reason, and keeps the lines and position already loaded.
TEST_F(ImportWindowTest, AFileThatCannotBeReadKeepsTheLines) {
  OpenThroughDialog(Write("a.csv", "Radio,Chat AM\nTV,Channel 9\n"));
  OpenThroughDialog(dir.path() + "/missing.csv");
  EXPECT_EQ(Prompter().Messages(),
            QStringList{"Cannot open file \"" + dir.path() + "/missing.csv\". No such file or directory"});
  EXPECT_EQ(window.Lines().size(), 2u);
  EXPECT_EQ(RecordLabel(), "Record 1 of 2");
}

// Cancelling and showing the window again clears the lines, the fields and the mapping. The tab
// format chosen before cancelling is kept.
TEST_F(ImportWindowTest, EachShowingStartsEmptyAndKeepsTheFormat) {
  OpenThroughDialog(Write("a.txt", "Radio\tChat AM\n"));
  Click(FindChild<QRadioButton>(&window, "rbTab"));
  window.SetImportAs(1, F::Company);
  Click(FindChild<QPushButton>(&window, "btCancel"));
  window.show();
  EXPECT_EQ(RecordLabel(), "Record 0 of 0");
  EXPECT_TRUE(window.Lines().empty());
  EXPECT_EQ(window.FieldCount(), 0);
  EXPECT_EQ(ImportAsColumn(), QStringList{"<Select Import Field>"});
  EXPECT_TRUE(FindChild<QRadioButton>(&window, "rbTab")->isChecked());
  EXPECT_EQ(window.Delimiter(), '\t');
}

}  // namespace

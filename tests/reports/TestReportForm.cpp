// The mailing report: the report of the selection (tree order, both ways of reaching records,
// the busy overlay's bar, pages of 5,000 rows), the delivery rows, the column boxes and what
// of them the window-settings file remembers, the exports and the printout.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "PdfReading.h"
#include "ReportFixture.h"
#include "base/ProgramFolder.h"
#include "base/WindowSettings.h"
#include "reports/ReportForm.h"
#include "storage/tables/MiniTable.h"
#include "support/GuiHelpers.h"
#include "support/PeerProcess.h"
#include "support/QtPrinters.h"
#include "support/RecordingOverlay.h"
#include "support/ScriptedPrompt.h"
#include "targeting/MediaFields.h"
#include "targeting/TargetSession.h"

namespace {

// Tree of "USA Media": 0 Daily Newspaper, 1 Globe, 2 Herald, 3 Magazine, 4 Travel, 5 Roads,
// 6 Radio, 7 Chat AM.
const std::vector<TFullRecord> kUsa = {
    {"Daily Newspaper", "", "Boston Globe, Inc.", "Ann", "Lee", "1 Main St", "", "Boston", "MA", "02110",
     "USA", "617-555-0101", "617-555-0102"},
    {"Daily Newspaper", "", "Harbor Herald", "Bo", "Chan", "9 Dock Rd", "Suite 5", "Salem", "MA", "01970",
     "USA", "978-555-0100", ""},
    {"Magazine", "Travel", "Roads", "Cy", "Diaz", "4 Elm Ave", "", "Denver", "CO", "80202", "USA",
     "303-555-0100", "303-555-0199"},
    {"Radio", "", "Chat AM", "", "", "77 Tower Way", "", "Austin", "TX", "78701", "USA", "", ""},
};

// "My Contacts": kept in media-type order, so RecordIDs are not positions. Tree: 0 Blog,
// 1 Pressroom, 2 TV, 3 Channel 9, 4 Channel 4.
const std::vector<TFullRecord> kContacts = {
    {"TV", "", "Channel 9", "Dee", "Ray", "9 Studio Ln", "", "Toronto", "ON", "M5V", "Canada", "", ""},
    {"Blog", "", "Pressroom", "Eve", "Fox", "3 Quay St", "", "Leeds", "", "LS1", "UK", "", ""},
    {"TV", "", "Channel 4", "Gus", "Hale", "4 Mast Rd", "", "Perth", "WA", "6000", "Australia", "", ""},
};

// Builds two small press-contact tables in a temporary program folder and drives the mailing
// report over them: generating selection pages, adding delivery rows, showing the report window,
// exporting and printing. The fixture installs the scripted prompt, clears the window settings,
// writes both tables and only then points the program folder at them and discovers data files;
// Load selects one file and clears the overlay log so only the report's own bar calls are seen.
// Tests check tree nodes through the selection, then read the report's rows, the recording
// overlay, the settings file, the exported bytes or the printed PDF. Modal report windows are
// answered from queued timers while the code under test waits in them.
std::vector<std::string> Cells(const TReportRow& row, std::initializer_list<int> columns) {
  std::vector<std::string> cells;
  for (int c : columns) cells.push_back(row[static_cast<size_t>(c)].toStdString());
  return cells;
}

// An unopenable file gives an empty array, so a missing export fails the comparison instead of
// stopping the test.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ReportTest : public ::testing::Test {
protected:
  // Settings are cleared before any form is built, so column boxes remembered by an earlier test
  // cannot leak in; the tables are written before discovery so both are found.
  void SetUp() override {
    TScriptedPrompt::Install();
    TWindowSettings().clear();
    WriteFullTable(dir.path(), "USA Media", kUsa);
    WriteFullTable(dir.path(), "My Contacts", kContacts, true);
    SetProgramFolder(dir.path());
    session.DiscoverDataFiles();
  }
  // The overlay is cleared after loading, so the bar calls a test sees start with the report; the
  // ASSERT only leaves this helper, not the test.
  void Load(const char* name) {
    ASSERT_TRUE(session.SelectDataFile(name));
    session.DataFileChange();
    overlay.Clear();
  }
  // Node indexes follow the tree listings above kUsa and kContacts.
  void Check(std::initializer_list<int> nodes) {
    for (int node : nodes) session.Selection().Tree().SetState(node, TCheckState::Checked);
  }

  // overlay is declared before session, which is built with it, so it outlives the session on
  // destruction; dir is destroyed last.
  QTemporaryDir dir;
  TRecordingOverlay overlay;
  TTargetSession session{overlay};
};

// Runs `step` on each report window shown while `run` runs; `step` returns whether the
// window is to be left with "Next Page" (else it is closed).
void OnReportWindows(const std::function<bool(TReportForm&)>& step, const std::function<void()>& run) {
  // The handler captures itself and the arguments by reference, so it must not outlive this call;
  // WaitUntil covers the gap until a report window is the active modal widget.
  std::function<void()> handle;
  handle = [&] {
    ASSERT_TRUE(WaitUntil([] { return qobject_cast<TReportForm*>(QApplication::activeModalWidget()); }));
    auto* form = qobject_cast<TReportForm*>(QApplication::activeModalWidget());
    if (step(*form)) {
      // Queued before the click, so the handler is pending when the next page's window comes up.
      QTimer::singleShot(0, handle);
      form->NextPageButton()->click();
    } else {
      // Closing the window ends the chain; no further handler is queued.
      FindChild<QPushButton>(form, "CloseBtn")->click();
    }
  };
  QTimer::singleShot(0, handle);
  run();
}

}  // namespace

TEST_F(ReportTest, TheSelectionIsListedInTreeOrderWithEveryFieldAndTheClockOfTheRow) {
  Load("USA Media");
  // Nodes are checked out of order, yet rows come out in tree order: Globe (1), Roads (5), Chat AM
  // (7).
  Check({7, 1, 5});
  TReportForm form(session);
  const QDateTime before = QDateTime::currentDateTime();
  form.Report().GenerateSelectionPage(0, overlay);
  ASSERT_EQ(form.Report().RowCountOfData(), 3);
  const TReportRow& first = form.Report().Row(0);
  EXPECT_EQ(Cells(first, {rcMediaType, rcCompany, rcFirstName, rcLastName, rcAddress1, rcAddress2, rcCity,
                          rcState, rcZip, rcPhone, rcFax, rcStatus, rcCountry}),
            (std::vector<std::string>{"Daily Newspaper", "Boston Globe, Inc.", "Ann", "Lee", "1 Main St", "",
                                      "Boston", "MA", "02110", "617-555-0101", "617-555-0102", "", "USA"}));
  EXPECT_EQ(form.Report().Row(1)[rcCompany], "Roads");
  EXPECT_EQ(form.Report().Row(2)[rcCompany], "Chat AM");
  const QDateTime after = QDateTime::currentDateTime();
  // Either day is accepted, in case the run crosses midnight.
  EXPECT_TRUE(first[rcDate] == TMailingReport::DateText(before.date()) ||
              first[rcDate] == TMailingReport::DateText(after.date()));
  QStringList clock;
  // Every second from one before to one after the run is formatted, so the row's time must be one
  // of them whatever the display format.
  for (QDateTime t = before.addSecs(-1); t <= after.addSecs(1); t = t.addSecs(1))
    clock << TMailingReport::TimeText(t.time());
  EXPECT_TRUE(clock.contains(first[rcTime])) << first[rcTime].toStdString();
  // The bar spans every tree node; a supplied file steps it by 100 at node indexes that are
  // multiples of 100.
  EXPECT_EQ(overlay.log, (QStringList{"show Generating Report... [8]", "hide"}));
  // With eight nodes, index 0 is the only multiple of 100, hence one step of 100.
  EXPECT_EQ(overlay.steps, std::vector<int>{100});
  EXPECT_FALSE(form.Report().HasNextPage());

  form.PrepareShow();
  EXPECT_EQ(form.RecordCountLabel()->text(), "Record count : 3");
  // isVisibleTo asks whether the button would show with the form, which is never shown here.
  EXPECT_FALSE(form.NextPageButton()->isVisibleTo(&form));
}

TEST_F(ReportTest, MyContactsAreReachedByRecordIDAndStepTheBarPerNode) {
  Load("My Contacts");
  ASSERT_TRUE(session.MyContactsMode());
  Check({1, 4});  // Pressroom, Channel 4
  TMailingReport report(session);
  report.GenerateSelectionPage(0, overlay);
  ASSERT_EQ(report.RowCountOfData(), 2);
  EXPECT_EQ(Cells(report.Row(0), {rcCompany, rcCity, rcCountry}),
            (std::vector<std::string>{"Pressroom", "Leeds", "UK"}));
  EXPECT_EQ(Cells(report.Row(1), {rcCompany, rcCity, rcCountry}),
            (std::vector<std::string>{"Channel 4", "Perth", "Australia"}));
  // Here each of the five nodes steps the bar by one, unlike the hundred-node steps of a supplied
  // file.
  EXPECT_EQ(overlay.steps, std::vector<int>(5, 1));

  // A checked node whose record has gone from the table gives no row.
  TMiniTable& table = session.PressData();
  // A node's data holds the RecordID; LocateRecordID moves the table to that record so Delete
  // removes the Pressroom row.
  ASSERT_TRUE(LocateRecordID(table, session.Tree().Node(1).data));
  table.Delete();
  report.GenerateSelectionPage(0, overlay);
  ASSERT_EQ(report.RowCountOfData(), 1);
  EXPECT_EQ(report.Row(0)[rcCompany], "Channel 4");
}

TEST_F(ReportTest, NothingCheckedShowsACountOfZeroAndExportsOnlyTheHeaderRow) {
  Load("USA Media");
  TReportForm form(session);
  form.Report().GenerateSelectionPage(0, overlay);
  form.PrepareShow();
  EXPECT_EQ(form.RecordCountLabel()->text(), "Record count : 0");
  TScriptedPrompt::Instance().QueueFileName(dir.filePath("empty.csv"));
  TScriptedPrompt::Instance().QueueSaveFilter("Comma Delimited (*.csv)");
  // SaveBtnClick takes the queued file name and filter as the dialog's answers.
  form.SaveBtnClick();
  // All fifteen titles in order, CR LF ended: the header row is written even with no data.
  EXPECT_EQ(ReadFile(dir.filePath("empty.csv")),
            "Media Type,Company,First Name,Last Name,Address Line 1,Address Line 2,City,State,Zip,"
            "Phone,Fax,Status,Date,Time,Country\r\n");
}

TEST_F(ReportTest, TwelveThousandRecordsComeInPagesOf5000And5000And2000) {
  WriteFullTable(dir.path(), "Big Media", ManyRecords(12000));
  session.DiscoverDataFiles();
  Load("Big Media");
  // 48 media types of 250 records: every node checked.
  for (int node : session.Tree().TopLevel()) session.Selection().Tree().SetState(node, TCheckState::Checked);
  const int nodes = session.Tree().Count();
  // 12,000 records plus 48 media-type nodes.
  ASSERT_EQ(nodes, 12048);

  struct TPage {
    int rows;
    bool next;
    QString count;
    QString firstCompany;
  };
  std::vector<TPage> pages;
  // Each window is recorded, then left by Next Page while that button shows, so the chain walks
  // every page and closes the last.
  OnReportWindows(
      [&](TReportForm& form) {
        pages.push_back({form.Report().RowCountOfData(), form.NextPageButton()->isVisible(),
                         form.RecordCountLabel()->text(), form.Report().Row(0)[rcCompany]});
        return form.NextPageButton()->isVisible();
      },
      [&] { ReportSelection(session, overlay); });
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].rows, 5000);
  EXPECT_EQ(pages[1].rows, 5000);
  EXPECT_EQ(pages[2].rows, 2000);
  EXPECT_TRUE(pages[0].next);
  EXPECT_TRUE(pages[1].next);
  EXPECT_FALSE(pages[2].next);
  EXPECT_EQ(pages[0].count, "Record count : 5000");
  // Each page starts where the previous one stopped: the 5,001st and 10,001st records.
  EXPECT_EQ(pages[1].firstCompany, "Outlet 5000");
  EXPECT_EQ(pages[2].firstCompany, "Outlet 10000");
  // Each page's bar spans all nodes; the later ones start at the node reported last.
  EXPECT_EQ(overlay.log.count(QStringLiteral("show Generating Report... [12048]")), 3);
  EXPECT_EQ(overlay.log.last(), "hide");
}

TEST_F(ReportTest, APageThatEndsWithTheLastCheckedRecordOffersNoEmptyNextPage) {
  WriteFullTable(dir.path(), "Big Media", ManyRecords(5000));
  session.DiscoverDataFiles();
  Load("Big Media");
  for (int node : session.Tree().TopLevel()) session.Selection().Tree().SetState(node, TCheckState::Checked);
  TMailingReport report(session);
  report.GenerateSelectionPage(0, overlay);
  EXPECT_EQ(report.RowCountOfData(), 5000);
  // The page filled at the very last node, so the remembered index is the end and no empty page is
  // offered.
  EXPECT_EQ(report.RememberedIndex(), session.Tree().Count() - 1);
  EXPECT_FALSE(report.HasNextPage());

  // The page after a remembered node starts right behind it, with the bar preset to it.
  session.Selection().Tree().SetState(1, TCheckState::Unchecked);
  report.GenerateSelectionPage(0, overlay);
  EXPECT_EQ(report.RowCountOfData(), 4999);
  // The third argument presets the bar to 1999; walking from node 2000 then steps 100 at each
  // multiple of 100 through 5000, 31 times, and min caps the sum at the bar's maximum.
  report.GenerateSelectionPage(2000, overlay, 1999);
  EXPECT_EQ(overlay.barValue, std::min(overlay.barMaximum, 1999 + 100 * 31));
  // Node 2000 is a record node whose caption matches its company, and the page starts there.
  EXPECT_EQ(report.Row(0)[rcCompany], session.Tree().Node(2000).caption);
}

TEST_F(ReportTest, DeliveryRowsCarryTheResultAndItsClockAndCountryOnlyForMyContacts) {
  Load("USA Media");
  TMailingReport report(session);
  const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
  // Nodes 7 and 2 are records (Chat AM, Harbor Herald); each call adds a row and returns true.
  EXPECT_TRUE(report.AddDeliveryRow(7, "Delivered", when));
  EXPECT_TRUE(report.AddDeliveryRow(2, "550 Mailbox unavailable", when.addSecs(61)));
  EXPECT_FALSE(report.AddDeliveryRow(0, "Delivered", when));   // a media-type node
  EXPECT_FALSE(report.AddDeliveryRow(4, "Delivered", when));   // a category node
  EXPECT_FALSE(report.AddDeliveryRow(99, "Delivered", when));  // no such node
  EXPECT_FALSE(report.AddDeliveryRow(-1, "Delivered", when));
  ASSERT_EQ(report.RowCountOfData(), 2);
  EXPECT_EQ(Cells(report.Row(0), {rcCompany, rcStatus, rcCountry}),
            (std::vector<std::string>{"Chat AM", "Delivered", ""}));
  EXPECT_EQ(report.Row(0)[rcDate], TMailingReport::DateText(QDate(2024, 3, 5)));
  EXPECT_EQ(report.Row(0)[rcTime], TMailingReport::TimeText(QTime(14, 7, 9)));
  // when plus 61 seconds is 14:08:10; the regex accepts the 12- or 24-hour form TimeText may
  // produce.
  EXPECT_EQ(report.Row(1)[rcTime], TMailingReport::TimeText(QTime(14, 8, 10)));
  EXPECT_TRUE(QRegularExpression("^\\d{1,2}:08:10( [AaPp][Mm])?$").match(report.Row(1)[rcTime]).hasMatch())
      << report.Row(1)[rcTime].toStdString();
  EXPECT_EQ(report.Row(1)[rcStatus], "550 Mailbox unavailable");

  report.Clear();
  EXPECT_EQ(report.RowCountOfData(), 0);

  // The same report picks up the newly loaded file; for My Contacts the country column is filled.
  Load("My Contacts");
  ASSERT_TRUE(report.AddDeliveryRow(3, "Delivered", when));
  EXPECT_EQ(Cells(report.Row(0), {rcCompany, rcCountry}), (std::vector<std::string>{"Channel 9", "Canada"}));
  // A recipient whose record was deleted meanwhile gets no row.
  TMiniTable& table = session.PressData();
  ASSERT_TRUE(LocateRecordID(table, session.Tree().Node(4).data));
  table.Delete();
  // Node 4's record was located by its RecordID and deleted, so the call fails and the count stays
  // at 1.
  EXPECT_FALSE(report.AddDeliveryRow(4, "Delivered", when));
  EXPECT_EQ(report.RowCountOfData(), 1);
}

TEST_F(ReportTest, ColumnBoxesShowAndHideColumnsAndTwelveAreRemembered) {
  Load("USA Media");
  Check({1, 2});
  {
    TReportForm form(session);
    form.Report().GenerateSelectionPage(0, overlay);
    form.PrepareShow();
    // On a cleared settings file every box starts checked and every column shown.
    for (int c = 0; c < kReportColumnCount; ++c) {
      EXPECT_TRUE(form.ColumnBox(c)->isChecked()) << c;
      EXPECT_FALSE(form.Grid()->isColumnHidden(c)) << c;
    }
    // Clicking a checked box unchecks it and hides its column; Time stays shown.
    for (const char* name : {"StatusBox", "DateBox", "Phone", "Address2", "CountryBox"})
      FindChild<QCheckBox>(&form, name)->click();
    EXPECT_TRUE(form.Grid()->isColumnHidden(rcStatus));
    EXPECT_TRUE(form.Grid()->isColumnHidden(rcDate));
    EXPECT_FALSE(form.Grid()->isColumnHidden(rcTime));
    // VisibleGrid keeps column order and drops the five hidden columns, leaving ten titles.
    const TTextGrid grid = form.VisibleGrid();
    EXPECT_EQ(grid[0], (std::vector<std::string>{"Media Type", "Company", "First Name", "Last Name",
                                                 "Address Line 1", "City", "State", "Zip", "Fax", "Time"}));
    // The block ends the form's life before the settings file is read, so whatever it saves on
    // closing is in place.
    form.reject();
  }
  TWindowSettings ini;
  EXPECT_EQ(ini.value("TReportForm/StatusBox_Checked").toString(), "False");
  EXPECT_EQ(ini.value("TReportForm/Phone_Checked").toString(), "False");
  EXPECT_EQ(ini.value("TReportForm/MediaType_Checked").toString(), "True");
  EXPECT_EQ(ini.value("TReportForm/TimeBox_Checked").toString(), "True");
  // Date, Address2 and Country are not stored, which is why only twelve of the fifteen boxes have
  // keys.
  EXPECT_FALSE(ini.contains("TReportForm/DateBox_Checked"));
  EXPECT_FALSE(ini.contains("TReportForm/Address2_Checked"));
  EXPECT_FALSE(ini.contains("TReportForm/CountryBox_Checked"));
  EXPECT_EQ(ini.childKeys().size() + ini.childGroups().size(), 1);  // only the section
  ini.beginGroup("TReportForm");
  EXPECT_EQ(ini.childKeys().size(), 12);
  ini.endGroup();

  TReportForm again(session);
  // A new form restores Status and Phone as unchecked from the stored keys.
  EXPECT_FALSE(again.ColumnBox(rcStatus)->isChecked());
  EXPECT_FALSE(again.ColumnBox(rcPhone)->isChecked());
  EXPECT_TRUE(again.ColumnBox(rcDate)->isChecked());  // starts checked every time
  EXPECT_TRUE(again.ColumnBox(rcAddress2)->isChecked());
  EXPECT_TRUE(again.ColumnBox(rcCountry)->isChecked());
}

TEST_F(ReportTest, ColumnsAreAsWideAsTheirWidestText) {
  Load("USA Media");
  Check({1, 2, 5, 7});
  TReportForm form(session);
  form.Report().GenerateSelectionPage(0, overlay);
  form.PrepareShow();
  const QFontMetrics metrics(form.Grid()->font());
  for (int c = 0; c < kReportColumnCount; ++c) {
    // The widest data text of the column, measured in the grid's font.
    int widest = 0;
    for (int r = 0; r < form.Report().RowCountOfData(); ++r)
      widest = std::max(widest, metrics.horizontalAdvance(form.Report().Row(r)[static_cast<size_t>(c)]));
    const int width = form.Grid()->columnWidth(c);
    EXPECT_GT(width, widest) << c;
    // Each column is wider than its widest cell yet less than 40 pixels beyond the wider of that
    // cell and its title, the title measured in the header font.
    EXPECT_LT(width, std::max(widest, QFontMetrics(form.Grid()->horizontalHeader()->font())
                                          .horizontalAdvance(TMailingReport::ColumnTitle(c))) +
                         40)
        << c;
  }
}

struct TExportCase {
  const char* chosen;  // the name typed in the save dialog
  const char* filter;  // the type chosen
  // Object names of the boxes clicked off before exporting.
  std::vector<const char*> unchecked;
  const char* written;  // the file written
  // Receives the written file's bytes.
  std::function<void(const QByteArray&)> check;
};

TEST_F(ReportTest, ExportsWriteTheVisibleColumnsInTheChosenType) {
  Load("USA Media");
  Check({1, 2});  // Globe (comma, empty second line), Herald
  const TExportCase cases[] = {
      {"status.csv",
       "Comma Delimited (*.csv)",
       {"StatusBox", "DateBox"},
       "status.csv",
       [](const QByteArray& bytes) {
         const QList<QByteArray> lines = bytes.split('\n');
         ASSERT_EQ(lines.size(), 4);  // three lines and the empty rest
         for (int i = 0; i < 3; ++i) EXPECT_TRUE(lines[i].endsWith('\r')) << i;
         // Fifteen columns minus Status and Date leave 13, so the header has 12 commas.
         EXPECT_EQ(lines[0].count(',') + 1, 13);
         EXPECT_TRUE(
             lines[1].startsWith("Daily Newspaper,\"Boston Globe, Inc.\",Ann,Lee,1 Main St,\"\",Boston,"))
             << lines[1].toStdString();
         EXPECT_TRUE(lines[1].endsWith(",USA\r")) << lines[1].toStdString();
       }},
      {"web.htm",
       "HTML Files (*.html)",
       {},
       "web.html",
       [](const QByteArray& bytes) {
         EXPECT_TRUE(
             bytes.startsWith("<table border=\"1\" cellspacing=\"0\" width=\"100%\">\r\n<tr>\r\n"
                              "<td nowrap BGCOLOR=\"#"));
         EXPECT_TRUE(
             bytes.contains("<td nowrap>1 Main St</td>\r\n<td nowrap><br></td>\r\n<td nowrap>Boston</td>"))
             << bytes.toStdString();
         EXPECT_TRUE(bytes.endsWith("</table><p>\r\n"));
       }},
      {"plain",
       "Text File (*.txt)",
       {"StatusBox", "DateBox", "TimeBox", "Phone", "Fax", "Address2"},
       "plain.txt",
       [](const QByteArray& bytes) {
         const QList<QByteArray> lines = bytes.split('\n');
         ASSERT_GE(lines.size(), 3);
         // "Daily Newspaper" is the widest of its column: the next column starts one space later.
         EXPECT_TRUE(lines[0].startsWith("Media Type      Company            First Name Last Name"))
             << lines[0].toStdString();
         EXPECT_TRUE(lines[1].startsWith("Daily Newspaper Boston Globe, Inc. Ann        Lee       "))
             << lines[1].toStdString();
         // Padding keeps every line the same length; the last column, Country, is padded by one
         // space too.
         EXPECT_EQ(lines[0].size(), lines[1].size());
         EXPECT_TRUE(lines[0].endsWith("Country \r"));
       }},
      {"sheet.xls",
       "Excel File (*.xls)",
       {},
       "sheet.xls",
       [](const QByteArray& bytes) { EXPECT_TRUE(bytes.startsWith("\xD0\xCF\x11\xE0")); }},
  };
  for (const TExportCase& c : cases) {
    SCOPED_TRACE(c.chosen);
    // The prompt and settings are reset per case, so boxes unchecked in an earlier case are not
    // remembered into the next.
    TScriptedPrompt::Instance().Reset();
    TWindowSettings().clear();
    TReportForm form(session);
    form.Report().GenerateSelectionPage(0, overlay);
    form.PrepareShow();
    for (const char* box : c.unchecked) FindChild<QCheckBox>(&form, box)->click();
    TScriptedPrompt::Instance().QueueFileName(dir.filePath(c.chosen));
    TScriptedPrompt::Instance().QueueSaveFilter(c.filter);
    FindChild<QPushButton>(&form, "ExportBtn")->click();
    // The save dialog carries the same title for every type.
    EXPECT_EQ(TScriptedPrompt::Instance().Records().front().text, "Save to HTML File");
    EXPECT_EQ(TScriptedPrompt::Instance().Messages(), QStringList{"Report was Successfully Saved!"});
    ASSERT_TRUE(QFile::exists(dir.filePath(c.written)));
    c.check(ReadFile(dir.filePath(c.written)));
  }
}

TEST_F(ReportTest, AnExportThatCannotBeWrittenSaysSoAndNothingElse) {
  Load("USA Media");
  Check({1});
  TReportForm form(session);
  form.Report().GenerateSelectionPage(0, overlay);
  TScriptedPrompt::Instance().QueueFileName(dir.filePath("missing-folder/report.csv"));
  TScriptedPrompt::Instance().QueueSaveFilter("Comma Delimited (*.csv)");
  FindChild<QPushButton>(&form, "ExportBtn")->click();
  const QStringList messages = TScriptedPrompt::Instance().Messages();
  // The only message is the failure; no success message follows it.
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("Cannot create file " + dir.filePath("missing-folder/report.csv")))
      << messages[0].toStdString();

  // Cancelling the dialog does nothing.
  TScriptedPrompt::Instance().Reset();
  FindChild<QPushButton>(&form, "ExportBtn")->click();
  EXPECT_TRUE(TScriptedPrompt::Instance().Messages().isEmpty());
}

TEST_F(ReportTest, ThePrintoutShowsTheVisibleColumnsWithTheHeaderRowOnEveryPageOfEveryCopy) {
  if (!HaveProgram("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  WriteFullTable(dir.path(), "Big Media", ManyRecords(300));
  session.DiscoverDataFiles();
  Load("Big Media");
  for (int node : session.Tree().TopLevel()) session.Selection().Tree().SetState(node, TCheckState::Checked);
  TReportForm form(session);
  form.Report().GenerateSelectionPage(0, overlay);
  form.PrepareShow();
  FindChild<QCheckBox>(&form, "Phone")->click();
  const QString pdf = dir.filePath("report.pdf");
  // The print dialog is answered with a PDF file and two copies.
  TScriptedPrompt::Instance().QueuePrintFile(pdf, 2);
  FindChild<QPushButton>(&form, "PrintBtn")->click();
  ASSERT_TRUE(TScriptedPrompt::Instance().Messages().isEmpty())
      << TScriptedPrompt::Instance().LastText().toStdString();
  QByteArray text;
  ASSERT_EQ(RunProgram("pdftotext", {"-layout", pdf, "-"}, &text), 0);
  const QList<QByteArray> pages = text.split('\f');
  // pdftotext ends each page with a form feed, so their count is the number of pages and the split
  // leaves an empty tail.
  const int printed = static_cast<int>(text.count('\f'));
  ASSERT_GE(printed, 4);  // 301 lines take more than one page; two copies
  // Every page starts with the header row of the columns it shows; the columns that do not
  // fit across the paper follow on pages of their own, so every visible title is printed.
  QByteArray headers;
  for (int p = 0; p < printed; ++p) {
    // The first non-blank line of each page must be a header row, not data from any column.
    const QByteArray first = pages[p].trimmed().split('\n').first();
    EXPECT_FALSE(first.contains("Outlet") || first.contains("Boston") || first.contains("USA"))
        << "page " << p << ": " << first.toStdString();
    headers += first + '\n';
  }
  for (int c = 0; c < kReportColumnCount; ++c)
    EXPECT_EQ(headers.contains(TMailingReport::ColumnTitle(c).toLatin1()), c != rcPhone)
        << TMailingReport::ColumnTitle(c).toStdString();
  EXPECT_FALSE(text.contains("617-555-0100"));  // the hidden column
  // The last record appears once per copy; 300 rows of USA times two copies give 600.
  EXPECT_EQ(text.count("Outlet 299 "), 2);
  EXPECT_EQ(text.count("USA"), 600);
  // The form-feed count agrees with the page count read from the PDF itself.
  EXPECT_EQ(PdfPageCount(pdf), printed);
}

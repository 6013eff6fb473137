// The Target step: data files, the tree's check boxes clicked for real, the counters, the
// details pane, "Clear selection" and the search window with its exports. The page runs on its
// own with a recording overlay; one test checks that the main window wires it up.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QCheckBox>
#include <gtest/gtest.h>

#include "app/LoadingOverlay.h"
#include "app/MainWindow.h"
#include "app/StepPage.h"
#include "base/Links.h"
#include "base/ProgramFolder.h"
#include "base/WindowSettings.h"
#include "storage/tables/MiniTable.h"
#include "support/GuiHelpers.h"
#include "support/KeyboardHelpers.h"
#include "support/MediaFixture.h"
#include "support/PeerProcess.h"
#include "support/RecordingOverlay.h"
#include "support/ScriptedPrompt.h"
#include "targeting/MediaTreeModel.h"
#include "targeting/SearchResultWindow.h"
#include "targeting/TargetPage.h"
#include "targeting/TargetSession.h"

namespace {

// The shared sample records: loaded, they give "Availlable records : 5" and a tree of 5 + 3 + 2
// nodes, as the main-window test checks.
const std::vector<TFixtureRecord>& kUsa = SampleUsaMedia();

// Each test gets a fresh temporary program folder holding four tables, a recording overlay, and a
// session built on that overlay.
class TargetPageTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Answers and records queued by an earlier test would otherwise be consumed or counted here.
    TScriptedPrompt::Instance().Reset();
    // Stale window settings from an earlier test would change the starting state, for example
    // which result columns the search window remembers.
    QFile::remove(TWindowSettings().fileName());
    // "RemoveEmails" is written like a data file, yet the main window lists only "Empty", "My
    // Contacts" and "USA Media", so the listing must leave it out.
    WriteMediaTable(dir.path(), "USA Media", kUsa);
    WriteMediaTable(dir.path(), "RemoveEmails", {});
    WriteMediaTable(dir.path(), "My Contacts",
                    {{"TV", "", "Channel 9", "tips@nine.example", "Toronto", "M5V", "ON"}}, true);
    WriteMediaTable(dir.path(), "Empty", {});
    // The program folder is pointed at the temporary directory only once every table in it exists.
    SetProgramFolder(dir.path());
  }
  // The page alone, shown, with the data files listed and "USA Media" loaded (as at start).
  std::unique_ptr<TTargetPage> LoadedPage() {
    // The page is created and shown before the session discovers and loads the files, so its
    // labels already show the load when the tests read them.
    auto page = std::make_unique<TTargetPage>(session);
    page->resize(640, 420);
    page->show();
    // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    // Discovery chooses "USA Media" without loading it; DataFileChange then loads that choice.
    session.DiscoverDataFiles();
    session.DataFileChange();
    return page;
  }
  QString Text(QWidget& page, const char* label) { return FindChild<QLabel>(&page, label)->text(); }
  // Clicks the check box of a tree node with the mouse.
  void ClickCheckBox(TTargetPage& page, int node) {
    QTreeView* view = page.MediaList();
    const QModelIndex index = page.Model().IndexOf(node);
    // An unexpanded or scrolled-off row has no usable visualRect, so the computed click point
    // would miss the row.
    view->scrollTo(index);
    view->expand(index.parent());
    // The option is built the way the view draws the item, so the style returns the same check-box
    // rectangle the user sees.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = view->visualRect(index);
    // Without this feature flag the style has no check indicator to place, and the click would
    // land on the text, which only makes the row current.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
    // A real mouse click on the viewport goes through the view's own editor handling, not through
    // the model directly.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
  }

  QTemporaryDir dir;
  TRecordingOverlay overlay;
  // The session is given the overlay, so it is declared after it; it is therefore destroyed first
  // and never outlives the overlay.
  TTargetSession session{overlay};
};

TEST_F(TargetPageTest, TheMainWindowListsDataFilesAndLoadsUsaMediaAtFirstShow) {
  TMainForm form;
  bool done = false;
  // The data files are listed and loaded during the first show, so the checks wait for
  // FirstShowDone.
  QObject::connect(&form, &TMainForm::FirstShowDone, [&] { done = true; });
  form.show();
  ASSERT_TRUE(WaitUntil([&] { return done; }));
  form.ShowTarget();
  auto* list = FindChild<QComboBox>(&form, "DataFile");
  QStringList names;
  for (int i = 0; i < list->count(); ++i) names << list->itemText(i);
  // The list is sorted by name and leaves out "RemoveEmails", even though SetUp wrote it.
  EXPECT_EQ(names, (QStringList{"Empty", "My Contacts", "USA Media"}));
  EXPECT_EQ(list->currentText(), "USA Media");
  EXPECT_EQ(Text(form, "lbAvaillable"), "Availlable records : 5");
  EXPECT_EQ(Text(form, "SelectCount"), "Records Selected : 0");
  EXPECT_EQ(form.TargetSession().Tree().Count(), 5 + 3 + 2);
  // The contact buttons appear only when "My Contacts" is loaded.
  EXPECT_FALSE(FindChild<QWidget>(&form, "ContactButtons")->isVisible());
  // Focus is checked only after the overlay has left the front.
  EXPECT_TRUE(WaitUntil([&] { return !form.Overlay().IsInFront(); }));
  EXPECT_TRUE(FindChild<QLineEdit>(&form, "SearchText")->hasFocus());
}

TEST_F(TargetPageTest, TabVisitsEveryControlOfTheStepInReadingOrderAndShowsTheFocus) {
  TMainForm form;
  bool done = false;
  QObject::connect(&form, &TMainForm::FirstShowDone, [&] { done = true; });
  form.show();
  ASSERT_TRUE(WaitUntil([&] { return done; }));
  // The window must be active for focus to move and to be drawn, which DrawsFocus compares.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.ShowTarget();
  TTargetPage& page = *form.TargetPage();
  QWidget* step = form.Page(TStep::Target);
  // A record shown: its e-mail and web addresses are links the keyboard reaches too.
  page.MediaList()->setCurrentIndex(page.Model().IndexOf(1));
  const QStringList expected = {"DataFile", "cbSearch",         "SearchText", "SearchBtn", "MediaList",
                                "lbEMail",  "btClearSelection", "BackButton", "NextButton"};
  const QStringList chain = TabChain(FindChild<QWidget>(step, "DataFile"));
  EXPECT_EQ(chain, expected);  // no web site in this record: no link to stop at
  QStringList offered = KeyboardControls(step);
  QStringList visited = chain;
  // Sorting both lists compares them as sets, catching any keyboard control that Tab skips even
  // when the order check already failed.
  offered.sort();
  visited.sort();
  EXPECT_EQ(visited, offered) << "controls Tab never reaches";
  for (const QString& name : chain) {
    // Each control is compared with a widget other than itself: "NextButton" for "DataFile", and
    // "DataFile" for every other control.
    QWidget* other = FindChild<QWidget>(step, name == "DataFile" ? "NextButton" : "DataFile");
    EXPECT_TRUE(DrawsFocus(FindChild<QWidget>(step, name), other)) << name.toStdString() << " shows no focus";
  }
  // The focused e-mail link opens with Enter.
  std::vector<QUrl> opened;
  SetUrlOpener([&](const QUrl& url) { opened.push_back(url); });
  QLabel* email = FindChild<QLabel>(step, "lbEMail");
  email->setFocus(Qt::TabFocusReason);
  PressKey(email, Qt::Key_Return);
  SetUrlOpener({});
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toString(), "mailto:news@globe.example");
}

TEST_F(TargetPageTest, ClickingCheckBoxesChecksAndCountsRecords) {
  auto page = LoadedPage();
  const TMediaTree& tree = session.Selection().Tree();
  // The load's own overlay entries are dropped, so the log holds only what the clicks cause.
  overlay.Clear();
  ClickCheckBox(*page, 1);  // Boston Globe
  EXPECT_EQ(tree.State(1), TCheckState::Checked);
  EXPECT_EQ(tree.State(0), TCheckState::Mixed);
  // Checking a single record shows no overlay; only the cascade from a media type does (next
  // click).
  EXPECT_TRUE(overlay.log.isEmpty());
  ClickCheckBox(*page, 3);  // the Magazine media type: the overlay covers the cascade
  EXPECT_EQ(overlay.log.first(), "show Please wait ...");
  EXPECT_EQ(overlay.message, "Please wait ...");
  // The cascade shows the message alone, with no progress bar, and the overlay is no longer busy
  // once the click returns.
  EXPECT_FALSE(overlay.barShown);
  EXPECT_FALSE(overlay.busy);
  EXPECT_EQ(tree.State(3), TCheckState::Checked);
  EXPECT_EQ(tree.State(5), TCheckState::Checked);
  // The counter is polled because it updates after the click returns: 1 + the type's cascade gives
  // 3, and unchecking Globe again leaves 2.
  ASSERT_TRUE(WaitUntil([&] { return Text(*page, "SelectCount") == "Records Selected : 3"; }));
  ClickCheckBox(*page, 1);
  ASSERT_TRUE(WaitUntil([&] { return Text(*page, "SelectCount") == "Records Selected : 2"; }));
}

TEST_F(TargetPageTest, TheSessionOutlivesItsPage) {
  // The page and its model are destroyed; clicking and reloading afterwards must not reach them.
  LoadedPage().reset();  // the page and its tree model are gone, the session goes on
  session.Selection().Click(0);
  session.DataFileChange();
  EXPECT_EQ(session.Tree().Count(), 5 + 3 + 2);
}

TEST_F(TargetPageTest, DetailsPaneShowsTheHighlightedRecord) {
  auto page = LoadedPage();
  page->MediaList()->setCurrentIndex(page->Model().IndexOf(1));
  EXPECT_EQ(Text(*page, "lbCompany"), "Boston Globe");
  // City, state, two spaces, then zip; supplied files show no country.
  EXPECT_EQ(Text(*page, "lbAddress"), "Boston, MA  02134");  // no country for supplied files
  EXPECT_TRUE(Text(*page, "lbEMail").contains("news@globe.example"));
  page->MediaList()->setCurrentIndex(page->Model().IndexOf(0));  // a group empties the pane
  EXPECT_EQ(Text(*page, "lbCompany"), "");
}

TEST_F(TargetPageTest, TheDividerStaysWhereTheUserLeftIt) {
  // A record with very long texts, placed between two short ones, would push the divider if the
  // layout followed the details' widths.
  WriteMediaTable(dir.path(), "Long Media",
                  {{"Daily", "", "Short", "a@b.example"},
                   {"Daily", "", "The-Extraordinarily-Long-Name-Of-A-Regional-Broadcasting-Cooperative",
                    "features-and-weekend-supplements.editorial-desk@a-very-long-domain-name.example",
                    "Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch", "02134", "MA"},
                   {"Daily", "", "Brief", "c@d.example"}});
  auto page = LoadedPage();
  // Rediscovery is needed so the table written after SetUp is listed and can be selected.
  session.DiscoverDataFiles();
  ASSERT_TRUE(session.SelectDataFile("Long Media"));
  session.DataFileChange();
  QSplitter* divider = page->Divider();
  divider->setSizes({420, 200});  // where the user dragged it
  // The divider's settled sizes, possibly adjusted by minimum widths, become the reference rather
  // than the requested {420, 200}.
  QTest::qWait(20);
  const QList<int> left = divider->sizes();
  // The list visits the long record, then a group node that empties the pane, and then the long
  // record again.
  for (int node : {1, 2, 3, 0, 2}) {
    page->MediaList()->setCurrentIndex(page->Model().IndexOf(node));
    QTest::qWait(20);  // the layout follows the new texts
    EXPECT_EQ(divider->sizes(), left) << "after showing node " << node;
  }
}

TEST_F(TargetPageTest, MyContactsModeIgnoresCaseAndShowsTheCountry) {
  // Every companion file of "My Contacts" is removed, so only the lower-case table remains to be
  // recognised.
  for (const QString& file : QDir(dir.path()).entryList({"My Contacts.*"})) QFile::remove(dir.filePath(file));
  WriteMediaTable(dir.path(), "my contacts",
                  {{"TV", "", "Channel 9", "tips@nine.example", "Toronto", "M5V", "ON"}}, true);
  auto page = LoadedPage();
  ASSERT_TRUE(session.SelectDataFile("my contacts"));
  session.DataFileChange();
  EXPECT_TRUE(session.MyContactsMode());
  EXPECT_TRUE(FindChild<QWidget>(page.get(), "ContactButtons")->isVisible());
  page->MediaList()->setCurrentIndex(page->Model().IndexOf(1));
  EXPECT_EQ(Text(*page, "lbAddress"), "Toronto, ON  M5V");  // no Country given: none shown
}

TEST_F(TargetPageTest, AnEmptyDataFileShowsAFullBarAndNoRecords) {
  auto page = LoadedPage();
  ASSERT_TRUE(session.SelectDataFile("Empty"));
  session.DataFileChange();
  EXPECT_EQ(Text(*page, "lbAvaillable"), "Availlable records : 0");
  // With no records, a maximum of 1 and a value of 1 draw a full bar instead of an empty one.
  EXPECT_EQ(overlay.barMaximum, 1);
  EXPECT_EQ(overlay.barValue, 1);
  EXPECT_EQ(session.Selection().Tree().Count(), 0);
}

TEST_F(TargetPageTest, ClearSelectionAsksOnlyWhenSomethingIsChecked) {
  auto page = LoadedPage();
  auto* clear = FindChild<QPushButton>(page.get(), "btClearSelection");
  clear->click();
  // Nothing was checked, so the prompt was never used.
  EXPECT_TRUE(TScriptedPrompt::Instance().Records().empty());
  session.Selection().Click(0);
  // Answers are queued before the click because the prompt takes them from the queue when it is
  // asked.
  TScriptedPrompt::Instance().QueueAnswer(TAnswer::Cancel);
  clear->click();
  EXPECT_EQ(TScriptedPrompt::Instance().LastText(), "Are you sure you want to de-select all contacts?");
  EXPECT_TRUE(session.Selection().Tree().AnyNotUnchecked());
  TScriptedPrompt::Instance().QueueAnswer(TAnswer::Ok);
  clear->click();
  EXPECT_FALSE(session.Selection().Tree().AnyNotUnchecked());
}

// Runs `act` on the search result window once it is shown modally, then closes it.
void OnResultWindow(std::function<void(TSearchResultWindow&)> act) {
  // The timer and clock are allocated on the heap because the caller blocks inside the modal
  // window's event loop after this function returns, and the polling happens there.
  auto* poll = new QTimer;
  auto* clock = new QElapsedTimer;
  clock->start();
  QObject::connect(poll, &QTimer::timeout, [poll, clock, act] {
    auto* window = qobject_cast<TSearchResultWindow*>(QApplication::activeModalWidget());
    // Polls every 10 ms until a result window is the active modal widget, giving up after 5000 ms.
    if (!window && clock->elapsed() < 5000) return;
    // Cleanup comes before the ASSERT, so a missing window still stops the polling and frees the
    // clock.
    poll->stop();
    poll->deleteLater();
    delete clock;
    ASSERT_NE(window, nullptr) << "no search result window";
    act(*window);
    // Rejecting a window that `act` left open ends the modal loop, so the caller's Return press or
    // SearchBtnClick returns.
    if (window->isVisible()) window->reject();
  });
  poll->start(10);
}

TEST_F(TargetPageTest, SearchAddsChosenRowsToTheMailingList) {
  auto page = LoadedPage();
  // The surrounding spaces are trimmed: the message quotes "021".
  FindChild<QLineEdit>(page.get(), "SearchText")->setText("  021 ");
  FindChild<QComboBox>(page.get(), "cbSearch")->setCurrentIndex(4);  // Zip
  OnResultWindow([](TSearchResultWindow& w) {
    EXPECT_EQ(FindChild<QLabel>(&w, "ResultMessage")->text(),
              "There are 3 records with the Zip \"021\"");
    QTableWidget* grid = w.Grid();
    ASSERT_EQ(grid->rowCount(), 3);
    // The hidden column carries each row's tree node, which btSelect uses to check records in the
    // tree.
    EXPECT_TRUE(grid->isColumnHidden(TSearchResultWindow::kTreeIndexColumn));
    grid->item(0, 0)->setCheckState(Qt::Checked);
    grid->item(2, 0)->setCheckState(Qt::Checked);
    FindChild<QPushButton>(&w, "btSelect")->click();
  });
  // The watcher must be armed first, because the search opens the window modally and this call
  // blocks until it closes.
  PressKey(FindChild<QLineEdit>(page.get(), "SearchText"), Qt::Key_Return);
  const TMediaTree& tree = session.Selection().Tree();
  EXPECT_EQ(tree.SelectedRecords(), (std::vector<int>{1, 9}));  // Boston Globe, Chat AM
  ASSERT_TRUE(WaitUntil([&] { return Text(*page, "SelectCount") == "Records Selected : 2"; }));
}

TEST_F(TargetPageTest, TabVisitsEveryControlOfTheSearchResultAndShowsTheFocus) {
  auto page = LoadedPage();
  FindChild<QLineEdit>(page.get(), "SearchText")->setText("boston");
  OnResultWindow([](TSearchResultWindow& w) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QStringList expected = {"ResultGrid"};
    for (const char* box : {"MediaType", "Company", "FirstName", "LastName", "Address1", "Address2", "City",
                            "State", "Zip", "Phone", "Fax", "Country"})
      expected << QStringLiteral("Box%1").arg(box);
    expected << "btSelect"
             << "SaveBtn"
             << "PrintBtn"
             << "CloseBtn";
    const QStringList chain = TabChain(w.Grid());
    EXPECT_EQ(chain, expected);
    QStringList offered = KeyboardControls(&w);
    QStringList visited = chain;
    offered.sort();
    visited.sort();
    EXPECT_EQ(visited, offered) << "controls Tab never reaches";
    // The neighbour wraps around, so the last control, "CloseBtn", is compared with "ResultGrid".
    for (int i = 0; i < chain.size(); ++i)
      EXPECT_TRUE(
          DrawsFocus(FindChild<QWidget>(&w, chain[i]), FindChild<QWidget>(&w, chain[(i + 1) % chain.size()])))
          << chain[i].toStdString() << " shows no focus";
  });
  page->SearchBtnClick();
}

TEST_F(TargetPageTest, ASearchWithoutMatchesDisablesTheActions) {
  auto page = LoadedPage();
  FindChild<QLineEdit>(page.get(), "SearchText")->setText("nothing like this");
  OnResultWindow([](TSearchResultWindow& w) {
    EXPECT_EQ(FindChild<QLabel>(&w, "ResultMessage")->text(),
              "There are 0 records with the Key Word \"nothing like this\"");
    // Even with no matches the grid keeps one row, so the disabled buttons are what prevents
    // acting on it.
    EXPECT_EQ(w.Grid()->rowCount(), 1);
    for (const char* name : {"btSelect", "SaveBtn", "PrintBtn"})
      EXPECT_FALSE(FindChild<QPushButton>(&w, name)->isEnabled()) << name;
  });
  page->SearchBtnClick();
  // Kind "KeyWord" was chosen for the user; one character searches nothing.
  EXPECT_EQ(FindChild<QComboBox>(page.get(), "cbSearch")->currentText(), "KeyWord");
  FindChild<QLineEdit>(page.get(), "SearchText")->setText("x");
  // No watcher is armed, since none is expected; a window that did open would block here.
  page->SearchBtnClick();  // no window opens
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(TargetPageTest, SearchResultsExportPrintAndRememberTheirColumns) {
  auto page = LoadedPage();
  FindChild<QLineEdit>(page.get(), "SearchText")->setText("boston");
  FindChild<QComboBox>(page.get(), "cbSearch")->setCurrentIndex(2);  // City
  const QString chosen = dir.filePath("report.txt");
  const QString pdf = dir.filePath("printed.pdf");
  OnResultWindow([&](TSearchResultWindow& w) {
    FindChild<QCheckBox>(&w, "BoxCity")->click();       // remembered
    FindChild<QCheckBox>(&w, "BoxAddress2")->click();   // not remembered
    EXPECT_TRUE(w.Grid()->isColumnHidden(7));
    TScriptedPrompt::Instance().QueueFileName(chosen);
    TScriptedPrompt::Instance().QueueSaveFilter("Comma Delimited (*.csv)");
    FindChild<QPushButton>(&w, "SaveBtn")->click();
    // Printing goes to a PDF with 2 copies, which pdftotext shows as two "Media Type" headers.
    TScriptedPrompt::Instance().QueuePrintFile(pdf, 2);
    FindChild<QPushButton>(&w, "PrintBtn")->click();
  });
  page->SearchBtnClick();

  QFile csv(dir.filePath("report.csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = csv.readAll().split('\n');
  EXPECT_EQ(lines[0], "Media Type,Company,First Name,Last Name,Address Line 1,State,Zip,Phone,Fax,Country\r");
  // Empty text fields are written as "".
  EXPECT_TRUE(lines[1].startsWith("Daily Newspaper,Boston Globe,\"\",\"\",\"\",MA,02134,"));
  EXPECT_TRUE(TScriptedPrompt::Instance().Messages().contains("Report was Successfully Saved!"));

  // A missing pdftotext fails the test instead of skipping the PDF check.
  if (HaveProgram("pdftotext")) {
    QByteArray text;
    ASSERT_EQ(RunProgram("pdftotext", {"-layout", pdf, "-"}, &text), 0);
    EXPECT_EQ(text.count("Media Type"), 2) << text.toStdString();  // two copies, one page each
    EXPECT_TRUE(text.contains("Harbor Herald"));
    // The search was for city "boston", so the Denver record is not in the printout.
    EXPECT_FALSE(text.contains("Denver"));
  } else {
    ADD_FAILURE() << "pdftotext (poppler-utils) is missing";
  }

  OnResultWindow([](TSearchResultWindow& w) {
    EXPECT_FALSE(FindChild<QCheckBox>(&w, "BoxCity")->isChecked());
    EXPECT_TRUE(FindChild<QCheckBox>(&w, "BoxAddress2")->isChecked());
  });
  page->SearchBtnClick();
}

}  // namespace

// The main window: steps, menus, the loading panel, the contact page, the first-show sequence.
#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/AboutDialog.h"
#include "app/BlastPage.h"
#include "app/ContactPage.h"
#include "app/LoadingOverlay.h"
#include "app/LoadingPanel.h"
#include "app/MainWindow.h"
#include "app/PreferencesDialog.h"
#include "app/StepPage.h"
#include "app/StepSound.h"
#include "base/BusyScope.h"
#include "base/Links.h"
#include "core/Errors.h"
#include "base/SettingsAccess.h"
#include "base/WindowSettings.h"
#include "support/GuiHelpers.h"
#include "support/KeyboardHelpers.h"
#include "support/ScriptedPrompt.h"

namespace {

class MainWindowTest : public ::testing::Test {
protected:
  // Removes the stored settings and window settings and clears the scripted prompt, so each test
  // starts as a fresh user with no preferences, default contact, geometry or queued answers left
  // by an earlier test; the geometry and fresh-placement tests depend on this.
  void SetUp() override {
    QFile::remove(TSettingsStore::FileName());
    QFile::remove(TWindowSettings().fileName());
    TScriptedPrompt::Instance().Reset();
  }
  // Finds an action by its object name anywhere under the form, so a test can trigger a menu item
  // directly without opening its menu.
  QAction* MenuAction(TMainForm& form, const char* name) {
    return FindChild<QAction>(&form, QLatin1String(name));
  }
};

// The default size is one pixel taller than the minimum. Setting a project path adds it to the
// caption after a space.
TEST_F(MainWindowTest, StartsOnContactWithCaptionAndGeometry) {
  TMainForm form;
  EXPECT_EQ(form.windowTitle(), "Quillcast 4.3");
  EXPECT_EQ(form.CurrentStep(), TStep::Contact);
  EXPECT_EQ(form.size(), QSize(660, 551));
  EXPECT_EQ(form.minimumSize(), QSize(660, 550));
  EXPECT_FALSE(form.Overlay().IsInFront());
  form.SetProjectPath("/home/jane/launch.pbp");
  EXPECT_EQ(form.windowTitle(), "Quillcast 4.3 /home/jane/launch.pbp");
}

TEST_F(MainWindowTest, StepHeadersAndButtons) {
  TMainForm form;
  // Rows are indexed by the step cast from 0 to 3, so this assumes the enum order Contact,
  // Compose, Target, Blast, the order the Next and Back test also walks.
  const char* expected[4][3] = {
      {"Step 1 of 4", "Contact Information", "Enter your company information here"},
      {"Step 2 of 4", "Compose Press Release", "Enter your press release information below"},
      {"Step 3 of 4", "Target Market", "Select your target media from the list below"},
      {"Step 4 of 4", "Blast Your Release", "You are now ready to send your press release"}};
  for (int i = 0; i < 4; ++i) {
    TStepPage* page = form.Page(static_cast<TStep>(i));
    EXPECT_EQ(FindChild<QLabel>(page, "StepNumber")->text(), expected[i][0]);
    EXPECT_EQ(FindChild<QLabel>(page, "StepTitle")->text(), expected[i][1]);
    EXPECT_EQ(FindChild<QLabel>(page, "StepHint")->text(), expected[i][2]);
  }
  EXPECT_FALSE(form.Page(TStep::Contact)->BackButton()->isEnabled());
  EXPECT_TRUE(form.Page(TStep::Compose)->BackButton()->isEnabled());
  // The right button of step 4 is Send: it runs the Send command, not a step.
  EXPECT_EQ(form.Page(TStep::Blast)->NextButton()->toolTip(), "Send");
  // The Blast page's right button and the blast page's own Send button both run the bound Send
  // command, so the count reaches 2. The step stays Contact, which shows that neither click moved
  // between steps.
  int sent = 0;
  form.BindCommand(TCommand::Send, [&] { ++sent; });
  form.Page(TStep::Blast)->NextButton()->click();
  form.BlastPage()->SendButton()->click();
  EXPECT_EQ(sent, 2);
  EXPECT_EQ(form.CurrentStep(), TStep::Contact);
}

TEST_F(MainWindowTest, NextAndBackWalkTheStepsAndTheMenuReachesAny) {
  TMainForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // Collects every StepShown emitted after the connection. Three Next clicks and three Back clicks
  // give six entries, and the menu jumps below are not recorded in it.
  std::vector<TStep> shown;
  QObject::connect(&form, &TMainForm::StepShown, [&](TStep s) { shown.push_back(s); });
  form.Page(TStep::Contact)->NextButton()->click();
  form.Page(TStep::Compose)->NextButton()->click();
  form.Page(TStep::Target)->NextButton()->click();
  EXPECT_EQ(form.CurrentStep(), TStep::Blast);
  form.Page(TStep::Blast)->BackButton()->click();
  form.Page(TStep::Target)->BackButton()->click();
  form.Page(TStep::Compose)->BackButton()->click();
  EXPECT_EQ(form.CurrentStep(), TStep::Contact);
  EXPECT_EQ(shown, (std::vector<TStep>{TStep::Compose, TStep::Target, TStep::Blast, TStep::Target,
                                       TStep::Compose, TStep::Contact}));
  MenuAction(form, "Step4")->trigger();
  EXPECT_EQ(form.CurrentStep(), TStep::Blast);
  MenuAction(form, "Step1")->trigger();
  EXPECT_EQ(form.CurrentStep(), TStep::Contact);
  // Choosing step 1 from the menu puts focus on the first contact field. Focus may arrive after
  // the trigger returns, so the test waits for it.
  EXPECT_TRUE(WaitUntil([&] { return form.ContactPage()->FirstField()->hasFocus(); }));
}

TEST_F(MainWindowTest, TabVisitsEveryControlOfEveryPageInReadingOrderAndShowsTheFocus) {
  TMainForm form;
  // These three commands get no-op handlers because a command bound to nothing leaves its buttons
  // disabled, as the refusal test below shows, and a disabled button would drop out of the tab
  // chain.
  for (TCommand command : {TCommand::Send, TCommand::PrintRelease, TCommand::PrintLabels})
    form.BindCommand(command, [] {});
  form.show();
  // The test waits for an active window, not just an exposed one, because focus and Tab handling
  // need the window to be active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  const struct {
    TStep step;
    QStringList chain;
  } cases[] = {
      // The placement choices are one stop (the chosen one); the arrow keys move within them.
      {TStep::Contact,
       {"ContactTop", "SetDefault", "Contact", "Company", "Address1", "City", "State", "Zip", "Country",
        "EMail", "WebSite", "Phone", "Fax", "NextButton"}},
      // The editor types tab characters: Ctrl+Tab leaves it. The date is one stop for its parts.
      {TStep::Compose,
       {"Subject", "HeadLine", "HTMLFormat", "ReleaseImmediate", "ReleaseDate", "InsertFieldButton",
        "FontName", "FontSize", "BoldButton", "ItalicButton", "UnderlineButton", "ColorButton", "LeftAlign",
        "PrintButton", "SpellButton", "WrapButton", "MyMessage", "BackButton", "NextButton"}},
      {TStep::Blast,
       {"btSend", "btPrintRelease", "btPrintLabels", "MessagePreview", "BackButton", "NextButton"}},
  };
  // The Target step has no case here. Contact maps to Step1, Compose to Step2, and every other
  // step falls through to Step4.
  for (const auto& c : cases) {
    MenuAction(form, c.step == TStep::Contact   ? "Step1"
                     : c.step == TStep::Compose ? "Step2"
                                                : "Step4")
        ->trigger();
    TStepPage* page = form.Page(c.step);
    QWidget* first = FindChild<QWidget>(page, c.chain.first());
    // The chain is compared in exact order. The sorted comparison below then catches controls that
    // take keyboard focus but that Tab never reaches.
    const QStringList chain = TabChain(first);
    EXPECT_EQ(chain, c.chain);
    QStringList offered = KeyboardControls(page);
    QStringList visited = chain;
    offered.sort();
    visited.sort();
    EXPECT_EQ(visited, offered) << "controls Tab never reaches";
    // Each control is paired with a different control from the same chain: the last one when it is
    // the first, otherwise the first. A control is never compared with itself.
    for (const QString& name : chain) {
      QWidget* control = FindChild<QWidget>(page, name);
      QWidget* other = FindChild<QWidget>(page, name == chain.first() ? chain.last() : chain.first());
      EXPECT_TRUE(DrawsFocus(control, other)) << name.toStdString() << " shows no focus";
    }
  }
  // Within the placement choices the arrow keys choose; Tab lands on the chosen one.
  QRadioButton* top = FindChild<QRadioButton>(&form, "ContactTop");
  MenuAction(form, "Step1")->trigger();
  form.ContactPage()->SetPlacement(TContactPosition::DontInsert);
  // With DontInsert chosen, the chain from SetDefault ends on that choice, so the placement group
  // is one stop, and that stop is the chosen button.
  EXPECT_EQ(TabChain(FindChild<QWidget>(&form, "SetDefault")).last(), "ContactDontInsert");
  form.ContactPage()->SetPlacement(TContactPosition::Top);
  top->setFocus(Qt::TabFocusReason);
  // The Right arrow moves focus from Top to Bottom inside the placement group.
  PressKey(top, Qt::Key_Right);
  EXPECT_TRUE(FindChild<QRadioButton>(&form, "ContactBottom")->hasFocus());
}

TEST_F(MainWindowTest, MenusOpenWithAltAndTheirLetterAndWithF10) {
  TMainForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // Every menu and every item has its own letter within its menu bar or menu.
  auto letters = [](const QList<QAction*>& actions) {
    QStringList found;
    for (QAction* action : actions) {
      if (action->isSeparator()) continue;
      const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
      EXPECT_FALSE(mnemonic.isEmpty()) << action->text().toStdString() << " has no letter";
      found << mnemonic.toString();
    }
    return found;
  };
  const QStringList bar = letters(form.menuBar()->actions());
  // A repeated letter shows up as a set smaller than the list. For example, two "&S" entries give
  // a list of 2 and a set of 1.
  EXPECT_EQ(QSet<QString>(bar.begin(), bar.end()).size(), bar.size()) << bar.join(' ').toStdString();
  for (QAction* menu : form.menuBar()->actions()) {
    const QStringList items = letters(menu->menu()->actions());
    EXPECT_EQ(QSet<QString>(items.begin(), items.end()).size(), items.size())
        << items.join(' ').toStdString();
  }

  QMenu* steps = FindChild<QMenu>(&form, "StepsMenu");
  // The key goes to the focused widget when there is one, otherwise to the form, so Alt+S arrives
  // the way a user's keystroke would.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &form, Qt::Key_S,
                  Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([&] { return steps->isVisible(); }, 2000)) << "Alt+S opens no menu";
  // Inside the open Steps menu, pressing "3" picks the item whose mnemonic is 3.
  QTest::keyClick(steps, Qt::Key_3);  // "&3.  Target Market"
  EXPECT_TRUE(WaitUntil([&] { return form.CurrentStep() == TStep::Target; }, 2000));

  QMenu* file = FindChild<QMenu>(&form, "FileMenu");
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &form, Qt::Key_F10);
  ASSERT_TRUE(WaitUntil([&] { return file->isVisible(); }, 2000)) << "F10 opens no menu";
  QTest::keyClick(file, Qt::Key_Escape);
}

TEST_F(MainWindowTest, MenuCaptionsAndShortcuts) {
  TMainForm form;
  const QList<QAction*> menus = form.menuBar()->actions();
  QStringList titles;
  // Captions as shown; the "&" before a letter marks its mnemonic.
  for (QAction* menu : menus) titles << menu->text().remove('&');
  EXPECT_EQ(titles, (QStringList{"File", "Steps", "Settings", "Updates", "Help"}));

  // Each menu's items in order; "-" is a separator; a shortcut follows a tab.
  const QStringList expected[] = {
      {"New\tCtrl+N", "Open\tCtrl+O", "Save\tCtrl+S", "Save As", "-", "Print Press Release",
       "Print Labels", "-", "Exit\tCtrl+Q"},
      {"1.  Contact Information", "2.  Compose Press Release", "3.  Target Market",
       "4.  Blast Your Release"},
      {"Preferences", "-", "Remove E-Mail from Media"},
      {"Check for New Database Update (Fee)"},
      {"Quillcast 4.3 Help", "-", "About"}};
  // The titles check above pins five menus, which matches the five rows of expected indexed by
  // menu position.
  for (int m = 0; m < menus.size(); ++m) {
    QStringList items;
    for (QAction* item : menus[m]->menu()->actions()) {
      if (item->isSeparator()) {
        items << "-";
        continue;
      }
      QString text = item->text().remove('&');
      // The shortcut is written in QKeySequence's portable text, such as "Ctrl+N", after a tab,
      // matching the expected strings.
      if (!item->shortcut().isEmpty()) text += '\t' + item->shortcut().toString();
      items << text;
    }
    EXPECT_EQ(items, expected[m]) << titles[m].toStdString();
  }
}

TEST_F(MainWindowTest, ExitClosesAndHelpAndUpdatesOpenTheirAddresses) {
  TMainForm form;
  std::vector<QUrl> opened;
  // URL opening is redirected into a local list. The opener is reset before the list goes out of
  // scope, because the lambda holds a reference to it.
  SetUrlOpener([&](const QUrl& url) { opened.push_back(url); });
  MenuAction(form, "DatabaseUpdate")->trigger();
  MenuAction(form, "HelpItem")->trigger();
  SetUrlOpener({});
  ASSERT_EQ(opened.size(), 2u);
  // The database update item opens a web address. Help opens a local Help.html file.
  EXPECT_EQ(opened[0].host(), "www.larkspur.example");
  EXPECT_TRUE(opened[1].isLocalFile());
  EXPECT_TRUE(opened[1].toLocalFile().endsWith("/Help.html"));

  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  MenuAction(form, "Exit")->trigger();
  EXPECT_FALSE(form.isVisible());
}

TEST_F(MainWindowTest, WebAddressesGetTheirPrefixOnlyWhenPlain) {
  const struct { const char* text; const char* url; } cases[] = {
      {"example.com", "http://www.example.com"},
      {"WWW.Example.com/news", "http://www.example.com/news"},
      {"http://www.example.com", "http://www.example.com"},
      {"https://press.example.org/a", "https://press.example.org/a"},
      {"ftp://files.example.net", "ftp://files.example.net"},
  };
  for (const auto& c : cases) EXPECT_EQ(WebAddressUrl(c.text).toString(), c.url) << c.text;
  std::vector<QUrl> opened;
  SetUrlOpener([&](const QUrl& url) { opened.push_back(url); });
  OpenMailTo("desk@news.example");
  SetUrlOpener({});
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toString(), "mailto:desk@news.example");
}

TEST_F(MainWindowTest, LoadingPanelDisablesTheWindowAndLingersHalfASecond) {
  TMainForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  TLoadingOverlay& overlay = form.Overlay();
  overlay.ShowLoadingPanel("Loading data file ...");
  EXPECT_TRUE(overlay.IsInFront());
  EXPECT_FALSE(form.isEnabled());
  EXPECT_TRUE(overlay.Panel().IsAnimating());
  // The second show is nested, yet the single hide below is enough: afterwards the window is
  // enabled again and no override cursor remains.
  overlay.ShowLoadingPanel("Second message");  // a nested call only replaces the message
  EXPECT_EQ(overlay.Panel().Message(), "Second message");

  QElapsedTimer clock;
  clock.start();
  // Hiding re-enables the window and stops the animation at once, but the panel stays in front for
  // about half a second. The 450 ms bound leaves room for timer slack.
  overlay.HideLoadingPanel();
  EXPECT_TRUE(form.isEnabled());
  EXPECT_FALSE(overlay.Panel().IsAnimating());
  EXPECT_TRUE(overlay.IsInFront());
  ASSERT_TRUE(WaitUntil([&] { return !overlay.IsInFront(); }, 3000));
  EXPECT_GE(clock.elapsed(), 450);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // one restore for the nested shows
}

TEST_F(MainWindowTest, TheOverlaysBarCountsStepsUpToItsTotal) {
  TMainForm form;
  TLoadingOverlay& overlay = form.Overlay();
  QProgressBar* bar = overlay.Panel().Progress();
  // Case by case: with no total the bar is hidden; total 250 advanced by 100 shows 100 of 250; an
  // advance of 300 stops at 250; a total of 0 shows a full bar of 1 of 1. The panel is shown again
  // for each case without a hide in between.
  const struct { std::optional<int> total; int advance; bool shown; int value, maximum; } cases[] = {
      {std::nullopt, 0, false, 0, 0},  // no total: no bar
      {250, 100, true, 100, 250},
      {250, 300, true, 250, 250},      // never past the total
      {0, 0, true, 1, 1},              // nothing to step through: a full bar
  };
  for (const auto& c : cases) {
    overlay.ShowLoadingPanel("Loading", c.total);
    overlay.Advance(c.advance);
    EXPECT_EQ(bar->isVisibleTo(&overlay.Panel()), c.shown);
    if (c.shown) {
      EXPECT_EQ(bar->value(), c.value);
      EXPECT_EQ(bar->maximum(), c.maximum);
    }
  }
  overlay.HideLoadingPanel();
}

TEST_F(MainWindowTest, ABusyScopeEndsTheBusyStateWhenTheWorkIsRefused) {
  TMainForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // The scope disables the window while it lives. When the exception unwinds it, its destructor
  // ends the busy state, re-enables the window and restores the cursor, and the exception still
  // reaches EXPECT_THROW.
  EXPECT_THROW(
      {
        TBusyScope busy(form.Overlay(), "Loading Media Data...", 10);
        EXPECT_FALSE(form.isEnabled());
        throw EQuillcastError("File is corrupt.");
      },
      EQuillcastError);
  EXPECT_FALSE(form.Overlay().IsBusy());
  EXPECT_TRUE(form.isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, ContactFieldsMoveFocusOnEnterAndKeepTheDefaultContact) {
  TMainForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  TContactPage* page = form.ContactPage();
  QLineEdit* contact = page->Field("Contact");
  contact->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return contact->hasFocus(); }));
  QTest::keyClicks(contact, "Jane Doe");
  // Return keeps the typed text and moves focus to the next field, Company.
  PressKey(contact, Qt::Key_Return);
  EXPECT_EQ(contact->text(), "Jane Doe");
  EXPECT_TRUE(page->Field("Company")->hasFocus());

  // Address2 is among the twelve fields even though it is not a tab stop. It is stored and loaded
  // with the others but remains hidden.
  const QStringList names = {"Contact", "Company", "Address1", "Address2", "City", "State",
                             "Zip", "Country", "EMail", "WebSite", "Phone", "Fax"};
  for (const QString& name : names) page->Field(name)->setText("v-" + name);
  page->SetPlacement(TContactPosition::Bottom);
  Click(page->SetDefaultButton());

  // A second form reads back the stored default: LoadDefaultContact replaces the city typed as
  // "other", along with every other field and the Bottom placement.
  TMainForm again;
  again.ContactPage()->Field("City")->setText("other");
  again.LoadDefaultContact();
  for (const QString& name : names)
    EXPECT_EQ(again.ContactPage()->Field(name)->text(), "v-" + name);
  EXPECT_EQ(again.ContactPage()->Placement(), TContactPosition::Bottom);
  EXPECT_FALSE(again.ContactPage()->Field("Address2")->isVisibleTo(&again));
}

TEST_F(MainWindowTest, AFreshUserGetsPlacementAtTheTop) {
  TMainForm form;
  // SetUp removed any stored default, so loading one sets the placement to Top even though
  // DontInsert was chosen before.
  form.ContactPage()->SetPlacement(TContactPosition::DontInsert);
  form.LoadDefaultContact();
  EXPECT_EQ(form.ContactPage()->Placement(), TContactPosition::Top);
}

TEST_F(MainWindowTest, StartupProjectComesFromTheArgumentThenWorkFileName) {
  QTemporaryDir dir;
  const QString remembered = dir.filePath("remembered.pbp");
  // The remembered project is used only if its file exists, so an empty file is created here.
  // Removing it below makes the startup path empty.
  QFile(remembered).open(QIODevice::WriteOnly);
  {
    TSettingsStore store;
    TSettingsAccess access(store);
    store.WriteString("Preferences", "WorkFileName", remembered);
  }
  // A command-line argument wins over the remembered name and is returned as given, with no file
  // created for it.
  EXPECT_EQ(TMainForm({"/tmp/given.pbp"}).StartupProjectPath(), "/tmp/given.pbp");
  EXPECT_EQ(TMainForm().StartupProjectPath(), remembered);
  QFile::remove(remembered);
  EXPECT_EQ(TMainForm().StartupProjectPath(), "");
}

TEST_F(MainWindowTest, FirstShowLoadsPreferencesThenTheStartupProject) {
  {
    TSettingsStore store;
    TSettingsAccess access(store);
    store.WriteString("Preferences", "TimeOut", "45");
  }
  TMainForm form({"/tmp/given.pbp"});
  QString loaded = "<not called>";
  int timeOutSeenByLoader = 0;
  // The real loader is replaced with one that records the path and the timeout it sees. Seeing the
  // stored "45" as 45 proves preferences are loaded before the startup project.
  form.SetStartupLoader([&](const QString& path) {
    loaded = path;
    timeOutSeenByLoader = form.Preferences()->Values().timeOutSeconds;
  });
  bool done = false;
  QObject::connect(&form, &TMainForm::FirstShowDone, [&] { done = true; });
  form.show();
  ASSERT_TRUE(WaitUntil([&] { return done; }));
  EXPECT_EQ(loaded, "/tmp/given.pbp");
  EXPECT_EQ(timeOutSeenByLoader, 45);
  // The loader set no pending recipients, so no resume question was asked.
  EXPECT_TRUE(TScriptedPrompt::Instance().Records().empty());  // no resume question
}

TEST_F(MainWindowTest, ResumeQuestionYesStartsTheMailingAndNoEmptiesTheListInMemory) {
  const QString question =
      "Would you like to finish the mailing to the contacts who have not received your e-mail?";
  // Each answer gets a fresh form. The loader fills two pending recipients and raises the resume
  // flag, which makes FirstShow ask its single question. Yes runs the resume callback once on the
  // Blast step and keeps the list; No skips the callback and empties the list.
  for (const TAnswer answer : {TAnswer::Yes, TAnswer::No}) {
    TScriptedPrompt::Instance().Reset();
    TMainForm form;
    int resumed = 0;
    form.SetResumeMailing([&] { ++resumed; });
    form.SetStartupLoader([&](const QString&) {
      form.PendingRecipients() = {{"a@news.example", 3}, {"b@news.example", 9}};
      form.SetResumeFlag(true);
    });
    TScriptedPrompt::Instance().QueueAnswer(answer);
    form.FirstShow();
    ASSERT_EQ(TScriptedPrompt::Instance().Records().size(), 1u);
    EXPECT_EQ(TScriptedPrompt::Instance().LastText(), question);
    if (answer == TAnswer::Yes) {
      EXPECT_EQ(resumed, 1);
      EXPECT_EQ(form.CurrentStep(), TStep::Blast);
      EXPECT_EQ(form.PendingRecipients().size(), 2);
    } else {
      EXPECT_EQ(resumed, 0);
      EXPECT_TRUE(form.PendingRecipients().isEmpty());
    }
  }
}

TEST_F(MainWindowTest, CommandsWithoutAFeatureStayDisabledAndRefusalsReachTheErrorBox) {
  TMainForm form;
  // Binding an empty function disables both the menu action and the Blast page's button. Binding a
  // real handler enables both, and an EQuillcastError thrown by the handler reaches the error box
  // as its message.
  form.BindCommand(TCommand::PrintLabels, {});
  EXPECT_FALSE(form.CommandAction(TCommand::PrintLabels)->isEnabled());
  EXPECT_FALSE(form.BlastPage()->PrintLabelsButton()->isEnabled());
  form.BindCommand(TCommand::PrintLabels, [] { throw EQuillcastError("Printer is not ready"); });
  EXPECT_TRUE(form.BlastPage()->PrintLabelsButton()->isEnabled());
  form.BlastPage()->PrintLabelsButton()->click();
  EXPECT_EQ(TScriptedPrompt::Instance().Messages(), QStringList{"Printer is not ready"});
}

TEST_F(MainWindowTest, GeometryIsRememberedBetweenRuns) {
  {
    TMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.resize(800, 640);
    form.move(40, 30);
    // Closing stores the geometry in the window settings, which the next form reads. Only the size
    // is checked afterwards, not the position.
    form.close();
  }
  TMainForm again;
  EXPECT_EQ(again.size(), QSize(800, 640));
}

TEST_F(MainWindowTest, AboutClosesOnAClickOnItsPicture) {
  TAboutForm about;
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  // A click on the picture closes the dialog as accepted.
  QTest::mouseClick(FindChild<QLabel>(&about, "AboutPicture"), Qt::LeftButton);
  EXPECT_FALSE(about.isVisible());
  EXPECT_EQ(about.result(), QDialog::Accepted);
}

TEST_F(MainWindowTest, StepSoundsArePcmWaves) {
  for (const char* name : {"NEXT", "BACK"}) {
    // Reads the canonical 44-byte WAV header. The size check keeps every offset read below within
    // the data.
    const QByteArray wave = SoundResource(name);
    ASSERT_GT(wave.size(), 44) << name;
    EXPECT_TRUE(wave.startsWith("RIFF"));
    EXPECT_EQ(wave.mid(8, 8), "WAVEfmt ");
    // Little-endian reads: u16 combines two bytes, and u32 combines two u16 values.
    auto u16 = [&](int at) { return quint8(wave[at]) | quint8(wave[at + 1]) << 8; };
    auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
    EXPECT_EQ(u16(20), 1);       // PCM
    EXPECT_EQ(u16(22), 1);       // mono
    EXPECT_EQ(u32(24), 22050);   // rate
    EXPECT_EQ(u16(34), 16);      // bits
    // The data chunk size at offset 40 must equal everything after the 44-byte header, so the
    // header is followed by one data chunk and nothing else.
    EXPECT_EQ(u32(40), wave.size() - 44);
  }
  // An unknown resource name gives an empty array.
  EXPECT_TRUE(SoundResource("MISSING").isEmpty());
  PlayStepSound("MISSING");  // plays nothing, returns at once
}

}  // namespace

// Spell checking: the checker on the main dictionary beside the program (and against the hunspell
// program as an oracle), words of a text, dictionaries in other encodings, the personal word
// list across restarts, the "Spell Checking" walk with Change / Change All / Ignore / Ignore All /
// Add to dictionary, the dialog driven by its buttons, the red underlining and the menu entries.
#include "compose/SpellCheckDialog.h"
#include "compose/SpellCheckSession.h"
#include "compose/SpellChecker.h"
#include "compose/SpellHighlighter.h"
#include "compose/SpellMenu.h"

#include "base/ProgramFolder.h"
#include "support/GuiHelpers.h"
#include "support/ScriptedPrompt.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {

class TScriptedDecider : public TSpellDecider {
public:
  std::deque<TSpellDecision> Answers;
  TSpellDecision Otherwise{TSpellAction::Ignore, QString()};
  std::vector<TMisspelling> Asked;
  int FinishedCalls = 0;
  bool Completed = false;

  TSpellDecision Decide(const TMisspelling& word, TSpellChecker&) override {
    Asked.push_back(word);
    if (Answers.empty()) return Otherwise;
    TSpellDecision d = Answers.front();
    Answers.pop_front();
    return d;
  }
  void Finished(bool completed) override {
    ++FinishedCalls;
    Completed = completed;
  }
  QStringList AskedWords() const {
    QStringList words;
    for (const TMisspelling& m : Asked) words << m.Word;
    return words;
  }
};

class SpellCheck : public ::testing::Test {
protected:
  void SetUp() override {
    SetProgramFolder(BinDir());
    ASSERT_TRUE(m_personal.isValid());
    TScriptedPrompt::Instance().Reset();
  }
  void TearDown() override { SetSpellDecider(nullptr); }

  std::unique_ptr<TSpellChecker> MainChecker() {
    return std::make_unique<TSpellChecker>(TSpellChecker::MainDictionary(BinDir()), m_personal.path());
  }

  QTemporaryDir m_personal;
};

// A document of one paragraph per line; <b>..</b> and <i>..</i> as markup.
void SetHtml(QTextDocument& doc, const QString& html) { doc.setHtml(html); }

bool Bold(const QTextCharFormat& f) { return f.fontWeight() >= QFont::DemiBold; }

// The format of the character at a document position.
QTextCharFormat FormatAt(QTextDocument& doc, int position) {
  QTextCursor c(&doc);
  c.setPosition(position + 1);
  return c.charFormat();
}

// The words the highlighter marked, in document order.
QStringList MarkedWords(const QTextDocument& doc) {
  QStringList words;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (const QTextLayout::FormatRange& r : b.layout()->formats())
      if (r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline &&
          r.format.underlineColor() == QColor(Qt::red))
        words << b.text().mid(r.start, r.length);
  return words;
}

void WriteLatin1(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

const char* const kKnownText =
    "Teh quick brown fox recieved an email from Acme about their plans. Thier spokesman said "
    "it was definately true, and that the company would acommodate everyone.";

}  // namespace

TEST_F(SpellCheck, MainDictionaryLiesBesideTheProgram) {
  const TDictionaryInfo main = TSpellChecker::MainDictionary(ProgramFolder());
  EXPECT_EQ(main.Name, "American.adm");
  EXPECT_TRUE(QFile::exists(main.AffPath)) << main.AffPath.toStdString();
  EXPECT_TRUE(QFile::exists(main.DicPath)) << main.DicPath.toStdString();
  auto checker = MainChecker();
  EXPECT_EQ(checker->Encoding(), "UTF-8");
  EXPECT_TRUE(checker->IsCorrect("receive"));
  EXPECT_TRUE(checker->IsCorrect("Receive"));
  EXPECT_TRUE(checker->IsCorrect("don't"));
  EXPECT_TRUE(checker->IsCorrect(QString::fromUtf8("don\u2019t")));
  EXPECT_FALSE(checker->IsCorrect("recieve"));
  EXPECT_TRUE(checker->Suggestions("recieve").contains("receive"));
}

TEST_F(SpellCheck, WordsOfATextLeaveOutNumbersAbbreviationsAddressesAndMarkup) {
  struct TCase {
    const char* Text;  // UTF-8
    QStringList Words;
  } cases[] = {
      {"Hello, world!", {"Hello", "world"}},
      {"don't stop students' \u2019quotes\u2019 don\u2019t", {"don't", "stop", "students", "quotes", "don\u2019t"}},
      {"e-mail well-known", {"e", "mail", "well", "known"}},
      {"NASA said B2B 2024 3rd I a OK", {"said", "I", "a"}},
      {"see www.acme.example or info@acme.example or http://x.example/teh now", {"see", "or", "or", "now"}},
      {"<a href=\"page.htm\">the news page</a> end", {"news", "end"}},
      {"caf\u00e9 na\u00efvet\u00e9\u00a0Z\u00f6e", {"caf\u00e9", "na\u00efvet\u00e9", "Z\u00f6e"}},
      {"tab\tseparated\u2028line", {"tab", "separated", "line"}},
      {"", {}},
  };
  for (const TCase& c : cases) {
    const QString text = QString::fromUtf8(c.Text);
    QStringList words;
    for (const TWordSpan& s : TSpellChecker::WordsOf(text)) words << text.mid(s.Start, s.Length);
    QStringList expected;
    for (const QString& w : c.Words) expected << QString::fromUtf8(w.toUtf8());
    EXPECT_EQ(words, expected) << c.Text;
  }
}

// The walk finds exactly the known misspellings, and the hunspell program, run on the same
// dictionary, finds the same words.
TEST_F(SpellCheck, RunFindsExactlyTheMisspelledWords) {
  auto checker = MainChecker();
  QTextDocument doc;
  doc.setPlainText(QString::fromLatin1(kKnownText) + "\nSecond paragraph with a mispelled word.");
  TScriptedDecider decider;
  const TSpellRunResult result = RunSpellCheck(doc, *checker, decider);
  EXPECT_TRUE(result.Completed);
  EXPECT_EQ(result.ChangedWords, 0);
  EXPECT_EQ(decider.FinishedCalls, 1);
  EXPECT_TRUE(decider.Completed);
  const QStringList expected = {"Teh", "recieved", "Thier", "definately", "acommodate", "mispelled"};
  EXPECT_EQ(decider.AskedWords(), expected);
  // Each word comes with its sentence and suggestions.
  ASSERT_EQ(decider.Asked.size(), 6u);
  const TMisspelling& thier = decider.Asked[2];
  EXPECT_TRUE(thier.Sentence.startsWith("Thier spokesman said")) << thier.Sentence.toStdString();
  EXPECT_TRUE(thier.Sentence.endsWith("everyone.")) << thier.Sentence.toStdString();
  EXPECT_EQ(thier.Sentence.mid(thier.WordInSentence, 5), "Thier");
  EXPECT_TRUE(thier.Suggestions.contains("Their"));
  EXPECT_EQ(doc.toPlainText().mid(thier.Start, 5), "Thier");

  const QString hunspell = QStandardPaths::findExecutable("hunspell");
  if (hunspell.isEmpty()) GTEST_SKIP() << "hunspell (the program) is not installed";
  QProcess oracle;
  oracle.start(hunspell, {"-d", BinDir() + "/American.adm", "-l"});
  ASSERT_TRUE(oracle.waitForStarted());
  oracle.write(doc.toPlainText().toUtf8() + "\n");
  oracle.closeWriteChannel();
  ASSERT_TRUE(oracle.waitForFinished());
  EXPECT_EQ(QString::fromUtf8(oracle.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts), expected);
}

TEST_F(SpellCheck, ChangeKeepsTheFormatOfTheWord) {
  auto checker = MainChecker();
  QTextDocument doc;
  SetHtml(doc, "<p>A <b>speling</b> and an <i>mistaek</i> and <b><i>bothh</i></b> here.</p>");
  TScriptedDecider decider;
  decider.Answers = {{TSpellAction::Change, "spelling"},
                     {TSpellAction::Change, "mistake"},
                     {TSpellAction::Change, "both"}};
  const TSpellRunResult result = RunSpellCheck(doc, *checker, decider);
  EXPECT_EQ(decider.AskedWords(), QStringList({"speling", "mistaek", "bothh"}));
  EXPECT_EQ(result.ChangedWords, 3);
  const QString text = doc.toPlainText();
  ASSERT_EQ(text, "A spelling and an mistake and both here.");
  struct TExpect {
    const char* Piece;
    bool Bold;
    bool Italic;
  } expects[] = {{"spelling", true, false}, {"mistake", false, true}, {"both", true, true},
                 {" and", false, false},    {"A", false, false},      {" here", false, false}};
  for (const TExpect& e : expects) {
    const int at = static_cast<int>(text.indexOf(e.Piece));
    for (int i = 0; i < static_cast<int>(strlen(e.Piece)); ++i) {
      const QTextCharFormat f = FormatAt(doc, at + i);
      EXPECT_EQ(Bold(f), e.Bold) << e.Piece << " " << i;
      EXPECT_EQ(f.fontItalic(), e.Italic) << e.Piece << " " << i;
    }
  }
  // One change is one undo step.
  doc.undo();
  EXPECT_EQ(doc.toPlainText(), "A spelling and an mistake and bothh here.");
}

TEST_F(SpellCheck, ChangeAllIgnoreAllAndIgnore) {
  auto checker = MainChecker();
  QTextDocument doc;
  doc.setPlainText("We recieve it.\nThey recieve teh goods, teh end; recieve more.\nOnce: wrng and wrng.");
  TScriptedDecider decider;
  decider.Answers = {{TSpellAction::Ignore, ""},                // recieve (first): once
                     {TSpellAction::ChangeAll, "receive"},      // recieve (second): all of them
                     {TSpellAction::IgnoreAll, ""},             // teh: never again
                     {TSpellAction::Ignore, ""},                // wrng
                     {TSpellAction::Ignore, ""}};               // wrng again
  const TSpellRunResult result = RunSpellCheck(doc, *checker, decider);
  EXPECT_TRUE(result.Completed);
  EXPECT_EQ(decider.AskedWords(), QStringList({"recieve", "recieve", "teh", "wrng", "wrng"}));
  EXPECT_EQ(doc.toPlainText(),
            "We receive it.\nThey receive teh goods, teh end; receive more.\nOnce: wrng and wrng.");
  EXPECT_EQ(result.ChangedWords, 3);
  EXPECT_TRUE(checker->IsCorrect("teh"));  // ignored for the checker's life
  EXPECT_FALSE(checker->IsCorrect("wrng"));
  // Positions stay right after a Change All that shortened or lengthened earlier text.
  doc.setPlainText("xyzzyq and xyzzyq fooo");
  TScriptedDecider longer;
  longer.Answers = {{TSpellAction::ChangeAll, "quite a long replacement"}};
  RunSpellCheck(doc, *checker, longer);
  EXPECT_EQ(longer.AskedWords(), QStringList({"xyzzyq", "fooo"}));
  EXPECT_EQ(longer.Asked[1].Start, doc.toPlainText().indexOf("fooo"));
}

TEST_F(SpellCheck, CloseEndsTheRun) {
  auto checker = MainChecker();
  QTextDocument doc;
  doc.setPlainText("teh wrng");
  TScriptedDecider decider;
  decider.Answers = {{TSpellAction::Close, ""}};
  const TSpellRunResult result = RunSpellCheck(doc, *checker, decider);
  EXPECT_FALSE(result.Completed);
  EXPECT_EQ(decider.AskedWords(), QStringList({"teh"}));
  EXPECT_EQ(decider.FinishedCalls, 1);
  EXPECT_FALSE(decider.Completed);
}

// Added words go to the personal list in the user's data folder and count after a restart
// (a new checker on the same folder), accents included.
TEST_F(SpellCheck, AddedWordsSurviveARestart) {
  const QString accented = QString::fromUtf8("Gr\u00fcnewald");
  {
    auto checker = MainChecker();
    QTextDocument doc;
    doc.setPlainText("Quillcastly met " + accented + " today.");
    TScriptedDecider decider;
    decider.Otherwise = {TSpellAction::AddToDictionary, ""};
    RunSpellCheck(doc, *checker, decider);
    EXPECT_EQ(decider.AskedWords(), QStringList({"Quillcastly", accented}));
    EXPECT_TRUE(checker->IsCorrect("Quillcastly"));
  }
  QFile personal(m_personal.filePath("Personal.dic"));
  ASSERT_TRUE(personal.open(QIODevice::ReadOnly));
  EXPECT_EQ(personal.readAll(), QByteArray("Quillcastly\nGr\xc3\xbcnewald\n"));
  auto restarted = MainChecker();
  EXPECT_TRUE(restarted->IsCorrect("Quillcastly"));
  EXPECT_TRUE(restarted->IsCorrect(accented));
  EXPECT_FALSE(restarted->IsCorrect("Quillcastlyy"));
  // The personal words count for another dictionary too.
  QTemporaryDir other;
  WriteLatin1(other.filePath("xx.aff"), "SET ISO8859-1\n");
  WriteLatin1(other.filePath("xx.dic"), "1\nword\n");
  restarted->SetDictionary({"xx", other.filePath("xx.aff"), other.filePath("xx.dic")});
  EXPECT_TRUE(restarted->IsCorrect(accented));
  EXPECT_TRUE(restarted->IsCorrect("word"));
  EXPECT_FALSE(restarted->IsCorrect("receive"));

  // The default personal folder is the user's data folder.
  EXPECT_EQ(TSpellChecker::DefaultPersonalFolder(),
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

// Latin-1 letters with accents reach dictionaries of any encoding correctly and come back in
// suggestions unchanged.
TEST_F(SpellCheck, AccentedWordsRoundTripThroughEveryEncoding) {
  QTemporaryDir dir;
  struct TCase {
    const char* Name;
    QByteArray Aff;
    QByteArray Dic;  // in the dictionary's encoding
  } cases[] = {
      {"utf8", "SET UTF-8\nTRY aeiouc\xc3\xa9\xc3\xaf\n", "3\ncaf\xc3\xa9\nna\xc3\xafvet\xc3\xa9\n\xc5\x93uvre\n"},
      {"latin1", "SET ISO8859-1\nTRY aeiouc\xe9\xef\n", "3\ncaf\xe9\nna\xefvet\xe9\nlettre\n"},
      {"latin9", "SET ISO8859-15\nTRY aeiouc\xe9\xef\n", "3\ncaf\xe9\nna\xefvet\xe9\n\xbduvre\n"},
  };
  const QString cafe = QString::fromUtf8("caf\u00e9");
  const QString naivete = QString::fromUtf8("na\u00efvet\u00e9");
  for (const TCase& c : cases) {
    const QString aff = dir.filePath(QString(c.Name) + ".aff");
    const QString dic = dir.filePath(QString(c.Name) + ".dic");
    WriteLatin1(aff, c.Aff);
    WriteLatin1(dic, c.Dic);
    TSpellChecker checker({c.Name, aff, dic}, m_personal.path());
    EXPECT_TRUE(checker.IsCorrect(cafe)) << c.Name;
    EXPECT_TRUE(checker.IsCorrect(naivete)) << c.Name;
    EXPECT_FALSE(checker.IsCorrect("cafe")) << c.Name;
    EXPECT_TRUE(checker.Suggestions("cafe").contains(cafe)) << c.Name;
    EXPECT_TRUE(checker.Suggestions("naivete").contains(naivete)) << c.Name;
    // The suggestion goes into the program's single-byte text unchanged.
    EXPECT_EQ(checker.Suggestions("cafe").value(0).toLatin1(), QByteArray("caf\xe9")) << c.Name;
    if (QByteArray(c.Name) != "latin1") {
      EXPECT_TRUE(checker.IsCorrect(QString::fromUtf8("\u0153uvre"))) << c.Name;
    }
    // A character the dictionary's encoding cannot hold: not in the dictionary.
    EXPECT_FALSE(checker.IsCorrect(QString::fromUtf8("caf\u4e00"))) << c.Name;
  }
}

TEST_F(SpellCheck, DictionariesToChooseFrom) {
  QTemporaryDir program, system;
  for (const char* f : {"American.adm.aff", "American.adm.dic"}) WriteLatin1(program.filePath(f), "");
  for (const char* f : {"fr_FR.aff", "fr_FR.dic", "de_DE.aff", "de_DE.dic", "lonely.dic", "only.aff"})
    WriteLatin1(system.filePath(f), "");
  QStringList names;
  for (const TDictionaryInfo& d : TSpellChecker::Dictionaries(program.path(), system.path()))
    names << d.Name;
  EXPECT_EQ(names, QStringList({"American.adm", "de_DE", "fr_FR"}));
  QTemporaryDir empty;
  names.clear();
  for (const TDictionaryInfo& d : TSpellChecker::Dictionaries(empty.path(), system.path())) names << d.Name;
  EXPECT_EQ(names, QStringList({"de_DE", "fr_FR"}));

  // A dictionary that is not there is refused; the checker keeps the one it has.
  auto checker = MainChecker();
  EXPECT_THROW(checker->SetDictionary({"gone", empty.filePath("gone.aff"), empty.filePath("gone.dic")}),
               ESpellError);
  EXPECT_EQ(checker->Dictionary().Name, "American.adm");
  EXPECT_TRUE(checker->IsCorrect("receive"));
  EXPECT_THROW(TSpellChecker({"gone", empty.filePath("gone.aff"), empty.filePath("gone.dic")},
                             m_personal.path()),
               ESpellError);

  // The remembered choice comes back; a choice that is gone falls back to the main dictionary.
  SetProgramFolder(BinDir());
  const QList<TDictionaryInfo> installed = TSpellChecker::Dictionaries(BinDir());
  ASSERT_FALSE(installed.isEmpty());
  RememberDictionary(installed.back().Name);
  EXPECT_EQ(RememberedDictionary(BinDir()).Name, installed.back().Name);
  RememberDictionary("no such dictionary");
  EXPECT_EQ(RememberedDictionary(BinDir()).Name, "American.adm");
}

// The toolbar's command: asks the installed decider, selects each word in the editor, tells
// when it is complete, and swallows every failure.
TEST_F(SpellCheck, SpellCheckEditorCommand) {
  QTextEdit editor;
  editor.setPlainText("One wrng word.");
  struct TSelectionSpy : TScriptedDecider {
    QTextEdit* Editor = nullptr;
    QString Selected;
    TSpellDecision Decide(const TMisspelling& w, TSpellChecker& c) override {
      Selected = Editor->textCursor().selectedText();
      return TScriptedDecider::Decide(w, c);
    }
  } spy;
  spy.Editor = &editor;
  spy.Answers = {{TSpellAction::Change, "wrong"}};
  SetSpellDecider(&spy);
  auto checker = MainChecker();
  EXPECT_TRUE(SpellCheckEditor(editor, checker.get()));
  EXPECT_EQ(spy.Selected, "wrng");
  EXPECT_EQ(editor.toPlainText(), "One wrong word.");
  EXPECT_EQ(TScriptedPrompt::Instance().Messages(), QStringList({"The spelling check is complete."}));

  // Without a checker it opens one of the dictionary beside the program.
  TScriptedPrompt::Instance().Reset();
  editor.setPlainText("Anothr one.");
  spy.Asked.clear();
  EXPECT_TRUE(SpellCheckEditor(editor));
  EXPECT_EQ(spy.AskedWords(), QStringList({"Anothr"}));

  // No dictionary anywhere: nothing happens, nothing is thrown, no box.
  TScriptedPrompt::Instance().Reset();
  QTemporaryDir empty;
  SetProgramFolder(empty.path());
  RememberDictionary("American.adm");
  spy.Asked.clear();
  EXPECT_FALSE(SpellCheckEditor(editor));
  EXPECT_TRUE(spy.Asked.empty());
  EXPECT_TRUE(TScriptedPrompt::Instance().Records().empty());

  // A personal list that cannot be written ends the run quietly.
  SetProgramFolder(BinDir());
  QTemporaryDir blocked;
  WriteLatin1(blocked.filePath("file"), "x");
  TSpellChecker unwritable(TSpellChecker::MainDictionary(BinDir()), blocked.filePath("file/sub"));
  spy.Asked.clear();
  spy.Answers = {{TSpellAction::AddToDictionary, ""}};
  EXPECT_FALSE(SpellCheckEditor(editor, &unwritable));
  EXPECT_EQ(spy.AskedWords(), QStringList({"Anothr"}));
}

// The dialog itself, driven through its buttons while its run waits (no blocking).
TEST_F(SpellCheck, DialogShowsEachWordAndActsOnItsButtons) {
  auto checker = MainChecker();
  QTextDocument doc;
  SetHtml(doc, "<p>A <b>speling</b> test, teh end. Also teh one and Quillcastish.</p>");
  TSpellCheckDialog dialog;
  std::deque<std::function<void()>> script;
  QStringList shown;
  auto onFound = [&](const TMisspelling&) {
    QTimer::singleShot(0, &dialog, [&] {
      ASSERT_TRUE(dialog.isVisible());
      ASSERT_TRUE(dialog.isModal());
      shown << dialog.edSentence->toPlainText();
      ASSERT_FALSE(script.empty());
      auto step = script.front();
      script.pop_front();
      step();
    });
  };
  script.push_back([&] {  // speling: the first suggestion is offered; another one is chosen
    EXPECT_EQ(dialog.windowTitle(), "Spell Checking");
    const QStringList expected = checker->Suggestions("speling");
    ASSERT_EQ(dialog.lbSuggestions->count(), expected.size());
    EXPECT_EQ(dialog.lbSuggestions->item(0)->text(), expected.front());
    EXPECT_EQ(dialog.edChangeTo->text(), expected.front());
    EXPECT_EQ(dialog.cbDictionary->currentText(), "American.adm");
    const auto spelling = dialog.lbSuggestions->findItems("spelling", Qt::MatchExactly);
    ASSERT_EQ(spelling.size(), 1);
    dialog.lbSuggestions->setCurrentItem(spelling.front());
    EXPECT_EQ(dialog.edChangeTo->text(), "spelling");
    Click(dialog.btChange);
  });
  script.push_back([&] {  // teh: Ignore All
    Click(dialog.btIgnoreAll);
  });
  script.push_back([&] {  // Quillcastish: a word typed in "Change to", then Change All
    dialog.edChangeTo->setText("Quillcast");
    Click(dialog.btChangeAll);
  });
  RunSpellCheck(doc, *checker, dialog, onFound);
  EXPECT_TRUE(script.empty());
  EXPECT_EQ(doc.toPlainText(), "A spelling test, teh end. Also teh one and Quillcast.");
  EXPECT_TRUE(Bold(FormatAt(doc, 2)));
  ASSERT_EQ(shown.size(), 3);
  EXPECT_EQ(shown[0], "A speling test, teh end.");
  EXPECT_EQ(shown[1], "A spelling test, teh end.");
  EXPECT_EQ(shown[2], "Also teh one and Quillcastish.");
  EXPECT_FALSE(dialog.isVisible());

  // Add to dictionary and Close (the window's own close).
  doc.setPlainText("Zorblax and wrng.");
  script.push_back([&] { Click(dialog.btAddToDictionary); });
  script.push_back([&] { dialog.close(); });
  const TSpellRunResult result = RunSpellCheck(doc, *checker, dialog, onFound);
  EXPECT_FALSE(result.Completed);
  EXPECT_TRUE(script.empty());
  EXPECT_TRUE(checker->IsCorrect("Zorblax"));
  EXPECT_FALSE(dialog.isVisible());

  // A word without suggestions: Change is off until something is typed.
  doc.setPlainText("qqqqqqqqqqqqzx");
  script.push_back([&] {
    EXPECT_FALSE(dialog.lbSuggestions->item(0)->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(dialog.btChange->isEnabled());
    Click(dialog.btIgnore);
  });
  EXPECT_TRUE(RunSpellCheck(doc, *checker, dialog, onFound).Completed);
  EXPECT_TRUE(script.empty());
}

// Without an installed decider the command shows the dialog itself, modal, over the editor.
TEST_F(SpellCheck, SpellCheckEditorShowsTheDialog) {
  auto checker = MainChecker();
  QTextEdit editor;
  editor.setPlainText("A wrng word.");
  const QString first = checker->Suggestions("wrng").value(0);
  ASSERT_FALSE(first.isEmpty());
  bool clicked = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<TSpellCheckDialog*>(w); dialog && dialog->isVisible()) {
        EXPECT_EQ(dialog->parentWidget(), &editor);
        Click(dialog->btChange);
        clicked = true;
      }
  });
  EXPECT_TRUE(SpellCheckEditor(editor, checker.get()));
  EXPECT_TRUE(clicked);
  EXPECT_EQ(editor.toPlainText(), "A " + first + " word.");
  EXPECT_EQ(TScriptedPrompt::Instance().Messages(), QStringList({"The spelling check is complete."}));
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_EQ(qobject_cast<TSpellCheckDialog*>(w), nullptr);  // gone after the run
}

TEST_F(SpellCheck, HighlighterMarksExactlyTheMisspelledWords) {
  auto checker = MainChecker();
  QTextDocument doc;
  doc.setPlainText(QString::fromLatin1(kKnownText) + "\nAll fine here.\nNASA at www.teh.example wrng");
  doc.documentLayout();  // as in an editor: without a layout a document reports no edits
  TSpellHighlighter highlighter(&doc, checker.get());
  EXPECT_TRUE(MarkedWords(doc).isEmpty());  // the first marking runs from the event loop
  EXPECT_TRUE(highlighter.IsMarking());
  ASSERT_TRUE(WaitUntil([&] { return !highlighter.IsMarking(); }));
  EXPECT_EQ(MarkedWords(doc),
            QStringList({"Teh", "recieved", "Thier", "definately", "acommodate", "wrng"}));
  // The marks are layout only: the document's own formats carry no underline.
  EXPECT_EQ(FormatAt(doc, 0).underlineStyle(), QTextCharFormat::NoUnderline);

  // Typing marks the new word in its paragraph.
  QTextCursor end(&doc);
  end.movePosition(QTextCursor::End);
  end.insertText(" and mroe");
  EXPECT_EQ(MarkedWords(doc).mid(5), QStringList({"wrng", "mroe"}));
  // A word accepted by the checker loses its mark at once.
  checker->IgnoreAll("wrng");
  checker->AddToPersonal("acommodate");
  EXPECT_EQ(MarkedWords(doc), QStringList({"Teh", "recieved", "Thier", "definately", "mroe"}));
  // Off (plain-text mode): nothing marked; on again: all marked again.
  highlighter.SetEnabled(false);
  ASSERT_TRUE(WaitUntil([&] { return !highlighter.IsMarking(); }));
  EXPECT_TRUE(MarkedWords(doc).isEmpty());
  highlighter.SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return !highlighter.IsMarking(); }));
  EXPECT_EQ(MarkedWords(doc).size(), 5);
  highlighter.SetChecker(nullptr);
  ASSERT_TRUE(WaitUntil([&] { return !highlighter.IsMarking(); }));
  EXPECT_TRUE(MarkedWords(doc).isEmpty());
}

// A large text (a loaded release, a big paste) is marked from the event loop in slices, never at
// once; a small edit meanwhile is marked at once.
TEST_F(SpellCheck, HighlighterMarksLargeTextsInSlices) {
  auto checker = MainChecker();
  QTextDocument doc;
  doc.documentLayout();
  TSpellHighlighter highlighter(&doc, checker.get());
  ASSERT_TRUE(WaitUntil([&] { return !highlighter.IsMarking(); }));
  QString text;
  for (int i = 0; i < 3000; ++i) text += QStringLiteral("Paragraph %1 has a wrng word and more text.\n").arg(i);
  doc.setPlainText(text);
  EXPECT_TRUE(highlighter.IsMarking());
  EXPECT_TRUE(MarkedWords(doc).isEmpty());
  QCoreApplication::processEvents();  // one slice of the pass: part of the text
  EXPECT_TRUE(highlighter.IsMarking());
  EXPECT_LT(MarkedWords(doc).size(), 3000);
  QTextCursor edit(&doc);
  edit.movePosition(QTextCursor::End);
  edit.insertText("zzxq");
  ASSERT_FALSE(MarkedWords(doc).isEmpty());
  EXPECT_EQ(MarkedWords(doc).back(), "zzxq");
  int slices = 0;
  while (highlighter.IsMarking() && slices < 100000) {
    QCoreApplication::processEvents();
    ++slices;
  }
  EXPECT_FALSE(highlighter.IsMarking());
  EXPECT_GT(slices, 1);
  const QStringList marked = MarkedWords(doc);
  EXPECT_EQ(marked.size(), 3001);
  EXPECT_EQ(marked.count("wrng"), 3000);
  // A word accepted: its marks go in the paragraphs that hold it.
  checker->IgnoreAll("wrng");
  EXPECT_EQ(MarkedWords(doc), QStringList({"zzxq"}));
  EXPECT_FALSE(highlighter.IsMarking());
}

TEST_F(SpellCheck, ContextMenuOffersSuggestionsIgnoreAndAdd) {
  auto checker = MainChecker();
  QTextEdit editor;
  editor.setHtml("<p>The <b>recieved</b> goods.</p>");
  const int inWord = static_cast<int>(editor.toPlainText().indexOf("recieved")) + 3;
  QObject owner;
  QList<QAction*> actions = SpellingActions(editor, inWord, *checker, &owner);
  ASSERT_GE(actions.size(), 4);
  EXPECT_EQ(actions[0]->text(), "received");
  EXPECT_EQ(actions[actions.size() - 2]->text(), "Ignore All");
  EXPECT_EQ(actions.back()->text(), "Add to dictionary");
  EXPECT_LE(actions.size(), kMenuSuggestions + 3);
  actions[0]->trigger();
  EXPECT_EQ(editor.toPlainText(), "The received goods.");
  EXPECT_TRUE(Bold(FormatAt(*editor.document(), 4)));
  EXPECT_TRUE(Bold(FormatAt(*editor.document(), 11)));
  EXPECT_FALSE(Bold(FormatAt(*editor.document(), 12)));
  // A stale entry (the word is gone) does nothing.
  actions[1]->trigger();
  EXPECT_EQ(editor.toPlainText(), "The received goods.");

  // A correct word, or no word: no entries.
  EXPECT_TRUE(SpellingActions(editor, 2, *checker, &owner).isEmpty());
  EXPECT_TRUE(SpellingActions(editor, 3, *checker, &owner).isEmpty());  // after "The"

  editor.setPlainText("Say wrngg and blorf.");
  const int end = static_cast<int>(editor.toPlainText().indexOf("wrngg")) + 5;  // at its end
  actions = SpellingActions(editor, end, *checker, &owner);
  ASSERT_FALSE(actions.isEmpty());
  actions[actions.size() - 2]->trigger();  // Ignore All
  EXPECT_TRUE(checker->IsCorrect("wrngg"));
  actions = SpellingActions(editor, static_cast<int>(editor.toPlainText().indexOf("blorf")), *checker, &owner);
  ASSERT_FALSE(actions.isEmpty());
  actions.back()->trigger();  // Add to dictionary
  EXPECT_TRUE(MainChecker()->IsCorrect("blorf"));

  // Into a menu: on top, then a separator, then the menu's own entries.
  editor.setPlainText("Mispeled");
  editor.resize(300, 100);
  QMenu menu;
  menu.addAction("Cu&t");
  const QPoint onWord = editor.cursorRect(QTextCursor(editor.document())).center() + QPoint(3, 0);
  const int added = AddSpellingActions(menu, editor, onWord, *checker);
  ASSERT_GT(added, 0);
  const QList<QAction*> all = menu.actions();
  ASSERT_EQ(all.size(), added + 2);
  EXPECT_TRUE(all[added]->isSeparator());
  EXPECT_EQ(all.back()->text(), "Cu&t");
  EXPECT_EQ(all[0]->text(), checker->Suggestions("Mispeled").value(0));
}

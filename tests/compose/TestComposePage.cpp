// The Compose step driven through its widgets on the offscreen platform: fields and toolbar,
// the toolbar following the caret under the update guard, the colour menu, HTML / plain text,
// word wrap in both views, the shared context menu, Enter and Tab, web-address clicks, the
// editor's content through the project's RTF, and the assembled release in the Blast view.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QFile>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextList>
#include <QToolBar>
#include <QToolButton>
#include <climits>
#include <gtest/gtest.h>

#include "base/Links.h"
#include "base/ProgramFolder.h"
#include "compose/ComposePage.h"
#include "compose/RtfWriter.h"
#include "compose/SpellCheckSession.h"
#include "compose/TextColors.h"
#include "compose/WebAddressLinks.h"
#include "support/GuiHelpers.h"
#include "support/ScriptedPrompt.h"

namespace {

// Each test gets a fresh page and a read-only QTextEdit that shows the assembled release. The
// scripted prompt is a shared singleton, so it is reset here to keep messages from one test out of
// the next.
class ComposePageTest : public ::testing::Test {
protected:
  void SetUp() override {
    TScriptedPrompt::Instance().Reset();
    preview.setReadOnly(true);
    page.SetMessagePreview(&preview);
    page.resize(640, 460);
    preview.resize(640, 300);
  }
  // Focus, Tab and mouse tests need the window both exposed and active on the offscreen platform
  // before they send events.
  void Show() {
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
  }
  QTextEdit* Editor() { return page.MyMessage(); }
  QTextDocument* Doc() { return page.MyMessage()->document(); }
  // Puts the caret at `position`, with `length` characters selected after it.
  void Select(int position, int length = 0) {
    QTextCursor c(Doc());
    c.setPosition(position);
    if (length) c.setPosition(position + length, QTextCursor::KeepAnchor);
    Editor()->setTextCursor(c);
  }
  // QTextCursor::charFormat reports the character before the cursor, so the cursor goes to
  // position + 1 to read the character at position. FormatAt(0) reads the first character.
  QTextCharFormat FormatAt(int position) {
    QTextCursor c(Doc());
    c.setPosition(position + 1);
    return c.charFormat();
  }
  // Positions in toPlainText match cursor positions, because each paragraph break counts as one
  // character in both. The result is -1 when the text is absent.
  int Find(const QString& text) { return static_cast<int>(Doc()->toPlainText().indexOf(text)); }

  // Body: "Plain bold italic" with "bold" bold and "italic" italic in Liberation Serif 18 pt;
  // a centred paragraph; a justified one.
  void FillSample() {
    QTextCursor c(Doc());
    c.insertText("Plain ");
    QTextCharFormat f;
    f.setFontWeight(QFont::Bold);
    c.insertText("bold", f);
    // The space is given an empty format so it does not carry on the bold of "bold".
    c.insertText(" ", QTextCharFormat());
    f = QTextCharFormat();
    f.setFontItalic(true);
    f.setFontPointSize(18);
    f.setFontFamilies({QStringLiteral("Liberation Serif")});
    c.insertText("italic", f);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    // The new paragraph starts with an empty character format, so "Centred line" does not inherit
    // the italic 18-point serif run.
    c.insertBlock(centred, QTextCharFormat());
    c.insertText("Centred line");
    QTextBlockFormat justified;
    justified.setAlignment(Qt::AlignJustify);
    c.insertBlock(justified, QTextCharFormat());
    c.insertText("Justified line");
  }

  TComposePage page;
  QTextEdit preview;
};

TEST_F(ComposePageTest, FieldsCaptionsHintsAndInitialValues) {
  EXPECT_EQ(FindChild<QLineEdit>(&page, "Subject")->placeholderText(), "< Type your e-mail subject here >");
  EXPECT_EQ(FindChild<QLineEdit>(&page, "HeadLine")->placeholderText(), "< Enter your headline here >");
  EXPECT_EQ(FindChild<QTextEdit>(&page, "MyMessage")->placeholderText(), "< Type your press release here >");
  EXPECT_TRUE(page.Subject()->text().isEmpty());
  EXPECT_TRUE(page.HeadLine()->text().isEmpty());
  EXPECT_TRUE(Doc()->isEmpty());

  const std::pair<const char*, const char*> choices[] = {{"HTMLFormat", "HTML"},
                                                         {"TextFormat", "Plain Text"},
                                                         {"ReleaseImmediate", "For Immediate Release"},
                                                         {"SpecificDate", "Specific Date"},
                                                         {"NoReleaseDate", "No Release Date"}};
  // Each exclusive choice is looked up by object name and its caption compared.
  for (const auto& [name, caption] : choices)
    EXPECT_EQ(FindChild<QRadioButton>(&page, name)->text(), caption);
  EXPECT_TRUE(page.HTMLFormat()->isChecked());
  EXPECT_TRUE(page.ReleaseImmediate()->isChecked());
  EXPECT_EQ(page.ReleaseDateChoice(), TReleaseDateChoice::Immediate);
  EXPECT_TRUE(page.IsHtmlFormat());
  auto* date = FindChild<QDateEdit>(&page, "ReleaseDate");
  EXPECT_TRUE(date->calendarPopup());
  // The date box uses the system locale's short date format, not a fixed pattern.
  EXPECT_EQ(date->displayFormat(), QLocale::system().dateFormat(QLocale::ShortFormat));

  QStringList captions;
  // Captions are gathered from every label, so only their presence is checked, not their order.
  for (QLabel* label : page.findChildren<QLabel*>()) captions << label->text();
  for (const char* caption : {"E-mail Subject:", "Headline:", "E-mail Format :", "Release Date :"})
    EXPECT_TRUE(captions.contains(caption)) << caption;
}

TEST_F(ComposePageTest, ToolbarControlsInOrder) {
  QToolBar* bar = FindChild<QToolBar>(&page, "Format");
  QStringList order;
  for (QAction* action : bar->actions())
    if (QWidget* w = bar->widgetForAction(action); w && !action->isSeparator()) order << w->objectName();
  EXPECT_EQ(order, (QStringList{"FontName", "FontSize", "BoldButton", "ItalicButton", "UnderlineButton",
                                "ColorButton", "LeftAlign", "CenterAlign", "RightAlign", "PrintButton",
                                "SpellButton", "WrapButton"}));

  EXPECT_TRUE(page.FontName()->isEditable());
  const QStringList families = QFontDatabase::families();
  ASSERT_GT(page.FontName()->count(), 0);
  // Every entry offered in the font box must be a family the font database knows.
  for (int i = 0; i < page.FontName()->count(); ++i)
    EXPECT_TRUE(families.contains(page.FontName()->itemText(i)));
  EXPECT_EQ(page.FontSize()->minimum(), 1);
  // The spin box accepts up to INT_MAX. A later test expects the applied size to be capped at
  // TTextAttributes::kMaxPoints.
  EXPECT_EQ(page.FontSize()->maximum(), INT_MAX);
  // The editor's own font is 12 points, so the box starts at 12.
  EXPECT_EQ(page.FontSize()->value(), 12);

  const std::pair<QToolButton*, const char*> tips[] = {{page.BoldButton(), "Bold"},
                                                       {page.ItalicButton(), "Italic"},
                                                       {page.UnderlineButton(), "Underline"},
                                                       {page.ColorButton(), "Color"},
                                                       {page.LeftAlign(), "Align Left"},
                                                       {page.CenterAlign(), "Center"},
                                                       {page.RightAlign(), "Align Right"},
                                                       {page.PrintButton(), "Print Press Release"},
                                                       {page.SpellButton(), "Spell Checking"},
                                                       {page.WrapButton(), "Text wrap"}};
  for (const auto& [button, tip] : tips) EXPECT_EQ(button->toolTip(), tip);
  EXPECT_EQ(page.ColorButton()->statusTip(), "Formats the selection with a color");
  for (QToolButton* b : {page.BoldButton(), page.ItalicButton(), page.UnderlineButton(), page.WrapButton(),
                         page.LeftAlign(), page.CenterAlign(), page.RightAlign()})
    EXPECT_TRUE(b->isCheckable());
  // Wrapping starts switched on.
  EXPECT_TRUE(page.WrapButton()->isChecked());
  EXPECT_FALSE(page.ColorButton()->isCheckable());
  EXPECT_EQ(page.ColorButton()->menu(), page.ColorMenu());

  // The alignment buttons are one exclusive group; the toggles stand alone.
  page.CenterAlign()->click();
  EXPECT_TRUE(page.CenterAlign()->isChecked());
  EXPECT_FALSE(page.LeftAlign()->isChecked());
  page.BoldButton()->click();
  page.ItalicButton()->click();
  EXPECT_TRUE(page.BoldButton()->isChecked());
  EXPECT_TRUE(page.ItalicButton()->isChecked());
}

TEST_F(ComposePageTest, ColorMenuEntriesAndNames) {
  const QList<QAction*> entries = page.ColorMenu()->actions();
  const char* names[] = {"Black", "Maroon",  "Green",  "Olive", "Navy",     "Purple",
                         "Teal",  "Gray",    "Silver", "Red",   "Lime",     "Yellow",
                         "Blue",  "Fuchsia", "Aqua",   "White", "Automatic"};
  const QRgb colors[] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
                         0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  // The menu has 17 entries: the 16 fixed colours, then "Automatic", whose data is an invalid
  // QColor.
  ASSERT_EQ(entries.size(), 17);
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(entries[i]->text(), names[i]);
    EXPECT_TRUE(entries[i]->isCheckable());
    EXPECT_FALSE(entries[i]->icon().isNull()) << names[i];
    const QColor color = entries[i]->data().value<QColor>();
    if (i < 16) {
      // rgb() carries a full alpha byte, so the mask keeps only the red, green and blue bytes for
      // comparison with the table.
      EXPECT_EQ(color.rgb() & 0xFFFFFF, colors[i]) << names[i];
      EXPECT_EQ(ColorDisplayName(QColor::fromRgb(colors[i])), names[i]);
    } else {
      EXPECT_FALSE(color.isValid());
    }
  }
  EXPECT_EQ(ColorDisplayName(QColor()), "Automatic");
  // A colour outside the table is named by its hex value in upper case.
  EXPECT_EQ(ColorDisplayName(QColor(0x12, 0x34, 0xAB)), "#1234AB");
}

TEST_F(ComposePageTest, ColorMenuMarksTheCurrentColorAndChoosingSetsIt) {
  // In "automatic red custom", positions 10 to 13 select "red" and 14 to 20 select "custom", which
  // gets a colour that is not in the menu.
  Editor()->setPlainText("automatic red custom");
  QTextCursor c(Doc());
  c.setPosition(10);
  c.setPosition(13, QTextCursor::KeepAnchor);
  QTextCharFormat f;
  f.setForeground(QColor(0xFF, 0, 0));
  c.mergeCharFormat(f);
  c.setPosition(14);
  c.setPosition(20, QTextCursor::KeepAnchor);
  f.setForeground(QColor(0x12, 0x34, 0x56));
  c.mergeCharFormat(f);

  auto marked = [&] {
    // Emitting aboutToShow runs the same refresh that opening the menu would, without showing a
    // popup.
    emit page.ColorMenu()->aboutToShow();
    QStringList checked;
    for (QAction* a : page.ColorMenu()->actions())
      if (a->isChecked()) checked << a->text();
    return checked;
  };
  Select(2);
  EXPECT_EQ(marked(), QStringList{"Automatic"});
  Select(11);
  EXPECT_EQ(marked(), QStringList{"Red"});
  Select(15);
  // The caret in "custom" sits on a colour that no entry matches, so no entry is checked.
  EXPECT_EQ(marked(), QStringList{});

  // Choosing "Navy" with "automatic" selected colours exactly that word.
  Select(0, 9);
  // Index 4 is Navy in the table above.
  QAction* navy = page.ColorMenu()->actions()[4];
  navy->trigger();
  EXPECT_TRUE(navy->isChecked());
  EXPECT_EQ(FormatAt(3).foreground().color(), QColor(0, 0, 0x80));
  // The selection 0..9 covers "automatic" only. Position 9 is the following space, which keeps no
  // foreground at all.
  EXPECT_FALSE(FormatAt(9).hasProperty(QTextFormat::ForegroundBrush));
  EXPECT_EQ(marked(), QStringList{"Navy"});
  // "Automatic" takes the colour away again, and a second choice of an entry keeps it marked.
  Select(10, 3);
  page.ColorMenu()->actions()[16]->trigger();
  EXPECT_FALSE(FormatAt(11).hasProperty(QTextFormat::ForegroundBrush));
  page.ColorMenu()->actions()[16]->trigger();
  EXPECT_TRUE(page.ColorMenu()->actions()[16]->isChecked());
  // Choosing a colour changes the document through its undo stack.
  EXPECT_TRUE(Doc()->isUndoAvailable());
}

TEST_F(ComposePageTest, ToolbarFollowsTheCaretWithoutWritingBack) {
  FillSample();
  int changes = 0;
  // Counting content changes and undo steps shows that refreshing the toolbar for the caret never
  // writes a format back into the document.
  QObject::connect(Doc(), &QTextDocument::contentsChange, [&](int, int, int) { ++changes; });
  const int undo = Doc()->availableUndoSteps();

  Select(Find("bold") + 2);
  EXPECT_TRUE(page.BoldButton()->isChecked());
  EXPECT_FALSE(page.ItalicButton()->isChecked());
  // FillSample sets neither size nor family on "bold", so the box shows the editor's defaults of
  // 12 points and Arial.
  EXPECT_EQ(page.FontSize()->value(), 12);
  EXPECT_EQ(page.FontName()->currentText(), "Arial");
  EXPECT_TRUE(page.LeftAlign()->isChecked());

  Select(Find("italic") + 3);
  EXPECT_FALSE(page.BoldButton()->isChecked());
  EXPECT_TRUE(page.ItalicButton()->isChecked());
  EXPECT_EQ(page.FontSize()->value(), 18);
  EXPECT_EQ(page.FontName()->currentText(), "Liberation Serif");

  // A selection is read at its first character.
  Select(Find("bold"), 8);
  // The selection runs from "bold" for 8 characters, "bold ita", and is expected to be read at its
  // bold first character.
  EXPECT_TRUE(page.BoldButton()->isChecked());
  EXPECT_FALSE(page.ItalicButton()->isChecked());

  Select(Find("Centred") + 1);
  EXPECT_TRUE(page.CenterAlign()->isChecked());
  // A justified paragraph presses no alignment button: the last one stays.
  Select(Find("Justified") + 1);
  EXPECT_TRUE(page.CenterAlign()->isChecked());

  // The guard that blocks writes while the toolbar follows the caret must be off again once each
  // update ends.
  EXPECT_FALSE(page.IsUpdatingToolbar());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Doc()->availableUndoSteps(), undo);
}

TEST_F(ComposePageTest, TogglesActOnTheSelectionOrTheWordAtTheCaret) {
  Editor()->setPlainText("one two three");
  // With the caret inside "two" and nothing selected, the toggle is expected to act on the whole
  // word and leave its neighbours alone.
  Select(Find("two") + 1);
  page.BoldButton()->click();
  EXPECT_EQ(FormatAt(Find("two")).fontWeight(), QFont::Bold);
  EXPECT_EQ(FormatAt(Find("two") + 2).fontWeight(), QFont::Bold);
  EXPECT_NE(FormatAt(Find("one")).fontWeight(), QFont::Bold);
  EXPECT_NE(FormatAt(Find("three")).fontWeight(), QFont::Bold);

  Select(Find("one"), 7);  // "one two"
  page.UnderlineButton()->click();
  EXPECT_TRUE(FormatAt(Find("one")).fontUnderline());
  EXPECT_TRUE(FormatAt(Find("two")).fontUnderline());
  EXPECT_FALSE(FormatAt(Find("three")).fontUnderline());

  // Between two blanks there is no word: the change goes to what is typed next.
  Editor()->setPlainText("a  b");
  Select(2);
  page.ItalicButton()->click();
  QTest::keyClicks(Editor(), "x");
  EXPECT_EQ(Doc()->toPlainText(), "a x b");
  EXPECT_TRUE(FormatAt(2).fontItalic());
  EXPECT_FALSE(FormatAt(0).fontItalic());
}

TEST_F(ComposePageTest, FontNameSizeAndAlignment) {
  Show();
  FillSample();
  Select(Find("Plain"), 5);
  // Focus moves to the subject so the test can check that applying a font returns focus to the
  // editor.
  page.Subject()->setFocus();
  const int index = page.FontName()->findText("Liberation Mono");
  ASSERT_GE(index, 0);
  page.FontName()->setCurrentIndex(index);
  // setCurrentIndex alone does not emit textActivated, so the signal a user's choice would send is
  // emitted by hand.
  emit page.FontName()->textActivated("Liberation Mono");
  EXPECT_EQ(FormatAt(0).fontFamilies().toStringList(), QStringList{"Liberation Mono"});
  EXPECT_TRUE(Editor()->hasFocus());

  // Sizes of 0 or less change nothing; the box itself refuses them.
  const QString before = Doc()->toHtml();
  // The spin box cannot produce these values, so the handler is called directly, and the HTML
  // before and after must be identical.
  page.FontSizeChange(0);
  page.FontSizeChange(-4);
  EXPECT_EQ(Doc()->toHtml(), before);
  page.FontSize()->setValue(0);
  EXPECT_EQ(page.FontSize()->value(), 1);
  page.FontSize()->setValue(24);
  EXPECT_EQ(FormatAt(0).fontPointSize(), 24);
  page.FontSize()->setValue(INT_MAX);
  // INT_MAX is expected to be capped at kMaxPoints, not applied as it is.
  EXPECT_EQ(FormatAt(0).fontPointSize(), TTextAttributes::kMaxPoints);

  // Alignment acts on every paragraph the selection touches.
  Select(Find("bold"), Find("Centred") + 2 - Find("bold"));
  page.RightAlign()->click();
  EXPECT_EQ(Doc()->findBlockByNumber(0).blockFormat().alignment(), Qt::AlignRight);
  EXPECT_EQ(Doc()->findBlockByNumber(1).blockFormat().alignment(), Qt::AlignRight);
  EXPECT_EQ(Doc()->findBlockByNumber(2).blockFormat().alignment(), Qt::AlignJustify);
  Select(Find("Justified") + 1);
  page.LeftAlign()->click();
  // Only the horizontal part of the alignment is compared, through the mask.
  EXPECT_EQ(Doc()->findBlockByNumber(2).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
}

TEST_F(ComposePageTest, PlainTextHidesTheToolbarAndDropsFormatting) {
  Show();
  FillSample();
  QTextCursor c(Doc());
  c.movePosition(QTextCursor::End);
  c.insertBlock();
  c.createList(QTextListFormat::ListDisc);
  c.insertText("Point");
  // The release is assembled once while still in HTML format, so there is an assembled document to
  // check after the switch.
  page.AssemblePreview({}, TContactPosition::DontInsert, false, {});
  EXPECT_TRUE(page.FormatBar()->isVisible());

  page.TextFormat()->click();
  EXPECT_FALSE(page.FormatBar()->isVisible());
  EXPECT_FALSE(page.IsHtmlFormat());
  EXPECT_FALSE(Editor()->acceptRichText());
  EXPECT_FALSE(preview.acceptRichText());
  // After the switch, list bullets, alignment and every character property are expected to be
  // gone, leaving only the text of the four paragraphs.
  EXPECT_EQ(Doc()->toPlainText(), "Plain bold italic\nCentred line\nJustified line\nPoint");
  for (QTextBlock b = Doc()->begin(); b.isValid(); b = b.next()) {
    EXPECT_EQ(b.textList(), nullptr);
    EXPECT_FALSE(b.blockFormat().hasProperty(QTextFormat::BlockAlignment));
    for (auto it = b.begin(); !it.atEnd(); ++it)
      EXPECT_TRUE(it.fragment().charFormat().properties().isEmpty()) << b.text().toStdString();
  }
  // The assembled release is also rebuilt without bold.
  for (QTextBlock b = page.AssembledDocument()->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      EXPECT_FALSE(it.fragment().charFormat().hasProperty(QTextFormat::FontWeight));
  // The plain-text RTF carries no formatting either.
  EXPECT_EQ(page.MessageRtf().indexOf("\\b"), -1);
  // One undo step brings the formatting back.
  Doc()->undo();
  EXPECT_EQ(FormatAt(Find("bold")).fontWeight(), QFont::Bold);
  // Redo restores the plain state before the switch back to HTML.
  Doc()->redo();

  page.HTMLFormat()->click();
  EXPECT_TRUE(page.FormatBar()->isVisible());
  EXPECT_TRUE(Editor()->acceptRichText());
  EXPECT_TRUE(preview.acceptRichText());

  // A project's two format flags: both cleared, then each set one chosen and applied.
  page.SetFormatChoices(false, true);
  EXPECT_FALSE(page.FormatBar()->isVisible());
  page.SetFormatChoices(false, false);
  EXPECT_FALSE(page.HTMLFormat()->isChecked());
  EXPECT_FALSE(page.TextFormat()->isChecked());
  // With neither format flag set, no button is checked and the page reports plain text.
  EXPECT_EQ(page.MessageFormat(), TMessageFormat::PlainText);
  page.SetFormatChoices(true, false);
  EXPECT_TRUE(page.HTMLFormat()->isChecked());
  EXPECT_TRUE(page.FormatBar()->isVisible());
}

TEST_F(ComposePageTest, ReleaseChoicesFromAProject) {
  page.SetReleaseChoices(false, true, false);
  EXPECT_EQ(page.ReleaseDateChoice(), TReleaseDateChoice::SpecificDate);
  page.SetReleaseChoices(false, false, false);
  // With all three flags false, no release button is checked, and the page then reports
  // NoReleaseDate.
  EXPECT_FALSE(page.ReleaseImmediate()->isChecked() || page.SpecificDate()->isChecked() ||
               page.NoReleaseDate()->isChecked());
  EXPECT_EQ(page.ReleaseDateChoice(), TReleaseDateChoice::NoReleaseDate);
  page.SetReleaseChoices(true, false, false);
  EXPECT_EQ(page.ReleaseDateChoice(), TReleaseDateChoice::Immediate);
}

TEST_F(ComposePageTest, WrapToggleSwitchesBothViews) {
  Show();
  const QString paragraph = QStringLiteral(
      "Larkspur Ltd today announced that its press office will move to a larger building on "
      "Main Street in the spring, so that editors can visit it.");
  Editor()->setPlainText(paragraph);
  page.AssemblePreview({}, TContactPosition::DontInsert, false, {});
  EXPECT_EQ(Editor()->lineWrapMode(), QTextEdit::WidgetWidth);
  EXPECT_EQ(preview.lineWrapMode(), QTextEdit::WidgetWidth);
  EXPECT_EQ(preview.document(), page.AssembledDocument());
  EXPECT_TRUE(preview.isReadOnly());

  // One click on the toggle is expected to change the wrap mode of both the editor and the
  // preview.
  page.WrapButton()->click();
  EXPECT_FALSE(page.WordWrap());
  EXPECT_EQ(Editor()->lineWrapMode(), QTextEdit::NoWrap);
  EXPECT_EQ(preview.lineWrapMode(), QTextEdit::NoWrap);
  page.WrapButton()->click();
  EXPECT_EQ(Editor()->lineWrapMode(), QTextEdit::WidgetWidth);

  // Plain text: the view shows the lines that are sent, whatever its width.
  page.TextFormat()->click();
  page.AssemblePreview({}, TContactPosition::DontInsert, false, {});
  auto shownLines = [&] { return preview.document()->toPlainText().split(QLatin1Char('\n')); };
  auto sentLines = [&] {
    QStringList lines;
    for (const std::string& l : page.ReleaseMessage().BodyLines) lines << FromMessageBytes(l);
    return lines;
  };
  const QStringList wrapped = {"FOR IMMEDIATE RELEASE", " ",
                               "Larkspur Ltd today announced that its press office will move to a larger",
                               "building on Main Street in the spring, so that editors can visit it."};
  EXPECT_EQ(shownLines(), wrapped);
  EXPECT_EQ(sentLines(), wrapped);
  EXPECT_TRUE(preview.isReadOnly());
  // The wrapped lines are real line breaks in the text, so narrowing the view does not change
  // them.
  preview.resize(200, 300);
  EXPECT_EQ(shownLines(), wrapped);
  EXPECT_EQ(page.ReleaseMessage().ContentType, "text/plain");

  page.WrapButton()->click();
  // With wrapping off, the sent body and the view both keep the paragraph as one line.
  const QStringList unwrapped = {"FOR IMMEDIATE RELEASE", " ", paragraph};
  EXPECT_EQ(shownLines(), unwrapped);
  EXPECT_EQ(sentLines(), unwrapped);
  EXPECT_EQ(preview.lineWrapMode(), QTextEdit::NoWrap);
}

TEST_F(ComposePageTest, ContextMenuActsOnTheEditorFromBothViews) {
  Show();
  Editor()->setPlainText("editor words");
  page.AssemblePreview({}, TContactPosition::DontInsert, false, {});
  Select(0, 6);
  QApplication::clipboard()->setText("clip");

  // Opened over the preview, whose own selection is something else.
  preview.selectAll();
  // The event is sent to the preview's viewport, because that is the widget that receives mouse
  // events.
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                          preview.viewport()->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(preview.viewport(), &event);
  QMenu* menu = page.ShownContextMenu();
  ASSERT_NE(menu, nullptr);
  QStringList captions;
  for (QAction* a : menu->actions()) captions << a->text() + "|" + a->shortcut().toString();
  // Captions include their & mnemonic, and shortcuts are shown in their portable text form.
  EXPECT_EQ(captions, (QStringList{"Cu&t|Ctrl+X", "&Copy|Ctrl+C", "&Paste|Ctrl+V"}));
  page.CopyAction()->trigger();
  menu->close();
  // Copy takes the editor's selection, "editor", not the preview's select-all.
  EXPECT_EQ(QApplication::clipboard()->text(), "editor");

  QApplication::sendEvent(preview.viewport(), &event);
  page.CutAction()->trigger();
  page.ShownContextMenu()->close();
  // Cut removes "editor" from the editor. The preview still shows the earlier assembly, because
  // cutting does not reassemble.
  EXPECT_EQ(Doc()->toPlainText(), " words");
  EXPECT_EQ(preview.document()->toPlainText(), "FOR IMMEDIATE RELEASE\n \neditor words");

  Select(0);
  QContextMenuEvent overEditor(QContextMenuEvent::Mouse, QPoint(5, 5),
                               Editor()->viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(Editor()->viewport(), &overEditor);
  ASSERT_NE(page.ShownContextMenu(), nullptr);
  EXPECT_FALSE(page.CutAction()->isEnabled());  // nothing selected in the editor
  EXPECT_TRUE(page.PasteAction()->isEnabled());
  // The clipboard now holds the cut "editor", so pasting at position 0 restores the original text.
  page.PasteAction()->trigger();
  page.ShownContextMenu()->close();
  EXPECT_EQ(Doc()->toPlainText(), "editor words");
}

TEST_F(ComposePageTest, EnterMovesOnFromSubjectAndHeadline) {
  Show();
  page.Subject()->setFocus();
  QTest::keyClicks(page.Subject(), "Launch");
  // Both Return and keypad Enter are expected to move focus forward without changing the fields'
  // text.
  QTest::keyClick(page.Subject(), Qt::Key_Return);
  EXPECT_TRUE(page.HeadLine()->hasFocus());
  QTest::keyClicks(page.HeadLine(), "Big news");
  QTest::keyClick(page.HeadLine(), Qt::Key_Enter);
  EXPECT_FALSE(page.HeadLine()->hasFocus());
  EXPECT_EQ(page.Subject()->text(), "Launch");
  EXPECT_EQ(page.HeadLine()->text(), "Big news");
}

TEST_F(ComposePageTest, EveryControlIsReachedWithTabInOrder) {
  Show();
  page.Subject()->setFocus();
  QStringList reached{page.Subject()->objectName()};
  // The loop stops when the editor gets focus. The cap of 40 presses keeps a broken Tab chain from
  // looping forever.
  for (int i = 0; i < 40 && !Editor()->hasFocus(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // The date box's line edit stands for the date box.
    while (focus && focus->objectName().isEmpty()) focus = focus->parentWidget();
    // Consecutive focus on the same named control, such as the date box's inner parts, is recorded
    // once.
    if (focus && reached.last() != focus->objectName()) reached << focus->objectName();
  }
  // A group of exclusive choices is one Tab stop, at its chosen member; the arrow keys move
  // within it. Printing is a stop once the window binds it.
  EXPECT_EQ(reached, (QStringList{"Subject", "HeadLine", "HTMLFormat", "ReleaseImmediate", "ReleaseDate",
                                  "InsertFieldButton", "FontName", "FontSize", "BoldButton", "ItalicButton",
                                  "UnderlineButton", "ColorButton", "LeftAlign", "SpellButton", "WrapButton",
                                  "MyMessage"}));
  // Each pair names a focused control and the neighbour the Right arrow is expected to reach.
  const std::pair<QWidget*, QWidget*> arrows[] = {{page.HTMLFormat(), page.TextFormat()},
                                                  {page.ReleaseImmediate(), page.SpecificDate()},
                                                  {page.SpecificDate(), page.NoReleaseDate()},
                                                  {page.LeftAlign(), page.CenterAlign()},
                                                  {page.CenterAlign(), page.RightAlign()}};
  for (const auto& [from, to] : arrows) {
    from->setFocus();
    QTest::keyClick(from, Qt::Key_Right);
    EXPECT_TRUE(to->hasFocus()) << to->objectName().toStdString();
  }
  // Arrowing through a radio group also checks the member it reaches, so the last choices of the
  // format and release groups are now checked.
  EXPECT_TRUE(page.TextFormat()->isChecked());
  EXPECT_TRUE(page.NoReleaseDate()->isChecked());
}

// "Insert Field" puts a merge field in at the caret of the text control focused last, in either
// format (it does not sit on the "Format" toolbar, which plain text hides).
TEST_F(ComposePageTest, InsertFieldPutsThePlaceholderWhereTheCaretWasLast) {
  Show();
  QMenu* menu = page.InsertFieldMenu();
  ASSERT_EQ(page.InsertFieldButton()->menu(), menu);
  EXPECT_EQ(page.InsertFieldButton()->text(), "Insert Field");
  QStringList entries, placeholders;
  for (QAction* action : menu->actions()) {
    entries << action->text();
    placeholders << action->data().toString();
  }
  EXPECT_EQ(entries, (QStringList{"{FirstName}", "{LastName}", "{MediaName}"}));
  // Each entry's data equals its caption, so the text inserted is exactly what the menu shows.
  EXPECT_EQ(placeholders, entries);
  auto entry = [&](int i) { return menu->actions().at(i); };

  // The editor, at its caret.
  Editor()->setPlainText("Dear ,");
  Editor()->setFocus();
  QTextCursor caret(Doc());
  // Position 5 in "Dear ," is just before the comma.
  caret.setPosition(5);
  Editor()->setTextCursor(caret);
  entry(0)->trigger();
  EXPECT_EQ(Doc()->toPlainText(), "Dear {FirstName},");
  EXPECT_TRUE(Editor()->hasFocus());

  // The subject, over its selection (a click on the button leaves the focus where it is).
  page.Subject()->setText("News for you");
  page.Subject()->setFocus();
  // This selects "you", which the field replaces.
  page.Subject()->setSelection(9, 3);
  entry(2)->trigger();
  EXPECT_EQ(page.Subject()->text(), "News for {MediaName}");
  // A control that is no text (the format choice) leaves the subject the target; the focus
  // goes back to it.
  page.Subject()->setCursorPosition(0);
  // The radio button takes focus but is no text control, so the subject stays the target, and the
  // insert goes at its cursor position 0.
  page.HTMLFormat()->setFocus();
  entry(0)->trigger();
  EXPECT_EQ(page.Subject()->text(), "{FirstName}News for {MediaName}");
  EXPECT_TRUE(page.Subject()->hasFocus());
  page.Subject()->setText("News for {MediaName}");

  // The converter's HTML carries the placeholder as typed, for the builder to fill.
  page.AssemblePreview({}, TContactPosition::DontInsert, false, {});
  std::string html;
  for (const std::string& line : page.ReleaseMessage().BodyLines) html += line;
  EXPECT_NE(html.find("Dear {FirstName},"), std::string::npos) << html;

  // The headline, then the editor again; plain text works the same.
  page.TextFormat()->click();
  EXPECT_FALSE(page.FormatBar()->isVisible());
  EXPECT_TRUE(page.InsertFieldButton()->isVisible());
  page.HeadLine()->setText("Meet ");
  page.HeadLine()->setFocus();
  // end(false) moves the cursor to the end without selecting.
  page.HeadLine()->end(false);
  entry(1)->trigger();
  EXPECT_EQ(page.HeadLine()->text(), "Meet {LastName}");
  Editor()->setFocus();
  Editor()->moveCursor(QTextCursor::End);
  entry(1)->trigger();
  // The editor's caret was moved to the end, so "{LastName}" follows "Dear {FirstName},".
  EXPECT_EQ(Doc()->toPlainText(), "Dear {FirstName},{LastName}");

  // What a mailing sends carries the placeholders for the builder to fill.
  page.AssemblePreview({}, TContactPosition::DontInsert, false, {});
  const TReleaseMessage message = page.ReleaseMessage();
  EXPECT_EQ(message.Subject, "News for {MediaName}");
  // In plain text the headline is expected as one of the body lines, with its placeholder
  // unfilled.
  EXPECT_NE(std::find(message.BodyLines.begin(), message.BodyLines.end(), "Meet {LastName}"),
            message.BodyLines.end());
}

TEST(WebAddresses, FoundInText) {
  struct TCase {
    QString text;
    QStringList addresses;
  } cases[] = {
      {"See www.example.com/news.", {"www.example.com/news"}},
      {"(https://example.org/a?b=1), and http://x.example!",
       {"https://example.org/a?b=1", "http://x.example"}},
      {"HTTP://EXAMPLE.NET/Path", {"HTTP://EXAMPLE.NET/Path"}},
      {"www. alone, http:// alone, mailto:a@b.example, awww.example.com", {}},
      {"<a href=\"http://larkspur.example/\">site</a>", {"http://larkspur.example/"}},
  };
  for (const TCase& c : cases) {
    QStringList found;
    // Each span gives a start and a length into the searched text.
    for (const TWebAddressSpan& span : FindWebAddresses(c.text)) found << c.text.mid(span.Start, span.Length);
    EXPECT_EQ(found, c.addresses) << c.text.toStdString();
  }
}

TEST_F(ComposePageTest, ClickOnAWebAddressOpensIt) {
  Show();
  QList<QUrl> opened;
  // URLs go to this lambda, so each click is recorded and no browser is started.
  SetUrlOpener([&](const QUrl& url) { opened << url; });
  Editor()->setPlainText("Visit www.larkspur.example/news today or https://example.org/x now.");
  auto pointOf = [&](const QString& text) {
    QTextCursor c(Doc());
    c.setPosition(Find(text) + 3);
    return Editor()->cursorRect(c).center();
  };
  QTest::mouseClick(Editor()->viewport(), Qt::LeftButton, {}, pointOf("www.larkspur"));
  QTest::mouseClick(Editor()->viewport(), Qt::LeftButton, {}, pointOf("https://"));
  QTest::mouseClick(Editor()->viewport(), Qt::LeftButton, {}, pointOf("today"));
  // A drag that selects across an address opens nothing.
  QTest::mousePress(Editor()->viewport(), Qt::LeftButton, {}, pointOf("www.larkspur"));
  QTest::mouseMove(Editor()->viewport(), pointOf("today"));
  QTest::mouseRelease(Editor()->viewport(), Qt::LeftButton, {}, pointOf("today"));
  SetUrlOpener({});
  EXPECT_EQ(opened, (QList<QUrl>{QUrl("http://www.larkspur.example/news"), QUrl("https://example.org/x")}));

  // The visible addresses are marked as links.
  QTest::qWait(20);
  const QList<QTextEdit::ExtraSelection> marks = Editor()->extraSelections();
  ASSERT_EQ(marks.size(), 2);
  EXPECT_EQ(marks[0].cursor.selectedText(), "www.larkspur.example/news");
  EXPECT_TRUE(marks[0].format.fontUnderline());
}

// A long release with an address in every paragraph: only the visible ones are marked, also
// while the view is still laying a freshly loaded release out.
TEST_F(ComposePageTest, OnlyVisibleAddressesAreMarked) {
  Show();
  QTextDocument source;
  QStringList paragraphs;
  // 3000 paragraphs, each with its own address, make a document far taller than the view.
  for (int i = 0; i < 3000; ++i)
    paragraphs << QStringLiteral("Paragraph %1 points to www.larkspur.example/page%1 for more.").arg(i);
  source.setPlainText(paragraphs.join(QLatin1Char('\n')));
  // The release goes through the RTF writer and SetMessageRtf, just as a project is loaded.
  page.SetMessageRtf(TRtfWriter::Write(source));
  QTest::qWait(30);
  const int marks = static_cast<int>(Editor()->extraSelections().size());
  EXPECT_GT(marks, 0);
  // Between 1 and 99 marks means only the paragraphs on screen were marked, not all 3000.
  EXPECT_LT(marks, 100);
  EXPECT_EQ(Editor()->extraSelections().first().cursor.selectedText(), "www.larkspur.example/page0");
  // Scrolled to the end: the last paragraphs' addresses.
  ASSERT_TRUE(WaitUntil([&] {
    // Layout is still growing the document, so the scroll bar's maximum is set again on every try
    // until the last mark sits in the last block.
    Editor()->verticalScrollBar()->setValue(Editor()->verticalScrollBar()->maximum());
    return !Editor()->extraSelections().isEmpty() &&
           Editor()->extraSelections().last().cursor.block() == Doc()->lastBlock();
  }));
  EXPECT_LT(Editor()->extraSelections().size(), 100);
  EXPECT_EQ(Editor()->extraSelections().last().cursor.selectedText(), "www.larkspur.example/page2999");
}

// What the editor shows is the same after its content went through the project's RTF.
struct TShownFormat {
  QChar ch;
  QString family;
  int points;
  bool bold, italic, underline;
  QRgb color;
  bool operator==(const TShownFormat&) const = default;
};
struct TShownBlock {
  Qt::Alignment alignment;
  bool bullet;
  bool operator==(const TShownBlock&) const = default;
};

// Alignments other than centre, right and justify count as left, so a paragraph with no alignment
// and one set to left compare equal.
std::pair<std::vector<TShownFormat>, std::vector<TShownBlock>> Shown(QTextEdit& editor) {
  std::vector<TShownFormat> chars;
  std::vector<TShownBlock> blocks;
  QTextDocument* doc = editor.document();
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    Qt::Alignment a = b.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    if (!(a & (Qt::AlignHCenter | Qt::AlignRight | Qt::AlignJustify))) a = Qt::AlignLeft;
    blocks.push_back({a, b.textList() != nullptr});
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat f = fragment.charFormat();
      const QFont font = f.font();
      // A missing foreground counts as black, so automatic text and explicit black compare equal.
      const QColor color =
          f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor(Qt::black);
      // The family falls back to the document's default family, and the size falls back to its
      // default size, rounded so that 9.4 and 9.0 both give 9.
      for (QChar ch : fragment.text())
        chars.push_back({ch, f.fontFamilies().toStringList().value(0, doc->defaultFont().family()),
                         qRound(f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize()
                                                                          : doc->defaultFont().pointSizeF()),
                         f.fontWeight() >= QFont::DemiBold, f.fontItalic(), f.fontUnderline(), color.rgb()});
    }
  }
  return {chars, blocks};
}

TEST_F(ComposePageTest, ContentSurvivesTheProjectRtf) {
  Show();
  Editor()->setFocus();
  QTest::keyClicks(Editor(), "Headline words here");
  QTest::keyClick(Editor(), Qt::Key_Return);
  QTest::keyClicks(Editor(), "Body with colour and size");
  QTest::keyClick(Editor(), Qt::Key_Return);
  QTest::keyClicks(Editor(), "First point");
  QTest::keyClick(Editor(), Qt::Key_Return);
  QTest::keyClicks(Editor(), "Second point");
  QTest::keyClick(Editor(), Qt::Key_Return);
  QTest::keyClicks(Editor(), "Right caf");
  // The accented character is inserted directly rather than typed.
  Editor()->insertPlainText(QStringLiteral("\u00e9 line"));

  Select(Find("Headline"), 8);
  page.CenterAlign()->click();
  page.BoldButton()->click();
  page.FontSize()->setValue(20);
  Select(Find("words"), 5);
  page.ItalicButton()->click();
  page.UnderlineButton()->click();
  Select(Find("colour"), 6);
  page.ColorMenu()->actions()[9]->trigger();  // Red
  Select(Find("size"), 4);
  emit page.FontName()->textActivated("Liberation Serif");
  page.FontSize()->setValue(9);
  QTextCursor list(Doc()->findBlockByNumber(2));
  // The list cursor runs from paragraph 2 into paragraph 3, so both "First point" and "Second
  // point" join one disc list.
  list.setPosition(Doc()->findBlockByNumber(3).position() + 2, QTextCursor::KeepAnchor);
  list.createList(QTextListFormat::ListDisc);
  Select(Find("Right") + 1);
  page.RightAlign()->click();
  // Automatic colour after a colour.
  Select(Find("and"), 3);
  page.ColorMenu()->actions()[16]->trigger();

  const auto before = Shown(*Editor());
  const QByteArray rtf = page.MessageRtf();
  ASSERT_TRUE(rtf.startsWith("{\\rtf1"));

  // A fresh page reads the RTF back. Loading is expected to leave no undo step, and the toolbar
  // shows the format at the caret.
  TComposePage reopened;
  reopened.SetMessageRtf(rtf);
  const auto after = Shown(*reopened.MyMessage());
  EXPECT_EQ(after.second, before.second);
  ASSERT_EQ(after.first.size(), before.first.size());
  for (std::size_t i = 0; i < before.first.size(); ++i)
    ASSERT_EQ(after.first[i], before.first[i])
        << "character " << i << " '" << QString(before.first[i].ch).toStdString() << "'";
  EXPECT_FALSE(reopened.MyMessage()->document()->isUndoAvailable());
  // The toolbar shows the reopened caret's format.
  EXPECT_TRUE(reopened.BoldButton()->isChecked());
  EXPECT_TRUE(reopened.CenterAlign()->isChecked());
  EXPECT_EQ(reopened.FontSize()->value(), 20);

  // In plain-text format the content is kept without formatting.
  reopened.TextFormat()->click();
  TComposePage plain;
  plain.SetFormatChoices(false, true);
  // The plain-text page loads the RTF written in plain format and must show the same text as the
  // original editor.
  plain.SetMessageRtf(reopened.MessageRtf());
  EXPECT_EQ(plain.MyMessage()->toPlainText(), Editor()->toPlainText());
}

TEST_F(ComposePageTest, NewEmptiesSubjectHeadlineAndBody) {
  page.Subject()->setText("s");
  page.HeadLine()->setText("h");
  Editor()->setPlainText("body");
  page.ClearRelease();
  EXPECT_TRUE(page.Subject()->text().isEmpty());
  EXPECT_TRUE(page.HeadLine()->text().isEmpty());
  EXPECT_TRUE(Doc()->isEmpty());
}

TEST_F(ComposePageTest, AssemblesFromItsFieldsIntoTheBlastView) {
  page.HeadLine()->setText("Headline");
  // The specific-date choice puts a "RELEASE DATE:" line in the system's short date format where
  // "FOR IMMEDIATE RELEASE" would otherwise stand.
  page.SetReleaseChoices(false, true, false);
  page.ReleaseDate()->setDate(QDate(2026, 3, 5));
  Editor()->setPlainText("Body");
  TContactBlock contact;
  contact.Company = "Larkspur Ltd";
  page.AssemblePreview(contact, TContactPosition::Bottom, true, "Notice");
  // The expected text shows the order: date, headline, body, contact block at the bottom, then the
  // notice, separated by lines that hold a single space.
  EXPECT_EQ(preview.document()->toPlainText(),
            "RELEASE DATE: " + QLocale::system().toString(QDate(2026, 3, 5), QLocale::ShortFormat) +
                "\n \nHeadline\n \nBody\n \nCONTACT INFO:\nLarkspur Ltd\n \n \nNotice");
  page.Subject()->setText("Subject line");
  const TReleaseMessage message = page.ReleaseMessage();
  EXPECT_EQ(message.Subject, "Subject line");
  // The page is still in its default HTML format, so the message is sent as HTML.
  EXPECT_EQ(message.ContentType, "text/html");
}

TEST_F(ComposePageTest, PrintIsBoundByTheWindow) {
  // Printing stays disabled until the window supplies a print callback.
  EXPECT_FALSE(page.PrintButton()->isEnabled());
  const QTextDocument* printed = nullptr;
  page.SetPrintBody([&](const QTextDocument& body) { printed = &body; });
  EXPECT_TRUE(page.PrintButton()->isEnabled());
  page.PrintButton()->click();
  // The callback receives the editor's own document, not a copy, so the pointers compare equal.
  EXPECT_EQ(printed, Doc());
}

// Spelling with Debian's en_US Hunspell dictionary: red marks while typing, suggestions above
// the editor's own menu entries, and the "Spell Checking" walk.
class ComposeSpellingTest : public ComposePageTest {
protected:
  // The tests are skipped when the dictionary files are absent. The personal word list lives in a
  // temporary directory, so added words do not persist.
  void SetUp() override {
    ComposePageTest::SetUp();
    const QString aff = QStringLiteral("/usr/share/hunspell/en_US.aff");
    if (!QFile::exists(aff)) GTEST_SKIP() << "hunspell-en-us is not installed";
    checker = std::make_unique<TSpellChecker>(
        TDictionaryInfo{QStringLiteral("en_US"), aff, QStringLiteral("/usr/share/hunspell/en_US.dic")},
        personal.path());
    page.SetSpellChecker(checker.get());
  }
  // The words of a paragraph that carry the red mark.
  QStringList Marked(const QTextBlock& block) {
    QStringList words;
    // Spelling marks live in the layout's extra formats, not in the document, and are recognised
    // by their SpellCheckUnderline style.
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
      if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
        words << block.text().mid(range.start, range.length);
    return words;
  }
  QTemporaryDir personal;
  std::unique_ptr<TSpellChecker> checker;
};

class ScriptedDecider : public TSpellDecider {
public:
  // Records each word it is asked about and always answers "change to wrong".
  TSpellDecision Decide(const TMisspelling& word, TSpellChecker&) override {
    asked << word.Word;
    return {TSpellAction::Change, QStringLiteral("wrong")};
  }
  QStringList asked;
};

TEST_F(ComposeSpellingTest, MarksMisspeltWordsAndOffersSuggestionsInTheMenu) {
  Show();
  Editor()->setFocus();
  QTest::keyClicks(Editor(), "A wrng word in the release");
  // Marking happens after typing, so the test waits until exactly "wrng" is marked.
  EXPECT_TRUE(WaitUntil([&] { return Marked(Doc()->firstBlock()) == QStringList{"wrng"}; }));

  QTextCursor at(Doc());
  at.setPosition(Find("wrng") + 2);
  const QPoint point = Editor()->cursorRect(at).center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, point, Editor()->viewport()->mapToGlobal(point));
  QApplication::sendEvent(Editor()->viewport(), &event);
  ASSERT_NE(page.ShownContextMenu(), nullptr);
  QStringList captions;
  for (QAction* a : page.ShownContextMenu()->actions()) captions << a->text();
  page.ShownContextMenu()->close();
  EXPECT_TRUE(captions.contains("wrong")) << captions.join('|').toStdString();
  // The menu ends with a separator, whose text is empty, followed by Cut, Copy and Paste, and the
  // suggestions come before them.
  EXPECT_EQ(captions.mid(captions.size() - 4), (QStringList{"", "Cu&t", "&Copy", "&Paste"}));
  EXPECT_LT(captions.indexOf("wrong"), captions.indexOf("Cu&t"));

  // Over the assembled release only the editor's three entries are offered.
  page.AssemblePreview({}, TContactPosition::DontInsert, false, {});
  QContextMenuEvent overPreview(QContextMenuEvent::Mouse, QPoint(10, 10),
                                preview.viewport()->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(preview.viewport(), &overPreview);
  // Over the preview, no suggestions are added to the three editor entries.
  EXPECT_EQ(page.ShownContextMenu()->actions().size(), 3);
  page.ShownContextMenu()->close();
}

TEST_F(ComposeSpellingTest, SpellCheckingWalksTheEditor) {
  Editor()->setPlainText("A wrng word");
  QTextCursor c(Doc());
  c.setPosition(Find("wrng"));
  c.setPosition(Find("wrng") + 4, QTextCursor::KeepAnchor);
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  c.mergeCharFormat(bold);
  ScriptedDecider decider;
  SetSpellDecider(&decider);
  page.SpellButton()->click();
  SetSpellDecider(nullptr);
  EXPECT_EQ(decider.asked, QStringList{"wrng"});
  EXPECT_EQ(Doc()->toPlainText(), "A wrong word");
  // The replacement is expected to keep the bold of the word it replaces.
  EXPECT_EQ(FormatAt(Find("wrong")).fontWeight(), QFont::Bold);
  EXPECT_EQ(TScriptedPrompt::Instance().Messages(), QStringList{"The spelling check is complete."});
}

TEST_F(ComposePageTest, SpellCheckingWithoutADictionaryEndsSilently) {
  QTemporaryDir empty;
  const QString folder = ProgramFolder();
  // An empty program folder holds no dictionary. The real folder is put back afterwards.
  SetProgramFolder(empty.path());
  Editor()->setPlainText("A wrng word");
  ScriptedDecider decider;
  SetSpellDecider(&decider);
  EXPECT_TRUE(page.SpellButton()->isEnabled());
  page.SpellButton()->click();
  SetSpellDecider(nullptr);
  SetProgramFolder(folder);
  EXPECT_TRUE(decider.asked.isEmpty());
  EXPECT_EQ(Doc()->toPlainText(), "A wrng word");
  // Without a dictionary the walk asks nothing, changes nothing and shows no message.
  EXPECT_TRUE(TScriptedPrompt::Instance().Records().empty());
}

TEST(ComposePageLifetime, TheBlastViewOutlivesThePage) {
  QTextEdit preview;
  preview.setReadOnly(true);
  {
    // The page shows its assembled document in the preview. After the page is destroyed at the
    // closing brace, the preview must still accept new text.
    TComposePage page;
    page.SetMessagePreview(&preview);
    page.MyMessage()->setPlainText("Body");
    page.AssemblePreview({}, TContactPosition::DontInsert, false, {});
    EXPECT_EQ(preview.document(), page.AssembledDocument());
  }
  preview.setPlainText("still usable");
  EXPECT_EQ(preview.toPlainText(), "still usable");
}

}  // namespace

/*
 * Builds the compose page: subject, headline, format and release-date choices, a format toolbar,
 * and a rich-text editor for the release body. It also keeps an optional external preview of the
 * assembled release. MyMessageSelectionChange copies the caret's attributes onto the toolbar while
 * m_updating is set, so the toolbar controls' own signals do not write those values back.
 * Switching to plain text strips all formatting. ShowAssembled then chooses which page-owned
 * document the preview shows: the assembled release, or its wrapped plain-text lines. Large
 * document changes run inside TDeferredLayout, so the view lays the text out afterwards in steps.
 */
#include "compose/ComposePage.h"

#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>

#include "compose/FormatIcons.h"
#include "compose/RtfReader.h"
#include "compose/RtfWriter.h"
#include "compose/SpellCheckDialog.h"
#include "compose/SpellChecker.h"
#include "compose/SpellHighlighter.h"
#include "compose/SpellMenu.h"
#include "compose/TextColors.h"
#include "compose/WebAddressLinks.h"

namespace {

// The editor's own font: what text without a font of its own is shown, saved and sent in.
QFont EditorDefaultFont() {
  // Twelve points matches the font-size box's starting value.
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(12);
  return font;
}

QRadioButton* Choice(const QString& caption, const char* name, QWidget* parent) {
  auto* button = new QRadioButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  return button;
}

// A toolbar button: reached with Tab, but a click leaves the focus in the editor.
QToolButton* ToolButton(const char* name, const QString& tip, TFormatIcon icon, bool checkable,
                        QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setText(tip);
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setIcon(FormatIcon(icon));
  button->setCheckable(checkable);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

// While a whole release is put into a document shown in a view, the view lays nothing out;
// afterwards it lays the document out as it does a new one, in steps between events.
class TDeferredLayout {
public:
  // Keeps the current page size so that the destructor can restore it.
  explicit TDeferredLayout(QTextDocument& doc) : m_doc(doc), m_page(doc.pageSize()) {
    m_doc.setPageSize(QSizeF(0, 0));  // a null page: the layout does nothing
  }
  // Restoring the page size on scope exit is what lets the view lay the document out again.
  ~TDeferredLayout() { m_doc.setPageSize(m_page); }

private:
  QTextDocument& m_doc;
  QSizeF m_page;
};

void SetChecksCleared(QButtonGroup* group) {
  // An exclusive group will not uncheck its checked button, so exclusivity is lifted while every
  // button is cleared.
  group->setExclusive(false);
  for (QAbstractButton* button : group->buttons()) button->setChecked(false);
  group->setExclusive(true);
}

}  // namespace

TComposePage::TComposePage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ComposePage"));
  // The page owns both preview documents. Undo is off because each one is rebuilt as a whole
  // rather than edited.
  m_assembled = new QTextDocument(this);
  m_assembled->setUndoRedoEnabled(false);
  m_wrappedView = new QTextDocument(this);
  m_wrappedView->setUndoRedoEnabled(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Order matters: the widgets are added to the vertical layout in this order, SetTabOrder needs
  // every widget to exist, and the last two calls set up wrapping and the toolbar state from the
  // finished editor.
  CreateFields();
  CreateToolbar();
  CreateEditor();
  SetTabOrder();
  ApplyWordWrap();
  MyMessageSelectionChange();
}

// Gives the preview back the document it had before SetMessagePreview. When that document is gone,
// the preview gets a fresh empty one that it owns.
TComposePage::~TComposePage() {
  // The assembled-release view must not keep showing a document that goes with this page.
  if (m_preview && (m_preview->document() == m_assembled || m_preview->document() == m_wrappedView))
    m_preview->setDocument(m_previewOwnDocument ? m_previewOwnDocument.data() : new QTextDocument(m_preview));
}

void TComposePage::CreateFields() {
  auto* grid = new QGridLayout;
  // The constructor installed a QVBoxLayout, so this cast holds; the fields grid goes first in it.
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  layout->addLayout(grid);

  auto caption = [this](const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text, this);
    label->setBuddy(buddy);
    return label;
  };

  m_subject = new QLineEdit(this);
  m_subject->setObjectName(QStringLiteral("Subject"));
  m_subject->setPlaceholderText(QStringLiteral("< Type your e-mail subject here >"));
  // The filter records which field merge fields go into and turns Enter into a move to the next
  // control.
  m_subject->installEventFilter(this);
  grid->addWidget(caption(QStringLiteral("E-mail Subject:"), m_subject), 0, 0);
  grid->addWidget(m_subject, 0, 1);

  m_headLine = new QLineEdit(this);
  m_headLine->setObjectName(QStringLiteral("HeadLine"));
  m_headLine->setPlaceholderText(QStringLiteral("< Enter your headline here >"));
  m_headLine->installEventFilter(this);
  grid->addWidget(caption(QStringLiteral("Headline:"), m_headLine), 1, 0);
  grid->addWidget(m_headLine, 1, 1);

  m_htmlFormat = Choice(QStringLiteral("HTML"), "HTMLFormat", this);
  m_textFormat = Choice(QStringLiteral("Plain Text"), "TextFormat", this);
  m_formatGroup = new QButtonGroup(this);
  m_formatGroup->addButton(m_htmlFormat);
  m_formatGroup->addButton(m_textFormat);
  // HTML is checked before the toggled handlers are connected, so construction does not call
  // ApplyMessageFormat.
  m_htmlFormat->setChecked(true);
  auto* formatRow = new QHBoxLayout;
  formatRow->addWidget(m_htmlFormat);
  formatRow->addWidget(m_textFormat);
  formatRow->addStretch(1);
  grid->addWidget(caption(QStringLiteral("E-mail Format :"), m_htmlFormat), 2, 0);
  grid->addLayout(formatRow, 2, 1);
  connect(m_htmlFormat, &QRadioButton::toggled, this, [this](bool on) {
    // Only the button that turns on acts, so each switch calls ApplyMessageFormat once.
    if (on) ApplyMessageFormat(true);
  });
  connect(m_textFormat, &QRadioButton::toggled, this, [this](bool on) {
    if (on) ApplyMessageFormat(false);
  });

  m_releaseImmediate = Choice(QStringLiteral("For Immediate Release"), "ReleaseImmediate", this);
  m_specificDate = Choice(QStringLiteral("Specific Date"), "SpecificDate", this);
  m_noReleaseDate = Choice(QStringLiteral("No Release Date"), "NoReleaseDate", this);
  m_releaseGroup = new QButtonGroup(this);
  m_releaseGroup->addButton(m_releaseImmediate);
  m_releaseGroup->addButton(m_specificDate);
  m_releaseGroup->addButton(m_noReleaseDate);
  m_releaseImmediate->setChecked(true);
  m_releaseDate = new QDateEdit(QDate::currentDate(), this);
  m_releaseDate->setObjectName(QStringLiteral("ReleaseDate"));
  m_releaseDate->setCalendarPopup(true);
  // Dates are shown in the system locale's short format.
  m_releaseDate->setDisplayFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
  m_releaseDate->setAccessibleName(QStringLiteral("Release Date"));
  auto* releaseRow = new QHBoxLayout;
  releaseRow->addWidget(m_releaseImmediate);
  releaseRow->addWidget(m_specificDate);
  releaseRow->addWidget(m_releaseDate);
  releaseRow->addWidget(m_noReleaseDate);
  releaseRow->addStretch(1);
  CreateInsertField(releaseRow);
  grid->addWidget(caption(QStringLiteral("Release Date :"), m_releaseImmediate), 3, 0);
  grid->addLayout(releaseRow, 3, 1);
}

// Above the editor but not on the "Format" toolbar: the toolbar is hidden in plain-text format,
// and merge fields serve both formats.
void TComposePage::CreateInsertField(QHBoxLayout* row) {
  m_insertField = new QToolButton(this);
  m_insertField->setObjectName(QStringLiteral("InsertFieldButton"));
  m_insertField->setText(QStringLiteral("Insert Field"));
  m_insertField->setToolTip(QStringLiteral("Insert a field that is filled for each recipient"));
  m_insertField->setAccessibleName(QStringLiteral("Insert Field"));
  m_insertField->setToolButtonStyle(Qt::ToolButtonTextOnly);
  m_insertField->setFocusPolicy(Qt::TabFocus);
  m_insertFieldMenu = new QMenu(m_insertField);
  m_insertFieldMenu->setObjectName(QStringLiteral("InsertFieldMenu"));
  const std::pair<const char*, const char*> fields[] = {{"{FirstName}", "The contact's first name"},
                                                        {"{LastName}", "The contact's last name"},
                                                        {"{MediaName}", "The name of the contact's medium"}};
  for (const auto& [placeholder, tip] : fields) {
    QAction* action = m_insertFieldMenu->addAction(QLatin1String(placeholder));
    // The action's data holds the placeholder text that is inserted, which is the same as its
    // caption.
    action->setData(QLatin1String(placeholder));
    action->setStatusTip(QLatin1String(tip));
    action->setToolTip(QLatin1String(tip));
  }
  m_insertFieldMenu->setToolTipsVisible(true);
  connect(m_insertFieldMenu, &QMenu::triggered, this,
          [this](QAction* action) { InsertMergeField(action->data().toString()); });
  m_insertField->setMenu(m_insertFieldMenu);
  // A click opens the field menu at once instead of acting as a button.
  m_insertField->setPopupMode(QToolButton::InstantPopup);
  row->addWidget(m_insertField);
}

void TComposePage::InsertMergeField(const QString& placeholder) {
  // m_fieldTarget is the subject, headline or editor that last had focus. While it is unset, the
  // editor is used.
  QWidget* target = m_fieldTarget ? m_fieldTarget.data() : m_myMessage;
  // In a line edit, the placeholder replaces any selected text at the cursor.
  if (auto* line = qobject_cast<QLineEdit*>(target))
    line->insert(placeholder);
  else
    m_myMessage->textCursor().insertText(placeholder);
  // Focus goes back to the field, so typing continues after the placeholder.
  target->setFocus(Qt::OtherFocusReason);
}

void TComposePage::CreateToolbar() {
  m_formatBar = new QToolBar(QStringLiteral("Format"), this);
  m_formatBar->setObjectName(QStringLiteral("Format"));
  m_formatBar->setMovable(false);
  m_formatBar->setFloatable(false);
  m_formatBar->setIconSize(QSize(20, 20));
  static_cast<QVBoxLayout*>(layout())->addWidget(m_formatBar);

  m_fontName = new QComboBox(m_formatBar);
  m_fontName->setObjectName(QStringLiteral("FontName"));
  m_fontName->setAccessibleName(QStringLiteral("Font"));
  m_fontName->setToolTip(QStringLiteral("Font"));
  m_fontName->setEditable(true);
  // A typed font name is applied but not added to the list.
  m_fontName->setInsertPolicy(QComboBox::NoInsert);
  m_fontName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  m_fontName->setMinimumContentsLength(14);
  // Printing renders with the same font files as the screen, so every family serves both.
  for (const QString& family : QFontDatabase::families())
    if (!QFontDatabase::isPrivateFamily(family)) m_fontName->addItem(family);
  m_formatBar->addWidget(m_fontName);
  // textActivated fires when a family is picked or typed and confirmed, not on each keystroke.
  connect(m_fontName, &QComboBox::textActivated, this, &TComposePage::FontNameChange);

  m_fontSize = new QSpinBox(m_formatBar);
  m_fontSize->setObjectName(QStringLiteral("FontSize"));
  m_fontSize->setAccessibleName(QStringLiteral("Font Size"));
  m_fontSize->setToolTip(QStringLiteral("Font Size"));
  m_fontSize->setRange(1, INT_MAX);
  // This matches the editor's default font size.
  m_fontSize->setValue(12);
  // A size takes effect when it is stepped or confirmed, not at every digit typed.
  m_fontSize->setKeyboardTracking(false);
  m_formatBar->addWidget(m_fontSize);
  connect(m_fontSize, &QSpinBox::valueChanged, this, &TComposePage::FontSizeChange);

  m_formatBar->addSeparator();
  m_bold = ToolButton("BoldButton", QStringLiteral("Bold"), TFormatIcon::Bold, true, m_formatBar);
  m_italic = ToolButton("ItalicButton", QStringLiteral("Italic"), TFormatIcon::Italic, true, m_formatBar);
  m_underline =
      ToolButton("UnderlineButton", QStringLiteral("Underline"), TFormatIcon::Underline, true, m_formatBar);
  m_formatBar->addWidget(m_bold);
  m_formatBar->addWidget(m_italic);
  m_formatBar->addWidget(m_underline);
  connect(m_bold, &QToolButton::toggled, this, [this](bool on) {
    // The m_updating check keeps toolbar refreshes from being applied back to the text.
    if (!m_updating) CurrentTextAttributes().SetBold(on);
  });
  connect(m_italic, &QToolButton::toggled, this, [this](bool on) {
    if (!m_updating) CurrentTextAttributes().SetItalic(on);
  });
  connect(m_underline, &QToolButton::toggled, this, [this](bool on) {
    if (!m_updating) CurrentTextAttributes().SetUnderline(on);
  });

  m_color = ToolButton("ColorButton", QStringLiteral("Color"), TFormatIcon::Color, false, m_formatBar);
  m_color->setStatusTip(QStringLiteral("Formats the selection with a color"));
  m_color->setWhatsThis(QStringLiteral("Formats the selection with a color"));
  m_colorMenu = new QMenu(m_color);
  m_colorMenu->setObjectName(QStringLiteral("ColorMenu"));
  m_colorGroup = new QActionGroup(m_colorMenu);
  // ExclusiveOptional allows no entry to be checked when the current color matches none of them.
  m_colorGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (const TTextColorEntry& entry : TextColorEntries()) {
    // An invalid entry color stands for the default text color, so its swatch shows the palette's
    // text color.
    const QColor swatch = entry.Color.isValid() ? entry.Color : palette().color(QPalette::Text);
    QAction* action = m_colorMenu->addAction(ColorSwatch(swatch), ColorDisplayName(entry.Color));
    action->setCheckable(true);
    action->setData(entry.Color);
    m_colorGroup->addAction(action);
  }
  // The entry matching the caret's color is checked just before the menu shows.
  connect(m_colorMenu, &QMenu::aboutToShow, this, &TComposePage::MarkCurrentColor);
  connect(m_colorGroup, &QActionGroup::triggered, this, [this](QAction* action) {
    // Under ExclusiveOptional, triggering the checked entry would uncheck it, so it is checked
    // again here.
    action->setChecked(true);
    ChooseColor(action->data().value<QColor>());
  });
  m_color->setMenu(m_colorMenu);
  m_color->setPopupMode(QToolButton::InstantPopup);
  m_formatBar->addWidget(m_color);

  m_formatBar->addSeparator();
  m_leftAlign =
      ToolButton("LeftAlign", QStringLiteral("Align Left"), TFormatIcon::AlignLeft, true, m_formatBar);
  m_centerAlign = ToolButton("CenterAlign", QStringLiteral("Center"), TFormatIcon::Center, true, m_formatBar);
  m_rightAlign =
      ToolButton("RightAlign", QStringLiteral("Align Right"), TFormatIcon::AlignRight, true, m_formatBar);
  m_alignGroup = new QButtonGroup(this);
  m_alignGroup->addButton(m_leftAlign);
  m_alignGroup->addButton(m_centerAlign);
  m_alignGroup->addButton(m_rightAlign);
  m_leftAlign->setChecked(true);
  m_formatBar->addWidget(m_leftAlign);
  m_formatBar->addWidget(m_centerAlign);
  m_formatBar->addWidget(m_rightAlign);
  // buttonClicked comes only from user clicks, so setChecked in MyMessageSelectionChange does not
  // arrive here.
  connect(m_alignGroup, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
    if (m_updating) return;
    const Qt::Alignment alignment = button == m_centerAlign  ? Qt::AlignHCenter
                                    : button == m_rightAlign ? Qt::AlignRight
                                                             : Qt::AlignLeft;
    CurrentTextAttributes().SetParagraphAlignment(alignment);
  });

  m_formatBar->addSeparator();
  m_print = ToolButton("PrintButton", QStringLiteral("Print Press Release"), TFormatIcon::Print, false,
                       m_formatBar);
  // Print stays disabled until SetPrintBody supplies a callback.
  m_print->setEnabled(false);
  m_spell =
      ToolButton("SpellButton", QStringLiteral("Spell Checking"), TFormatIcon::Spell, false, m_formatBar);
  m_formatBar->addWidget(m_print);
  m_formatBar->addWidget(m_spell);
  connect(m_print, &QToolButton::clicked, this, [this] {
    // Printing passes the editor's body, not the assembled release.
    if (m_printBody) m_printBody(*m_myMessage->document());
  });
  connect(m_spell, &QToolButton::clicked, this, &TComposePage::RunSpellCheck);

  m_formatBar->addSeparator();
  m_wrap = ToolButton("WrapButton", QStringLiteral("Text wrap"), TFormatIcon::Wrap, true, m_formatBar);
  // Wrap is on by default. The constructor calls ApplyWordWrap directly, because setting this
  // before the connection emits nothing that reaches it.
  m_wrap->setChecked(true);
  m_formatBar->addWidget(m_wrap);
  connect(m_wrap, &QToolButton::toggled, this, &TComposePage::ApplyWordWrap);
}

void TComposePage::CreateEditor() {
  m_myMessage = new QTextEdit(this);
  m_myMessage->setObjectName(QStringLiteral("MyMessage"));
  m_myMessage->setAccessibleName(QStringLiteral("Press release"));
  m_myMessage->setPlaceholderText(QStringLiteral("< Type your press release here >"));
  m_myMessage->setAcceptRichText(true);
  m_myMessage->document()->setDefaultFont(EditorDefaultFont());
  static_cast<QVBoxLayout*>(layout())->addWidget(m_myMessage, 1);
  m_links = new TWebAddressLinks(m_myMessage);
  m_myMessage->installEventFilter(this);  // the merge fields' target
  // The highlighter starts with no checker until SetSpellChecker gives one.
  m_highlighter = new TSpellHighlighter(m_myMessage->document(), nullptr);

  // Both signals are connected so the toolbar follows both caret moves and selection changes.
  connect(m_myMessage, &QTextEdit::cursorPositionChanged, this, &TComposePage::MyMessageSelectionChange);
  connect(m_myMessage, &QTextEdit::selectionChanged, this, &TComposePage::MyMessageSelectionChange);

  m_cut = new QAction(QStringLiteral("Cu&t"), this);
  m_cut->setObjectName(QStringLiteral("Cut"));
  m_cut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
  m_copy = new QAction(QStringLiteral("&Copy"), this);
  m_copy->setObjectName(QStringLiteral("Copy"));
  m_copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  m_paste = new QAction(QStringLiteral("&Paste"), this);
  m_paste->setObjectName(QStringLiteral("Paste"));
  m_paste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
  // The menu's shortcuts are shown, and work while it is open; the views keep their own keys.
  for (QAction* action : {m_cut, m_copy, m_paste}) action->setShortcutContext(Qt::WidgetShortcut);
  connect(m_cut, &QAction::triggered, m_myMessage, &QTextEdit::cut);
  connect(m_copy, &QAction::triggered, m_myMessage, &QTextEdit::copy);
  connect(m_paste, &QAction::triggered, m_myMessage, &QTextEdit::paste);
  m_myMessage->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_myMessage, &QTextEdit::customContextMenuRequested, this,
          [this](const QPoint& pos) { ShowContextMenu(m_myMessage, pos); });
}

void TComposePage::SetTabOrder() {
  QWidget* order[] = {m_subject,      m_headLine,    m_htmlFormat,    m_textFormat,  m_releaseImmediate,
                      m_specificDate, m_releaseDate, m_noReleaseDate, m_insertField, m_fontName,
                      m_fontSize,     m_bold,        m_italic,        m_underline,   m_color,
                      m_leftAlign,    m_centerAlign, m_rightAlign,    m_print,       m_spell,
                      m_wrap,         m_myMessage};
  // Each widget is chained after the one before it, from the subject to the editor.
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

// --- values ---------------------------------------------------------------------------------

bool TComposePage::IsHtmlFormat() const { return m_htmlFormat->isChecked(); }

TMessageFormat TComposePage::MessageFormat() const {
  return IsHtmlFormat() ? TMessageFormat::Html : TMessageFormat::PlainText;
}

// Checking a button emits toggled and so applies the format. With both flags false, neither button
// stays checked; with both true, text is checked last and wins in the exclusive group.
void TComposePage::SetFormatChoices(bool html, bool text) {
  SetChecksCleared(m_formatGroup);
  if (html) m_htmlFormat->setChecked(true);
  if (text) m_textFormat->setChecked(true);
}

TReleaseDateChoice TComposePage::ReleaseDateChoice() const {
  if (m_releaseImmediate->isChecked()) return TReleaseDateChoice::Immediate;
  if (m_specificDate->isChecked()) return TReleaseDateChoice::SpecificDate;
  return TReleaseDateChoice::NoReleaseDate;
}

// As with the format choices, the last flag set wins: with all three true, "No Release Date" ends
// checked.
void TComposePage::SetReleaseChoices(bool immediate, bool specific, bool noDate) {
  SetChecksCleared(m_releaseGroup);
  if (immediate) m_releaseImmediate->setChecked(true);
  if (specific) m_specificDate->setChecked(true);
  if (noDate) m_noReleaseDate->setChecked(true);
}

// The mode follows the format that was last applied, not the radio buttons.
QByteArray TComposePage::MessageRtf() const {
  return TRtfWriter::Write(*m_myMessage->document(),
                           m_htmlApplied ? TRichTextMode::Rich : TRichTextMode::Plain);
}

void TComposePage::SetMessageRtf(const QByteArray& rtf) {
  // Marks from the previous text are dropped before a new release is loaded.
  m_links->ClearMarks();
  QTextDocument* doc = m_myMessage->document();
  doc->setUndoRedoEnabled(false);  // a loaded release starts a fresh undo history
  {
    TDeferredLayout deferred(*doc);
    TRtfReader::Read(rtf, *doc);
    // While plain text is applied, loaded formatting is removed straight away.
    if (!m_htmlApplied) StripFormatting(*doc, false);
    // The caret goes to the top before anything is laid out: moving it later from the end
    // would lay the whole release out at once to repaint the old caret.
    m_myMessage->setTextCursor(QTextCursor(doc));
  }
  doc->setUndoRedoEnabled(true);
  // A just-loaded release counts as unchanged.
  doc->setModified(false);
  MyMessageSelectionChange();
}

void TComposePage::ClearRelease() {
  m_subject->clear();
  m_headLine->clear();
  m_myMessage->clear();
  MyMessageSelectionChange();
}

bool TComposePage::WordWrap() const { return m_wrap->isChecked(); }

// --- format and wrap ------------------------------------------------------------------------

void TComposePage::StripFormatting(QTextDocument& document, bool undoable) {
  QTextCursor cursor(&document);
  // When undoable, the whole strip is one undo step.
  if (undoable) cursor.beginEditBlock();
  // List membership is removed block by block before every block and character format is reset
  // over the whole document.
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    if (QTextList* list = block.textList()) list->remove(block);
  cursor.select(QTextCursor::Document);
  cursor.setBlockFormat(QTextBlockFormat());
  cursor.setBlockCharFormat(QTextCharFormat());
  cursor.setCharFormat(QTextCharFormat());
  if (undoable) cursor.endEditBlock();
}

void TComposePage::ApplyMessageFormat(bool html) {
  // The toolbar and rich-text pasting follow the format.
  m_formatBar->setVisible(html);
  m_myMessage->setAcceptRichText(html);
  if (m_preview) m_preview->setAcceptRichText(html);
  // Formatting is stripped only when moving from HTML to plain text. Moving back to HTML restores
  // nothing.
  if (!html && m_htmlApplied) {
    // No formatting survives plain text: the editor keeps its text in its own font only.
    {
      TDeferredLayout deferred(*m_myMessage->document());
      StripFormatting(*m_myMessage->document(), true);
    }
    // The typing format is reset so the next characters typed carry no leftover formatting.
    m_myMessage->setCurrentCharFormat(QTextCharFormat());
    TDeferredLayout deferred(*m_assembled);
    // Rewriting the assembled release as its own plain text drops its formatting.
    m_assembled->setPlainText(m_assembled->toPlainText());
    ResetPreviewCaret();
  }
  m_htmlApplied = html;
  ShowAssembled();
  MyMessageSelectionChange();
}

void TComposePage::ApplyWordWrap() {
  m_myMessage->setLineWrapMode(WordWrap() ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
  ShowAssembled();
}

// For plain text with wrap on, the preview shows m_wrappedView, which is rebuilt from the lines
// that PlainTextViewLines gives. The preview itself never wraps, so its lines are those lines.
// Otherwise it shows m_assembled.
void TComposePage::ShowAssembled() {
  if (!m_preview) return;
  QTextDocument* shown = m_assembled;
  if (m_htmlApplied) {
    m_preview->setLineWrapMode(WordWrap() ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
  } else {
    // Plain text is shown in the lines it is sent in, whatever the window's width.
    m_preview->setLineWrapMode(QTextEdit::NoWrap);
    if (WordWrap()) {
      TDeferredLayout deferred(*m_wrappedView);
      m_wrappedView->setDefaultFont(m_assembled->defaultFont());
      m_wrappedView->setPlainText(PlainTextViewLines(*m_assembled, true).join(QLatin1Char('\n')));
      if (m_preview->document() == m_wrappedView) ResetPreviewCaret();
      shown = m_wrappedView;
    }
  }
  // The document is swapped only when it differs, and the preview's read-only state is kept across
  // the swap.
  if (m_preview->document() != shown) {
    const bool readOnly = m_preview->isReadOnly();
    m_preview->setDocument(shown);
    m_preview->setReadOnly(readOnly);
  }
}

void TComposePage::ResetPreviewCaret() {
  if (m_preview) m_preview->setTextCursor(QTextCursor(m_preview->document()));
}

// A null preview detaches it. Otherwise the preview's own document is kept for the destructor, and
// the assembled release uses the editor's default font.
void TComposePage::SetMessagePreview(QTextEdit* preview) {
  m_preview = preview;
  if (!preview) return;
  m_previewOwnDocument = preview->document();
  m_assembled->setDefaultFont(m_myMessage->document()->defaultFont());
  preview->setAcceptRichText(m_htmlApplied);
  preview->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(preview, &QTextEdit::customContextMenuRequested, this,
          [this, preview](const QPoint& pos) { ShowContextMenu(preview, pos); });
  ShowAssembled();
}

void TComposePage::AssemblePreview(const TContactBlock& contact, TContactPosition position,
                                   bool includeNotice, const QString& removeNotice) {
  TReleaseParts parts;
  // The body is the editor's document itself, read while assembling.
  parts.Body = m_myMessage->document();
  parts.RichText = m_htmlApplied;
  parts.Headline = m_headLine->text();
  parts.Contact = contact;
  parts.ContactPosition = position;
  parts.DateChoice = ReleaseDateChoice();
  parts.ReleaseDate = m_releaseDate->date();
  parts.Locale = QLocale::system();
  parts.IncludeNotice = includeNotice;
  parts.RemoveNotice = removeNotice;
  {
    // The view lays the new release out in steps, from the top, as it does a new document.
    TDeferredLayout deferred(*m_assembled);
    ::AssemblePreview(parts, *m_assembled);
    // The caret is reset before layout resumes, as in SetMessageRtf, so the whole release is not
    // laid out at once.
    if (m_preview && m_preview->document() == m_assembled) ResetPreviewCaret();
  }
  ShowAssembled();
}

TReleaseMessage TComposePage::ReleaseMessage() const {
  // The message is built from the assembled release, not from the editor.
  return BuildReleaseMessage(m_subject->text(), *m_assembled, MessageFormat(), WordWrap());
}

// --- toolbar --------------------------------------------------------------------------------

void TComposePage::MyMessageSelectionChange() {
  // While m_updating is set, the setChecked, setValue and setCurrentText calls below trigger
  // handlers that return without changing the text.
  m_updating = true;
  const TTextAttributes attributes = CurrentTextAttributes();
  m_bold->setChecked(attributes.Bold());
  m_italic->setChecked(attributes.Italic());
  m_underline->setChecked(attributes.Underline());
  m_fontSize->setValue(attributes.Size());
  m_fontName->setCurrentText(attributes.FontName());
  switch (attributes.ParagraphAlignment()) {
    case Qt::AlignLeft: m_leftAlign->setChecked(true); break;
    case Qt::AlignHCenter: m_centerAlign->setChecked(true); break;
    case Qt::AlignRight: m_rightAlign->setChecked(true); break;
    default: break;  // justified: the buttons stay as they are
  }
  m_updating = false;
}

void TComposePage::FontNameChange(const QString& name) {
  // Blank names are ignored, and surrounding spaces are trimmed before applying.
  if (m_updating || name.trimmed().isEmpty()) return;
  CurrentTextAttributes().SetFontName(name.trimmed());
  // Focus returns to the editor so typing continues in the new font.
  m_myMessage->setFocus();
}

void TComposePage::FontSizeChange(int points) {
  // Values of zero or below are ignored; the box's minimum of 1 also rules them out.
  if (m_updating || points <= 0) return;
  CurrentTextAttributes().SetSize(points);
  m_myMessage->setFocus();
}

void TComposePage::ChooseColor(const QColor& color) {
  if (m_updating) return;
  CurrentTextAttributes().SetColor(color);
}

void TComposePage::MarkCurrentColor() {
  const QColor current = CurrentTextAttributes().Color();
  // SameTextColor decides the match; entries that do not match are unchecked.
  for (QAction* action : m_colorGroup->actions())
    action->setChecked(SameTextColor(action->data().value<QColor>(), current));
}

void TComposePage::SetPrintBody(std::function<void(const QTextDocument&)> printBody) {
  m_printBody = std::move(printBody);
  // An empty callback disables Print again.
  m_print->setEnabled(static_cast<bool>(m_printBody));
}

void TComposePage::SetSpellChecker(TSpellChecker* checker) {
  m_checker = checker;
  // The highlighter shares the checker; a null checker is passed on as it is.
  m_highlighter->SetChecker(checker);
}

void TComposePage::RunSpellCheck() {
  // Errors end the check without a message; the text keeps the changes made so far.
  SpellCheckEditor(*m_myMessage, m_checker);
}

// --- context menu and keys ------------------------------------------------------------------

void TComposePage::ShowContextMenu(QTextEdit* view, const QPoint& viewportPos) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("EditorMenu"));
  // The menu deletes itself when closed, so each request builds a new one.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // Cut and Copy are enabled from the editor's selection, and Paste from what the editor can
  // paste.
  const bool selected = m_myMessage->textCursor().hasSelection();
  m_cut->setEnabled(selected);
  m_copy->setEnabled(selected);
  m_paste->setEnabled(m_myMessage->canPaste());
  menu->addAction(m_cut);
  menu->addAction(m_copy);
  menu->addAction(m_paste);
  // Spelling suggestions for the word under the mouse go above, with a separator between.
  if (view == m_myMessage && m_checker) AddSpellingActions(*menu, *view, viewportPos, *m_checker);
  m_shownMenu = menu;
  menu->popup(view->viewport()->mapToGlobal(viewportPos));
}

bool TComposePage::eventFilter(QObject* watched, QEvent* event) {
  // Focus entering one of the three text fields makes it the target for merge fields.
  if (event->type() == QEvent::FocusIn &&
      (watched == m_subject || watched == m_headLine || watched == m_myMessage))
    m_fieldTarget = static_cast<QWidget*>(watched);
  // Enter in the subject or the headline moves on to the next control.
  if ((watched == m_subject || watched == m_headLine) && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // The next control follows the order set in SetTabOrder. Returning true consumes the key, so
      // the line edit never sees it.
      focusNextChild();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

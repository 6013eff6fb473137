// TComposePage: step 2, where the release is written: e-mail subject, headline, message format,
// release-date choice, and the body in a rich-text editor (`MyMessage`) under the "Format"
// toolbar. It also keeps the assembled release (AssemblePreview) that the Blast step's view
// (`MessagePreview`) shows, and switches that view with the editor between rich and plain text
// and word wrap. The toolbar shows the formatting at the caret (MyMessageSelectionChange); while
// it is being refreshed the update guard keeps its handlers from writing back into the text.
// "Insert Field" at the end of the release-date row offers the merge fields ({FirstName}, {LastName},
// {MediaName}) that a mailing fills per recipient; the placeholder goes in at the caret of the
// subject, the headline or the editor, whichever had the focus last.
#pragma once

#include <QByteArray>
#include <QMenu>
#include <QTextEdit>
#include <QDate>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "compose/ReleaseAssembly.h"
#include "compose/ReleaseMessage.h"
#include "compose/SpellChecker.h"
#include "compose/TextAttributes.h"

class QAction;
class QActionGroup;
class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QDateEdit;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTextDocument;
class QToolBar;
class QToolButton;
class TSpellHighlighter;
class TWebAddressLinks;

class TComposePage : public QWidget {
  Q_OBJECT
public:
  explicit TComposePage(QWidget* parent = nullptr);
  ~TComposePage() override;

  // The controls, by their object names.
  QLineEdit* Subject() const { return m_subject; }
  QLineEdit* HeadLine() const { return m_headLine; }
  QRadioButton* HTMLFormat() const { return m_htmlFormat; }
  QRadioButton* TextFormat() const { return m_textFormat; }
  QRadioButton* ReleaseImmediate() const { return m_releaseImmediate; }
  QRadioButton* SpecificDate() const { return m_specificDate; }
  QRadioButton* NoReleaseDate() const { return m_noReleaseDate; }
  QDateEdit* ReleaseDate() const { return m_releaseDate; }
  QTextEdit* MyMessage() const { return m_myMessage; }

  // The "Format" toolbar and its controls, in toolbar order.
  QToolBar* FormatBar() const { return m_formatBar; }
  QComboBox* FontName() const { return m_fontName; }
  QSpinBox* FontSize() const { return m_fontSize; }
  QToolButton* BoldButton() const { return m_bold; }
  QToolButton* ItalicButton() const { return m_italic; }
  QToolButton* UnderlineButton() const { return m_underline; }
  QToolButton* ColorButton() const { return m_color; }
  QMenu* ColorMenu() const { return m_colorMenu; }
  QToolButton* LeftAlign() const { return m_leftAlign; }
  QToolButton* CenterAlign() const { return m_centerAlign; }
  QToolButton* RightAlign() const { return m_rightAlign; }
  QToolButton* PrintButton() const { return m_print; }
  QToolButton* SpellButton() const { return m_spell; }
  QToolButton* WrapButton() const { return m_wrap; }

  // "Insert Field" and its menu: one entry per merge field, its data the placeholder.
  QToolButton* InsertFieldButton() const { return m_insertField; }
  QMenu* InsertFieldMenu() const { return m_insertFieldMenu; }
  // Puts `placeholder` in at the caret (over the selection) of the subject, the headline or the
  // editor, whichever had the focus last (the editor when none had it yet), and gives it the
  // focus again.
  void InsertMergeField(const QString& placeholder);

  // The context menu's actions ("Cu&t", "&Copy", "&Paste"); they act on the editor.
  QAction* CutAction() const { return m_cut; }
  QAction* CopyAction() const { return m_copy; }
  QAction* PasteAction() const { return m_paste; }
  // The context menu shown last (over the editor or the assembled-release view), else null.
  QMenu* ShownContextMenu() const { return m_shownMenu; }

  // Values as the project file keeps them.
  bool IsHtmlFormat() const;  // "HTML" chosen; otherwise the release is plain text
  TMessageFormat MessageFormat() const;
  // Restores the two format choices as a project holds them: both cleared, then "HTML" chosen
  // and applied when `html`, then "Plain Text" chosen and applied when `text`.
  void SetFormatChoices(bool html, bool text);
  TReleaseDateChoice ReleaseDateChoice() const;  // NoReleaseDate also when none is chosen
  // The three release choices as a project holds them: all cleared, then each set flag chosen.
  void SetReleaseChoices(bool immediate, bool specific, bool noDate);
  // The editor's content as the project keeps it (RTF; plain RTF in plain-text format), and back.
  QByteArray MessageRtf() const;
  void SetMessageRtf(const QByteArray& rtf);
  // "New": empties the subject, the headline and the editor.
  void ClearRelease();
  bool WordWrap() const;

  // The Blast step's read-only view of the assembled release. The page shows the assembled
  // release there, switches it with the editor and gives it the editor's context menu.
  void SetMessagePreview(QTextEdit* preview);
  QTextEdit* MessagePreview() const { return m_preview; }
  // The assembled release as AssemblePreview built it (paragraphs, rich or plain).
  QTextDocument* AssembledDocument() const { return m_assembled; }
  // Builds the assembled release from the page's fields and the given contact block and remove
  // notice, and shows it in the assembled-release view.
  void AssemblePreview(const TContactBlock& contact, TContactPosition position, bool includeNotice,
                       const QString& removeNotice);
  // The subject, content type and body lines a mailing sends (of the last assembled release).
  TReleaseMessage ReleaseMessage() const;

  // The text the toolbar acts on.
  TTextAttributes CurrentTextAttributes() const { return TTextAttributes(*m_myMessage); }
  // Refreshes the toolbar from the editor's caret or selection (under the update guard).
  void MyMessageSelectionChange();
  bool IsUpdatingToolbar() const { return m_updating; }

  // "Print Press Release" of the toolbar prints the editor's body with this; the button is
  // disabled until it is set.
  void SetPrintBody(std::function<void(const QTextDocument& body)> printBody);
  // The spell checker (not owned; may be null) that underlines misspelt words in red as the
  // user types and offers suggestions at the top of the editor's context menu. "Spell Checking"
  // walks the editor with it (without one, with a checker of the chosen dictionary made for
  // that run); a failing check ends silently.
  void SetSpellChecker(TSpellChecker* checker);
  TSpellChecker* SpellChecker() const { return m_checker; }
  TSpellHighlighter* SpellHighlighter() const { return m_highlighter; }

  // The toolbar's handlers (also called by tests).
  void FontNameChange(const QString& name);
  void FontSizeChange(int points);
  void ChooseColor(const QColor& color);  // invalid: the automatic colour

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void CreateFields();
  void CreateInsertField(QHBoxLayout* row);
  void CreateToolbar();
  void CreateEditor();
  void SetTabOrder();
  void ApplyMessageFormat(bool html);
  void ApplyWordWrap();
  void ShowAssembled();
  void ResetPreviewCaret();
  void MarkCurrentColor();
  void ShowContextMenu(QTextEdit* view, const QPoint& viewportPos);
  void RunSpellCheck();
  void StripFormatting(QTextDocument& document, bool undoable);

  QLineEdit* m_subject = nullptr;
  QLineEdit* m_headLine = nullptr;
  QRadioButton* m_htmlFormat = nullptr;
  QRadioButton* m_textFormat = nullptr;
  QButtonGroup* m_formatGroup = nullptr;
  QRadioButton* m_releaseImmediate = nullptr;
  QRadioButton* m_specificDate = nullptr;
  QRadioButton* m_noReleaseDate = nullptr;
  QButtonGroup* m_releaseGroup = nullptr;
  QDateEdit* m_releaseDate = nullptr;
  QTextEdit* m_myMessage = nullptr;
  TWebAddressLinks* m_links = nullptr;

  QToolBar* m_formatBar = nullptr;
  QComboBox* m_fontName = nullptr;
  QSpinBox* m_fontSize = nullptr;
  QToolButton* m_bold = nullptr;
  QToolButton* m_italic = nullptr;
  QToolButton* m_underline = nullptr;
  QToolButton* m_color = nullptr;
  QMenu* m_colorMenu = nullptr;
  QActionGroup* m_colorGroup = nullptr;
  QToolButton* m_leftAlign = nullptr;
  QToolButton* m_centerAlign = nullptr;
  QToolButton* m_rightAlign = nullptr;
  QButtonGroup* m_alignGroup = nullptr;
  QToolButton* m_print = nullptr;
  QToolButton* m_spell = nullptr;
  QToolButton* m_wrap = nullptr;
  QToolButton* m_insertField = nullptr;
  QMenu* m_insertFieldMenu = nullptr;
  QPointer<QWidget> m_fieldTarget;  // where a merge field goes: the text control focused last

  QAction* m_cut = nullptr;
  QAction* m_copy = nullptr;
  QAction* m_paste = nullptr;
  QPointer<QMenu> m_shownMenu;

  QPointer<QTextEdit> m_preview;
  QPointer<QTextDocument> m_previewOwnDocument;  // the view's document before it was set here
  QTextDocument* m_assembled = nullptr;
  QTextDocument* m_wrappedView = nullptr;  // plain text laid out at 76 characters, as sent

  bool m_updating = false;  // the toolbar update guard
  bool m_htmlApplied = true;
  std::function<void(const QTextDocument&)> m_printBody;
  QPointer<TSpellChecker> m_checker;
  TSpellHighlighter* m_highlighter = nullptr;
};

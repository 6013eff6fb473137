/*
 * Reads and changes an editor's character format. Reads go through Format (the typing format, or
 * the stored format of the selection's first character), and each getter falls back to the
 * document's default font for unset properties. Changes go through Merge, which merges a partial
 * format into the selection, else into the word at the caret and the typing format. Removing a
 * colour cannot be merged, so SetColor rewrites each coloured fragment with that property cleared.
 */
#include "compose/TextAttributes.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <cmath>
#include <vector>

namespace {

// Combining marks and underscores count as word characters, so an accented word or an identifier
// is one word.
bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_'); }

// The cursor over the text a change acts on: the selection, else the word the caret is in or
// touches (none when blanks or punctuation lie on both sides of the caret).
QTextCursor TargetCursor(const QTextEdit& editor) {
  QTextCursor cursor = editor.textCursor();
  if (cursor.hasSelection()) return cursor;
  const QTextBlock block = cursor.block();
  const QString text = block.text();
  const int caret = cursor.position() - block.position();
  // Example: in "a bc d" with the caret at offset 3, start goes back to 2 and end forward to 4,
  // targeting "bc"; with blanks on both sides both stay put and nothing is selected.
  int start = caret, end = caret;
  while (start > 0 && IsWordChar(text.at(start - 1))) --start;
  while (end < text.size() && IsWordChar(text.at(end))) ++end;
  cursor.setPosition(block.position() + start);
  cursor.setPosition(block.position() + end, QTextCursor::KeepAnchor);
  return cursor;
}

}  // namespace

QTextCharFormat TTextAttributes::Format() const {
  const QTextCursor caret = m_editor.textCursor();
  if (!caret.hasSelection()) return m_editor.currentCharFormat();
  // The first selected character: the format before the position just after it.
  QTextCursor first(m_editor.document());
  first.setPosition(caret.selectionStart());
  first.movePosition(QTextCursor::NextCharacter);
  return first.charFormat();
}

QString TTextAttributes::FontName() const {
  const QStringList families = Format().fontFamilies().toStringList();
  if (!families.isEmpty() && !families.first().isEmpty()) return families.first();
  return m_editor.document()->defaultFont().family();
}

int TTextAttributes::Size() const {
  const QTextCharFormat f = Format();
  // A point size of 0 or less counts as unset; std::lround rounds halves away from zero, so 10.5
  // reads as 11.
  const double points = f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0
                            ? f.fontPointSize()
                            : m_editor.document()->defaultFont().pointSizeF();
  return static_cast<int>(std::lround(points));
}

bool TTextAttributes::Bold() const {
  const QTextCharFormat f = Format();
  const int weight =
      f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() : m_editor.document()->defaultFont().weight();
  // DemiBold and heavier read as bold, so a Medium weight reads as not bold.
  return weight >= QFont::DemiBold;
}

bool TTextAttributes::Italic() const {
  const QTextCharFormat f = Format();
  return f.hasProperty(QTextFormat::FontItalic) ? f.fontItalic()
                                                : m_editor.document()->defaultFont().italic();
}

bool TTextAttributes::Underline() const {
  const QTextCharFormat f = Format();
  // An explicit underline style decides before the plain underline flag, and a spell-check wave
  // style reads as not underlined.
  if (f.hasProperty(QTextFormat::TextUnderlineStyle)) {
    const auto style = f.underlineStyle();
    return style != QTextCharFormat::NoUnderline && style != QTextCharFormat::SpellCheckUnderline;
  }
  return f.hasProperty(QTextFormat::FontUnderline) ? f.fontUnderline()
                                                   : m_editor.document()->defaultFont().underline();
}

QColor TTextAttributes::Color() const {
  const QTextCharFormat f = Format();
  // No colour property, or one without a brush, reads as the automatic colour.
  if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
    return f.foreground().color();
  return QColor();
}

Qt::Alignment TTextAttributes::ParagraphAlignment() const {
  // While the editor replaces its whole text the caret has no position yet.
  const int start = m_editor.textCursor().selectionStart();
  const QTextBlock block = m_editor.document()->findBlock(qMax(0, start));
  const Qt::Alignment a = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
  // Justify wins over centre and centre over right; anything else reads as left.
  if (a & Qt::AlignJustify) return Qt::AlignJustify;
  if (a & Qt::AlignHCenter) return Qt::AlignHCenter;
  if (a & (Qt::AlignRight | Qt::AlignTrailing)) return Qt::AlignRight;
  return Qt::AlignLeft;
}

void TTextAttributes::Merge(const QTextCharFormat& change) {
  // With no selection and no word at the caret the target selects nothing, and only the typing
  // format changes.
  QTextCursor target = TargetCursor(m_editor);
  if (target.hasSelection()) target.mergeCharFormat(change);
  if (!m_editor.textCursor().hasSelection()) m_editor.mergeCurrentCharFormat(change);
}

void TTextAttributes::SetFontName(const QString& name) {
  QTextCharFormat change;
  change.setFontFamilies({name});
  Merge(change);
}

void TTextAttributes::SetSize(int points) {
  QTextCharFormat change;
  // Example: 0 is applied as 1, and 2000 as 1638.
  change.setFontPointSize(qBound(1, points, kMaxPoints));
  Merge(change);
}

void TTextAttributes::SetBold(bool on) {
  QTextCharFormat change;
  change.setFontWeight(on ? QFont::Bold : QFont::Normal);
  Merge(change);
}

void TTextAttributes::SetItalic(bool on) {
  QTextCharFormat change;
  change.setFontItalic(on);
  Merge(change);
}

void TTextAttributes::SetUnderline(bool on) {
  QTextCharFormat change;
  change.setFontUnderline(on);
  Merge(change);
}

void TTextAttributes::SetColor(const QColor& color) {
  if (color.isValid()) {
    QTextCharFormat change;
    change.setForeground(color);
    Merge(change);
    return;
  }
  // Back to the automatic colour: the colour property is removed, not overwritten, so the text
  // follows the editor's own text colour again. One undo step for the whole range.
  QTextCursor target = TargetCursor(m_editor);
  if (target.hasSelection()) {
    const int start = target.selectionStart();
    const int end = target.selectionEnd();
    struct TRange {
      int from, to;
      QTextCharFormat format;
    };
    std::vector<TRange> ranges;
    QTextDocument* doc = m_editor.document();
    // Ranges are gathered before any change, because setting formats splits and joins fragments
    // under the walk; each is clipped to the target, so a fragment over 10..30 with a target of
    // 15..20 gives 15..20.
    for (QTextBlock block = doc->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int from = qMax(start, fragment.position());
        const int to = qMin(end, fragment.position() + fragment.length());
        QTextCharFormat format = fragment.charFormat();
        if (from >= to || !format.hasProperty(QTextFormat::ForegroundBrush)) continue;
        format.clearForeground();
        ranges.push_back({from, to, format});
      }
    }
    QTextCursor edit(doc);
    edit.beginEditBlock();
    for (const TRange& range : ranges) {
      edit.setPosition(range.from);
      edit.setPosition(range.to, QTextCursor::KeepAnchor);
      // setCharFormat replaces the whole format, so each fragment keeps every other property
      // through its copy.
      edit.setCharFormat(range.format);
    }
    edit.endEditBlock();
  }
  if (!m_editor.textCursor().hasSelection()) {
    // Replaced rather than merged, since a merge cannot remove a property.
    QTextCharFormat typing = m_editor.currentCharFormat();
    typing.clearForeground();
    m_editor.setCurrentCharFormat(typing);
  }
}

void TTextAttributes::SetParagraphAlignment(Qt::Alignment alignment) {
  QTextBlockFormat change;
  change.setAlignment(alignment);
  // The copy returned by textCursor still acts on the document; mergeBlockFormat reaches each
  // paragraph its selection touches.
  m_editor.textCursor().mergeBlockFormat(change);
}

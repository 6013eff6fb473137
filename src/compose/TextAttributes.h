// TTextAttributes: the text the Compose toolbar reads and formats (`CurrentTextAttributes`).
// With at least one character selected that is the selection, read at its first character.
// Without a selection it is read at the caret (the format the next typed character gets) and
// a change goes to the word at the caret and to the caret's typing format, so that what is typed
// next carries it too. Paragraph alignment acts on every paragraph the selection touches, or on
// the caret's paragraph. Properties the text does not set read as the document's default font.
#pragma once

#include <QColor>
#include <QString>
#include <QTextCharFormat>

class QTextEdit;

class TTextAttributes {
public:
  explicit TTextAttributes(QTextEdit& editor) : m_editor(editor) {}

  // The format as stored at the place read (unset properties stay unset).
  QTextCharFormat Format() const;

  QString FontName() const;
  int Size() const;  // points, rounded
  bool Bold() const;
  bool Italic() const;
  bool Underline() const;
  QColor Color() const;  // invalid: the automatic colour
  // The alignment of the first paragraph of the selection (Qt::AlignLeft when it sets none).
  Qt::Alignment ParagraphAlignment() const;

  void SetFontName(const QString& name);
  void SetSize(int points);  // kept within 1..kMaxPoints
  void SetBold(bool on);
  void SetItalic(bool on);
  void SetUnderline(bool on);
  void SetColor(const QColor& color);  // invalid: back to the automatic colour
  void SetParagraphAlignment(Qt::Alignment alignment);

  // The largest size applied; larger values are applied as this (the RTF of a release keeps
  // sizes in half points below 32768).
  static constexpr int kMaxPoints = 1638;

private:
  void Merge(const QTextCharFormat& change);
  QTextEdit& m_editor;
};

// TEditorTabKeys: a text editor that keeps Tab for itself (it types a tab character) still lets
// the keyboard leave it: Ctrl+Tab moves the focus on to the next control, Ctrl+Shift+Tab back to
// the previous one.
#pragma once

#include <QObject>

class QWidget;

class TEditorTabKeys : public QObject {
  Q_OBJECT
public:
  // For a QTextEdit or QPlainTextEdit; lives as long as the editor does.
  static void Install(QWidget* editor);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  explicit TEditorTabKeys(QWidget* editor);
};

#include "base/EditorTabKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// Sends a plain Tab (or Backtab) while the editor passes Tab on, so that the widget's own focus
// handling moves the focus as it would for any other control.
template <typename TEditor>
bool PassTab(QObject* watched, bool forward) {
  auto* editor = qobject_cast<TEditor*>(watched);
  if (!editor) return false;
  const bool keeps = !editor->tabChangesFocus();
  editor->setTabChangesFocus(true);
  QKeyEvent tab(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                forward ? Qt::NoModifier : Qt::ShiftModifier);
  QCoreApplication::sendEvent(editor, &tab);
  editor->setTabChangesFocus(!keeps);
  return true;
}

}  // namespace

TEditorTabKeys::TEditorTabKeys(QWidget* editor) : QObject(editor) { editor->installEventFilter(this); }

void TEditorTabKeys::Install(QWidget* editor) { new TEditorTabKeys(editor); }

bool TEditorTabKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (!(key->modifiers() & Qt::ControlModifier)) return false;
  if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) return false;
  const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
  return PassTab<QTextEdit>(watched, forward) || PassTab<QPlainTextEdit>(watched, forward);
}

/*
 * Lays out the release preview page: a bold caption and three picture buttons in one row, above a
 * read-only text preview that takes all remaining height. TabOrder lists the buttons first and the
 * preview last. An event filter on the preview swallows Return and Enter key presses.
 */
#include "app/BlastPage.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/PictureButton.h"
#include "base/FocusFrame.h"

TBlastPage::TBlastPage(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* caption = new QLabel(tr("Release Preview"), this);
  QFont bold = caption->font();
  bold.setBold(true);
  caption->setFont(bold);
  row->addWidget(caption);
  row->addStretch(1);
  m_send = new TPictureButton(TPicture::Send, QStringLiteral("btSend"), tr("Send"), this);
  m_printRelease = new TPictureButton(TPicture::PrintRelease, QStringLiteral("btPrintRelease"),
                                      tr("Print Press Release"), this);
  m_printLabels =
      new TPictureButton(TPicture::PrintLabels, QStringLiteral("btPrintLabels"), tr("Print Labels"), this);
  row->addWidget(m_send);
  row->addWidget(m_printRelease);
  row->addWidget(m_printLabels);
  layout->addLayout(row);

  m_preview = new QTextEdit(this);
  m_preview->setObjectName(QStringLiteral("MessagePreview"));
  m_preview->setReadOnly(true);
  // Tab moves the focus on instead of being typed, so the preview can sit last in TabOrder.
  m_preview->setTabChangesFocus(true);
  ShowFocusFrame(m_preview);  // a read-only text draws no caret
  m_preview->installEventFilter(this);
  layout->addWidget(m_preview, 1);
}

QList<QWidget*> TBlastPage::TabOrder() const { return {m_send, m_printRelease, m_printLabels, m_preview}; }

bool TBlastPage::eventFilter(QObject* watched, QEvent* event) {
  // The preview is read-only; Enter never inserts a line there.
  if (watched == m_preview && event->type() == QEvent::KeyPress) {
    const auto key = static_cast<QKeyEvent*>(event)->key();
    // Returning true consumes the key press before the editor sees it; every other event goes on
    // to the base filter.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return QWidget::eventFilter(watched, event);
}

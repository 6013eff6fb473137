// Step 4: the read-only preview of the assembled release with the send, print-release and
// print-labels picture buttons beside its caption.
#pragma once

#include <QWidget>

class QTextEdit;
class QToolButton;

class TBlastPage : public QWidget {
  Q_OBJECT
public:
  explicit TBlastPage(QWidget* parent = nullptr);

  QTextEdit* MessagePreview() const { return m_preview; }
  QToolButton* SendButton() const { return m_send; }
  QToolButton* PrintReleaseButton() const { return m_printRelease; }
  QToolButton* PrintLabelsButton() const { return m_printLabels; }
  // The controls in the order Tab visits them.
  QList<QWidget*> TabOrder() const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QTextEdit* m_preview;
  QToolButton* m_send;
  QToolButton* m_printRelease;
  QToolButton* m_printLabels;
};

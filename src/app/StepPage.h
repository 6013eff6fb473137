// One page of the four-step main window: a header with the step number, title and hint, a
// body that the step's own widgets fill, and the Back/Next picture buttons.
#pragma once

#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

struct TStepHeader {
  QString number;  // "Step 1 of 4"
  QString title;   // "Contact Information"
  QString hint;    // "Enter your company information here"
};

class TStepPage : public QWidget {
  Q_OBJECT
public:
  TStepPage(const TStepHeader& header, const QString& name, QWidget* parent = nullptr);

  QVBoxLayout* Body() const { return m_body; }
  QToolButton* BackButton() const { return m_back; }
  QToolButton* NextButton() const { return m_next; }
  const TStepHeader& Header() const { return m_header; }

  // Tab goes through the body's controls in this order, then to Back and Next.
  void SetTabOrder(const QList<QWidget*>& bodyControls);

private:
  TStepHeader m_header;
  QVBoxLayout* m_body;
  QToolButton* m_back;
  QToolButton* m_next;
};

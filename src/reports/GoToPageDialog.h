// TGoToPageDialog: "Go to Page Number", a number box limited to 1 ... page count.
#pragma once

#include <QDialog>

class QSpinBox;

class TGoToPageDialog final : public QDialog {
  Q_OBJECT
public:
  TGoToPageDialog(int current, int pageCount, QWidget* parent = nullptr);
  // The chosen page, 1-based.
  int Page() const;
  QSpinBox* PageNumber() const { return m_number; }

private:
  QSpinBox* m_number;
};

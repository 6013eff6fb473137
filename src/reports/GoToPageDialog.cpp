/*
 * Builds the page chooser: a number box limited to the report's pages above OK and Cancel buttons,
 * whose value Page() reads once the dialog has closed.
 */
#include "reports/GoToPageDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <algorithm>

TGoToPageDialog::TGoToPageDialog(int current, int pageCount, QWidget* parent)
    : QDialog(parent), m_number(new QSpinBox(this)) {
  setObjectName(QStringLiteral("GoToPageDialog"));
  setWindowTitle(QStringLiteral("Go to Page Number"));
  m_number->setObjectName(QStringLiteral("PageNumber"));
  // A page count of 0 or less still gives the range 1..1, so the box always holds a valid page; a
  // current page outside the range is clamped by the spin box.
  m_number->setRange(1, std::max(1, pageCount));
  m_number->setValue(current);
  // With the number selected, typing replaces it at once.
  m_number->selectAll();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QFormLayout(this);
  layout->addRow(QStringLiteral("Page number:"), m_number);
  layout->addRow(buttons);
}

int TGoToPageDialog::Page() const { return m_number->value(); }

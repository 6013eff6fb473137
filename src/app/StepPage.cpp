/*
 * Builds a step page: a fixed-height coloured banner above an expanding body. The banner holds the
 * number, title and hint on the left and Back and Next on the right. Body() hands the body layout
 * to the step's widgets, and SetTabOrder chains the given controls and then the two buttons.
 */
#include "app/StepPage.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/PictureButton.h"

TStepPage::TStepPage(const TStepHeader& header, const QString& name, QWidget* parent)
    : QWidget(parent), m_header(header) {
  setObjectName(name);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* banner = new QFrame(this);
  banner->setObjectName(QStringLiteral("Header"));
  banner->setAutoFillBackground(true);
  banner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  QPalette palette = banner->palette();
  palette.setColor(QPalette::Window, QColor(0x1f, 0x3b, 0x5c));
  palette.setColor(QPalette::WindowText, QColor(0xf7, 0xf3, 0xea));
  banner->setPalette(palette);
  auto* row = new QHBoxLayout(banner);
  row->setContentsMargins(10, 6, 10, 6);

  m_back = new TPictureButton(TPicture::Back, QStringLiteral("BackButton"), tr("Back"), banner, 32);
  // Next becomes Send only when the number text is exactly "Step 4 of 4". Any other wording keeps
  // Next, a translated one included.
  const bool isLast = header.number == QLatin1String("Step 4 of 4");
  m_next = new TPictureButton(isLast ? TPicture::Send : TPicture::Next, QStringLiteral("NextButton"),
                              isLast ? tr("Send") : tr("Next"), banner, 32);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  auto* number = new QLabel(header.number, banner);
  number->setObjectName(QStringLiteral("StepNumber"));
  auto* title = new QLabel(header.title, banner);
  title->setObjectName(QStringLiteral("StepTitle"));
  QFont big = title->font();
  // Five points above the label's default size, e.g. 9 becomes 14.
  big.setPointSize(big.pointSize() + 5);
  big.setBold(true);
  title->setFont(big);
  auto* hint = new QLabel(header.hint, banner);
  hint->setObjectName(QStringLiteral("StepHint"));
  texts->addWidget(number);
  texts->addWidget(title);
  texts->addWidget(hint);

  // Stretch 1 gives the texts all the spare width, so the buttons stay at the right edge.
  row->addLayout(texts, 1);
  row->addWidget(m_back);
  row->addWidget(m_next);
  outer->addWidget(banner);

  auto* body = new QWidget(this);
  body->setObjectName(QStringLiteral("Body"));
  body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  m_body = new QVBoxLayout(body);
  m_body->setContentsMargins(10, 8, 10, 8);
  // Stretch 1 here and the banner's Fixed vertical policy send all extra height to the body.
  outer->addWidget(body, 1);
}

void TStepPage::SetTabOrder(const QList<QWidget*>& bodyControls) {
  QList<QWidget*> chain = bodyControls;
  chain << m_back << m_next;
  // Each widget is linked to the one before it. For body controls A and B the chain is A, B, Back,
  // Next, and an empty list still links Back to Next.
  for (int i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

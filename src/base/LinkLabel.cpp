#include "base/LinkLabel.h"

#include <QFocusEvent>

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::RichText);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                          Qt::LinksAccessibleByKeyboard);
  connect(this, &QLabel::linkActivated, this, [this] { emit AddressActivated(m_address); });
  SetAddress(QString());
}

void TLinkLabel::SetAddress(const QString& address) {
  m_address = address;
  setText(address.isEmpty() ? QString()
                            : QStringLiteral("<a href=\"#\">%1</a>").arg(address.toHtmlEscaped()));
  setFocusPolicy(address.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
}

void TLinkLabel::focusInEvent(QFocusEvent* event) {
  QLabel::focusInEvent(event);
  // A label takes Tab's focus without a link chosen and needs another Tab to reach its link:
  // choose the link on arrival instead, so one stop shows it and Enter opens it.
  const bool byTab = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  if (byTab && !m_address.isEmpty() && selectedText().isEmpty())
    QLabel::focusNextPrevChild(event->reason() == Qt::TabFocusReason);
}

// TLinkLabel: a value shown as a link that opens an address: by a click, or by Enter once Tab
// has reached it. Tab stops on it once, with the link shown focused at once; while it shows no
// address it is no stop for Tab at all.
#pragma once

#include <QLabel>

class TLinkLabel : public QLabel {
  Q_OBJECT
public:
  explicit TLinkLabel(QWidget* parent = nullptr);

  // Shows `address` as the link's text; an empty address empties the label.
  void SetAddress(const QString& address);
  QString Address() const { return m_address; }

signals:
  void AddressActivated(const QString& address);

protected:
  void focusInEvent(QFocusEvent* event) override;

private:
  QString m_address;
};

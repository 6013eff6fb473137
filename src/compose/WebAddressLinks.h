// Web addresses in the release editor: addresses beginning with "http://", "https://" or
// "www." are shown as links (blue, underlined, a pointing hand over them) and a left click on
// one hands it to the system's default handler (OpenWebAddress). The marks are drawn over the
// visible paragraphs only, so a long release costs no more than a short one; they are not part
// of the text and never reach the saved release.
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

class QTextEdit;
class QTimer;

struct TWebAddressSpan {
  int Start = 0;  // index in the text
  int Length = 0;
  bool operator==(const TWebAddressSpan&) const = default;
};

// The web addresses in one paragraph's text. An address runs to the next blank, quote or angle
// bracket; punctuation that ends a sentence (".,;:!?" and closing brackets or quotes) is not
// part of it.
QList<TWebAddressSpan> FindWebAddresses(const QString& text);

class TWebAddressLinks : public QObject {
  Q_OBJECT
public:
  explicit TWebAddressLinks(QTextEdit* editor);

  // The address under a point of the editor's viewport; empty when there is none.
  QString AddressAt(const QPoint& viewportPos) const;
  // Marks the addresses of the visible paragraphs now (otherwise done after each change).
  void RefreshMarks();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ScheduleRefresh();

  QTextEdit* m_editor;
  QTimer* m_refresh;
  QString m_pressedAddress;
  QPoint m_pressPos;
  int m_firstVisible = 0;  // block number of the first visible paragraph at the last refresh
};

/*
 * Finds web addresses in paragraph text and shows them as links in a QTextEdit. Text changes,
 * scrolling and viewport resizes start a zero-delay single-shot timer, and on it RefreshMarks lays
 * link formats as extra selections over the addresses in view. An event filter on the viewport
 * shows a hand over an address and, when a plain left press and its release fall on the same
 * address without a drag, passes it to OpenWebAddress.
 */
#include "compose/WebAddressLinks.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include "base/Links.h"

namespace {

const QRegularExpression& AddressPattern() {
  static const QRegularExpression pattern(
      QStringLiteral("(?:\\bhttps?://|\\bwww\\.)[^\\s<>\"]+"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

bool IsTrailingPunctuation(QChar c) {
  // The two code points are the right single and right double curly quotes.
  return QStringLiteral(".,;:!?)]}'").contains(c) || c == QChar(0x2019) || c == QChar(0x201D);
}

// The document position under a viewport point, or -1 when the point is not over text.
int PositionAt(const QTextEdit& editor, const QPoint& viewportPos) {
  const QPoint offset(editor.horizontalScrollBar()->value(), editor.verticalScrollBar()->value());
  // The hit test works in document coordinates, so the scroll offsets are added; ExactHit gives -1
  // beside the text.
  return editor.document()->documentLayout()->hitTest(viewportPos + offset, Qt::ExactHit);
}

}  // namespace

QList<TWebAddressSpan> FindWebAddresses(const QString& text) {
  QList<TWebAddressSpan> spans;
  auto it = AddressPattern().globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    int length = static_cast<int>(match.capturedLength());
    const int start = static_cast<int>(match.capturedStart());
    while (length > 0 && IsTrailingPunctuation(text.at(start + length - 1))) --length;
    // "www." or "http://" alone is no address.
    const QString address = text.mid(start, length);
    const int prefix = address.startsWith(QLatin1String("www."), Qt::CaseInsensitive)
                           ? 4
                           : static_cast<int>(address.indexOf(QLatin1String("//"))) + 2;
    if (length > prefix) spans.append({start, length});
  }
  return spans;
}

TWebAddressLinks::TWebAddressLinks(QTextEdit* editor)
    : QObject(editor), m_editor(editor), m_refresh(new QTimer(this)) {
  m_refresh->setSingleShot(true);
  m_refresh->setInterval(0);
  connect(m_refresh, &QTimer::timeout, this, &TWebAddressLinks::RefreshMarks);
  connect(editor, &QTextEdit::textChanged, this, &TWebAddressLinks::ScheduleRefresh);
  connect(editor->verticalScrollBar(), &QScrollBar::valueChanged, this, &TWebAddressLinks::ScheduleRefresh);
  connect(editor->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TWebAddressLinks::ScheduleRefresh);
  editor->viewport()->installEventFilter(this);
  editor->viewport()->setMouseTracking(true);
  ScheduleRefresh();
}

void TWebAddressLinks::ScheduleRefresh() {
  // A running timer is left alone, so many changes in one turn of the event loop give one refresh.
  if (!m_refresh->isActive()) m_refresh->start();
}

QString TWebAddressLinks::AddressAt(const QPoint& viewportPos) const {
  const int position = PositionAt(*m_editor, viewportPos);
  if (position < 0) return QString();
  const QTextBlock block = m_editor->document()->findBlock(position);
  const QString text = block.text();
  const int inBlock = position - block.position();
  for (const TWebAddressSpan& span : FindWebAddresses(text))
    if (inBlock >= span.Start && inBlock <= span.Start + span.Length)
      return text.mid(span.Start, span.Length);
  return QString();
}

void TWebAddressLinks::RefreshMarks() {
  // Stopping the timer keeps a direct call from being followed by a queued one.
  m_refresh->stop();
  QList<QTextEdit::ExtraSelection> marks;
  // The paragraphs whose boxes meet the viewport, in document coordinates.
  const double top = m_editor->verticalScrollBar()->value();
  const double bottom = top + m_editor->viewport()->height();
  // The first visible paragraph, found from the one of the last refresh (the view seldom moves
  // far between two); the boxes are exact, unlike a hit test while the view still lays out.
  QTextDocument* doc = m_editor->document();
  QAbstractTextDocumentLayout* layout = doc->documentLayout();
  // Clamped because paragraphs may have been removed; the walks go up while the paragraph starts
  // below the view's top and down while it ends above it.
  QTextBlock block = doc->findBlockByNumber(qBound(0, m_firstVisible, doc->blockCount() - 1));
  while (block.previous().isValid() && layout->blockBoundingRect(block).top() > top) block = block.previous();
  while (block.next().isValid() && layout->blockBoundingRect(block).bottom() < top) block = block.next();
  m_firstVisible = block.blockNumber();
  QTextCharFormat link;
  link.setForeground(m_editor->palette().color(QPalette::Link));
  link.setFontUnderline(true);
  for (; block.isValid(); block = block.next()) {
    const QRectF box = layout->blockBoundingRect(block);
    if (box.top() > bottom) break;
    if (box.bottom() < top) continue;
    for (const TWebAddressSpan& span : FindWebAddresses(block.text())) {
      QTextEdit::ExtraSelection mark;
      mark.cursor = QTextCursor(block);
      mark.cursor.setPosition(block.position() + span.Start);
      mark.cursor.setPosition(block.position() + span.Start + span.Length, QTextCursor::KeepAnchor);
      mark.format = link;
      marks.append(mark);
    }
  }
  // This replaces the editor's whole list of extra selections.
  m_editor->setExtraSelections(marks);
}

bool TWebAddressLinks::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_editor->viewport()) return false;
  switch (event->type()) {
    case QEvent::MouseMove: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // Only with no button held, so a drag that selects text keeps the cursor shape.
      if (mouse->buttons() == Qt::NoButton) {
        const bool over = !AddressAt(mouse->position().toPoint()).isEmpty();
        m_editor->viewport()->setCursor(over ? Qt::PointingHandCursor : Qt::IBeamCursor);
      }
      break;
    }
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      m_pressedAddress.clear();
      // Only a plain left press records an address, so the release of any other press opens
      // nothing.
      if (mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::NoModifier) {
        m_pressPos = mouse->position().toPoint();
        m_pressedAddress = AddressAt(m_pressPos);
      }
      break;
    }
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // A click, not the end of a drag that selected text.
      const QString address = m_pressedAddress;
      m_pressedAddress.clear();
      if (mouse->button() == Qt::LeftButton && !address.isEmpty() &&
          (mouse->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance() &&
          AddressAt(mouse->position().toPoint()) == address)
        OpenWebAddress(address);
      break;
    }
    case QEvent::Resize: ScheduleRefresh(); break;
    default: break;
  }
  // Always false, so the editor still gets each event for the caret and selection.
  return false;
}

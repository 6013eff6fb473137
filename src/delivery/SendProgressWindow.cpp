/*
 * Runs the modal progress dialog that delivery windows build on. Subclasses start and stop the
 * sending, mark recipients with BlankPending and RestorePending, record each result with Record,
 * and call Finish at the end. Display changes are batched by a single-shot timer, so a burst of
 * results produces a single update of the bar, the status line and the list. The pending list is
 * held by reference. The button is the only way out: before Finish it stops and rejects, after
 * Finish it accepts.
 */
#include "delivery/SendProgressWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "base/Spinner.h"

namespace {

QLabel* BoldLabel(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace

TSendProgressWindow::TSendProgressWindow(TRecipientList& pending, int total, const QString& stopCaption,
                                         const QString& doneCaption, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_pending(pending),
      m_stopCaption(stopCaption),
      m_doneCaption(doneCaption),
      m_total(total) {
  setObjectName(QStringLiteral("SendForm"));
  setWindowTitle(tr("Send Press Release"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  m_label = BoldLabel(tr("Sending Press Release..."), "SendLabel", this);
  m_spinner = new TSpinner(this);
  top->addWidget(m_label, 1);
  top->addWidget(m_spinner);
  layout->addLayout(top);
  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("SendProgress"));
  layout->addWidget(m_progress);
  m_status = BoldLabel(QString(), "SendStatus", this);
  layout->addWidget(m_status);
  m_results = new QListWidget(this);
  m_results->setObjectName(QStringLiteral("SendResults"));
  layout->addWidget(m_results, 1);
  m_button = new QPushButton(tr("&Stop"), this);
  m_button->setObjectName(QStringLiteral("SendButton"));
  m_button->setDefault(true);
  layout->addWidget(m_button, 0, Qt::AlignHCenter);
  connect(m_button, &QPushButton::clicked, this, &TSendProgressWindow::ButtonClicked);
  m_displayTimer = new QTimer(this);
  m_displayTimer->setSingleShot(true);
  m_displayTimer->setInterval(kDisplayMs);
  connect(m_displayTimer, &QTimer::timeout, this, &TSendProgressWindow::ShowNow);
  resize(520, 380);
}

TSendProgressWindow::~TSendProgressWindow() {
  // The override cursor is restored here too, so destroying the window mid-run does not leave the
  // application busy.
  if (m_busyCursor) QApplication::restoreOverrideCursor();
}

QString TSendProgressWindow::StatusLine() const { return m_statusText; }
QString TSendProgressWindow::Label() const { return m_label->text(); }

void TSendProgressWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The show event can arrive more than once, but sending is started only once.
  if (m_started) return;
  m_started = true;
  // A moment after the window shows, so it paints before the first recipient goes out.
  QTimer::singleShot(0, this, [this] {
    // If the window was left before this timer fired, nothing starts.
    if (m_closed) return;
    m_spinner->Start();
    m_button->setText(m_stopCaption);
    m_progress->setRange(0, m_total);
    m_progress->setValue(0);
    m_results->clear();
    m_label->setText(tr("Sending Press Release..."));
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_busyCursor = true;
    StartSending();
  });
}

void TSendProgressWindow::UpdateDisplay() {
  if (m_recorded > m_total) m_recorded = m_total;
  // The text shows the next message number: with 2 of 5 recorded it reads "Sending Message 3 of
  // 5".
  m_statusText = tr("Sending Message %1 of %2").arg(m_recorded + 1).arg(m_total);
  ScheduleDisplay();
}

void TSendProgressWindow::SetStatus(const QString& text) {
  m_statusText = text;
  ScheduleDisplay();
}

void TSendProgressWindow::ScheduleDisplay() {
  // The timer starts only when it is idle, so any number of calls within kDisplayMs lead to one
  // ShowNow.
  if (!m_displayTimer->isActive()) m_displayTimer->start();
}

void TSendProgressWindow::ShowNow() {
  m_displayTimer->stop();
  m_progress->setValue(std::min(m_recorded, m_total));
  m_status->setText(m_statusText);
  if (m_newLines.empty()) return;
  QListWidgetItem* item = nullptr;
  // The m_lines map ties each recipient index to its row, so a second line for the same index
  // replaces that row's text instead of adding a new row.
  for (const auto& [index, text] : m_newLines) {
    const auto line = m_lines.find(index);
    if (line != m_lines.end()) {
      item = m_results->item(line->second);
      // The stored size hint is cleared so that the measurement below sees the new text.
      item->setData(Qt::SizeHintRole, QVariant());
      item->setText(text);
    } else {
      m_results->addItem(text);
      item = m_results->item(m_results->count() - 1);
      m_lines[index] = m_results->count() - 1;
    }
    // The line's size is measured once and kept with it: the list lays out all its lines again
    // whenever one is added, and measuring every text each time grew with the square of the
    // lines.
    item->setData(Qt::SizeHintRole, m_results->sizeHintForIndex(m_results->indexFromItem(item)));
  }
  m_newLines.clear();
  // The last item written becomes current, which scrolls it into view.
  m_results->setCurrentItem(item);
}

void TSendProgressWindow::BlankPending(int index) {
  // The entry is blanked rather than removed, so every index stays valid until Leave.
  if (index >= 0 && index < m_pending.size()) m_pending[index].address.clear();
}

void TSendProgressWindow::RestorePending(int index, const TRecipient& recipient) {
  if (index >= 0 && index < m_pending.size()) m_pending[index] = recipient;
}

void TSendProgressWindow::ShowLine(int index, const QString& text) {
  m_newLines.emplace_back(index, text);
  ScheduleDisplay();
}

void TSendProgressWindow::Record(int index, const QString& address, int tag, const QString& status) {
  // Every call counts, including repeated calls for the same index, and UpdateDisplay caps the
  // total.
  ++m_recorded;
  if (OnRecord) OnRecord(tag, status, QDateTime::currentDateTime());
  ShowLine(index, address + QStringLiteral(" - ") + status);
}

void TSendProgressWindow::Finish() {
  m_finished = true;
  // Once the window has been left, Finish only marks the run finished.
  if (m_closed) return;
  ShowNow();
  if (m_busyCursor) QApplication::restoreOverrideCursor();
  m_busyCursor = false;
  m_button->setText(m_doneCaption);
  m_statusText = tr("Completed...");
  m_status->setText(m_statusText);
  m_spinner->Stop();
}

void TSendProgressWindow::ButtonClicked() {
  if (m_finished) {
    Leave(QDialog::Accepted);
    return;
  }
  // The stop flag is set before StopSending, so results that arrive afterwards can see it through
  // Stopping().
  m_stopping = true;
  m_label->setText(tr("Cancelling....Please wait."));
  StopSending();
  Leave(QDialog::Rejected);
}

void TSendProgressWindow::Leave(int result) {
  // Leave acts only once, even if it is reached again.
  if (m_closed) return;
  m_closed = true;
  if (m_busyCursor) QApplication::restoreOverrideCursor();
  m_busyCursor = false;
  m_displayTimer->stop();
  m_newLines.clear();
  m_results->clear();
  m_lines.clear();
  m_spinner->Stop();
  BeforeLeaving();
  // This removes every entry that was blanked when taken and never restored. The project is saved
  // after that.
  m_pending.removeIf([](const TRecipient& r) { return r.address.isEmpty(); });
  if (OnSaveProject) OnSaveProject();
  done(result);
}

void TSendProgressWindow::keyPressEvent(QKeyEvent* event) {
  // Left to QDialog, Escape would reject the dialog while sending is still under way.
  if (event->key() == Qt::Key_Escape) return;  // only the button leaves the window
  QDialog::keyPressEvent(event);
}

void TSendProgressWindow::closeEvent(QCloseEvent* event) {
  // Closing from outside is ignored until Leave has set m_closed; done() then closes the dialog.
  if (!m_closed) event->ignore();
}

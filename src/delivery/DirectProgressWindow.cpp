#include "delivery/DirectProgressWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "base/Spinner.h"
#include "delivery/DeliveryEngine.h"
#include "delivery/DeliveryStatus.h"

namespace {

QString Latin1(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}
std::string Bytes(const QString& text) { return text.toLatin1().toStdString(); }

QLabel* BoldLabel(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace

QString TDirectProgressWindow::StatusText(int code) {
  return QString::fromStdString(DeliveryStatusText(code));
}

TDirectProgressWindow::TDirectProgressWindow(const TRecipientList& recipients, TRecipientList& pending,
                                             const TDirectDeliverySettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_pending(pending),
      m_engine(std::make_unique<TSmtpRelayServer>()) {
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
  connect(m_button, &QPushButton::clicked, this, &TDirectProgressWindow::ButtonClicked);
  resize(520, 380);

  TSmtpRelayServer& e = *m_engine;
  e.SetDns(settings.dns);
  e.SetConnections(settings.connections);
  e.SetTimeOut(settings.timeOutSeconds);
  e.SetFrom(Bytes(settings.returnAddress.trimmed()));
  e.SetHeaderFrom("<" + Bytes(settings.returnAddress) + ">");
  e.SetSubject(Bytes(settings.subject));
  e.SetContentType(settings.contentType);
  e.SetBody(settings.body);
  if (settings.messageSource) e.SetMessageSource(settings.messageSource);
  if (!settings.retryDelays.empty()) e.SetRetryDelays(settings.retryDelays);
  std::vector<TDeliveryRecipient> list;
  list.reserve(std::size_t(recipients.size()));
  for (const TRecipient& r : recipients) list.push_back({Bytes(r.address), r.treeIndex});
  e.SetRecipients(std::move(list));

  e.OnGetData = [this](TSmtpRelayServer*, int index, std::string&, std::string&, std::vector<std::string>&) {
    Taken(index);
  };
  e.OnEMailProcessed = [this](TSmtpRelayServer*, int index, int code) { Processed(index, code); };
  e.OnDeferred = [this](TSmtpRelayServer*, int index, int code, const QDateTime& next) {
    Deferred(index, code, next);
  };
  e.OnFinished = [this](TSmtpRelayServer*, bool) { Finished(); };
}

TDirectProgressWindow::~TDirectProgressWindow() {
  m_engine->OnGetData = nullptr;
  m_engine->OnEMailProcessed = nullptr;
  m_engine->OnDeferred = nullptr;
  m_engine->OnFinished = nullptr;
  if (m_started && !m_closed) QApplication::restoreOverrideCursor();
}

int TDirectProgressWindow::exec() { return QDialog::exec(); }

QString TDirectProgressWindow::StatusLine() const { return m_status->text(); }
QString TDirectProgressWindow::Label() const { return m_label->text(); }
bool TDirectProgressWindow::IsSending() const { return m_started && !m_finished && !m_closed; }

void TDirectProgressWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (m_started) return;
  m_started = true;
  QTimer::singleShot(0, this, &TDirectProgressWindow::StartSending);
}

void TDirectProgressWindow::StartSending() {
  if (m_closed) return;
  m_stopping = false;
  m_spinner->Start();
  m_button->setText(tr("Stop"));
  m_total = int(m_engine->Recipients().size());
  m_progress->setRange(0, m_total);
  m_progress->setValue(0);
  m_inFlight = 0;
  m_recorded = 0;
  UpdateDisplay();
  m_label->setText(tr("Sending Press Release..."));
  m_results->clear();
  QApplication::setOverrideCursor(Qt::BusyCursor);
  try {
    m_engine->Start();
  } catch (const std::exception& error) {
    // Nothing was handed to a worker: say why, and leave the pending list as it is.
    m_status->setText(tr("Sending could not start: %1").arg(QString::fromLatin1(error.what())));
  }
}

void TDirectProgressWindow::UpdateDisplay() {
  if (m_recorded > m_total) m_recorded = m_total;
  m_progress->setValue(m_recorded);
  if (m_inFlight == 0 && !m_deferredRows.empty()) {
    QDateTime next;
    for (const TDeferredRecipient& d : m_engine->Deferred())
      if (!next.isValid() || d.nextTry < next) next = d.nextTry;
    m_status->setText(tr("Waiting to try %1 deferred recipients again at %2")
                          .arg(m_deferredRows.size())
                          .arg(QLocale::system().toString(next.time(), QLocale::ShortFormat)));
    return;
  }
  m_status->setText(tr("Sending Message %1 of %2").arg(m_recorded + 1).arg(m_total));
}

QString TDirectProgressWindow::Address(int index) const {
  const auto& list = m_engine->Recipients();
  return index >= 0 && std::size_t(index) < list.size() ? Latin1(list[std::size_t(index)].address) : QString();
}

// One line per recipient: a deferred recipient's line is rewritten by its later results.
void TDirectProgressWindow::ShowLine(int index, const QString& text) {
  const auto row = m_deferredRows.find(index);
  QListWidgetItem* item = nullptr;
  if (row != m_deferredRows.end()) {
    item = m_results->item(row->second);
    item->setText(text);
  } else {
    m_results->addItem(text);
    item = m_results->item(m_results->count() - 1);
  }
  m_results->setCurrentItem(item);
}

void TDirectProgressWindow::Taken(int index) {
  ++m_inFlight;
  UpdateDisplay();
  if (index >= 0 && index < m_pending.size()) m_pending[index].address.clear();
}

void TDirectProgressWindow::Processed(int index, int code) {
  if (m_stopping) return;
  const QString address = Address(index);
  const QString status = StatusText(code);
  if (address != QLatin1String(FailedMarker)) {
    ++m_recorded;
    if (OnRecord) OnRecord(m_engine->Recipients()[std::size_t(index)].tag, status, QDateTime::currentDateTime());
    ShowLine(index, address + QStringLiteral(" - ") + status);
  }
  m_deferredRows.erase(index);
  if (code != 0) m_engine->SetRecipientAddress(index, FailedMarker);
  if (m_inFlight > 0) --m_inFlight;
  UpdateDisplay();
}

void TDirectProgressWindow::Deferred(int index, int code, const QDateTime& nextTry) {
  if (m_stopping) return;
  const QString text = tr("%1 - Deferred: %2 (next try at %3)")
                           .arg(Address(index), StatusText(code),
                                QLocale::system().toString(nextTry.time(), QLocale::ShortFormat));
  ShowLine(index, text);
  if (!m_deferredRows.count(index)) m_deferredRows[index] = m_results->currentRow();
  if (m_inFlight > 0) --m_inFlight;
  UpdateDisplay();
}

void TDirectProgressWindow::Finished() {
  m_finished = true;
  if (m_closed) return;
  QApplication::restoreOverrideCursor();
  m_button->setText(tr("View Report"));
  m_status->setText(tr("Completed..."));
  m_spinner->Stop();
}

void TDirectProgressWindow::ButtonClicked() {
  if (m_finished) {
    Leave(QDialog::Accepted);
    return;
  }
  m_stopping = true;
  m_engine->Stop();
  m_label->setText(tr("Cancelling....Please wait."));
  Leave(QDialog::Rejected);
}

void TDirectProgressWindow::Leave(int result) {
  if (m_closed) return;
  m_closed = true;
  if (!m_finished) QApplication::restoreOverrideCursor();
  m_results->clear();
  m_spinner->Stop();
  // Recipients still owed a delivery go back into the pending list at their places.
  for (const TDeferredRecipient& d : m_engine->Deferred())
    if (d.index >= 0 && d.index < m_pending.size()) m_pending[d.index] = {Latin1(d.address), d.tag};
  m_pending.removeIf([](const TRecipient& r) { return r.address.isEmpty(); });
  if (OnSaveProject) OnSaveProject();
  done(result);
}

void TDirectProgressWindow::keyPressEvent(QKeyEvent* event) {
  // Only the button leaves the window.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

void TDirectProgressWindow::closeEvent(QCloseEvent* event) {
  if (!m_closed) event->ignore();
}

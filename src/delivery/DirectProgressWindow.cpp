/*
 * Connects the direct-delivery engine to a send-progress window. ConfigureDirectDelivery copies
 * the settings and recipients into the engine, and the constructor routes the engine's taken,
 * processed, deferred and finished callbacks to the window's methods; the destructor clears them
 * before the engine is destroyed with the window. The window counts recipients in flight and
 * deferred, records each final status in the report, marks failed addresses with FailedMarker, and
 * shows when deferred recipients are due again.
 */
#include "delivery/DirectProgressWindow.h"

#include <QLocale>

#include "delivery/DeliveryEngine.h"
#include "delivery/DeliveryStatus.h"

namespace {

// Text and bytes convert one character per byte in Latin-1, so a character outside Latin-1 does
// not come through Bytes unchanged.
QString Latin1(const std::string& bytes) { return QString::fromLatin1(bytes.data(), qsizetype(bytes.size())); }
std::string Bytes(const QString& text) { return text.toLatin1().toStdString(); }
QString Status(int code) { return QString::fromStdString(DeliveryStatusText(code)); }
QString TimeText(const QDateTime& when) { return QLocale::system().toString(when.time(), QLocale::ShortFormat); }

}  // namespace

void ConfigureDirectDelivery(TSmtpRelayServer& e, const TDirectDeliverySettings& settings,
                             const TRecipientList& recipients) {
  e.SetDns(settings.dns);
  e.SetConnections(settings.connections);
  e.SetTimeOut(settings.timeOutSeconds);
  // The envelope sender is trimmed, while the header From is the address as entered, wrapped in
  // angle brackets.
  e.SetFrom(Bytes(settings.returnAddress.trimmed()));
  e.SetHeaderFrom("<" + Bytes(settings.returnAddress) + ">");
  e.SetSubject(Bytes(settings.subject));
  e.SetContentType(settings.contentType);
  e.SetBody(settings.body);
  // A null message source or an empty retry list leaves the engine's setting as it is.
  if (settings.messageSource) e.SetMessageSource(settings.messageSource);
  if (!settings.retryDelays.empty()) e.SetRetryDelays(settings.retryDelays);
  std::vector<TDeliveryRecipient> list;
  list.reserve(std::size_t(recipients.size()));
  // The tree index travels as the recipient's tag, which Processed hands to Record.
  for (const TRecipient& r : recipients) list.push_back({Bytes(r.address), r.treeIndex});
  e.SetRecipients(std::move(list));
}

TDirectProgressWindow::TDirectProgressWindow(const TRecipientList& recipients, TRecipientList& pending,
                                             const TDirectDeliverySettings& settings, QWidget* parent)
    : TSendProgressWindow(pending, int(recipients.size()), tr("Stop"), tr("View Report"), parent),
      m_engine(std::make_unique<TSmtpRelayServer>()) {
  TSmtpRelayServer& e = *m_engine;
  ConfigureDirectDelivery(e, settings, recipients);

  // Only counts the recipient as taken and blanks its pending line; To, subject and body stay as
  // the engine has them.
  e.OnGetData = [this](TSmtpRelayServer*, int index, std::string&, std::string&, std::vector<std::string>&) {
    Taken(index);
  };
  e.OnEMailProcessed = [this](TSmtpRelayServer*, int index, int code) { Processed(index, code); };
  e.OnDeferred = [this](TSmtpRelayServer*, int index, int code, const QDateTime& next) {
    Deferred(index, code, next);
  };
  e.OnFinished = [this](TSmtpRelayServer*, bool) { Finish(); };
}

TDirectProgressWindow::~TDirectProgressWindow() {
  m_engine->OnGetData = nullptr;
  m_engine->OnEMailProcessed = nullptr;
  m_engine->OnDeferred = nullptr;
  m_engine->OnFinished = nullptr;
}

void TDirectProgressWindow::StartSending() {
  m_inFlight = 0;
  UpdateDisplay();
  try {
    m_engine->Start();
  } catch (const std::exception& error) {
    // Nothing was handed to a worker: say why; the pending list stays as it is.
    SetStatus(tr("Sending could not start: %1").arg(QString::fromLatin1(error.what())));
  }
}

void TDirectProgressWindow::StopSending() {
  m_engine->Stop();
}

QString TDirectProgressWindow::Address(int index) const {
  const auto& list = m_engine->Recipients();
  // An index outside the list gives an empty address.
  return index >= 0 && std::size_t(index) < list.size() ? Latin1(list[std::size_t(index)].address) : QString();
}

void TDirectProgressWindow::ShowWaiting() {
  QDateTime next;
  // Finds the earliest next try among deferred recipients not being retried now; with none, the
  // status line stays unchanged.
  for (const TDeferredRecipient& d : m_engine->Deferred())
    if (!d.retrying && (!next.isValid() || d.nextTry < next)) next = d.nextTry;
  if (next.isValid())
    SetStatus(tr("Waiting to try %1 deferred recipients again at %2").arg(m_deferred).arg(TimeText(next)));
}

void TDirectProgressWindow::Taken(int index) {
  ++m_inFlight;
  UpdateDisplay();
  BlankPending(index);
}

void TDirectProgressWindow::Processed(int index, int code) {
  // Reports that arrive while stopping are dropped.
  if (Stopping()) return;
  const QString address = Address(index);
  // A recipient whose address is already FailedMarker is not recorded again.
  if (address != QLatin1String(FailedMarker))
    Record(index, address, m_engine->Recipients()[std::size_t(index)].tag, Status(code));
  // Any nonzero code marks the address: code 550 records "Failed: Mailbox unavailable", then the
  // address becomes FailedMarker.
  if (code != 0) m_engine->SetRecipientAddress(index, FailedMarker);
  // The guard keeps the in-flight count from going below zero.
  if (m_inFlight > 0) --m_inFlight;
  m_deferred = int(m_engine->Deferred().size());
  UpdateDisplay();
  // The waiting time is shown only when no recipient is in flight and some are deferred.
  if (m_inFlight == 0 && m_deferred > 0) ShowWaiting();
}

void TDirectProgressWindow::Deferred(int index, int code, const QDateTime& nextTry) {
  if (Stopping()) return;
  // A deferral shows a line but writes nothing to the report.
  ShowLine(index, tr("%1 - Deferred: %2 (next try at %3)").arg(Address(index), Status(code), TimeText(nextTry)));
  if (m_inFlight > 0) --m_inFlight;
  m_deferred = int(m_engine->Deferred().size());
  UpdateDisplay();
  if (m_inFlight == 0) ShowWaiting();
}

void TDirectProgressWindow::BeforeLeaving() {
  // Recipients still owed a delivery go back into the pending list at their places.
  for (const TDeferredRecipient& d : m_engine->Deferred()) RestorePending(d.index, {Latin1(d.address), d.tag});
}

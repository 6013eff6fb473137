/*
 * Connects relay delivery to the send progress dialog. The senders get the server settings and the
 * recipients, and their queued signals drive the window: RecipientTaken blanks the pending entry,
 * RecipientDone records the result and restores the entry when a later try may pass, and Finished
 * ends the display.
 */
#include "delivery/RelayProgressWindow.h"

#include "delivery/RelayRecipients.h"

void ConfigureRelayDelivery(TRelaySenders& senders, const TRelayDeliverySettings& settings,
                            const TRecipientList& recipients) {
  senders.SetSettings(settings.server);
  senders.SetConnections(settings.connections);
  senders.SetFrom(settings.from);
  senders.SetRecipients(RelayRecipientsOf(recipients));
  senders.SetMessageFunction(settings.message);
}

TRelayProgressWindow::TRelayProgressWindow(const TRecipientList& recipients, TRecipientList& pending,
                                           const TRelayDeliverySettings& settings, QWidget* parent)
    : TSendProgressWindow(pending, int(recipients.size()), tr("&Stop"), tr("&View Report"), parent),
      m_recipients(recipients),
      m_senders(std::make_unique<TRelaySenders>()) {
  ConfigureRelayDelivery(*m_senders, settings, recipients);
  // A taken recipient is blanked at once; only a temporary result restores it, so an entry that
  // stays blank is removed from the pending list when the window leaves.
  connect(m_senders.get(), &TRelaySenders::RecipientTaken, this, [this](int index) { BlankPending(index); });
  connect(m_senders.get(), &TRelaySenders::RecipientDone, this, &TRelayProgressWindow::Done);
  connect(m_senders.get(), &TRelaySenders::Finished, this, [this] { Finish(); });
}

// Senders still in the middle of a message when the window goes finish it on their own and
// touch nothing of it (TRelaySenders' lifetime guard).
TRelayProgressWindow::~TRelayProgressWindow() = default;

void TRelayProgressWindow::StartSending() {
  SetStatus(QString());
  UpdateDisplay();
  try {
    m_senders->Start();
  } catch (const std::exception& error) {
    SetStatus(tr("Sending could not start: %1").arg(QString::fromLatin1(error.what())));
  }
}

void TRelayProgressWindow::StopSending() { m_senders->Stop(); }

void TRelayProgressWindow::Done(int index, int code, const QString& statusText, bool temporary) {
  // Results that arrive after Stop was pressed, or that carry an index outside the list, are
  // dropped.
  if (Stopping() || index < 0 || index >= m_recipients.size()) return;
  const TRecipient& recipient = m_recipients[index];
  // A success reads as relay delivery has always recorded it.
  Record(index, recipient.address, recipient.treeIndex,
         code == 0 ? QStringLiteral("Successfully Sent.") : statusText);
  // Putting the recipient back makes the next start offer it again.
  if (temporary) RestorePending(index, recipient);
  UpdateDisplay();
}

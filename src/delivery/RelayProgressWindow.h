// TRelayProgressWindow: "Send Press Release" of relay delivery, through the user's own server.
// Its senders (TRelaySenders) take the recipients in order over at most "Email Connections"
// kept connections; each recipient's pending entry is blanked when a sender takes it. Every
// result is shown and recorded, failures too ("Failed: " and the server's reply, or the
// direct-delivery text where the code has one); a failure that may pass (a 4xx reply, a lost
// connection) puts the recipient back into the pending recipients list, so the next start
// offers it again.
#pragma once

#include <memory>
#include <string>

#include "delivery/RelayClient.h"
#include "delivery/RelaySenders.h"
#include "delivery/SendProgressWindow.h"

struct TRelayDeliverySettings {
  TRelaySettings server;  // the user's server, its security and login
  int connections = 10;   // "Email Connections:"
  std::string from;       // the envelope sender: the return address
  // Makes each recipient's whole message (see TRelaySenders::TMessageFunction).
  TRelaySenders::TMessageFunction message;
};

// Gives the senders the settings and the recipients (their tree indexes as tags).
void ConfigureRelayDelivery(TRelaySenders& senders, const TRelayDeliverySettings& settings,
                            const TRecipientList& recipients);

class TRelayProgressWindow : public TSendProgressWindow {
  Q_OBJECT
public:
  TRelayProgressWindow(const TRecipientList& recipients, TRecipientList& pending,
                       const TRelayDeliverySettings& settings, QWidget* parent = nullptr);
  ~TRelayProgressWindow() override;

  TRelaySenders& Senders() { return *m_senders; }

protected:
  void StartSending() override;
  void StopSending() override;

private:
  void Done(int index, int code, const QString& statusText, bool temporary);

  TRecipientList m_recipients;
  std::unique_ptr<TRelaySenders> m_senders;
};

// TDirectProgressWindow: "Send Press Release" of direct delivery. It owns the engine
// (TSmtpRelayServer) and starts it when shown; every result becomes its status text, a result
// line and a report row (a failure marks the engine's entry "bad45", so it is never recorded
// twice); a taken recipient's pending entry is blanked. A try that failed for a passing reason
// shows the recipient as deferred with the time of its next try; whoever is still deferred when
// the window is left goes back into the pending recipients list.
#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "delivery/MessageSource.h"
#include "delivery/SendProgressWindow.h"

class TSmtpRelayServer;

// What the window gives its engine.
struct TDirectDeliverySettings {
  std::string dns;          // the DNS list of the mailing session
  int connections = 10;     // "Email Connections:"
  int timeOutSeconds = 30;  // "Time Out (Seconds):"
  QString returnAddress;    // "Return E-mail Address"
  QString subject;
  TContentType contentType = ctPlainText;
  std::vector<std::string> body;  // the release's lines
  // Where each recipient's message comes from (the message builder); the engine's plain
  // message when null.
  std::shared_ptr<TMessageSource> messageSource;
  // The waits before further tries of a deferred recipient; the engine's own when empty.
  std::vector<std::chrono::milliseconds> retryDelays;
};

// Gives the engine the settings and the recipients (their tree indexes as tags).
void ConfigureDirectDelivery(TSmtpRelayServer& engine, const TDirectDeliverySettings& settings,
                             const TRecipientList& recipients);

class TDirectProgressWindow : public TSendProgressWindow {
  Q_OBJECT
public:
  // The marker that replaces the engine's entry of a recipient recorded as failed.
  static constexpr const char* FailedMarker = "bad45";

  // `pending` holds the same entries in the same order as `recipients`.
  TDirectProgressWindow(const TRecipientList& recipients, TRecipientList& pending,
                        const TDirectDeliverySettings& settings, QWidget* parent = nullptr);
  ~TDirectProgressWindow() override;

  TSmtpRelayServer& Engine() { return *m_engine; }
  int InFlight() const { return m_inFlight; }

protected:
  void StartSending() override;
  void StopSending() override;
  void BeforeLeaving() override;

private:
  void Taken(int index);
  void Processed(int index, int code);
  void Deferred(int index, int code, const QDateTime& nextTry);
  void ShowWaiting();
  QString Address(int index) const;

  std::unique_ptr<TSmtpRelayServer> m_engine;
  int m_deferred = 0;  // recipients waiting for another try
};

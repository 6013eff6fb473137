// TRelaySenders: relay delivery without its window. Up to `Connections` sender threads each
// keep one connection to the user's own server (TRelayClient) and take recipients in list
// order, one after another, until none is left or Stop is asked. Every recipient taken is
// reported twice, on the thread that owns this object (queued, never waited for):
// RecipientTaken when a sender takes it, RecipientDone with its result when its message was
// sent or failed; Finished follows once every sender has ended.
//
// Lifetime: the senders share their work with this object through a guarded block, not
// through the object itself. Destroying the object stops the senders taking recipients and cuts
// them off from it: a sender still in the middle of a message finishes that message on its
// own and ends without touching the object or posting anything. WaitForAllSenders waits for
// those stragglers (the program does so when its application object ends).
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "delivery/RelayClient.h"

// A recipient of relay delivery: the address and the tag that travels with it (the media-tree
// index). RelayRecipients.h makes these of the mailing's recipient list.
struct TRelayRecipient {
  std::string address;
  int tag = -1;
};

class TRelaySenders : public QObject {
  Q_OBJECT
public:
  // One recipient handed to a sender: its position in the recipient list, address and tag (the
  // media-tree index).
  struct TJob {
    int index = 0;
    std::string address;
    int tag = -1;
  };
  // Makes a recipient's whole message (header block, empty line, body; see TRelayClient::Send).
  // Runs on the sender threads, several at once, so it must only read shared data. A throw
  // fails that recipient with -3 and the exception's text.
  using TMessageFunction = std::function<std::string(const TJob& job)>;

  explicit TRelaySenders(QObject* parent = nullptr);
  ~TRelaySenders() override;

  // Values for the next Start; changing them during a run fails with "Component is busy".
  void SetSettings(const TRelaySettings& settings);
  const TRelaySettings& Settings() const { return m_settings; }
  // The most senders (and connections) at once; less than 1 counts as 1.
  void SetConnections(int connections);
  int Connections() const { return m_connections; }
  // The envelope sender (MAIL FROM).
  void SetFrom(const std::string& address);
  void SetRecipients(std::vector<TRelayRecipient> recipients);
  const std::vector<TRelayRecipient>& Recipients() const { return m_recipients; }
  void SetMessageFunction(TMessageFunction function);

  // Starts min(Connections, number of recipients) senders. Throws EQuillcastError "Component
  // is busy" during a run and "No message to send" without a message function. Without
  // recipients nothing starts and Finished(false) follows.
  void Start();
  // No sender takes another recipient; messages under way are finished and reported.
  void Stop();
  // From Start until Finished is raised.
  bool Busy() const { return m_busy; }
  bool StopRequested() const;
  // Senders of the current run still alive.
  int ActiveSenders() const;

  // Waits until every sender thread of the process has ended; false when `timeout` passed first.
  static bool WaitForAllSenders(std::chrono::milliseconds timeout);

signals:
  // A sender took recipient `index` (in list order).
  void RecipientTaken(int index);
  // Recipient `index` has its result: `code` 0 when the server took the message (see
  // TRelayResult), `statusText` for the result list and report (RelayStatusText), `temporary`
  // when a later try may succeed (the recipient belongs in the pending list).
  void RecipientDone(int index, int code, const QString& statusText, bool temporary);
  // Every sender of the run has ended; `stopped` when Stop was asked.
  void Finished(bool stopped);

private:
  struct TShared;
  static void SenderMain(std::shared_ptr<TShared> shared);

  TRelaySettings m_settings;
  int m_connections = 1;
  std::string m_from;
  std::vector<TRelayRecipient> m_recipients;
  TMessageFunction m_message;
  bool m_busy = false;
  std::shared_ptr<TShared> m_shared;  // the current run's block, shared with its senders
};

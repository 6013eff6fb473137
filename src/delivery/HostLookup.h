// THostLookup: one asynchronous lookup of a host name by the platform resolver. The resolver
// runs on a helper thread that touches only a shared result block and wakes the owner through
// an eventfd; the owner's callback runs on the owner's thread, from its event loop, and never
// after the lookup object has been destroyed (destroying it is how a lookup is cancelled).
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

class THostLookup : public QObject {
  Q_OBJECT
public:
  // error is a socket error number (0 = found); addresses are numeric texts in resolver order.
  using TDone = std::function<void(int error, const std::vector<std::string>& addresses)>;

  // Starts resolving; throws std::system_error (with errno) when the lookup cannot start.
  THostLookup(const std::string& host, TDone done, QObject* parent = nullptr);
  ~THostLookup() override;

  // Drops the result: the callback will not be called.
  void Cancel();

  // Synchronous form used where a caller must have the answer at once.
  static int Resolve(const std::string& host, std::vector<std::string>& addresses);

private:
  struct TShared;
  void Finished();

  std::shared_ptr<TShared> m_shared;
  QSocketNotifier* m_notifier = nullptr;
  TDone m_done;
};

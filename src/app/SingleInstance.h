// TMainInstance: one running copy per user. The first copy listens on a local socket named
// "Tidewell67HFS" in the user's runtime folder; a later copy finds it, asks it to come to the
// front, and ends.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

class TMainInstance : public QObject {
  Q_OBJECT
public:
  static constexpr const char* MutexName = "Tidewell67HFS";

  // `name` overrides the per-user socket path (tests).
  explicit TMainInstance(QString name = QString(), QObject* parent = nullptr);
  ~TMainInstance() override;

  // True when this is the only running copy (it then listens for later copies). False when
  // another copy runs; that copy has then been asked to come to the front.
  bool TryBecomeFirst();

  // The per-user name of the socket.
  static QString DefaultName();

signals:
  // A later copy asked this one to come to the front.
  void RaiseRequested();

private:
  bool AskRunningCopyToRaise();
  void OnNewConnection();

  QString m_name;
  QLocalServer* m_server = nullptr;
};

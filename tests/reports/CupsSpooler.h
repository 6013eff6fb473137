// A private CUPS spooler for print tests: cupsd runs in the foreground with its own
// configuration, spool and state folders under /tmp and listens only on its own local
// socket, so it never meets a cupsd the machine already runs. It has one queue, the default,
// printing through Debian's PDF printer (cups-pdf) into a folder of the spooler. The test
// process reaches it through CUPS_SERVER, which Start() sets before anything asks for a
// printer. Stop() (or the destructor) ends cupsd and removes everything it made.
// cups-pdf runs its back end as root, so a spooler can only start as root.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

#include "support/PeerProcess.h"

class TCupsSpooler {
public:
  TCupsSpooler();
  ~TCupsSpooler();

  // Starts cupsd and adds the queue; false with a reason on failure.
  bool Start(QString* error);
  void Stop();

  QString Queue() const { return m_queue; }
  QString Socket() const;
  // The folder cups-pdf writes the finished jobs into.
  QString OutputFolder() const;

  // Waits until `jobs` jobs of the queue have completed and none is pending.
  bool WaitForCompletedJobs(int jobs, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  int CompletedJobs() const;
  // The PDF files cups-pdf wrote, sorted by name.
  QStringList OutputFiles() const;
  // The spooler's error log, for failure messages.
  QString ErrorLog() const;

private:
  int Run(const QString& program, const QStringList& args, QByteArray* output = nullptr) const;

  std::unique_ptr<QTemporaryDir> m_root;
  TPeerProcess m_cupsd;
  QString m_queue;
  QString m_instanceConfig;  // cups-pdf's configuration of this queue, in /etc/cups
};

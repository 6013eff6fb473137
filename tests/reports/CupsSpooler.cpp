/*
 * Runs a private cupsd in a temporary folder under /tmp and drives it with the CUPS command-line
 * tools. Start checks that the tools and driver files exist, builds the folder tree, writes the
 * two cupsd configuration files and a cups-pdf configuration in /etc/cups, and points CUPS_SERVER
 * at the private socket. It then launches cupsd, polls lpstat until the scheduler answers, creates
 * the queue and makes it the default. The query methods and Stop rely on the m_root and m_queue
 * that Start sets, and Socket and OutputFolder are empty before it. Stop undoes Start in the
 * opposite order: the daemon, then the shared configuration file, then the folder.
 */
#include "CupsSpooler.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <unistd.h>

namespace {

// Start checks each of these paths before it writes anything, and a missing one ends Start with
// that path in the error.
const char* const kCupsd = "/usr/sbin/cupsd";
const char* const kLpadmin = "/usr/sbin/lpadmin";
const char* const kLpstat = "/usr/bin/lpstat";
const char* const kPdfPrinterPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";
const char* const kPdfBackend = "/usr/lib/cups/backend/cups-pdf";

bool WriteText(const QString& path, const QString& text) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // Success means the whole UTF-8 encoding was written, so a short write counts as a failure.
  return file.write(text.toUtf8()) == text.toUtf8().size();
}

}  // namespace

TCupsSpooler::TCupsSpooler() = default;

// Destroying a spooler stops cupsd and deletes its files, so a spooler left running after a failed
// test is still removed.
TCupsSpooler::~TCupsSpooler() { Stop(); }

QString TCupsSpooler::Socket() const { return m_root ? m_root->filePath(QStringLiteral("cups.sock")) : QString(); }

QString TCupsSpooler::OutputFolder() const { return m_root ? m_root->filePath(QStringLiteral("out")) : QString(); }

int TCupsSpooler::Run(const QString& program, const QStringList& args, QByteArray* output) const {
  // Every tool call gets the same 30-second limit, and the result is whatever exit code RunProgram
  // reports.
  return RunProgram(program, args, output, std::chrono::seconds(30));
}

// error must point to a string, because each failure writes its reason there. A failure part way
// through leaves what was already made in place until Stop or the destructor runs.
bool TCupsSpooler::Start(QString* error) {
  for (const char* needed : {kCupsd, kLpadmin, kLpstat, kPdfPrinterPpd, kPdfBackend}) {
    if (!QFileInfo::exists(QString::fromLatin1(needed))) {
      *error = QStringLiteral("%1 is missing: install cups and printer-driver-cups-pdf "
                              "(scripts/deps/reports.txt)").arg(QString::fromLatin1(needed));
      return false;
    }
  }
  if (geteuid() != 0) {
    *error = QStringLiteral("the PDF printer's back end runs only for a spooler started as root");
    return false;
  }
  // Under /tmp itself: the spooler's filters run as user lp and must reach these folders.
  m_root = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/qc-cups-XXXXXX"));
  if (!m_root->isValid()) {
    *error = QStringLiteral("no temporary folder for the spooler");
    return false;
  }
  const QString root = m_root->path();
  // This is rwxr-xr-x: other users can enter and read the tree, and only the owner can write to
  // it, which is root after the check above.
  QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
  for (const char* folder : {"etc/ppd", "etc/ssl", "spool/tmp", "cache", "state", "log", "out"})
    QDir(root).mkpath(QString::fromLatin1(folder));

  // The process id keeps the queues of separate test processes apart. For example, pid 4242 gives
  // the queue QuillcastPdf4242, the instance quillcastpdf4242 and the file
  // /etc/cups/cups-pdf-quillcastpdf4242.conf.
  m_queue = QStringLiteral("QuillcastPdf%1").arg(QCoreApplication::applicationPid());
  const QString instance = m_queue.toLower();
  const bool written =
      WriteText(root + "/etc/cupsd.conf",
                QStringLiteral("Listen %1\n"
                               "LogLevel info\n"
                               "WebInterface No\n"
                               "Browsing No\n"
                               "DefaultAuthType None\n"
                               "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                               "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                               "  </Limit>\n</Policy>\n")
                    .arg(Socket())) &&
      WriteText(root + "/etc/cups-files.conf",
                QStringLiteral("ServerRoot %1/etc\n"
                               "RequestRoot %1/spool\n"
                               "TempDir %1/spool/tmp\n"
                               "CacheDir %1/cache\n"
                               "StateDir %1/state\n"
                               "AccessLog %1/log/access_log\n"
                               "ErrorLog %1/log/error_log\n"
                               "PageLog %1/log/page_log\n"
                               "SystemGroup root\n")
                    .arg(root));
  // cups-pdf reads the configuration of a queue whose device is cups-pdf:/NAME from
  // /etc/cups/cups-pdf-NAME.conf: the finished PDF files land in this spooler's folder.
  m_instanceConfig = QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(instance);
  if (!written || !WriteText(m_instanceConfig, QStringLiteral("Out %1/out\n"
                                                              "Log %1/log\n"
                                                              "Label 1\n")
                                                   .arg(root))) {
    *error = QStringLiteral("could not write the spooler's configuration");
    return false;
  }

  // This is set before cupsd starts, and child processes inherit it, so lpstat, lpadmin and this
  // process's own printing all reach the private socket.
  qputenv("CUPS_SERVER", Socket().toLocal8Bit());
  if (!m_cupsd.Start(QString::fromLatin1(kCupsd),
                     {QStringLiteral("-f"), QStringLiteral("-c"), root + "/etc/cupsd.conf",
                      QStringLiteral("-s"), root + "/etc/cups-files.conf"})) {
    *error = QStringLiteral("cupsd did not start");
    return false;
  }
  QElapsedTimer clock;
  clock.start();
  // lpstat -r exits with 0 either way; its words tell.
  QByteArray answer;
  // Polls every 100 ms. It gives up after 15 seconds, or as soon as cupsd has exited, and reports
  // the daemon's output together with the error log.
  while (Run(QString::fromLatin1(kLpstat), {QStringLiteral("-r")}, &answer) != 0 ||
         !answer.startsWith("scheduler is running")) {
    if (clock.elapsed() > 15000 || m_cupsd.Process().state() == QProcess::NotRunning) {
      *error = QStringLiteral("cupsd is not answering: ") + QString::fromLocal8Bit(m_cupsd.Output()) +
               ErrorLog();
      return false;
    }
    QThread::msleep(100);
  }
  QByteArray output;
  // lpadmin -E enables the queue and makes it accept jobs, and the second call makes it the
  // default printer. Both calls write into the same buffer, so the error message shows the last
  // output.
  if (Run(QString::fromLatin1(kLpadmin),
          {QStringLiteral("-p"), m_queue, QStringLiteral("-v"), QStringLiteral("cups-pdf:/") + instance,
           QStringLiteral("-E"), QStringLiteral("-P"), QString::fromLatin1(kPdfPrinterPpd)},
          &output) != 0 ||
      Run(QString::fromLatin1(kLpadmin), {QStringLiteral("-d"), m_queue}, &output) != 0) {
    *error = QStringLiteral("lpadmin failed: ") + QString::fromLocal8Bit(output);
    return false;
  }
  return true;
}

void TCupsSpooler::Stop() {
  m_cupsd.Stop();
  if (!m_instanceConfig.isEmpty()) QFile::remove(m_instanceConfig);
  // Clearing the path makes a second Stop, such as the destructor's after an explicit call, skip
  // the removal.
  m_instanceConfig.clear();
  m_root.reset();
}

int TCupsSpooler::CompletedJobs() const {
  QByteArray output;
  if (Run(QString::fromLatin1(kLpstat), {QStringLiteral("-W"), QStringLiteral("completed"),
                                         QStringLiteral("-o"), m_queue},
          &output) != 0)
    return -1;
  // Counts one line per completed job: output "a\nb\nc" has two newlines and gives 3. Empty output
  // gives 0, and a failed lpstat gives -1.
  return int(output.trimmed().isEmpty() ? 0 : output.trimmed().count('\n') + 1);
}

bool TCupsSpooler::WaitForCompletedJobs(int jobs, std::chrono::milliseconds timeout) {
  QElapsedTimer clock;
  clock.start();
  // Checks every 200 ms and succeeds only when lpstat -o lists nothing pending and the completed
  // count has reached jobs. A -1 from CompletedJobs keeps the loop waiting until the timeout.
  while (clock.elapsed() < timeout.count()) {
    QByteArray pending;
    Run(QString::fromLatin1(kLpstat), {QStringLiteral("-o"), m_queue}, &pending);
    if (pending.trimmed().isEmpty() && CompletedJobs() >= jobs) return true;
    QThread::msleep(200);
  }
  return false;
}

QStringList TCupsSpooler::OutputFiles() const {
  QStringList files;
  // Returns only regular files matching *.pdf, sorted by name, each as a full path inside the
  // output folder.
  for (const QString& name : QDir(OutputFolder()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
    files << QDir(OutputFolder()).filePath(name);
  return files;
}

QString TCupsSpooler::ErrorLog() const {
  // Returns an empty string before Start or when the log cannot be opened, so the result can
  // always be appended to a message.
  if (!m_root) return QString();
  QFile log(m_root->filePath(QStringLiteral("log/error_log")));
  return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}

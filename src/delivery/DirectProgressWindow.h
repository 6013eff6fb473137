// TDirectProgressWindow: the modal "Send Press Release" of direct delivery. It owns the engine
// (TSmtpRelayServer), starts it when shown, turns every result code into its status text,
// records each delivery result (a result line here, a row of the report through OnRecord),
// blanks a recipient's pending entry when a worker takes it, and shows recipients whose try
// failed for a passing reason as deferred with the time of their next try. Closing removes the
// blank pending entries, puts back the recipients still deferred, and saves the project
// (OnSaveProject), so the next start offers what was not delivered.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "delivery/MessageSource.h"
#include "targeting/RecipientList.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class TSmtpRelayServer;
class TSpinner;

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

class TDirectProgressWindow : public QDialog {
  Q_OBJECT
public:
  // The marker that replaces the engine's entry of a recipient recorded as failed.
  static constexpr const char* FailedMarker = "bad45";

  // `pending` is the main window's pending recipients list; it must hold the same entries in
  // the same order as `recipients`.
  TDirectProgressWindow(const TRecipientList& recipients, TRecipientList& pending,
                        const TDirectDeliverySettings& settings, QWidget* parent = nullptr);
  ~TDirectProgressWindow() override;

  // The status text of a result code.
  static QString StatusText(int code);

  // A delivery result to record in the report: the recipient's tag (its media-tree index), the
  // status text and when it was recorded.
  std::function<void(int tag, const QString& status, const QDateTime& when)> OnRecord;
  // The main window's Save command, run when the window closes.
  std::function<void()> OnSaveProject;

  TSmtpRelayServer& Engine() { return *m_engine; }
  QPushButton* Button() const { return m_button; }
  QListWidget* Results() const { return m_results; }
  QString StatusLine() const;
  QString Label() const;
  bool IsSending() const;
  int Total() const { return m_total; }
  int Recorded() const { return m_recorded; }
  int InFlight() const { return m_inFlight; }

  int exec() override;

protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void StartSending();
  void UpdateDisplay();
  void Taken(int index);
  void Processed(int index, int code);
  void Deferred(int index, int code, const QDateTime& nextTry);
  void Finished();
  void ButtonClicked();
  void Leave(int result);
  QString Address(int index) const;
  void ShowLine(int index, const QString& text);

  TRecipientList& m_pending;
  std::unique_ptr<TSmtpRelayServer> m_engine;
  QLabel* m_label = nullptr;
  TSpinner* m_spinner = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_status = nullptr;
  QListWidget* m_results = nullptr;
  QPushButton* m_button = nullptr;

  int m_total = 0;
  int m_inFlight = 0;
  int m_recorded = 0;
  bool m_stopping = false;
  bool m_started = false;
  bool m_finished = false;
  bool m_closed = false;
  std::map<int, int> m_deferredRows;  // recipient index -> its line in the result list
};

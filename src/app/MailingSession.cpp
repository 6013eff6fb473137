/*
 * Runs one mailing from the main form: Blast checks the selection, the return address and the
 * saved project, assembles the release, builds the DKIM signer, and hands over to Direct or Relay
 * according to the preferences. Each path checks its connection first. It then takes the
 * recipients, either freshly collected and filtered or, when resuming, from the form's pending
 * list, and builds a shared message source. Finally it runs a modal progress window whose results
 * fill a report. The pending list is the form's own and is set before the window opens. Any failed
 * check shows a message, opens the place where it can be fixed and returns.
 */
#include "app/MailingSession.h"

#include <QDialog>
#include <QFile>
#include <QTextDocument>
#include <algorithm>
#include <unordered_map>

#include "app/LoadingOverlay.h"
#include "app/MainWindow.h"
#include "app/PreferencesDialog.h"
#include "app/SigningTab.h"
#include "base/BusyScope.h"
#include "base/Preferences.h"
#include "base/ProgramFolder.h"
#include "base/UserDataFiles.h"
#include "base/Prompt.h"
#include "compose/ComposePage.h"
#include "compose/ReleaseMessage.h"
#include "delivery/DirectProgressWindow.h"
#include "delivery/DnsProbe.h"
#include "delivery/DnsServers.h"
#include "delivery/BuiltMessageSource.h"
#include "delivery/DkimSigner.h"
#include "delivery/MergeFields.h"
#include "delivery/MessageSource.h"
#include "delivery/RecipientFilter.h"
#include "delivery/RelayClient.h"
#include "delivery/RelayMessage.h"
#include "delivery/RelayProgressWindow.h"
#include "reports/MailingReport.h"
#include "reports/ReportForm.h"
#include "targeting/RemovedAddresses.h"
#include "targeting/TargetSession.h"

namespace {

// At most this many resolv.conf servers are probed.
constexpr std::size_t kBuiltInServers = 3;

// Latin-1 bytes for the message builders, which take std::string.
std::string Bytes(const QString& text) { return text.toLatin1().toStdString(); }

}  // namespace

TMailingSession::TMailingSession(TMainForm& form) : m_form(form) {}

// --- preconditions ----------------------------------------------------------------------------

bool TMailingSession::CheckPreconditions() {
  // The checks run in this order, and the first one that fails ends the call after showing where
  // to fix it.
  TTargetSession& target = m_form.TargetSession();
  if (target.Tree().SelectedRecords().empty()) {
    Prompt().Message(QObject::tr("You need to select a target market before you send!"));
    m_form.ShowTarget();
    return false;
  }
  if (m_form.Preferences()->Values().returnEmail.isEmpty()) {
    Prompt().Message(QObject::tr("Please specify a return e-mail address before you send!"));
    m_form.Preferences()->ExecEmailSettings();
    return false;
  }
  if (m_form.ProjectPath().isEmpty()) {
    Prompt().Message(QObject::tr("You must save your project before beginning your e-mail session!"));
    // Saving may be cancelled; the mailing goes on only if the project now has a path.
    m_form.CommandAction(TCommand::Save)->trigger();
    if (m_form.ProjectPath().isEmpty()) return false;
  }
  return true;
}

// --- recipients -------------------------------------------------------------------------------

TRecipientList TMailingSession::CollectRecipients() {
  // Returns the tree's recipients less the removed addresses, or an empty list when collecting
  // throws, which makes Direct and Relay return.
  TTargetSession& target = m_form.TargetSession();
  TFilteredRecipients filtered;
  {
    TBusyScope busy(m_form.Overlay(), QObject::tr("Loading Data..."), target.Tree().Count());
    try {
      const TRecipientList derived = target.DeriveRecipients(busy.Stepper());
      // The list the user keeps: their own copy when the program folder is shared.
      const QString folder = ChangeableTableFolder(QLatin1String(kRemoveEmailsFile));
      filtered = FilterRecipients(derived, ReadRemovedAddresses(QFile::encodeName(folder).toStdString()));
    } catch (const std::exception&) {
      return {};  // a failure while collecting ends it quietly
    }
  }
  // The message is shown after the busy scope has ended; an empty text means there is nothing to
  // report.
  const QString removed = RemovedAddressesMessage(filtered.removed, target.UpdateSelectCount());
  if (!removed.isEmpty()) Prompt().Message(removed);
  return filtered.recipients;
}

bool TMailingSession::MakeSigner() {
  try {
    // On success m_signer holds the signer that MessageSource uses; on EDkimError the signing
    // settings are opened and Blast stops before any recipient is taken.
    m_signer = SignerOf(m_form.Preferences()->Values());
    return true;
  } catch (const EDkimError& error) {
    Prompt().Message(QString::fromStdString(error.what()));
    m_form.Preferences()->ExecSigning();
    return false;
  }
}

std::shared_ptr<const TDkimSigner> TMailingSession::SignerOf(const TPreferences& preferences) {
  return TDkimSigner::FromSettings(DkimSettingsOf(preferences));
}

std::string TMailingSession::ProbeNameServers() {
  TBusyScope busy(m_form.Overlay(), QObject::tr("Connection ..."));
  std::vector<std::string> servers = ReadResolvConf(ResolvConf);
  // For example, five listed servers are cut to the first three.
  if (servers.size() > kBuiltInServers) servers.resize(kBuiltInServers);
  // Direct treats an empty result as having no usable name server.
  return ProbeDnsServers(servers, DnsProbeMs);
}

std::shared_ptr<TMessageSource> TMailingSession::MessageSource(std::shared_ptr<const TDkimSigner> signer,
                                                               const TReleaseMessage& release,
                                                               const TRecipientList& recipients) {
  auto source = std::make_shared<TBuiltMessageSource>(std::move(signer));
  std::vector<std::string> plainText;
  // HTML releases also carry a plain-text version of the assembled document.
  if (release.ContentType == "text/html") {
    plainText = PlainTextBodyLines(*m_form.ComposePage()->AssembledDocument(), true);
    source->SetPlainText(plainText);
  }

  // Merge values are loaded only when the subject, a body line or a plain-text line has merge
  // fields.
  const bool merge = HasMergeFields(release.Subject) ||
                     std::any_of(release.BodyLines.begin(), release.BodyLines.end(),
                                 [](const std::string& line) { return HasMergeFields(line); }) ||
                     std::any_of(plainText.begin(), plainText.end(),
                                 [](const std::string& line) { return HasMergeFields(line); });
  if (merge) {
    // Read here, on this thread, once: relay senders ask from threads of their own.
    auto values = std::make_shared<std::unordered_map<int, TMergeValues>>();
    TTargetSession& target = m_form.TargetSession();
    TBusyScope busy(m_form.Overlay(), QObject::tr("Loading Data..."), int(recipients.size()));
    for (const TRecipient& recipient : recipients) {
      // Advanced for every recipient, duplicates included, so the bar reaches its total of
      // recipients.size().
      busy.Advance(1);
      // Several recipients can share a tree index; its record is read only once.
      if (values->count(recipient.treeIndex)) continue;
      const std::optional<TMediaRecord> record = target.RecordOfNode(recipient.treeIndex);
      if (!record) continue;  // gone from the table: its fields are left out
      (*values)[recipient.treeIndex] = {Bytes(record->firstName), Bytes(record->lastName),
                                        Bytes(record->mediaName)};
    }
    source->SetMergeValues([values](int tag) {
      const auto found = values->find(tag);
      // An unknown tag yields empty merge values.
      return found == values->end() ? TMergeValues{} : found->second;
    });
  }
  return source;
}

TDirectDeliverySettings TMailingSession::DirectSettings(const std::string& dns,
                                                        const TPreferences& preferences,
                                                        const TReleaseMessage& release,
                                                        std::shared_ptr<TMessageSource> source) const {
  TDirectDeliverySettings settings;
  settings.dns = dns;
  settings.connections = preferences.connections;
  settings.timeOutSeconds = preferences.timeOutSeconds;
  settings.returnAddress = preferences.returnEmail;
  // The subject bytes are Latin-1 and are turned back into a QString here.
  settings.subject = QString::fromLatin1(release.Subject.data(), qsizetype(release.Subject.size()));
  // Only "text/html" counts as HTML; any other type is sent as plain text.
  settings.contentType = release.ContentType == "text/html" ? ctHTML : ctPlainText;
  settings.body = release.BodyLines;
  settings.messageSource = std::move(source);
  settings.retryDelays = RetryDelays;
  return settings;
}

TRelayDeliverySettings TMailingSession::RelaySettings(const TRelaySettings& server,
                                                      const TPreferences& preferences,
                                                      const TReleaseMessage& release,
                                                      std::shared_ptr<TMessageSource> source) const {
  TMessageInput message;
  // The envelope sender is trimmed, while the header From wraps the address as it is stored.
  message.envelopeFrom = Bytes(preferences.returnEmail.trimmed());
  message.headerFrom = "<" + Bytes(preferences.returnEmail) + ">";
  message.subject = release.Subject;
  message.charSet = "iso-8859-1";
  message.contentType = release.ContentType == "text/html" ? ctHTML : ctPlainText;
  message.body = release.BodyLines;
  TRelayDeliverySettings settings;
  settings.server = server;
  settings.connections = preferences.connections;
  settings.from = message.envelopeFrom;
  // The senders run on threads of their own: each builds its message from copies.
  settings.message = [source, message](const TRelaySenders::TJob& job) {
    // Each job gets its own copy: the index, tag and address come from the job, and the address is
    // also the To header.
    TMessageInput input = message;
    input.recipientIndex = job.index;
    input.tag = job.tag;
    input.address = job.address;
    input.headerTo = job.address;
    return RelayMessageText(*source, input);
  };
  return settings;
}

void TMailingSession::ShowReportAfter(int windowResult, TReportForm& report) {
  // The report is shown only when the progress window was accepted.
  if (windowResult == QDialog::Accepted) report.ShowReport();
}

// --- the mailing ------------------------------------------------------------------------------

void TMailingSession::Blast(bool resume) {
  // Stops at the first failed check, so nothing is collected before the preconditions pass.
  if (!CheckPreconditions()) return;
  // What is sent is what the Blast step shows: the release is assembled now.
  m_form.AssemblePreview();
  // The signing key is read before anything else: one that cannot be used is one message
  // before the mailing, not a failure per recipient.
  if (!MakeSigner()) return;
  // The preference read here chooses between direct delivery and the relay server.
  if (m_form.Preferences()->Values().directDelivery)
    Direct(resume);
  else
    Relay(resume);
}

void TMailingSession::Direct(bool resume) {
  const TPreferences preferences = m_form.Preferences()->Values();
  const std::string dns = ProbeNameServers();
  if (dns.empty()) {
    Prompt().Message(QObject::tr("Cannot connect to the recipient SMTP server."));
    m_form.Preferences()->ExecEmailSettings();
    return;
  }

  TReportForm report(m_form.TargetSession(), &m_form);
  TRecipientList& pending = m_form.PendingRecipients();
  TRecipientList recipients;
  if (resume) {
    // Resuming sends the pending recipients only; a fresh mailing replaces pending with the new
    // list before the window opens.
    recipients = pending;
  } else {
    recipients = CollectRecipients();
    pending = recipients;
  }
  // With nothing to send, returns without opening a window or clearing the report.
  if (recipients.isEmpty()) return;

  const TReleaseMessage release = m_form.ComposePage()->ReleaseMessage();
  const TDirectDeliverySettings settings =
      DirectSettings(dns, preferences, release, MessageSource(m_signer, release, recipients));
  TDirectProgressWindow window(recipients, pending, settings, &m_form);
  // Cleared so that the report holds only this run's rows, one for each result the window records.
  report.Report().Clear();
  window.OnRecord = [&report](int tag, const QString& status, const QDateTime& when) {
    report.Report().AddDeliveryRow(tag, status, when);
  };
  // The window calls back here to save the project through the Save command.
  window.OnSaveProject = [this] { m_form.CommandAction(TCommand::Save)->trigger(); };
  ShowReportAfter(window.exec(), report);
}

void TMailingSession::Relay(bool resume) {
  const TPreferences preferences = m_form.Preferences()->Values();
  // Both host and port must be given before the server is checked.
  if (preferences.smtpHost.trimmed().isEmpty() || preferences.smtpPort.trimmed().isEmpty()) {
    Prompt().Message(QObject::tr("Please specify a Local SMTP server settings"));
    m_form.Preferences()->ExecEmailSettings();
    return;
  }
  TRelaySettings server = RelaySettingsFromPreferences(preferences);  // refuses a port that is no number
  server.caFile = RelayCaFile;
  try {
    TBusyScope busy(m_form.Overlay(), QObject::tr("Connection ..."));
    // Checked under a busy scope before any recipient is collected; a failure shows its message
    // and opens the e-mail settings.
    CheckRelayServer(server);
  } catch (const ERelayError& error) {
    Prompt().Message(QString::fromStdString(RelayCheckMessage(error)));
    m_form.Preferences()->ExecEmailSettings();
    return;
  }

  TReportForm report(m_form.TargetSession(), &m_form);
  TRecipientList& relay = m_form.RelayRecipients();
  TRecipientList& pending = m_form.PendingRecipients();
  relay.clear();
  if (resume) {
    // As in Direct, resuming takes the pending list; otherwise the collected list also becomes the
    // pending list.
    relay = pending;
  } else {
    relay = CollectRecipients();
    pending = relay;
  }
  if (relay.isEmpty()) return;

  const TReleaseMessage release = m_form.ComposePage()->ReleaseMessage();
  const TRelayDeliverySettings settings =
      RelaySettings(server, preferences, release, MessageSource(m_signer, release, relay));
  // The window is given the relay list and the pending list, both the form's own.
  TRelayProgressWindow window(relay, pending, settings, &m_form);
  report.Report().Clear();
  window.OnRecord = [&report](int tag, const QString& status, const QDateTime& when) {
    report.Report().AddDeliveryRow(tag, status, when);
  };
  window.OnSaveProject = [this] { m_form.CommandAction(TCommand::Save)->trigger(); };
  ShowReportAfter(window.exec(), report);
}

// TMailingSession: one mailing, started by the Send buttons of the Blast step or by the resume
// question at start. It checks that records are chosen, that a return address is set and that
// the work is saved as a project; collects the recipients of the selection in tree order,
// dropping duplicates and the addresses of the removed-addresses list; checks the network path
// of the chosen delivery (the name servers for direct delivery, the connection and login to the
// user's server for relay delivery); then runs the progress window of that delivery with the
// mailing report, which it shows when the window is left with "View Report". In resume mode the
// pending recipients of the interrupted mailing are sent instead of a new collection.
#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "targeting/RecipientList.h"

class TMainForm;
class TDkimSigner;
class TMessageSource;
class TReportForm;
struct TDirectDeliverySettings;
struct TPreferences;
struct TRelayDeliverySettings;
struct TRelaySettings;
struct TReleaseMessage;

class TMailingSession {
public:
  explicit TMailingSession(TMainForm& form);

  // Runs one mailing; returns when its windows are closed or a precondition failed.
  void Blast(bool resume);

  // Where the name servers of direct delivery come from (at most the first three are used).
  std::string ResolvConf = "/etc/resolv.conf";
  // How long each name server is given to answer the connectivity check.
  int DnsProbeMs = 10000;
  // The waits before the further tries of a deferred recipient; the engine's own when empty.
  std::vector<std::chrono::milliseconds> RetryDelays;
  // A file of certificate authorities the user's server is checked against instead of the
  // system's (empty: the system's).
  std::string RelayCaFile;

  // --- What a mailing is made of (the command line's mailing, ConsoleMailing.h, uses them too)
  // The selection's recipients without duplicates and removed addresses; says how many were
  // removed. Empty (nothing to send) when collecting failed.
  TRecipientList CollectRecipients();
  // The first of the name servers (ResolvConf) that answers, as the engine's DNS list; empty
  // when none does.
  std::string ProbeNameServers();
  // The DKIM signer of the Signing tab's values; null when signing is off. Throws EDkimError
  // when the key cannot be used.
  static std::shared_ptr<const TDkimSigner> SignerOf(const TPreferences& preferences);
  // Each recipient's message as the builder makes it (Date with zone, Message-ID, MIME, the
  // text alternative of an HTML release, List-Unsubscribe), signed with `signer`, merge fields
  // filled from the recipients' records.
  std::shared_ptr<TMessageSource> MessageSource(std::shared_ptr<const TDkimSigner> signer,
                                                const TReleaseMessage& release,
                                                const TRecipientList& recipients);
  TDirectDeliverySettings DirectSettings(const std::string& dns, const TPreferences& preferences,
                                         const TReleaseMessage& release,
                                         std::shared_ptr<TMessageSource> source) const;
  TRelayDeliverySettings RelaySettings(const TRelaySettings& server, const TPreferences& preferences,
                                       const TReleaseMessage& release,
                                       std::shared_ptr<TMessageSource> source) const;

private:
  bool CheckPreconditions();
  // Makes m_signer; false, after saying why and showing the preferences, when the key cannot
  // be used.
  bool MakeSigner();
  void Direct(bool resume);
  void Relay(bool resume);
  void ShowReportAfter(int windowResult, TReportForm& report);

  TMainForm& m_form;
  std::shared_ptr<const TDkimSigner> m_signer;
};

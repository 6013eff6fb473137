// Helpers of the delivery tests: the peers they run on 127.0.0.1 (the aiosmtpd recorder,
// smtp-sink, dnsmasq and the scripted DNS responder); waiting is support/WaitUntil.h.
#pragma once

#include "support/PeerProcess.h"
#include "support/WaitUntil.h"

#include <QByteArray>
#include <QJsonArray>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A peer program on 127.0.0.1 with its own scratch folder. Start* return nullptr (and the test
// reports why) when the program cannot run.
struct TDeliveryPeer {
  std::unique_ptr<TPeerProcess> process = std::make_unique<TPeerProcess>();
  QTemporaryDir folder;
  quint16 port = 0;
};

// tests/peers/smtp_recorder.py; files session-N.raw appear in folder.
std::unique_ptr<TDeliveryPeer> StartRecorder(const QStringList& extraArgs = {});
// Postfix's smtp-sink with the given options.
std::unique_ptr<TDeliveryPeer> StartSmtpSink(const QStringList& options);
// dnsmasq serving only what the options say (no upstream, no hosts file).
std::unique_ptr<TDeliveryPeer> StartDnsmasq(const QStringList& options);
// tests/peers/dns_responder.py with a JSON script; queries are logged to folder/queries.log.
std::unique_ptr<TDeliveryPeer> StartDnsResponder(const QByteArray& scriptJson);

// A loopback address 127.0.0.x (x from 2 up) whose port 25 this test process holds for itself:
// a lock file keeps other test processes off the address while the object lives, so tests
// running side by side never share an exchanger. nullptr when no address can be had (port 25
// needs root).
struct TLoopbackHost {
  QString address;
  int lockFd = -1;
  ~TLoopbackHost();
};
std::unique_ptr<TLoopbackHost> ClaimLoopbackHost();

// dnsmasq naming `exchanger` (a 127.0.0.x address) as the mail exchanger of d0.test, and
// answering the reverse name of 127.0.0.1 that a mailing's name-server check asks for; its
// folder holds "resolv.conf" naming it, for TMailingSession::ResolvConf.
std::unique_ptr<TDeliveryPeer> StartMailDomainDns(const QString& exchanger);

// The recorder and smtp-sink listening on port 25 of `host`.
std::unique_ptr<TDeliveryPeer> StartRecorderAt(const QString& host, const QStringList& extraArgs = {});
std::unique_ptr<TDeliveryPeer> StartSmtpSinkAt(const QString& host, const QStringList& options);
// tests/peers/dns_responder.py answering from a zone (JSON, see the script).
std::unique_ptr<TDeliveryPeer> StartDnsZone(const QByteArray& zoneJson);

// A self-signed certificate and its unencrypted key (PEM files), made with openssl for a test's
// TLS servers; nullptr when openssl cannot make one.
struct TTestCertificate {
  QTemporaryDir folder;
  QString cert;
  QString key;
};
std::unique_ptr<TTestCertificate> MakeTestCertificate();
// tests/peers/tls_echo.py in --mode `mode` ("echo" needs the certificate); files conn-N.wire and
// conn-N.tls appear in folder.
std::unique_ptr<TDeliveryPeer> StartTlsEcho(const QString& mode, const TTestCertificate* certificate);

// The messages a recorder received, as tests/delivery/check_messages.py reads them (envelope,
// headers, parts, "error" when strict parsing refuses one, "dkim", "tls"), waiting up to
// `timeoutMs` until there are at least `atLeast`. `checkOptions` go in front of the session
// files (for example "--dkim", "selector._domainkey.domain=KEY").
QJsonArray CheckedMessages(const TDeliveryPeer& recorder, int atLeast, const QStringList& checkOptions = {},
                           int timeoutMs = 15000);

// The envelope recipients of checked messages, sorted, without the angle brackets; a message
// that strict parsing refused fails the test.
QStringList EnvelopeRecipients(const QJsonArray& messages);

// Bytes of a file, waiting up to timeoutMs for it to appear.
QByteArray WaitForFile(const QString& path, int timeoutMs = 10000);

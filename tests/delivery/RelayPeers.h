// Helpers of the relay tests: certificate authorities and server certificates made with openssl
// for the test, and tests/peers/relay_server.py (aiosmtpd with STARTTLS, SMTPS and login) on
// 127.0.0.1.
#pragma once

#include "DeliveryPeers.h"

#include <QJsonArray>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A test authority and server certificates (PEM files in a folder of their own):
//   caFile         the authority the client is told to trust
//   cert/key       a server certificate for 127.0.0.1 and localhost, signed by caFile
//   otherNameCert  signed by caFile, but for other.example only
//   strangerCert   for 127.0.0.1, signed by an authority nobody trusts
// The server keys of all three are `key`.
struct TTestAuthority {
  QTemporaryDir folder;
  QString caFile, cert, key, otherNameCert, strangerCert;
};
// nullptr (the test reports why) when openssl cannot make them.
std::unique_ptr<TTestAuthority> MakeTestAuthority();

// tests/peers/relay_server.py with the given options; nullptr when it does not start.
std::unique_ptr<TDeliveryPeer> StartRelayServer(const QStringList& options = {});
// The lines of the server's events.log ("open N", "close N", "tls N", "auth N MECH USER",
// "message N FROM TO").
QStringList RelayEvents(const TDeliveryPeer& server);
// Lines of the log that start with `word`.
int CountEvents(const QStringList& events, const QString& word);
// The most connections open at one moment, from the log's "open" and "close" lines.
int MostConnectionsAtOnce(const QStringList& events);
// Every session the server recorded, joined (the client's side of each dialogue, in clear).
QByteArray RelaySessions(const TDeliveryPeer& server);
// The messages in the recorded sessions as tests/delivery/check_messages.py reads them, after
// every connection has closed; each must parse under email.policy.strict (checked here).
QJsonArray RelayMessages(const TDeliveryPeer& server, int expected);

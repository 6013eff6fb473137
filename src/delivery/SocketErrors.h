// Socket error numbers of the whole delivery area: the Windows Sockets numbering, with the
// platform's errno values and resolver (getaddrinfo) results mapped onto it, and their texts.
#pragma once

#include <string>

namespace SocketErrors {
constexpr int Interrupted = 10004;       // also "connection ended before the request completed"
constexpr int WouldBlock = 10035;
constexpr int InvalidArgument = 10022;
constexpr int NotSocket = 10038;
constexpr int ConnectionAborted = 10053;  // also "the TLS handshake failed; the connection was dropped"
constexpr int ConnectionReset = 10054;
constexpr int NotConnected = 10057;
constexpr int TimedOut = 10060;
constexpr int Refused = 10061;
constexpr int NotInitialised = 10093;
constexpr int HostNotFound = 11001;
constexpr int TryAgain = 11002;
constexpr int NoRecovery = 11003;
constexpr int NoData = 11004;
}  // namespace SocketErrors

// Text of a socket error number; "Not a WinSock error" for numbers outside the table.
std::string WSocketErrorDesc(int error);
// errno -> socket error number (0 stays 0; unknown values map to 10022 "Invalid argument").
int SocketErrorFromErrno(int err);
// getaddrinfo() result -> socket error number (EAI_SYSTEM uses errno).
int SocketErrorFromResolver(int eai, int savedErrno);

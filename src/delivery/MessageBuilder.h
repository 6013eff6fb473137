// TMessageBuilder: the one place where an outgoing message is made, for direct and relay
// delivery alike. Standard C++ only. From the release (subject, plain text or HTML body lines),
// the sender and one recipient it makes the complete message, header block and body, as it goes
// into DATA: Date with zone, Message-ID, MIME, RFC 2047 encoded words, quoted-printable where
// 7bit would change the text, HTML as multipart/alternative with a text part, List-Unsubscribe,
// and a signature when a signer is set (DkimSigner.h). Every line is free of CR and LF and at
// most 998 octets; the lines are NOT dot-stuffed (the SMTP client puts the extra "." in front
// of lines that begin with one; an SMTP library does the same). Building is const and
// thread-safe, so relay sender threads may share one builder.
#pragma once

#include "core/Errors.h"
#include "delivery/HeaderEncoding.h"

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A message that cannot be built; the text names the input, e.g. "Subject contains a line break".
class EMessageError : public EQuillcastError {
public:
  using EQuillcastError::EQuillcastError;
};

enum TBodyFormat { bfPlainText = 0, bfHTML = 1 };

// What one recipient's message is made of. Text is Latin-1 (the builder's CharSet).
struct TMessageParts {
  TMailbox From;     // the sender: return address and display name
  TMailbox To;       // the recipient (display name optional)
  std::string Subject;
  TBodyFormat Format = bfPlainText;
  // The release: plain-text lines, or the HTML converter's lines (a fragment is put into a
  // whole document; text that already starts with <html> or <!DOCTYPE> is taken as it is).
  // An entry may hold line breaks (CR LF, LF or CR); each ends a line.
  std::vector<std::string> Body;
  // HTML only: the assembled release as plain text, the text/plain alternative. When empty it
  // is made from the HTML (HtmlText.h).
  std::vector<std::string> PlainText;
  // Where "unsubscribe" mails go: List-Unsubscribe: <mailto:ReturnAddress?subject=unsubscribe>.
  // Empty: no List-Unsubscribe header.
  std::string ReturnAddress;
};

// The time and the unique part of one message (Message-ID, MIME boundary).
struct TMessageStamp {
  std::time_t Time = 0;  // seconds since the epoch (UTC)
  int ZoneMinutes = 0;   // the sender's offset from UTC, minutes east
  std::string UniqueId;  // letters, digits, "." and "-" only; never the same twice
};
using TStampSource = std::function<TMessageStamp()>;
// The current time in the system's zone, and ids unique across processes and threads.
TStampSource SystemStampSource();

// A built message. Header lines are physical lines: a folded field continues on lines that
// begin with a space. Neither list holds the empty line between them.
struct TBuiltMessage {
  std::vector<std::string> Header;
  std::vector<std::string> Body;
  std::string MessageId;  // "<id@domain>", as in the header

  // Header, empty line and body, each line ended by CR LF (for an SMTP library that takes the
  // whole message; it still has to dot-stuff).
  std::string Text() const;
  // The header fields, each with its folds kept (CR LF + space inside, no CR LF at the end).
  std::vector<std::string> Fields() const;
};

// Adds a signature to built messages (TDkimSigner).
class TMessageSigner {
public:
  virtual ~TMessageSigner() = default;
  // The lines of the header field(s) that go in front of message.Header.
  virtual std::vector<std::string> Sign(const TBuiltMessage& message) const = 0;
};

class TMessageBuilder {
public:
  explicit TMessageBuilder(TStampSource stamps = SystemStampSource());

  // "iso-8859-1" unless set; the charset of the Content-Type and the encoded words.
  const std::string& CharSet() const { return m_charSet; }
  // Throws EMessageError "CharSet contains a line break" or "CharSet is not a charset name".
  void SetCharSet(const std::string& charSet);
  // Null (the default): messages go unsigned.
  const std::shared_ptr<const TMessageSigner>& Signer() const { return m_signer; }
  void SetSigner(std::shared_ptr<const TMessageSigner> signer) { m_signer = std::move(signer); }

  // Throws EMessageError for a value that holds CR or LF ("<name> contains a line break", the
  // names FromAddress, FromName, ToAddress, ToName, Subject, ReturnAddress), an empty or
  // overlong address ("FromAddress is empty", "ToAddress is longer than 254 characters"), and
  // passes on the signer's errors.
  TBuiltMessage Build(const TMessageParts& parts) const;

  // Limits of an address in a path (RFC 5321 section 4.5.3.1.3).
  static constexpr size_t MaxAddress = 254;

private:
  TStampSource m_stamps;
  std::string m_charSet = "iso-8859-1";
  std::shared_ptr<const TMessageSigner> m_signer;
};

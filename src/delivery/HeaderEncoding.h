// Header fields of outgoing mail: RFC 2047 encoded words for text that is not plain ASCII,
// folding at 78 characters, mailboxes with display names, and the RFC 5322 date. Standard C++
// only. Every function returns a field as physical lines (no CR or LF inside; a continuation
// line starts with a space), which joined with CR LF unfold to exactly the value given: no line
// is longer than 78 characters except one holding a single word of plain text that cannot be
// broken, and none is ever longer than MaxMailLine.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// The longest line a message may carry, without its CR LF (RFC 5322 section 2.1.1).
constexpr size_t MaxMailLine = 998;
// Where header lines are folded (RFC 5322 recommends 78).
constexpr size_t FoldWidth = 78;
// The longest encoded word (RFC 2047 section 2).
constexpr size_t MaxEncodedWord = 75;

// An address with its optional display name; text is Latin-1.
struct TMailbox {
  std::string address;
  std::string displayName;
};

// Reads "Name <address>", "<address>" or "address" (blanks around each part removed; a quoted
// display name loses its quotes and backslash escapes). Text without angle brackets is taken
// as the address.
TMailbox ParseMailbox(std::string_view text);

// The part of an address after its last "@"; empty when it has none.
std::string AddressDomain(std::string_view address);

// `name`: `value` as unstructured text (Subject): kept as it is when it is printable ASCII
// words between single spaces; otherwise the words that need it (and any leading, trailing or
// repeated blanks) become Q-encoded words in `charSet`.
std::vector<std::string> UnstructuredField(std::string_view name, std::string_view value,
                                           std::string_view charSet);

// `name`: a mailbox (From, To). The display name loses control characters and surplus blanks
// (they become single spaces; none at the ends); then it is written as plain words, as a quoted
// string when it holds specials, or, when it is not plain ASCII, with its atoms plain and the
// other words as Q-encoded words. Without a display name the field holds the bare address.
std::vector<std::string> MailboxField(std::string_view name, const TMailbox& mailbox, std::string_view charSet);

// `name`: words separated by single spaces, folded between words (Content-Type parameters,
// Message-ID, List-Unsubscribe).
std::vector<std::string> WordsField(std::string_view name, const std::vector<std::string>& words);

// Q-encoded words for `text` as they follow each other in a field: the first fits within
// `firstRoom` characters when that leaves room for at least one character, the others within
// MaxEncodedWord. `phrase` restricts the characters left unencoded to those allowed in a
// display name (RFC 2047 section 5 (3)).
std::vector<std::string> EncodedWords(std::string_view text, std::string_view charSet, bool phrase,
                                      size_t firstRoom = MaxEncodedWord);

// "Sat, 5 Dec 2026 01:46:55 +0100": `utc` shown in a zone `zoneMinutes` east of UTC, with English
// day and month names whatever the locale.
std::string MailDateText(std::time_t utc, int zoneMinutes);
// The system's offset from UTC, in minutes east, at `utc`.
int LocalZoneMinutes(std::time_t utc);

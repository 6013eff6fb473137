// Body text of outgoing mail: cutting text into lines, deciding whether it can travel as 7bit,
// and quoted-printable encoding (RFC 2045 section 6.7). Standard C++ only. Encoded lines are at
// most 76 characters of printable ASCII, spaces and tabs, so no line on the wire comes near the
// 998-octet limit, and decoding gives back every octet of every line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The longest encoded line, soft line break included (RFC 2045).
constexpr size_t MaxQuotedPrintableLine = 76;
// The longest line sent unencoded: RFC 5322's recommended limit.
constexpr size_t MaxPlainBodyLine = 78;

// Appends the lines of `text` to `out`: CR LF, a bare LF and a bare CR each end a line, so no
// line holds CR or LF. An empty text is one empty line; a text ending in a line break does not
// add an empty line after it.
void AppendTextLines(std::string_view text, std::vector<std::string>& out);
// Every entry of `lines` cut with AppendTextLines.
std::vector<std::string> TextLines(const std::vector<std::string>& lines);

// True when `lines` (without CR or LF) cannot travel as 7bit text: an octet outside printable
// ASCII, space and TAB, or a line longer than MaxPlainBodyLine.
bool NeedsQuotedPrintable(const std::vector<std::string>& lines);

// Appends the quoted-printable lines of one text line (without CR or LF) to `out`. "=", octets
// other than printable ASCII, space and tab, and a space or tab at the end are written "=XX"; an "F" that begins an
// encoded line and starts "From " is written "=46"; a line longer than 76 characters is broken
// with "=" soft line breaks, never inside an "=XX".
void AppendQuotedPrintable(std::string_view line, std::vector<std::string>& out);
std::vector<std::string> QuotedPrintableLines(const std::vector<std::string>& lines);

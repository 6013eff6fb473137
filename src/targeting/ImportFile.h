// Reading the text files the user imports (contacts, removed addresses) into the program's
// single-byte Latin-1 text, and cutting that text into lines. Standard C++.
//
// A file that is valid UTF-8 (with or without a byte-order mark) is converted: every character
// above U+00FF becomes "?" and is counted. A file that starts with a UTF-16 byte-order mark is
// converted the same way. Any other file is taken byte for byte (a UTF-8 byte-order mark left
// out).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class TImportEncoding { Bytes, Utf8, Utf8Bom, Utf16LE, Utf16BE };

struct TImportText {
  std::string text;  // Latin-1
  TImportEncoding encoding = TImportEncoding::Bytes;
  size_t replaced = 0;  // characters Latin-1 cannot hold, written as '?'
};

TImportText DecodeImportBytes(std::string_view bytes);
// Reads and decodes a whole file; throws EFileError when it cannot be read.
TImportText ReadImportFile(const std::string& path);
// What the user is told when characters were replaced ("3 characters of this file ...").
std::string ReplacedCharactersMessage(size_t replaced);

// The lines of a text: CR LF, LF and CR each end a line; a line break at the very end adds no
// empty line; blank lines are kept.
std::vector<std::string> SplitPlainLines(std::string_view text);

// The records of a delimited text, one per line, except that a quoted field (as TCSVStringInfo
// reads it with this delimiter) may hold line breaks: its line then goes on with the next one,
// joined by LF. A quoted field still open at the end of the text does not swallow the rest of
// the file: its line ends at its own first line break.
std::vector<std::string> SplitImportLines(std::string_view text, char delimiter);

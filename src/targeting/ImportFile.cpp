#include "targeting/ImportFile.h"

#include "core/Errors.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace {

using TByte = unsigned char;

// Length of the UTF-8 sequence at `p` (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF), or 0 when the bytes there are not one.
size_t Utf8SequenceAt(const TByte* p, size_t left, uint32_t& code) {
  const TByte b = p[0];
  if (b < 0x80) {
    code = b;
    return 1;
  }
  auto continuation = [&](size_t i, TByte low = 0x80, TByte high = 0xBF) {
    return i < left && p[i] >= low && p[i] <= high;
  };
  if (b >= 0xC2 && b <= 0xDF) {
    if (!continuation(1)) return 0;
    code = (uint32_t(b & 0x1F) << 6) | (p[1] & 0x3F);
    return 2;
  }
  if (b >= 0xE0 && b <= 0xEF) {
    const TByte low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
    if (!continuation(1, low, high) || !continuation(2)) return 0;
    code = (uint32_t(b & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const TByte low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
    if (!continuation(1, low, high) || !continuation(2) || !continuation(3)) return 0;
    code = (uint32_t(b & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12) |
           (uint32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    return 4;
  }
  return 0;
}

bool ValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const TByte*>(bytes.data());
  size_t i = 0;
  uint32_t code = 0;
  while (i < bytes.size()) {
    // Runs of ASCII go quickly.
    while (i < bytes.size() && p[i] < 0x80) ++i;
    if (i == bytes.size()) break;
    const size_t length = Utf8SequenceAt(p + i, bytes.size() - i, code);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

void PutCode(TImportText& out, uint32_t code) {
  if (code <= 0xFF) {
    out.text.push_back(static_cast<char>(code));
  } else {
    out.text.push_back('?');
    ++out.replaced;
  }
}

void DecodeUtf8(std::string_view bytes, TImportText& out) {
  const auto* p = reinterpret_cast<const TByte*>(bytes.data());
  out.text.reserve(bytes.size());
  size_t i = 0;
  uint32_t code = 0;
  while (i < bytes.size()) {
    if (p[i] < 0x80) {
      out.text.push_back(static_cast<char>(p[i++]));
      continue;
    }
    i += Utf8SequenceAt(p + i, bytes.size() - i, code);  // validated before
    PutCode(out, code);
  }
}

void DecodeUtf16(std::string_view bytes, bool littleEndian, TImportText& out) {
  const auto* p = reinterpret_cast<const TByte*>(bytes.data());
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t i) -> uint32_t {
    return littleEndian ? uint32_t(p[2 * i]) | (uint32_t(p[2 * i + 1]) << 8)
                        : (uint32_t(p[2 * i]) << 8) | uint32_t(p[2 * i + 1]);
  };
  out.text.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    const uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      ++i;  // a pair: a character above U+FFFF, which Latin-1 cannot hold
      PutCode(out, 0x10000);
      continue;
    }
    PutCode(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
  }
  if (bytes.size() % 2) PutCode(out, 0xFFFD);  // a dangling last byte
}

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

// Where the line break at `i` ends (CR LF, LF or CR), or npos when there is none at `i`.
size_t BreakEnd(std::string_view text, size_t i) {
  if (text[i] == '\n') return i + 1;
  if (text[i] != '\r') return std::string_view::npos;
  return i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
}

std::vector<std::string_view> PhysicalLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c != '\n' && c != '\r') {
      ++i;
      continue;
    }
    lines.push_back(text.substr(start, i - start));
    i = BreakEnd(text, i);
    start = i;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Whether a line, entered inside a quoted field (`open`) or at the start of a field, ends
// inside a quoted field, read by the same rules as the splitter with the line break as the end
// of the text.
bool EndsInsideQuotes(std::string_view line, bool open, char delimiter) {
  const size_t n = line.size();
  size_t i = 0;
  bool quoted = open;
  while (i < n) {
    if (quoted) {
      if (line[i] != '"') {
        ++i;
      } else if (i + 1 == n) {
        return false;  // closed at the line break
      } else if (line[i + 1] == delimiter) {
        quoted = false;
        i += 2;
      } else {
        i += line[i + 1] == '"' ? 2 : 1;
      }
      continue;
    }
    if (line[i] == '"') {
      quoted = true;
      ++i;
      continue;
    }
    const size_t end = line.find(delimiter, i);
    if (end == std::string_view::npos) return false;
    i = end + 1;
  }
  return quoted;
}

}  // namespace

TImportText DecodeImportBytes(std::string_view bytes) {
  TImportText out;
  if (StartsWith(bytes, "\xEF\xBB\xBF") && ValidUtf8(bytes.substr(3))) {
    out.encoding = TImportEncoding::Utf8Bom;
    DecodeUtf8(bytes.substr(3), out);
  } else if (StartsWith(bytes, "\xFF\xFE")) {
    out.encoding = TImportEncoding::Utf16LE;
    DecodeUtf16(bytes.substr(2), true, out);
  } else if (StartsWith(bytes, "\xFE\xFF")) {
    out.encoding = TImportEncoding::Utf16BE;
    DecodeUtf16(bytes.substr(2), false, out);
  } else if (ValidUtf8(bytes)) {
    out.encoding = TImportEncoding::Utf8;
    DecodeUtf8(bytes, out);
  } else {
    // Not UTF-8 after all: the bytes as they are, without a byte-order mark in the first field.
    out.text.assign(StartsWith(bytes, "\xEF\xBB\xBF") ? bytes.substr(3) : bytes);
  }
  return out;
}

TImportText ReadImportFile(const std::string& path) {
  auto fail = [&](int error) -> TImportText {
    throw EFileError("Cannot open file \"" + path + "\". " + std::strerror(error));
  };
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return fail(errno);
  std::string bytes;
  char buffer[1 << 16];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, got);
  if (std::ferror(file.get())) return fail(errno ? errno : EIO);
  return DecodeImportBytes(bytes);
}

std::string ReplacedCharactersMessage(size_t replaced) {
  if (replaced == 1)
    return "1 character of this file is outside the Western European character set and was "
           "replaced by \"?\".";
  return std::to_string(replaced) +
         " characters of this file are outside the Western European character set and were "
         "replaced by \"?\".";
}

std::vector<std::string> SplitPlainLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view line : PhysicalLines(text)) lines.emplace_back(line);
  return lines;
}

std::vector<std::string> SplitImportLines(std::string_view text, char delimiter) {
  const std::vector<std::string_view> physical = PhysicalLines(text);
  std::vector<std::string> records;
  records.reserve(physical.size());
  // Entering any line from this one on inside a quoted field never closes that field: a scan
  // that ran off the end of the text was inside quotes at the start of every later line.
  size_t neverClosesFrom = std::numeric_limits<size_t>::max();
  size_t i = 0;
  while (i < physical.size()) {
    if (!EndsInsideQuotes(physical[i], false, delimiter) || i + 1 >= neverClosesFrom) {
      records.emplace_back(physical[i++]);
      continue;
    }
    size_t next = i + 1;
    bool open = true;
    while (open && next < physical.size()) open = EndsInsideQuotes(physical[next++], true, delimiter);
    if (open) {
      neverClosesFrom = i + 1;
      records.emplace_back(physical[i++]);
      continue;
    }
    std::string record(physical[i]);
    for (size_t k = i + 1; k < next; ++k) {
      record.push_back('\n');
      record.append(physical[k]);
    }
    records.push_back(std::move(record));
    i = next;
  }
  return records;
}

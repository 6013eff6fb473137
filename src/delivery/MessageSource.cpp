// The default message of direct delivery and the line splitting; see MessageSource.h.
#include "delivery/MessageSource.h"

#include <cstring>
#include <deque>

namespace {

// A line with no break that is shorter than MaxMessageLine is sent as it stands, with no split.
bool FitsAsItIs(const std::string& text) {
  if (text.size() >= MaxMessageLine) return false;  // one octet short of the limit: dot or not, it fits
  return FindLineBreak(text, 0) == std::string::npos;
}

// Cuts a break-free line into pieces of at most `limit` octets, one fewer when a piece starts with
// '.'. It prefers to cut just after the last space or tab within reach, keeping the blank at the
// end of the piece. With limit 10, "aaaa bbbbbbbbbb" gives "aaaa " and then "bbbbbbbbbb".
void AppendLimited(const std::string& line, size_t limit, std::vector<std::string>& out) {
  size_t start = 0;
  while (true) {
    const size_t room = (start < line.size() && line[start] == '.') ? limit - 1 : limit;
    if (line.size() - start <= room) {
      out.push_back(line.substr(start));
      return;
    }
    size_t cut = start + room;  // the piece is [start, cut)
    // The scan never reaches line[start], so every piece is at least one octet long and start
    // always moves forward.
    for (size_t at = start + room; at > start + 1; --at) {
      const char c = line[at - 1];
      if (c == ' ' || c == '\t') {
        cut = at;
        break;
      }
    }
    out.push_back(line.substr(start, cut - start));
    start = cut;
  }
}

class TPlainMessage : public TDeliveryMessage {
public:
  explicit TPlainMessage(std::vector<std::string> body) : m_body(std::move(body)) {}
  void Headers(std::vector<std::string>&) override {}
  // Lines that fit are moved straight out of m_body; others are split once into m_ready and handed
  // out one per call. Each body entry is consumed as it is read.
  bool NextLine(std::string& line) override {
    while (m_ready.empty()) {
      if (m_next >= m_body.size()) return false;
      std::string& text = m_body[m_next++];
      if (FitsAsItIs(text)) {
        line = std::move(text);
        return true;
      }
      for (std::string& piece : SplitMessageLine(text)) m_ready.push_back(std::move(piece));
    }
    line = std::move(m_ready.front());
    m_ready.pop_front();
    return true;
  }

private:
  std::vector<std::string> m_body;
  size_t m_next = 0;
  std::deque<std::string> m_ready;
};

}  // namespace

size_t FindLineBreak(const std::string& text, size_t from) {
  if (from >= text.size()) return std::string::npos;
  const char* start = text.data() + from;
  const size_t length = text.size() - from;
  const void* cr = std::memchr(start, '\r', length);
  // The LF search is limited to the text before the first CR, so whichever break comes first is
  // returned.
  const void* lf = std::memchr(start, '\n', cr ? static_cast<size_t>(static_cast<const char*>(cr) - start) : length);
  const char* first = static_cast<const char*>(lf ? lf : cr);
  return first ? static_cast<size_t>(first - text.data()) : std::string::npos;
}

std::vector<std::string> SplitMessageLine(const std::string& text, size_t limit) {
  // A floor of 2 leaves a piece starting with '.' room for one octet, so the splitting loop always
  // advances.
  if (limit < 2) limit = 2;
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t end = FindLineBreak(text, start);
    AppendLimited(text.substr(start, end == std::string::npos ? std::string::npos : end - start), limit, out);
    if (end == std::string::npos) break;
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;  // CR LF is one break
  }
  return out;
}

std::unique_ptr<TDeliveryMessage> TPlainMessageSource::Message(TMessageInput input) {
  return std::make_unique<TPlainMessage>(std::move(input.body));
}

// Each recipient's message made by the message builder; see BuiltMessageSource.h.
#include "delivery/BuiltMessageSource.h"

#include "delivery/HeaderEncoding.h"

#include <algorithm>

namespace {

class TBuiltDeliveryMessage : public TDeliveryMessage {
public:
  explicit TBuiltDeliveryMessage(TBuiltMessage message) : m_message(std::move(message)) {}
  void Headers(std::vector<std::string>& lines) override { lines = std::move(m_message.Header); }
  bool NextLine(std::string& line) override {
    if (m_next >= m_message.Body.size()) return false;
    line = std::move(m_message.Body[m_next++]);
    return true;
  }

private:
  TBuiltMessage m_message;
  size_t m_next = 0;
};

bool AnyMergeFields(const std::vector<std::string>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return HasMergeFields(line); });
}

}  // namespace

TBuiltMessageSource::TBuiltMessageSource(std::shared_ptr<const TMessageSigner> signer, TStampSource stamps)
    : m_builder(std::move(stamps)) {
  m_builder.SetSigner(std::move(signer));
}

void TBuiltMessageSource::SetPlainText(std::vector<std::string> lines) {
  m_plainText = std::move(lines);
  m_plainTextHasFields = AnyMergeFields(m_plainText);
}

std::unique_ptr<TDeliveryMessage> TBuiltMessageSource::Message(TMessageInput input) {
  if (!input.attachments.empty()) throw EMessageError("Built messages carry no attachments");
  if (input.charSet != m_builder.CharSet()) m_builder.SetCharSet(input.charSet);

  TMessageParts parts;
  parts.From = ParseMailbox(input.headerFrom);
  if (parts.From.address.empty()) parts.From.address = ParseMailbox(input.envelopeFrom).address;
  parts.To = ParseMailbox(input.headerTo);
  if (parts.To.address.empty()) parts.To.address = ParseMailbox(input.address).address;
  parts.ReturnAddress = m_returnAddress.empty() ? ParseMailbox(input.envelopeFrom).address : m_returnAddress;
  const bool html = input.contentType == ctHTML;
  parts.Format = html ? bfHTML : bfPlainText;

  const bool merge = HasMergeFields(input.subject) || AnyMergeFields(input.body) || (html && m_plainTextHasFields);
  if (merge) {
    const TMergeValues values = m_mergeValues ? m_mergeValues(input.tag) : TMergeValues{};
    parts.Subject = FillMergeFields(input.subject, values, mtPlainText);
    parts.Body = FillMergeFields(input.body, values, html ? mtHTML : mtPlainText);
    if (html) parts.PlainText = FillMergeFields(m_plainText, values, mtPlainText);
  } else {
    parts.Subject = std::move(input.subject);
    parts.Body = std::move(input.body);
    if (html) parts.PlainText = m_plainText;
  }
  return std::make_unique<TBuiltDeliveryMessage>(m_builder.Build(parts));
}

// TBuiltMessageSource: the message source of direct delivery that makes each recipient's message
// with TMessageBuilder (MessageBuilder.h): Date with zone, Message-ID, MIME with quoted-printable
// where needed, HTML as multipart/alternative with its plain-text alternative, List-Unsubscribe
// to the return address, and a DKIM signature when a signer is given. Merge fields in the
// subject and the body ({FirstName}, {LastName}, {MediaName}) are filled per recipient with the
// values a lookup gives for the recipient's tag. The message replaces the SMTP client's header
// block and body entirely, so the client attaches nothing. Signatures are made by a pool of
// threads (one per core) while the worker looks up and connects, so signing neither holds the
// engine's thread nor leaves the other cores idle; the worker learns from its own event loop
// that a message is ready. Create it on the thread that runs the engine.
//
// A mailing makes it like this, before the engine starts (the signer is made first, so a key
// that cannot be used is one clear message then, never a failure per recipient):
//
//   auto signer = TDkimSigner::FromSettings(settings);  // null when signing is off; EDkimError
//   auto source = std::make_shared<TBuiltMessageSource>(signer);
//   source->SetPlainText(plainLines);                     // HTML releases: the text alternative
//   source->SetMergeValues([&](int tag) { return ValuesOfRecord(tag); });
//   engine.SetMessageSource(source);
#pragma once

#include "delivery/MergeFields.h"
#include "delivery/MessageBuilder.h"
#include "delivery/MessageSource.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;
class TSigningPool;

class TBuiltMessageSource : public TMessageSource {
public:
  // The merge values of the recipient whose tag is given (the engine's TDeliveryRecipient::tag, the
  // media-tree index of its record). Asked only for messages that hold a placeholder; what it
  // throws fails that recipient's try like any message that cannot be made (-3).
  using TMergeLookup = std::function<TMergeValues(int tag)>;

  explicit TBuiltMessageSource(std::shared_ptr<const TMessageSigner> signer = nullptr,
                               TStampSource stamps = SystemStampSource());
  ~TBuiltMessageSource() override;

  const std::shared_ptr<const TMessageSigner>& Signer() const { return m_signer; }
  // HTML releases: the assembled release as plain-text lines, the text/plain alternative. Empty
  // (the default): the text part is made from the HTML.
  void SetPlainText(std::vector<std::string> lines);
  // Where List-Unsubscribe points. Empty (the default): the envelope sender of each message,
  // which is the return address.
  void SetReturnAddress(std::string address) { m_returnAddress = std::move(address); }
  // Without a lookup every placeholder is left out as an empty field is.
  void SetMergeValues(TMergeLookup lookup) { m_mergeValues = std::move(lookup); }

  // From: the engine's HeaderFrom (its envelope sender when that holds no address); To: the
  // header-to that OnGetData left (the recipient's address when it holds none); subject and
  // body as OnGetData left them, merge fields filled. Throws EMessageError for what the builder
  // refuses (a value with a line break, an address that is empty or too long) and for
  // attachments, which built messages do not carry. A signed message's WhenReady() is false
  // until its signature is made; its Headers() waits for the signature when it is not made yet
  // (and makes it itself when no signing thread has begun it); a signer that fails there throws
  // EDkimError "DKIM signing failed: ...".
  std::unique_ptr<TDeliveryMessage> Message(TMessageInput input) override;
  bool ClientAttaches() const override { return false; }
  bool SendsAttachments() const override { return false; }

private:
  TMessageBuilder m_builder;  // without signer: signatures are made by the pool
  std::shared_ptr<const TMessageSigner> m_signer;
  std::unique_ptr<QObject> m_notifier;  // lives in the creating thread; ready calls run there
  std::unique_ptr<TSigningPool> m_pool;
  std::vector<std::string> m_plainText;
  bool m_plainTextHasFields = false;
  std::string m_returnAddress;
  TMergeLookup m_mergeValues;
};

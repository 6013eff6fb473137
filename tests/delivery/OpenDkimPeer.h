// libopendkim as a peer of our DKIM signer (tests and benchmark): it verifies our signatures
// with a key record handed over in place of DNS, and signs the same messages for comparison.
#pragma once

#include "delivery/MessageBuilder.h"

#include <string>

// "pass", or "fail: <libopendkim's reason>". `publicKey` is the p= value of the key record.
std::string VerifyWithOpenDkim(const TBuiltMessage& message, const std::string& publicKey);

// libopendkim's DKIM-Signature value for the message (rsa-sha256, relaxed/relaxed), signed with
// the PEM key text; empty when it fails.
std::string SignWithOpenDkim(const TBuiltMessage& message, const std::string& keyPem, const std::string& domain,
                             const std::string& selector);

// The value of tag `name` (e.g. "bh") in a DKIM-Signature field or value, blanks removed.
std::string DkimTag(const std::string& signature, const std::string& name);

// The mailing's recipient list (addresses with their tree indexes) as relay delivery takes it.
#pragma once

#include <vector>

#include "delivery/RelaySenders.h"
#include "targeting/RecipientList.h"

// Addresses as Latin-1 bytes, tree indexes as tags, in list order.
inline std::vector<TRelayRecipient> RelayRecipientsOf(const TRecipientList& list) {
  std::vector<TRelayRecipient> recipients;
  recipients.reserve(static_cast<size_t>(list.size()));
  for (const TRecipient& r : list) recipients.push_back({r.address.toLatin1().toStdString(), r.treeIndex});
  return recipients;
}

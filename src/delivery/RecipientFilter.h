// The recipient filter of a mailing: from the recipients derived from the selection (address and
// tree index, in tree order) it drops empty addresses, duplicates and the addresses of the
// removed-addresses list, and counts what the mailing session tells the user. QtCore only.
//
// Addresses are compared by their key (AddressKey): the address the program's e-mail pattern
// finds in the text, widened to the left over the characters a mailbox name may hold (so
// "john+news@x.example" stays whole), without regard to letter case. A removed-list entry
// removes every address it contains, so "John Smith <John@X.example>" removes john@x.example;
// an entry without any address is compared as a whole.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "targeting/RecipientList.h"

struct TFilteredRecipients {
  TRecipientList recipients;  // to send: the first recipient of each address, in tree order
  int duplicates = 0;         // dropped: an earlier recipient has the same address
  int removed = 0;            // dropped: the removed-addresses list holds the address (each once)
  int empty = 0;              // skipped: no address
};

TFilteredRecipients FilterRecipients(const TRecipientList& derived, const std::vector<std::string>& removedEntries);

// The key a recipient's address is compared by (Latin-1 bytes, folded); empty for a blank text.
std::string AddressKey(const QString& text);
// The keys of every address a removed-list entry holds; the whole trimmed entry, folded, when
// the pattern finds none; nothing for a blank entry.
std::vector<std::string> RemovedEntryKeys(const QString& entry);

// What the mailing session shows when recipients were removed: count + " adresses out of " +
// the selected records + " chosen by you were found in the deleted addresses list. The
// messages will not be sent to these addresses."; empty when none was removed.
QString RemovedAddressesMessage(int removed, int selectedRecords);

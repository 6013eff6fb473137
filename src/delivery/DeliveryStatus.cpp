// Status texts of delivery results; see DeliveryStatus.h.
#include "delivery/DeliveryStatus.h"

// Codes from the worker (0, -1 to -9) and the named SMTP refusals share one switch, so a code maps
// to at most one text.
std::string NamedDeliveryStatusText(int code) {
  switch (code) {
    case 0: return "Successfully Sent!";
    case -1: return "Failed: Invalid DNS";
    case -2: return "Failed: Time Out - Recipient's SMTP Server didn't respond";
    case -3: return "Failed: Could not perform the OPEN command";
    case -4: return "Failed: Could not perform the RCPT command";
    case -5: return "Failed: Could not perform the MAILFROM command";
    case -6: return "Failed: Could not perform the QUIT command";
    case -7: return "Failed: Could not perform the DATA command";
    case -8: return "Failed: Aborted by user";
    case -9: return "Failed: DNS Server not responding";
    case 550: return "Failed: Mailbox unavailable";
    case 551: return "Failed: User not local";
    case 552: return "Failed: Exceeded storage allocation";
    case 553: return "Failed: Incorrect from address";
    case 554: return "Failed: Transaction failed";
    // Every named text above is non-empty, so an empty string can only mean an unnamed code.
    default: return {};
  }
}

std::string DeliveryStatusText(int code) {
  std::string named = NamedDeliveryStatusText(code);
  // For example, 421 has no named text and gives the generic line ending in 421, while 550 returns
  // its named text here.
  if (!named.empty()) return named;
  return "Failed: Recipient's  SMTP server returned error " + std::to_string(code);
}

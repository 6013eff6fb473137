// The status texts of delivery results, by result code.
#include <gtest/gtest.h>

#include "delivery/DeliveryStatus.h"

namespace {

// Named texts exist for 0, -1, -2, -3, -8, -9, 550, 552 and 554. Any other code, positive or
// negative, gets a generic text that ends with the code itself.
TEST(DeliveryStatus, TextsByResultCode) {
  const struct { int code; const char* text; } cases[] = {
      {0, "Successfully Sent!"},
      {-1, "Failed: Invalid DNS"},
      {-2, "Failed: Time Out - Recipient's SMTP Server didn't respond"},
      {-3, "Failed: Could not perform the OPEN command"},
      {-8, "Failed: Aborted by user"},
      {-9, "Failed: DNS Server not responding"},
      {550, "Failed: Mailbox unavailable"},
      {552, "Failed: Exceeded storage allocation"},
      {554, "Failed: Transaction failed"},
      {451, "Failed: Recipient's  SMTP server returned error 451"},  // two spaces, as written
      {555, "Failed: Recipient's  SMTP server returned error 555"},
      {10061, "Failed: Recipient's  SMTP server returned error 10061"},
      {-10, "Failed: Recipient's  SMTP server returned error -10"},
  };
  for (const auto& c : cases) EXPECT_EQ(DeliveryStatusText(c.code), c.text) << c.code;
  // There is no named text for 451, so an empty string comes back.
  EXPECT_EQ(NamedDeliveryStatusText(451), "");
}

}  // namespace

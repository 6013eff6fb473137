/*
 * Checks FormatAddress and FormatAddressWithCountry against a table of cases: padded parts, empty
 * parts, a city alone, a zip alone and an all-empty address. The expected texts fix the CRLF
 * between lines and which separators stay or go.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"
#include "targeting/AddressFormat.h"

TEST(AddressFormatTest, PartsAreTrimmedJoinedAndTheWholeTrimmed) {
  const struct { const char* parts[6]; const char* plain; const char* withCountry; } cases[] = {
      {{"12 Main St", "", "Springfield", "IL", "62701", "USA"},
       "12 Main St\r\nSpringfield, IL  62701", "12 Main St\r\nSpringfield, IL  62701 USA"},
      {{"", "", "Springfield", "", "", ""}, "Springfield,", "Springfield,"},
      {{"  1 Bay Rd ", " Suite 4", "", " ON", "", " Canada "}, "1 Bay Rd\r\nSuite 4\r\nON",
       "1 Bay Rd\r\nSuite 4\r\nON  Canada"},
      {{"", "", "", "", "", ""}, "", ""},
      {{"", "", "", "", "02134", ""}, "02134", "02134"},
  };
  // The first five parts of each case go to both functions; the sixth part, the country, goes only
  // to the second.
  for (const auto& c : cases) {
    const auto& p = c.parts;
    EXPECT_EQ(FormatAddress(p[0], p[1], p[2], p[3], p[4]), QString(c.plain));
    EXPECT_EQ(FormatAddressWithCountry(p[0], p[1], p[2], p[3], p[4], p[5]), QString(c.withCountry));
  }
}

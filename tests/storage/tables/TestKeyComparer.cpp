// Key prefixes: whenever a prefix decides a comparison, the decision must be the one the full
// records give, over keys with nulls, negative numbers, cut strings and case folding.
#include "TableTestSupport.h"

#include "storage/tables/KeyComparer.h"

#include <gtest/gtest.h>

#include <random>

namespace {

struct TPrefixCase {
  const char* schema;
  int index;
};

class TPrefixDecisions : public ::testing::TestWithParam<TPrefixCase> {};

// Draws 20000 random pairs of records and checks that each time the prefix built from the entry
// decides a comparison, it gives the same sign as comparing the full records.
TEST_P(TPrefixDecisions, AgreeWithFullComparison) {
  TTableDefinition def = ParseTableSchema(GetParam().schema).MakeDefinition();
  TKeyComparer cmp(def, GetParam().index);
  // A fixed seed makes every run draw the same records, so a failing case number can be
  // reproduced.
  std::mt19937 random(7);
  auto randomRecord = [&]() {
    std::vector<uint8_t> bytes(size_t(def.recordLength), 0);
    TRecordImage rec(def, bytes.data());
    for (size_t f = 0; f < def.fields.size(); ++f) {
      int field = int(f);
      // About one field in five is skipped and stays null, since the image starts all zero.
      if (random() % 5 == 0) continue;  // null
      switch (def.fields[f].type) {
        // INT32_MIN about one time in nine, else a value from -3 to 3, so signs, zero and the
        // smallest number all meet in the prefix.
        case 'I': case 'A': rec.Int(field, random() % 9 == 0 ? INT32_MIN : int32_t(random() % 7) - 3); break;
        case 'F': rec.Float(field, double(int(random() % 5) - 2)); break;
        case 'S': {
          // Includes pairs that differ only in case, and two 15-character texts that differ only
          // in their last character.
          static const char* texts[] = {"a", "A", "ab", "abcdefghijklmno", "abcdefghijklmnp", "b", "B"};
          rec.Text(field, texts[random() % 7]);
          break;
        }
      }
    }
    return rec;
  };
  int decided = 0;
  for (int i = 0; i < 20000; ++i) {
    TRecordImage search = randomRecord(), entry = randomRecord();
    uint8_t prefix[kKeyPrefixSize];
    cmp.BuildPrefix(entry.Data(), prefix);
    int full = cmp.Compare(search.Data(), entry.Data());
    int quick = cmp.CompareWithPrefix(search.Data(), prefix);
    if (quick == TKeyComparer::kUndecided) continue;
    ++decided;
    ASSERT_EQ(quick, full) << "case " << i;
  }
  // At least a tenth of the comparisons must be decided, or the prefixes would pass this test by
  // deciding almost nothing.
  EXPECT_GT(decided, 2000) << "prefixes should decide a good share of comparisons";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TPrefixDecisions,
    ::testing::Values(
        TPrefixCase{"field ID I\nindex P ID\n", 0},
        TPrefixCase{"field ID I\nfield N S 6\nindex P ID\nindex S N case-insensitive\n", 1},
        TPrefixCase{"field A S 4\nfield B I\nfield C F\nindex P A;B;C descending\n", 0},
        TPrefixCase{"field ID I\nfield N S 40\nfield V F\nindex P ID;V\nindex S N\n", 1},
        TPrefixCase{"field X F\nfield Y I\nindex P X\nindex S Y descending\n", 1}));

}  // namespace

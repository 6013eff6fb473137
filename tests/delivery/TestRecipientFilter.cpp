// The mailing's duplicate filter (TWordHash) and the recipient filter: the hash and probe as
// defined, insertion order and first tag, letter case, short addresses, probes that wrap past
// the last slot and a growing index checked against a model, and the duplicate and
// removed-list cases of a mailing.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "delivery/RecipientFilter.h"
#include "delivery/WordHash.h"

namespace {

TEST(WordHash, HashFollowsTheDefinition) {
  // Worked by hand: letters add code - 97, others code - 33, "." and "@" square the
  // accumulator and multiply by the position; the remainder of 95000 cut to 16 bits.
  const struct { const char* text; int hash; } cases[] = {
      {"", 0},
      {"abc", 3},
      {"a.b", 1},               // 0*0*2 at the dot, then b adds 1
      {"ab.c", 5},              // 1*1*3 + 2
      {"z@x.y", 22140},         // ((25*25*2 + 23)^2 * 4 + 24) mod 95000
      {"zzzz.zz.z", 31455},     // the square wraps to a negative 32-bit value
      {"y@@", 20776},           // 86312 does not fit in 16 bits
      {"A1", 48},               // 65 - 33 + 49 - 33
  };
  for (const auto& c : cases) EXPECT_EQ(TWordHash::Hash(c.text), c.hash) << c.text;
}

TEST(WordHash, StepIsTheSumOfTheSecondToFourthCodesPlusOne) {
  const struct { const char* text; size_t step; } cases[] = {
      {"", 1}, {"a", 1}, {"ab", 1 + 'b'}, {"abc", 1 + 'b' + 'c'}, {"abcd", 1 + 'b' + 'c' + 'd'},
      {"abcdef", 1 + 'b' + 'c' + 'd'}};
  for (const auto& c : cases) EXPECT_EQ(TWordHash::Step(c.text), c.step) << c.text;
}

TEST(WordHash, KeepsInsertionOrderTheFirstTagAndTheFirstSpelling) {
  TWordHash hash;
  EXPECT_TRUE(hash.Add("jane@press.example", 4));
  EXPECT_TRUE(hash.Add("bob@news.example", 9));
  EXPECT_FALSE(hash.Add("Jane@Press.EXAMPLE", 12));  // the same address in other letters
  EXPECT_FALSE(hash.Add("jane@press.example", 15));
  EXPECT_TRUE(hash.Add("\xC9lise@presse.example", 20));
  EXPECT_FALSE(hash.Add("\xE9LISE@presse.example", 21));  // Latin-1 capitals fold too
  EXPECT_FALSE(hash.Add("", 30));                          // nothing to add
  ASSERT_EQ(hash.Entries().size(), 3u);
  EXPECT_EQ(hash.Entries()[0].address, "jane@press.example");
  EXPECT_EQ(hash.Entries()[0].tag, 4);
  EXPECT_EQ(hash.Entries()[1].tag, 9);
  EXPECT_EQ(hash.Entries()[2].address, "\xC9lise@presse.example");
  EXPECT_TRUE(hash.Contains("JANE@press.example"));
  EXPECT_FALSE(hash.Contains("jane@press.example.org"));
}

TEST(WordHash, RemoveBlanksTheEntryInPlace) {
  TWordHash hash;
  hash.Add("a@x.example", 1);
  hash.Add("b@x.example", 2);
  hash.Add("c@x.example", 3);
  EXPECT_TRUE(hash.Remove("B@X.example"));
  EXPECT_FALSE(hash.Remove("b@x.example"));  // already removed: not counted again
  EXPECT_FALSE(hash.Remove("d@x.example"));
  EXPECT_FALSE(hash.Remove(""));
  ASSERT_EQ(hash.Entries().size(), 3u);
  EXPECT_EQ(hash.Entries()[1].address, "");
  EXPECT_EQ(hash.Entries()[2].tag, 3);
  EXPECT_EQ(hash.Count(), 2u);
  // Probes pass the blanked entry: c is still found behind it, whatever the slots.
  EXPECT_TRUE(hash.Contains("c@x.example"));
}

// Addresses of up to three characters (a short or missing fourth character in the step) and
// anagrams, which share a hash (letters add their codes in any order), in a table of 7 slots:
// probes collide, wrap past the last slot and the index grows several times. Whatever the
// slots do, the contract holds: every address once, in order, with its first tag.
TEST(WordHash, ShortAddressesAndCollisionsKeepTheContractInASmallTable) {
  std::vector<std::string> texts = {"a", "b", "ab", "ba", "abc", "acb", "bac", "bca", "cab", "cba",
                                    "A", "AB", "x@y", "y@x", ".", "@", "..", "a.", ".a"};
  EXPECT_EQ(TWordHash::Hash("abc"), TWordHash::Hash("cba"));
  TWordHash hash(7);
  std::map<std::string, int> firstTag;
  std::vector<std::string> order;
  int tag = 0;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& text : texts) {
      const std::string key = TWordHash::Fold(text);
      const bool fresh = firstTag.emplace(key, tag).second;
      if (fresh) order.push_back(text);
      EXPECT_EQ(hash.Add(text, tag), fresh) << text << " round " << round;
      ++tag;
    }
  }
  EXPECT_GT(hash.SlotCount(), 7u);
  ASSERT_EQ(hash.Entries().size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(hash.Entries()[i].address, order[i]);
    EXPECT_EQ(hash.Entries()[i].tag, firstTag[TWordHash::Fold(order[i])]);
  }
}

// Random addresses from a small alphabet (many anagrams and shared prefixes, so many equal
// hashes and steps), added and removed against a model, past the initial 100,003 slots. An
// address removed and added again is a new entry at the end.
TEST(WordHash, AgreesWithAModelBeyondTheInitialSlots) {
  std::mt19937 random(20240611);
  const std::string alphabet = "abAB.@1";
  auto address = [&] {
    std::string text;
    const int length = 1 + static_cast<int>(random() % 9);
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    return text;
  };
  struct TModelEntry {
    std::string key;
    int tag;
    bool removed;
  };
  std::vector<TModelEntry> model;
  std::map<std::string, size_t> live;  // key -> position of its entry that is not removed
  TWordHash hash;
  for (int i = 0; i < 200000; ++i) {
    const std::string text = address();
    const std::string key = TWordHash::Fold(text);
    const auto at = live.find(key);
    if (i % 10 == 9) {
      ASSERT_EQ(hash.Remove(text), at != live.end()) << text;
      if (at != live.end()) {
        model[at->second].removed = true;
        live.erase(at);
      }
      continue;
    }
    ASSERT_EQ(hash.Add(text, i), at == live.end()) << text;
    if (at == live.end()) {
      live[key] = model.size();
      model.push_back({key, i, false});
    }
  }
  // The alphabet has room for far more than 100,003 distinct addresses of up to 9 characters.
  ASSERT_GT(live.size(), 60000u);
  EXPECT_GT(hash.SlotCount(), TWordHash::InitialSlots);
  ASSERT_EQ(hash.Entries().size(), model.size());
  EXPECT_EQ(hash.Count(), live.size());
  for (size_t i = 0; i < model.size(); ++i) {
    const TWordHash::TEntry& entry = hash.Entries()[i];
    EXPECT_EQ(entry.tag, model[i].tag);
    EXPECT_EQ(entry.address.empty(), model[i].removed) << model[i].key;
    if (!entry.address.empty()) {
      EXPECT_EQ(TWordHash::Fold(entry.address), model[i].key);
    }
  }
}

TRecipientList Recipients(std::initializer_list<std::pair<const char*, int>> list) {
  TRecipientList recipients;
  for (const auto& [address, index] : list) recipients.append({QString::fromLatin1(address), index});
  return recipients;
}

// The mailing's cases: what is sent, with which tree index, and what is counted.
TEST(RecipientFilter, DuplicatesAndRemovedAddresses) {
  struct TCase {
    const char* name;
    TRecipientList derived;
    std::vector<std::string> removed;
    std::vector<std::pair<const char*, int>> sent;
    int duplicates, removedCount;
  };
  const TCase cases[] = {
      {"same address twice: once, with the first node's index",
       Recipients({{"ann@a.example", 3}, {"bob@b.example", 5}, {"ann@a.example", 9}}), {},
       {{"ann@a.example", 3}, {"bob@b.example", 5}}, 1, 0},
      {"letter case does not make another recipient",
       Recipients({{"John@X.example", 2}, {"john@x.example", 7}, {"JOHN@X.EXAMPLE", 8}}), {},
       {{"John@X.example", 2}}, 2, 0},
      {"removed address written in other letters",
       Recipients({{"john@x.example", 2}, {"amy@y.example", 4}}), {"John@X.example"},
       {{"amy@y.example", 4}}, 0, 1},
      {"removed entry with a name in front",
       Recipients({{"john@x.example", 2}, {"amy@y.example", 4}}), {"John Smith john@x.example"},
       {{"amy@y.example", 4}}, 0, 1},
      {"removed entry in angle brackets, and one holding two addresses",
       Recipients({{"a@x.example", 1}, {"b@x.example", 2}, {"c@x.example", 3}, {"d@x.example", 4}}),
       {"Ann <A@x.example>", "b@x.example; c@x.example"},
       {{"d@x.example", 4}}, 0, 3},
      {"a removed address that matches nothing is not counted; one listed twice counts once",
       Recipients({{"a@x.example", 1}, {"b@x.example", 2}}),
       {"nobody@x.example", "a@x.example", "A@X.EXAMPLE", "a line of words"},
       {{"b@x.example", 2}}, 0, 1},
      {"a plus address is removed whole, and only it",
       Recipients({{"john+news@x.example", 1}, {"news@x.example", 2}}), {"John <john+news@x.example>"},
       {{"news@x.example", 2}}, 0, 1},
      {"an apostrophe inside a name counts, one that only quotes does not",
       Recipients({{"o'brien@x.example", 1}, {"brien@x.example", 2}, {"kim@x.example", 3}}),
       {"'kim@x.example'", "O'Brien@x.example"},
       {{"brien@x.example", 2}}, 0, 2},
      {"every selected address removed",
       Recipients({{"a@x.example", 1}, {"b@x.example", 2}, {"a@x.example", 3}}), {"b@x.example", "a@x.example"},
       {}, 1, 2},
      {"empty addresses are skipped",
       Recipients({{"", 1}, {"  ", 2}, {"a@x.example", 3}}), {}, {{"a@x.example", 3}}, 0, 0},
      {"an address the pattern does not find is compared whole",
       Recipients({{"root@localhost", 1}, {"ROOT@localhost", 2}, {"x@localhost", 3}}), {"x@LOCALHOST"},
       {{"root@localhost", 1}}, 1, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TFilteredRecipients result = FilterRecipients(c.derived, c.removed);
    ASSERT_EQ(result.recipients.size(), qsizetype(c.sent.size()));
    for (size_t i = 0; i < c.sent.size(); ++i) {
      EXPECT_EQ(result.recipients[qsizetype(i)].address, QString::fromLatin1(c.sent[i].first));
      EXPECT_EQ(result.recipients[qsizetype(i)].treeIndex, c.sent[i].second);
    }
    EXPECT_EQ(result.duplicates, c.duplicates);
    EXPECT_EQ(result.removed, c.removedCount);
  }
}

// A recipient's key is the first address the pattern finds (plain addresses take a shortcut
// that must agree with the search), widened left over mailbox characters, in small letters.
TEST(RecipientFilter, AddressKeys) {
  const char* texts[] = {"a@b.c", "A.B@C.D", "a@b..c", "a@b.c.", ".a@b.c", "a.@b.c", "a@.b.c", "-a@b-.c_",
                         "a@b", "a@b@c.d", "a@b.c@d.e", "x+y@b.c", "x y@b.c", "<a@b.c>", "a@b.c d@e.f", "a@b.\xE9"};
  for (const char* text : texts) {
    const QString t = QString::fromLatin1(text);
    const std::vector<std::string> searched = RemovedEntryKeys(t);
    ASSERT_FALSE(searched.empty()) << text;
    EXPECT_EQ(AddressKey(t), searched.front()) << text;
  }
  EXPECT_EQ(AddressKey("  "), "");
  EXPECT_EQ(AddressKey(" Root@Localhost "), "root@localhost");
  EXPECT_TRUE(RemovedEntryKeys("   ").empty());
}

TEST(RecipientFilter, RemovedAddressesMessage) {
  EXPECT_EQ(RemovedAddressesMessage(0, 12), QString());
  EXPECT_EQ(RemovedAddressesMessage(3, 12),
            "3 adresses out of 12 chosen by you were found in the deleted addresses list. The messages will not be "
            "sent to these addresses.");
}

}  // namespace

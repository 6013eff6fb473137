// The media tree's check rules and its tree indexes.
#include <QSignalSpy>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "support/GuiHelpers.h"
#include "targeting/MediaSelection.h"
#include "targeting/TreeIndexCounter.h"

namespace {

using S = TCheckState;

struct TRec { const char* type; const char* category; const char* name; };

// Builds the tree; returns the record nodes' indexes in table order.
std::vector<int> Build(TMediaTree& tree, std::initializer_list<TRec> records) {
  tree.Clear();
  int id = 0;
  for (const TRec& r : records) tree.AddRecord(r.type, r.category, r.name, id++);
  tree.EndBuild();
  std::vector<int> nodes;
  for (int i = 0; i < tree.Count(); ++i)
    if (tree.IsRecord(i)) nodes.push_back(i);
  return nodes;
}

std::string Captions(const TMediaTree& tree) {
  std::string out;
  for (int i = 0; i < tree.Count(); ++i) {
    int depth = 0;
    for (int p = tree.Parent(i); p != TMediaTree::kRoot; p = tree.Parent(p)) ++depth;
    out += std::string(size_t(depth), '.') + tree.Node(i).caption.toStdString() + ' ';
  }
  return out;
}

TEST(MediaTreeTest, BuildsGroupsInTableOrderAndCarriesTheCategoryOver) {
  TMediaTree tree;
  Build(tree, {{"Daily", "", "Globe"}, {"Daily", "", "Herald"},
               {"Magazine", "Travel", "Roads"}, {"Magazine", "Travel", "Sails"},
               {"Magazine", "Food", "Bites"},
               {"Radio", "Food", "Kitchen FM"},  // same category as the last one: no node
               {"Radio", "Talk", "Chat AM"}});
  EXPECT_EQ(Captions(tree),
            "Daily .Globe .Herald Magazine .Travel ..Roads ..Sails .Food ..Bites "
            "Radio .Kitchen FM .Talk ..Chat AM ");
  EXPECT_EQ(tree.StyleOf(0), TCheckStyle::TwoState);     // Daily: first record without category
  EXPECT_EQ(tree.StyleOf(3), TCheckStyle::ThreeState);   // Magazine
  EXPECT_EQ(tree.StyleOf(4), TCheckStyle::TwoState);     // a category
  EXPECT_EQ(tree.Node(3).subtreeEnd, 9);
  EXPECT_EQ(tree.Node(6).data, 3);
  EXPECT_EQ(tree.Node(3).data, -1);
}

TEST(MediaTreeTest, TreeIndexCounterFollowsTheTreesRules) {
  const std::vector<std::vector<TRec>> datasets = {
      {{"Daily", "", "a"}, {"Daily", "", "b"}, {"Weekly", "", "c"}},
      {{"Magazine", "Travel", "a"}, {"Magazine", "Food", "b"}, {"Magazine", "", "c"},
       {"Radio", "Food", "d"}, {"Radio", "", "e"}, {"TV", "", "f"}, {"TV", "Food", "g"},
       {"TV", "Talk", "h"}},
      {{"", "", "orphan"}, {"", "X", "y"}, {"Daily", "", "z"}},
  };
  for (const auto& data : datasets) {
    TMediaTree tree;
    tree.Clear();
    TTreeIndexCounter counter;
    std::vector<int> counted;
    int id = 0;
    for (const TRec& r : data) {
      counted.push_back(counter.Next(r.type, r.category));
      tree.AddRecord(r.type, r.category, r.name, id++);
    }
    std::vector<int> actual;
    for (int i = 0; i < tree.Count(); ++i)
      if (tree.IsRecord(i)) actual.push_back(i);
    EXPECT_EQ(counted, actual) << Captions(tree);
  }
}

class SelectionTest : public ::testing::Test {
protected:
  TMediaSelection selection;
  TMediaTree& tree = selection.Tree();
};

TEST_F(SelectionTest, RecordsOfAPlainMediaTypeDeriveItsState) {
  const auto recs = Build(tree, {{"Daily", "", "Globe"}, {"Daily", "", "Herald"}});
  selection.Click(recs[0]);
  EXPECT_EQ(tree.State(0), S::Mixed);
  selection.Click(recs[1]);
  EXPECT_EQ(tree.State(0), S::Checked);
  selection.Click(0);
  EXPECT_EQ(tree.State(recs[0]), S::Unchecked);
  EXPECT_EQ(tree.State(recs[1]), S::Unchecked);
  EXPECT_EQ(tree.State(0), S::Unchecked);
  // A mixed media type clicked checks all its records.
  selection.Click(recs[1]);
  ASSERT_EQ(tree.State(0), S::Mixed);
  selection.Click(0);
  EXPECT_EQ(tree.State(recs[0]), S::Checked);
  EXPECT_EQ(tree.State(recs[1]), S::Checked);
  EXPECT_EQ(tree.State(0), S::Checked);
}

TEST_F(SelectionTest, AnUncheckedGroupClickedBecomesCheckedWithEverythingBelow) {
  const auto recs = Build(tree, {{"Magazine", "Travel", "a"}, {"Magazine", "Travel", "b"},
                                 {"Magazine", "Food", "c"}});
  selection.Click(0);
  for (int i = 0; i < tree.Count(); ++i) EXPECT_EQ(tree.State(i), S::Checked) << i;
  selection.Click(1);  // a checked category clicked: unchecked with its records
  EXPECT_EQ(tree.State(recs[0]), S::Unchecked);
  EXPECT_EQ(tree.State(0), S::Mixed);
  selection.Click(1);  // unchecked category: mixed by the click, then checked with everything
  EXPECT_EQ(tree.State(1), S::Checked);
  EXPECT_EQ(tree.State(recs[1]), S::Checked);
  EXPECT_EQ(tree.State(0), S::Checked);
}

TEST_F(SelectionTest, PartlyCheckedCategoriesShowTheirMediaTypeChecked) {
  const auto recs = Build(tree, {{"Magazine", "Travel", "a"}, {"Magazine", "Travel", "b"},
                                 {"Magazine", "Food", "c"}, {"Magazine", "Food", "d"}});
  selection.Click(recs[0]);
  selection.Click(recs[2]);
  EXPECT_EQ(tree.State(1), S::Mixed);
  EXPECT_EQ(tree.State(4), S::Mixed);
  EXPECT_EQ(tree.State(0), S::Checked);  // every child checked or mixed
  selection.Click(0);
  for (int i = 0; i < tree.Count(); ++i) EXPECT_EQ(tree.State(i), S::Unchecked) << i;
}

TEST_F(SelectionTest, ATwoStateMediaTypeWithLaterCategoriesReachesOnlyItsChildren) {
  const auto recs = Build(tree, {{"Trade", "", "a"}, {"Trade", "Steel", "b"}, {"Trade", "Steel", "c"}});
  ASSERT_EQ(tree.StyleOf(0), TCheckStyle::TwoState);
  const int steel = 2;
  selection.Click(0);
  EXPECT_EQ(tree.State(recs[0]), S::Checked);
  EXPECT_EQ(tree.State(steel), S::Checked);
  EXPECT_EQ(tree.State(recs[1]), S::Unchecked);
  EXPECT_EQ(tree.State(recs[2]), S::Unchecked);
  selection.Click(steel);  // toggles only itself
  EXPECT_EQ(tree.State(steel), S::Unchecked);
  EXPECT_EQ(tree.State(recs[1]), S::Unchecked);
  EXPECT_EQ(tree.State(recs[0]), S::Checked);
}

TEST_F(SelectionTest, ARecordUnderACategoryOfATwoStateMediaTypeKeepsBothStatesApart) {
  // Trade is two-state (its first record has no category); Steel's records hang below it.
  const auto recs = Build(tree, {{"Trade", "", "a"}, {"Trade", "Steel", "b"}, {"Trade", "Steel", "c"}});
  const int steel = 2;
  ASSERT_EQ(tree.Node(steel).caption, "Steel");
  selection.Click(recs[1]);  // toggles b alone: Steel's own parent is two-state, nothing derives
  EXPECT_EQ(tree.State(recs[1]), S::Checked);
  EXPECT_EQ(tree.State(steel), S::Unchecked);
  EXPECT_EQ(tree.State(0), S::Unchecked);
  selection.Click(steel);  // Steel toggles alone; Trade, under the root, derives from a and Steel
  EXPECT_EQ(tree.State(steel), S::Checked);
  EXPECT_EQ(tree.State(recs[1]), S::Checked);
  EXPECT_EQ(tree.State(recs[2]), S::Unchecked);
  EXPECT_EQ(tree.State(0), S::Mixed);
  selection.Click(recs[1]);  // b goes back; Steel keeps its own state
  EXPECT_EQ(tree.State(recs[1]), S::Unchecked);
  EXPECT_EQ(tree.State(steel), S::Checked);
  EXPECT_EQ(tree.State(0), S::Mixed);
  EXPECT_EQ(tree.SelectedRecords(), std::vector<int>{});
}

TEST_F(SelectionTest, QuickClicksAreCountedHalfASecondAfterTheFirst) {
  const auto recs = Build(tree, {{"Daily", "", "a"}, {"Daily", "", "b"}, {"Weekly", "", "c"}});
  QSignalSpy counts(&selection, &TMediaSelection::SelectCountChanged);
  selection.Click(recs[0]);
  // The second click comes 300 ms later, with no event handled in between.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  selection.Click(recs[1]);
  // Due when the first click's half second ends (about 200 ms from now), not half a second after
  // the second click (about 500 ms). A coarse timer may report up to 5 % of its interval late.
  EXPECT_LE(selection.SelectCountDueInMs(), 300);
  ASSERT_TRUE(counts.wait(3000));
  EXPECT_EQ(counts.takeFirst().at(0).toInt(), 2);
  EXPECT_FALSE(selection.SelectionTimerActive());
}

TEST_F(SelectionTest, CountTakesRecordsOnlyOnceTheTimerFires) {
  const auto recs = Build(tree, {{"Daily", "", "a"}, {"Daily", "", "b"}, {"Weekly", "", "c"}});
  QSignalSpy counts(&selection, &TMediaSelection::SelectCountChanged);
  std::string busy;
  selection.BeginBusy = [&] { busy += "show "; };
  selection.EndBusy = [&] { busy += "hide "; };
  selection.Click(0);
  // The media type's click shows the overlay, and again for the guarded cascade; one hide ends it.
  EXPECT_EQ(busy, "show show hide ");
  EXPECT_TRUE(selection.SelectionTimerActive());
  EXPECT_EQ(counts.count(), 0);
  ASSERT_TRUE(WaitUntil([&] { return counts.count() == 1; }, 3000));
  EXPECT_EQ(counts.takeFirst().at(0).toInt(), 2);  // two records, not the group
  EXPECT_TRUE(selection.CheckTreeIndex(3));  // the Weekly group by index
  EXPECT_FALSE(selection.CheckTreeIndex(99));
  EXPECT_EQ(selection.UpdateSelectCount(), 3);
  EXPECT_EQ(tree.State(recs[2]), S::Checked);
  selection.UncheckAll();
  EXPECT_FALSE(tree.AnyNotUnchecked());
}

TEST_F(SelectionTest, ASavedIndexOfAGroupChecksTheGroup) {
  const auto recs = Build(tree, {{"Magazine", "Travel", "a"}, {"Magazine", "Travel", "b"}});
  ASSERT_TRUE(selection.CheckTreeIndex(1));
  EXPECT_EQ(tree.State(recs[0]), S::Checked);
  EXPECT_EQ(tree.State(recs[1]), S::Checked);
  EXPECT_EQ(tree.SelectedRecords(), recs);
}

}  // namespace

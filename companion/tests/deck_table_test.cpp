/*
 * Checks how the deck table follows the panels on screen. Refresh takes the full list of panels
 * found, drops decks whose panel is missing, gives new panels the free letters, and returns the
 * decks it added. The other functions look decks up in that table: the master, the deck a tempo is
 * taken from, and the deck a panel handle belongs to.
 */
#include "deck_table.h"

#include <gtest/gtest.h>

#include <string>

namespace vlink {
namespace {

// Joins the letters in table order, so one comparison checks both the letters and their order.
std::string Letters(const DeckTable& t) {
  std::string s;
  for (const Deck& d : t.decks) s += d.letter;
  return s;
}

// The host is derived from the panel, so panel 10 must show up with host 1010.
FoundPanel At(std::uintptr_t panel, int x, int y = 0) { return {panel, panel + 1000, x, y}; }

TEST(DeckTable, LettersFollowTheScreenAmongPanelsFoundTogetherAndGoWithTheirPanel) {
  DeckTable t;
  // Found in any order (the window system's), lettered left to right.
  auto added = Refresh(&t, {At(30, 600), At(10, 40), At(20, 40, 300)});
  // Panels 10 and 20 share x = 40, so the smaller y decides and 10 comes first.
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(Letters(t), "ABC");
  EXPECT_EQ(t.decks[0].panel, 10u);
  EXPECT_EQ(t.decks[1].panel, 20u);
  EXPECT_EQ(t.decks[2].panel, 30u);
  EXPECT_EQ(t.decks[0].host, 1010u);
  EXPECT_EQ(Master(&t)->letter, 'A');

  // B's player closes: its deck goes, the others keep their letters.
  EXPECT_TRUE(Refresh(&t, {At(10, 40), At(30, 600)}).empty());
  EXPECT_EQ(Letters(t), "AC");
  // A new player takes the free letter; the same panel again is no new deck.
  added = Refresh(&t, {At(10, 40), At(30, 600), At(40, 0), At(40, 0)});
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(Letters(t), "ABC");
  EXPECT_EQ(t.decks[1].panel, 40u);
  EXPECT_NE(t.decks[1].id, 2u) << "ids are never reused";
}

// Panels 100 to 109 compete for eight letters, so 108 and 109 get no deck at first. When 102 goes,
// 108 takes the letter C, but the master was held by id, so it falls back to A and not to the new
// C.
TEST(DeckTable, AtMostEightDecksAndTheMasterMovesOnWhenItGoes) {
  DeckTable t;
  std::vector<FoundPanel> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(At(100 + i, i * 10));
  Refresh(&t, ten);
  EXPECT_EQ(Letters(t), "ABCDEFGH");
  ASSERT_TRUE(SetMaster(&t, t.decks[2].id));
  EXPECT_FALSE(SetMaster(&t, 9999));
  EXPECT_EQ(Master(&t)->letter, 'C');
  ten.erase(ten.begin() + 2);  // C's panel goes: a ninth panel gets its letter
  Refresh(&t, ten);
  EXPECT_EQ(Letters(t), "ABCDEFGH");
  EXPECT_EQ(t.decks[2].panel, 108u);
  EXPECT_EQ(Master(&t)->letter, 'A');
  Refresh(&t, {});
  EXPECT_EQ(Master(&t), nullptr);
  // An empty table resets the master id to 0, the value for no master.
  EXPECT_EQ(t.masterId, 0u);
}

TEST(DeckTable, TempoSourceIsTheMasterOrTheDeckAfterIt) {
  DeckTable t;
  Refresh(&t, {At(1, 0)});
  EXPECT_EQ(TempoSource(&t, t.decks[0].id), nullptr) << "a lone master has no other deck";
  Refresh(&t, {At(1, 0), At(2, 10), At(3, 20)});
  const std::uint32_t a = t.decks[0].id, b = t.decks[1].id, c = t.decks[2].id;
  EXPECT_EQ(TempoSource(&t, b)->id, a);
  EXPECT_EQ(TempoSource(&t, a)->id, b);
  SetMaster(&t, c);
  EXPECT_EQ(TempoSource(&t, c)->id, a) << "after the last deck comes the first";
  EXPECT_EQ(TempoSource(&t, a)->id, c);
}

TEST(DeckTable, PanelsByHandleAndByTheLow16BitsMsgLinkBpmCarries) {
  DeckTable t;
  Refresh(&t, {At(0x00011234, 0), At(0x00025678, 10)});
  EXPECT_EQ(FindDeckByPanel(&t, 0x00025678)->letter, 'B');
  EXPECT_EQ(FindDeckByPanel(&t, 0), nullptr);
  EXPECT_EQ(FindDeckByPanelLow16(&t, 0x1234)->letter, 'A');
  EXPECT_EQ(FindDeckByPanelLow16(&t, 0x9999), nullptr);
  // 0x00011234 and 0x00031234 have the same low half, 0x1234. The lookup then returns null rather
  // than picking one.
  Refresh(&t, {At(0x00011234, 0), At(0x00025678, 10), At(0x00031234, 20)});
  EXPECT_EQ(FindDeckByPanelLow16(&t, 0x1234), nullptr) << "two decks share the half: neither is told";
}

// A tempo of 0 means unknown. Once there is an analysis, the tapped value is passed over, though
// it is still stored.
TEST(DeckTable, OwnTempoIsTheAnalysisElseATappedCounter2) {
  Deck d;
  EXPECT_EQ(OwnTempo(d), 0.0);
  d.counter2 = 121.5;
  EXPECT_EQ(OwnTempo(d), 121.5);
  d.analysed = true;
  d.grid.bpm = 120.0;
  EXPECT_EQ(OwnTempo(d), 120.0);
}

}  // namespace
}  // namespace vlink

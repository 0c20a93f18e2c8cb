/*
 * Keeps the list of decks in step with the panels found, and answers lookups on it by id, panel
 * handle or role. The master is held as an id and looked up at each use, because Refresh erases
 * and inserts in the vector and so moves the decks. For the same reason a Deck pointer returned
 * here must not be kept across a Refresh.
 */
#include "deck_table.h"

#include <algorithm>

namespace vlink {

std::vector<std::uint32_t> Refresh(DeckTable* table, const std::vector<FoundPanel>& found) {
  auto& decks = table->decks;
  decks.erase(std::remove_if(decks.begin(), decks.end(),
                             [&](const Deck& d) {
                               return std::none_of(found.begin(), found.end(), [&](const FoundPanel& f) {
                                 return f.panel == d.panel;
                               });
                             }),
              decks.end());
  // The host is read again each time: a panel's user-data word is set once
  // it has docked, which may come after the panel first shows.
  for (Deck& d : decks)
    for (const FoundPanel& f : found)
      if (f.panel == d.panel) d.host = f.host;

  // Collected before any deck is added, so that the sort by position decides the letters. A panel
  // listed twice in one search is taken once.
  std::vector<FoundPanel> fresh;
  for (const FoundPanel& f : found)
    if (FindDeckByPanel(table, f.panel) == nullptr &&
        std::none_of(fresh.begin(), fresh.end(), [&](const FoundPanel& g) { return g.panel == f.panel; }))
      fresh.push_back(f);
  std::stable_sort(fresh.begin(), fresh.end(), [](const FoundPanel& a, const FoundPanel& b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
  });

  std::vector<std::uint32_t> added;
  for (const FoundPanel& f : fresh) {
    if (static_cast<int>(decks.size()) >= kMaxDecks) break;
    // With A and C in the table, a new panel becomes B and is inserted before C. The limit checked
    // above ends this search at H at the latest.
    char letter = 'A';
    while (std::any_of(decks.begin(), decks.end(), [&](const Deck& d) { return d.letter == letter; }))
      ++letter;
    Deck deck;
    deck.id = table->nextId++;
    deck.letter = letter;
    deck.panel = f.panel;
    deck.host = f.host;
    auto at = std::find_if(decks.begin(), decks.end(), [&](const Deck& d) { return d.letter > letter; });
    decks.insert(at, deck);
    added.push_back(deck.id);
  }
  // Ids start at 1, so a `masterId` of 0 finds no deck and the first deck takes over as soon as
  // there is one.
  if (FindDeck(table, table->masterId) == nullptr)
    table->masterId = decks.empty() ? 0 : decks.front().id;
  return added;
}

Deck* FindDeck(DeckTable* table, std::uint32_t id) {
  for (Deck& d : table->decks)
    if (d.id == id) return &d;
  return nullptr;
}

Deck* FindDeckByPanel(DeckTable* table, std::uintptr_t panel) {
  if (panel == 0) return nullptr;
  for (Deck& d : table->decks)
    if (d.panel == panel) return &d;
  return nullptr;
}

Deck* FindDeckByPanelLow16(DeckTable* table, std::uint32_t low16) {
  Deck* match = nullptr;
  for (Deck& d : table->decks) {
    if ((d.panel & 0xFFFF) != (low16 & 0xFFFF)) continue;
    // Handles 0x00011234 and 0x00021234 share the low half 0x1234; no deck is returned, since
    // picking one could set the wrong deck's counter.
    if (match != nullptr) return nullptr;
    match = &d;
  }
  return match;
}

Deck* Master(DeckTable* table) { return FindDeck(table, table->masterId); }

Deck* TempoSource(DeckTable* table, std::uint32_t askingId) {
  Deck* master = Master(table);
  if (master == nullptr) return nullptr;
  if (master->id != askingId) return master;
  auto& decks = table->decks;
  // A lone master would otherwise wrap round to itself as its own source.
  if (decks.size() < 2) return nullptr;
  size_t i = static_cast<size_t>(master - decks.data());
  // With decks A, B and C and C the master, index 2 gives (2 + 1) % 3 = 0, so C is given A's
  // tempo.
  return &decks[(i + 1) % decks.size()];
}

bool SetMaster(DeckTable* table, std::uint32_t id) {
  if (FindDeck(table, id) == nullptr) return false;
  table->masterId = id;
  return true;
}

double OwnTempo(const Deck& deck) {
  if (deck.analysed && deck.grid.bpm > 0) return deck.grid.bpm;
  return deck.counter2 > 0 ? deck.counter2 : 0.0;
}

}  // namespace vlink

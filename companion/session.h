// The companion's session: everything that decides what Link does, over the
// platform seam of wire.h. The link messages that reach our window, the
// work they leave for later, the analyses, the window's buttons and its
// timer each come in through one call here; what is sent, answered, logged
// and shown follows from the session's state alone.
//
// The requests we send wait for their answers (the panel answers inside our
// send), so a request in flight is recorded before the send and the answers
// that arrive meanwhile are tied to it: the track's tag, the counter a 1300
// names, the level. Work a panel's own request asks for (its tempo, a ready
// counter, an auto-cue's notice) is queued: the panel is let go at once and
// the queue is worked through once its message has been handled.
// [interface thread] All of it, on the thread of the companion's window.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "analysis_cache.h"
#include "commands.h"
#include "deck_table.h"
#include "settings.h"
#include "track_name.h"

namespace vlink {

// A panel answers within a few ms; one that takes longer than this is given
// up for this exchange (a hung player must not hang the companion).
constexpr std::uint32_t kPanelTimeoutMs = 500;
// The meters' readings, 30 a second, wait less: a deck whose player is busy
// (a drag on its panel, a slow disk) skips a reading rather than holding up
// the other decks' meters and answers.
constexpr std::uint32_t kMeterTimeoutMs = 40;
// How long a deck that kept us waiting is left alone.
constexpr std::uint32_t kQuietMs = 1500;
// A send that takes this long is noted in the log: a panel or a player that
// keeps us waiting.
constexpr std::uint32_t kSlowMs = 30;
// Twice a second, on the meters' tick: the search for panels, each deck's
// track (and so its pitch, which then shows within a second of a change),
// the auto-cue's time-out, the state lines of the log.
constexpr std::uint32_t kPollMs = 500;
// At most this much queued work: a flood from a hostile sender is dropped.
constexpr size_t kMaxQueuedWork = 256;

// What a panel's own request left for later.
enum class Work { kAskBpm2, kAskBpm1, kBpmReady, kAutoCueDone };
struct QueuedWork {
  Work what = Work::kAskBpm1;
  std::uintptr_t panel = 0;
  std::uint32_t value = 0;  // the counter of a kBpmReady
  TakenName name;           // the name that came before a kAskBpm2
};

struct Session {
  DeckTable table;
  NameAssembly name;
  AnalysisCache cache;
  std::string cacheFile;     // empty: nothing is kept across runs
  Settings settings;
  std::string settingsFile;  // empty: likewise

  std::deque<QueuedWork> queue;
  // Our requests in flight, to which the answers arriving meanwhile belong:
  // the deck whose track (1397), counter (1399) or level (1099) we asked for.
  std::uint32_t trackRequest = 0;
  std::uint32_t bpmRequest = 0;
  std::uint32_t levelRequest = 0;
  bool trackTagged = false;  // the 1298 of the request in flight has come

  // When the last auto-cue notice came: decks on watch for the pause it
  // announces stay so this long.
  std::uint32_t lastDoneTick = 0;
  std::uint32_t lastPollTick = 0;

  // The deck the keyboard's deck actions go to (0: the default, Selected).
  std::uint32_t selectedId = 0;
};

// Reads the settings and the cache (either file may be missing or empty)
// and logs the start.
void StartSession(Session* s, const std::string& cacheFile, const std::string& settingsFile);

// A message that reached our window; true when it was a link message (its
// result is then 0).
bool OnLinkMessage(Session* s, std::uint32_t msg, std::uintptr_t wParam, std::uintptr_t lParam);
// The work the panels' requests queued, oldest first.
void DoQueuedWork(Session* s);
// The analyses finished since the last call (the worker's notice): each is
// cached, lands on the decks playing its track and answers a BPM 2 request
// that waited for it.
void TakeAnalyses(Session* s);

// The window's timer, about 30 times a second: each deck's level and host
// clock, and every kPollMs the poll. Periodic work of the session belongs
// here.
void OnTick(Session* s);
// Finds the panels on the desktop (a window only titled like one must
// answer the ping), brings the table up to date and asks each new deck for
// its track.
void ScanDecks(Session* s);

// A button of the window, or a WM_COMMAND with its id (commands.h).
void OnCommand(Session* s, int id);
// The per-deck actions (what a deck button does, by the deck's id).
void ChooseMaster(Session* s, std::uint32_t deckId);
void AnalyseAgain(Session* s, std::uint32_t deckId);
void StartAutoCue(Session* s, std::uint32_t deckId);
// The auto-cue request to the deck's panel has returned.
void AutoCueSent(Session* s, std::uint32_t deckId);
// The deck's tempo and beats to the master's (counter 1, "=", then the
// bends); a paused deck started in phase with the master (the jump, the
// resume, a finishing bend); the lock toggled (locking syncs, and a locked
// deck follows the master). What each is doing shows in its sync status.
void SyncBeats(Session* s, std::uint32_t deckId);
void PlayInPhase(Session* s, std::uint32_t deckId);
void ToggleDeckLock(Session* s, std::uint32_t deckId);
// Link closes (or the session ends): every deck lets go of what it holds.
void LetGoOfAll(Session* s, const char* why);
// The bar's actions.
void Sync(Session* s);
void ToggleFold(Session* s);
// The tempo range, to the next of kTempoRanges (kept in the settings), and
// a track's correction by ×2 (`step` +1) or ÷2 (-1), kept in the cache:
// pressed again it is undone. Every deck the change moves is shown and
// answered anew, its panel given its new counter 2.
void NextRange(Session* s);
void CorrectOctave(Session* s, std::uint32_t deckId, int step);

// A key typed in the window: a deck's letter selects it, and the letters of
// the actions press them (docs/link-protocol.md lists them). True when the
// key meant something.
bool OnKey(Session* s, int key);
// The deck the keyboard's deck actions go to: the one selected while it is
// there, else the first deck that is not the master, else the master.
Deck* Selected(Session* s);

// The user has moved or sized the window: it opens there next time.
void WindowPlaced(Session* s, const ScreenRect& place);

// Sends a link message to a deck's panel with the panel time-out and a
// note in the log when it was slow; false when it did not answer.
bool SendToPanel(const Deck& deck, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);
// Sets a counter of the deck's panel (MSG_LINK_SET_BPM1 / 2), then reads it
// back: the window shows what the panel holds. `why` goes in the log.
void SendCode(Session* s, std::uint32_t deckId, std::uint32_t msg, std::uint32_t code, const char* why);

}  // namespace vlink

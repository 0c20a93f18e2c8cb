// The session's platform in the core's tests: panels and their players as a
// table that answers as the real panel does (the answers arrive inside our
// send, as window messages do), a tick the test sets, the log as lines.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "session.h"

namespace vlink::fake {

struct Panel {
  std::uintptr_t panel = 0;
  std::uintptr_t host = 0;
  int x = 0, y = 0;
  bool answersPing = true;   // false: a window only titled like a panel
  bool hung = false;         // every send to it (or its player) times out
  std::uint32_t takesMs = 0; // how long each send to it takes
  std::string track;         // the name's bytes as the player gives them
  std::int32_t pitch = 0;
  bool sendsTag = true;      // false: the name without its closing 1298
  std::int32_t tagOffset = 0;  // answers our tag with this added (a stale tag)
  std::uint32_t peak = 0;
  double counter1 = 0, counter2 = 0;
  std::int32_t playState = 0, outputMs = 0;
  bool listed = true;               // false: still a window, no longer titled as a panel
  std::set<std::int32_t> pushed;    // the buttons whose pushed state is set
  int releasesPosted = 0;           // releases left in a stuck panel's queue
  std::vector<std::uintptr_t> commands;  // WM_COMMAND ids it (or its player) got
};

// The fake's whole state; Reset before each test.
extern std::vector<Panel> panels;
extern std::uint32_t tick;
extern Session* session;              // the session the panels answer
extern std::vector<std::string> log;  // the lines the session logged
extern std::vector<std::string> sent; // "1397 to 0x101 w=1 l=0", in order
extern int replies;                   // ReplyNow calls
extern int posts;                     // PostWork calls
extern std::vector<std::uint32_t> autoCues;  // the decks whose auto-cue was sent
extern double fineMs;                 // wire::NowMs is tick + this
void Reset(Session* s);

Panel* Find(std::uintptr_t panel);

// What a panel sends of its own accord: its track then 1197 (BPM 2's
// request), 1199, 1299; each is handled as the window would, queued work
// and all.
void AskBpm2(const Panel& p);
void AskBpm1(const Panel& p);
void BpmReady(const Panel& p, std::uint32_t counter);

// The log lines holding every one of `parts`, in order.
std::vector<std::string> Lines(std::initializer_list<const char*> parts);
// The position of the first such line, or -1.
int First(std::initializer_list<const char*> parts);
// The sends of message `msg` to `panel`.
int SendsTo(std::uintptr_t panel, std::uint32_t msg);

}  // namespace vlink::fake

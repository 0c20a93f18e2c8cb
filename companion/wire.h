// What the companion's session needs from the platform: a link-time seam
// like the plug-in's src/platform. Exactly one implementation is linked:
// win32/wire_win32.cpp in veloriant-link.exe (window messages, the log
// file), tests/fake_wire.cpp in the core's tests (panels as a table, a
// settable tick, the log as lines). Plain functions; the session decides,
// these only carry out.
#pragma once

#include <cstdint>
#include <vector>

#include "deck_table.h"

namespace vlink::wire {

// A window handle as a whole word; 0 is no window.
using Window = std::uintptr_t;

// [interface thread] Sends a message to `to` and waits for its thread to
// handle it, for at most `timeoutMs` (and not at all for a hung one). While
// it waits, messages sent to our window are handled (the panel's answers
// arrive inside the send). False when `to` is no window, did not answer in
// time or hung; `result` then holds 0.
bool Send(Window to, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam, std::uint32_t timeoutMs,
          std::intptr_t* result = nullptr);

// [interface thread] True when `w` names an existing window.
bool IsWindow(Window w);

// [interface thread] Lets the sender of the message being handled go on now
// (ReplyMessage): what it asked for is done later, from the queue.
void ReplyNow();

// [interface thread] Asks for DoQueuedWork to run once the message being
// handled is done (a message posted to our own window).
void PostWork();

// [interface thread] The windows titled as panels on the desktop, with
// their user-data word (the host) and where they stand. Not yet pinged.
std::vector<FoundPanel> ListPanels();

// [any thread] The millisecond tick: wraps at 2^32, compared by unsigned
// subtraction.
std::uint32_t Tick();

// [any thread] A finer clock than Tick(), in ms with their fractions: the
// sync works out the beats' phase to the millisecond from readings a
// fraction of one apart.
double NowMs();

// [interface thread] Sets (`pushed`) or clears the pushed state of the
// panel's child button `id`, waiting at most `timeoutMs`. The panel's timer
// reads a bend button's pushed state every 25 ms, so a pushed bend button
// holds its bend as a DJ's finger does. False when the panel or its button
// is not there or did not answer in time; a release that could not be
// handed over is left in the panel's queue, so a panel that comes back to
// life lets go of the bend.
bool SetButtonPushed(Window panel, std::int32_t id, bool pushed, std::uint32_t timeoutMs);

// [interface thread] One line of the diagnostic log (stamped by the log's
// owner); nothing when there is no log.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// [interface thread] Our own window: the reply window of level requests and
// the notify window of auto-cues.
Window OwnWindow();

// [interface thread] Sends the auto-cue request to `panel` from a thread of
// its own (the panel holds it for its wait of about 200 ms), then has
// AutoCueSent(deckId) called on the interface thread.
void StartAutoCue(Window panel, std::uint32_t deckId);

}  // namespace vlink::wire

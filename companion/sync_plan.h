// Link's sync: bringing a deck's tempo and beats onto the master's with
// what a DJ has at hand — counter 1 and "=" on the deck's panel for the
// tempo, the four bend buttons held for the beats (the panel's timer reads
// their pushed state every 25 ms, so holding one bends the deck without a
// jump in the sound), and for a paused deck the host's seek and pause
// toggle. Everything here decides; the window carries out the actions it
// returns, to the deck they name and to no other.
//
// Times are Link's own clock in ms (a fine one: phase is worked out to the
// millisecond), output times the host's answers filtered by MedianOfThree.
// Phase errors are in real ms at the master's playing beat, > 0 when the
// deck's beats come before the master's (it is ahead).
// Portable core: no windows.h.
// [interface thread] All of it: the sync states live in the window's deck rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vlink {

// Declared only: the deck table's header may then hold a DeckSync per deck.
struct DeckTable;

// Offsets past this are bent with the large bend ("++" / "--"), the rest
// with the small one, which lands more finely.
constexpr double kLargeBendAboveMs = 40.0;
// A sync is done once the beats are this close.
constexpr double kInPhaseMs = 3.0;
// A locked deck drifting past this is nudged back (to kInPhaseMs).
constexpr double kLockNudgeAboveMs = 5.0;
// A deck's pitch report at least this long after "=" shows the match: the
// panel applies it at its next 25 ms tick.
constexpr double kMatchSettleMs = 100.0;
// A pitch report may still show a bend this long after Link let go of it
// (reports come with the twice-a-second track requests, and a starved
// machine's panel was seen to report a bend 1.5 s after its release). Only
// the bent pitch itself is excused: any other pitch is the DJ's at once.
constexpr double kReportSlackMs = 4000.0;
// After a play-in-phase resume the first readings wait this long: the host
// fills its output and the readings settle before the finishing bend.
constexpr double kStartSettleMs = 300.0;
// No bend is held longer than this at once; the next step measures again.
constexpr double kMaxHoldMs = 30000.0;

// The four bends, and the panel's button for each (0 for none).
enum class Bend { kNone, kDown, kUp, kDownLarge, kUpLarge };
std::int32_t BendButton(Bend bend);
// The deck's pitch while `bend` is held at base pitch `basePitch`: the
// panel's own arithmetic (the distance from -18.00 % scaled by the bend's
// factor, truncated toward zero, kept within the range).
std::int32_t BentPitch(std::int32_t basePitch, Bend bend);
// The speed the deck plays at a pitch: the resampler's fixed-point step
// over normal speed's, which is a little off 1 + pitch / 10000.
double PlayedSpeed(std::int32_t pitch);

// A deck's host clock at one (filtered) reading, with its pitch and grid.
struct SyncClock {
  bool playing = false;
  double outputMs = 0;
  double readMs = 0;         // on Link's clock
  std::int32_t pitch = 0;    // the base pitch, without a bend Link holds
  double firstBeatMs = 0;    // the analysed grid, in track ms
  double beatPeriodMs = 0;   // 0: no steady beat
};

bool HasGrid(const SyncClock& clock);

struct PhaseError {
  bool ok = false;
  double beats = 0;  // -0.5..0.5, the shorter way round
  double ms = 0;
};

// The deck's phase to the master at `nowMs`, both carried from their
// readings at their speeds (the deck's with `deckBend` held).
PhaseError PhaseOf(const SyncClock& master, const SyncClock& deck, Bend deckBend, double nowMs);

// How fast the phase error moves, in ms per real ms, while the deck plays
// with `bend` held (kNone: its drift at its own pitch).
double PhaseRate(const SyncClock& master, const SyncClock& deck, Bend bend);

// Which bend closes the error and for how long. `done` below `doneBelowMs`;
// not ok when either grid is missing or no bend can close it (the tempos
// apart by more than a bend).
struct BendPlan {
  bool measured = false;  // the error is known (both grids)
  bool ok = false;
  bool done = false;
  Bend bend = Bend::kNone;
  double holdMs = 0;
  double errorMs = 0;
};
BendPlan PlanBend(const SyncClock& master, const SyncClock& deck, Bend held, double nowMs,
                  double doneBelowMs);

// Where to jump a paused deck so that, resumed at `startAtMs`, its beats fall
// on the master's: the position of the master's beat phase nearest to where
// the deck is parked. Not ok unless the deck is paused (a playing deck is
// never jumped), the master plays, and both have grids.
struct JumpPlan {
  bool ok = false;
  std::int32_t targetMs = 0;
};
JumpPlan PlanPlayInPhase(const SyncClock& master, const SyncClock& deck, bool deckPaused, double startAtMs);

// Three readings of one host's output time taken one after another: each
// carried to the last one's time at `speed` while playing, and the median
// of the three. A reading taken while the host is inside a block comes back
// about a block ahead; the median drops one such.
struct Reading {
  double outputMs = 0;
  double atMs = 0;
};
Reading MedianOfThree(const Reading (&readings)[3], bool playing, double speed);

// What the window does for a deck's sync. Panel actions go to the deck's
// panel, host actions to the deck's known player, nowhere else.
enum class SyncActionKind {
  kSetCounter1,  // panel: MSG_LINK_SET_BPM1 with `value` (a tempo code)
  kPressMatch,   // panel: "=" (the button's command)
  kHoldBend,     // panel: the button `value` pushed
  kReleaseBend,  // panel: the button `value` let go
  kJumpTo,       // host: IPC_JUMPTOTIME to `value` ms
  kResume,       // host: the pause toggle, the deck being paused
};
struct SyncAction {
  SyncActionKind kind;
  std::uint32_t deckId;
  std::int64_t value;
  bool operator==(const SyncAction& o) const {
    return kind == o.kind && deckId == o.deckId && value == o.value;
  }
};

enum class SyncStage {
  kIdle,      // nothing asked, or the last sync finished
  kMatching,  // counter 1 set and "=" pressed; waiting for the pitch report
  kAligning,  // bending toward the master's beats
  kStarting,  // play in phase: jumped and resumed, readings settling
  kWatching,  // locked and in phase: following the master
};

// One deck's sync, owned by the window's deck row.
struct DeckSync {
  SyncStage stage = SyncStage::kIdle;
  bool locked = false;
  bool lockDropped = false;  // the DJ moved the deck's pitch: shown until asked again
  bool tempoOnly = false;    // a grid is missing: tempo matched, beats left alone
  Bend held = Bend::kNone;
  double stageSinceMs = 0;
  // The bends let go of lately, as bits of 1 << Bend, and when the last went.
  unsigned recentBends = 0;
  double releasedAtMs = 0;
  bool pitchOurs = false;     // pitch is what Link asked for
  std::int32_t pitch = 0;     // the deck's base pitch since the match
  std::int32_t masterPitch = 0;  // the master's pitch the deck was matched to
  double errorMs = 0;         // the last phase error measured
  bool errorKnown = false;
  std::string note;           // why the last request did nothing, or how it ended
};

// What a sync step sees of the two decks. The deck's pitch is the panel's
// last report (bends included) and when it came.
struct SyncView {
  std::uint32_t deckId = 0;
  SyncClock master;
  bool masterKnown = false;
  SyncClock deck;            // deck.pitch is ignored: the step knows the base
  bool deckKnown = false;
  bool deckPaused = false;
  bool deckPitchKnown = false;
  std::int32_t deckPitch = 0;
  double deckPitchAtMs = 0;
  bool tempoOk = false;       // the master's playing tempo, folded, as a code
  std::uint32_t tempoCode = 0;
  // How long the jump and the resume take to land, as the window last
  // measured its requests to this host; the target is the master's phase
  // then. What is left over is the finishing bend's.
  double resumeLeadMs = 0;
};

// The buttons. Each starts from whatever the deck was doing, letting go of
// a bend held for an earlier request. Sync: counter 1, "=", then the beats.
// Play in phase (a paused deck): counter 1, "=", the jump and the resume.
// Lock: toggled; locking syncs.
std::vector<SyncAction> StartSync(DeckSync* s, const SyncView& v, double nowMs);
std::vector<SyncAction> StartPlayInPhase(DeckSync* s, const SyncView& v, double nowMs);
std::vector<SyncAction> ToggleLock(DeckSync* s, const SyncView& v, double nowMs);

// One step, at every reading of the two clocks (several times a second
// while a bend is held, and at least at every poll).
std::vector<SyncAction> StepSync(DeckSync* s, const SyncView& v, double nowMs);

// The deck went, its panel stopped answering, or Link closes: whatever is
// held is let go and the sync ends.
std::vector<SyncAction> AbandonSync(DeckSync* s, std::uint32_t deckId, double nowMs, const char* why);

// The window's status line for the deck: "nudging +12 ms", "in phase",
// "locked", "lock dropped: pitch moved on the deck", ...; empty when idle
// with nothing to say.
std::string SyncStatus(const DeckSync& s);

// True only for a window that is some deck's known player: host commands
// (the jump, the resume) go to no other.
bool IsKnownPlayer(const DeckTable& table, std::uintptr_t window);

}  // namespace vlink

#include "session.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "analysis_worker.h"
#include "answers.h"
#include "files.h"
#include "host/host_player.h"
#include "link/messages.h"
#include "sync_plan.h"
#include "tempo_math.h"
#include "wire.h"

namespace vlink {

using namespace veloriant::link;

namespace {

bool Quiet(const Deck& d) { return static_cast<std::int32_t>(d.quietUntil - wire::Tick()) > 0; }

// A bend button of the deck's panel pushed or let go, as the sync asked.
bool PushBend(char letter, std::uintptr_t panel, std::int64_t id, bool pushed) {
  const bool ok = wire::SetButtonPushed(panel, static_cast<std::int32_t>(id), pushed, kPanelTimeoutMs);
  wire::Log("%s %c %lld%s", pushed ? "HOLD" : "RELEASE", letter, static_cast<long long>(id), ok ? "" : " (no answer)");
  return ok;
}

// The deck's sync ends, and whatever it holds is let go: Link holds no bend
// on a deck it has lost sight of.
void LetGo(char letter, std::uintptr_t panel, DeckSync* sync, std::uint32_t deckId, const char* why) {
  if (sync->stage == SyncStage::kIdle && sync->held == Bend::kNone && !sync->locked) return;
  wire::Log("ABANDON %c: %s", letter, why);
  for (const SyncAction& a : AbandonSync(sync, deckId, wire::NowMs(), why))
    if (a.kind == SyncActionKind::kReleaseBend) PushBend(letter, panel, a.value, false);
}

// `lost`: a request with the panel's whole time-out went unanswered, or
// the readings have for kQuietMs, and the deck's sync ends. A reading
// missed once is not that (a busy player skips one now and then): the
// sync's next step, with no clock to go on, lets go of its bend and waits
// for the readings to come back.
void KeptUsWaiting(Deck* d, bool lost) {
  d->quietUntil = wire::Tick() + kQuietMs;
  wire::Log("QUIET %c for %lu ms: it kept us waiting", d->letter, static_cast<unsigned long>(kQuietMs));
  if (lost) LetGo(d->letter, d->panel, &d->sync, d->id, "the deck stopped answering");
}

// Every send goes through here: a slow one is noted.
bool Send(wire::Window to, std::uint32_t msg, std::uintptr_t w, std::intptr_t l, std::uint32_t timeoutMs,
          std::intptr_t* result = nullptr) {
  if (to == 0 || !wire::IsWindow(to)) return false;
  const std::uint32_t start = wire::Tick();
  const bool ok = wire::Send(to, msg, w, l, timeoutMs, result);
  const std::uint32_t took = wire::Tick() - start;
  if (took >= kSlowMs)
    wire::Log("SLOW %u to 0x%08lx took %lu ms%s", msg, static_cast<unsigned long>(to),
              static_cast<unsigned long>(took), ok ? "" : " (gave up)");
  return ok;
}

bool HostQuery(const Deck& d, std::intptr_t ipc, std::int32_t* answer, std::uint32_t timeoutMs = kMeterTimeoutMs) {
  std::intptr_t r = 0;
  if (!Send(d.host, HostPlayer::kUserMessage, 0, ipc, timeoutMs, &r)) return false;
  *answer = static_cast<std::int32_t>(r);
  return true;
}

void Queue(Session* s, const QueuedWork& w) {
  if (s->queue.size() >= kMaxQueuedWork) return;
  s->queue.push_back(w);
  wire::PostWork();
}

void GetBpm(Session* s, Deck* d, std::uint32_t counter) {
  s->bpmRequest = d->id;
  Send(d->panel, MSG_LINK_GET_BPM, 0, counter, kPanelTimeoutMs);
  s->bpmRequest = 0;
}

// The deck's track from the cache when its file is unchanged, else from a
// new analysis (`force`: a new one in any case).
void EnsureAnalysis(Session* s, Deck* d, bool force) {
  if (!d->trackKnown || !d->trackProblem.empty() || d->track.empty()) return;
  std::uint64_t size = 0, mtime = 0;
  if (!FileStamp(d->track, &size, &mtime)) {
    d->trackProblem = NameProblem(d->track, false);
    return;
  }
  if (!force) {
    if (const CachedTempo* c = Lookup(s->cache, d->track, size, mtime)) {
      TrackTempo t;
      t.ok = true;
      t.hasBeat = c->hasBeat;
      t.grid = c->grid;
      ApplyTempo(d, t);
      ShowInRange(d, s->settings.range, OctaveOf(s->cache, d->track));
      wire::Log("CACHED %c bpm=%.2f first=%.1f period=%.3f", d->letter, d->grid.bpm, d->grid.firstBeatMs,
                d->grid.beatPeriodMs);
      return;
    }
  }
  d->analysing = true;
  d->analysisNote.clear();
  if (!Pending(d->track)) {
    Submit({d->id, d->track, size, mtime});
    wire::Log("ANALYSE %c %s", d->letter, d->track.c_str());
  }
}

// A name tied to this deck: shown, and its analysis looked up or started.
void TakeNameFor(Session* s, Deck* d, const TakenName& name) {
  std::string decoded = DecodeAnsi(name.bytes);
  std::uint64_t size = 0, mtime = 0;
  bool opens = !decoded.empty() && FileStamp(decoded, &size, &mtime);
  bool changed = ApplyName(d, name, decoded, opens);
  if (name.pitchKnown) d->pitchAtMs = wire::NowMs();
  if (changed)
    wire::Log("TRACK %c \"%s\"%s%s", d->letter, decoded.c_str(), d->trackProblem.empty() ? "" : " problem: ",
              d->trackProblem.c_str());
  // A new track, or one whose file has come back since its name opened none.
  if (changed || (!d->analysed && !d->analysing && d->analysisNote.empty())) EnsureAnalysis(s, d, false);
}

void AnswerBpm2(Session* s, Deck* d) {
  std::uint32_t code = 0;
  if (Counter2Answer(*d, &code)) {
    d->answerBpm2 = false;
    SendCode(s, d->id, MSG_LINK_SET_BPM2, code, "own tempo");
  }
}

void AnswerBpm1(Session* s, Deck* d) {
  std::uint32_t code = 0;
  if (Counter1Answer(&s->table, d->id, s->settings.fold, &code))
    SendCode(s, d->id, MSG_LINK_SET_BPM1, code, "playing tempo");
  else
    wire::Log("NOANSWER %c %u: no tempo to give", d->letter, MSG_LINK_ASK_BPM1);
}

// Asks a deck for its track (tagged with its id), which also gives its pitch.
void AskTrack(Session* s, std::uint32_t deckId) {
  Deck* d = FindDeck(&s->table, deckId);
  if (d == nullptr) return;
  if (Quiet(*d) || d->autoCueSending) return;
  s->trackRequest = deckId;
  s->trackTagged = false;
  bool answered = Send(d->panel, MSG_LINK_GET_TRACK_TAGGED, deckId, 0, kPanelTimeoutMs);
  s->trackRequest = 0;
  if (!answered && (d = FindDeck(&s->table, deckId)) != nullptr) KeptUsWaiting(d, true);
  // A name that no tag closed (a panel that closed mid-name, or one that
  // does not answer) is no one's.
  if (!s->trackTagged) TakeName(&s->name);
}

// Each deck's level and host clock.
void ReadMeters(Session* s) {
  const std::uint32_t now = wire::Tick();
  for (size_t i = 0; i < s->table.decks.size(); ++i) {
    Deck* d = &s->table.decks[i];
    // A panel busy with our auto-cue is not asked meanwhile (nor its
    // player, whose thread it shares).
    if (Quiet(*d) || d->autoCueSending) continue;
    const std::uint32_t id = d->id;
    s->levelRequest = id;
    bool answered = Send(d->panel, MSG_LINK_GET_LEVEL, wire::OwnWindow(), 0, kMeterTimeoutMs);
    s->levelRequest = 0;
    std::int32_t play = 0;
    d = FindDeck(&s->table, id);
    if (d == nullptr) continue;
    bool read = answered && HostQuery(*d, HostPlayer::IPC_ISPLAYING, &play);
    // Three reads of the output time, each stamped halfway through its send:
    // one taken while the host was inside a block comes back a block ahead,
    // and the median drops it.
    Reading r[3];
    for (int i = 0; read && i < 3; ++i) {
      std::int32_t ms = 0;
      const double before = wire::NowMs();
      read = HostQuery(*d, HostPlayer::IPC_GETOUTPUTTIME, &ms);
      r[i] = Reading{static_cast<double>(ms), (before + wire::NowMs()) / 2};
    }
    if (read) {
      const Reading m = MedianOfThree(r, play == HostPlayer::kPlaying, PlayedSpeed(d->pitch));
      d->clockKnown = true;
      d->playState = play;
      d->outputMs = static_cast<std::int32_t>(std::lround(m.outputMs));
      d->clockTick = wire::Tick();
      d->clockMs = m.outputMs;
      d->clockAtMs = m.atMs;
      d->unanswered = false;
    } else {
      d->clockKnown = false;
      if (!d->unanswered) d->unanswered = true, d->unansweredSince = wire::Tick();
      KeptUsWaiting(d, wire::Tick() - d->unansweredSince >= kQuietMs);
      continue;
    }
    if (CueOnReading(d, now, s->lastDoneTick)) wire::Log("CUED %c at %d ms", d->letter, d->cueMs);
  }
}

void Poll(Session* s) {
  ScanDecks(s);
  for (size_t i = 0; i < s->table.decks.size(); ++i) AskTrack(s, s->table.decks[i].id);
  const std::uint32_t now = wire::Tick();
  Deck* master = Master(&s->table);
  for (Deck& d : s->table.decks) {
    if (GiveUpCueSearch(&d, now)) wire::Log("AUTOCUE %c found no sound", d.letter);
    double own = OwnTempo(d);
    char phase[64] = "-";
    if (master != nullptr) {
      Phase p = PhaseToMaster(*master, d, now);
      if (p.ok) std::snprintf(phase, sizeof phase, "%.1fms/%.3f", p.ms, p.beats);
    }
    wire::Log("STATE %c pitch=%d own=%.2f playing=%.2f c1=%.2f c2=%.2f level=%.1f hold=%.1f phase=%s autocue=%d "
              "play=%d pos=%d",
              d.letter, d.pitch, own, PlayingTempo(own, d.pitch), d.counter1, d.counter2, d.level.db,
              d.level.holdDb, phase, static_cast<int>(d.autoCue), d.playState, d.outputMs);
  }
}

void SaveSettings(Session* s) {
  if (!s->settingsFile.empty() && !ReplaceTextFile(s->settingsFile, FormatSettings(s->settings)))
    wire::Log("ERROR cannot write %s", s->settingsFile.c_str());
}

std::uint32_t AskedFor(Work w) {
  return w == Work::kAskBpm2 ? MSG_LINK_ASK_BPM2 : w == Work::kAskBpm1 ? MSG_LINK_ASK_BPM1 : MSG_LINK_BPM_READY;
}

// A panel's request for counter 2: its own tempo, answered now when it is
// known, once the analysis lands when one runs, else not at all.
void AskBpm2(Session* s, Deck* d, const TakenName& name) {
  const std::uint32_t id = d->id;
  wire::Log("ASK %c %u", d->letter, MSG_LINK_ASK_BPM2);
  if (name.whole) {
    TakeNameFor(s, d, name);
  } else {
    AskTrack(s, id);  // the name was lost in another exchange: ask for it again
  }
  d = FindDeck(&s->table, id);
  if (d == nullptr) return;
  if (!d->trackProblem.empty()) {
    wire::Log("NOANSWER %c %u: %s", d->letter, MSG_LINK_ASK_BPM2, d->trackProblem.c_str());
    return;
  }
  d->answerBpm2 = true;
  if (!d->analysed && !d->analysing) EnsureAnalysis(s, d, false);
  if (d->analysed) {
    AnswerBpm2(s, d);
  } else if (!d->analysing) {
    d->answerBpm2 = false;
    wire::Log("NOANSWER %c %u: %s", d->letter, MSG_LINK_ASK_BPM2, d->analysisNote.c_str());
  }
}

// ---- the sync: what the planner decides, carried out on the deck it names

SyncClock ClockFor(const Deck& d) {
  SyncClock c;
  c.playing = d.playState == HostPlayer::kPlaying;
  c.outputMs = d.clockMs;
  c.readMs = d.clockAtMs;
  c.pitch = d.pitch;
  if (d.analysed) {
    c.firstBeatMs = d.grid.firstBeatMs;
    c.beatPeriodMs = d.grid.beatPeriodMs;
  }
  return c;
}

// What a sync step of deck `d` sees; `master` is not `d`.
SyncView ViewFor(Session* s, const Deck& master, const Deck& d) {
  SyncView v;
  v.deckId = d.id;
  v.master = ClockFor(master);
  v.masterKnown = master.clockKnown;
  v.deck = ClockFor(d);
  v.deckKnown = d.clockKnown;
  v.deckPaused = d.clockKnown && d.playState == HostPlayer::kPaused;
  v.deckPitchKnown = d.pitchKnown && d.pitchAtMs >= 0;
  v.deckPitch = d.pitch;
  v.deckPitchAtMs = d.pitchAtMs;
  v.tempoOk = SyncAnswer(&s->table, d.id, s->settings.fold, &v.tempoCode);
  v.resumeLeadMs = d.resumeLeadMs;
  return v;
}

const char* StageName(SyncStage stage) {
  switch (stage) {
    case SyncStage::kMatching: return "matching";
    case SyncStage::kAligning: return "aligning";
    case SyncStage::kStarting: return "starting";
    case SyncStage::kWatching: return "watching";
    case SyncStage::kIdle: break;
  }
  return "idle";
}

// A command for the deck's player, the jump or the resume: only to a
// window that is some deck's known player, and only while a fresh reading
// says it is paused (the DJ may have pressed play since the last one).
bool HostCommand(Session* s, std::uint32_t deckId, const SyncAction& a, double* jumpedAt) {
  Deck* d = FindDeck(&s->table, deckId);
  if (d == nullptr) return false;
  const char* what = a.kind == SyncActionKind::kJumpTo ? "jump" : "resume";
  if (!IsKnownPlayer(s->table, d->host) || !wire::IsWindow(d->host)) {
    wire::Log("REFUSED %c %s: 0x%08lx is no deck's player", d->letter, what, static_cast<unsigned long>(d->host));
    return false;
  }
  std::int32_t play = -1;
  if (!HostQuery(*d, HostPlayer::IPC_ISPLAYING, &play, kPanelTimeoutMs) || play != HostPlayer::kPaused) {
    wire::Log("REFUSED %c %s: the deck is not paused (play=%d)", d->letter, what, play);
    return false;
  }
  bool ok = false;
  if (a.kind == SyncActionKind::kJumpTo) {
    // Aimed again now: the counter and "=" before it took their time, and
    // the master has played on meanwhile.
    std::int64_t target = a.value;
    const Deck* master = Master(&s->table);
    if (master != nullptr && master->id != d->id && master->clockKnown) {
      JumpPlan again = PlanPlayInPhase(ClockFor(*master), ClockFor(*d), true, wire::NowMs() + d->resumeLeadMs);
      if (again.ok) target = again.targetMs;
    }
    *jumpedAt = wire::NowMs();
    ok = Send(d->host, HostPlayer::kUserMessage, static_cast<std::uintptr_t>(target), HostPlayer::IPC_JUMPTOTIME,
              kPanelTimeoutMs);
    wire::Log("JUMP %c to %lld ms%s", d->letter, static_cast<long long>(target), ok ? "" : " (no answer)");
  } else {
    ok = Send(d->host, HostPlayer::kCommandMessage, HostPlayer::WINAMP_BUTTON3, 0, kPanelTimeoutMs);
    wire::Log("RESUME %c%s", d->letter, ok ? "" : " (no answer)");
  }
  return ok;
}

// Carries out a sync's actions, each on the deck it names and only when
// that is the deck being synced. A host command refused ends the sync.
void CarryOut(Session* s, std::uint32_t deckId, const std::vector<SyncAction>& actions) {
  double jumpedAt = 0;
  bool hosted = false, pressed = false;
  for (const SyncAction& a : actions) {
    Deck* d = FindDeck(&s->table, deckId);
    if (d == nullptr) return;
    if (a.deckId != deckId) {
      wire::Log("REFUSED %c: an action for another deck", d->letter);
      continue;
    }
    switch (a.kind) {
      case SyncActionKind::kSetCounter1: {
        // "=" matches counter 1 over counter 2: counter 2 must hold the
        // track's own tempo, which no one may have asked for yet.
        std::uint32_t own = 0;
        if (Counter2Answer(*d, &own) && std::fabs(d->counter2 - own / 100.0) > 0.006)
          SendCode(s, deckId, MSG_LINK_SET_BPM2, own, "own tempo for the match");
        SendCode(s, deckId, MSG_LINK_SET_BPM1, static_cast<std::uint32_t>(a.value), "sync");
        break;
      }
      case SyncActionKind::kPressMatch: {
        const bool ok = SendToPanel(*d, HostPlayer::kCommandMessage, static_cast<std::uintptr_t>(a.value), 0);
        wire::Log("PRESS %c %lld%s", d->letter, static_cast<long long>(a.value), ok ? "" : " (no answer)");
        pressed = true;
        break;
      }
      case SyncActionKind::kHoldBend:
      case SyncActionKind::kReleaseBend: {
        const bool hold = a.kind == SyncActionKind::kHoldBend;
        if (!PushBend(d->letter, d->panel, a.value, hold) && hold) {
          // The panel may have taken it after all: let go, and give up.
          PushBend(d->letter, d->panel, a.value, false);
          d->sync.held = Bend::kNone;
          KeptUsWaiting(d, true);
          return;
        }
        break;
      }
      case SyncActionKind::kJumpTo:
      case SyncActionKind::kResume:
        if (!HostCommand(s, deckId, a, &jumpedAt)) {
          if ((d = FindDeck(&s->table, deckId)) != nullptr)
            LetGo(d->letter, d->panel, &d->sync, deckId, "play in phase: the deck is not paused");
          return;
        }
        hosted = true;
        break;
    }
  }
  Deck* d = FindDeck(&s->table, deckId);
  if (d == nullptr) return;
  if (hosted) d->resumeLeadMs = wire::NowMs() - jumpedAt;
  // The stage waits for a pitch report after "=" has landed, not after it
  // was decided: the sends before it may have kept us a while.
  if (pressed && (d->sync.stage == SyncStage::kMatching || d->sync.stage == SyncStage::kStarting))
    d->sync.stageSinceMs = wire::NowMs();
}

// One step of every deck's sync, at each reading of the clocks.
void StepSyncs(Session* s) {
  std::vector<std::uint32_t> ids;
  for (const Deck& d : s->table.decks) ids.push_back(d.id);
  for (std::uint32_t id : ids) {
    Deck* d = FindDeck(&s->table, id);
    if (d == nullptr || (d->sync.stage == SyncStage::kIdle && d->sync.held == Bend::kNone)) continue;
    const Deck* master = Master(&s->table);
    if (master == nullptr || master->id == id || master->id != d->syncMasterId) {
      LetGo(d->letter, d->panel, &d->sync, id, "the master changed");
      continue;
    }
    const SyncStage stage = d->sync.stage;
    const Bend held = d->sync.held;
    std::vector<SyncAction> actions = StepSync(&d->sync, ViewFor(s, *master, *d), wire::NowMs());
    if (d->sync.stage != stage || d->sync.held != held)
      wire::Log("STEP %c %s held=%d error=%+.1f%s%s", d->letter, StageName(d->sync.stage), BendButton(d->sync.held),
                d->sync.errorMs, d->sync.note.empty() ? "" : " note: ", d->sync.note.c_str());
    CarryOut(s, id, actions);
  }
}

enum class SyncRequest { kSync, kPlayInPhase, kLock };

void StartDeckSync(Session* s, std::uint32_t deckId, SyncRequest request) {
  Deck* d = FindDeck(&s->table, deckId);
  Deck* master = Master(&s->table);
  if (d == nullptr) return;
  static const char* const kNames[] = {"SYNC", "PLAYINPHASE", "LOCK"};
  if (master == nullptr || master->id == d->id) {
    d->sync.note = "the master syncs to no other deck";
    wire::Log("%s %c refused: %s", kNames[static_cast<int>(request)], d->letter, d->sync.note.c_str());
    return;
  }
  // A sync to another master than the last one starts from nothing.
  if (d->syncMasterId != master->id) LetGo(d->letter, d->panel, &d->sync, deckId, "the master changed");
  d->syncMasterId = master->id;
  const SyncView v = ViewFor(s, *master, *d);
  const double now = wire::NowMs();
  std::vector<SyncAction> actions = request == SyncRequest::kSync          ? StartSync(&d->sync, v, now)
                                    : request == SyncRequest::kPlayInPhase ? StartPlayInPhase(&d->sync, v, now)
                                                                           : ToggleLock(&d->sync, v, now);
  wire::Log("%s %c to %c: %s%s%s", kNames[static_cast<int>(request)], d->letter, master->letter,
            StageName(d->sync.stage), d->sync.locked ? " locked" : "",
            d->sync.note.empty() ? "" : (" note: " + d->sync.note).c_str());
  CarryOut(s, deckId, actions);
}

}  // namespace

void StartSession(Session* s, const std::string& cacheFile, const std::string& settingsFile) {
  s->cacheFile = cacheFile;
  s->settingsFile = settingsFile;
  std::string text;
  if (!settingsFile.empty() && ReadTextFile(settingsFile, &text)) s->settings = ParseSettings(text);
  CacheLoad load = LoadCache(cacheFile);
  s->cache = std::move(load.cache);
  s->lastPollTick = wire::Tick();
  wire::Log("START cache=%s entries=%u skipped=%d fold=%s", s->cacheFile.c_str(),
            static_cast<unsigned>(s->cache.entries.size()), load.skipped, s->settings.fold ? "on" : "off");
  if (!load.setAside.empty())
    wire::Log("CACHE set aside as %s: it held what is not entries (%d lines, or another version's format)",
              load.setAside.c_str(), load.skipped);
  if (!load.readable) wire::Log("ERROR cannot read %s: it is left as it is", s->cacheFile.c_str());
}

bool SendToPanel(const Deck& deck, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
  return Send(deck.panel, msg, wParam, lParam, kPanelTimeoutMs);
}

void SendCode(Session* s, std::uint32_t deckId, std::uint32_t msg, std::uint32_t code, const char* why) {
  Deck* d = FindDeck(&s->table, deckId);
  if (d == nullptr) return;
  bool ok = SendToPanel(*d, msg, code, 0);
  wire::Log("SEND %c %u code=%u %s%s", d->letter, msg, code, why, ok ? "" : " (no answer)");
  if (ok && (d = FindDeck(&s->table, deckId)) != nullptr) GetBpm(s, d, msg == MSG_LINK_SET_BPM1 ? 1 : 2);
}

void ScanDecks(Session* s) {
  // A window only titled like a panel is no deck: a panel answers the ping.
  std::vector<FoundPanel> panels;
  for (const FoundPanel& f : wire::ListPanels()) {
    if (FindDeckByPanel(&s->table, f.panel) != nullptr) {
      panels.push_back(f);
      continue;
    }
    std::intptr_t answer = 0;
    if (Send(f.panel, MSG_LINK_PING, 0, 0, kPanelTimeoutMs, &answer) && answer == kPingAnswer)
      panels.push_back(f);
  }
  std::vector<Deck> before = s->table.decks;
  std::vector<std::uint32_t> added = Refresh(&s->table, panels);
  for (Deck& d : before)
    if (FindDeck(&s->table, d.id) == nullptr) {
      wire::Log("GONE deck id=%u", d.id);
      LetGo(d.letter, d.panel, &d.sync, d.id, "the deck went");
    }
  for (std::uint32_t id : added) {
    Deck* d = FindDeck(&s->table, id);
    wire::Log("DECK %c panel=0x%08lx host=0x%08lx", d->letter, static_cast<unsigned long>(d->panel),
              static_cast<unsigned long>(d->host));
  }
  for (std::uint32_t id : added) AskTrack(s, id);
}

void OnTick(Session* s) {
  ReadMeters(s);
  StepSyncs(s);
  if (wire::Tick() - s->lastPollTick >= kPollMs) {
    s->lastPollTick = wire::Tick();
    Poll(s);
  }
}

bool OnLinkMessage(Session* s, std::uint32_t msg, std::uintptr_t wParam, std::uintptr_t lParam) {
  const std::uint32_t w = static_cast<std::uint32_t>(wParam);
  const std::uint32_t l = static_cast<std::uint32_t>(lParam);
  switch (msg) {
    case MSG_LINK_TRACK_CHAR:
      OnTrackChar(&s->name, w, l);
      return true;
    case MSG_LINK_PITCH:
      OnPitch(&s->name, w);
      return true;
    case MSG_LINK_TRACK_TAG: {
      // Only the tag of our request in flight closes a name.
      TakenName name = TakeName(&s->name);
      if (s->trackRequest == 0 || w != s->trackRequest) return true;
      s->trackTagged = true;
      if (Deck* d = FindDeck(&s->table, w)) {
        if (name.whole) TakeNameFor(s, d, name);
      }
      return true;
    }
    case MSG_LINK_ASK_BPM2: {
      TakenName name = TakeName(&s->name);
      wire::ReplyNow();
      Queue(s, {Work::kAskBpm2, wParam, 0, name});
      return true;
    }
    case MSG_LINK_ASK_BPM1:
      wire::ReplyNow();
      Queue(s, {Work::kAskBpm1, wParam, 0, {}});
      return true;
    case MSG_LINK_BPM_READY:
      wire::ReplyNow();
      Queue(s, {Work::kBpmReady, wParam, l, {}});
      return true;
    case MSG_LINK_BPM: {
      std::string note;
      TakeBpmAnswer(&s->table, s->bpmRequest, w, l, &note);
      wire::Log("%s", note.c_str());
      return true;
    }
    case MSG_LINK_LEVEL:
      if (Deck* d = FindDeck(&s->table, s->levelRequest)) Update(&d->level, w, wire::Tick());
      return true;
    case MSG_LINK_AUTOCUE_DONE:
      // Sent from a player's playback thread in the middle of a block.
      wire::ReplyNow();
      Queue(s, {Work::kAutoCueDone, 0, 0, {}});
      return true;
    default:
      return false;
  }
}

void DoQueuedWork(Session* s) {
  while (!s->queue.empty()) {
    QueuedWork w = s->queue.front();
    s->queue.pop_front();
    if (w.what == Work::kAutoCueDone) {
      s->lastDoneTick = wire::Tick();
      OnAutoCueDone(&s->table);
      wire::Log("AUTOCUE_DONE");
      continue;
    }
    Deck* d = FindDeckByPanel(&s->table, w.panel);
    if (d == nullptr && wire::IsWindow(w.panel)) {
      // A panel that spoke before our next search found it.
      ScanDecks(s);
      d = FindDeckByPanel(&s->table, w.panel);
    }
    if (d == nullptr) {
      wire::Log("IGNORED %u from 0x%08lx: not a deck", AskedFor(w.what), static_cast<unsigned long>(w.panel));
      continue;
    }
    switch (w.what) {
      case Work::kAskBpm2:
        AskBpm2(s, d, w.name);
        break;
      case Work::kAskBpm1:
        wire::Log("ASK %c %u", d->letter, MSG_LINK_ASK_BPM1);
        AnswerBpm1(s, d);
        break;
      case Work::kBpmReady:
        wire::Log("READY %c counter=%u", d->letter, w.value);
        GetBpm(s, d, w.value == 1 ? 1 : 2);
        break;
      default:
        break;
    }
  }
}

void TakeAnalyses(Session* s) {
  bool changed = false;
  for (const AnalysisDone& done : TakeResults()) {
    if (done.tempo.ok) {
      CachedTempo e;
      e.size = done.job.size;
      e.mtime = done.job.mtime;
      e.hasBeat = done.tempo.hasBeat;
      e.grid = done.tempo.grid;
      s->cache.entries[done.job.path] = e;
      changed = true;
    }
    bool anyDeck = false;
    for (size_t i = 0; i < s->table.decks.size(); ++i) {
      Deck* d = &s->table.decks[i];
      if (d->track != done.job.path) continue;
      anyDeck = true;
      ApplyTempo(d, done.tempo);
      ShowInRange(d, s->settings.range, OctaveOf(s->cache, d->track));
      wire::Log("ANALYSED %c bpm=%.2f first=%.1f period=%.3f%s%s", d->letter, d->grid.bpm, d->grid.firstBeatMs,
                d->grid.beatPeriodMs, d->analysisNote.empty() ? "" : " note: ", d->analysisNote.c_str());
      if (d->answerBpm2 && d->analysed) AnswerBpm2(s, d);
      d->answerBpm2 = false;
    }
    if (!anyDeck) wire::Log("ANALYSED for no deck: %s", done.job.path.c_str());
  }
  if (changed && !s->cacheFile.empty() && !SaveCache(s->cacheFile, s->cache))
    wire::Log("ERROR cannot write %s", s->cacheFile.c_str());
}

void OnCommand(Session* s, int id) {
  if (id == kCmdSync) return Sync(s);
  if (id == kCmdFold) return ToggleFold(s);
  if (id == kCmdRange) return NextRange(s);
  if (id < kCmdDeckBase) return;
  const int row = (id - kCmdDeckBase) / kCmdDeckStride, action = (id - kCmdDeckBase) % kCmdDeckStride;
  if (row >= static_cast<int>(s->table.decks.size())) return;
  const std::uint32_t deck = s->table.decks[static_cast<size_t>(row)].id;
  if (action == kDeckMaster) ChooseMaster(s, deck);
  else if (action == kDeckAnalyse) AnalyseAgain(s, deck);
  else if (action == kDeckAutoCue) StartAutoCue(s, deck);
  else if (action == kDeckSync) SyncBeats(s, deck);
  else if (action == kDeckPlayInPhase) PlayInPhase(s, deck);
  else if (action == kDeckLock) ToggleDeckLock(s, deck);
  else if (action == kDeckDouble) CorrectOctave(s, deck, 1);
  else if (action == kDeckHalve) CorrectOctave(s, deck, -1);
}

void SyncBeats(Session* s, std::uint32_t deckId) { StartDeckSync(s, deckId, SyncRequest::kSync); }
void PlayInPhase(Session* s, std::uint32_t deckId) { StartDeckSync(s, deckId, SyncRequest::kPlayInPhase); }
void ToggleDeckLock(Session* s, std::uint32_t deckId) { StartDeckSync(s, deckId, SyncRequest::kLock); }

void LetGoOfAll(Session* s, const char* why) {
  for (Deck& d : s->table.decks) LetGo(d.letter, d.panel, &d.sync, d.id, why);
}

Deck* Selected(Session* s) {
  if (Deck* d = FindDeck(&s->table, s->selectedId)) return d;
  const Deck* master = Master(&s->table);
  for (Deck& d : s->table.decks)
    if (master == nullptr || d.id != master->id) return &d;
  return s->table.decks.empty() ? nullptr : &s->table.decks.front();
}

bool OnKey(Session* s, int key) {
  key = std::toupper(key);
  for (const Deck& d : s->table.decks)
    if (d.letter == key) {
      s->selectedId = d.id;
      return true;
    }
  if (key == 'N') {
    OnCommand(s, kCmdRange);
    return true;
  }
  if (key == 'T' || key == 'O') {
    OnCommand(s, key == 'T' ? kCmdSync : kCmdFold);
    return true;
  }
  struct KeyAction {
    int key, action;
  };
  static const KeyAction kKeys[] = {{'S', kDeckSync},   {'P', kDeckPlayInPhase}, {'L', kDeckLock},
                                    {'M', kDeckMaster}, {'R', kDeckAnalyse},     {'Q', kDeckAutoCue},
                                    {'*', kDeckDouble}, {'/', kDeckHalve}};
  Deck* d = Selected(s);
  for (const KeyAction& k : kKeys)
    if (k.key == key) {
      if (d != nullptr) OnCommand(s, DeckCommand(static_cast<int>(d - s->table.decks.data()), k.action));
      return true;
    }
  return false;
}

void ChooseMaster(Session* s, std::uint32_t deckId) {
  if (SetMaster(&s->table, deckId)) wire::Log("MASTER %c", Master(&s->table)->letter);
}

void AnalyseAgain(Session* s, std::uint32_t deckId) {
  if (Deck* d = FindDeck(&s->table, deckId)) EnsureAnalysis(s, d, true);
}

void StartAutoCue(Session* s, std::uint32_t deckId) {
  Deck* d = FindDeck(&s->table, deckId);
  if (d == nullptr) return;
  d->autoCue = AutoCueState::kSearching;
  d->autoCueSince = wire::Tick();
  if (d->autoCueSending) return;
  wire::Log("AUTOCUE %c", d->letter);
  // The panel holds the request for its auto-cue's wait: the window goes on
  // reading the other decks meanwhile and takes the notice of found sound
  // at once. Until it returns the deck's panel is not asked for anything.
  d->autoCueSending = true;
  wire::StartAutoCue(d->panel, deckId);
}

void AutoCueSent(Session* s, std::uint32_t deckId) {
  if (Deck* d = FindDeck(&s->table, deckId)) d->autoCueSending = false;
}

void Sync(Session* s) {
  Deck* master = Master(&s->table);
  if (master == nullptr) return;
  wire::Log("SYNC to %c", master->letter);
  std::vector<std::uint32_t> ids;
  for (const Deck& d : s->table.decks) ids.push_back(d.id);
  for (std::uint32_t id : ids) {
    std::uint32_t code = 0;
    if (SyncAnswer(&s->table, id, s->settings.fold, &code)) SendCode(s, id, MSG_LINK_SET_BPM1, code, "sync");
  }
}

void ToggleFold(Session* s) {
  s->settings.fold = !s->settings.fold;
  SaveSettings(s);
  wire::Log("FOLD %s", s->settings.fold ? "on" : "off");
}

void WindowPlaced(Session* s, const ScreenRect& place) {
  s->settings.placed = true;
  s->settings.window = place;
  SaveSettings(s);
}

// ---- the DJ's octave

namespace {

// Every deck playing `path` (every deck when empty) shown anew; a deck whose
// tempo changed gives its panel the new one.
void ShowOctaves(Session* s, const std::string& path) {
  std::vector<std::uint32_t> changed;
  for (Deck& d : s->table.decks) {
    if (!d.analysed || (!path.empty() && d.track != path)) continue;
    const double before = d.grid.bpm;
    ShowInRange(&d, s->settings.range, OctaveOf(s->cache, d.track));
    wire::Log("OCTAVE %c bpm=%.2f first=%.1f period=%.3f correction=%+d", d.letter, d.grid.bpm, d.grid.firstBeatMs,
              d.grid.beatPeriodMs, d.octave);
    if (d.grid.bpm != before) changed.push_back(d.id);
  }
  for (std::uint32_t id : changed)
    if (Deck* d = FindDeck(&s->table, id)) AnswerBpm2(s, d);
}

}  // namespace

void NextRange(Session* s) {
  s->settings.range = (s->settings.range + 1) % kTempoRangeCount;
  SaveSettings(s);
  wire::Log("RANGE %s", RangeKey(s->settings.range).c_str());
  ShowOctaves(s, std::string());
}

void CorrectOctave(Session* s, std::uint32_t deckId, int step) {
  Deck* d = FindDeck(&s->table, deckId);
  if (d == nullptr || !d->analysed) return;
  const std::string path = d->track;
  // Each button undoes itself; the other replaces it.
  SetOctave(&s->cache, path, OctaveOf(s->cache, path) == step ? 0 : step);
  if (!s->cacheFile.empty() && !SaveCache(s->cacheFile, s->cache))
    wire::Log("ERROR cannot write %s", s->cacheFile.c_str());
  ShowOctaves(s, path);
}

}  // namespace vlink

#include "session.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "analysis_worker.h"
#include "answers.h"
#include "files.h"
#include "host/host_player.h"
#include "link/messages.h"
#include "tempo_math.h"
#include "wire.h"

namespace vlink {

using namespace veloriant::link;

namespace {

bool Quiet(const Deck& d) { return static_cast<std::int32_t>(d.quietUntil - wire::Tick()) > 0; }

void KeptUsWaiting(Deck* d) {
  d->quietUntil = wire::Tick() + kQuietMs;
  wire::Log("QUIET %c for %lu ms: it kept us waiting", d->letter, static_cast<unsigned long>(kQuietMs));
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

bool HostQuery(const Deck& d, std::intptr_t ipc, std::int32_t* answer) {
  std::intptr_t r = 0;
  if (!Send(d.host, HostPlayer::kUserMessage, 0, ipc, kMeterTimeoutMs, &r)) return false;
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
  if (!answered && (d = FindDeck(&s->table, deckId)) != nullptr) KeptUsWaiting(d);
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
    std::int32_t play = 0, ms = 0;
    d = FindDeck(&s->table, id);
    if (d == nullptr) continue;
    if (answered && HostQuery(*d, HostPlayer::IPC_ISPLAYING, &play) &&
        HostQuery(*d, HostPlayer::IPC_GETOUTPUTTIME, &ms)) {
      d->clockKnown = true;
      d->playState = play;
      d->outputMs = ms;
      d->clockTick = wire::Tick();
    } else {
      d->clockKnown = false;
      KeptUsWaiting(d);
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
  std::vector<std::uint32_t> before;
  for (const Deck& d : s->table.decks) before.push_back(d.id);
  std::vector<std::uint32_t> added = Refresh(&s->table, panels);
  for (std::uint32_t id : before)
    if (FindDeck(&s->table, id) == nullptr) wire::Log("GONE deck id=%u", id);
  for (std::uint32_t id : added) {
    Deck* d = FindDeck(&s->table, id);
    wire::Log("DECK %c panel=0x%08lx host=0x%08lx", d->letter, static_cast<unsigned long>(d->panel),
              static_cast<unsigned long>(d->host));
  }
  for (std::uint32_t id : added) AskTrack(s, id);
}

void OnTick(Session* s) {
  ReadMeters(s);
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
  if (id < kCmdDeckBase) return;
  const int row = (id - kCmdDeckBase) / kCmdDeckStride, action = (id - kCmdDeckBase) % kCmdDeckStride;
  if (row >= static_cast<int>(s->table.decks.size())) return;
  const std::uint32_t deck = s->table.decks[static_cast<size_t>(row)].id;
  if (action == kDeckMaster) ChooseMaster(s, deck);
  else if (action == kDeckAnalyse) AnalyseAgain(s, deck);
  else if (action == kDeckAutoCue) StartAutoCue(s, deck);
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

}  // namespace vlink

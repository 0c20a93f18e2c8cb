#include "link_win32.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "analysis_worker.h"
#include "answers.h"
#include "files.h"
#include "link/messages.h"
#include "host/host_player.h"
#include "tempo_math.h"
#include "wide.h"

namespace vlink {

using namespace veloriant::link;

namespace {

// A panel answers within a few ms; one that takes longer than this is given
// up for this exchange (a hung player must not hang the companion).
constexpr UINT kPanelTimeoutMs = 500;
// The meters' readings, 30 a second, wait less: a deck whose player is busy
// (a drag on its panel, a slow disk) skips a reading rather than holding up
// the other decks' meters and answers.
constexpr UINT kMeterTimeoutMs = 40;
// How long a deck that kept us waiting is left alone.
constexpr DWORD kQuietMs = 1500;
// The auto-cue request returns after the panel's own wait of about 200 ms.
constexpr UINT kAutoCueTimeoutMs = 2000;

// A send that takes this long is noted in the log: a panel or a player
// that keeps us waiting.
constexpr DWORD kSlowMs = 30;

LinkState state;
FILE* logFile = nullptr;

DWORD Now() { return GetTickCount(); }

bool Quiet(const Deck& d) { return static_cast<std::int32_t>(d.quietUntil - Now()) > 0; }
void KeptUsWaiting(Deck* d) {
  d->quietUntil = Now() + kQuietMs;
  Log("QUIET %c for %lu ms: it kept us waiting", d->letter, static_cast<unsigned long>(kQuietMs));
}

// What sent messages left for the main loop: the sender is replied to at
// once and the work (which sends to panels itself) is done afterwards.
enum class Work { kAskBpm2, kAskBpm1, kBpmReady, kAutoCueDone };
struct QueuedWork {
  Work what;
  std::uintptr_t panel;
  std::uint32_t value;
  TakenName name;
};
std::deque<QueuedWork> queue;

// Our requests in flight, to which the answers arriving meanwhile belong:
// the deck whose track (1397), counter (1399) or level (1099) we asked for.
std::uint32_t trackRequest = 0;
std::uint32_t bpmRequest = 0;
std::uint32_t levelRequest = 0;
bool trackTagged = false;  // the 1298 of the request in flight has come

// When the last auto-cue notice came: decks on watch for the pause it
// announces stay so this long.
DWORD lastDoneTick = 0;


void Queue(const QueuedWork& w) {
  if (queue.size() > 256) return;  // a flood from a hostile sender: dropped
  queue.push_back(w);
  PostMessageW(state.window, kMsgWork, 0, 0);
}

bool Send(std::uintptr_t to, UINT msg, WPARAM w, LPARAM l, UINT timeoutMs, DWORD_PTR* result = nullptr) {
  HWND h = reinterpret_cast<HWND>(to);
  if (h == nullptr || !IsWindow(h)) return false;
  DWORD_PTR r = 0;
  const DWORD start = Now();
  LRESULT ok = SendMessageTimeoutW(h, msg, w, l, SMTO_NORMAL | SMTO_ABORTIFHUNG, timeoutMs, &r);
  if (Now() - start >= kSlowMs) Log("SLOW %u to 0x%08lx took %lu ms%s", msg, static_cast<unsigned long>(to),
                                     static_cast<unsigned long>(Now() - start), ok ? "" : " (gave up)");
  if (result != nullptr) *result = r;
  return ok != 0;
}

bool HostQuery(const Deck& d, std::intptr_t ipc, WPARAM w, std::int32_t* answer) {
  DWORD_PTR r = 0;
  if (!Send(d.host, HostPlayer::kUserMessage, w, ipc, kMeterTimeoutMs, &r)) return false;
  *answer = static_cast<std::int32_t>(r);
  return true;
}

void GetBpm(Deck* d, std::uint32_t counter);

// Sets a counter, then reads it back: the window shows what the panel holds.
void SendCode(Deck* d, UINT msg, std::uint32_t code, const char* why) {
  const std::uint32_t id = d->id;
  bool ok = Send(d->panel, msg, code, 0, kPanelTimeoutMs);
  Log("SEND %c %u code=%u %s%s", d->letter, msg, code, why, ok ? "" : " (no answer)");
  if (ok && (d = FindDeck(&state.table, id)) != nullptr) GetBpm(d, msg == MSG_LINK_SET_BPM1 ? 1 : 2);
}

void EnsureAnalysis(Deck* d, bool force) {
  if (!d->trackKnown || !d->trackProblem.empty() || d->track.empty()) return;
  std::uint64_t size = 0, mtime = 0;
  if (!FileStamp(d->track, &size, &mtime)) {
    d->trackProblem = NameProblem(d->track, false);
    return;
  }
  if (!force) {
    if (const CachedTempo* c = Lookup(state.cache, d->track, size, mtime)) {
      TrackTempo t;
      t.ok = true;
      t.hasBeat = c->hasBeat;
      t.bpm = c->bpm;
      t.firstBeatMs = c->firstBeatMs;
      t.beatPeriodMs = c->beatPeriodMs;
      ApplyTempo(d, t);
      Log("CACHED %c bpm=%.2f first=%.1f period=%.3f", d->letter, d->ownBpm, d->firstBeatMs, d->beatPeriodMs);
      return;
    }
  }
  d->analysing = true;
  d->analysisNote.clear();
  if (!Pending(d->track)) {
    Submit({d->id, d->track, size, mtime});
    Log("ANALYSE %c %s", d->letter, d->track.c_str());
  }
}

// A name tied to this deck: shown, and its analysis looked up or started.
void TakeNameFor(Deck* d, const TakenName& name) {
  std::string decoded = DecodeAnsi(name.bytes);
  std::uint64_t size = 0, mtime = 0;
  bool opens = !decoded.empty() && FileStamp(decoded, &size, &mtime);
  bool changed = ApplyName(d, name, decoded, opens);
  if (changed)
    Log("TRACK %c \"%s\"%s%s", d->letter, decoded.c_str(), d->trackProblem.empty() ? "" : " problem: ",
        d->trackProblem.c_str());
  // A new track, or one whose file has come back since its name opened none.
  if (changed || (!d->analysed && !d->analysing && d->analysisNote.empty())) EnsureAnalysis(d, false);
}

void AnswerBpm2(Deck* d) {
  std::uint32_t code = 0;
  if (Counter2Answer(*d, &code)) {
    d->answerBpm2 = false;
    SendCode(d, MSG_LINK_SET_BPM2, code, "own tempo");
  }
}

void AnswerBpm1(Deck* d) {
  std::uint32_t code = 0;
  if (Counter1Answer(&state.table, d->id, state.fold, &code))
    SendCode(d, MSG_LINK_SET_BPM1, code, "playing tempo");
  else
    Log("NOANSWER %c 1199: no tempo to give", d->letter);
}

void GetBpm(Deck* d, std::uint32_t counter) {
  bpmRequest = d->id;
  Send(d->panel, MSG_LINK_GET_BPM, 0, counter, kPanelTimeoutMs);
  bpmRequest = 0;
}

BOOL CALLBACK CollectPanel(HWND w, LPARAM out) {
  char title[32];
  if (GetWindowTextA(w, title, sizeof title) > 0 && std::strcmp(title, kPanelTitle) == 0) {
    RECT r;
    GetWindowRect(w, &r);
    FoundPanel f;
    f.panel = reinterpret_cast<std::uintptr_t>(w);
    f.host = static_cast<std::uintptr_t>(GetWindowLongPtrW(w, GWLP_USERDATA));
    f.x = r.left;
    f.y = r.top;
    reinterpret_cast<std::vector<FoundPanel>*>(out)->push_back(f);
  }
  return TRUE;
}

}  // namespace

LinkState& State() { return state; }

void OpenLog(const std::wstring& path) { logFile = _wfopen(path.c_str(), L"a"); }

void Log(const char* format, ...) {
  if (logFile == nullptr) return;
  std::fprintf(logFile, "t=%lu ", static_cast<unsigned long>(Now() - state.startTick));
  va_list args;
  va_start(args, format);
  std::vfprintf(logFile, format, args);
  va_end(args);
  std::fputc('\n', logFile);
  std::fflush(logFile);
}

void ScanDecks() {
  std::vector<FoundPanel> found;
  EnumWindows(&CollectPanel, reinterpret_cast<LPARAM>(&found));
  // A window only titled like a panel is no deck: a panel answers the ping.
  std::vector<FoundPanel> panels;
  for (const FoundPanel& f : found) {
    if (FindDeckByPanel(&state.table, f.panel) != nullptr) {
      panels.push_back(f);
      continue;
    }
    DWORD_PTR answer = 0;
    if (Send(f.panel, MSG_LINK_PING, 0, 0, kPanelTimeoutMs, &answer) &&
        static_cast<std::intptr_t>(answer) == kPingAnswer)
      panels.push_back(f);
  }
  std::vector<std::uint32_t> before;
  for (const Deck& d : state.table.decks) before.push_back(d.id);
  std::vector<std::uint32_t> added = Refresh(&state.table, panels);
  for (std::uint32_t id : before)
    if (FindDeck(&state.table, id) == nullptr) Log("GONE deck id=%u", id);
  for (std::uint32_t id : added) {
    Deck* d = FindDeck(&state.table, id);
    Log("DECK %c panel=0x%08lx host=0x%08lx", d->letter, static_cast<unsigned long>(d->panel),
        static_cast<unsigned long>(d->host));
  }
  for (std::uint32_t id : added) AskTrack(id);
}

void AskTrack(std::uint32_t deckId) {
  Deck* d = FindDeck(&state.table, deckId);
  if (d == nullptr) return;
  if (Quiet(*d) || d->autoCueSending) return;
  const std::uintptr_t panel = d->panel;
  trackRequest = deckId;
  trackTagged = false;
  bool answered = Send(panel, MSG_LINK_GET_TRACK_TAGGED, deckId, 0, kPanelTimeoutMs);
  trackRequest = 0;
  if (!answered && (d = FindDeck(&state.table, deckId)) != nullptr) KeptUsWaiting(d);
  // A name that no tag closed (a panel that closed mid-name, or one that
  // does not answer) is no one's.
  if (!trackTagged) TakeName(&state.name);
}

void ReadMeters() {
  const DWORD now = Now();
  for (size_t i = 0; i < state.table.decks.size(); ++i) {
    Deck* d = &state.table.decks[i];
    // A panel busy with our auto-cue is not asked meanwhile (nor its
    // player, whose thread it shares).
    if (Quiet(*d) || d->autoCueSending) continue;
    levelRequest = d->id;
    bool answered = Send(d->panel, MSG_LINK_GET_LEVEL, reinterpret_cast<WPARAM>(state.window), 0, kMeterTimeoutMs);
    levelRequest = 0;
    std::int32_t play = 0, ms = 0;
    d = FindDeck(&state.table, state.table.decks[i].id);
    if (d == nullptr) continue;
    if (answered && HostQuery(*d, HostPlayer::IPC_ISPLAYING, 0, &play) &&
        HostQuery(*d, HostPlayer::IPC_GETOUTPUTTIME, 0, &ms)) {
      d->clockKnown = true;
      d->playState = play;
      d->outputMs = ms;
      d->clockTick = Now();
    } else {
      d->clockKnown = false;
      KeptUsWaiting(d);
      continue;
    }
    if (CueOnReading(d, now, lastDoneTick)) Log("CUED %c at %d ms", d->letter, d->cueMs);
  }
}

void EveryPoll() {
  ScanDecks();
  for (size_t i = 0; i < state.table.decks.size(); ++i) AskTrack(state.table.decks[i].id);
  const DWORD now = Now();
  Deck* master = Master(&state.table);
  for (Deck& d : state.table.decks) {
    if (GiveUpCueSearch(&d, now)) Log("AUTOCUE %c found no sound", d.letter);
    double own = OwnTempo(d);
    char phase[64] = "-";
    if (master != nullptr) {
      Phase p = PhaseToMaster(*master, d, now);
      if (p.ok) std::snprintf(phase, sizeof phase, "%.1fms/%.3f", p.ms, p.beats);
    }
    Log("STATE %c pitch=%d own=%.2f playing=%.2f c1=%.2f c2=%.2f level=%.1f hold=%.1f phase=%s autocue=%d "
        "play=%d pos=%d",
        d.letter, d.pitch, own, PlayingTempo(own, d.pitch), d.counter1, d.counter2, d.level.db, d.level.holdDb,
        phase, static_cast<int>(d.autoCue), d.playState, d.outputMs);
  }
}

void StartAutoCue(std::uint32_t deckId) {
  Deck* d = FindDeck(&state.table, deckId);
  if (d == nullptr) return;
  d->autoCue = AutoCueState::kSearching;
  d->autoCueSince = Now();
  if (d->autoCueSending) return;
  Log("AUTOCUE %c", d->letter);
  // The panel holds the request for its auto-cue's wait (about 200 ms): it
  // is sent from a thread of its own, so the window goes on reading the
  // other decks and takes the notice of found sound at once. The thread
  // holds two handles by value and nothing else; a panel that has gone makes
  // the send fail.
  d->autoCueSending = true;
  const HWND panel = reinterpret_cast<HWND>(d->panel), window = state.window;
  std::thread([panel, window, deckId] {
    DWORD_PTR r = 0;
    SendMessageTimeoutW(panel, MSG_LINK_AUTOCUE, reinterpret_cast<WPARAM>(window), 0,
                        SMTO_NORMAL | SMTO_ABORTIFHUNG, kAutoCueTimeoutMs, &r);
    PostMessageW(window, kMsgAutoCueSent, deckId, 0);
  }).detach();
}

void AutoCueSent(std::uint32_t deckId) {
  if (Deck* d = FindDeck(&state.table, deckId)) d->autoCueSending = false;
}

void AnalyseAgain(std::uint32_t deckId) {
  if (Deck* d = FindDeck(&state.table, deckId)) EnsureAnalysis(d, true);
}

void Sync() {
  Deck* master = Master(&state.table);
  if (master == nullptr) return;
  Log("SYNC to %c", master->letter);
  for (size_t i = 0; i < state.table.decks.size(); ++i) {
    Deck* d = &state.table.decks[i];
    std::uint32_t code = 0;
    if (SyncAnswer(&state.table, d->id, state.fold, &code)) SendCode(d, MSG_LINK_SET_BPM1, code, "sync");
  }
}

void ChooseMaster(std::uint32_t deckId) {
  if (SetMaster(&state.table, deckId)) Log("MASTER %c", Master(&state.table)->letter);
}

void ToggleFold() {
  state.fold = !state.fold;
  SaveSettings();
  Log("FOLD %s", state.fold ? "on" : "off");
}

bool HandleLinkMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  const std::uint32_t w = static_cast<std::uint32_t>(wParam);
  const std::uint32_t l = static_cast<std::uint32_t>(lParam);
  switch (msg) {
    case MSG_LINK_TRACK_CHAR:
      OnTrackChar(&state.name, w, l);
      return true;
    case MSG_LINK_PITCH:
      OnPitch(&state.name, w);
      return true;
    case MSG_LINK_TRACK_TAG: {
      // Only the tag of our request in flight closes a name.
      TakenName name = TakeName(&state.name);
      if (trackRequest == 0 || w != trackRequest) return true;
      trackTagged = true;
      if (Deck* d = FindDeck(&state.table, w)) {
        if (name.whole) TakeNameFor(d, name);
      }
      return true;
    }
    case MSG_LINK_ASK_BPM2: {
      TakenName name = TakeName(&state.name);
      ReplyMessage(0);
      Queue({Work::kAskBpm2, static_cast<std::uintptr_t>(wParam), 0, name});
      return true;
    }
    case MSG_LINK_ASK_BPM1:
      ReplyMessage(0);
      Queue({Work::kAskBpm1, static_cast<std::uintptr_t>(wParam), 0, {}});
      return true;
    case MSG_LINK_BPM_READY:
      ReplyMessage(0);
      Queue({Work::kBpmReady, static_cast<std::uintptr_t>(wParam), l, {}});
      return true;
    case MSG_LINK_BPM: {
      std::string note;
      TakeBpmAnswer(&state.table, bpmRequest, w, l, &note);
      Log("%s", note.c_str());
      return true;
    }
    case MSG_LINK_LEVEL:
      if (Deck* d = FindDeck(&state.table, levelRequest)) Update(&d->level, w, Now());
      return true;
    case MSG_LINK_AUTOCUE_DONE:
      // Sent from a player's playback thread in the middle of a block.
      ReplyMessage(0);
      Queue({Work::kAutoCueDone, 0, 0, {}});
      return true;
    default:
      return false;
  }
}

void DoQueuedWork() {
  while (!queue.empty()) {
    QueuedWork w = queue.front();
    queue.pop_front();
    if (w.what == Work::kAutoCueDone) {
      lastDoneTick = Now();
      OnAutoCueDone(&state.table);
      Log("AUTOCUE_DONE");
      continue;
    }
    Deck* d = FindDeckByPanel(&state.table, w.panel);
    if (d == nullptr && IsWindow(reinterpret_cast<HWND>(w.panel))) {
      // A panel that spoke before our next search found it.
      ScanDecks();
      d = FindDeckByPanel(&state.table, w.panel);
    }
    if (d == nullptr) {
      Log("IGNORED %s from 0x%08lx: not a deck",
          w.what == Work::kAskBpm2 ? "1197" : w.what == Work::kAskBpm1 ? "1199" : "1299",
          static_cast<unsigned long>(w.panel));
      continue;
    }
    const std::uint32_t id = d->id;
    switch (w.what) {
      case Work::kAskBpm2:
        Log("ASK %c 1197", d->letter);
        if (w.name.whole) {
          TakeNameFor(d, w.name);
        } else {
          AskTrack(id);  // the name was lost in another exchange: ask for it again
        }
        d = FindDeck(&state.table, id);
        if (d == nullptr) break;
        if (!d->trackProblem.empty()) {
          Log("NOANSWER %c 1197: %s", d->letter, d->trackProblem.c_str());
          break;
        }
        d->answerBpm2 = true;
        if (!d->analysed && !d->analysing) EnsureAnalysis(d, false);
        if (d->analysed) {
          AnswerBpm2(d);
        } else if (!d->analysing) {
          d->answerBpm2 = false;
          Log("NOANSWER %c 1197: %s", d->letter, d->analysisNote.c_str());
        }
        break;
      case Work::kAskBpm1:
        Log("ASK %c 1199", d->letter);
        AnswerBpm1(d);
        break;
      case Work::kBpmReady:
        Log("READY %c counter=%u", d->letter, w.value);
        GetBpm(d, w.value == 1 ? 1 : 2);
        break;
      default:
        break;
    }
  }
}

void TakeAnalyses() {
  bool changed = false;
  for (const AnalysisDone& done : TakeResults()) {
    if (done.tempo.ok) {
      CachedTempo e;
      e.size = done.job.size;
      e.mtime = done.job.mtime;
      e.hasBeat = done.tempo.hasBeat;
      e.bpm = done.tempo.bpm;
      e.firstBeatMs = done.tempo.firstBeatMs;
      e.beatPeriodMs = done.tempo.beatPeriodMs;
      state.cache.entries[done.job.path] = e;
      changed = true;
    }
    bool anyDeck = false;
    for (size_t i = 0; i < state.table.decks.size(); ++i) {
      Deck* d = &state.table.decks[i];
      if (d->track != done.job.path) continue;
      anyDeck = true;
      ApplyTempo(d, done.tempo);
      Log("ANALYSED %c bpm=%.2f first=%.1f period=%.3f%s%s", d->letter, d->ownBpm, d->firstBeatMs,
          d->beatPeriodMs, d->analysisNote.empty() ? "" : " note: ", d->analysisNote.c_str());
      if (d->answerBpm2 && d->analysed) AnswerBpm2(d);
      d->answerBpm2 = false;
    }
    if (!anyDeck) Log("ANALYSED for no deck: %s", done.job.path.c_str());
  }
  if (changed && !state.cacheFile.empty() && !SaveCache(state.cacheFile, state.cache))
    Log("ERROR cannot write %s", state.cacheFile.c_str());
}

void LoadSettings() {
  std::string text;
  if (state.settingsFile.empty() || !ReadTextFile(state.settingsFile, &text)) return;
  if (text.find("fold=0") != std::string::npos) state.fold = false;
}

void SaveSettings() {
  if (!state.settingsFile.empty()) ReplaceTextFile(state.settingsFile, state.fold ? "fold=1\n" : "fold=0\n");
}

}  // namespace vlink

/*
 * Stands in for the window system in the session's tests. Send looks the target up in a table of
 * panels and, where the real panel would answer with messages, hands them to the session before it
 * returns, so session code is re-entered from inside its own call. Everything lives in shared
 * variables that the test sets and reads, and Reset must supply the session before a panel can
 * answer. Time does not pass by itself: the tick moves when the test changes it or when a send
 * costs time. Posted work is merely counted, and runs when something calls DoQueuedWork.
 */
#include "fake_wire.h"

#include <cstdarg>
#include <cstdio>

#include "host/host_player.h"
#include "link/messages.h"
#include "wire.h"

namespace vlink {

using namespace veloriant::link;

namespace fake {

std::vector<Panel> panels;
std::uint32_t tick = 0;
Session* session = nullptr;
std::vector<std::string> log;
std::vector<std::string> sent;
int replies = 0;
int posts = 0;
std::vector<std::uint32_t> autoCues;
double fineMs = 0;

namespace {
constexpr std::uintptr_t kOurWindow = 0x7777;

void Deliver(std::uint32_t msg, std::uintptr_t w, std::uintptr_t l) { OnLinkMessage(session, msg, w, l); }

void SendTrack(const Panel& p) {
  // The message with 0 as its last value comes before the characters, which carry 1. The pitch
  // follows each character, so an empty name delivers no pitch at all.
  Deliver(MSG_LINK_TRACK_CHAR, 0, 0);
  for (unsigned char c : p.track) {
    // Sign-extended, as the panel sends a char.
    Deliver(MSG_LINK_TRACK_CHAR, static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c))),
            1);
    Deliver(MSG_LINK_PITCH, static_cast<std::uint32_t>(p.pitch), 0);
  }
}

// The counter as the panel sets it from a code, and the code it answers.
double CounterOf(std::uint32_t code) { return static_cast<float>(code + 1u) * 0.01f; }
// Truncation is why the panel's extra 1 matters: code 12800 is stored as about 128.00999, which
// times 100 is 12800.999 and gives 12800 again.
std::uint32_t CodeOf(double counter) { return static_cast<std::uint32_t>(counter * 100.0); }

// The pointer goes into the panels vector, so it must not be kept while a test adds or removes
// panels. Null means no such player.
Panel* HostOf(std::uintptr_t host) {
  for (Panel& p : panels)
    if (p.host == host) return &p;
  return nullptr;
}
}  // namespace

void Reset(Session* s) {
  panels.clear();
  tick = 1000;
  session = s;
  log.clear();
  sent.clear();
  replies = posts = 0;
  autoCues.clear();
  fineMs = 0;
}

Panel* Find(std::uintptr_t panel) {
  for (Panel& p : panels)
    if (p.panel == panel) return &p;
  return nullptr;
}

// The track goes first, so the session already has the name and pitch when the request arrives.
// The queued work is then run by hand, since nothing else here does it.
void AskBpm2(const Panel& p) {
  SendTrack(p);
  Deliver(MSG_LINK_ASK_BPM2, p.panel, 2);
  DoQueuedWork(session);
}

void AskBpm1(const Panel& p) {
  Deliver(MSG_LINK_ASK_BPM1, p.panel, 1);
  DoQueuedWork(session);
}

void BpmReady(const Panel& p, std::uint32_t counter) {
  Deliver(MSG_LINK_BPM_READY, p.panel, counter);
  DoQueuedWork(session);
}

std::vector<std::string> Lines(std::initializer_list<const char*> parts) {
  std::vector<std::string> out;
  for (const std::string& line : log) {
    bool all = true;
    // The parts may stand anywhere in the line and in any order. With no parts, every line
    // matches.
    for (const char* part : parts) all = all && line.find(part) != std::string::npos;
    if (all) out.push_back(line);
  }
  return out;
}

int First(std::initializer_list<const char*> parts) {
  for (size_t i = 0; i < log.size(); ++i) {
    bool all = true;
    for (const char* part : parts) all = all && log[i].find(part) != std::string::npos;
    if (all) return static_cast<int>(i);
  }
  return -1;
}

int SendsTo(std::uintptr_t panel, std::uint32_t msg) {
  char prefix[64];
  // This must match the text Send writes. The space at the end keeps panel 0x10 from also counting
  // sends to 0x101.
  std::snprintf(prefix, sizeof prefix, "%u to 0x%lx ", msg, static_cast<unsigned long>(panel));
  int n = 0;
  for (const std::string& s : sent) n += s.rfind(prefix, 0) == 0;
  return n;
}

}  // namespace fake

namespace wire {

using fake::Panel;

bool Send(Window to, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam, std::uint32_t timeoutMs,
          std::intptr_t* result) {
  char line[96];
  std::snprintf(line, sizeof line, "%u to 0x%lx w=%lu l=%ld", msg, static_cast<unsigned long>(to),
                static_cast<unsigned long>(wParam), static_cast<long>(lParam));
  // The send is recorded before the target is looked up, so sends to windows that are gone or hung
  // are counted too.
  fake::sent.push_back(line);
  if (result != nullptr) *result = 0;
  // The target may be a panel or its player; both lead to the same table entry, and the panel is
  // tried first.
  Panel* p = fake::Find(to);
  Panel* player = p == nullptr ? fake::HostOf(to) : nullptr;
  if (p == nullptr && player == nullptr) return false;
  Panel& deck = p != nullptr ? *p : *player;
  if (deck.hung) {
    // A hung target uses up the whole timeout, so tests can measure how long the session was held.
    fake::tick += timeoutMs;
    return false;
  }
  fake::tick += deck.takesMs;
  if (msg == HostPlayer::kCommandMessage) deck.commands.push_back(wParam);
  if (player != nullptr) {
    if (msg == HostPlayer::kUserMessage && result != nullptr)
      *result = lParam == HostPlayer::IPC_ISPLAYING ? deck.playState
                : lParam == HostPlayer::IPC_GETOUTPUTTIME ? deck.outputMs : 0;
    // The host's seek, and its pause toggle (nothing while stopped).
    if (msg == HostPlayer::kUserMessage && lParam == HostPlayer::IPC_JUMPTOTIME)
      deck.outputMs = static_cast<std::int32_t>(wParam);
    if (msg == HostPlayer::kCommandMessage && wParam == HostPlayer::WINAMP_BUTTON3 && deck.playState != 0)
      deck.playState = deck.playState == 1 ? 3 : 1;
    return true;
  }
  switch (msg) {
    // A window that does not answer the ping still takes the message: Send returns true and the
    // result stays 0, which is how the two cases are told apart.
    case MSG_LINK_PING:
      if (result != nullptr && deck.answersPing) *result = kPingAnswer;
      break;
    case MSG_LINK_GET_TRACK_TAGGED:
      fake::SendTrack(deck);
      // The tag closes the name. A nonzero offset sends back a different tag from the one asked
      // with.
      if (deck.sendsTag) fake::Deliver(MSG_LINK_TRACK_TAG, wParam + deck.tagOffset, 0);
      break;
    case MSG_LINK_GET_LEVEL:
      if (wParam == fake::kOurWindow) fake::Deliver(MSG_LINK_LEVEL, deck.peak, 0);
      break;
    case MSG_LINK_SET_BPM1:
      deck.counter1 = fake::CounterOf(static_cast<std::uint32_t>(wParam));
      break;
    case MSG_LINK_SET_BPM2:
      deck.counter2 = fake::CounterOf(static_cast<std::uint32_t>(wParam));
      break;
    // The pitch is the ratio of the counters in hundredths of a percent: 126 over 120 gives 10500
    // - 10000 = 500, or +5 %. A second counter of 0 leaves the pitch alone and avoids the
    // division.
    case HostPlayer::kCommandMessage:
      // "=": the panel's match, from its two counters.
      if (wParam == 144 && deck.counter2 > 0)
        deck.pitch = static_cast<std::int32_t>(deck.counter1 / deck.counter2 * 10000 - 10000);
      break;
    case MSG_LINK_GET_BPM: {
      // Any value other than 1 is read as counter 2. The answer puts the counter above the panel's
      // low 16 bits, so counter 2 of panel 0x101 is 0x20101.
      const std::uint32_t counter = lParam == 1 ? 1 : 2;
      fake::Deliver(MSG_LINK_BPM, fake::CodeOf(counter == 1 ? deck.counter1 : deck.counter2),
                    counter << 16 | (deck.panel & 0xFFFF));
      break;
    }
    default:
      break;
  }
  return true;
}

// A panel that is no longer listed is still a window here; ListPanels is what leaves it out.
bool IsWindow(Window w) { return w != 0 && (fake::Find(w) != nullptr || fake::HostOf(w) != nullptr); }
void ReplyNow() { ++fake::replies; }
void PostWork() { ++fake::posts; }

std::vector<FoundPanel> ListPanels() {
  std::vector<FoundPanel> out;
  for (const Panel& p : fake::panels)
    if (p.listed) out.push_back({p.panel, p.host, p.x, p.y});
  return out;
}

std::uint32_t Tick() { return fake::tick; }
double NowMs() { return fake::tick + fake::fineMs; }

// Returns whether the change was made before the call ended. On a hung panel a push is lost, while
// a release is counted and takes effect, yet both use up the timeout and return false.
bool SetButtonPushed(Window panel, std::int32_t id, bool pushed, std::uint32_t timeoutMs) {
  char line[96];
  std::snprintf(line, sizeof line, "button %d of 0x%lx pushed=%d", id, static_cast<unsigned long>(panel), pushed);
  fake::sent.push_back(line);
  Panel* p = fake::Find(panel);
  if (p == nullptr) return false;
  if (p->hung) {
    fake::tick += timeoutMs;
    // Left in its queue: taken once it runs again.
    if (!pushed) {
      ++p->releasesPosted;
      p->pushed.erase(id);
    }
    return false;
  }
  if (pushed) p->pushed.insert(id);
  else p->pushed.erase(id);
  return true;
}
Window OwnWindow() { return fake::kOurWindow; }

void Log(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Lines longer than 1023 characters are cut to fit the buffer.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fake::log.push_back(text);
}

void StartAutoCue(Window panel, std::uint32_t deckId) {
  (void)panel;
  // Records the request and changes no panel, so a test has to play out the search itself by
  // setting the play state and position.
  fake::autoCues.push_back(deckId);
}

}  // namespace wire

}  // namespace vlink

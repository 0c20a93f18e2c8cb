#include "link_child.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_player.h"
#include "link/messages.h"
#include "validate.h"

namespace linkchild {
namespace {

using namespace veloriant::link;

// A request that the panel has not answered in this time is a hang (the
// auto-cue, the longest, takes 200 ms).
constexpr UINT kAnswerMs = 20000;
// The companion reads at most this many characters of a track's name.
constexpr std::size_t kNameLimit = 255;
// In chatter, a pause between messages that leaves the panel's thread time
// for its own work, and one message in this many is an auto-cue.
constexpr DWORD kChatterPauseMs = 4;
constexpr std::uint32_t kChatterAutoCueOdds = 2000;
constexpr std::uint32_t kFirstLinkMessage = 1097;
constexpr std::uint32_t kLastLinkMessage = 1399;
// Messages are drawn from the whole range, but this share from the ones
// the panel accepts, so that each is answered often. The name requests cost
// the most (each answer is 511 messages) and come at about the rate a
// uniform draw gives them.
constexpr std::uint32_t kAcceptedPercent = 30;
constexpr std::uint32_t kNameRequestPercent = 1;
constexpr std::uint32_t kAccepted[] = {MSG_LINK_PING, MSG_LINK_GET_LEVEL, MSG_LINK_SET_BPM2,
                                       MSG_LINK_SET_BPM1, MSG_LINK_GET_BPM};

std::string Hex(const char* text) {
  std::string s;
  char b[3];
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    std::snprintf(b, sizeof b, "%02x", *p);
    s += b;
  }
  return s.empty() ? "-" : s;
}

std::string Unhex(const char* hex) {
  std::string s;
  if (std::strcmp(hex, "-") == 0) return s;
  for (const char* p = hex; p[0] && p[1]; p += 2) {
    char b[3] = {p[0], p[1], 0};
    s += static_cast<char>(std::strtoul(b, nullptr, 16));
  }
  return s;
}

// --- the child's windows and what they were sent ------------------------

// What the plug-in has sent to the child's windows so far.
struct Traffic {
  long level[3] = {};  // MSG_LINK_LEVEL at reply window 0, 1 and the companion
  long starts = 0;     // names begun
  long characters = 0;
  long pitches = 0;
  long tags = 0;
  long tempos = 0;     // MSG_LINK_BPM
  long asks = 0;       // MSG_LINK_ASK_BPM1 / 2
};
Traffic traffic;
long readyReports = 0;
long autoCueReports = 0;
std::uintptr_t lastTag = 0;
std::uintptr_t lastTempoCode = 0;
std::intptr_t lastTempoDeck = 0;

HWND companionWindow = nullptr;
HWND replies[2] = {};
HWND panel = nullptr;
bool strictMode = false;
std::string expectedName;  // the host's entry, as far as the companion reads it
long names = 0;

// The names being received. A name is a start, then each character
// followed by the pitch. The panel's thread, while it waits for the
// companion to take one of its messages, serves the requests the companion
// sent it meanwhile: a name requested by the companion can arrive inside a
// name that the panel's own buttons started. Synchronous messages work that
// way; each name must still arrive whole and right, so the inner one is
// taken to its end and the outer one goes on.
struct Name {
  std::string text;
  bool pitchDue = false;
};
std::vector<Name> receiving;  // the innermost last

bool Complete(const Name& n) { return n.text.size() == expectedName.size() && !n.pitchDue; }

void FinishInnermost() {
  const Name n = receiving.back();
  receiving.pop_back();
  ++names;
  if (n.text != expectedName)
    validate::Failure("a track name arrived as \"%s\" (%u characters), not as the host's \"%s\"",
                      n.text.c_str(), static_cast<unsigned>(n.text.size()), expectedName.c_str());
  if (n.pitchDue) validate::Failure("the last character of a name came without its pitch");
}

// An inner name that is whole gives way to the outer one it interrupted.
void Settle() {
  while (receiving.size() > 1 && Complete(receiving.back())) FinishInnermost();
}

// The companion's exchange that asked for the name is over: its name (the
// innermost) is whole, or it was the only one.
void FinishName() {
  if (receiving.size() == 1)
    FinishInnermost();
  else
    Settle();
}

void NameStarts() {
  Settle();
  if (!receiving.empty() && Complete(receiving.back())) FinishInnermost();
  if (!receiving.empty() && strictMode)
    validate::Failure("a name began inside another while nothing else was talking to the panel");
  receiving.push_back(Name{});
}

void NameCharacter(char c) {
  Settle();
  if (receiving.empty()) {
    validate::Failure("a character of a name arrived outside any name");
    return;
  }
  Name& n = receiving.back();
  if (n.pitchDue) validate::Failure("a character of a name came before the pitch after the one before");
  n.text += c;
  n.pitchDue = true;
}

void NamePitch() {
  while (receiving.size() > 1 && !receiving.back().pitchDue && Complete(receiving.back())) FinishInnermost();
  if (receiving.empty() || !receiving.back().pitchDue) {
    validate::Failure("a pitch message that follows no character of a name");
    return;
  }
  receiving.back().pitchDue = false;
}

bool InLinkRange(UINT m) { return m >= kFirstLinkMessage && m <= kLastLinkMessage; }

LRESULT CALLBACK CompanionProc(HWND w, UINT m, WPARAM wParam, LPARAM lParam) {
  switch (m) {
    case MSG_LINK_TRACK_CHAR:
      if (lParam == 0) {
        NameStarts();
        ++traffic.starts;
      } else if (lParam == 1) {
        NameCharacter(static_cast<char>(wParam & 0xFF));
        ++traffic.characters;
      } else {
        validate::Failure("MSG_LINK_TRACK_CHAR with second parameter %ld", static_cast<long>(lParam));
      }
      return 0;
    case MSG_LINK_PITCH:
      NamePitch();
      ++traffic.pitches;
      return 0;
    case MSG_LINK_TRACK_TAG:
      FinishName();
      lastTag = wParam;
      ++traffic.tags;
      return 0;
    case MSG_LINK_BPM:
      lastTempoCode = wParam;
      lastTempoDeck = lParam;
      ++traffic.tempos;
      return 0;
    case MSG_LINK_BPM_READY:
      // In chatter the panel may have been reopened since the child last
      // looked for it: only the strict run knows the handle to expect.
      if ((lParam != 1 && lParam != 2) || (strictMode && reinterpret_cast<HWND>(wParam) != panel))
        validate::Failure("MSG_LINK_BPM_READY with %#lx, %ld", static_cast<unsigned long>(wParam),
                          static_cast<long>(lParam));
      ++readyReports;
      return 0;
    case MSG_LINK_ASK_BPM1:
    case MSG_LINK_ASK_BPM2:
      FinishName();
      ++traffic.asks;
      return 0;
    case MSG_LINK_LEVEL:
      ++traffic.level[2];
      return 0;
    case MSG_LINK_AUTOCUE_DONE:
      ++autoCueReports;
      return 0;
    default:
      if (InLinkRange(m)) validate::Failure("the companion was sent message %u", m);
      return DefWindowProcA(w, m, wParam, lParam);
  }
}

LRESULT CALLBACK ReplyProc(HWND w, UINT m, WPARAM wParam, LPARAM lParam) {
  if (m == MSG_LINK_LEVEL) {
    const auto level = static_cast<std::int32_t>(wParam);
    if (level < 0 || level > 32768 || lParam != 0)
      validate::Failure("MSG_LINK_LEVEL with %ld, %ld", static_cast<long>(level), static_cast<long>(lParam));
    ++traffic.level[w == replies[0] ? 0 : 1];
    return 0;
  }
  if (m == MSG_LINK_AUTOCUE_DONE) {
    if (wParam != 0 || lParam != 0) validate::Failure("MSG_LINK_AUTOCUE_DONE with parameters");
    ++autoCueReports;
    return 0;
  }
  if (InLinkRange(m)) validate::Failure("a reply window was sent message %u", m);
  return DefWindowProcA(w, m, wParam, lParam);
}

HWND MakeWindow(const char* className, WNDPROC proc, HWND parent) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = className;
  RegisterClassA(&wc);
  return CreateWindowExA(0, className, "", WS_POPUP, 0, 0, 0, 0, parent, nullptr, wc.hInstance,
                         nullptr);
}

void PumpChild() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void WaitPumping(HANDLE h) {
  while (MsgWaitForMultipleObjects(1, &h, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
    PumpChild();
}

// --- the sender -----------------------------------------------------------

struct Sender {
  validate::Rng rng;
  bool strict;  // fuzz: the panel stays, the interface thread does nothing else
  HWND host;
  HWND stale;
  long sent = 0;
  long answered = 0;
  long acceptedKinds = 0;
  long autoCues = 0;
  long pings = 0;
  long nonWindows = 0;
  long levelReplies = 0;
  // The tempo codes sent per deck, for the answers to MSG_LINK_GET_BPM.
  bool codeKnown[3] = {};
  std::uint32_t code[3] = {};

  explicit Sender(std::uint32_t seed) : rng(seed) {}

  std::uintptr_t NonWindow() {
    for (;;) {
      const std::uintptr_t v = rng();
      if (!IsWindow(reinterpret_cast<HWND>(v))) return v;
    }
  }

  // A handle for a parameter: the child's windows, the host's, the panel's,
  // none, and handles that are not windows (one that was and is no more).
  std::uintptr_t Handle() {
    switch (rng() % 9) {
      case 0:
      case 1: return reinterpret_cast<std::uintptr_t>(replies[0]);
      case 2: return reinterpret_cast<std::uintptr_t>(replies[1]);
      case 3: return reinterpret_cast<std::uintptr_t>(companionWindow);
      case 4: return reinterpret_cast<std::uintptr_t>(host);
      case 5: return reinterpret_cast<std::uintptr_t>(panel);
      case 6: return 0;
      case 7: return reinterpret_cast<std::uintptr_t>(stale);
      default: return NonWindow();
    }
  }

  std::uintptr_t Value() {
    switch (rng() % 6) {
      case 0: return Handle();
      case 1: return rng() % 4;
      case 2: return static_cast<std::uintptr_t>(-1);
      case 3: return 0x80000000u;
      default: return rng();
    }
  }

  std::uintptr_t TempoCode() {
    const std::uintptr_t codes[] = {0, 1, 9550, 12799, 12800, 30000, 0xFFFFFFFFu, 0xFFFFFFFEu};
    return rng() % 3 == 0 ? rng() : codes[rng() % 8];
  }

  // The answer MSG_LINK_GET_BPM gives after MSG_LINK_SET_BPMn with `sent`:
  // the counter holds (sent + 1) × 0.01 as a 32-bit float (the sum in
  // 32-bit unsigned arithmetic, the single-precision 0.01 widened), and the
  // answer is that value × 100 in double precision, truncated.
  static std::uint32_t AnswerFor(std::uint32_t sent) {
    const float value = static_cast<float>(static_cast<double>(sent + 1u) * static_cast<double>(0.01f));
    return static_cast<std::uint32_t>(std::trunc(static_cast<double>(value) * 100.0));
  }

  void One(long index, long count, int autoCueTotal) {
    std::uint32_t message;
    std::uintptr_t w = Value();
    std::intptr_t l = static_cast<std::intptr_t>(Value());
    // Each auto-cue holds the panel for 200 ms: a fixed number spread over
    // the run, or in chatter a rare one.
    const long spacing = autoCueTotal > 0 ? count / autoCueTotal : 0;
    const bool autoCue = strict ? spacing > 0 && index % spacing == spacing / 2 && autoCues < autoCueTotal
                                : rng() % kChatterAutoCueOdds == 0;
    if (autoCue) {
      message = MSG_LINK_AUTOCUE;
      w = Handle();
      ++autoCues;
    } else if (rng() % 100 < kNameRequestPercent) {
      message = rng() % 2 ? MSG_LINK_GET_TRACK : MSG_LINK_GET_TRACK_TAGGED;
    } else if (rng() % 100 < kAcceptedPercent) {
      message = kAccepted[rng() % (sizeof kAccepted / sizeof kAccepted[0])];
    } else {
      do {
        message = kFirstLinkMessage + rng() % (kLastLinkMessage - kFirstLinkMessage + 1);
      } while (message == MSG_LINK_AUTOCUE);
    }
    if (message == MSG_LINK_GET_LEVEL) w = Handle();
    if (message == MSG_LINK_SET_BPM1 || message == MSG_LINK_SET_BPM2) w = TempoCode();
    if (message == MSG_LINK_GET_BPM) {
      const std::intptr_t decks[] = {1, 2, 7, 0, -1};
      l = rng() % 4 == 0 ? static_cast<std::intptr_t>(rng()) : decks[rng() % 5];
    }
    for (std::uint32_t a : kAccepted) acceptedKinds += a == message;
    acceptedKinds += message == MSG_LINK_AUTOCUE || message == MSG_LINK_GET_TRACK ||
                     message == MSG_LINK_GET_TRACK_TAGGED;
    if (!IsWindow(reinterpret_cast<HWND>(w))) ++nonWindows;

    const Traffic before = traffic;
    DWORD_PTR result = 0;
    ++sent;
    const LRESULT delivered = SendMessageTimeoutA(panel, message, w, l, SMTO_NORMAL, kAnswerMs, &result);
    if (delivered == 0) {
      if (GetLastError() == ERROR_TIMEOUT)
        validate::Failure("the panel left message %u unanswered for %u s", message, kAnswerMs / 1000);
      else if (strict)
        validate::Failure("message %u did not reach the panel (error %lu)", message, GetLastError());
      return;
    }
    ++answered;
    Check(message, w, l, static_cast<std::intptr_t>(result), before);
  }

  void Expect(const char* what, std::uint32_t message, long got, long want, bool atLeast = false) {
    if (got == want || (atLeast && got > want)) return;
    validate::Failure("after message %u: %s %ld, expected %s%ld", message, what, got,
                      atLeast ? "at least " : "", want);
  }

  void Check(std::uint32_t message, std::uintptr_t w, std::intptr_t l, std::intptr_t result,
             const Traffic& before) {
    Traffic want{};
    // The names and asks that the interface thread sends of its own accord
    // (the panel's buttons) may arrive while the child waits, except in the
    // strict mode.
    const bool loose = !strict;
    const long nameLength = static_cast<long>(expectedName.size());
    switch (message) {
      case MSG_LINK_PING:
        ++pings;
        if (result != kPingAnswer) validate::Failure("MSG_LINK_PING answered %ld", static_cast<long>(result));
        break;
      case MSG_LINK_GET_LEVEL: {
        const HWND reply = reinterpret_cast<HWND>(w);
        for (int k = 0; k < 3; ++k) {
          const HWND mine = k < 2 ? replies[k] : companionWindow;
          if (reply == mine) {
            want.level[k] = 1;
            ++levelReplies;
          }
        }
        break;
      }
      case MSG_LINK_SET_BPM1:
      case MSG_LINK_SET_BPM2: {
        const int deck = message == MSG_LINK_SET_BPM1 ? 1 : 2;
        codeKnown[deck] = true;
        code[deck] = static_cast<std::uint32_t>(w);
        break;
      }
      case MSG_LINK_GET_TRACK_TAGGED:
        // The tag that closed the exchange has finished the name.
        want.tags = 1;
        want.starts = 1;
        want.characters = want.pitches = nameLength;
        break;
      case MSG_LINK_GET_TRACK:
        FinishName();
        want.starts = 1;
        want.characters = want.pitches = nameLength;
        break;
      case MSG_LINK_GET_BPM:
        want.tempos = 1;
        break;
      default:
        break;
    }
    for (int k = 0; k < 3; ++k)
      Expect("level answers at one of the child's windows", message, traffic.level[k] - before.level[k], want.level[k]);
    Expect("names begun", message, traffic.starts - before.starts, want.starts, loose);
    if (!loose) {
      Expect("name characters", message, traffic.characters - before.characters, want.characters);
      Expect("pitch messages", message, traffic.pitches - before.pitches, want.pitches);
      Expect("tempo requests", message, traffic.asks - before.asks, 0);
    }
    Expect("tags", message, traffic.tags - before.tags, want.tags);
    Expect("tempo answers", message, traffic.tempos - before.tempos, want.tempos);
    if (message == MSG_LINK_GET_TRACK_TAGGED && lastTag != w)
      validate::Failure("MSG_LINK_TRACK_TAG carried %#lx, not the tag %#lx", static_cast<unsigned long>(lastTag),
                        static_cast<unsigned long>(w));
    if (message == MSG_LINK_GET_BPM && traffic.tempos > before.tempos) {
      const int deck = l == 1 ? 1 : 2;
      const std::uintptr_t expectedDeck =
          (static_cast<std::uintptr_t>(deck) << 16) | (reinterpret_cast<std::uintptr_t>(panel) & 0xFFFF);
      if (static_cast<std::uintptr_t>(lastTempoDeck) != expectedDeck)
        validate::Failure("MSG_LINK_BPM for deck request %ld carried %#lx, not %#lx", static_cast<long>(l),
                          static_cast<unsigned long>(lastTempoDeck), static_cast<unsigned long>(expectedDeck));
      if (strict && codeKnown[deck] && lastTempoCode != AnswerFor(code[deck]))
        validate::Failure("MSG_LINK_BPM answered %lu for deck %d, set to %lu", static_cast<unsigned long>(lastTempoCode),
                          deck, static_cast<unsigned long>(AnswerFor(code[deck])));
    }
  }
};

HWND FindPanel() { return FindWindowA("#32770", kPanelTitle); }

// The parent's window to which a child reports its figures when done.
constexpr UINT kReportMessage = WM_APP + 0x51;
Child* reporting = nullptr;

LRESULT CALLBACK ReportProc(HWND w, UINT m, WPARAM wParam, LPARAM lParam) {
  if (m == kReportMessage) {
    if (reporting != nullptr) {
      reporting->sent = static_cast<long>(wParam);
      reporting->answered = static_cast<long>(lParam);
    }
    return 0;
  }
  return DefWindowProcA(w, m, wParam, lParam);
}

HWND ReportWindow() {
  static HWND window = MakeWindow("VeloriantValidateReport", &ReportProc, HWND_MESSAGE);
  return window;
}

}  // namespace

bool Start(Child& child, const char* mode, HWND host, long count, int autoCues, std::uint32_t seed,
           const char* trackName) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  child.stop = CreateEventA(&inherit, TRUE, FALSE, nullptr);
  child.done = CreateEventA(&inherit, TRUE, FALSE, nullptr);
  child.mayExit = CreateEventA(&inherit, TRUE, FALSE, nullptr);
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string cmd = std::string("\"") + exe + "\" --link-child " + mode;
  reporting = &child;
  char numbers[200];
  std::snprintf(numbers, sizeof numbers, " %lx %lx %ld %d %lu %lx %lx %lx ",
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(ReportWindow())),
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(host)), count, autoCues,
                static_cast<unsigned long>(seed),
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(child.stop)),
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(child.done)),
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(child.mayExit)));
  cmd += numbers + Hex(trackName);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  child.process = pi.hProcess;
  return true;
}

bool AwaitDone(Child& child, DWORD boundMs) {
  HANDLE both[2] = {child.done, child.process};
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < boundMs) {
    const DWORD r = MsgWaitForMultipleObjects(2, both, FALSE, 50, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0 || r == WAIT_OBJECT_0 + 1) return true;
    validate::Pump(0);
  }
  return false;
}

int Finish(Child& child, DWORD boundMs) {
  SetEvent(child.stop);
  SetEvent(child.mayExit);
  int code = -1;
  if (validate::PumpUntil(child.process, boundMs)) {
    DWORD exit = 0;
    GetExitCodeProcess(child.process, &exit);
    code = static_cast<int>(exit);
  } else {
    TerminateProcess(child.process, 99);
  }
  CloseHandle(child.process);
  CloseHandle(child.stop);
  CloseHandle(child.done);
  CloseHandle(child.mayExit);
  child.process = child.stop = child.done = child.mayExit = nullptr;
  return code;
}

int ChildMain(int argc, char** argv) {
  if (argc < 12) return 98;
  validate::SetFailurePrefix("link child: ");
  const bool strict = std::strcmp(argv[2], "fuzz") == 0;
  const HWND report = reinterpret_cast<HWND>(std::strtoul(argv[3], nullptr, 16));
  const HWND host = reinterpret_cast<HWND>(std::strtoul(argv[4], nullptr, 16));
  const long count = std::strtol(argv[5], nullptr, 10);
  const int autoCueTotal = static_cast<int>(std::strtol(argv[6], nullptr, 10));
  Sender sender(static_cast<std::uint32_t>(std::strtoul(argv[7], nullptr, 10)));
  const HANDLE stop = reinterpret_cast<HANDLE>(std::strtoul(argv[8], nullptr, 16));
  const HANDLE done = reinterpret_cast<HANDLE>(std::strtoul(argv[9], nullptr, 16));
  const HANDLE mayExit = reinterpret_cast<HANDLE>(std::strtoul(argv[10], nullptr, 16));
  expectedName = Unhex(argv[11]).substr(0, kNameLimit);

  companionWindow = MakeWindow(kWindowClass, &CompanionProc, nullptr);
  replies[0] = MakeWindow("VeloriantValidateReply", &ReplyProc, HWND_MESSAGE);
  replies[1] = MakeWindow("VeloriantValidateReply", &ReplyProc, HWND_MESSAGE);
  // A handle that was a window and is no more.
  HWND gone = MakeWindow("VeloriantValidateReply", &ReplyProc, HWND_MESSAGE);
  DestroyWindow(gone);
  sender.stale = gone;
  sender.strict = strict;
  strictMode = strict;
  sender.host = host;

  panel = FindPanel();
  if (strict && panel == nullptr) validate::Failure("no panel window titled \"%s\"", kPanelTitle);
  for (long i = 0; i < count; ++i) {
    if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) break;
    if (!strict) {
      panel = FindPanel();
      if (panel == nullptr) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
        PumpChild();
        continue;
      }
    }
    sender.One(i, count, autoCueTotal);
    if (!strict) MsgWaitForMultipleObjects(0, nullptr, FALSE, kChatterPauseMs, QS_ALLINPUT);
    PumpChild();
  }
  while (!receiving.empty()) FinishInnermost();
  if (strict) {
    // Still standing: the panel answers its ping, the host its play state.
    DWORD_PTR ping = 0;
    if (!SendMessageTimeoutA(panel, MSG_LINK_PING, 0, 0, SMTO_NORMAL, kAnswerMs, &ping) || ping != kPingAnswer)
      validate::Failure("after the messages the panel answers MSG_LINK_PING with %ld", static_cast<long>(ping));
    DWORD_PTR state = 99;
    if (!SendMessageTimeoutA(host, HostPlayer::kUserMessage, 0, HostPlayer::IPC_ISPLAYING, SMTO_NORMAL,
                             kAnswerMs, &state) ||
        (state != 0 && state != 1 && state != 3))
      validate::Failure("after the messages the host answers its play state with %ld", static_cast<long>(state));
  }
  std::printf("link %s: %ld messages sent from another process (%ld of accepted kinds, %ld auto-cues, "
              "%ld with a first parameter that is not a window), %ld answered; pings %ld, level answers %ld, "
              "names %ld, tags %ld, tempo answers %ld, auto-cue reports %ld; findings %ld\n",
              strict ? "fuzz" : "chatter", sender.sent, sender.acceptedKinds, sender.autoCues,
              sender.nonWindows, sender.answered, sender.pings, sender.levelReplies, names, traffic.tags,
              traffic.tempos, autoCueReports, validate::FailureCount());
  std::fflush(stdout);
  SendMessageTimeoutA(report, kReportMessage, static_cast<WPARAM>(sender.sent),
                      static_cast<LPARAM>(sender.answered), SMTO_NORMAL, kAnswerMs, nullptr);
  SetEvent(done);
  WaitPumping(mayExit);
  DestroyWindow(companionWindow);
  DestroyWindow(replies[0]);
  DestroyWindow(replies[1]);
  return static_cast<int>(validate::FailureCount());
}

}  // namespace linkchild

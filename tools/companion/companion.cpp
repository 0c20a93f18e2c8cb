// A stand-in companion program: a hidden top-level window of the class the
// plug-in searches for, which logs every link message it receives, decoded,
// and sends the panel's requests on command. See README.md beside this file
// for the command line and the log's lines; docs/link-protocol.md for the
// protocol itself.
#include <windows.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "link/messages.h"
#include "log_line.h"

namespace {

using namespace veloriant::link;

// A request that the panel does not answer within this long is given up
// (and reported), so no script can hang on a stuck panel.
constexpr DWORD kDefaultTimeoutMs = 10000;
// How often a wait looks again for what it waits for (the panel window,
// which appearing sends us nothing).
constexpr DWORD kPollMs = 20;

// ---- the log --------------------------------------------------------------

FILE* logFile = stdout;

void Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  logline::WriteV(logFile, nullptr, format, args);
  va_end(args);
}

// How many of each received event have arrived, by its log word; `waitfor`
// compares with the counts taken when the last request went out.
std::map<std::string, long> received;
std::map<std::string, long> receivedAtLastRequest;

void Count(const char* event) { ++received[event]; }

// ---- the track name, reassembled ------------------------------------------

// A name arrives as a start message, then each character followed by the
// pitch; nothing marks its end, so it is logged when something else arrives
// or the request that caused it returns.
struct PendingName {
  bool open = false;
  std::string bytes;
  long characters = 0;
  long pitches = 0;
  long lastPitch = 0;
  long badCharacters = 0;  // not the sign extension of their low byte
};
PendingName name;

// Printable ASCII as it stands; backslash and quote escaped; every other
// byte as \xHH, so the log stays 7-bit and exact.
std::string Escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

void FlushName() {
  if (!name.open) return;
  std::string line = "recv track \"" + Escaped(name.bytes) + "\" chars=" +
                     std::to_string(name.characters) +
                     " pitches=" + std::to_string(name.pitches);
  if (name.pitches > 0) line += " pitch=" + std::to_string(name.lastPitch);
  if (name.badCharacters > 0)
    line += " bad-chars=" + std::to_string(name.badCharacters);
  Log("%s", line.c_str());
  Count("track");
  name = PendingName{};
}

// ---- what the panel sends us ----------------------------------------------

// The parameters as the 32-bit wire words.
long Signed(WPARAM w) { return static_cast<long>(static_cast<LONG>(w)); }
unsigned long Unsigned(WPARAM w) { return static_cast<unsigned long>(static_cast<DWORD>(w)); }

void OnTrackChar(WPARAM w, LPARAM l) {
  if (l == 0) {
    FlushName();
    name.open = true;
    return;
  }
  if (l != 1) {
    FlushName();
    Log("recv track-char %ld %ld (unknown kind)", Signed(w), static_cast<long>(l));
    return;
  }
  if (!name.open) {
    Log("recv track-char without a start");
    name.open = true;
  }
  const long code = Signed(w);
  const signed char byte = static_cast<signed char>(code & 0xFF);
  if (code != byte) ++name.badCharacters;
  name.bytes += static_cast<char>(byte);
  ++name.characters;
}

void OnPitch(WPARAM w) {
  if (name.open) {
    ++name.pitches;
    name.lastPitch = Signed(w);
    return;
  }
  Log("recv pitch %ld", Signed(w));
  Count("pitch");
}

// Returns true for a link message (logged), false for any other.
bool OnLinkMessage(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case MSG_LINK_TRACK_CHAR:
      OnTrackChar(w, l);
      return true;
    case MSG_LINK_PITCH:
      OnPitch(w);
      return true;
    default:
      break;
  }
  const auto low = static_cast<unsigned long>(l & 0xFFFF);
  const auto high = static_cast<unsigned long>((static_cast<DWORD>(l) >> 16) & 0xFFFF);
  switch (message) {
    case MSG_LINK_TRACK_TAG:
      FlushName();
      Log("recv tag %lu", Unsigned(w));
      Count("tag");
      return true;
    case MSG_LINK_BPM: {
      FlushName();
      const unsigned long code = Unsigned(w);
      Log("recv bpm deck=%lu code=%lu tempo=%lu.%02lu panel-low=0x%04lx", high,
          code, code / 100, code % 100, low);
      Count("bpm");
      return true;
    }
    case MSG_LINK_BPM_READY:
      FlushName();
      Log("recv bpm-ready deck=%ld panel=0x%08lx", static_cast<long>(l), Unsigned(w));
      Count("bpm-ready");
      return true;
    case MSG_LINK_ASK_BPM1:
    case MSG_LINK_ASK_BPM2: {
      FlushName();
      const char* event = message == MSG_LINK_ASK_BPM1 ? "ask-bpm1" : "ask-bpm2";
      Log("recv %s panel=0x%08lx deck=%ld", event, Unsigned(w), static_cast<long>(l));
      Count(event);
      return true;
    }
    case MSG_LINK_LEVEL:
      FlushName();
      Log("recv level %ld", Signed(w));
      Count("level");
      return true;
    case MSG_LINK_AUTOCUE_DONE:
      FlushName();
      Log("recv autocue-done");
      Count("autocue-done");
      return true;
    default:
      return false;
  }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (OnLinkMessage(message, w, l)) return 0;
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, w, l);
}

// ---- commands ---------------------------------------------------------------

struct Command {
  std::string text;     // as logged
  std::string verb;
  bool hasArgument = false;
  unsigned long argument = 0;  // a 32-bit word
  std::string event;    // waitfor
  DWORD ms = 0;         // wait, waitfor
};

// Words a command takes after its verb: 1 required, -1 optional (a number).
int Arity(const std::string& verb) {
  if (verb == "ping" || verb == "track") return 0;
  if (verb == "level" || verb == "autocue") return -1;
  if (verb == "setbpm1" || verb == "setbpm2" || verb == "tagged" ||
      verb == "getbpm" || verb == "wait")
    return 1;
  if (verb == "waitfor") return 2;
  return -2;  // unknown
}

// Decimal, 0x hex or 0 octal, optionally negative; kept as the 32-bit word.
bool ParseNumber(const std::string& word, unsigned long* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(word.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return false;
  if (v < -2147483648LL || v > 4294967295LL) return false;
  *out = static_cast<unsigned long>(static_cast<DWORD>(v));
  return true;
}

bool KnownEvent(const std::string& e) {
  static const char* const events[] = {"track", "tag", "bpm", "bpm-ready",
                                       "ask-bpm1", "ask-bpm2", "level",
                                       "autocue-done", "pitch"};
  for (const char* known : events)
    if (e == known) return true;
  return false;
}

// The words of every command source in order, split into commands.
bool ParseCommands(const std::vector<std::string>& words,
                   std::vector<Command>* commands) {
  for (std::size_t i = 0; i < words.size();) {
    Command c;
    c.verb = words[i++];
    c.text = c.verb;
    const int arity = Arity(c.verb);
    if (arity == -2) {
      std::fprintf(stderr, "companion: unknown command '%s'\n", c.verb.c_str());
      return false;
    }
    auto take = [&](std::string* word) {
      if (i >= words.size()) return false;
      *word = words[i++];
      c.text += " " + *word;
      return true;
    };
    std::string word;
    bool ok = true;
    if (arity == -1) {
      if (i < words.size() && ParseNumber(words[i], &c.argument)) {
        c.hasArgument = true;
        take(&word);
      }
    } else if (arity == 1) {
      ok = take(&word) && ParseNumber(word, &c.argument);
      c.hasArgument = true;
      c.ms = static_cast<DWORD>(c.argument);
    } else if (arity == 2) {
      unsigned long ms = 0;
      ok = take(&c.event) && KnownEvent(c.event) && take(&word) &&
           ParseNumber(word, &ms);
      c.ms = static_cast<DWORD>(ms);
    }
    if (!ok) {
      std::fprintf(stderr, "companion: bad arguments in '%s'\n", c.text.c_str());
      return false;
    }
    commands->push_back(c);
  }
  return true;
}

void SplitInto(const std::string& text, std::vector<std::string>* words) {
  std::istringstream in(text);
  std::string w;
  while (in >> w) words->push_back(w);
}

bool ReadScript(const char* path, std::vector<std::string>* words) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "companion: cannot read script '%s'\n", path);
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    SplitInto(line, words);
  }
  return true;
}

// ---- running ------------------------------------------------------------------

HWND ownWindow = nullptr;
HWND lastPanel = nullptr;
DWORD timeoutMs = kDefaultTimeoutMs;

// Handles every message waiting for this thread (sent ones included).
// Returns false once the window has been closed.
bool Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) return false;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return true;
}

// Receives for up to `ms` (INFINITE: until the window closes), or until
// `done` says so. Returns true when `done` ended the wait.
template <typename Done>
bool Receive(DWORD ms, Done done) {
  // A name that arrives meanwhile is complete only when something else
  // follows it, so it is not flushed between the panel's messages.
  const DWORD start = GetTickCount();
  bool ended = false;
  for (;;) {
    if (!Pump()) break;
    if (done()) {
      ended = true;
      break;
    }
    DWORD left = INFINITE;
    if (ms != INFINITE) {
      const DWORD spent = GetTickCount() - start;
      if (spent >= ms) break;
      left = ms - spent;
    }
    // A message wakes us; the panel's window appearing does not, so the
    // wait is also cut into short polls.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, left < kPollMs ? left : kPollMs,
                              QS_ALLINPUT);
  }
  FlushName();
  return ended;
}

HWND FindPanel() {
  HWND panel = FindWindowA(nullptr, kPanelTitle);
  if (panel != nullptr && panel != lastPanel)
    Log("panel 0x%08lx", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(panel)));
  lastPanel = panel;
  return panel;
}

// One request to the panel, synchronous: every message the panel sends us
// while it handles it is received (and logged) before the result.
bool Request(const Command& c, UINT message, WPARAM w, LPARAM l) {
  receivedAtLastRequest = received;
  HWND panel = FindPanel();
  if (panel == nullptr) {
    Log("error %s: no window titled \"%s\"", c.text.c_str(), kPanelTitle);
    return false;
  }
  Log("send %s", c.text.c_str());
  DWORD_PTR result = 0;
  const LRESULT sent =
      SendMessageTimeoutA(panel, message, w, l, SMTO_NORMAL, timeoutMs, &result);
  FlushName();
  if (sent == 0) {
    Log("error %s: no answer within %lu ms", c.text.c_str(),
        static_cast<unsigned long>(timeoutMs));
    return false;
  }
  Log("result %s %ld", c.text.c_str(), static_cast<long>(static_cast<LONG>(result)));
  return true;
}

WPARAM OwnWindowOr(const Command& c) {
  return c.hasArgument ? static_cast<WPARAM>(c.argument)
                       : reinterpret_cast<WPARAM>(ownWindow);
}

bool Run(const Command& c) {
  const std::string& v = c.verb;
  if (v == "ping") return Request(c, MSG_LINK_PING, 0, 0);
  if (v == "level") return Request(c, MSG_LINK_GET_LEVEL, OwnWindowOr(c), 0);
  if (v == "autocue") return Request(c, MSG_LINK_AUTOCUE, OwnWindowOr(c), 0);
  if (v == "setbpm1") return Request(c, MSG_LINK_SET_BPM1, c.argument, 0);
  if (v == "setbpm2") return Request(c, MSG_LINK_SET_BPM2, c.argument, 0);
  if (v == "track") return Request(c, MSG_LINK_GET_TRACK, 0, 0);
  if (v == "tagged") return Request(c, MSG_LINK_GET_TRACK_TAGGED, c.argument, 0);
  if (v == "getbpm")
    return Request(c, MSG_LINK_GET_BPM, 0,
                   static_cast<LPARAM>(static_cast<LONG>(c.argument)));
  if (v == "wait") {
    Receive(c.ms, [] { return false; });
    return true;
  }
  if (v == "waitfor") {
    const std::string event = c.event;
    const long before = receivedAtLastRequest[event];
    if (Receive(c.ms, [&] { return received[event] > before; })) return true;
    Log("error %s: not received", c.text.c_str());
    return false;
  }
  return false;
}

void Usage() {
  std::fprintf(stderr,
               "usage: companion [--log FILE] [--script FILE] [--wait-panel MS]\n"
               "                 [--timeout MS] [--stay MS|forever] [COMMAND ...]\n"
               "commands: ping | level [WINDOW] | autocue [WINDOW] |\n"
               "          setbpm1 CODE | setbpm2 CODE | track | tagged TAG |\n"
               "          getbpm DECK | wait MS | waitfor EVENT MS\n"
               "see tools/companion/README.md\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words;
  const char* logPath = nullptr;
  DWORD waitPanelMs = 0;
  DWORD stayMs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char** out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    auto number = [&](DWORD* out) {
      const char* text = nullptr;
      unsigned long n = 0;
      if (!value(&text) || !ParseNumber(text, &n)) return false;
      *out = static_cast<DWORD>(n);
      return true;
    };
    const char* text = nullptr;
    bool ok = true;
    if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else if (arg == "--log") {
      ok = value(&logPath);
    } else if (arg == "--script") {
      ok = value(&text) && ReadScript(text, &words);
    } else if (arg == "--wait-panel") {
      ok = number(&waitPanelMs);
    } else if (arg == "--timeout") {
      ok = number(&timeoutMs);
    } else if (arg == "--stay") {
      if (i + 1 < argc && std::strcmp(argv[i + 1], "forever") == 0) {
        stayMs = INFINITE;
        ++i;
      } else {
        ok = number(&stayMs);
      }
    } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      ok = false;
    } else {
      SplitInto(arg, &words);
    }
    if (!ok) {
      Usage();
      return 2;
    }
  }
  std::vector<Command> commands;
  if (!ParseCommands(words, &commands)) return 2;

  if (logPath != nullptr) {
    // Lines end in a bare line feed, so the log reads the same wherever
    // the tests that compare it run.
    logFile = std::fopen(logPath, "wb");
    if (logFile == nullptr) {
      std::fprintf(stderr, "companion: cannot write '%s'\n", logPath);
      return 2;
    }
  }

  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kWindowClass;
  if (RegisterClassA(&windowClass) == 0) {
    Log("error: cannot register the window class %s", kWindowClass);
    return 1;
  }
  // Top-level (not message-only), so that the plug-in's search by class
  // finds it; never shown.
  ownWindow = CreateWindowExA(0, kWindowClass, "Veloriant companion",
                              WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              240, 80, nullptr, nullptr, windowClass.hInstance,
                              nullptr);
  if (ownWindow == nullptr) {
    Log("error: cannot create the companion window");
    return 1;
  }
  Log("companion 0x%08lx", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(ownWindow)));

  bool failed = false;
  // The commands look for the panel afresh each; the first may wait for it.
  if (!commands.empty() &&
      !Receive(waitPanelMs, [] { return FindPanel() != nullptr; }))
    Log("error: no window titled \"%s\" within %lu ms", kPanelTitle,
        static_cast<unsigned long>(waitPanelMs));
  for (const Command& c : commands)
    if (!Run(c)) failed = true;
  if (stayMs != 0) Receive(stayMs, [] { return false; });
  Pump();
  FlushName();
  DestroyWindow(ownWindow);
  Log("end%s", failed ? " with errors" : "");
  if (logFile != stdout) std::fclose(logFile);
  return failed ? 1 : 0;
}

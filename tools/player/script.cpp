#include "script.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "event_log.h"
#include "link/messages.h"
#include "playback.h"
#include "player.h"
#include "plugin_host.h"

namespace script {

namespace {

// The exit code of a run in which an action failed (a wait that timed out,
// a control that was not there): the tests read it.
constexpr int kFailedExitCode = 3;

// The panel is the plug-in's top-level window titled kPanelTitle (the
// link's name for it) in our process.
// The class of dialog boxes, message boxes among them.
constexpr char kDialogClass[] = "#32770";
// A drag moves the mouse this many pixels per step at most, as a hand would
// in a few messages rather than one jump.
constexpr int kDragStepPixels = 4;
// A Ctrl-click waits this long after it moves the activation, and tries
// the key this often, each followed by a pause, until the key state shows
// it held (see PressControl).
constexpr DWORD kActivationSettleMs = 100;
constexpr int kControlAttempts = 10;
constexpr DWORD kControlRetryMs = 20;
constexpr DWORD kSettleSliceMs = 5;
// How often a wait_state looks at the play state (and wait_volume at the
// volume); a wait for a file looks less often.
constexpr int kStatePollMs = 2;
constexpr int kSlowPollMs = 20;

struct Verb {
  const char* name;
  int arguments;  // numbers after the verb; -1: the rest of the line as text;
                  // -2: one number, then the rest of the line as text
};
constexpr Verb kVerbs[] = {
    {"play", 0},         {"pause", 0},        {"stop", 0},           {"seek", 1},
    {"volume", 1},       {"select", 1},       {"move", 2},           {"click", 1},
    {"ctrlclick", 1},    {"rclick", 1},       {"dblclick", 1},       {"press", 1},
    {"release", 1},      {"drag", 4},         {"link", 3},           {"config", 0},
    {"dismiss", 0},      {"quit", 0},         {"log", -1},           {"wait", 1},
    {"wait_state", 2},   {"plugin_quit", 0},  {"plugin_init", 0},    {"plugin_unload", 0},
    {"plugin_load", 0},  {"reset_clock", 0},  {"wait_volume", 2},  {"wait_file", -2},
};

// The waits that hold the script until something holds, or fail it after
// their last number's milliseconds (wait_file: its first).
bool IsConditionWait(const std::string& verb) {
  return verb == "wait_state" || verb == "wait_volume" || verb == "wait_file";
}

struct Step {
  long long at;  // -1: as soon as the step before allows
  std::string verb;
  std::vector<long long> numbers;
  std::string text;  // the action as written, for the log
  std::string path;  // wait_file's file
};

// Interface thread only.
std::vector<Step> steps;
size_t next = 0;
bool running = false;
bool keepOpen = false;
long long readyAt = 0;          // a `wait` holds the script until then
long long stateWaitSince = -1;  // when the current condition wait began
long long lastLook = -1;        // when it last looked
long long clockBase = 0;        // what `at` counts from: the start, or the last reset_clock
int failures = 0;

bool ParseNumber(const std::string& word, long long* value) {
  if (word.empty()) return false;
  // Decimal, or hexadecimal with 0x; a leading 0 is not octal here.
  size_t digits = word[0] == '-' || word[0] == '+' ? 1 : 0;
  int base = word.compare(digits, 2, "0x") == 0 || word.compare(digits, 2, "0X") == 0 ? 16 : 10;
  errno = 0;
  char* end = nullptr;
  *value = std::strtoll(word.c_str(), &end, base);
  return errno == 0 && end != nullptr && *end == '\0';
}

const Verb* FindVerb(const std::string& name) {
  for (const Verb& v : kVerbs)
    if (name == v.name) return &v;
  return nullptr;
}

void Fail() { ++failures; }

struct PanelSearch {
  DWORD process;
  const char* title;
  const char* className;
  HWND found;
};

BOOL CALLBACK FindOwnWindow(HWND hwnd, LPARAM data) {
  auto* search = reinterpret_cast<PanelSearch*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  if (process != search->process) return TRUE;
  char text[64] = "";
  if (search->title != nullptr) {
    GetWindowTextA(hwnd, text, sizeof text);
    if (std::strcmp(text, search->title) != 0) return TRUE;
  }
  if (search->className != nullptr) {
    GetClassNameA(hwnd, text, sizeof text);
    if (std::strcmp(text, search->className) != 0) return TRUE;
    GetWindowTextA(hwnd, text, sizeof text);
    if (std::strcmp(text, veloriant::link::kPanelTitle) == 0 || !IsWindowVisible(hwnd)) return TRUE;
  }
  search->found = hwnd;
  return FALSE;
}

HWND FindPanel() {
  PanelSearch search = {GetCurrentProcessId(), veloriant::link::kPanelTitle, nullptr, nullptr};
  EnumWindows(FindOwnWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The topmost dialog box of ours that is not the panel: a message box that
// a configure operation or the panel's "?" opened.
HWND FindDialog() {
  PanelSearch search = {GetCurrentProcessId(), nullptr, kDialogClass, nullptr};
  EnumWindows(FindOwnWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

LPARAM Point(long long x, long long y) {
  // Packed as the mouse messages carry them: 16 bits each, so a point above
  // or left of the window reads back negative as a signed 16-bit value.
  return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y)));
}

LPARAM Centre(HWND control) {
  RECT r;
  GetClientRect(control, &r);
  return Point(r.right / 2, r.bottom / 2);
}

// The line that reports how an action went, when it has ended.
void Result(const Step& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Result(const Step& s, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  eventlog::Line(eventlog::Millis(), "RESULT %s -> %s", s.text.c_str(), text);
  if (std::strncmp(text, "FAILED", 6) == 0) Fail();
}

// The panel's control with that id, or null (a failed action).
HWND PanelControl(const Step& s, HWND* panelOut) {
  HWND panel = FindPanel();
  if (panelOut != nullptr) *panelOut = panel;
  if (panel == nullptr) {
    Result(s, "FAILED no panel");
    return nullptr;
  }
  HWND control = GetDlgItem(panel, static_cast<int>(s.numbers[0]));
  if (control == nullptr) Result(s, "FAILED no control");
  return control;
}

// A left click as the mouse makes it: button down and up inside the
// control. The button captures the mouse, shows itself pressed and on the
// release tells its parent with the plain-click WM_COMMAND.
void LeftClick(HWND control) {
  LPARAM at = Centre(control);
  SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageA(control, WM_LBUTTONUP, 0, at);
}

void SetControlKey(bool down) {
  keybd_event(VK_CONTROL, static_cast<BYTE>(MapVirtualKeyA(VK_CONTROL, 0)),
              down ? 0 : KEYEVENTF_KEYUP, 0);
}

bool ControlHeld() { return (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0; }

// Lets the messages and display events of the moment be handled (sent
// messages, and the X events Wine turns into input) for about `ms`.
void Settle(DWORD ms) {
  long long until = eventlog::Millis() + ms;
  do {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    Sleep(kSettleSliceMs);
  } while (eventlog::Millis() < until);
}

// Presses Ctrl so that the asynchronous key state shows it when the panel
// reads it. When the activation moves, Wine brings its modifier keys into
// line with the X server's keyboard, where Ctrl is up, a little after the
// move; a key pressed before that is lost. So the button takes the focus
// first, as a real click's button-down gives it (and the click activates
// the panel), the move is let pass, and the key is pressed (again, if need
// be) until it is still down after a pause.
bool PressControl(HWND control) {
  bool moves = GetActiveWindow() != GetAncestor(control, GA_ROOT);
  SetFocus(control);
  if (moves) Settle(kActivationSettleMs);
  for (int attempt = 0; attempt < kControlAttempts; ++attempt) {
    SetControlKey(true);
    Settle(kControlRetryMs);
    if (ControlHeld()) return true;
  }
  return false;
}

void Drag(const Step& s, HWND panel) {
  long long x0 = s.numbers[0], y0 = s.numbers[1], x1 = s.numbers[2], y1 = s.numbers[3];
  SendMessageA(panel, WM_LBUTTONDOWN, MK_LBUTTON, Point(x0, y0));
  long long distance = std::max(std::llabs(x1 - x0), std::llabs(y1 - y0));
  long long count = std::max(1LL, (distance + kDragStepPixels - 1) / kDragStepPixels);
  for (long long i = 1; i <= count; ++i)
    SendMessageA(panel, WM_MOUSEMOVE, MK_LBUTTON,
                 Point(x0 + (x1 - x0) * i / count, y0 + (y1 - y0) * i / count));
  SendMessageA(panel, WM_LBUTTONUP, 0, Point(x1, y1));
}

void RunPanelAction(const Step& s) {
  const std::string& v = s.verb;
  if (v == "drag" || v == "link") {
    HWND panel = FindPanel();
    if (panel == nullptr) {
      Result(s, "FAILED no panel");
    } else if (v == "link") {
      LRESULT result = SendMessageA(panel, static_cast<UINT>(s.numbers[0]),
                                    static_cast<WPARAM>(s.numbers[1]),
                                    static_cast<LPARAM>(s.numbers[2]));
      Result(s, "%ld", static_cast<long>(result));
    } else {
      Drag(s, panel);
    }
    return;
  }

  HWND control = PanelControl(s, nullptr);
  if (control == nullptr) return;
  LPARAM at = Centre(control);
  if (v == "click") {
    LeftClick(control);
  } else if (v == "ctrlclick") {
    // The panel reads the asynchronous key state when it handles the
    // command, so the key is really held (injected as input) around the
    // click, and released after it.
    bool held = PressControl(control);
    LeftClick(control);
    // Read after the click: had Ctrl been lost meanwhile, the panel may have
    // seen a plain click, and the run says so instead of going on quietly.
    bool stillHeld = ControlHeld();
    SetControlKey(false);
    if (!held) Result(s, "FAILED ctrl not seen");
    else if (!stillHeld) Result(s, "FAILED ctrl released during the click");
  } else if (v == "rclick") {
    // The button's default handling turns the right button's release into
    // WM_CONTEXTMENU, which goes on to the panel naming the button.
    SendMessageA(control, WM_RBUTTONDOWN, MK_RBUTTON, at);
    SendMessageA(control, WM_RBUTTONUP, 0, at);
  } else if (v == "dblclick") {
    // The sequence the system delivers for a double-click on a window of a
    // class that takes them: down, up, double-click, up.
    SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(control, WM_LBUTTONUP, 0, at);
    SendMessageA(control, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageA(control, WM_LBUTTONUP, 0, at);
  } else if (v == "press") {
    SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
  } else if (v == "release") {
    SendMessageA(control, WM_LBUTTONUP, 0, at);
  }
}

void Run(const Step& s) {
  const std::string& v = s.verb;
  if (v == "log") {
    eventlog::Line(eventlog::Millis(), "LOG %s", s.text.c_str() + std::min<size_t>(s.text.size(), 4));
    return;
  }
  // The action's line comes first, so that the requests it causes follow it.
  eventlog::Line(eventlog::Millis(), "SCRIPT %s", s.text.c_str());
  if (v == "play") {
    player::Play();
  } else if (v == "pause") {
    player::PauseToggle();
  } else if (v == "stop") {
    player::Stop();
  } else if (v == "seek") {
    Result(s, "%d", player::JumpTo(static_cast<int>(s.numbers[0])));
  } else if (v == "volume") {
    player::SetVolume(static_cast<int>(s.numbers[0]));
  } else if (v == "select") {
    if (!player::Select(static_cast<int>(s.numbers[0]))) Result(s, "FAILED no such entry");
  } else if (v == "move") {
    player::MoveTo(static_cast<int>(s.numbers[0]), static_cast<int>(s.numbers[1]));
  } else if (v == "config") {
    pluginhost::Config();
  } else if (v == "dismiss") {
    HWND dialog = FindDialog();
    if (dialog != nullptr) {
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    } else {
      Result(s, "FAILED no dialog");
    }
  } else if (v == "quit") {
    player::RequestQuit(failures > 0 ? kFailedExitCode : 0);
  } else if (v == "plugin_quit") {
    pluginhost::Quit();
  } else if (v == "plugin_init") {
    pluginhost::Init();
  } else if (v == "plugin_unload") {
    pluginhost::Unload();
  } else if (v == "plugin_load") {
    std::string error;
    if (pluginhost::LoadAgain(&error)) {
      pluginhost::Init();
    } else {
      Result(s, "FAILED %s", error.c_str());
    }
  } else {
    RunPanelAction(s);
  }
}

// Whether a condition wait's condition holds now; `seen` gets what it
// looked at (the state, the volume).
bool Holds(const Step& s, long long* seen) {
  if (s.verb == "wait_state") return (*seen = playback::State()) == s.numbers[0];
  if (s.verb == "wait_volume") return (*seen = playback::Volume()) == s.numbers[0];
  return GetFileAttributesA(s.path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool Load(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    size_t first = raw.find_first_not_of(" \t");
    if (first == std::string::npos || raw[first] == '#') continue;
    std::istringstream words(raw.substr(first));
    std::string word;
    Step step;
    step.at = -1;
    words >> word;
    if (word == "at") {
      std::string when;
      words >> when;
      if (!ParseNumber(when, &step.at) || step.at < 0) {
        *error = "line " + std::to_string(line) + ": at needs a time in ms";
        return false;
      }
      words >> word;
    }
    const Verb* verb = FindVerb(word);
    if (verb == nullptr) {
      *error = "line " + std::to_string(line) + ": unknown action '" + word + "'";
      return false;
    }
    step.verb = word;
    std::string rest;
    std::getline(words, rest);
    size_t start = rest.find_first_not_of(" \t");
    rest = start == std::string::npos ? "" : rest.substr(start);
    step.text = rest.empty() ? word : word + " " + rest;
    if (verb->arguments == -2) {
      std::istringstream arguments(rest);
      std::string number;
      long long value;
      arguments >> number;
      if (!ParseNumber(number, &value)) {
        *error = "line " + std::to_string(line) + ": " + word + " takes a number, then a file";
        return false;
      }
      step.numbers.push_back(value);
      std::getline(arguments, step.path);
      size_t from = step.path.find_first_not_of(" \t");
      step.path = from == std::string::npos ? "" : step.path.substr(from);
      if (step.path.empty()) {
        *error = "line " + std::to_string(line) + ": " + word + " needs a file";
        return false;
      }
    } else if (verb->arguments >= 0) {
      std::istringstream arguments(rest);
      std::string argument;
      while (arguments >> argument) {
        long long value;
        if (!ParseNumber(argument, &value)) {
          *error = "line " + std::to_string(line) + ": '" + argument + "' is not a number";
          return false;
        }
        step.numbers.push_back(value);
      }
      if (static_cast<int>(step.numbers.size()) != verb->arguments) {
        *error = "line " + std::to_string(line) + ": " + word + " takes " +
                 std::to_string(verb->arguments) + " numbers";
        return false;
      }
    }
    if (word == "wait_state" && step.numbers[0] != 0 && step.numbers[0] != 1 &&
        step.numbers[0] != 3) {
      *error = "line " + std::to_string(line) + ": wait_state waits for 0, 1 or 3";
      return false;
    }
    steps.push_back(step);
  }
  return true;
}

void Start(bool keep) {
  keepOpen = keep;
  running = true;
  next = 0;
  eventlog::Line(eventlog::Millis(), "SCRIPT start (%d steps)", static_cast<int>(steps.size()));
}

bool Running() { return running; }

int FailedExitCode() { return failures > 0 ? kFailedExitCode : 0; }

int MillisUntilDue() {
  if (!running || next >= steps.size()) return 0;
  long long now = eventlog::Millis();
  long long due = std::max(readyAt, steps[next].at < 0 ? -1 : clockBase + steps[next].at);
  if (due > now) return static_cast<int>(due - now);
  // A condition wait is due all along: it is looked at again soon.
  const std::string& v = steps[next].verb;
  if (!IsConditionWait(v)) return 0;
  return v == "wait_state" || v == "wait_volume" ? kStatePollMs : kSlowPollMs;
}

void Pump() {
  if (!running || player::Quitting()) return;
  while (next < steps.size()) {
    if (player::Quitting()) return;
    const Step& s = steps[next];
    long long now = eventlog::Millis();
    if (now < readyAt || (s.at >= 0 && now < clockBase + s.at)) return;
    if (s.verb == "reset_clock") {
      clockBase = now;
      eventlog::Line(now, "SCRIPT %s", s.text.c_str());
      ++next;
      continue;
    }
    if (s.verb == "wait") {
      readyAt = now + s.numbers[0];
      ++next;
      continue;
    }
    if (IsConditionWait(s.verb)) {
      if (stateWaitSince < 0) {
        stateWaitSince = now;
        lastLook = -1;
        eventlog::Line(now, "SCRIPT %s", s.text.c_str());
      }
      const bool slow = s.verb == "wait_file";
      if (slow && lastLook >= 0 && now - lastLook < kSlowPollMs) return;
      lastLook = now;
      long long seen = 0;
      const bool met = Holds(s, &seen);
      const long long timeout = s.verb == "wait_file" ? s.numbers[0] : s.numbers.back();
      if (met) {
        eventlog::Line(now, "RESULT %s -> ok after %lld ms", s.text.c_str(), now - stateWaitSince);
      } else if (now - stateWaitSince >= timeout) {
        if (s.verb == "wait_state")
          eventlog::Line(now, "RESULT %s -> FAILED timeout in state %lld", s.text.c_str(), seen);
        else if (s.verb == "wait_file")
          eventlog::Line(now, "RESULT %s -> FAILED timeout, no such file", s.text.c_str());
        else
          eventlog::Line(now, "RESULT %s -> FAILED timeout at %lld", s.text.c_str(), seen);
        Fail();
      } else {
        return;
      }
      stateWaitSince = -1;
      ++next;
      continue;
    }
    // Taken before it runs: an action that enters a modal loop lets the
    // timer run the ones after it meanwhile.
    ++next;
    Run(s);
  }
  if (running && next >= steps.size()) {
    running = false;
    eventlog::Line(eventlog::Millis(), "SCRIPT end failures=%d", failures);
    if (!keepOpen) player::RequestQuit(failures > 0 ? kFailedExitCode : 0);
  }
}

}  // namespace script

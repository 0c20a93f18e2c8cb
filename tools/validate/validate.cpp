// validate: a host-side validator of the plug-in, the battery a careful
// host vendor runs before trusting a DSP plug-in in a live set.
//
//   validate <dsp_veloriant.dll> [--seconds S] [--cycles C] [--link-messages M]
//            [--link-auto-cues A] [--seed N]
//
// It loads the DLL as the player does (its export, module 0, its own main
// window as hwndParent, the DLL's instance, Init) and then, for S seconds
// and at least C Init/Quit cycles:
// - a playback thread feeds blocks of random and extreme sizes, formats and
//   contents and checks each answer (blocks.h);
// - the interface thread works the panel and the host at the same time
//   (driver.h) and, between blocks, stops and starts the plug-in, checking
//   after every Quit that it holds nothing (books.h);
// - a second process throws link messages at the panel all along (chatter).
// Then a second process sends M link messages (A of them auto-cues) to a
// panel that stays, checking every answer (link_child.h). A watchdog ends
// the run on a hang, an exception handler on a crash; both count as
// failures. It prints its figures and exits non-zero on any failure.
#include "validate.h"

#include <tlhelp32.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "blocks.h"
#include "books.h"
#include "driver.h"
#include "host.h"
#include "host/dsp_records.h"
#include "link/messages.h"
#include "link_child.h"

namespace validate {

std::atomic<long> uiBeat{0};
std::atomic<const char*> uiDoing{"starting"};
std::atomic<std::uintptr_t> pluginBase{0};
std::atomic<std::uintptr_t> pluginEnd{0};

namespace {
std::atomic<long> failures{0};
const char* failurePrefix = "";
// Enough to see a pattern; the count says how many there were.
constexpr long kMaxPrinted = 40;
}  // namespace

void Failure(const char* format, ...) {
  const long n = ++failures;
  if (n > kMaxPrinted + 1) return;
  char text[800];
  if (n == kMaxPrinted + 1) {
    std::snprintf(text, sizeof text, "further failures are counted, not printed");
  } else {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  std::printf("FAIL %s%s\n", failurePrefix, text);
  std::fflush(stdout);
}

long FailureCount() { return failures.load(); }
void CountFailures(long n) { failures += n; }
void SetFailurePrefix(const char* prefix) { failurePrefix = prefix; }

namespace {
void Dispatch() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  ++uiBeat;
}
}  // namespace

void Pump(DWORD ms) {
  const DWORD start = GetTickCount();
  Dispatch();
  for (;;) {
    const DWORD spent = GetTickCount() - start;
    if (spent >= ms) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - spent, QS_ALLINPUT);
    Dispatch();
  }
}

bool PumpUntil(HANDLE handle, DWORD boundMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD spent = GetTickCount() - start;
    if (spent >= boundMs) return false;
    const DWORD wait = boundMs - spent < 50 ? boundMs - spent : 50;
    if (MsgWaitForMultipleObjects(1, &handle, FALSE, wait, QS_ALLINPUT) == WAIT_OBJECT_0) return true;
    Dispatch();
  }
}

}  // namespace validate

namespace {

using validate::Failure;

// A thread that has not moved for this long is hung: the longest waits the
// plug-in may impose are a fraction of a second (200 ms in an auto-cue).
constexpr DWORD kHangMs = 30000;
// Memory is compared between the Quit after this many cycles (the plug-in,
// the system and the validator have warmed up) and the last Quit.
constexpr long kWarmCycles = 10;
// How much the heap in use may differ between those two points: the
// system's own books (window classes, atoms, font caches) move by a few
// kilobytes; a leak of the plug-in's per-run resources grows with every
// cycle and passes this within a few dozen.
constexpr long long kHeapSlackBytes = 256 * 1024;
constexpr long long kPrivateSlackBytes = 4 * 1024 * 1024;
// The host's playlist entry: longer than the 255 characters the companion
// reads, with a byte above 0x7F.
const std::string kTrackName =
    std::string("C:\\Music\\Caf\xE9 Veloriant - ") + std::string(270, 'x') + ".mp3";

struct Options {
  const char* dll = nullptr;
  DWORD seconds = 30;
  long cycles = 120;
  long linkMessages = 10000;
  int linkAutoCues = 20;
  std::uint32_t seed = 1;
};

DspModule* module = nullptr;
HANDLE childProcess = nullptr;  // killed with us on a crash or hang
std::atomic<bool> finished{false};
DWORD deadline = 0;

[[noreturn]] void Abort(int code) {
  std::fflush(stdout);
  if (childProcess != nullptr) TerminateProcess(childProcess, 97);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  for (;;) Sleep(1000);
}

bool IsFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_STACK_OVERFLOW:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void Crash(EXCEPTION_POINTERS* e) {
  const EXCEPTION_RECORD* r = e->ExceptionRecord;
  const auto at = reinterpret_cast<std::uintptr_t>(r->ExceptionAddress);
  const bool inPlugin = at >= validate::pluginBase && at < validate::pluginEnd;
  const bool guard = r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2 &&
                     blocks::InGuard(r->ExceptionInformation[1]);
  std::printf("FAIL crash: exception %08lx at %p (%s%s); interface thread: %s; playback thread: %s\n",
              r->ExceptionCode, r->ExceptionAddress,
              inPlugin ? "in the plug-in" : "outside the plug-in",
              guard ? ", an access past the end of the host's buffer" : "",
              validate::uiDoing.load(), blocks::Doing());
  std::printf("failures: %ld\n", validate::FailureCount() + 1);
  Abort(4);
}

LONG CALLBACK FirstChance(EXCEPTION_POINTERS* e) {
  const EXCEPTION_RECORD* r = e->ExceptionRecord;
  const auto at = reinterpret_cast<std::uintptr_t>(r->ExceptionAddress);
  const bool inPlugin = at >= validate::pluginBase && at < validate::pluginEnd;
  const bool guard = r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2 &&
                     blocks::InGuard(r->ExceptionInformation[1]);
  if (guard || (inPlugin && IsFault(r->ExceptionCode))) Crash(e);
  return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI Unhandled(EXCEPTION_POINTERS* e) { Crash(e); }

[[noreturn]] void Hang(const char* who, const char* doing) {
  std::printf("FAIL hang: %s has not moved for %lu s (%s)\n", who, kHangMs / 1000, doing);
  std::printf("failures: %ld\n", validate::FailureCount() + 1);
  Abort(3);
}

DWORD WINAPI Watchdog(LPVOID) {
  long ui = -1;
  long play = -1;
  DWORD uiSince = GetTickCount();
  DWORD playSince = uiSince;
  while (!finished) {
    Sleep(250);
    const DWORD now = GetTickCount();
    if (validate::uiBeat != ui) {
      ui = validate::uiBeat;
      uiSince = now;
    } else if (now - uiSince > kHangMs) {
      Hang("the interface thread", validate::uiDoing);
    }
    if (blocks::beat != play || blocks::parked) {
      play = blocks::beat;
      playSince = now;
    } else if (now - playSince > kHangMs) {
      Hang("the playback thread", blocks::Doing());
    }
    if (static_cast<LONG>(now - deadline) > 0) Hang("the run", "it overran its time budget several times over");
  }
  return 0;
}

struct Memory {
  long long heapBytes = 0;
  long long privateBytes = 0;
  long windows = 0;
  long threads = 0;
  DWORD gdiObjects = 0;
  DWORD userObjects = 0;
};

BOOL CALLBACK CountChild(HWND, LPARAM count) {
  ++*reinterpret_cast<long*>(count);
  return TRUE;
}
BOOL CALLBACK CountTop(HWND w, LPARAM count) {
  ++*reinterpret_cast<long*>(count);
  EnumChildWindows(w, &CountChild, count);
  return TRUE;
}

Memory Measure() {
  Memory m;
  HANDLE heaps[256];
  const DWORD n = GetProcessHeaps(256, heaps);
  for (DWORD i = 0; i < n && i < 256; ++i) {
    HeapLock(heaps[i]);
    PROCESS_HEAP_ENTRY e{};
    while (HeapWalk(heaps[i], &e))
      if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) m.heapBytes += e.cbData;
    HeapUnlock(heaps[i]);
  }
  MEMORY_BASIC_INFORMATION mbi;
  for (std::uintptr_t a = 0x10000; VirtualQuery(reinterpret_cast<void*>(a), &mbi, sizeof mbi) == sizeof mbi;) {
    if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE) m.privateBytes += mbi.RegionSize;
    const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
    if (next <= a) break;
    a = next;
  }
  EnumThreadWindows(GetCurrentThreadId(), &CountTop, reinterpret_cast<LPARAM>(&m.windows));
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap != INVALID_HANDLE_VALUE) {
    THREADENTRY32 t{};
    t.dwSize = sizeof t;
    for (BOOL ok = Thread32First(snap, &t); ok; ok = Thread32Next(snap, &t))
      if (t.th32OwnerProcessID == GetCurrentProcessId()) ++m.threads;
    CloseHandle(snap);
  }
  m.gdiObjects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  m.userObjects = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  return m;
}

// What the plug-in holds after a Quit must be nothing at all.
books::Held worst;
void CheckReleased(long cycle) {
  const books::Held h = books::Holding();
  if (h.gdiObjects > worst.gdiObjects) worst.gdiObjects = h.gdiObjects;
  if (h.dcs > worst.dcs) worst.dcs = h.dcs;
  if (h.windows > worst.windows) worst.windows = h.windows;
  if (h.hooks > worst.hooks) worst.hooks = h.hooks;
  if (h.fixedBlocks > worst.fixedBlocks) worst.fixedBlocks = h.fixedBlocks;
  if (h.gdiObjects || h.dcs || h.windows || h.hooks || h.fixedBlocks)
    Failure("after Quit %ld the plug-in still holds %ld GDI objects, %ld device contexts, %ld windows, "
            "%ld hooks and %ld fixed blocks (%lld bytes)",
            cycle, h.gdiObjects, h.dcs, h.windows, h.hooks, h.fixedBlocks,
            static_cast<long long>(h.fixedBytes));
  if (driver::FindPanel() != nullptr) Failure("after Quit %ld the panel is still open", cycle);
}

// The panel's height when the last run ended: folded or not, the next run
// opens it the same (the setting written at Quit and read at Init).
LONG heightAtQuit = 0;

LONG Height(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  return r.bottom - r.top;
}

HWND OpenRun(long cycle) {
  validate::uiDoing = "Init";
  const int started = module->Init(module);
  if (started != 0) Failure("Init %ld answered %d, not 0", cycle, started);
  HWND panel = driver::FindPanel();
  if (panel == nullptr) {
    Failure("Init %ld opened no panel titled \"%s\"", cycle, veloriant::link::kPanelTitle);
  } else if (heightAtQuit != 0 && Height(panel) != heightAtQuit) {
    Failure("Init %ld opened the panel %ld pixels high; Quit left it %ld", cycle, Height(panel), heightAtQuit);
  }
  driver::Attach(panel, module);
  return panel;
}

void QuitRun(long cycle) {
  validate::uiDoing = "Quit";
  driver::LetGo();
  blocks::Park();
  HWND panel = driver::FindPanel();
  heightAtQuit = panel != nullptr ? Height(panel) : 0;
  module->Quit(module);
  CheckReleased(cycle);
}

bool ParseOptions(int argc, char** argv, Options& o) {
  if (argc < 2) return false;
  o.dll = argv[1];
  for (int i = 2; i + 1 < argc; i += 2) {
    const char* key = argv[i];
    const long v = std::strtol(argv[i + 1], nullptr, 10);
    if (std::strcmp(key, "--seconds") == 0) o.seconds = static_cast<DWORD>(v);
    else if (std::strcmp(key, "--cycles") == 0) o.cycles = v;
    else if (std::strcmp(key, "--link-messages") == 0) o.linkMessages = v;
    else if (std::strcmp(key, "--link-auto-cues") == 0) o.linkAutoCues = static_cast<int>(v);
    else if (std::strcmp(key, "--seed") == 0) o.seed = static_cast<std::uint32_t>(v);
    else return false;
  }
  return o.cycles > kWarmCycles && o.seconds > 0;
}

int Run(const Options& o) {
  std::printf("validate %s: seed %lu, %lu s, %ld Init/Quit cycles at least, %ld link messages\n", o.dll,
              static_cast<unsigned long>(o.seed), o.seconds, o.cycles, o.linkMessages);
  std::fflush(stdout);
  deadline = GetTickCount() + 4 * o.seconds * 1000 + 600000;

  // Loaded as the player loads it.
  HMODULE plugin = LoadLibraryA(o.dll);
  if (plugin == nullptr) {
    Failure("cannot load %s (error %lu)", o.dll, GetLastError());
    return 2;
  }
  {
    const auto* base = reinterpret_cast<const BYTE*>(plugin);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    validate::pluginBase = reinterpret_cast<std::uintptr_t>(base);
    validate::pluginEnd = reinterpret_cast<std::uintptr_t>(base) + nt->OptionalHeader.SizeOfImage;
  }
  const auto getHeader = reinterpret_cast<DspGetHeaderFunction>(
      reinterpret_cast<void*>(GetProcAddress(plugin, kDspHeaderExport)));
  if (getHeader == nullptr) {
    Failure("%s has no export %s", o.dll, kDspHeaderExport);
    return 2;
  }
  DspHeader* header = getHeader();
  if (header == nullptr || header->version != kDspHeaderVersion || header->getModule == nullptr) {
    Failure("the header record is not a version %#x header", kDspHeaderVersion);
    return 2;
  }
  module = header->getModule(0);
  if (module == nullptr || header->getModule(0) != module || header->getModule(1) != nullptr) {
    Failure("getModule: one module record at index 0 and none at 1 expected");
    if (module == nullptr) return 2;
  }
  const int redirected = books::Install(plugin);

  HWND hostWindow = host::Create(kTrackName.c_str());
  module->hwndParent = hostWindow;
  module->hDllInstance = plugin;
  validate::Pump(50);
  finished = false;
  CloseHandle(CreateThread(nullptr, 0, &Watchdog, nullptr, 0, nullptr));

  // Configure works before the plug-in is started.
  driver::Configure(module);
  const Memory before = Measure();
  long cycles = 0;
  HWND panel = OpenRun(cycles);
  if (panel == nullptr) return 1;
  if (!blocks::Start(module, o.seed)) {
    Failure("cannot start the playback thread");
    return 2;
  }
  validate::Rng rng(o.seed * 7919u + 1);

  // Everything at once: blocks, the panel, cycles and link chatter.
  linkchild::Child chatter;
  if (!linkchild::Start(chatter, "chatter", hostWindow, 1000000000L, 0, o.seed + 1, kTrackName.c_str()))
    Failure("cannot start the link chatter process");
  childProcess = chatter.process;
  Memory warm;
  const DWORD start = GetTickCount();
  const DWORD budget = o.seconds * 1000;
  const DWORD interval = budget / static_cast<DWORD>(o.cycles);
  DWORD nextCycle = start + interval;
  DWORD cycleTotalMs = 0;
  DWORD cycleLongestMs = 0;
  for (;;) {
    const DWORD now = GetTickCount();
    if (cycles >= o.cycles && now - start >= budget) break;
    validate::Pump(1 + rng() % 3);
    driver::Act(rng);
    if (cycles < o.cycles && static_cast<LONG>(GetTickCount() - nextCycle) >= 0) {
      const DWORD cycleStart = GetTickCount();
      QuitRun(++cycles);
      if (cycles == kWarmCycles) warm = Measure();
      panel = OpenRun(cycles);
      const DWORD cycleMs = GetTickCount() - cycleStart;
      cycleTotalMs += cycleMs;
      if (cycleMs > cycleLongestMs) cycleLongestMs = cycleMs;
      blocks::Unpark();
      // Blocks between every Quit and the next.
      validate::uiDoing = "blocks between cycles";
      blocks::AwaitBlocks(2, 10000);
      nextCycle += interval;
      if (static_cast<LONG>(GetTickCount() - nextCycle) > static_cast<LONG>(interval)) nextCycle = GetTickCount();
    }
  }
  const DWORD phaseMs = GetTickCount() - start;
  validate::uiDoing = "ending the chatter";
  if (!linkchild::AwaitDone(chatter, 1)) SetEvent(chatter.stop);
  if (!linkchild::AwaitDone(chatter, 60000)) Failure("the link chatter did not stop");
  driver::LetGo();
  blocks::Park();
  const int chatterFindings = linkchild::Finish(chatter, 30000);
  if (chatterFindings != 0) validate::CountFailures(chatterFindings > 0 ? chatterFindings : 1);
  blocks::Unpark();

  // The link fuzz: a panel that stays, every answer checked.
  validate::uiDoing = "serving the link fuzz";
  linkchild::Child fuzz;
  if (!linkchild::Start(fuzz, "fuzz", hostWindow, o.linkMessages, o.linkAutoCues, o.seed + 2,
                        kTrackName.c_str()))
    Failure("cannot start the link fuzz process");
  childProcess = fuzz.process;
  const DWORD fuzzStart = GetTickCount();
  if (!linkchild::AwaitDone(fuzz, 20 * 60 * 1000)) Failure("the link fuzz did not finish in 20 minutes");
  const DWORD fuzzMs = GetTickCount() - fuzzStart;
  blocks::Park();
  const int fuzzFindings = linkchild::Finish(fuzz, 30000);
  if (fuzzFindings != 0) validate::CountFailures(fuzzFindings > 0 ? fuzzFindings : 1);
  childProcess = nullptr;
  blocks::Unpark();
  if (SendMessageA(panel, veloriant::link::MSG_LINK_PING, 0, 0) != veloriant::link::kPingAnswer)
    Failure("after the link fuzz the panel does not answer its ping");
  if (driver::FindPanel() != panel) Failure("the link fuzz changed the panel window");

  // The end: the host stops (a cue worker still waiting ends with it), the
  // last Quit, and the module unloaded with its threads gone.
  validate::uiDoing = "the last Quit";
  host::UserStop();
  validate::Pump(300);
  QuitRun(++cycles);
  const Memory last = Measure();
  blocks::Stop();
  validate::uiDoing = "unloading";
  driver::Configure(module);
  FreeLibrary(plugin);
  // The plug-in's threads (cue worker, onset pause) end on their own once
  // the host is stopped; none may outlive the module.
  Memory unloaded;
  for (int wait = 0; wait < 50; ++wait) {
    validate::Pump(100);
    unloaded = Measure();
    if (unloaded.threads <= before.threads) break;
  }
  if (unloaded.threads > before.threads)
    Failure("%ld threads run after the plug-in was stopped and unloaded, %ld before it was started",
            unloaded.threads, before.threads);

  // The figures.
  const blocks::Figures b = blocks::Get();
  const driver::Figures d = driver::Get();
  const books::Totals t = books::Counted();
  std::printf("blocks: %lld (16-bit mono and stereo resampled %lld, of which %lld answered with one frame "
              "while gated; passed through %lld; under two frames %lld)\n",
              b.blocks, b.resampled, b.silentAnswers, b.passedThrough, b.short_);
  std::printf("frames: %lld in, %lld out; largest block %lld frames\n", b.frames, b.framesOut, b.largest);
  std::printf("formats: %d (bps %s; nch 0..%d)\n", b.formats, b.bpsSeen.c_str(), b.nchMax);
  std::printf("cycles: %ld Init/Quit; after every Quit the plug-in held at most %ld GDI objects, %ld device "
              "contexts, %ld windows, %ld hooks, %ld fixed blocks (it created %ld GDI objects, %ld windows, "
              "%ld hooks, %ld fixed blocks and started %ld threads in all; %d imports counted)\n",
              cycles, worst.gdiObjects, worst.dcs, worst.windows, worst.hooks, worst.fixedBlocks, t.gdiCreated,
              t.windowsCreated, t.hooksSet, t.fixedAllocations, t.threadsStarted, redirected);
  std::printf("panel: %ld actions: %ld clicks, %ld knob drags (%ld found no knob), %ld held bends, %ld taps, "
              "%ld auto-cues, %ld cue actions, %ld right clicks, %ld folds, %ld about boxes, %ld host moves with the panel "
              "docked, %ld host transport presses\n",
              d.actions, d.clicks, d.drags, d.dragsMissed, d.bends, d.taps, d.autoCues, d.cueActions,
              d.rightClicks, d.folds, d.abouts, d.docks, d.hostActions);
  std::printf("messages: %ld link messages from another process (%ld in the link fuzz, %ld chatter), %ld "
              "answered; the plug-in sent %ld, %ld of them to handles that are not windows; the host answered "
              "%ld requests\n",
              fuzz.sent + chatter.sent, fuzz.sent, chatter.sent, fuzz.answered + chatter.answered, t.sends,
              t.sendsToNonWindows, host::Requests());
  char objects[120];
  if (warm.gdiObjects == 0 && last.gdiObjects == 0)
    std::snprintf(objects, sizeof objects, "GDI/USER objects not counted by this system");
  else
    std::snprintf(objects, sizeof objects, "GDI/USER objects %lu/%lu and %lu/%lu", warm.gdiObjects,
                  warm.userObjects, last.gdiObjects, last.userObjects);
  std::printf("memory: after Quit %ld and after Quit %ld: heap in use %lld and %lld bytes, committed private "
              "%lld and %lld KiB, windows %ld and %ld, %s; threads %ld before Init, %ld after unloading\n",
              kWarmCycles, cycles, warm.heapBytes, last.heapBytes, warm.privateBytes / 1024,
              last.privateBytes / 1024, warm.windows, last.windows, objects, before.threads, unloaded.threads);

  std::printf("time: %lu ms of everything at once, of which Quit and Init took %lu ms (%lu ms each on "
              "average, %lu ms at most); %lu ms of link fuzz\n",
              phaseMs, cycleTotalMs, cycleTotalMs / static_cast<DWORD>(cycles - 1), cycleLongestMs, fuzzMs);
  if (last.heapBytes - warm.heapBytes > kHeapSlackBytes)
    Failure("the heap in use grew by %lld bytes over %ld cycles", last.heapBytes - warm.heapBytes,
            cycles - kWarmCycles);
  if (last.privateBytes - warm.privateBytes > kPrivateSlackBytes)
    Failure("committed private memory grew by %lld KiB over %ld cycles",
            (last.privateBytes - warm.privateBytes) / 1024, cycles - kWarmCycles);
  if (last.windows != warm.windows)
    Failure("the interface thread has %ld windows after the last Quit, %ld after Quit %ld", last.windows,
            warm.windows, kWarmCycles);
  if (last.gdiObjects > warm.gdiObjects || last.userObjects > warm.userObjects)
    Failure("GDI/USER objects grew from %lu/%lu to %lu/%lu", warm.gdiObjects, warm.userObjects,
            last.gdiObjects, last.userObjects);
  if (t.failedReleases != 0) Failure("%ld of the plug-in's GDI releases failed", t.failedReleases);
  finished = true;
  std::printf("failures: %ld\n", validate::FailureCount());
  std::fflush(stdout);
  host::Destroy();
  return validate::FailureCount() == 0 ? 0 : 1;
}

}  // namespace

// Under Wine on a display without a window manager, hiding a window that
// was ever active waits two seconds for a window manager's answer that
// never comes, which would make every Quit take two seconds. Wine reads
// its display settings per program, after main begins: this program's
// windows are left to Wine alone. Nothing of this applies on Windows.
void NoWindowManagerWaits() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return;
  char exe[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  const char* name = exe;
  for (DWORD i = 0; i < n; ++i)
    if (exe[i] == '\\' || exe[i] == '/') name = exe + i + 1;
  const std::string key = std::string("Software\\Wine\\AppDefaults\\") + name + "\\X11 Driver";
  HKEY k;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExA(k, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
  RegCloseKey(k);
}

int main(int argc, char** argv) {
  NoWindowManagerWaits();
  if (argc >= 2 && std::strcmp(argv[1], "--link-child") == 0) return linkchild::ChildMain(argc, argv);
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: validate <dsp_veloriant.dll> [--seconds S] [--cycles C (more than %ld)] "
                 "[--link-messages M] [--link-auto-cues A] [--seed N]\n",
                 kWarmCycles);
    return 2;
  }
  AddVectoredExceptionHandler(1, &FirstChance);
  SetUnhandledExceptionFilter(&Unhandled);
  const int code = Run(o);
  std::fflush(stdout);
  // Leaves without running the module's and the runtime's exit code: the
  // plug-in is gone already and its threads with it.
  ExitProcess(static_cast<UINT>(code));
}

// The companion link across two processes, with real window messages: this
// program plays the panel's part (a window that hands the link's messages to
// the core, on the real platform) and a tiny host player's, starts the
// companion tool beside it, and compares the companion's log with the
// exchange the protocol defines.
//
// Usage: link_test_panel [COMPANION.EXE]  (default: companion.exe beside this
// program). Exit status 0 when every exchange matched.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "audio/gate.h"
#include "audio/resampler.h"
#include "cue/cue.h"
#include "host/host_player.h"
#include "link/link.h"
#include "pitch/pitch.h"
#include "redraw/redraw.h"

namespace {

// The current track; the é is one byte above 0x7F, which must arrive
// sign-extended.
const char kTrackName[] = "C:\\music\\caf\xE9 del mar.wav";
// The knob there plays -3.00 %: a negative pitch on the wire.
constexpr std::int32_t kKnobY = 68;
constexpr std::int32_t kPitch = -300;

// The decoder: blocks of a constant loud sound, far above the onset
// threshold; a run ends with the block in which an armed gate opened (so
// the level stays that of the sound found), when the host leaves playing,
// or after kMaxBlocks.
constexpr int kBlockFrames = 576;
constexpr int kChannels = 2;
constexpr std::int16_t kLoud = 20000;
constexpr int kMaxBlocks = 64;
constexpr std::int32_t kBlockMs = 13;

// Every wait of this test is bounded.
constexpr DWORD kCompanionWindowMs = 20000;
constexpr DWORD kCompanionRunMs = 60000;
constexpr DWORD kPollMs = 10;

// The host's decoder starts at the next turn of its message loop, as a
// player's does, not inside the Play command.
constexpr UINT kStartDecoding = WM_APP + 1;

// The host's state: written by its window procedure (main thread), read by
// the decoder thread.
std::atomic<std::int32_t> hostState{HostPlayer::kStopped};
std::atomic<std::int32_t> hostPosition{0};
std::atomic<std::int32_t> hostVolume{HostPlayer::kFullVolume};
std::atomic<bool> quitDecoder{false};
std::atomic<int> onsets{0};
HANDLE decodeEvent = nullptr;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == HostPlayer::kUserMessage) {
    switch (l) {
      case HostPlayer::IPC_ISPLAYING: return hostState.load();
      case HostPlayer::IPC_GETOUTPUTTIME: return hostPosition.load();
      case HostPlayer::IPC_JUMPTOTIME:
        hostPosition = static_cast<std::int32_t>(w);
        return 0;
      case HostPlayer::IPC_SETVOLUME:
        hostVolume = static_cast<std::int32_t>(w);
        return 0;
      case HostPlayer::IPC_GETLISTPOS: return 0;
      case HostPlayer::IPC_GETPLAYLISTFILE:
        return w == 0 ? reinterpret_cast<LRESULT>(kTrackName) : 0;
      default: return 0;
    }
  }
  if (message == HostPlayer::kCommandMessage && l == 0) {
    switch (w) {
      case HostPlayer::WINAMP_BUTTON2:
        hostState = HostPlayer::kPlaying;
        hostPosition = 0;
        PostMessageA(window, kStartDecoding, 0, 0);
        return 0;
      case HostPlayer::WINAMP_BUTTON3:
        if (hostState == HostPlayer::kPlaying) {
          hostState = HostPlayer::kPaused;
        } else if (hostState == HostPlayer::kPaused) {
          hostState = HostPlayer::kPlaying;
          PostMessageA(window, kStartDecoding, 0, 0);
        }
        return 0;
      case HostPlayer::WINAMP_BUTTON4:
        hostState = HostPlayer::kStopped;
        return 0;
      default: return 0;
    }
  }
  if (message == kStartDecoding) {
    SetEvent(decodeEvent);
    return 0;
  }
  return DefWindowProcA(window, message, w, l);
}

// The host's playback thread.
DWORD WINAPI Decoder(LPVOID) {
  std::vector<std::int16_t> buffer(2 * kBlockFrames * kChannels);
  while (WaitForSingleObject(decodeEvent, INFINITE) == WAIT_OBJECT_0 &&
         !quitDecoder) {
    for (int block = 0; block < kMaxBlocks && hostState == HostPlayer::kPlaying;
         ++block) {
      const bool wasOpen = audio::IsOpen();
      std::fill(buffer.begin(), buffer.end(), kLoud);
      audio::ModifySamples(nullptr, buffer.data(), kBlockFrames, 16, kChannels,
                           44100);
      hostPosition += kBlockMs;
      if (!wasOpen && audio::IsOpen()) {
        ++onsets;
        break;
      }
    }
  }
  return 0;
}

LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (veloriant::link::IsLinkMessage(message)) {
    const LRESULT result = veloriant::link::HandleMessage(message, w, l);
    redraw::Take();  // nothing is painted here
    return result;
  }
  return DefWindowProcA(window, message, w, l);
}

HWND MakeWindow(const char* className, WNDPROC proc, const char* title) {
  WNDCLASSA c = {};
  c.lpfnWndProc = proc;
  c.hInstance = GetModuleHandleA(nullptr);
  c.lpszClassName = className;
  RegisterClassA(&c);
  return CreateWindowExA(0, className, title, WS_POPUP, 0, 0, 275, 116, nullptr,
                         nullptr, c.hInstance, nullptr);
}

// Serves this thread's messages until `done` or `ms` have passed; true when
// `done` ended it.
template <typename Done>
bool Serve(DWORD ms, HANDLE object, Done done) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    if (done()) return true;
    const DWORD spent = GetTickCount() - start;
    if (spent >= ms) return false;
    // Woken by a message or the object; `done` may also turn true without
    // either (a window of another process appears), so it is polled too.
    MsgWaitForMultipleObjects(object != nullptr ? 1 : 0, &object, FALSE,
                              std::min<DWORD>(ms - spent, kPollMs), QS_ALLINPUT);
  }
}

std::string Hex(UINT_PTR value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*lx", digits,
                static_cast<unsigned long>(value));
  return text;
}

std::string Directory(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  const std::string companionExe =
      argc > 1 ? std::string(argv[1]) : Directory(self) + "companion.exe";
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string logPath = std::string(temp) + "veloriant_link_" +
                              std::to_string(GetCurrentProcessId()) + ".log";

  decodeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const HWND host = MakeWindow("VeloriantTestHost", HostProc, "host");
  HostPlayer::Attach(reinterpret_cast<platform::Window>(host));
  cue::InstallOnsetHandler();  // as the plug-in's Init wires it
  // Untitled for now: the companion waits for the title before it starts.
  const HWND panelWindow = MakeWindow("VeloriantTestPanel", PanelProc, "");
  veloriant::link::SetPanelWindow(reinterpret_cast<platform::Window>(panelWindow));
  pitch::SetFromKnob(kKnobY);
  pitch::Tick(pitch::HeldBends{});
  if (pitch::EffectivePitch() != kPitch) {
    std::printf("FAIL: the pitch is %d, not %d\n", pitch::EffectivePitch(), kPitch);
    return 1;
  }
  const HANDLE decoder = CreateThread(nullptr, 0, Decoder, nullptr, 0, nullptr);

  std::string commandLine = "\"" + companionExe + "\" --log \"" + logPath +
                            "\" --wait-panel 20000 --timeout 10000"
                            " ping level setbpm1 12800 getbpm 1"
                            " setbpm2 12799 getbpm 7 track tagged 4242"
                            " autocue waitfor autocue-done 10000 level";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    std::printf("FAIL: cannot start %s (error %lu)\n", companionExe.c_str(),
                GetLastError());
    return 1;
  }

  // The panel's own requests first, while the companion waits for the
  // panel's title: the tempo asks (the second after the track) and a ready
  // report.
  HWND companionWindow = nullptr;
  const bool appeared = Serve(kCompanionWindowMs, process.hProcess, [&] {
    companionWindow = FindWindowA(veloriant::link::kWindowClass, nullptr);
    return companionWindow != nullptr ||
           WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
  });
  if (appeared && companionWindow != nullptr) {
    veloriant::link::AskBpm(1);
    veloriant::link::AskBpm(2);
    veloriant::link::ReportBpmReady(1);
  }
  SetWindowTextA(panelWindow, veloriant::link::kPanelTitle);

  const bool ended = Serve(kCompanionRunMs, process.hProcess, [&] {
    return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
  });
  if (!ended) TerminateProcess(process.hProcess, 99);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  quitDecoder = true;
  SetEvent(decodeEvent);
  WaitForSingleObject(decoder, 5000);

  const std::string P = Hex(reinterpret_cast<UINT_PTR>(panelWindow), 8);
  const std::string low = Hex(reinterpret_cast<UINT_PTR>(panelWindow) & 0xFFFF, 4);
  const std::string track =
      "recv track \"C:\\\\music\\\\caf\\xE9 del mar.wav\" chars=25 pitches=25 "
      "pitch=-300";
  const std::vector<std::string> expected = {
      "companion " + Hex(reinterpret_cast<UINT_PTR>(companionWindow), 8),
      "recv ask-bpm1 panel=" + P + " deck=1",
      track,
      "recv ask-bpm2 panel=" + P + " deck=2",
      "recv bpm-ready deck=1 panel=" + P,
      "panel " + P,
      "send ping",
      "result ping 100",
      "send level",
      "recv level 0",
      "result level 0",
      "send setbpm1 12800",
      "result setbpm1 12800 0",
      "send getbpm 1",
      "recv bpm deck=1 code=12800 tempo=128.00 panel-low=" + low,
      "result getbpm 1 0",
      "send setbpm2 12799",
      "result setbpm2 12799 0",
      "send getbpm 7",
      "recv bpm deck=2 code=12800 tempo=128.00 panel-low=" + low,
      "result getbpm 7 0",
      "send track",
      track,
      "result track 0",
      "send tagged 4242",
      track,
      "recv tag 4242",
      "result tagged 4242 0",
      "send autocue",
      "result autocue 0",
      "recv autocue-done",
      "send level",
      "recv level 20000",
      "result level 0",
      "end",
  };

  std::vector<std::string> actual;
  {
    std::ifstream in(logPath);
    std::string l;
    while (std::getline(in, l)) actual.push_back(l);
  }
  bool ok = ended && exitCode == 0 && actual == expected && onsets == 1 &&
            hostVolume == HostPlayer::kFullVolume;
  if (!ok) {
    std::printf("FAIL: companion %s, exit %lu; onsets %d; volume %d\n",
                ended ? "ended" : "timed out", exitCode, onsets.load(),
                hostVolume.load());
    const std::size_t n = std::max(actual.size(), expected.size());
    for (std::size_t i = 0; i < n; ++i) {
      const std::string a = i < actual.size() ? actual[i] : "<none>";
      const std::string e = i < expected.size() ? expected[i] : "<none>";
      std::printf("%s %-60s | %s\n", a == e ? "  " : "!!", a.c_str(), e.c_str());
    }
  } else {
    std::printf("OK: %lu exchanges matched\n",
                static_cast<unsigned long>(expected.size()));
    DeleteFileA(logPath.c_str());
  }
  audio::ReleaseForQuit();
  DestroyWindow(panelWindow);
  DestroyWindow(host);
  return ok ? 0 : 1;
}

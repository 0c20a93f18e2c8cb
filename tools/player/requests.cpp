#include "requests.h"

#include "controls.h"
#include "event_log.h"
#include "host/host_player.h"
#include "playback.h"
#include "player.h"
#include "plugin_host.h"

namespace player {

namespace {

// IPC_SETVOLUME with this argument asks for the volume instead of setting it.
constexpr int kVolumeQuery = -666;
// IPC_GETOUTPUTTIME's argument: 0 the position, 1 the length in seconds,
// 2 the length in ms.
constexpr WPARAM kTimePosition = 0;
constexpr WPARAM kTimeLengthSeconds = 1;
constexpr WPARAM kTimeLengthMs = 2;

HWND window = nullptr;
// What the thread hook saw of the message now entering the window
// procedure: whether the current thread sent it. A message the hook did not
// see was posted.
struct Seen {
  bool valid;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool sameThread;
};
Seen seen = {};
HHOOK senderHook = nullptr;

const char* IpcName(LPARAM code) {
  switch (code) {
    case HostPlayer::IPC_ISPLAYING: return "ISPLAYING";
    case HostPlayer::IPC_GETOUTPUTTIME: return "GETOUTPUTTIME";
    case HostPlayer::IPC_JUMPTOTIME: return "JUMPTOTIME";
    case HostPlayer::IPC_SETVOLUME: return "SETVOLUME";
    case HostPlayer::IPC_GETLISTPOS: return "GETLISTPOS";
    case HostPlayer::IPC_GETPLAYLISTFILE: return "GETPLAYLISTFILE";
    default: return "?";
  }
}

// The hook sees every message sent to a window of this thread just before
// its window procedure does, and its wParam says whether this thread sent
// it: unlike InSendMessage, that is right also for a message the panel
// sends us while it handles one from another thread.
LRESULT CALLBACK SenderHook(int code, WPARAM sameThread, LPARAM data) {
  if (code == HC_ACTION) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(data);
    if (sent->hwnd == window && (sent->message == HostPlayer::kUserMessage ||
                                 sent->message == HostPlayer::kCommandMessage))
      seen = {true, sent->message, sent->wParam, sent->lParam, sameThread != 0};
  }
  return CallNextHookEx(senderHook, code, sameThread, data);
}

enum class Sender { Interface, Other, Posted };

Sender TakeSender(UINT message, WPARAM wParam, LPARAM lParam) {
  Sender sender = Sender::Posted;
  if (seen.valid && seen.message == message && seen.wParam == wParam && seen.lParam == lParam)
    sender = seen.sameThread ? Sender::Interface : Sender::Other;
  seen.valid = false;
  return sender;
}

const char* SenderName(Sender sender) {
  switch (sender) {
    case Sender::Interface: return "UI";
    case Sender::Other: return "other";
    default: return "posted";
  }
}

// A request from the playback thread itself (a DSP that stops or seeks
// from inside ModifySamples) is answered before we wait for that thread,
// which cannot finish while it waits for us. Another thread that happens to
// send meanwhile only gets its (fixed) answer a little early.
void ReleaseSenderBeforeWaiting(Sender sender, LRESULT result) {
  if (sender == Sender::Other && playback::InsideDsp()) ReplyMessage(result);
}

LRESULT AnswerIpc(WPARAM wParam, LPARAM code, Sender sender) {
  std::int64_t t = eventlog::Millis();
  const char* from = SenderName(sender);
  long long argument = static_cast<long long>(static_cast<INT_PTR>(wParam));
  LRESULT result = 0;
  switch (code) {
    case HostPlayer::IPC_ISPLAYING:
      result = playback::State();
      break;
    case HostPlayer::IPC_GETOUTPUTTIME:
      if (wParam == kTimePosition) {
        result = playback::OutputTime();
      } else if (wParam == kTimeLengthSeconds || wParam == kTimeLengthMs) {
        int length = playback::LengthMs();
        result = length < 0 ? -1 : (wParam == kTimeLengthSeconds ? length / 1000 : length);
      } else {
        result = -1;
      }
      break;
    case HostPlayer::IPC_JUMPTOTIME: {
      if (playback::Busy()) {
        // Asked while a seek or stop is waiting for the playback thread:
        // done after it, in order.
        eventlog::Line(t, "IPC 106 JUMPTOTIME w=%lld from=%s -> deferred", argument, from);
        PostMessageA(MainWindow(), HostPlayer::kUserMessage, wParam, code);
        return 0;
      }
      int ms = static_cast<int>(static_cast<INT_PTR>(wParam));
      int expected = playback::State() == HostPlayer::kStopped
                         ? -1
                         : (ms >= playback::LengthMs() ? 1 : 0);
      eventlog::Line(t, "IPC 106 JUMPTOTIME w=%lld from=%s -> %d", argument, from, expected);
      ReleaseSenderBeforeWaiting(sender, expected);
      return JumpTo(ms);
    }
    case HostPlayer::IPC_SETVOLUME:
      if (static_cast<int>(static_cast<INT_PTR>(wParam)) == kVolumeQuery) {
        result = playback::Volume();
      } else {
        SetVolume(static_cast<int>(static_cast<INT_PTR>(wParam)));
      }
      break;
    case HostPlayer::IPC_GETLISTPOS:
      result = CurrentEntry();
      break;
    case HostPlayer::IPC_GETPLAYLISTFILE: {
      const char* name = EntryName(static_cast<INT_PTR>(wParam));
      eventlog::Line(t, "IPC 211 GETPLAYLISTFILE w=%lld from=%s -> %s%s%s", argument, from,
                     name != nullptr ? "\"" : "null", name != nullptr ? name : "",
                     name != nullptr ? "\"" : "");
      return reinterpret_cast<LRESULT>(name);
    }
    default:
      break;
  }
  eventlog::Line(t, "IPC %ld %s w=%lld from=%s -> %ld", static_cast<long>(code), IpcName(code),
                 argument, from, static_cast<long>(result));
  return result;
}

bool IsTransport(int id) { return id == kIdPlay || id == kIdStop || id == kIdOpen; }

LRESULT AnswerCommand(WPARAM wParam, LPARAM lParam, Sender sender) {
  std::int64_t t = eventlog::Millis();
  int id = LOWORD(wParam);
  // A menu, an accelerator or a plain click: notification codes 0 and 1.
  if (HIWORD(wParam) > 1) return 0;
  const char* from = lParam != 0 && sender == Sender::Interface ? "button" : SenderName(sender);
  if (IsTransport(id) && playback::Busy()) {
    eventlog::Line(t, "CMD %d %s from=%s -> deferred", id, CommandName(id), from);
    PostMessageA(MainWindow(), WM_COMMAND, wParam, lParam);
    return 0;
  }
  eventlog::Line(t, "CMD %d %s from=%s", id, CommandName(id), from);
  if (IsTransport(id)) ReleaseSenderBeforeWaiting(sender, 0);
  switch (id) {
    case kIdPlay: Play(); break;
    case kIdPause: PauseToggle(); break;
    case kIdStop: Stop(); break;
    case kIdOpen: OpenFile(); break;
    case kIdConfig: pluginhost::Config(); break;
    case kIdClose: RequestQuit(0); break;
    default: break;
  }
  return 0;
}

}  // namespace

void InstallSenderHook(HWND mainWindow) {
  window = mainWindow;
  senderHook = SetWindowsHookExA(WH_CALLWNDPROC, SenderHook, nullptr, GetCurrentThreadId());
}

LRESULT AnswerIpc(WPARAM wParam, LPARAM code) {
  return AnswerIpc(wParam, code, TakeSender(HostPlayer::kUserMessage, wParam, code));
}

LRESULT AnswerCommand(WPARAM wParam, LPARAM lParam) {
  return AnswerCommand(wParam, lParam, TakeSender(WM_COMMAND, wParam, lParam));
}

}  // namespace player

// The companion's side of the window messages: the window's state, the
// sends to panels and hosts, and the handlers of what the panels send.
// [interface thread] All of it, on the thread of the companion's window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "analysis_cache.h"
#include "deck_table.h"
#include "track_name.h"

namespace vlink {

// Our own messages, posted to the window: work that a sent message only
// queued (the sender is not kept waiting for it), and the worker's results.
constexpr UINT kMsgWork = WM_APP + 1;
constexpr UINT kMsgAnalysed = WM_APP + 2;
// An auto-cue request has returned (wParam: the deck's id).
constexpr UINT kMsgAutoCueSent = WM_APP + 3;

// Who we are to a second start: the window's property, beside its class.
constexpr wchar_t kInstanceProperty[] = L"VeloriantLink";

struct LinkState {
  HWND window = nullptr;
  DeckTable table;
  NameAssembly name;
  AnalysisCache cache;
  std::string cacheFile;
  bool fold = true;           // the octave fold of counter 1 answers
  std::string settingsFile;
  DWORD startTick = 0;
};
LinkState& State();

// Diagnostic log (--log): one line per event, stamped with ms since start.
void OpenLog(const std::wstring& path);
void Log(const char* format, ...);

// Finds the panels now on the desktop and brings the table up to date;
// asks each new deck for its track.
void ScanDecks();
// Asks a deck for its track (tagged with its id), which also gives its pitch.
void AskTrack(std::uint32_t deckId);
// Reads every deck's level and host clock (the 30 Hz timer).
void ReadMeters();
// Twice a second: the search for panels, each deck's track (and so its
// pitch, which then shows within a second of a change), the auto-cue's
// time-out, the state lines of the log.
void EveryPoll();

// The window's buttons.
void StartAutoCue(std::uint32_t deckId);
void AutoCueSent(std::uint32_t deckId);
void AnalyseAgain(std::uint32_t deckId);
void Sync();
void ChooseMaster(std::uint32_t deckId);
void ToggleFold();

// A link message that reached the window; true when it was one.
bool HandleLinkMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
// The work queued by sent messages (kMsgWork) and the analyses (kMsgAnalysed).
void DoQueuedWork();
void TakeAnalyses();

// Settings kept beside the cache (the fold).
void LoadSettings();
void SaveSettings();

}  // namespace vlink

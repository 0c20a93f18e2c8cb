// Runs the stand-in player with the real plug-in, and the companion tool
// beside it, as separate processes under Wine, for the end-to-end tests:
// each test gets a folder of its own holding its tracks, its script, the
// logs, the recording and a copy of the plug-in (so its setting file is
// its own too).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "events.h"
#include "measure.h"

namespace e2e {

// A folder of this name beside the driver, emptied, with
// dsp_veloriant.dll copied into it and no plugin.ini beside it.
std::string TestFolder(const std::string& name);

// A process started with this command line (the program's path first),
// ended and waited for when it goes out of scope.
class Process {
 public:
  explicit Process(const std::string& commandLine);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  bool Started() const { return process_ != nullptr; }
  bool Running() const;
  // Waits up to `ms`; a process still running then is ended and counts as
  // hung (exit code -1).
  int Finish(DWORD ms);
  // Ends it now (for a companion that stays until told).
  void End();

 private:
  HANDLE process_ = nullptr;
};

// The companion tool's command line with these arguments.
std::string CompanionCommand(const std::string& folder, const std::string& arguments);

struct PlayerRun {
  std::string folder;
  int exitCode = -1;
  std::vector<measure::Event> events;
  measure::Wav played;
  bool recorded = false;
};

struct PlayerSetup {
  std::string script;
  std::vector<std::string> tracks;  // file names inside the folder
  bool fast = false;
  // Called while the player runs (after it started), for checks that need
  // it alive; the player is finished after it returns.
  std::function<void(const std::string& eventsPath, Process& player)> whileRunning;
};

// Writes the script, runs the player on the folder's copy of the plug-in,
// and reads back its log and recording. The run is bounded: a player that
// has not ended within a minute is hung, and is ended.
PlayerRun RunPlayer(const std::string& folder, const PlayerSetup& setup);

// Waits until a line of the file contains `text`, or the process ends, or
// `ms` pass. True when the line came.
bool WaitForLine(const std::string& path, const std::string& text, DWORD ms, const Process* process);

// The Windows path of a file in the folder, as the player's playlist shows it.
std::string InFolder(const std::string& folder, const std::string& name);

}  // namespace e2e

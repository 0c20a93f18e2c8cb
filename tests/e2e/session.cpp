/*
 * Test folders, child processes and log polling that carry an end-to-end run from a script to its
 * recording. A test calls TestFolder first, since RunPlayer and CompanionCommand name files inside
 * that folder and RunPlayer points the player at the plug-in copied there. RunPlayer joins the
 * rest: it writes the script, holds the player in a Process, lets the test's callback act while it
 * runs, and reads the log and recording once the process has ended. Set-up failures are reported
 * to gtest without stopping the run here.
 */
#include "session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "text_lines.h"

namespace e2e {

namespace {

// Longer than any run here takes by far (the longest is about ten
// seconds); a player still running then is hung, the fault these runs would
// otherwise turn into a stuck test.
constexpr DWORD kHangGuardMs = 60000;

// The build's paths are the host's (Unix) paths; Wine shows the host's
// root as drive Z.
std::string WindowsPath(std::string path) {
  // A path that already has a drive passes unchanged; "/b/x.dll" becomes "Z:\b\x.dll".
  if (path.size() > 1 && path[1] == ':') return path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

std::string ExeFolder() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s = path;
  return s.substr(0, s.find_last_of('\\'));
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

void EmptyFolder(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // Only files go: "." and ".." carry the directory attribute, and so does a subfolder, which
    // stays with its contents.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      DeleteFileA((folder + "\\" + found.cFileName).c_str());
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace

std::string TestFolder(const std::string& name) {
  // CreateDirectoryA makes one level at a time, so the base comes first; on a later run both calls
  // fail and the existing folders are reused.
  std::string base = ExeFolder() + "\\e2e-out";
  CreateDirectoryA(base.c_str(), nullptr);
  std::string folder = base + "\\" + name;
  CreateDirectoryA(folder.c_str(), nullptr);
  // Old logs must go before a run, or WaitForLine could match a line left by the last one.
  EmptyFolder(folder);
  // Installed as into a player's plug-in folder: the plug-in keeps its
  // setting beside itself, so each test starts from none and none leaks.
  if (!CopyFileA(WindowsPath(VELORIANT_DLL).c_str(), (folder + "\\dsp_veloriant.dll").c_str(), FALSE))
    ADD_FAILURE() << "cannot copy " << VELORIANT_DLL << " into " << folder;
  return folder;
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder + "\\" + name;
}

Process::Process(const std::string& commandLine) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  // CreateProcessA takes a writable, NUL-terminated buffer, hence the copy. With no application
  // name given, the line's first token is the program.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    ADD_FAILURE() << "cannot start " << commandLine;
    return;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
}

Process::~Process() {
  if (process_ == nullptr) return;
  if (Running()) End();
  CloseHandle(process_);
}

bool Process::Running() const {
  return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

int Process::Finish(DWORD ms) {
  // A process that never started gives -1 as well.
  if (process_ == nullptr) return -1;
  if (WaitForSingleObject(process_, ms) != WAIT_OBJECT_0) {
    End();
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return static_cast<int>(code);
}

void Process::End() {
  if (process_ == nullptr) return;
  TerminateProcess(process_, 99);
  // TerminateProcess only starts the ending, so this wait makes sure the process is gone. The
  // handle stays open, and a later Finish returns the 99 set above.
  WaitForSingleObject(process_, INFINITE);
}

// The arguments are appended as they are, so the caller quotes any path with spaces in it.
std::string CompanionCommand(const std::string& folder, const std::string& arguments) {
  return Quoted(WindowsPath(VELORIANT_COMPANION)) + " --log " +
         Quoted(InFolder(folder, "companion.log")) + " " + arguments;
}

bool WaitForLine(const std::string& path, const std::string& text, DWORD ms, const Process* process) {
  const DWORD start = GetTickCount();
  for (;;) {
    for (const std::string& line : support::ReadLines(path))
      if (line.find(text) != std::string::npos) return true;
    if (process != nullptr && !process->Running()) return false;
    // Unsigned subtraction holds across the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (GetTickCount() - start > ms) return false;
    Sleep(20);
  }
}

PlayerRun RunPlayer(const std::string& folder, const PlayerSetup& setup) {
  PlayerRun run;
  run.folder = folder;
  const std::string events = InFolder(folder, "events.log");
  const std::string played = InFolder(folder, "played.wav");
  // The temporary stream is closed at the end of this statement, so the script is complete before
  // the player starts.
  std::ofstream(InFolder(folder, "script.txt")) << setup.script;
  std::string command = Quoted(WindowsPath(VELORIANT_PLAYER)) + " --plugin " +
                        Quoted(InFolder(folder, "dsp_veloriant.dll")) + " --script " +
                        Quoted(InFolder(folder, "script.txt")) + " --log " + Quoted(events) +
                        " --out " + Quoted(played);
  if (setup.fast) command += " --fast";
  for (const std::string& t : setup.tracks) command += " " + Quoted(InFolder(folder, t));
  {
    Process player(command);
    // The constructor has already reported this; the result keeps exitCode -1 and recorded false.
    if (!player.Started()) return run;
    if (setup.whileRunning) setup.whileRunning(events, player);
    run.exitCode = player.Finish(kHangGuardMs);
    if (run.exitCode == -1) ADD_FAILURE() << "the player hung; see " << folder;
  }
  run.events = measure::ReadEvents(events);
  std::string error;
  run.recorded = measure::ReadWav(played, &run.played, &error);
  return run;
}

}  // namespace e2e

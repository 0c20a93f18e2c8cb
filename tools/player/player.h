// The player's main window and its own commands: the window that the
// plug-in docks its panel under and sends its requests to, the playlist,
// and the transport as the window's buttons drive it. The script runs these
// same commands. Everything here runs on the interface thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace player {

// The main window is exactly this wide, so that a panel of the same width
// docks flush under it.
constexpr int kWindowWidth = 275;
constexpr int kWindowHeight = 116;

// Creates the main window, hidden. The playback transport must be
// configured before it is shown.
HWND CreateMainWindow(HINSTANCE instance, int x, int y);
HWND MainWindow();

// The playlist: the files given on the command line (full paths, as the
// player hands them out by address).
void SetPlaylist(const std::vector<std::string>& files);
// The current entry's index, and the name of entry `index` (null for an
// index outside the list); the address stays valid as long as the player.
int CurrentEntry();
const char* EntryName(INT_PTR index);
// The open dialog; the file chosen replaces the playlist and plays.
void OpenFile();

// The transport as the buttons drive it.
void Play();         // the current entry from the top
void PauseToggle();  // nothing while stopped
void Stop();
int JumpTo(int ms);
void SetVolume(int volume);
// Stops and makes entry `index` the current one; false for a bad index.
bool Select(int index);
void MoveTo(int x, int y);

// Ends the message loop; the player then stops, unloads the plug-in and
// exits with `exitCode` (the largest asked for wins).
void RequestQuit(int exitCode);
bool Quitting();
int ExitCode();

}  // namespace player

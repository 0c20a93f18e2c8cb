#include "playback.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "audiofile/audio_file.h"
#include "event_log.h"
#include "host/host_player.h"
#include "wav_file.h"

namespace playback {

namespace {

// The classic decoder's block: 576 frames, one MPEG layer-3 granule.
constexpr int kBlockFrames = 576;
// The DSP may return up to twice the frames it was given (half speed), so
// the block buffer has room for twice a block.
constexpr int kBufferFactor = 2;
// How far the writer may run ahead of the clock before it waits: six blocks
// (about 80 ms at 44.1 kHz), a small buffer like a sound card's, so that
// output time trails the decoded position by a realistic amount while the
// playback thread still has slack against Wine's scheduling.
constexpr std::int64_t kBufferedFrames = 6 * kBlockFrames;

constexpr int kStopped = HostPlayer::kStopped;
constexpr int kPlaying = HostPlayer::kPlaying;
constexpr int kPaused = HostPlayer::kPaused;

// Set once by Configure on the interface thread, then only read.
bool fast = false;
std::string outPath;
HWND notifyWindow = nullptr;
LARGE_INTEGER clockFrequency;

// `lock` guards every word below; the playback thread never holds it while
// it is inside ModifySamples or waiting. `wake` wakes the playback thread
// (a state change, a request); `interfaceWake` tells the interface thread
// that a request it waits for was taken.
CRITICAL_SECTION lock;
CONDITION_VARIABLE wake;
HANDLE interfaceWake = nullptr;

// Interface thread writes; both read.
int state = kStopped;
HANDLE thread = nullptr;
bool stopRequested = false;
bool seekRequested = false;
int seekTarget = 0;
bool busy = false;  // interface thread only
DspModule* dsp = nullptr;

// Playback thread writes (and the interface thread while it is stopped);
// both read.
bool insideDsp = false;
wav::Track track;
bool trackLoaded = false;
std::int64_t readFrame = 0;
// The decoded position: a base in ms set at a seek (so a seek lands on the
// exact millisecond asked for) plus the frames handed to the DSP since.
std::int64_t decodedBaseMs = 0;
std::int64_t decodedFrames = 0;
bool endPosted = false;
WPARAM endToken = 0;

// The output device, both threads under the lock: frames written and played
// since the last flush, the written frames not yet played, and the clock
// that plays them (at clockStart, clockFrames had been played).
std::int64_t written = 0;
std::int64_t played = 0;
std::vector<std::int16_t> pending;
size_t pendingHead = 0;  // in samples
// What the held frames stand for in the track. A DSP off normal speed
// returns more or fewer frames than it was given, so the output's frames
// are not the track's: each written block keeps the source frames it came
// from, and a held frame counts as its share of its own block. Blocks are
// dropped from the front once played. heldSource is the source frames of
// every block kept.
struct WrittenBlock {
  std::int64_t end;     // `written` after this block
  std::int64_t frames;  // output frames
  std::int64_t source;  // the source frames handed to the DSP for them
};
std::deque<WrittenBlock> unplayed;
std::int64_t heldSource = 0;
LARGE_INTEGER clockStart;
std::int64_t clockFrames = 0;
int volume = HostPlayer::kFullVolume;
audiofile::WavWriter recording;
bool recordingTried = false;

std::int64_t Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

std::int64_t FramesToMs(std::int64_t frames) {
  return track.rate > 0 ? frames * 1000 / track.rate : 0;
}

void RestartClock() {
  clockStart.QuadPart = Now();
  clockFrames = played;
}

// Hands frames to the "speaker": the volume is applied as they are played,
// as a sound card's volume would be, and they go to the recording.
void Play(const std::int16_t* samples, std::int64_t frames) {
  if (frames <= 0 || !recording.isOpen()) return;
  if (recording.sampleRate() != track.rate || recording.channels() != track.channels) return;
  size_t count = static_cast<size_t>(frames) * track.channels;
  if (volume == HostPlayer::kFullVolume) {
    recording.Append(samples, frames);
    return;
  }
  std::vector<std::int16_t> scaled(samples, samples + count);
  for (auto& s : scaled) s = static_cast<std::int16_t>(s * volume / HostPlayer::kFullVolume);
  recording.Append(scaled.data(), frames);
}

void DropPlayedBlocks() {
  while (!unplayed.empty() && unplayed.front().end <= played) {
    heldSource -= unplayed.front().source;
    unplayed.pop_front();
  }
}

// The source frames that the output still holds: the unplayed blocks, the
// front one by the share of it not yet played.
std::int64_t HeldSourceFrames() {
  // The front block has frames: one without would have been dropped with
  // the played block before it.
  if (unplayed.empty()) return 0;
  const WrittenBlock& front = unplayed.front();
  std::int64_t left = front.end - played;
  return heldSource - front.source + front.source * left / front.frames;
}

// Plays what the clock says has been played by now. While the output runs
// dry the clock holds, so the next written frame plays from then on.
void Advance() {
  if (fast || state != kPlaying) return;
  std::int64_t now = Now();
  std::int64_t due = clockFrames + (now - clockStart.QuadPart) * track.rate /
                                       clockFrequency.QuadPart;
  std::int64_t upTo = std::min(due, written);
  if (upTo > played) {
    std::int64_t frames = upTo - played;
    Play(&pending[pendingHead], frames);
    pendingHead += static_cast<size_t>(frames) * track.channels;
    played = upTo;
    DropPlayedBlocks();
    if (pendingHead * 2 > pending.size()) {
      pending.erase(pending.begin(), pending.begin() + pendingHead);
      pendingHead = 0;
    }
  }
  if (due >= written) {
    clockStart.QuadPart = now;
    clockFrames = written;
  }
}

// The DSP's answer to a block of `source` frames: `frames` frames to play.
void Write(const std::int16_t* samples, int frames, int source) {
  if (fast) {
    Play(samples, frames);
    written += frames;
    played += frames;
    return;
  }
  Advance();
  pending.insert(pending.end(), samples, samples + static_cast<size_t>(frames) * track.channels);
  written += frames;
  // A block answered with no frames is heard as soon as what precedes it.
  unplayed.push_back({written, frames, source});
  heldSource += source;
  DropPlayedBlocks();
}

// Drops what the output holds: a seek or a stop.
void Flush() {
  pending.clear();
  pendingHead = 0;
  written = 0;
  played = 0;
  unplayed.clear();
  heldSource = 0;
  RestartClock();
}

void TakeSeek() {
  std::int64_t length = FramesToMs(track.Frames());
  std::int64_t target = std::max<std::int64_t>(0, std::min<std::int64_t>(seekTarget, length));
  readFrame = std::min<std::int64_t>(track.Frames(), (target * track.rate + 500) / 1000);
  decodedBaseMs = target;
  decodedFrames = 0;
  endPosted = false;
  ++endToken;
  Flush();
  seekRequested = false;
  SetEvent(interfaceWake);
}

// Sleeps on `wake` for about the time the clock needs to play `frames`.
void SleepForFrames(std::int64_t frames) {
  DWORD ms = static_cast<DWORD>(std::max<std::int64_t>(1, FramesToMs(frames) + 1));
  SleepConditionVariableCS(&wake, &lock, ms);
}

DWORD WINAPI PlaybackMain(void*) {
  std::vector<std::int16_t> block(static_cast<size_t>(kBufferFactor) * kBlockFrames *
                                  track.channels);
  EnterCriticalSection(&lock);
  while (!stopRequested) {
    if (seekRequested) {
      TakeSeek();
      continue;
    }
    if (state != kPlaying) {  // paused: no block is processed
      SleepConditionVariableCS(&wake, &lock, INFINITE);
      continue;
    }
    Advance();
    if (readFrame >= track.Frames()) {
      // Decoded to the end: the track ends when the output has played it.
      if (played < written) {
        SleepForFrames(written - played);
      } else {
        if (!endPosted) {
          endPosted = true;
          PostMessageA(notifyWindow, kEndOfTrackMessage, endToken, 0);
        }
        SleepConditionVariableCS(&wake, &lock, INFINITE);
      }
      continue;
    }
    if (!fast && written - played >= kBufferedFrames) {
      SleepForFrames(written - played - kBufferedFrames + 1);
      continue;
    }

    int frames = static_cast<int>(std::min<std::int64_t>(kBlockFrames, track.Frames() - readFrame));
    const std::int16_t* from = &track.samples[static_cast<size_t>(readFrame) * track.channels];
    std::copy(from, from + static_cast<size_t>(frames) * track.channels, block.begin());
    readFrame += frames;
    // Counted as decoded once handed to the DSP, so that a DSP asking for
    // the output time from inside ModifySamples sees this block included.
    decodedFrames += frames;
    DspModule* module = dsp;
    insideDsp = module != nullptr;
    LeaveCriticalSection(&lock);

    int result = frames;
    if (module != nullptr)
      result = module->ModifySamples(module, block.data(), frames, 16, track.channels, track.rate);

    EnterCriticalSection(&lock);
    if (insideDsp) {
      insideDsp = false;
      SetEvent(interfaceWake);
    }
    // The buffer holds no more than twice the block; a count outside that
    // cannot be played.
    result = std::max(0, std::min(result, kBufferFactor * frames));
    Write(block.data(), result, frames);
  }
  LeaveCriticalSection(&lock);
  return 0;
}

// Waits until `done` holds (checked now and at every wake of `object`),
// serving the messages other threads send to this one meanwhile: the DSP's
// requests from the playback thread among them, which would otherwise wait
// for us while we wait for it. Returns how often it woke to serve them.
template <typename Done>
int WaitServing(HANDLE object, Done done) {
  int served = 0;
  while (!done()) {
    DWORD woke = MsgWaitForMultipleObjects(1, &object, FALSE, INFINITE, QS_SENDMESSAGE);
    if (woke == WAIT_OBJECT_0 + 1) {
      MSG message;
      // Only sent messages: posted input waits for the main loop.
      PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      ++served;
    }
  }
  return served;
}

void LogWait(std::int64_t since, const char* what, int served) {
  if (served > 0) eventlog::Line(since, "WAIT %s served=%d", what, served);
}

template <typename Done>
int WaitLocked(Done done) {
  return WaitServing(interfaceWake, [&] {
    EnterCriticalSection(&lock);
    bool result = done();
    LeaveCriticalSection(&lock);
    return result;
  });
}

void StopLocked() {
  // Caller holds the lock and is on the interface thread.
  if (thread == nullptr) return;
  std::int64_t since = eventlog::Millis();
  stopRequested = true;
  WakeAllConditionVariable(&wake);
  LeaveCriticalSection(&lock);
  HANDLE joining = thread;
  int served = WaitServing(joining, [&] { return WaitForSingleObject(joining, 0) == WAIT_OBJECT_0; });
  LogWait(since, "stop", served);
  EnterCriticalSection(&lock);
  CloseHandle(thread);
  thread = nullptr;
  stopRequested = false;
  seekRequested = false;
  Flush();
  state = kStopped;
  readFrame = 0;
  decodedBaseMs = 0;
  decodedFrames = 0;
  ++endToken;
}

}  // namespace

void Configure(bool fastOutput, const char* recordingPath, HWND notify) {
  InitializeCriticalSection(&lock);
  InitializeConditionVariable(&wake);
  interfaceWake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  QueryPerformanceFrequency(&clockFrequency);
  fast = fastOutput;
  outPath = recordingPath != nullptr ? recordingPath : "";
  notifyWindow = notify;
}

bool Start(const std::string& path, std::string* error) {
  busy = true;
  EnterCriticalSection(&lock);
  StopLocked();
  LeaveCriticalSection(&lock);
  busy = false;

  // Stopped: the playback thread is gone, so the track is ours to replace.
  wav::Track loaded;
  if (!wav::Read(path, &loaded, error)) return false;
  EnterCriticalSection(&lock);
  track = std::move(loaded);
  trackLoaded = true;
  // The recording takes the format of the first track played; a later track
  // in another format is played but not recorded.
  if (!recordingTried && !outPath.empty()) {
    recordingTried = true;
    if (!recording.Create(wav::AnsiToUtf8(outPath), track.rate, track.channels, nullptr))
      eventlog::Line(eventlog::Millis(), "ERROR cannot create %s", outPath.c_str());
  }
  if (recording.isOpen() &&
      (recording.sampleRate() != track.rate || recording.channels() != track.channels))
    eventlog::Line(eventlog::Millis(), "NOTE %s differs in format from the recording: not recorded",
                   path.c_str());
  readFrame = 0;
  decodedBaseMs = 0;
  decodedFrames = 0;
  endPosted = false;
  ++endToken;
  Flush();
  state = kPlaying;
  thread = CreateThread(nullptr, 0, PlaybackMain, nullptr, 0, nullptr);
  if (thread == nullptr) {
    state = kStopped;
    LeaveCriticalSection(&lock);
    if (error != nullptr) *error = "cannot start the playback thread";
    return false;
  }
  LeaveCriticalSection(&lock);
  return true;
}

void Stop() {
  busy = true;
  EnterCriticalSection(&lock);
  StopLocked();
  LeaveCriticalSection(&lock);
  busy = false;
}

void PauseToggle() {
  EnterCriticalSection(&lock);
  if (state == kPlaying) {
    Advance();
    state = kPaused;
  } else if (state == kPaused) {
    state = kPlaying;
    RestartClock();
    WakeAllConditionVariable(&wake);
  }
  LeaveCriticalSection(&lock);
}

int JumpTo(int ms) {
  EnterCriticalSection(&lock);
  if (state == kStopped) {
    LeaveCriticalSection(&lock);
    return -1;
  }
  int result = ms >= FramesToMs(track.Frames()) ? 1 : 0;
  busy = true;
  std::int64_t since = eventlog::Millis();
  seekTarget = ms;
  seekRequested = true;
  WakeAllConditionVariable(&wake);
  LeaveCriticalSection(&lock);
  int served = WaitLocked([] { return !seekRequested; });
  LogWait(since, "seek", served);
  busy = false;
  return result;
}

void SetVolume(int v) {
  EnterCriticalSection(&lock);
  // Played frames so far keep the old volume.
  Advance();
  volume = std::max(0, std::min(v, HostPlayer::kFullVolume));
  LeaveCriticalSection(&lock);
}

int Volume() {
  EnterCriticalSection(&lock);
  int v = volume;
  LeaveCriticalSection(&lock);
  return v;
}

int State() {
  EnterCriticalSection(&lock);
  int s = state;
  LeaveCriticalSection(&lock);
  return s;
}

int OutputTime() {
  EnterCriticalSection(&lock);
  int result = -1;
  if (state != kStopped) {
    Advance();
    // The held frames count as the track they came from: at any speed the
    // answer is the position being heard.
    result = static_cast<int>(decodedBaseMs + FramesToMs(decodedFrames - HeldSourceFrames()));
  }
  LeaveCriticalSection(&lock);
  return result;
}

int LengthMs() {
  EnterCriticalSection(&lock);
  int result = trackLoaded ? static_cast<int>(FramesToMs(track.Frames())) : -1;
  LeaveCriticalSection(&lock);
  return result;
}

void SetDsp(DspModule* module) {
  busy = true;
  std::int64_t since = eventlog::Millis();
  EnterCriticalSection(&lock);
  dsp = module;
  LeaveCriticalSection(&lock);
  int served = WaitLocked([] { return !insideDsp; });
  LogWait(since, "dsp", served);
  busy = false;
}

bool InsideDsp() {
  EnterCriticalSection(&lock);
  bool inside = insideDsp;
  LeaveCriticalSection(&lock);
  return inside;
}

bool Busy() { return busy; }

bool TakeEndOfTrack(WPARAM token) {
  busy = true;
  EnterCriticalSection(&lock);
  bool current = thread != nullptr && token == endToken && endPosted;
  if (current) StopLocked();
  LeaveCriticalSection(&lock);
  busy = false;
  return current;
}

void Shutdown() {
  Stop();
  EnterCriticalSection(&lock);
  recording.Close();
  LeaveCriticalSection(&lock);
}

}  // namespace playback

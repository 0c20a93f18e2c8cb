// The threads the system runs on, named once. Every thread label in a
// header ("[panel thread]", "[playback thread]", ...) is one of these, and
// only these.
//
// - [panel thread]: the host's interface thread (its main window's thread).
//   The host calls Init, Config and Quit there; the panel's window, its
//   timer, its hook and the companion's messages all run there. No other
//   name is used for it.
// - [playback thread]: the host's playback thread, inside ModifySamples, and
//   the onset handler the gate calls from there.
// - [cue worker]: the short-lived thread that plays a run-up and parks the
//   host on the cue point; at most one at a time.
// - [onset pause thread]: the short-lived thread started at each auto-cue
//   trigger to pause the host.
// - [any thread]: safe on every one of them.
//
// The plug-in only names them: on Windows, StartThread's label and
// CheckThread cost nothing and do nothing. The fake platform keeps each
// thread's label and fails a test whose operation runs on a thread other
// than the one its label names.
#pragma once

namespace platform {

enum class Thread {
  Panel,
  Playback,
  CueWorker,
  OnsetPause,
  Any,
};

// [any thread] The label's text as the headers write it ("panel thread").
constexpr const char* ThreadName(Thread thread) {
  switch (thread) {
    case Thread::Panel: return "panel thread";
    case Thread::Playback: return "playback thread";
    case Thread::CueWorker: return "cue worker";
    case Thread::OnsetPause: return "onset pause thread";
    case Thread::Any: return "any thread";
  }
  return "any thread";
}

// [any thread] States that the caller runs on `expected`. Nothing on
// Windows; the fake platform reports a thread labelled otherwise.
void CheckThread(Thread expected);

}  // namespace platform

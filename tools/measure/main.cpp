// measure: the demo's helper. Writes the demo track, and after the run
// reads the track, the player's recording, its event log and the
// companion's log, and prints expected beside measured: the cue point, the
// parking of Cue!, the tempo tapped, the speed.
//
//   measure track OUT.wav
//   measure info TRACK.wav
//   measure report --track T.wav --played P.wav --events E.log
//                  --companion C.log --pitch P [--tap-ms MS] [--demo-track]
//
// The report's exit status is 1 when a figure it could measure is outside
// its tolerance, 0 otherwise.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "events.h"
#include "measure.h"
#include "oracle.h"
#include "recording.h"
#include "text_lines.h"

namespace {

using measure::Event;
using measure::Wav;

int failures = 0;

// One row: what, the expected value, the measured one, and whether it is
// within tolerance ("ok", "OFF", or "" for a figure only shown).
void Row(const char* what, const std::string& expected, const std::string& measured,
         const char* verdict) {
  std::printf("  %-22s %-34s %-34s %s\n", what, expected.c_str(), measured.c_str(), verdict);
  if (std::strcmp(verdict, "OFF") == 0) ++failures;
}

void Note(const std::string& text) { std::printf("  %-22s %s\n", "", text.c_str()); }

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

const char* Within(bool ok) { return ok ? "ok" : "OFF"; }

// A first sound at least this late is a lead-in the auto-cue must race
// through faster than it plays; an earlier one is found in about the time
// the request's own steps take.
constexpr double kRaceLeadMs = 1000.0;
// The host reports its output time in whole milliseconds: the cue point at
// the end of a block can read up to that much off the block's true end.
constexpr double kOutputTimeGrainMs = 1.0;

struct Options {
  std::string track, played, events, companion;
  int pitch = 0;
  double tapMs = 500;
  bool demoTrack = false;
};

int Info(const std::string& path) {
  Wav w;
  std::string error;
  if (!measure::ReadWav(path, &w, &error)) {
    std::fprintf(stderr, "measure: %s\n", error.c_str());
    return 1;
  }
  std::int64_t onset = measure::FirstAbove(w, 1000);
  std::printf("%d %d %lld %.1f %.1f\n", w.rate, w.channels, static_cast<long long>(w.Frames()),
              w.Ms(w.Frames()), onset < 0 ? -1.0 : w.Ms(onset));
  return 0;
}

int Report(const Options& o) {
  Wav track, played;
  std::string error;
  if (!measure::ReadWav(o.track, &track, &error) || !measure::ReadWav(o.played, &played, &error)) {
    std::fprintf(stderr, "measure: %s\n", error.c_str());
    return 2;
  }
  const std::vector<Event> ev = measure::ReadEvents(o.events);
  const std::vector<std::string> companion = support::ReadLines(o.companion);
  const double blockMs = measure::kBlockFrames * 1000.0 / track.rate;
  auto text = [&](long i) { return i >= 0 ? ev[static_cast<size_t>(i)].text : std::string(); };
  auto stamp = [&](long i) { return i >= 0 ? ev[static_cast<size_t>(i)].t : 0L; };

  std::printf("\n  %-22s %-34s %-34s\n", "", "expected", "measured");

  // The track's first sound: the first sample the onset gate passes.
  std::int64_t onset = measure::FirstAbove(track, 1000);
  double onsetMs = onset < 0 ? -1 : track.Ms(onset);
  // Where the auto-cue finds it. The first block after the auto-cue's
  // restart only turns the arming gate into an armed one (its level is then
  // cleared), so it never triggers: a sound inside that first block is found
  // in the next, at the first loud frame it meters (the block's two carried
  // frames, the last of the first block, included).
  std::int64_t gateSees = onset;
  if (onset >= 0 && onset < measure::kBlockFrames)
    gateSees = measure::FirstAbove(track, 1000, measure::kBlockFrames - 2);
  double gateSeesMs = gateSees < 0 ? -1 : track.Ms(gateSees);
  std::string name = o.track.substr(o.track.find_last_of("/\\") + 1);
  std::printf("  track: %s, %.2f s, %d Hz, %s; first sample above 1000 at %.1f ms\n",
              name.c_str(), track.Ms(track.Frames()) / 1000, track.rate,
              track.channels == 1 ? "mono" : track.channels == 2 ? "stereo" : "multichannel",
              onsetMs);

  // Auto-cue: the host's output time that the onset handler read is the
  // cue point; it includes the block being processed, so it lands within
  // one block after the first sound.
  long ac = measure::FindEvent(ev, "SCRIPT click 140");
  long cueClick = measure::FindEvent(ev, "SCRIPT click 134");
  long play = measure::FindEvent(ev, "CMD 40045 PLAY", ac);
  long onsetRead = measure::FindEvent(ev, "GETOUTPUTTIME w=0 from=other", play);
  long onsetPause = measure::FindEvent(ev, "CMD 40046 PAUSE from=other", play);
  long onsetVolume = measure::FindEvent(ev, "SETVOLUME w=255 from=other", onsetPause);
  long jump = measure::FindEvent(ev, "JUMPTOTIME", cueClick);
  long cue = jump >= 0 ? measure::WParamOf(text(jump)) + 500 : -1;
  std::printf("\n  auto-cue (AC)\n");
  if (ac < 0 || onsetRead < 0 || (cueClick >= 0 && onsetRead > cueClick) || gateSees < 0) {
    Row("cue point", gateSees < 0 ? "no sound above 1000" : Format("%.0f ms", gateSeesMs), "no onset found",
        gateSees < 0 ? "" : "OFF");
  } else {
    long found = measure::AnswerOf(text(onsetRead));
    Row("cue point",
        gateSees == onset ? Format("%.0f ms (the first sound)", onsetMs)
                          : Format("%.0f ms (in the 2nd block)", gateSeesMs),
        Format("%ld ms", found), Within(std::fabs(found - gateSeesMs) <= blockMs + kOutputTimeGrainMs));
    if (gateSees != onset)
      Note(Format("the first sound, at %.1f ms, is inside the first block after the restart, which never "
                  "triggers: the gate finds the sound in the next block",
                  onsetMs));
    Note(Format("tolerance: one %d-frame block, %.1f ms, and the output time's whole ms", measure::kBlockFrames,
                blockMs));
    if (onsetPause >= 0) {
      long took = stamp(onsetPause) - stamp(play);
      // Racing through a lead-in is what makes the auto-cue fast; a sound
      // at the very start leaves nothing to race through, and the request's
      // own steps (the stop, the restart, the pause) take longer than it.
      const bool race = gateSeesMs >= kRaceLeadMs;
      Row("found in", race ? Format("far under %.0f ms (real time)", gateSeesMs) : std::string("(no lead-in)"),
          Format("%ld ms after Play (%.0fx)", took, took > 0 ? gateSeesMs / took : 0.0),
          race ? Within(took < gateSeesMs) : "");
    }
    Row("volume after", "255", onsetVolume >= 0 ? "255" : "not restored", Within(onsetVolume >= 0));
  }

  // Cue!: back 500 ms, the run-up muted, paused once the output time has
  // passed the cue point by 5 ms, the volume back to 255.
  std::printf("\n  Cue!\n");
  std::int64_t resumeFrame = measure::FirstAbove(played, 0);
  std::int64_t resumeAt = -1;
  std::int64_t copied = 0;
  if (cueClick < 0 || jump < 0) {
    Row("parked", "", "Cue! did not run", "OFF");
  } else {
    long resume = measure::FindEvent(ev, "CMD 40046 PAUSE from=other", jump);
    long park = measure::FindEvent(ev, "CMD 40046 PAUSE from=other", resume + 1);
    long lastPoll = -1;
    for (long i = resume; i >= 0 && i < park; ++i)
      if (text(i).find("GETOUTPUTTIME w=0 from=other") != std::string::npos) lastPoll = i;
    long volume = measure::FindEvent(ev, "SETVOLUME w=255 from=other", park);
    long paused = measure::FindEvent(ev, "RESULT wait_state 3", park);
    Row("cue point held", onsetRead >= 0 ? Format("%ld ms", measure::AnswerOf(text(onsetRead))) : "",
        Format("%ld ms (jumped to %ld)", cue, cue - 500), "");
    if (park < 0 || lastPoll < 0) {
      Row("parked", Format("paused at %ld ms", cue + 5), "never paused", "OFF");
    } else {
      long at = measure::AnswerOf(text(lastPoll));
      bool isPaused = paused >= 0 && text(paused).find("ok") != std::string::npos;
      Row("parked", Format("paused at %ld ms", cue + 5),
          Format("%s, output time %ld ms", isPaused ? "paused" : "NOT paused", at),
          Within(isPaused && at >= cue + 5 && at <= cue + 5 + blockMs));
    }
    if (resumeFrame >= 0) {
      // Near where the host was parked first: a track that repeats itself
      // exactly (a pure tone) matches at every period.
      std::int64_t near = track.FrameAt(cue + 5.0), reach = 4 * measure::kBlockFrames;
      resumeAt = measure::Locate(played, resumeFrame, 64, track, near - reach, near + reach);
      if (resumeAt < 0) resumeAt = measure::Locate(played, resumeFrame, 64, track, 0, track.Frames());
    }
    if (resumeAt >= 0) {
      copied = measure::MatchRun(played, resumeFrame, track, resumeAt);
      // The worker stops on the host's output time, which may read up to a
      // block ahead (a poll that meets the playback thread inside a block);
      // and a millisecond each for the host's whole milliseconds and the
      // pause's latency.
      Row("played on from", Format("%ld ms", cue + 5), Format("%.1f ms of the track", track.Ms(resumeAt)),
          Within(std::fabs(track.Ms(resumeAt) - (cue + 5)) <= blockMs + 2));
      Note(Format("tolerance: one block, %.1f ms, and 2 ms", blockMs));
      // The run-up plays from the seek's target to the park at volume 0:
      // the two carried frames, then the track from the target up to where
      // it plays on, so the recording holds at least that many frames of 0
      // before it goes on (the auto-cue's silent frames come before them).
      std::int64_t target = track.FrameAt(std::max(0L, cue - 500));
      std::int64_t runUp = resumeAt - target + 2;
      Row("run-up muted", Format("%.0f..%.0f ms played as 0", track.Ms(target), track.Ms(resumeAt)),
          resumeFrame >= runUp ? Format("all 0 (%.1f ms of 0 before it)", played.Ms(resumeFrame))
                               : Format("only %.1f ms of 0", played.Ms(resumeFrame)),
          Within(resumeFrame >= runUp));
      Note(Format("the track peaks at %d there", measure::PeakIn(track, target, resumeAt)));
    } else {
      Row("played on from", Format("%ld ms", cue + 5), "not found in the track", "OFF");
    }
    Row("volume after", "255", volume >= 0 ? "255" : "not restored", Within(volume >= 0));
  }

  // Tempo: the companion's getbpm 1 answer, the counter's value x 100.
  std::printf("\n  tap tempo (BPM 1)\n");
  double expectedBpm = 60000.0 / o.tapMs;
  long code = -1;
  bool ready = false;
  long reportedPitch = -99999;
  for (const std::string& l : companion) {
    if (l.find("recv bpm deck=1 ") != std::string::npos) code = measure::NumberAfter(l, "code=");
    if (l.find("recv bpm-ready deck=1") != std::string::npos) ready = true;
    if (l.find("recv track ") != std::string::npos) reportedPitch = measure::NumberAfter(l, "pitch=");
  }
  if (code < 0) {
    Row("tempo", Format("%.2f BPM", expectedBpm), "no answer from the panel", "OFF");
  } else {
    Row("tempo", Format("%.2f BPM (taps every %.0f ms)", expectedBpm, o.tapMs),
        Format("%.2f BPM (getbpm 1: %ld)", code / 100.0, code), Within(std::fabs(code / 100.0 - expectedBpm) <= 0.5));
    Note("tolerance 0.5 BPM: the script's taps land within a millisecond or two of their marks");
    Row("ready report", "BPM 1 ready", ready ? "BPM 1 ready (1299)" : "none", Within(ready));
  }

  // Speed: the recording plays the track exactly (two frames late) until
  // the knob moves; from there it is fitted against the track.
  std::printf("\n  speed (knob)\n");
  const std::int32_t step = measure::StepForPitch(o.pitch);
  const double expected = step / 16384.0;
  Row("pitch", Format("%+d (%+.2f %%)", o.pitch, o.pitch / 100.0),
      reportedPitch != -99999 ? Format("%+ld (the panel's report)", reportedPitch) : "not reported",
      reportedPitch == -99999 ? "" : Within(reportedPitch == o.pitch));
  long drag = measure::FindEvent(ev, "SCRIPT drag");
  long end = measure::FindEvent(ev, "EOF");
  if (end >= 0 && (drag < 0 || end < drag)) {
    Row("speed", Format("%.6f", expected), "n/a: the track ended before the knob moved", "");
  } else if (resumeAt < 0 || resumeFrame + copied >= played.Frames() - track.rate / 10) {
    Row("speed", Format("%.6f", expected), "no speed change in the recording", "OFF");
  } else {
    std::int64_t from = resumeFrame + copied - 1;
    std::int64_t frames = std::min<std::int64_t>(played.Frames() - from, 4LL * track.rate);
    measure::SpeedFit fit = measure::FitSpeed(played, from, frames, track,
                                              static_cast<double>(resumeAt + copied - 1), 0.45, 2.05);
    Row("speed", Format("%.6f (step %d / 16384)", expected, step),
        fit.ok ? Format("%.6f (fit of %.1f s)", fit.speed, played.Ms(frames) / 1000) : "no fit",
        fit.ok ? Within(std::fabs(fit.speed / expected - 1) <= 1e-5) : "OFF");
    Note(Format("1 + pitch/10000 = %.4f; tolerance 1e-5", 1 + o.pitch / 10000.0));
    Note(Format("the knob moved at %.3f s of the recording, %.3f s of the track",
                played.Ms(from) / 1000, track.Ms(resumeAt + copied - 1) / 1000));
    if (o.demoTrack && frames > track.rate / 2) {
      std::int64_t window = std::min<std::int64_t>(frames - track.rate / 10, track.rate);
      double hz = measure::ToneFrequency(played, 0, from + track.rate / 10, window, 400, 500);
      double want = measure::kDemoToneHz * expected;
      Row("tone", Format("%.3f Hz (440 x speed)", want), Format("%.3f Hz", hz),
          Within(std::fabs(hz / want - 1) <= 1e-5));
    }
  }
  std::printf("\n");
  return failures > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "track") == 0) {
    if (!measure::WriteWav(argv[2], measure::DemoTrack(44100))) {
      std::fprintf(stderr, "measure: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "info") == 0) return Info(argv[2]);
  if (argc >= 2 && std::strcmp(argv[1], "report") == 0) {
    Options o;
    for (int i = 2; i < argc; ++i) {
      std::string a = argv[i];
      auto value = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
      if (a == "--track") o.track = value();
      else if (a == "--played") o.played = value();
      else if (a == "--events") o.events = value();
      else if (a == "--companion") o.companion = value();
      else if (a == "--pitch") o.pitch = std::atoi(value().c_str());
      else if (a == "--tap-ms") o.tapMs = std::atof(value().c_str());
      else if (a == "--demo-track") o.demoTrack = true;
      else {
        std::fprintf(stderr, "measure: unknown option %s\n", a.c_str());
        return 2;
      }
    }
    if (o.track.empty() || o.played.empty() || o.events.empty()) {
      std::fprintf(stderr, "measure: report needs --track, --played and --events\n");
      return 2;
    }
    return Report(o);
  }
  std::fprintf(stderr,
               "usage: measure track OUT.wav | info TRACK.wav |\n"
               "       report --track T --played P --events E --companion C --pitch P"
               " [--tap-ms MS] [--demo-track]\n");
  return 2;
}

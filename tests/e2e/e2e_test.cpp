// End to end: the stand-in player hosts the real dsp_veloriant.dll under
// Wine on a virtual display, its script drives the docked panel as a user
// would, and the companion tool runs beside it as a second process. What
// the player played (its recording), what it was asked (its log) and what
// the companion heard are held against what the panel's controls promise.
// Each suite is one player run (its own ctest entry), checked by a few tests.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "events.h"
#include "link/messages.h"
#include "measure.h"
#include "oracle.h"
#include "recording.h"
#include "session.h"
#include "text_lines.h"

namespace {

using e2e::PlayerRun;
using e2e::PlayerSetup;
using measure::Wav;

constexpr int kRate = 44100;
// One host block in milliseconds (13.06 ms), the grain of the host's time:
// the output time it reports counts the block being processed as decoded.
constexpr double kBlockMs = measure::kBlockFrames * 1000.0 / kRate;

const std::string& Text(const PlayerRun& run, long i) {
  static const std::string none;
  return i >= 0 && i < static_cast<long>(run.events.size()) ? run.events[static_cast<size_t>(i)].text : none;
}
long Stamp(const PlayerRun& run, long i) {
  return i >= 0 && i < static_cast<long>(run.events.size()) ? run.events[static_cast<size_t>(i)].t : -1;
}
long Find(const PlayerRun& run, const std::string& part, long from = 0) {
  return from < 0 ? -1 : measure::FindEvent(run.events, part, from);
}

Wav Stereo() {
  Wav w;
  w.rate = kRate;
  w.channels = 2;
  return w;
}

void Save(const std::string& folder, const std::string& name, const Wav& w) {
  ASSERT_TRUE(measure::WriteWav(e2e::InFolder(folder, name), w)) << name;
}

// What the cue worker asked the host after a Cue! click (the event at
// `from`): its seek, its resume, its polls of the output time, its pause
// once past the cue point, the volume it restored; and whether the
// script's wait then found the host paused.
struct CueRun {
  long jump = -1, resume = -1, lastPoll = -1, park = -1, volume = -1;
  long target = 0, parkedAt = 0;
  // How far the output time moved between the last two polls (a block
  // when the worker runs unhindered), and how long the pause came after
  // the last: what a busy machine adds to where the host stops.
  long pollStepMs = 0, pauseLateMs = 0;
  bool paused = false;
};
CueRun ReadCue(const PlayerRun& run, long from) {
  CueRun c;
  c.jump = Find(run, "JUMPTOTIME", from);
  c.resume = Find(run, "CMD 40046 PAUSE from=other", c.jump);
  c.park = Find(run, "CMD 40046 PAUSE from=other", c.resume < 0 ? -1 : c.resume + 1);
  for (long i = c.resume; i >= 0 && i < c.park; ++i)
    if (Text(run, i).find("GETOUTPUTTIME w=0 from=other") != std::string::npos) {
      if (c.lastPoll >= 0) c.pollStepMs = measure::AnswerOf(Text(run, i)) - measure::AnswerOf(Text(run, c.lastPoll));
      c.lastPoll = i;
    }
  c.volume = Find(run, "SETVOLUME w=255 from=other", c.park);
  long wait = Find(run, "RESULT wait_state 3", c.park);
  c.paused = wait >= 0 && Text(run, wait).find("-> ok") != std::string::npos;
  c.target = measure::WParamOf(Text(run, c.jump));
  c.parkedAt = measure::AnswerOf(Text(run, c.lastPoll));
  c.pauseLateMs = c.park >= 0 && c.lastPoll >= 0 ? Stamp(run, c.park) - Stamp(run, c.lastPoll) : 0;
  return c;
}

// ---- speed -------------------------------------------------------------------

// A tone in each channel (997 Hz left, 1499 Hz right), 1570 whole blocks
// (20.5 s) long: every block is full, and at +99.99 % a play still lasts
// over ten seconds.
constexpr int kSpeedBlocks = 1570;
constexpr double kToneHz[2] = {997.0, 1499.0};

// The pitches played, each set while the host is stopped: the fine buttons
// move the pitch by one hundredth of a per cent near normal speed, the knob
// dragged past its ends reaches the ends of the range.
struct Segment {
  const char* how;
  std::string script;  // the lines that set it
  std::int32_t pitch;
};
std::string Clicks(int id, int times) {
  std::string lines;
  for (int i = 0; i < times; ++i) lines += "click " + std::to_string(id) + "\n";
  return lines;
}
constexpr int kIdReset = 122, kIdFineDown = 127, kIdFineUp = 128;
const std::vector<Segment>& Segments() {
  static const std::vector<Segment> segments = {
      {"normal speed", "", 0},
      {"knob 10 pixels up", "drag 15 58 15 48\n", measure::PitchForKnob(48)},
      {"reset, then >", Clicks(kIdReset, 1) + Clicks(kIdFineUp, 1), 1},
      {"16 more >", Clicks(kIdFineUp, 16), 17},
      {"83 more >", Clicks(kIdFineUp, 83), 100},
      {"reset, then 5 <", Clicks(kIdReset, 1) + Clicks(kIdFineDown, 5), -5},
      {"knob dragged past the bottom", "drag 15 58 15 300\n", -5000},
      // The knob is grabbed where it is drawn: after the panel has repainted.
      {"reset, knob dragged past the top", Clicks(kIdReset, 1) + "wait 100\ndrag 15 58 15 -300\n", 9999},
  };
  return segments;
}

struct SpeedRun {
  PlayerRun run;
  Wav track;
};

// One unpaced run: the track played to its end once per segment, the knob
// moved (while stopped) before each but the first.
const SpeedRun& Speeds() {
  static const SpeedRun result = [] {
    SpeedRun r;
    const std::string folder = e2e::TestFolder("Speed");
    r.track = Stereo();
    for (int i = 0; i < kSpeedBlocks * measure::kBlockFrames; ++i)
      for (int c = 0; c < 2; ++c)
        r.track.samples.push_back(static_cast<std::int16_t>(
            std::lround((c ? 8000 : 12000) * std::cos(2 * 3.14159265358979 * kToneHz[c] * i / kRate))));
    Save(folder, "tones.wav", r.track);
    std::string script;
    for (const Segment& s : Segments()) {
      // The step follows the pitch at the panel's next 25 ms tick.
      if (!s.script.empty()) script += s.script + "wait 100\n";
      script += "play\nwait_state 0 60000\n";
    }
    script += "quit\n";
    PlayerSetup setup;
    setup.script = script;
    setup.tracks = {"tones.wav"};
    setup.fast = true;
    r.run = e2e::RunPlayer(folder, setup);
    return r;
  }();
  return result;
}

// The first play after Init: frames 0 and 1 are the carried frames (none
// yet: 0), frame k >= 2 is track frame k - 2, and the first 512 frames are
// faded in, frame k scaled by k / 512 with the shift rounding down.
TEST(Speed, NormalSpeedIsTheTrackTwoFramesLateFadedInAfterInit) {
  const SpeedRun& s = Speeds();
  ASSERT_EQ(s.run.exitCode, 0) << s.run.folder;
  ASSERT_TRUE(s.run.recorded);
  const Wav& in = s.track;
  const Wav& out = s.run.played;
  ASSERT_GE(out.Frames(), in.Frames());
  long mismatches = 0;
  std::string first;
  for (std::int64_t k = 0; k < in.Frames(); ++k) {
    for (int c = 0; c < 2; ++c) {
      int want = k < 2 ? 0 : in.At(k - 2, c);
      if (k < 512) want = (want * static_cast<int>(k)) >> 9;
      if (out.At(k, c) != want && mismatches++ == 0)
        first = "frame " + std::to_string(k) + " channel " + std::to_string(c) + ": " +
                std::to_string(out.At(k, c)) + ", not " + std::to_string(want);
    }
  }
  EXPECT_EQ(mismatches, 0) << first;
}

// Each later play, at its pitch, plays the track at step / 16384: its length
// is what the oracle gives for the whole track from the read position the
// play before carried, and its tones come out raised by exactly that.
// Measured over ten seconds (clear of the play's first 0.1 s) within 1e-5,
// ten times what the estimate reads a tone to (tools/measure's tests),
// while the step's own unit is 6e-5 of speed and a whole frame per block
// (the count a read position that started again at every block would
// round to) is 0.17 %.
TEST(Speed, EachPitchPlaysAtTheSpeedItsStepGives) {
  const SpeedRun& s = Speeds();
  ASSERT_EQ(s.run.exitCode, 0) << s.run.folder;
  const Wav& out = s.run.played;
  std::int64_t at = 0;
  std::int32_t carry = 0;
  for (const Segment& seg : Segments()) {
    const std::int32_t step = measure::StepForPitch(seg.pitch);
    const std::int64_t length =
        measure::FramesOut(std::int64_t{kSpeedBlocks} * measure::kBlockFrames, step, carry, &carry);
    ASSERT_LE(at + length, out.Frames()) << seg.how << ": the recording ends early";
    if (seg.pitch != 0) {
      const double speed = step / 16384.0;
      for (int c = 0; c < 2; ++c) {
        const double want = kToneHz[c] * speed;
        double hz = measure::ToneFrequency(out, c, at + kRate / 10, 10 * kRate, want * 0.995, want * 1.005);
        EXPECT_NEAR(hz / want, 1.0, 1e-5)
            << seg.how << " (pitch " << seg.pitch << ", step " << step << ") channel " << c << ": "
            << hz << " Hz";
      }
    }
    at += length;
  }
  EXPECT_EQ(at, out.Frames()) << "the plays' lengths do not add up to the recording";
}

// ---- auto-cue and Cue! -------------------------------------------------------

// 3.000 s of digital silence, then noise whose first frame is at full
// amplitude: the first sound is frame 132300 exactly. The noise holds no
// 0 sample and never repeats, so a muted frame shows as 0 and a played
// stretch is found in the track at one place.
constexpr double kLeadInMs = 3000;

struct CueSession {
  PlayerRun run;
  Wav track;
  long onsetCue = 0;  // the output time the onset handler read
  long markedCue = 0; // the output time M+ read
  CueRun first, second;
};

const CueSession& Cues() {
  static const CueSession result = [] {
    CueSession s;
    const std::string folder = e2e::TestFolder("AutoCueAndCue");
    s.track = Stereo();
    measure::AppendSilence(&s.track, static_cast<std::int64_t>(kLeadInMs * kRate / 1000));
    measure::AppendNoise(&s.track, 4 * kRate, 8000, 7);
    Save(folder, "lead-in.wav", s.track);
    PlayerSetup setup;
    setup.tracks = {"lead-in.wav"};
    setup.script =
        "# auto-cue on a stopped host\n"
        "click 140\n"
        "wait_state 3 10000\n"
        "# the auto-cue ends with the volume back\n"
        "wait_volume 255 10000\n"
        "# Cue!: parks on the auto-cue's point after a muted run-up over the silence\n"
        "click 134\n"
        "wait_volume 0 10000\n"
        "wait_state 1 10000\n"
        "wait_state 3 10000\n"
        "wait_volume 255 10000\n"
        "# play on for a second, pause there and mark it (M+ is enabled while paused)\n"
        "click 142\n"
        "wait 1000\n"
        "click 142\n"
        "wait 100\n"
        "click 133\n"
        "# Cue! again: this run-up is over sound\n"
        "click 134\n"
        "wait_volume 0 10000\n"
        "wait_state 1 10000\n"
        "wait_state 3 10000\n"
        "wait_volume 255 10000\n"
        "click 142\n"
        "wait 300\n"
        "quit\n";
    s.run = e2e::RunPlayer(folder, setup);
    const PlayerRun& r = s.run;
    long play = Find(r, "CMD 40045 PLAY", Find(r, "SCRIPT click 140"));
    s.onsetCue = measure::AnswerOf(Text(r, Find(r, "GETOUTPUTTIME w=0 from=other", play)));
    long cue1 = Find(r, "SCRIPT click 134");
    long mark = Find(r, "SCRIPT click 133");
    s.markedCue = measure::AnswerOf(Text(r, Find(r, "GETOUTPUTTIME w=0 from=UI", mark)));
    s.first = ReadCue(r, cue1);
    s.second = ReadCue(r, Find(r, "SCRIPT click 134", mark));
    return s;
  }();
  return result;
}

// The cue point is the output time at the trigger: the end of the block
// holding the first sound, less the few silent frames not yet played, so
// within one block of the onset.
TEST(AutoCue, RecordsTheOnsetWithinOneBlockAndRestoresTheVolume) {
  const CueSession& s = Cues();
  const PlayerRun& r = s.run;
  ASSERT_EQ(r.exitCode, 0) << r.folder;
  EXPECT_NEAR(s.onsetCue, kLeadInMs, kBlockMs);
  long ac = Find(r, "SCRIPT click 140");
  long mute = Find(r, "SETVOLUME w=0", ac);
  long play = Find(r, "CMD 40045 PLAY", ac);
  long pause = Find(r, "CMD 40046 PAUSE from=other", play);
  long full = Find(r, "SETVOLUME w=255 from=other", pause);
  EXPECT_TRUE(mute >= 0 && mute < play) << "muted before the restart";
  EXPECT_GE(pause, 0) << "the onset paused the host";
  EXPECT_GE(full, 0) << "the volume came back after the pause";
}

// Three seconds of silence are decoded at one silent frame per block, far
// faster than they play: tens of milliseconds here. The bound, a third of
// real time, leaves room for a loaded machine under Wine and still fails a
// host that played the silence.
TEST(AutoCue, FindsTheOnsetFarFasterThanRealTime) {
  const PlayerRun& r = Cues().run;
  long play = Find(r, "CMD 40045 PLAY", Find(r, "SCRIPT click 140"));
  long pause = Find(r, "CMD 40046 PAUSE from=other", play);
  ASSERT_GE(pause, 0);
  EXPECT_LT(Stamp(r, pause) - Stamp(r, play), 1000) << "from Play to the pause on the onset";
}

// Cue! seeks 500 ms before the cue point, resumes, and pauses at the first
// output time at least 5 ms past it. That output time may read up to a
// block ahead of what was played (a poll that meets the playback thread
// inside a block counts it), so the played position where the recording
// goes on is within a block of cue + 5, give or take a millisecond for the
// host's whole-millisecond time and one for the pause's latency (on a busy
// machine, the time the log shows from the last poll to the pause; and the
// last poll then lies up to one poll's step past it). From
// there the recording is the track exactly: the volume is back at full.
TEST(Cue, ParksPausedOnTheCuePointAndPlaysOnAtFullVolume) {
  const CueSession& s = Cues();
  const PlayerRun& r = s.run;
  ASSERT_EQ(r.exitCode, 0) << r.folder;
  ASSERT_TRUE(r.recorded);
  const CueRun& c = s.first;
  ASSERT_GE(c.park, 0) << "the worker never paused";
  EXPECT_EQ(c.target, s.onsetCue - 500) << "Cue! seeks to the auto-cue's point less 500 ms";
  EXPECT_TRUE(c.paused);
  EXPECT_GE(c.parkedAt, s.onsetCue + 5);
  EXPECT_LE(c.parkedAt, s.onsetCue + 5 + std::max<double>(kBlockMs, c.pollStepMs));
  EXPECT_GE(c.volume, 0) << "volume 255 after the park";

  // Everything before the first play-on is silent (muted, or the track's silence).
  std::int64_t k1 = measure::FirstAbove(r.played, 0);
  ASSERT_GE(k1, 0) << "the recording is silent";
  std::int64_t s1 = measure::Locate(r.played, k1, 64, s.track, 0, s.track.Frames());
  ASSERT_GE(s1, 0) << "what played on is not the track";
  EXPECT_NEAR(s.track.Ms(s1), s.onsetCue + 5, kBlockMs + 2 + c.pauseLateMs);
  // The second played on one second (less the scheduling of the pause).
  EXPECT_GE(r.played.Ms(measure::MatchRun(r.played, k1, s.track, s1)), 900);
}

// The second Cue! starts its run-up over the noise: every frame from the
// seek's target to the park is played at volume 0, so the recording holds
// a stretch of 0 exactly as long as what was played (the two carried
// frames first), and goes on, exact again, where the host was parked.
TEST(Cue, RunUpOverSoundIsPlayedMuted) {
  const CueSession& s = Cues();
  const PlayerRun& r = s.run;
  ASSERT_EQ(r.exitCode, 0) << r.folder;
  const CueRun& c = s.second;
  ASSERT_GE(c.park, 0) << "the worker never paused";
  EXPECT_EQ(c.target, s.markedCue - 500);
  EXPECT_TRUE(c.paused);
  EXPECT_GE(c.volume, 0);

  std::int64_t k1 = measure::FirstAbove(r.played, 0);
  std::int64_t s1 = measure::Locate(r.played, k1, 64, s.track, 0, s.track.Frames());
  ASSERT_GE(s1, 0);
  std::int64_t k2 = k1 + measure::MatchRun(r.played, k1, s.track, s1);
  std::int64_t zeros = measure::ZeroRun(r.played, k2);
  std::int64_t k3 = k2 + zeros;
  std::int64_t s3 = measure::Locate(r.played, k3, 64, s.track, 0, s.track.Frames());
  ASSERT_GE(s3, 0) << "what played on after the second Cue! is not the track";
  EXPECT_EQ(zeros, s3 - s.track.FrameAt(c.target) + 2) << "frames of the run-up not played as 0";
  EXPECT_NEAR(s.track.Ms(s3), s.markedCue + 5, kBlockMs + 2 + c.pauseLateMs);
  EXPECT_GE(r.played.Ms(measure::MatchRun(r.played, k3, s.track, s3)), 250) << "full volume after";
}

// ---- the companion -----------------------------------------------------------

// Half a second of silence, then a 1 kHz tone at 10000.
constexpr int kToneAmplitude = 10000;

struct CompanionSession {
  PlayerRun run;
  int companionExit = -1;
  std::vector<std::string> log;
  std::string trackPath;
};

const CompanionSession& WithCompanion() {
  static const CompanionSession result = [] {
    CompanionSession s;
    const std::string folder = e2e::TestFolder("Companion");
    Wav track = Stereo();
    measure::AppendSilence(&track, kRate / 2);
    measure::AppendTone(&track, 6 * kRate, 1000, kToneAmplitude);
    Save(folder, "tone.wav", track);
    s.trackPath = e2e::InFolder(folder, "tone.wav");
    // The companion waits for the panel, then 1.5 s more (the player's
    // script has set the pitch by then and the tone is playing), and makes
    // its requests; its auto-cue restarts the track and pauses it on the
    // tone, which ends the player's wait.
    e2e::Process companion(e2e::CompanionCommand(
        folder,
        "--wait-panel 20000 \"wait 1500\" ping level \"setbpm1 12800\" \"setbpm2 12000\" "
        "\"getbpm 1\" \"getbpm 2\" track autocue \"waitfor autocue-done 5000\" --stay 2000"));
    PlayerSetup setup;
    setup.tracks = {"tone.wav"};
    setup.script =
        "drag 15 58 15 48\n"
        "play\n"
        "wait_state 3 20000\n"
        "# the panel asks the companion for BPM 1\n"
        "rclick 138\n"
        "wait 500\n"
        "quit\n";
    s.run = e2e::RunPlayer(folder, setup);
    s.companionExit = companion.Finish(30000);
    s.log = support::ReadLines(e2e::InFolder(folder, "companion.log"));
    return s;
  }();
  return result;
}

long LineWith(const std::vector<std::string>& lines, const std::string& part, long from = 0) {
  for (long i = std::max(0L, from); i < static_cast<long>(lines.size()); ++i)
    if (lines[static_cast<size_t>(i)].find(part) != std::string::npos) return i;
  return -1;
}

// As the companion's log writes a name: backslashes and quotes escaped.
std::string Escaped(const std::string& name) {
  std::string out;
  for (char ch : name) {
    if (ch == '\\' || ch == '"') out += '\\';
    out += ch;
  }
  return out;
}

TEST(Companion, ExchangesLevelTempoTrackPitchAndAutoCueWithThePlugin) {
  const CompanionSession& s = WithCompanion();
  ASSERT_EQ(s.run.exitCode, 0) << s.run.folder;
  ASSERT_EQ(s.companionExit, 0) << s.run.folder << "\\companion.log";
  const auto& log = s.log;
  auto has = [&](const std::string& part) { return LineWith(log, part) >= 0; };
  EXPECT_TRUE(has("result ping 100"));

  // The meter holds the loudest sample seen and loses 3 % a block; the
  // tone's peaks come every millisecond, so it reads within 3 % under them.
  long levelLine = LineWith(log, "recv level ");
  ASSERT_GE(levelLine, 0) << "no level came back";
  long level = measure::NumberAfter(log[static_cast<size_t>(levelLine)], "recv level ");
  EXPECT_GE(level, kToneAmplitude * 97 / 100);
  EXPECT_LE(level, kToneAmplitude);

  // Codes are tempo x 100; the counters keep 128.01 and 120.01 and answer
  // with the truncated product.
  EXPECT_TRUE(has("recv bpm deck=1 code=12800 "));
  EXPECT_TRUE(has("recv bpm deck=2 code=12000 "));

  // The name is the playlist entry, each character followed by the pitch
  // the knob set (+3.00 %).
  char track[512];
  std::snprintf(track, sizeof track, "recv track \"%s\" chars=%d pitches=%d pitch=300",
                Escaped(s.trackPath).c_str(), static_cast<int>(s.trackPath.size()),
                static_cast<int>(s.trackPath.size()));
  EXPECT_TRUE(has(track)) << track;

  EXPECT_GT(LineWith(log, "recv autocue-done"), LineWith(log, "send autocue"));

  // The right click's request names the panel the companion found.
  long panel = LineWith(log, "panel 0x");
  ASSERT_GE(panel, 0);
  std::string handle = log[static_cast<size_t>(panel)].substr(6);
  EXPECT_TRUE(has("recv ask-bpm1 panel=" + handle + " deck=1")) << handle;
}

// The companion's auto-cue is the panel's: the track restarts and parks on
// its first sound, at 500 ms, within one block.
TEST(Companion, AutoCueFromTheCompanionParksOnTheFirstSound) {
  const PlayerRun& r = WithCompanion().run;
  long play = Find(r, "CMD 40045 PLAY");
  long read = Find(r, "GETOUTPUTTIME w=0 from=other", play);
  ASSERT_GE(read, 0);
  EXPECT_NEAR(measure::AnswerOf(Text(r, read)), 500, kBlockMs);
  EXPECT_GE(Find(r, "CMD 40046 PAUSE from=other", play), 0);
}

// ---- Quit and Init -----------------------------------------------------------

struct RestartSession {
  PlayerRun run;
  std::vector<std::string> log;
  std::string settings;
  bool sawPanel = false;
  RECT panel = {}, host = {};
};

const RestartSession& Restarted() {
  static const RestartSession result = [] {
    RestartSession s;
    const std::string folder = e2e::TestFolder("QuitAndInit");
    Wav track = Stereo();
    measure::AppendNoise(&track, 6 * kRate, 8000, 11);
    Save(folder, "noise.wav", track);
    // A companion that only listens: the script's link requests make the
    // panel send it the track with the pitch, and both tempos.
    e2e::Process companion(e2e::CompanionCommand(folder, "--stay 60000"));
    const std::string companionLog = e2e::InFolder(folder, "companion.log");
    if (!e2e::WaitForLine(companionLog, "companion 0x", 20000, &companion))
      ADD_FAILURE() << "the companion did not start";
    const std::string asks = "link 1398 0 0\nlink 1399 0 1\nlink 1399 0 2\n";
    PlayerSetup setup;
    setup.tracks = {"noise.wav"};
    setup.script =
        "play\n"
        "wait 1000\n"
        "# the first pause sets the cue point; store it as the second point,\n"
        "# then nudge the cue point 50 ms on\n"
        "click 142\n"
        "wait 100\n"
        "click 135\n"
        "click 141\n"
        "wait 300\n"
        "wait_state 3 5000\n"
        "drag 15 58 15 48\n"
        "link 1200 12800 0\n"
        "link 1198 12000 0\n"
        "dblclick 145\n"
        "wait 100\n" +
        asks +
        "plugin_quit\n"
        "plugin_init\n"
        "log reopened\n"
        "wait 1000\n" +
        asks +
        "click 134\n"
        "wait 300\n"
        "wait_state 3 5000\n"
        "click 136\n"
        "wait 300\n"
        "wait_state 3 5000\n"
        "quit\n";
    setup.whileRunning = [&s](const std::string& events, e2e::Process& player) {
      if (!e2e::WaitForLine(events, "LOG reopened", 30000, &player)) return;
      HWND panel = FindWindowA(nullptr, veloriant::link::kPanelTitle);
      if (panel == nullptr) return;
      HWND host = reinterpret_cast<HWND>(GetWindowLongPtrA(panel, GWLP_USERDATA));
      s.sawPanel = GetWindowRect(panel, &s.panel) && GetWindowRect(host, &s.host);
    };
    s.run = e2e::RunPlayer(folder, setup);
    companion.End();
    s.log = support::ReadLines(companionLog);
    for (const std::string& l : support::ReadLines(e2e::InFolder(folder, "plugin.ini"))) s.settings += l + "\n";
    return s;
  }();
  return result;
}

// The pitch and the two tempos reach the companion the same before the
// Quit and after the Init.
TEST(QuitAndInit, KeepsThePitchAndTheTempos) {
  const RestartSession& s = Restarted();
  ASSERT_EQ(s.run.exitCode, 0) << s.run.folder;
  ASSERT_GE(Find(s.run, "PLUGIN Init", Find(s.run, "SCRIPT plugin_init")), 0);
  std::vector<std::string> heard;
  for (const std::string& l : s.log) {
    if (l.compare(0, 11, "recv track ") == 0) heard.push_back(l.substr(l.find(" pitch=")));
    if (l.compare(0, 9, "recv bpm ") == 0) heard.push_back(l.substr(9, l.find(" tempo=") - 9));
  }
  const std::vector<std::string> once = {" pitch=300", "deck=1 code=12800", "deck=2 code=12000"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(heard, twice);
}

// The first pause set the cue point at the output time X, M2=M stored it,
// N> moved the cue point to X + 50. After the Init, Cue! seeks to the kept
// cue point less 500 ms, and M-M2 mirrors it about the kept second point.
TEST(QuitAndInit, KeepsBothCuePoints) {
  const PlayerRun& r = Restarted().run;
  ASSERT_EQ(r.exitCode, 0) << r.folder;
  long x = measure::AnswerOf(Text(r, Find(r, "GETOUTPUTTIME w=0 from=UI", Find(r, "SCRIPT click 142"))));
  ASSERT_GT(x, 500);
  EXPECT_EQ(measure::WParamOf(Text(r, Find(r, "JUMPTOTIME", Find(r, "SCRIPT click 141")))), x + 50 - 500);
  long init = Find(r, "SCRIPT plugin_init");
  ASSERT_GE(init, 0);
  EXPECT_EQ(measure::WParamOf(Text(r, Find(r, "JUMPTOTIME", Find(r, "SCRIPT click 134", init)))), x + 50 - 500);
  EXPECT_EQ(measure::WParamOf(Text(r, Find(r, "JUMPTOTIME", Find(r, "SCRIPT click 136", init)))),
            2 * x - (x + 50) - 500);
}

// Folded before the Quit, the panel reopens folded (275 x 14 under the
// host window), and the setting says so.
TEST(QuitAndInit, ReopensInTheSavedWindowShadeState) {
  const RestartSession& s = Restarted();
  ASSERT_TRUE(s.sawPanel) << "no panel after the Init";
  EXPECT_EQ(s.panel.right - s.panel.left, 275);
  EXPECT_EQ(s.panel.bottom - s.panel.top, 14);
  EXPECT_EQ(s.panel.left, s.host.left);
  EXPECT_EQ(s.panel.top, s.host.bottom);
  EXPECT_NE(s.settings.find("WindowShade=1"), std::string::npos) << s.settings;
}

// ---- unloading ---------------------------------------------------------------

// The cue worker is running (waiting to resume the host) when the plug-in
// is stopped and unloaded; it pins the module until it has ended, so it
// finishes its sequence after the host has let the module go, and the
// player goes on and exits cleanly. Its sequence takes over 600 ms (a 100 ms wait, the
// 505 ms run-up), and the unload follows the click at once, so the park
// comes after the unload.
TEST(Unload, RightAfterACueDoesNotCrashThePlayer) {
  const std::string folder = e2e::TestFolder("Unload");
  Wav track = Stereo();
  measure::AppendNoise(&track, 4 * kRate, 8000, 13);
  Save(folder, "noise.wav", track);
  PlayerSetup setup;
  setup.tracks = {"noise.wav"};
  setup.script =
      "play\n"
      "wait 500\n"
      "click 142\n"
      "click 134\n"
      "plugin_quit\n"
      "plugin_unload\n"
      "# the worker's run-up, muted, and its last step, the volume back\n"
      "wait_volume 0 10000\n"
      "wait_volume 255 10000\n"
      "quit\n";
  PlayerRun r = e2e::RunPlayer(folder, setup);
  ASSERT_EQ(r.exitCode, 0) << folder;
  EXPECT_EQ(Text(r, static_cast<long>(r.events.size()) - 1), "EXIT 0");
  long unload = Find(r, "PLUGIN unload");
  ASSERT_GE(unload, 0);
  CueRun c = ReadCue(r, Find(r, "SCRIPT click 134"));
  EXPECT_GT(c.park, unload) << "the worker paused the host after the unload";
  EXPECT_GT(c.volume, c.park) << "the worker restored the volume, its last step";
}

}  // namespace

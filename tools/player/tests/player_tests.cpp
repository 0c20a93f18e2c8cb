// Runs the stand-in player on generated tracks with the test DSP and checks
// what it played (its recording), what it answered (its event log and the
// DSP's record) and that it never hangs. Each run is a separate player
// process; the driver, the player and testdsp.dll sit in one directory.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audiofile/audio_file.h"
#include "text_lines.h"

namespace {

// Longer than any run here takes by far; a player still running then is
// hung (a deadlock is the fault these tests look for) and is killed.
constexpr DWORD kHangGuardMs = 60000;
constexpr int kBlock = 576;

// Messages of the test DSP's panel (see testdsp.cpp).
constexpr int kForwardIpc = 0x8000 + 0x100;
constexpr int kForwardCommand = 0x8000 + 0x101;
constexpr int kQueryPushed = 0x8000 + 0x102;

struct Wav {
  int rate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;
  long long Frames() const { return channels ? static_cast<long long>(samples.size()) / channels : 0; }
};

std::string ExeDir() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s = path;
  return s.substr(0, s.find_last_of('\\'));
}

std::string TestDir(const std::string& suffix = "") {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name() + suffix;
  std::replace(name.begin(), name.end(), '/', '_');
  std::string base = ExeDir() + "\\player-test-out";
  CreateDirectoryA(base.c_str(), nullptr);
  std::string dir = base + "\\" + name;
  CreateDirectoryA(dir.c_str(), nullptr);
  for (const char* f : {"played.wav", "events.log", "dsp.log", "script.txt"})
    DeleteFileA((dir + "\\" + f).c_str());
  return dir;
}

void WriteWav(const std::string& path, const Wav& w) {
  audiofile::WavWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Create(path, w.rate, w.channels, &error)) << path << ": " << error;
  ASSERT_TRUE(writer.Append(w.samples.data(), w.Frames()));
}

std::uint32_t Get(const std::string& b, size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

// Reads the recording strictly: the canonical 44-byte header of 16-bit PCM
// whose sizes agree with the file's length.
::testing::AssertionResult ReadWav(const std::string& path, Wav* w) {
  std::ifstream in(path, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 44) return ::testing::AssertionFailure() << path << " is missing or short";
  if (b.compare(0, 4, "RIFF") || b.compare(8, 8, "WAVEfmt ") || b.compare(36, 4, "data"))
    return ::testing::AssertionFailure() << path << ": not a canonical WAV header";
  if (Get(b, 4, 4) != b.size() - 8 || Get(b, 40, 4) != b.size() - 44)
    return ::testing::AssertionFailure() << path << ": sizes in the header disagree with the file";
  if (Get(b, 16, 4) != 16 || Get(b, 20, 2) != 1 || Get(b, 34, 2) != 16)
    return ::testing::AssertionFailure() << path << ": not 16-bit PCM";
  w->channels = static_cast<int>(Get(b, 22, 2));
  w->rate = static_cast<int>(Get(b, 24, 4));
  if (Get(b, 28, 4) != static_cast<std::uint32_t>(w->rate * w->channels * 2) ||
      Get(b, 32, 2) != static_cast<std::uint32_t>(w->channels * 2))
    return ::testing::AssertionFailure() << path << ": inconsistent rates";
  w->samples.resize((b.size() - 44) / 2);
  for (size_t i = 0; i < w->samples.size(); ++i)
    w->samples[i] = static_cast<std::int16_t>(Get(b, 44 + 2 * i, 2));
  return ::testing::AssertionSuccess();
}

// Noise that never repeats a block and is never silent, so a dropped,
// repeated or muted frame cannot pass for the right one.
Wav Noise(int rate, int channels, long long frames, std::uint32_t seed) {
  Wav w{rate, channels, {}};
  w.samples.resize(static_cast<size_t>(frames * channels));
  for (auto& s : w.samples) {
    seed = seed * 1664525u + 1013904223u;
    int v = static_cast<int>((seed >> 16) % 40001) - 20000;
    s = static_cast<std::int16_t>(v == 0 ? 1 : v);
  }
  return w;
}


// The text of a log line after its "t=<ms> " stamp.
std::string Body(const std::string& line) {
  size_t space = line.find(' ');
  return space == std::string::npos ? line : line.substr(space + 1);
}

int Count(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(part) != std::string::npos;
  }));
}

struct Outcome {
  int exitCode = -1;
  std::string dir;
  std::vector<std::string> events;  // the player's log, stamps removed
  std::vector<std::string> dsp;     // the test DSP's record
  Wav played;
  bool haveRecording = false;
};

struct RunSetup {
  std::string dspMode = "pass";
  std::string script;
  std::vector<std::string> files;  // names inside the test directory
  bool fast = true;
  bool record = true;
};

Outcome RunPlayer(const std::string& dir, const RunSetup& setup) {
  Outcome run;
  run.dir = dir;
  std::ofstream(dir + "\\script.txt") << setup.script;
  SetEnvironmentVariableA("TESTDSP_MODE", setup.dspMode.c_str());
  SetEnvironmentVariableA("TESTDSP_LOG", (dir + "\\dsp.log").c_str());
  std::string exe = ExeDir() + "\\player.exe";
  std::string command = "\"" + exe + "\" --plugin \"" + ExeDir() + "\\testdsp.dll\" --script \"" +
                        dir + "\\script.txt\" --log \"" + dir + "\\events.log\"";
  if (setup.record) command += " --out \"" + dir + "\\played.wav\"";
  if (setup.fast) command += " --fast";
  for (const std::string& f : setup.files) command += " \"" + dir + "\\" + f + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  if (!CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "cannot start " << exe;
    return run;
  }
  if (WaitForSingleObject(process.hProcess, kHangGuardMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, INFINITE);
    ADD_FAILURE() << "the player hung; see " << dir;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  run.exitCode = static_cast<int>(code);
  for (const std::string& l : support::ReadLines(dir + "\\events.log")) run.events.push_back(Body(l));
  run.dsp = support::ReadLines(dir + "\\dsp.log");
  if (setup.record) run.haveRecording = ReadWav(dir + "\\played.wav", &run.played);
  return run;
}

// The results the script's `link` actions logged, in order.
std::vector<long> LinkResults(const Outcome& run) {
  std::vector<long> results;
  for (const std::string& l : run.events)
    if (l.compare(0, 12, "RESULT link ") == 0) results.push_back(std::stol(l.substr(l.rfind("-> ") + 3)));
  return results;
}

std::string Link(int message, long long wParam, long long lParam) {
  return "link " + std::to_string(message) + " " + std::to_string(wParam) + " " +
         std::to_string(lParam) + "\n";
}

std::vector<std::int16_t> Frames(const Wav& w, long long from, long long to) {
  return std::vector<std::int16_t>(w.samples.begin() + from * w.channels,
                                   w.samples.begin() + to * w.channels);
}

void Append(std::vector<std::int16_t>* to, const std::vector<std::int16_t>& more) {
  to->insert(to->end(), more.begin(), more.end());
}

// What the player must record when every block of `in` comes back from the
// DSP in the given shape.
std::vector<std::int16_t> Shaped(const Wav& in, const std::string& shape) {
  std::vector<std::int16_t> out;
  int c = in.channels;
  for (long long start = 0; start < in.Frames(); start += kBlock) {
    long long n = std::min<long long>(kBlock, in.Frames() - start);
    for (long long j = 0; j < n; ++j) {
      const std::int16_t* frame = &in.samples[(start + j) * c];
      bool keep = shape == "pass" || shape == "double" || (shape == "half" && j % 2 == 0 && j / 2 < n / 2) ||
                  (shape == "one" && j == 0);
      int copies = shape == "double" ? 2 : 1;
      for (int k = 0; keep && k < copies; ++k) out.insert(out.end(), frame, frame + c);
    }
  }
  return out;
}

struct ShapeCase {
  const char* shape;
  int rate;
  int channels;
  long long frames;
};

class PlayerPlayback : public ::testing::TestWithParam<ShapeCase> {};

// The playback thread hands the DSP blocks of 576 frames (the last one
// shorter) in a buffer with room for twice that, and records exactly the
// frames it returns, whatever their count.
TEST_P(PlayerPlayback, RecordsTheFramesTheDspReturns) {
  const ShapeCase& c = GetParam();
  std::string dir = TestDir();
  Wav in = Noise(c.rate, c.channels, c.frames, 7u + c.rate);
  WriteWav(dir + "\\track.wav", in);
  RunSetup setup;
  setup.dspMode = c.shape;
  setup.script = "play\nwait_state 0 20000\n";
  setup.files = {"track.wav"};
  Outcome run = RunPlayer(dir, setup);

  EXPECT_EQ(run.exitCode, 0);
  ASSERT_TRUE(run.haveRecording);
  EXPECT_EQ(run.played.rate, c.rate);
  EXPECT_EQ(run.played.channels, c.channels);
  EXPECT_TRUE(run.played.samples == Shaped(in, c.shape))
      << "recorded " << run.played.Frames() << " frames";
  EXPECT_EQ(Count(run.events, "EOF entry=0"), 1);

  long long blocks = (c.frames + kBlock - 1) / kBlock;
  long long last = c.frames - (blocks - 1) * kBlock;
  std::string format = " bps=16 nch=" + std::to_string(c.channels) + " rate=" + std::to_string(c.rate) +
                       " started=1 ui=0";
  EXPECT_EQ(Count(run.dsp, "n=576" + format), last == kBlock ? blocks : blocks - 1);
  if (last != kBlock) {
    EXPECT_EQ(Count(run.dsp, "n=" + std::to_string(last) + format), 1);
  }
  EXPECT_EQ(Count(run.dsp, "B "), blocks);
  // Started before and stopped after, both on the interface thread, with
  // the main window 275 pixels wide and the module's own instance.
  ASSERT_GE(run.dsp.size(), 2u);
  EXPECT_EQ(run.dsp.front(), "INIT host=275x116 instance=1");
  EXPECT_EQ(run.dsp.back(), "QUIT ui=1");
}

INSTANTIATE_TEST_SUITE_P(Shapes, PlayerPlayback,
                         ::testing::Values(ShapeCase{"pass", 44100, 2, 2 * 44100 + 123},
                                           ShapeCase{"pass", 22050, 1, 20 * kBlock},
                                           ShapeCase{"half", 8000, 2, 8001},
                                           ShapeCase{"double", 11025, 1, 5000},
                                           ShapeCase{"one", 44100, 2, 30000}));

// MP3 and Ogg Vorbis tracks play through the audio file reader: the
// recording is the reader's decode of the file, frame for frame.
TEST(PlayerPlayback, PlaysCompressedTracksThroughTheReader) {
#ifndef AUDIOFILE_FIXTURES
  GTEST_SKIP() << "built without lame and vorbis-tools: no fixtures";
#else
  for (const char* name : {"cbr.mp3", "vorbis.ogg"}) {
    SCOPED_TRACE(name);
    const std::string dir = TestDir(name);
    const std::string track = dir + "\\" + name;
    ASSERT_TRUE(CopyFileA((std::string(AUDIOFILE_FIXTURES) + "/" + name).c_str(), track.c_str(), FALSE));
    audiofile::Reader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(track, &error)) << error;
    Wav expected{reader.info().sampleRate, reader.info().channels, {}};
    std::vector<std::int16_t> block(4096 * 2);
    std::int64_t n;
    while ((n = reader.ReadInt16(block.data(), 4096)) > 0)
      expected.samples.insert(expected.samples.end(), block.begin(), block.begin() + n * expected.channels);

    RunSetup setup;
    setup.script = "play\nwait_state 0 20000\n";
    setup.files = {name};
    Outcome run = RunPlayer(dir, setup);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_TRUE(run.haveRecording);
    EXPECT_EQ(run.played.rate, 44100);
    EXPECT_EQ(run.played.channels, 2);
    EXPECT_EQ(run.played.Frames(), 3 * 44100);
    EXPECT_TRUE(run.played.samples == expected.samples) << "recorded " << run.played.Frames() << " frames";
  }
#endif
}

// The requests a plug-in sends, through its panel on the interface thread
// and from inside ModifySamples, answered as the host answers them; the
// recording shows the seek, the mute and the restart from the top.
TEST(PlayerIpc, AnswersTheHostRequests) {
  std::string dir = TestDir();
  Wav a = Noise(44100, 2, 5 * 44100, 11u);
  Wav b = Noise(44100, 2, 44100, 12u);
  WriteWav(dir + "\\a.wav", a);
  WriteWav(dir + "\\b.wav", b);
  constexpr long kPauseBlock = 100;  // the DSP pauses from inside this call
  RunSetup setup;
  setup.dspMode = "pass,pauseat=" + std::to_string(kPauseBlock);
  setup.files = {"a.wav", "b.wav"};
  setup.script = Link(kForwardIpc, 0, 104) + Link(kForwardIpc, 0, 105) + Link(kForwardIpc, 0, 125) +
                Link(kForwardIpc, 0, 211) + Link(kForwardIpc, 1, 211) + Link(kForwardIpc, 2, 211) +
                Link(kForwardCommand, 40046, 0) +  // pause while stopped: nothing
                Link(kForwardIpc, 0, 104) +
                "play\nwait_state 3 10000\n" +
                Link(kForwardIpc, 0, 104) + Link(kForwardIpc, 0, 105) +
                Link(kForwardIpc, 3000, 106) +  // a paused host stays paused
                Link(kForwardIpc, 0, 104) + Link(kForwardIpc, 0, 105) +
                Link(kForwardIpc, 0, 122) +      // mute the rest of the track
                Link(kForwardCommand, 40046, 0) + "wait_state 0 10000\n" +
                Link(kForwardIpc, 0, 105) + Link(kForwardIpc, 255, 122) +
                Link(kForwardIpc, -666, 122) +
                Link(kForwardCommand, 40045, 0) +  // after a stop: from the top
                "wait_state 0 10000\nselect 1\n" + Link(kForwardIpc, 0, 125) +
                Link(kForwardCommand, 40045, 0) + "wait_state 0 10000\n";
  Outcome run = RunPlayer(dir, setup);
  EXPECT_EQ(run.exitCode, 0);

  long pausedAt = (kPauseBlock + 1) * kBlock * 1000L / 44100;  // 101 blocks decoded
  std::vector<long> expected = {0, -1, 0, 0, 0, 0, 0, 0,  // stopped
                                3, pausedAt, 0, 3, 3000, 0, 0,
                                -1, 0, 255, 0,
                                1, 0};
  std::vector<long> results = LinkResults(run);
  ASSERT_EQ(results.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // 211 answers an address; only null (the bad index) is a fixed value.
    if (i == 3 || i == 4) {
      EXPECT_NE(results[i], 0) << "link " << i;
      continue;
    }
    EXPECT_EQ(results[i], expected[i]) << "link " << i;
  }
  ASSERT_EQ(Count(run.dsp, "NAME w="), 3);
  auto nameOf = [&](int index) {
    for (const std::string& l : run.dsp)
      if (l.compare(0, 7 + std::to_string(index).size(), "NAME w=" + std::to_string(index)) == 0)
        return l.substr(l.find(' ', 5) + 1);
    return std::string();
  };
  EXPECT_EQ(nameOf(0), dir + "\\a.wav");
  EXPECT_EQ(nameOf(1), dir + "\\b.wav");
  EXPECT_EQ(nameOf(2), "(null)");
  EXPECT_EQ(Count(run.events, "CMD 40046 PAUSE from=other"), 1);  // from the playback thread
  EXPECT_EQ(Count(run.events, "IPC 104 ISPLAYING w=0 from=UI -> 3"), 2);

  // Heard: the start up to the pause, the rest after the seek muted, all of
  // a again from the top, then b.
  std::vector<std::int16_t> heard = Frames(a, 0, (kPauseBlock + 1) * kBlock);
  Append(&heard, std::vector<std::int16_t>(static_cast<size_t>((a.Frames() - 3 * 44100) * 2), 0));
  Append(&heard, a.samples);
  Append(&heard, b.samples);
  ASSERT_TRUE(run.haveRecording);
  EXPECT_EQ(run.played.Frames(), static_cast<long long>(heard.size() / 2));
  EXPECT_TRUE(run.played.samples == heard);
}

struct Lag {
  long call, decodedMs, outputMs, state;
};

std::vector<Lag> Queries(const Outcome& run) {
  std::vector<Lag> lags;
  for (const std::string& l : run.dsp) {
    Lag q;
    if (std::sscanf(l.c_str(), "Q %ld dec=%ld out=%ld state=%ld", &q.call, &q.decodedMs, &q.outputMs,
                    &q.state) == 4)
      lags.push_back(q);
  }
  return lags;
}

// With a clock-paced output the output time trails the decoded position by
// what the output holds; when the DSP answers one frame per block almost
// nothing is held, so the output time keeps up with the racing decoder.
TEST(PlayerOutputTime, SubtractsWhatTheOutputStillHolds) {
  const long blockMs = kBlock * 1000L / 44100;  // 13 ms
  struct Case {
    const char* mode;
    long long frames;
  };
  for (Case c : {Case{"pass,ipc", 44100 + 22050}, Case{"one,ipc", 3 * 44100}}) {
    SCOPED_TRACE(c.mode);
    std::string dir = TestDir(std::string(c.mode) == "pass,ipc" ? "_pass" : "_one");
    Wav in = Noise(44100, 2, c.frames, 5u);
    WriteWav(dir + "\\track.wav", in);
    RunSetup setup;
    setup.dspMode = c.mode;
    setup.fast = false;
    setup.files = {"track.wav"};
    setup.script = "play\nwait_state 0 20000\n";
    Outcome run = RunPlayer(dir, setup);
    EXPECT_EQ(run.exitCode, 0);
    std::vector<Lag> lags = Queries(run);
    ASSERT_EQ(static_cast<long long>(lags.size()), (c.frames + kBlock - 1) / kBlock);
    long most = 0;
    for (const Lag& q : lags) {
      long held = q.decodedMs - q.outputMs;
      EXPECT_EQ(q.state, 1);
      EXPECT_GE(held, 0) << "call " << q.call;
      most = std::max(most, held);
    }
    if (std::string(c.mode) == "pass,ipc") {
      // The writer runs ahead of the clock by a small buffer, never more.
      EXPECT_GT(most, 2 * blockMs);
      EXPECT_LE(most, 250);
      ASSERT_TRUE(run.haveRecording);
      EXPECT_TRUE(run.played.samples == in.samples);
    } else {
      EXPECT_LT(most, blockMs);
    }
  }
}

// A track whose every frame names its own position: frame & 0x7FFF on the
// left, frame >> 15 on the right, so a recorded frame tells which source
// frame was heard, whatever a DSP did to the block it came in.
Wav PositionCoded(int rate, long long frames) {
  Wav w{rate, 2, {}};
  w.samples.resize(static_cast<size_t>(frames) * 2);
  for (long long f = 0; f < frames; ++f) {
    w.samples[f * 2] = static_cast<std::int16_t>(f & 0x7FFF);
    w.samples[f * 2 + 1] = static_cast<std::int16_t>(f >> 15);
  }
  return w;
}

long long PositionOf(const Wav& w, long long frame) {
  return static_cast<long long>(static_cast<std::uint16_t>(w.samples[frame * 2 + 1])) * 32768 +
         static_cast<std::uint16_t>(w.samples[frame * 2]);
}

// Black-box: what the output time says against what was heard. The script
// plays a while, pauses (the output's clock stops, so the recording ends on
// the last frame heard), reads the output time, then seeks to the top and
// plays again; the last read ends with a stop, which drops what the output
// held. Each stretch of the recording thus ends on the frame that was
// playing when its read was taken. The DSP plays the track off normal
// speed: the output still holds some 80 ms of its frames, which stand for
// less (or more) of the track than they last, and the output time must
// count them as the track they are, not as their playing time. Allowed:
// the answer's truncation to whole ms and a frame of the DSP's rounding.
TEST(PlayerOutputTime, IsThePositionHeardAtAnySpeed) {
  constexpr int kRate = 44100;
  constexpr int kReads = 5;
  for (int speed : {9569, 10000, 11200}) {
    SCOPED_TRACE(speed);
    std::string dir = TestDir("_" + std::to_string(speed));
    WriteWav(dir + "\\track.wav", PositionCoded(kRate, 3 * kRate));
    RunSetup setup;
    setup.dspMode = "speed=" + std::to_string(speed);
    setup.fast = false;
    setup.files = {"track.wav"};
    std::string script = "play\n";
    for (int i = 0; i < kReads; ++i) {
      script += "wait " + std::to_string(700 + 37 * i) + "\npause\n" + Link(kForwardIpc, 0, 105);
      script += i + 1 < kReads ? "seek 0\npause\n" : "stop\n";
    }
    setup.script = script;
    Outcome run = RunPlayer(dir, setup);
    EXPECT_EQ(run.exitCode, 0);
    std::vector<long> reads = LinkResults(run);
    ASSERT_EQ(static_cast<int>(reads.size()), kReads);
    ASSERT_TRUE(run.haveRecording);
    // The last frame of each stretch: the one before the position drops back
    // to the top, and the recording's last.
    std::vector<long long> heard;
    for (long long f = 1; f < run.played.Frames(); ++f)
      if (PositionOf(run.played, f) + kRate / 2 < PositionOf(run.played, f - 1))
        heard.push_back(PositionOf(run.played, f - 1));
    heard.push_back(PositionOf(run.played, run.played.Frames() - 1));
    ASSERT_EQ(static_cast<int>(heard.size()), kReads);
    for (int i = 0; i < kReads; ++i) {
      // The frame about to be heard is one step of the DSP past the last one.
      double heardMs = (heard[i] + speed / 10000.0) * 1000.0 / kRate;
      double lag = heardMs - reads[i];
      EXPECT_GE(lag, -0.1) << "read " << i << ": output time " << reads[i] << " ms, heard " << heardMs;
      EXPECT_LT(lag, 1.1) << "read " << i << ": output time " << reads[i] << " ms, heard " << heardMs;
    }
  }
}

// A DSP that sends synchronous requests from inside ModifySamples (directly,
// and through its panel) while the interface thread stops, seeks, pauses
// and swaps the DSP: every wait serves those requests instead of deadlocking,
// and ModifySamples is only ever called between Init and Quit.
TEST(PlayerWaits, ServeTheDspWhileWaitingForPlayback) {
  std::string dir = TestDir();
  WriteWav(dir + "\\track.wav", Noise(44100, 2, 4 * 44100, 3u));
  RunSetup setup;
  // A slow DSP: the playback thread spends most of each block inside it,
  // so the interface thread's requests find it there.
  setup.dspMode = "pass,ipc,nested,slow=8";
  setup.fast = false;
  setup.record = false;
  setup.files = {"track.wav"};
  setup.script =
      "play\nwait 150\nseek 1000\nwait 100\nseek 200\npause\nseek 2500\nwait 50\npause\n"
      "wait 100\nstop\nplay\nwait 100\nplugin_quit\nwait 100\nplugin_init\nwait 100\n"
      "plugin_unload\nwait 100\nplugin_load\nwait 100\nseek 100\nwait 50\nquit\n";
  Outcome run = RunPlayer(dir, setup);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_GT(Count(run.events, "WAIT "), 0) << "no wait found the DSP inside ModifySamples";
  EXPECT_EQ(Count(run.events, "SCRIPT seek"), 4);
  EXPECT_EQ(Count(run.events, "EXIT 0"), 1);
  EXPECT_GT(Count(run.events, "IPC 105 GETOUTPUTTIME w=0 from=other"), 0);
  // The panel asks from the interface thread while it handles a message
  // from the playback thread: still the interface thread's request.
  EXPECT_GT(Count(run.events, "IPC 104 ISPLAYING w=0 from=UI"), 0);
  EXPECT_EQ(Count(run.dsp, "INIT "), 3);
  EXPECT_EQ(Count(run.dsp, "QUIT ui=1"), 3);
  EXPECT_GT(Count(run.dsp, "started=1"), 0);
  EXPECT_EQ(Count(run.dsp, "started=0"), 0);
}

// The script's actions reach the panel as a user's input would: a plain
// click and a Ctrl+click give the command the dialog gets for a click (with
// the Ctrl key down for the second), a right click the context-menu request
// naming the button, a double-click the system's message sequence, a drag
// the mouse messages in the panel's coordinates (negative above it); the
// host window's move reaches a hook on the interface thread, and the
// configure operation's modal box does not stop the script.
TEST(PlayerScript, DrivesThePanelLikeAUser) {
  std::string dir = TestDir();
  RunSetup setup;
  setup.record = false;
  setup.script = "ctrlclick 134\nclick 134\nctrlclick 138\nclick 138\nrclick 138\ndblclick 128\ndblclick 145\n"
                "drag 15 58 15 -400\npress 121\n" + Link(kQueryPushed, 121, 0) + "release 121\n" +
                Link(kQueryPushed, 121, 0) + "move 200 150\nconfig\nwait 200\ndismiss\nwait 100\n";
  Outcome run = RunPlayer(dir, setup);
  EXPECT_EQ(run.exitCode, 0);
  std::vector<std::string> seen;
  for (const std::string& l : run.dsp)
    if (l.compare(0, 4, "INIT") != 0 && l.compare(0, 4, "QUIT") != 0 && l.compare(0, 10, "MOUSE move") != 0)
      seen.push_back(l);
  std::vector<std::string> expected = {
      "COMMAND w=134 ctrl=1",    "COMMAND w=134 ctrl=0", "COMMAND w=138 ctrl=1", "COMMAND w=138 ctrl=0",
      "CONTEXTMENU id=138",      "COMMAND w=128 ctrl=0", "COMMAND w=128 ctrl=0",
      "COMMAND w=145 ctrl=0",    "COMMAND w=" + std::to_string((5 << 16) | 145) + " ctrl=0",
      "MOUSE down 15 58",        "MOUSE up 15 -400",     "COMMAND w=121 ctrl=0",
      "HOSTMOVE 200 150",        "CONFIG -> 1"};
  EXPECT_EQ(seen, expected);
  // The drag's moves go the whole way in small steps, ending on the target.
  std::vector<int> ys;
  for (const std::string& l : run.dsp) {
    int x, y;
    if (std::sscanf(l.c_str(), "MOUSE move %d %d", &x, &y) == 2) ys.push_back(y);
  }
  ASSERT_GT(ys.size(), 10u);
  EXPECT_EQ(ys.back(), -400);
  EXPECT_TRUE(std::is_sorted(ys.rbegin(), ys.rend()));
  EXPECT_EQ(LinkResults(run), (std::vector<long>{1, 0}));
}

// A script the player cannot run is refused before anything happens; one
// whose action fails ends with the failure's exit code.
TEST(PlayerScript, ReportsBadAndFailedScripts) {
  struct Case {
    const char* script;
    int exitCode;
  };
  for (Case c : {Case{"play\njump 3\n", 2}, Case{"seek x\n", 2}, Case{"wait_state 1 50\n", 3},
                 Case{"click 999\n", 3}}) {
    SCOPED_TRACE(c.script);
    std::string dir = TestDir();
    RunSetup setup;
    setup.record = false;
    setup.script = c.script;
    Outcome run = RunPlayer(dir, setup);
    EXPECT_EQ(run.exitCode, c.exitCode);
    if (c.exitCode == 2) {
      EXPECT_TRUE(run.events.empty());
    }
  }
}

}  // namespace

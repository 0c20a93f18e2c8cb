// The cue actions on the real platform: a host window served by its own
// interface thread, requests as real synchronous messages from the test's
// thread (the panel's), from a playback thread, and from the worker threads
// the platform starts.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>
#include <vector>

#include "audio/gate.h"
#include "audio/resampler.h"
#include "cue/cue.h"
#include "host/host_player.h"
#include "test_host.h"

namespace {

using testhost::Op;

// Waits for the host's interface thread to get somewhere; the bound only
// keeps a fault from hanging the run.
constexpr DWORD kBoundMs = 10000;

template <class Done>
bool WaitUntil(Done done) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > kBoundMs) return false;
    Sleep(2);
  }
  return true;
}

// The host's interface thread: makes the windows, then serves them.
class RealHost : public ::testing::Test {
 protected:
  void SetUp() override {
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ui_ = std::thread([this, ready] {
      host_ = testhost::Create();
      uiThread_ = GetCurrentThreadId();
      SetEvent(ready);
      MSG msg;
      while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
      testhost::Destroy();
    });
    WaitForSingleObject(ready, kBoundMs);
    CloseHandle(ready);
    cue::ResetForTests();
    HostPlayer::Attach(reinterpret_cast<platform::Window>(host_));
    cue::InstallOnsetHandler();  // as the plug-in's Init wires it
  }
  void TearDown() override {
    PostThreadMessageA(uiThread_, WM_QUIT, 0, 0);
    ui_.join();
  }
  HWND host_ = nullptr;
  DWORD uiThread_ = 0;
  std::thread ui_;
};

TEST_F(RealHost, CueOnAStoppedHostParksItOnThePoint) {
  testhost::Set(HostPlayer::kStopped, 0);
  cue::cuePoint = 1000;
  cue::CueButton();
  ASSERT_TRUE(WaitUntil([] {
    return cue::workerBusy.load() == 0 && testhost::Count(Op::SetVolume) == 3;
  }));

  const auto log = testhost::Log();
  const std::vector<Op> opening = {Op::SetVolume, Op::PlayState, Op::Play,
                                   Op::SetVolume, Op::PauseToggle,
                                   Op::PlayState, Op::JumpTo, Op::PauseToggle};
  ASSERT_GT(log.size(), opening.size() + 3);
  for (std::size_t i = 0; i < opening.size(); ++i)
    EXPECT_EQ(log[i].op, opening[i]) << "request " << i;
  EXPECT_EQ(log[0].arg, 0);
  EXPECT_EQ(log[1].result, 0);
  EXPECT_EQ(log[3].arg, 0);
  EXPECT_EQ(log[5].result, 3);
  EXPECT_EQ(log[6].arg, 500);
  // The worker's wait: output-time polls (with play-state checks between)
  // until the first that is 5 ms past the point; then pause, full volume.
  const std::size_t last = log.size() - 3;
  for (std::size_t i = opening.size(); i < last; ++i) {
    if (log[i].op == Op::OutputTime)
      EXPECT_LT(log[i].result, 1005) << "request " << i;
    else
      EXPECT_TRUE(log[i].op == Op::PlayState && log[i].result == 1) << "request " << i;
  }
  EXPECT_EQ(log[last].op, Op::OutputTime);
  EXPECT_GE(log[last].result, 1005);
  EXPECT_EQ(log[last + 1].op, Op::PauseToggle);
  EXPECT_EQ(log[last + 2].op, Op::SetVolume);
  EXPECT_EQ(log[last + 2].arg, 255);

  EXPECT_EQ(testhost::State(), HostPlayer::kPaused);
  EXPECT_GE(testhost::Position(), 1005);
  EXPECT_EQ(testhost::Volume(), 255);
}

// The fixture wires the onset handler as the plug-in's Init does: the gate
// calls it on the playback thread.
TEST_F(RealHost, AutoCueFindsTheFirstSoundOnThePlaybackThread) {
  cue::SetNotifyWindow(reinterpret_cast<platform::Window>(testhost::NotifyWindow()));
  testhost::Set(HostPlayer::kPlaying, 20000);
  audio::ResetForInit();
  audio::step = audio::kUnityStep;

  cue::AutoCue();
  ASSERT_EQ(testhost::State(), HostPlayer::kPlaying);
  EXPECT_EQ(testhost::Volume(), 0);
  testhost::PinOutputTime(1234);  // where the host says the sound is

  std::int32_t counts[2] = {0, 0};
  std::thread playback([&counts] {
    std::vector<std::int16_t> block(2 * 2 * 576, 0);
    counts[0] = audio::ModifySamples(nullptr, block.data(), 576, 16, 2, 44100);
    block[20] = block[21] = 5000;  // frame 10
    counts[1] = audio::ModifySamples(nullptr, block.data(), 576, 16, 2, 44100);
  });
  playback.join();
  EXPECT_EQ(counts[0], 1);
  EXPECT_EQ(counts[1], 576);
  EXPECT_EQ(cue::cuePoint.load(), 1234);
  EXPECT_EQ(testhost::NotifyReports(), 1);
  EXPECT_TRUE(testhost::NotifyReportsWellFormed());

  ASSERT_TRUE(WaitUntil([] { return testhost::Count(Op::SetVolume) == 2; }));
  EXPECT_EQ(testhost::State(), HostPlayer::kPaused);
  EXPECT_EQ(testhost::Volume(), 255);
  // After the Play: the output time from the playback thread, and the pause
  // then the volume from the pause thread, the two threads in either order.
  auto log = testhost::Log();
  std::size_t play = 0;
  while (play < log.size() && log[play].op != Op::Play) ++play;
  ASSERT_EQ(log.size(), play + 4);
  std::vector<Op> after;
  for (std::size_t i = play + 1; i < log.size(); ++i)
    if (log[i].op != Op::OutputTime) after.push_back(log[i].op);
  EXPECT_EQ(after, (std::vector<Op>{Op::PauseToggle, Op::SetVolume}));
  EXPECT_EQ(testhost::Count(Op::OutputTime), 1);
  audio::ReleaseForQuit();
}

}  // namespace

// The auto-cue end to end on the fake platform: AutoCue arms the gate, real
// blocks go through ModifySamples, and the first sound runs the onset
// handler on the "playback thread" (the test's own).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "audio/gate.h"
#include "audio/resampler.h"
#include "cue/cue.h"
#include "fake_host.h"
#include "fake_platform.h"

namespace {

using ::testing::ElementsAre;

constexpr std::int32_t kFrames = 576;

// A stereo host block with room for twice its frames; silent but for one
// loud frame at `loudFrame` (none when negative).
std::vector<std::int16_t> Block(std::int32_t loudFrame) {
  std::vector<std::int16_t> b(2 * 2 * kFrames, 0);
  if (loudFrame >= 0) b[2 * loudFrame] = b[2 * loudFrame + 1] = 5000;
  return b;
}

std::int32_t Process(std::vector<std::int16_t>& block) {
  return audio::ModifySamples(nullptr, block.data(), kFrames, 16, 2, 44100);
}

class CueOnsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    cue::ResetForTests();
    fake::host::Install();
    audio::ReleaseForQuit();
    audio::ResetForInit();
    audio::step = audio::kUnityStep;
    audio::gateState = audio::GateOpen;
    // Other suites in this program put handlers of their own into the gate;
    // the module's load put ours there, and this puts it back.
    cue::InstallOnsetHandler();
  }
  void TearDown() override {
    audio::ReleaseForQuit();
    audio::gateState = audio::GateOpen;
  }
};

// After the trigger the playback thread asks the output time and tells the
// notify window without waiting for the pause, which its own time-critical
// thread sends; the notify window is told only while it is set and is a
// window.
TEST_F(CueOnsetTest, FirstSoundPausesTheHostAndBecomesTheCuePoint) {
  struct Case {
    const char* name;
    std::function<fake::Window(fake::Window companion)> notify;
    bool told;
  };
  const Case cases[] = {
      {"a notify window", [](fake::Window w) { return w; }, true},
      {"cleared with 0",
       [](fake::Window w) {
         cue::SetNotifyWindow(w);
         return fake::Window{0};
       },
       false},
      {"a handle that is not a window",
       [](fake::Window) { return fake::Window{0x7777}; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const fake::Window companion =
        fake::AddWindow("KORVANEX", [](auto, auto, auto) { return 0; });
    const fake::Window notify = c.notify(companion);
    cue::SetNotifyWindow(notify);
    fake::host::Set(1, 20000);
    cue::cuePoint = 777;

    cue::AutoCue();
    auto silent = Block(-1);
    EXPECT_EQ(Process(silent), 1);  // arming becomes armed: one frame back
    EXPECT_EQ(fake::host::Volume(), 0);
    // The host has raced through the leading silence: it reports the
    // position of the sound it is about to play.
    fake::host::Set(1, 1234);
    fake::SetThreadMode(fake::ThreadMode::Deferred);
    fake::host::ClearLog();
    fake::ClearSentLog();

    auto sound = Block(10);
    EXPECT_EQ(Process(sound), kFrames);

    EXPECT_EQ(audio::gateState.load(), audio::GateOpen);
    EXPECT_EQ(cue::cuePoint.load(), 1234);
    ASSERT_EQ(fake::ThreadStarts().size(), 1u);
    EXPECT_TRUE(fake::ThreadStarts()[0].timeCritical);
    EXPECT_THAT(fake::host::Describe(fake::host::Log()),
                ElementsAre("200 OutputTime=1234"));
    const auto sent = fake::SentLog();
    ASSERT_EQ(sent.size(), c.told ? 2u : 1u);
    if (c.told) {
      EXPECT_EQ(sent[1].to, notify);
      EXPECT_EQ(sent[1].message, 1102u);
      EXPECT_EQ(sent[1].wParam, 0u);
      EXPECT_EQ(sent[1].lParam, 0);
    }

    EXPECT_EQ(fake::RunPendingThreads(), 1);
    EXPECT_THAT(fake::host::Describe(fake::host::Log()),
                ElementsAre("200 OutputTime=1234", "201 PauseToggle",
                            "201 SetVolume(255)"));
    EXPECT_EQ(fake::host::State(), 3);
    EXPECT_EQ(fake::host::Volume(), 255);
  }
}

}  // namespace

// The thread labels, checked on the fake platform: an operation labelled for
// one thread reports a fault when it runs on another, and not on its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "audio/resampler.h"
#include "cue/cue.h"
#include "fake_host.h"
#include "fake_platform.h"
#include "host/host_player.h"
#include "pitch/pitch.h"
#include "platform/threads.h"
#include "redraw/redraw.h"

namespace {

using platform::Thread;
using Fault = std::pair<Thread, Thread>;  // expected, actual

class ThreadLabels : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    cue::ResetForTests();
    pitch::ResetForTests();
    fake::host::Install();
    fake::OnThreadFault([this](Thread expected, Thread actual) {
      faults_.emplace_back(expected, actual);
    });
  }
  void TearDown() override {
    redraw::Take();
    fake::Reset();
  }
  std::vector<Fault> faults_;
};

void RequestARedraw() { redraw::Request(redraw::Readout); }
void TickThePitch() { pitch::Tick(pitch::HeldBends{}); }
void StartAWorker() { cue::StartCueWorker(); }

// A panel operation started on each other kind of thread is caught, naming
// both threads; the same operation under the panel's own label is not.
TEST_F(ThreadLabels, PanelOperationsOnAnotherThreadAreFaults) {
  struct Case {
    Thread thread;
    void (*body)();
  };
  const Case cases[] = {
      {Thread::CueWorker, &RequestARedraw},
      {Thread::OnsetPause, &TickThePitch},
      {Thread::Playback, &StartAWorker},
      {Thread::Panel, &RequestARedraw},
      {Thread::Panel, &TickThePitch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ThreadName(c.thread));
    faults_.clear();
    ASSERT_TRUE(platform::StartThread(c.thread, c.body, false));
    if (c.thread == Thread::Panel)
      EXPECT_THAT(faults_, ::testing::IsEmpty());
    else
      EXPECT_THAT(faults_, ::testing::AllOf(::testing::Not(::testing::IsEmpty()),
                                            ::testing::Each(Fault{Thread::Panel, c.thread})));
  }
}

// After an inline body the caller's label is back: the test's own thread is
// unlabelled again, so a panel operation here is no fault.
TEST_F(ThreadLabels, TheCallersLabelReturnsAfterAnInlineBody) {
  ASSERT_TRUE(platform::StartThread(Thread::CueWorker, &RequestARedraw, false));
  ASSERT_EQ(faults_.size(), 1u);
  redraw::Request(redraw::SliderStrip);
  EXPECT_EQ(faults_.size(), 1u);
}

// A deferred body runs under its own label too, whoever runs it.
TEST_F(ThreadLabels, DeferredBodiesRunUnderTheirLabel) {
  fake::SetThreadMode(fake::ThreadMode::Deferred);
  ASSERT_TRUE(platform::StartThread(Thread::OnsetPause, &RequestARedraw, false));
  EXPECT_THAT(faults_, ::testing::IsEmpty());
  EXPECT_EQ(fake::RunPendingThreads(), 1);
  EXPECT_THAT(faults_, ::testing::ElementsAre(Fault{Thread::Panel, Thread::OnsetPause}));
}

// The real work on its labelled threads raises nothing: a cue whose worker
// runs as the cue worker, and blocks on a thread labelled as the playback
// thread; a block on a thread labelled as the panel's is caught.
TEST_F(ThreadLabels, TheCueAndTheEngineRunCleanOnTheirThreads) {
  fake::host::Set(HostPlayer::kPaused, 0);
  cue::cuePoint = 1000;
  cue::CueButton();
  EXPECT_EQ(fake::ThreadStarts().size(), 1u);

  std::vector<std::int16_t> block(2 * 2 * 576, 0);
  audio::ResetForInit();
  std::thread playback([&block] {
    fake::LabelThisThread(Thread::Playback);
    audio::ModifySamples(nullptr, block.data(), 576, 16, 2, 44100);
    fake::LabelThisThread(Thread::Panel);
    audio::ModifySamples(nullptr, block.data(), 576, 16, 2, 44100);
  });
  playback.join();
  audio::ReleaseForQuit();
  EXPECT_THAT(faults_, ::testing::ElementsAre(Fault{Thread::Playback, Thread::Panel}));
}

}  // namespace

// The cue actions and the cue worker against the scripted host: every
// request in order, with the virtual time it was made at.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "audio/gate.h"
#include "cue/cue.h"
#include "fake_host.h"
#include "fake_platform.h"

namespace {

using fake::host::Op;
using fake::host::Request;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The worker polls without pause, so its wait is hundreds of requests. A run
// of three or more output-time polls and "playing" answers is shown as its
// first line, the number of requests between, and its last line; any other
// answer (a pause, a stop) breaks the run and is shown.
std::vector<std::string> Condensed(const std::vector<Request>& log) {
  auto polling = [](const Request& r) {
    return r.op == Op::OutputTime || (r.op == Op::PlayState && r.result == 1);
  };
  std::vector<std::string> out;
  for (std::size_t i = 0; i < log.size();) {
    std::size_t end = i;
    while (end < log.size() && polling(log[end])) ++end;
    if (end - i >= 3) {
      out.push_back(fake::host::Describe(log[i]));
      out.push_back("+" + std::to_string(end - i - 2));
      out.push_back(fake::host::Describe(log[end - 1]));
      i = end;
    } else {
      out.push_back(fake::host::Describe(log[i]));
      ++i;
    }
  }
  return out;
}

class CueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    cue::ResetForTests();
    fake::host::Install();
  }
  // The host at `state` and `position`, and the cue points, at time 0.
  void Given(std::int32_t state, std::int32_t position, std::int32_t cuePoint,
             std::int32_t cuePoint2 = 0) {
    fake::host::Set(state, position);
    cue::cuePoint = cuePoint;
    cue::cuePoint2 = cuePoint2;
  }
  std::vector<std::string> Requests() {
    return Condensed(fake::host::Log());
  }
};

struct Sequence {
  const char* name;
  std::int32_t state, position, cuePoint, cuePoint2;
  std::function<void()> action;
  std::vector<std::string> requests;
  std::int32_t cuePointAfter;
};

// Each action from a given host state: the exact requests and where the cue
// point ends. Worker threads run inline, so the worker's requests follow
// its start; each poll of the output time costs 1 ms of virtual time.
TEST_F(CueTest, RequestSequences) {
  const Sequence sequences[] = {
      {"CueButton on a stopped host", 0, 0, 5000, 0, cue::CueButton,
       {"0 SetVolume(0)", "0 PlayState=0", "0 Play", "0 SetVolume(0)",
        "100 PauseToggle", "200 PlayState=3", "200 JumpTo(4500)",
        // the worker: resume after 100 ms, poll from 4500 until 5005
        "300 PauseToggle", "300 OutputTime=4500", "+1009",
        "805 OutputTime=5005", "806 PauseToggle", "806 SetVolume(255)"},
       5000},
      {"CueButton on a playing host", 1, 60000, 5000, 0, cue::CueButton,
       {"0 SetVolume(0)", "0 PlayState=1", "0 PlayState=1", "0 PauseToggle",
        "0 JumpTo(4500)", "100 PauseToggle", "100 OutputTime=4500", "+1009",
        "605 OutputTime=5005", "606 PauseToggle", "606 SetVolume(255)"},
       5000},
      {"CueButton near the top seeks before it", 3, 2000, 300, 0,
       cue::CueButton,
       {"0 SetVolume(0)", "0 PlayState=3", "0 PlayState=3", "0 JumpTo(-200)", "100 PauseToggle",
        "100 OutputTime=-200", "+1009", "605 OutputTime=305",
        "606 PauseToggle", "606 SetVolume(255)"},
       300},
      {"CueButton without a cue point", 0, 0, 0, 0, cue::CueButton, {}, 0},
      {"NudgeCue(-50) on a paused host", 3, 10000, 10000, 0,
       [] { cue::NudgeCue(-50); },
       {"0 PlayState=3", "0 JumpTo(9450)", "100 PauseToggle",
        "100 OutputTime=9450", "+1009", "605 OutputTime=9955",
        "606 PauseToggle", "606 SetVolume(255)"},
       9950},
      {"NudgeCue(+10) on a playing host pauses it first", 1, 12000, 10000, 0,
       [] { cue::NudgeCue(10); },
       {"0 PlayState=1", "0 PauseToggle", "0 JumpTo(9510)", "100 PauseToggle",
        "100 OutputTime=9510", "+1009", "605 OutputTime=10015",
        "606 PauseToggle", "606 SetVolume(255)"},
       10010},
      {"MirrorCue reflects about the second point", 3, 30000, 30000, 20000,
       cue::MirrorCue,
       {"0 PlayState=3", "0 JumpTo(9500)", "100 PauseToggle",
        "100 OutputTime=9500", "+1009", "605 OutputTime=10005",
        "606 PauseToggle", "606 SetVolume(255)"},
       10000},
      {"PauseButton keeps a cue point", 1, 7000, 4000, 0, cue::PauseButton,
       {"0 PauseToggle"}, 4000},
      {"PauseButton without one takes the time after the toggle", 1, 7000, 0,
       0, cue::PauseButton, {"0 PauseToggle", "0 OutputTime=7000"}, 7000},
      {"MarkCue", 3, 8123, 4000, 0, cue::MarkCue, {"0 OutputTime=8123"}, 8123},
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.name);
    SetUp();
    Given(s.state, s.position, s.cuePoint, s.cuePoint2);
    s.action();
    EXPECT_THAT(Requests(), ElementsAreArray(s.requests));
    EXPECT_EQ(cue::cuePoint.load(), s.cuePointAfter);
    EXPECT_EQ(cue::workerBusy.load(), 0);
  }
}

TEST_F(CueTest, CueLeavesTheHostPausedOnThePointAtFullVolume) {
  Given(0, 0, 5000);
  cue::CueButton();
  EXPECT_EQ(fake::host::State(), 3);
  EXPECT_EQ(fake::host::Position(), 5006);
  EXPECT_EQ(fake::host::Volume(), 255);
}

TEST_F(CueTest, StoreCue2KeepsTheCuePointAndAsksNothing) {
  Given(1, 0, 4321);
  cue::StoreCue2();
  EXPECT_EQ(cue::cuePoint2.load(), 4321);
  EXPECT_EQ(cue::cuePoint.load(), 4321);
  EXPECT_TRUE(fake::SentLog().empty());
}

// While the first worker has not yet run, a second nudge only asks the play
// state and moves the cue point; the one worker then stops at the new point.
TEST_F(CueTest, SecondNudgeBeforeTheWorkerRunsMovesItsStop) {
  fake::SetThreadMode(fake::ThreadMode::Deferred);
  Given(3, 10000, 10000);
  cue::NudgeCue(-50);
  cue::NudgeCue(-50);
  EXPECT_THAT(Requests(), ElementsAre("0 PlayState=3", "0 JumpTo(9450)",
                                      "0 PlayState=3"));
  EXPECT_EQ(cue::cuePoint.load(), 9900);
  EXPECT_EQ(cue::workerBusy.load(), 1);
  EXPECT_EQ(fake::RunPendingThreads(), 1);
  EXPECT_EQ(fake::ThreadStarts().size(), 1u);
  EXPECT_THAT(Requests(),
              ElementsAre("0 PlayState=3", "0 JumpTo(9450)", "0 PlayState=3",
                          "100 PauseToggle", "100 OutputTime=9450", "+909",
                          "555 OutputTime=9905", "556 PauseToggle",
                          "556 SetVolume(255)"));
  EXPECT_EQ(cue::workerBusy.load(), 0);
}

// A nudge made while the worker polls a playing host: it asks the play
// state but sends no pause toggle (the worker is playing the run-up) and
// starts no second worker, and the wait ends at the new point + 5 ms, on
// the very poll if that is already past.
TEST_F(CueTest, NudgeDuringTheWaitMovesTheStop) {
  struct Case {
    std::int32_t delta;
    std::vector<std::string> afterNudge;  // the worker's requests from then on
  };
  const Case cases[] = {
      {-10, {"351 PlayState=1", "+488", "595 OutputTime=9945",
             "596 PauseToggle", "596 SetVolume(255)"}},
      {-300, {"351 PauseToggle", "351 SetVolume(255)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    SetUp();
    Given(3, 10000, 10000);
    bool nudged = false;
    fake::host::SetHook([&](const Request& r) {
      if (r.op == Op::OutputTime && r.result == 9700 && !nudged) {
        nudged = true;
        fake::ActAs(platform::Thread::Panel, [&] { cue::NudgeCue(c.delta); });
      }
    });
    cue::NudgeCue(-50);
    ASSERT_TRUE(nudged);
    const auto log = fake::host::Log();
    std::size_t at = 0;
    while (!(log[at].op == Op::OutputTime && log[at].result == 9700)) ++at;
    ASSERT_LT(at + 1, log.size());
    EXPECT_EQ(fake::host::Describe(log[at + 1]), "351 PlayState=1");
    EXPECT_THAT(Condensed({log.begin() + at + 2, log.end()}),
                ElementsAreArray(c.afterNudge));
    EXPECT_EQ(cue::cuePoint.load(), 9950 + c.delta);
    EXPECT_EQ(fake::ThreadStarts().size(), 1u);
    EXPECT_EQ(cue::workerBusy.load(), 0);
  }
}

// The host changes under the waiting worker, at 9700 ms on the way to 9955.
// A stop ends the wait, since the point will never be reached: no toggle to
// the stopped host, the volume restored, and the next request can start a
// worker. A pause does not: once resumed, the worker stops on the point.
TEST_F(CueTest, WorkerWaitEndsWhenTheHostStopsButNotWhenItPauses) {
  struct Case {
    const char* name;
    std::function<void(const Request&)> user;
    std::vector<std::string> requests;
  };
  bool paused = false;
  int pausedPolls = 0;
  const Case cases[] = {
      {"stop",
       [](const Request& r) {
         if (r.op == Op::OutputTime && r.result == 9700) fake::host::Set(0, 0);
       },
       {"0 PlayState=3", "0 JumpTo(9450)", "100 PauseToggle",
        "100 OutputTime=9450", "+499", "350 OutputTime=9700",
        "351 PlayState=0", "351 SetVolume(255)"}},
      {"pause, resumed three polls later",
       [&](const Request& r) {
         if (r.op == Op::OutputTime && r.result == 9700 && !paused) {
           paused = true;
           fake::host::Set(3, 9700);
         }
         if (paused && r.op == Op::PlayState && r.result == 3 &&
             ++pausedPolls == 3)
           fake::host::Set(1, 9700);
       },
       {"0 PlayState=3", "0 JumpTo(9450)", "100 PauseToggle",
        "100 OutputTime=9450", "+499", "350 OutputTime=9700",
        "351 PlayState=3", "351 OutputTime=9700", "352 PlayState=3",
        "352 OutputTime=9700", "353 PlayState=3", "353 OutputTime=9700",
        "+509", "608 OutputTime=9955", "609 PauseToggle",
        "609 SetVolume(255)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Given(3, 10000, 10000);
    fake::host::SetHook(c.user);
    cue::NudgeCue(-50);
    EXPECT_THAT(Requests(), ElementsAreArray(c.requests));
    EXPECT_EQ(cue::workerBusy.load(), 0);
    EXPECT_EQ(fake::host::Volume(), 255);

    fake::host::SetHook(nullptr);
    fake::host::Set(3, 10000);
    cue::NudgeCue(-50);
    EXPECT_EQ(fake::ThreadStarts().size(), 2u);
  }
}

// Without a thread the host would wait paused at the run-up, muted, for a
// resume that never comes: the volume is restored, and the next request
// tries again.
TEST_F(CueTest, WorkerThatCannotStartLeavesNothingBusy) {
  Given(3, 8000, 5000);
  fake::FailThreadStarts(1);
  cue::CueButton();
  EXPECT_THAT(Requests(),
              ElementsAre("0 SetVolume(0)", "0 PlayState=3", "0 PlayState=3",
                          "0 JumpTo(4500)", "0 SetVolume(255)"));
  EXPECT_EQ(cue::workerBusy.load(), 0);
  EXPECT_TRUE(fake::ThreadStarts().empty());

  cue::CueButton();
  EXPECT_EQ(fake::ThreadStarts().size(), 1u);
  EXPECT_FALSE(fake::ThreadStarts()[0].timeCritical);
  EXPECT_EQ(fake::host::Position(), 5006);
}

// The auto-cue restarts the track muted and gated. A host a worker drives
// is not stopped; a stopped one needs no stop.
TEST_F(CueTest, AutoCueSequences) {
  struct Case {
    const char* name;
    std::int32_t state;
    bool workerRunning;
    std::vector<std::string> requests;
  };
  const Case cases[] = {
      {"playing", 1, false,
       {"0 SetVolume(0)", "0 PlayState=1", "0 Stop", "200 Play"}},
      {"paused", 3, false,
       {"0 SetVolume(0)", "0 PlayState=3", "0 Stop", "200 Play"}},
      {"stopped", 0, false, {"0 SetVolume(0)", "0 PlayState=0", "200 Play"}},
      {"while a cue worker runs", 3, true,
       {"0 SetVolume(0)", "0 PlayState=3", "200 Play"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::SetThreadMode(fake::ThreadMode::Deferred);
    Given(c.state, 20000, 30000);
    if (c.workerRunning) {
      cue::CueButton();  // its worker stays queued, so it is still "running"
      ASSERT_EQ(cue::workerBusy.load(), 1);
      fake::host::ClearLog();
    }
    audio::gateState = audio::GateOpen;
    std::int32_t gateAtPlay = -1;
    fake::host::SetHook([&](const Request& r) {
      if (r.op == Op::Play) gateAtPlay = audio::gateState.load();
    });
    cue::AutoCue();
    EXPECT_THAT(Requests(), ElementsAreArray(c.requests));
    EXPECT_EQ(gateAtPlay, audio::GateArming);
    EXPECT_EQ(fake::host::State(), 1);
    EXPECT_EQ(fake::host::Volume(), 0);
  }
}

}  // namespace

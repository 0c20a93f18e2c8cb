// The shared words under real concurrency: a playback thread feeds 16-bit
// stereo and mono blocks through ModifySamples while a panel thread moves
// the pitch, ticks, arms the gate, names and clears the notify window,
// reads the peak and answers level requests, all on the fake platform.
// Built with ThreadSanitizer this shows every unsynchronised access between
// the two; in every build it checks what each block returned and that no
// block wrote past the host's buffer. The threads only record what they
// saw; the checks run after both have joined. Each thread carries its label,
// so an operation on the wrong one aborts the run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/gate.h"
#include "audio/resampler.h"
#include "cue/cue.h"
#include "fake_host.h"
#include "fake_platform.h"
#include "host/host_player.h"
#include "link/link.h"
#include "panel/layout.h"
#include "pitch/pitch.h"
#include "redraw/redraw.h"
#include "tempo/tap_tempo.h"

namespace {

constexpr int kBlocks = 4000;
constexpr std::int32_t kMaxFrames = 1500;
// Beyond the host's buffer of twice the frames: a stray write shows here.
constexpr std::size_t kGuardSamples = 64;
constexpr std::int16_t kGuardMarker = 0x5A5A;

struct PlaybackBooks {
  int blocks = 0;
  int silentAnswers = 0;
  std::vector<std::string> faults;
};

// The fewest and most frames a block of `frames` (two or more) can give
// with steps anywhere in the served range, changing from frame to frame:
// at most two source frames per output frame, at least half of one, from
// a carried read position of less than two frames.
std::int32_t FewestFrames(std::int32_t frames) { return frames / 2; }
std::int32_t MostFrames(std::int32_t frames) { return 2 * frames; }

// Silence, noise, full-scale squares and bursts loud enough to open an
// armed gate, so that triggers happen while the panel arms it again.
void Fill(std::vector<std::int16_t>& block, std::size_t samples, std::mt19937& rng) {
  const int kind = static_cast<int>(rng() % 4);
  for (std::size_t s = 0; s < samples; ++s) {
    switch (kind) {
      case 0: block[s] = 0; break;
      case 1: block[s] = static_cast<std::int16_t>(rng()); break;
      case 2: block[s] = (s / 64) % 2 ? 32767 : -32768; break;
      default: block[s] = s > samples / 2 ? 2000 : 0; break;
    }
  }
}

// Blocks done so far, so that the panel arms the gate about once per
// kBlocksPerArm blocks however fast either thread runs: armed blocks and
// open ones both get their share.
std::atomic<int> blocksDone{0};
constexpr int kBlocksPerArm = 20;
// And the other way: the playback waits while the panel has not armed for
// three times that many blocks, so that on a machine too busy to run the
// panel thread for a while the playback does not run through its blocks
// alone.
std::atomic<int> armedAtBlock{0};

void Playback(PlaybackBooks& books, std::atomic<bool>& done) {
  fake::LabelThisThread(platform::Thread::Playback);
  std::mt19937 rng(1);
  std::vector<std::int16_t> block;
  for (int b = 0; b < kBlocks; ++b) {
    while (b - armedAtBlock.load(std::memory_order_relaxed) > 3 * kBlocksPerArm) std::this_thread::yield();
    const std::int32_t nch = (rng() % 3 == 0) ? 1 : 2;
    const std::int32_t frames = 2 + static_cast<std::int32_t>(rng() % (kMaxFrames - 1));
    const std::size_t room = static_cast<std::size_t>(2 * frames * nch);
    block.assign(room + kGuardSamples, kGuardMarker);
    Fill(block, static_cast<std::size_t>(frames * nch), rng);
    const std::int32_t n = audio::ModifySamples(nullptr, block.data(), frames, 16, nch, 44100);
    ++books.blocks;
    blocksDone.store(b + 1, std::memory_order_relaxed);
    if (n == 1) {
      ++books.silentAnswers;
    } else if (n < FewestFrames(frames) || n > MostFrames(frames)) {
      books.faults.push_back("block " + std::to_string(b) + ": " + std::to_string(frames) +
                             " frames gave " + std::to_string(n));
    }
    for (std::size_t s = room; s < block.size(); ++s) {
      if (block[s] != kGuardMarker) {
        books.faults.push_back("block " + std::to_string(b) + " wrote past the host's buffer");
        break;
      }
    }
  }
  done = true;
}

struct PanelBooks {
  int actions = 0;
  int levelAnswers = 0;
};

void Panel(PanelBooks& books, const std::atomic<bool>& done, fake::Window notify,
           fake::Window levelReply, fake::Window notAWindow) {
  fake::LabelThisThread(platform::Thread::Panel);
  std::mt19937 rng(2);
  const double fine[] = {pitch::kFineDown, pitch::kFineUp, pitch::kFineDownLarge,
                         pitch::kFineUpLarge};
  const fake::Window notifyChoices[] = {notify, 0, notAWindow};
  int armedAt = 0;
  while (!done) {
    // Arming is paced by the playback's progress (see kBlocksPerArm).
    const int now = blocksDone.load(std::memory_order_relaxed);
    if (now - armedAt >= kBlocksPerArm) {
      armedAt = now;
      if (rng() % 2) audio::Arm(); else cue::AutoCue();
      armedAtBlock.store(now, std::memory_order_relaxed);
    }
    switch (rng() % 8) {
      case 0: pitch::SetFromKnob(static_cast<std::int32_t>(rng() % 700) - 300); break;
      case 1: pitch::FineAdjust(fine[rng() % 4]); break;
      case 2: pitch::Reset(); break;
      case 3: pitch::ToggleFastReturn(); break;
      case 4: cue::SetNotifyWindow(notifyChoices[rng() % 3]); break;
      case 5:
        books.levelAnswers += audio::Peak() >= 0;
        veloriant::link::HandleMessage(veloriant::link::MSG_LINK_GET_LEVEL, levelReply, 0);
        break;
      case 6: cue::MarkCue(); break;
      default: tempo::MatchTempo(); break;
    }
    pitch::HeldBends held;
    held.minus = rng() % 5 == 0;
    held.plusPlus = rng() % 5 == 0;
    pitch::Tick(held);
    redraw::Take();
    ++books.actions;
  }
}

TEST(SharedWordsStress, PlaybackAgainstPanel) {
  fake::Reset();
  blocksDone = 0;
  armedAtBlock = 0;
  cue::ResetForTests();
  pitch::ResetForTests();
  tempo::ResetForTests();
  fake::host::Install();
  fake::host::Set(HostPlayer::kPlaying, 0);
  audio::ReleaseForQuit();
  audio::ResetForInit();
  audio::step = audio::kUnityStep;
  audio::gateState = audio::GateOpen;
  audio::peak = 0;
  cue::InstallOnsetHandler();

  std::atomic<int> autoCueReports{0};
  const fake::Window notify = fake::AddWindow("notify", [&](std::uint32_t m, std::uintptr_t, std::intptr_t) {
    if (m == veloriant::link::MSG_LINK_AUTOCUE_DONE) ++autoCueReports;
    return std::intptr_t{0};
  });
  std::atomic<int> levels{0};
  const fake::Window levelReply = fake::AddWindow("reply", [&](std::uint32_t m, std::uintptr_t w, std::intptr_t) {
    if (m == veloriant::link::MSG_LINK_LEVEL && static_cast<std::int32_t>(w) >= 0 &&
        static_cast<std::int32_t>(w) <= 32768)
      ++levels;
    return std::intptr_t{0};
  });
  const fake::Window notAWindow = 0xDEAD0;

  PlaybackBooks playback;
  PanelBooks panelBooks;
  std::atomic<bool> done{false};
  std::thread panelThread(Panel, std::ref(panelBooks), std::cref(done), notify, levelReply,
                          notAWindow);
  std::thread playbackThread(Playback, std::ref(playback), std::ref(done));
  playbackThread.join();
  panelThread.join();

  std::printf("blocks %d, silent answers %d, panel actions %d, auto-cue reports %d\n",
              playback.blocks, playback.silentAnswers, panelBooks.actions, autoCueReports.load());
  for (const std::string& fault : playback.faults) ADD_FAILURE() << fault;
  EXPECT_EQ(playback.blocks, kBlocks);
  // Both sides had work to do against each other: the panel acted all
  // along, armed gates answered single frames and opened again on sound.
  EXPECT_GT(panelBooks.actions, 100);
  EXPECT_GT(playback.silentAnswers, 0);
  EXPECT_GT(autoCueReports.load(), 0);
  EXPECT_EQ(levels.load(), panelBooks.levelAnswers);
  // The handle that never was a window was never sent to.
  EXPECT_TRUE(fake::SentTo(notAWindow).empty());
  const std::int32_t s = audio::step;
  EXPECT_GE(s, audio::kMinStep);
  EXPECT_LE(s, audio::kMaxStep);

  audio::ReleaseForQuit();
  EXPECT_EQ(fake::LiveAllocations(), 0);
  audio::gateState = audio::GateOpen;
  audio::step = audio::kUnityStep;
  cue::ResetForTests();
  pitch::ResetForTests();
  tempo::ResetForTests();
}

}  // namespace

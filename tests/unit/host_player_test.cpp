// Each host command is one synchronous message to the attached window with
// the player's own message, IPC code and argument, and hands back what the
// player answered.
#include <gtest/gtest.h>

#include <functional>

#include "fake_platform.h"
#include "host/host_player.h"

namespace {

struct Case {
  const char* name;
  // Pointer results are cast to this word too, so one comparison serves numbers, file names and
  // the void operations, whose lambdas return 0.
  std::function<std::intptr_t()> call;  // the operation; its result as a word
  std::uint32_t message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
  std::intptr_t answer;    // what the window answers
  std::intptr_t expected;  // what the operation returns (0 for the void ones)
};

const char kFileName[] = "C:\\music\\track.wav";
// The window answers with this address as a number, so the PlaylistFile row checks that the same
// pointer comes back, not merely equal text.
const auto kFileAddress = reinterpret_cast<std::intptr_t>(kFileName);

TEST(HostPlayer, EachOperationIsOneMessageToTheAttachedWindow) {
  using namespace HostPlayer;
  // Signed values must keep their sign at full word width: JumpTo(-500) has to arrive as the
  // word-sized unsigned image of -500, and an answer of -1 has to come back from OutputTime as -1.
  const Case cases[] = {
      {"PlayState", [] { return std::intptr_t{PlayState()}; },
       1024, 0, 104, 3, 3},
      {"OutputTime", [] { return std::intptr_t{OutputTime()}; },
       1024, 0, 105, 123456, 123456},
      {"OutputTime negative", [] { return std::intptr_t{OutputTime()}; },
       1024, 0, 105, -1, -1},
      {"JumpTo", [] { JumpTo(4500); return std::intptr_t{0}; },
       1024, 4500, 106, 0, 0},
      {"JumpTo before the top",
       [] { JumpTo(-500); return std::intptr_t{0}; },
       1024, static_cast<std::uintptr_t>(std::intptr_t{-500}), 106, 0, 0},
      {"SetVolume mute", [] { SetVolume(0); return std::intptr_t{0}; },
       1024, 0, 122, 0, 0},
      {"SetVolume full", [] { SetVolume(255); return std::intptr_t{0}; },
       1024, 255, 122, 0, 0},
      {"PlaylistPosition", [] { return std::intptr_t{PlaylistPosition()}; },
       1024, 0, 125, 7, 7},
      {"PlaylistFile",
       [] { return reinterpret_cast<std::intptr_t>(PlaylistFile(7)); },
       1024, 7, 211, kFileAddress, kFileAddress},
      {"PlaylistFile none",
       [] { return reinterpret_cast<std::intptr_t>(PlaylistFile(9)); },
       1024, 9, 211, 0, 0},
      {"Play", [] { Play(); return std::intptr_t{0}; },
       0x0111, 40045, 0, 0, 0},
      {"PauseToggle", [] { PauseToggle(); return std::intptr_t{0}; },
       0x0111, 40046, 0, 0, 0},
      {"Stop", [] { Stop(); return std::intptr_t{0}; },
       0x0111, 40047, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs an empty log and a new window, since the count below allows for one message
    // only.
    fake::Reset();
    const std::intptr_t answer = c.answer;
    fake::Window host = fake::AddWindow("Winamp v1.x", [answer](auto, auto, auto) {
      return answer;
    });
    // The operations take no window argument, so the attachment has to come before the call.
    // Attaching must itself send nothing, because the log is not cleared afterwards.
    HostPlayer::Attach(host);
    EXPECT_EQ(HostPlayer::HostWindow(), host);

    EXPECT_EQ(c.call(), c.expected);

    const auto sent = fake::SentLog();
    // A fatal check, because sent[0] is read next; a failure here ends the test and skips the
    // remaining rows.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, host);
    EXPECT_EQ(sent[0].message, c.message);
    EXPECT_EQ(sent[0].wParam, c.wParam);
    EXPECT_EQ(sent[0].lParam, c.lParam);
  }
}

}  // namespace

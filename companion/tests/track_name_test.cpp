/*
 * Checks how a track name sent one character at a time is put together, taken, decoded and
 * diagnosed, and how a level meter holds its peaks. Send plays one exchange into a NameAssembly,
 * and TakeName closes it and reports whether it came through whole. A spoilt exchange must not
 * affect the one after it.
 */
#include "track_name.h"

#include <gtest/gtest.h>

#include "level_meter.h"

namespace vlink {
namespace {

// The panel's side of a name: start, then each byte sign-extended and the pitch.
void Send(NameAssembly* n, const std::string& bytes, std::int32_t pitch) {
  OnTrackChar(n, 0, 0);
  for (char c : bytes) {
    // Going through signed char gives the same value whether plain char is signed or not: 0xE9
    // becomes -23, then 0xFFFFFFE9.
    OnTrackChar(n, static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c))), 1);
    // The pitch goes with each byte, so an empty name brings none.
    OnPitch(n, static_cast<std::uint32_t>(pitch));
  }
}

TEST(TrackName, BytesAreCollectedWholeWithTheirPitchAndDecodedOnce) {
  NameAssembly n;
  Send(&n, "C:\\m\\caf\xE9.wav", -300);
  TakenName t = TakeName(&n);
  ASSERT_TRUE(t.whole);
  EXPECT_EQ(t.bytes, "C:\\m\\caf\xE9.wav") << "0xE9 arrives as -23 and is the byte 0xE9";
  EXPECT_TRUE(t.pitchKnown);
  EXPECT_EQ(t.pitch, -300);
  EXPECT_EQ(DecodeAnsi(t.bytes), "C:\\m\\caf\xC3\xA9.wav");
  EXPECT_FALSE(n.open) << "taking it ends the name";
  EXPECT_FALSE(TakeName(&n).whole) << "a second take has no name";
}

TEST(TrackName, AnEmptyNameIsWholeAndHasNoPitch) {
  NameAssembly n;
  Send(&n, "", 500);
  TakenName t = TakeName(&n);
  EXPECT_TRUE(t.whole);
  EXPECT_TRUE(t.bytes.empty());
  EXPECT_FALSE(t.pitchKnown);
}

TEST(TrackName, OverlappingExchangesAndStrayCharactersSpoilTheName) {
  struct Case {
    const char* what;
    void (*feed)(NameAssembly*);
  } cases[] = {
      {"a second start inside a name",
       [](NameAssembly* n) {
         Send(n, "ab", 0);
         Send(n, "cd", 0);
       }},
      {"a character before any start", [](NameAssembly* n) { OnTrackChar(n, 'x', 1); }},
      {"a character kind the panel never sends",
       [](NameAssembly* n) {
         OnTrackChar(n, 0, 0);
         OnTrackChar(n, 'x', 7);
       }},
      {"more than the panel's 255 bytes",
       [](NameAssembly* n) { Send(n, std::string(kMaxNameBytes + 1, 'a'), 0); }},
  };
  for (const Case& c : cases) {
    NameAssembly n;
    c.feed(&n);
    EXPECT_FALSE(TakeName(&n).whole) << c.what;
    // Taking a spoilt name also has to clear its state, or this good exchange would fail too.
    Send(&n, "ok", 1);
    EXPECT_EQ(TakeName(&n).bytes, "ok") << "the next exchange after " << c.what;
  }
  NameAssembly n;
  OnPitch(&n, 5);  // a pitch outside a name is not one
  Send(&n, "", 0);
  EXPECT_FALSE(TakeName(&n).pitchKnown);
}

TEST(TrackName, ProblemsOfANameThatOpensNoFile) {
  // A name that opens has no problem, even at 255 bytes. For one that doesn't, the text must name
  // the likely cause; "C:\\" plus 252 letters is 255 bytes, the full length.
  struct Case {
    std::string bytes;
    bool opens;
    const char* contains;
  } cases[] = {
      {"C:\\x.wav", true, ""},
      {"", false, "no file name"},
      {"C:\\\xE9?.wav", false, "outside the code page"},
      {"C:\\" + std::string(252, 'a'), false, "255"},
      {"C:\\gone.wav", false, "not there"},
      {std::string(255, 'a'), true, ""},
  };
  for (const Case& c : cases) {
    std::string p = NameProblem(c.bytes, c.opens);
    // Searching for an empty string always succeeds, so the case without a problem needs an exact
    // comparison.
    if (*c.contains == '\0') {
      EXPECT_EQ(p, "") << c.bytes;
    } else {
      EXPECT_NE(p.find(c.contains), std::string::npos) << p;
    }
  }
}

TEST(LevelMeter, DbfsWithAHoldThatFallsBackAfterItsTime) {
  // Full scale is 32768, and half of it is 20 * log10(0.5) = -6.02 dB. Zero has no finite
  // logarithm, hence the fixed floor.
  EXPECT_DOUBLE_EQ(PeakToDb(32768), 0.0);
  EXPECT_NEAR(PeakToDb(16384), -6.0206, 1e-3);
  EXPECT_EQ(PeakToDb(0), kSilenceDb);
  EXPECT_EQ(PeakToDb(1u << 31), 0.0) << "beyond full scale is full scale";
  LevelMeter m;
  Update(&m, 16384, 1000);
  Update(&m, 1024, 1100);
  EXPECT_NEAR(m.db, -30.1, 0.1);
  EXPECT_NEAR(m.holdDb, -6.02, 0.01);
  // The hold runs from the peak at 1000, not from the quieter update at 1100, and then drops to
  // the current level: 1024 / 32768 is -30.1 dB.
  Update(&m, 1024, 1000 + kPeakHoldMs + 1);
  EXPECT_NEAR(m.holdDb, -30.1, 0.1);
  // A louder peak replaces the held one at once and restarts its time.
  Update(&m, 16384, 0xFFFFFFF0u);
  Update(&m, 0, 0x10u);  // the tick has wrapped: 32 ms later, still held
  EXPECT_EQ(m.db, kSilenceDb);
  EXPECT_NEAR(m.holdDb, -6.02, 0.01);
}

}  // namespace
}  // namespace vlink

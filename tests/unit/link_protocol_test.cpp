// The companion link against the fake platform: a fake companion window of
// class "KORVANEX", the scripted host, and the real pitch, tempo, cue and
// gate modules behind the messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "audio/gate.h"
#include "audio/resampler.h"
#include "cue/cue.h"
#include "fake_host.h"
#include "fake_platform.h"
#include "link/link.h"
#include "pitch/pitch.h"
#include "redraw/redraw.h"
#include "tempo/tap_tempo.h"

namespace {

using fake::Window;
using fake::host::Op;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using namespace veloriant::link;

// Its high half must never reach the companion in MSG_LINK_BPM.
constexpr Window kPanel = 0x0ABC1234;
constexpr std::int32_t kPanelWord = 0x0ABC1234;
constexpr std::int32_t kPanelLow = 0x1234;
// A number that names no window.
constexpr Window kNoWindow = 0x4242;

// One message as the receiver sees it: the parameters as the 32-bit target
// carries them.
struct Msg {
  std::uint32_t message;
  std::int32_t w;
  std::int32_t l;
  bool operator==(const Msg& o) const {
    return message == o.message && w == o.w && l == o.l;
  }
};
void PrintTo(const Msg& m, std::ostream* os) {
  *os << m.message << "(" << m.w << ", " << m.l << ")";
}

std::vector<Msg> ToMsgs(const std::vector<fake::Sent>& sent) {
  std::vector<Msg> out;
  for (const fake::Sent& s : sent)
    out.push_back(Msg{s.message, static_cast<std::int32_t>(s.wParam),
                      static_cast<std::int32_t>(s.lParam)});
  return out;
}

std::vector<Msg> Received(Window window) { return ToMsgs(fake::SentTo(window)); }

std::vector<Op> HostOps() {
  std::vector<Op> ops;
  for (const fake::host::Request& r : fake::host::Log()) ops.push_back(r.op);
  return ops;
}

// Everything sent to a window other than the host's: the link's traffic.
std::vector<fake::Sent> SentBesidesHost() {
  std::vector<fake::Sent> out;
  for (const fake::Sent& s : fake::SentLog())
    if (s.to != fake::host::HostWindow()) out.push_back(s);
  return out;
}

const Msg kNameStart{MSG_LINK_TRACK_CHAR, 0, 0};
Msg Char(std::int32_t c) { return Msg{MSG_LINK_TRACK_CHAR, c, 1}; }
Msg Pitch(std::int32_t p) { return Msg{MSG_LINK_PITCH, p, 0}; }

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    fake::host::Install();
    cue::ResetForTests();
    cue::InstallOnsetHandler();
    tempo::ResetForTests();
    pitch::ResetForTests();
    ResetAudio();
    veloriant::link::SetPanelWindow(kPanel);
    redraw::Take();
  }
  void TearDown() override {
    ResetAudio();
    audio::ReleaseForQuit();
    veloriant::link::SetPanelWindow(0);
  }
  static void ResetAudio() {
    audio::ReleaseForQuit();
    audio::ResetForInit();
    audio::gateState.store(audio::GateOpen);
    audio::peak.store(0);
    audio::step.store(audio::kUnityStep);
  }

  Window AddCompanion() {
    return fake::AddWindow(kWindowClass, [](std::uint32_t, std::uintptr_t,
                                            std::intptr_t) { return 0; });
  }
  // A window of some other program that a request may name.
  Window AddOtherWindow() {
    return fake::AddWindow("Other", [](std::uint32_t, std::uintptr_t,
                                       std::intptr_t) { return 0; });
  }
  // What plays: the knob at `knobY`, taken over by one tick.
  void SetEffectivePitch(std::int32_t knobY) {
    pitch::SetFromKnob(knobY);
    pitch::Tick(pitch::HeldBends{});
  }
  // The host's playback thread after an auto-cue: loud blocks until the
  // gate opens (the first block only arms it). True when it opened.
  bool PlayUntilOnset() {
    for (int block = 0; block < 3 && !audio::IsOpen(); ++block) {
      std::vector<std::int16_t> buffer(2 * 576 * 2, 20000);
      audio::ModifySamples(nullptr, buffer.data(), 576, 16, 2, 44100);
    }
    return audio::IsOpen();
  }
};

TEST(LinkMessages, AcceptedNumbers) {
  for (std::uint32_t m :
       {MSG_LINK_PING, MSG_LINK_GET_LEVEL, MSG_LINK_AUTOCUE, MSG_LINK_SET_BPM2,
        MSG_LINK_SET_BPM1, MSG_LINK_GET_TRACK_TAGGED, MSG_LINK_GET_TRACK,
        MSG_LINK_GET_BPM})
    EXPECT_TRUE(IsLinkMessage(m)) << m;
  // The panel's own messages, bounced back, and the neighbours are not.
  for (std::uint32_t m :
       {0u, 1096u, 1098u, MSG_LINK_LEVEL, MSG_LINK_AUTOCUE_DONE, 1103u,
        MSG_LINK_ASK_BPM2, MSG_LINK_ASK_BPM1, 1201u, MSG_LINK_TRACK_CHAR,
        MSG_LINK_TRACK_TAG, MSG_LINK_BPM_READY, MSG_LINK_BPM, MSG_LINK_PITCH,
        1396u, 1400u})
    EXPECT_FALSE(IsLinkMessage(m)) << m;
}

// The messages the panel accepts and what reaches the companion for each,
// with the track "ab" (entry 1 of the playlist) playing at +3.00 %.
TEST_F(LinkTest, AcceptedMessagesAndTheirAnswers) {
  struct Row {
    const char* name;
    std::uint32_t message;
    std::uintptr_t w;
    std::intptr_t l;
    std::intptr_t result;
    std::vector<Msg> toCompanion;
  };
  const std::vector<Msg> track = {kNameStart, Char('a'), Pitch(300), Char('b'),
                                  Pitch(300)};
  auto then = [&](Msg m) {
    std::vector<Msg> v = track;
    v.push_back(m);
    return v;
  };
  const Row rows[] = {
      {"ping", MSG_LINK_PING, 0, 0, kPingAnswer, {}},
      {"get track", MSG_LINK_GET_TRACK, 0, 0, 0, track},
      {"get tagged track", MSG_LINK_GET_TRACK_TAGGED, 4242, 0, 0,
       then(Msg{MSG_LINK_TRACK_TAG, 4242, 0})},
      {"get bpm deck 1", MSG_LINK_GET_BPM, 0, 1, 0,
       {Msg{MSG_LINK_BPM, 12000, 0x10000 | kPanelLow}}},
      {"get bpm deck 2", MSG_LINK_GET_BPM, 0, 2, 0,
       {Msg{MSG_LINK_BPM, 9550, 0x20000 | kPanelLow}}},
      {"get bpm deck 7 is deck 2", MSG_LINK_GET_BPM, 0, 7, 0,
       {Msg{MSG_LINK_BPM, 9550, 0x20000 | kPanelLow}}},
      {"get bpm deck 0 is deck 2", MSG_LINK_GET_BPM, 1, 0, 0,
       {Msg{MSG_LINK_BPM, 9550, 0x20000 | kPanelLow}}},
      {"a panel message bounced back", MSG_LINK_BPM, 12000, 1, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::Reset();
    fake::host::Install();
    fake::host::SetPlaylist({"first.wav", "ab"}, 1);
    const Window companionWindow = AddCompanion();
    SetEffectivePitch(48);
    tempo::Counter(1).SetFromCompanion(11999);
    tempo::Counter(2).SetFromCompanion(9549);
    fake::ClearSentLog();

    EXPECT_EQ(HandleMessage(row.message, row.w, row.l), row.result);
    EXPECT_THAT(Received(companionWindow), ElementsAreArray(row.toCompanion));
    EXPECT_EQ(SentBesidesHost().size(), row.toCompanion.size());
  }
}

// The panel's own requests: the tempo asks and the ready report.
TEST_F(LinkTest, PanelRequestsToTheCompanion) {
  struct Row {
    const char* name;
    std::function<void()> action;
    std::vector<Msg> toCompanion;
  };
  const Row rows[] = {
      {"ask bpm 1", [] { AskBpm(1); },
       {Msg{MSG_LINK_ASK_BPM1, kPanelWord, 1}}},
      {"ask bpm 2 sends the track first", [] { AskBpm(2); },
       {kNameStart, Char('a'), Pitch(-300), Char('b'), Pitch(-300),
        Msg{MSG_LINK_ASK_BPM2, kPanelWord, 2}}},
      {"bpm 1 ready", [] { ReportBpmReady(1); },
       {Msg{MSG_LINK_BPM_READY, kPanelWord, 1}}},
      {"bpm 2 ready", [] { ReportBpmReady(2); },
       {Msg{MSG_LINK_BPM_READY, kPanelWord, 2}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::Reset();
    fake::host::Install();
    fake::host::SetPlaylist({"ab"}, 0);
    const Window companionWindow = AddCompanion();
    SetEffectivePitch(68);
    fake::ClearSentLog();

    row.action();
    EXPECT_THAT(Received(companionWindow), ElementsAreArray(row.toCompanion));
    EXPECT_EQ(SentBesidesHost().size(), row.toCompanion.size());
  }
}

// The tempo codes round trip: set, shown, answered (tempo x 100 truncated),
// the other counter untouched, the readout redrawn.
TEST_F(LinkTest, TempoCodesRoundTrip) {
  struct Row {
    std::uint32_t setMessage;
    std::uint32_t code;
    std::intptr_t getDeck;
    int counter;
    const char* shown;
    std::int32_t answer;  // as the signed 32-bit wire word
  };
  const Row rows[] = {
      {MSG_LINK_SET_BPM1, 12800, 1, 1, "128", 12800},
      {MSG_LINK_SET_BPM1, 12799, 1, 1, "127", 12800},
      {MSG_LINK_SET_BPM2, 12800, 2, 2, "128", 12800},
      {MSG_LINK_SET_BPM2, 12799, 7, 2, "127", 12800},
      {MSG_LINK_SET_BPM2, 9550, 2, 2, "095", 9550},
      {MSG_LINK_SET_BPM1, 0, 1, 1, "000", 0},
      // All 32 bits set wrap to 0.0.
      {MSG_LINK_SET_BPM1, 0xFFFFFFFFu, 1, 1, "000", 0},
      // Codes are unsigned: one beyond 2^31 comes back as it went.
      {MSG_LINK_SET_BPM2, 3000000000u, 2, 2, "29999999",
       static_cast<std::int32_t>(3000000000u)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.setMessage) + " " + std::to_string(row.code));
    fake::Reset();
    fake::host::Install();
    tempo::ResetForTests();
    const Window companionWindow = AddCompanion();
    redraw::Take();

    HandleMessage(row.setMessage, row.code, 0);
    EXPECT_STREQ(tempo::Counter(row.counter).Text(), row.shown);
    EXPECT_STREQ(tempo::Counter(3 - row.counter).Text(), "BPM");
    EXPECT_EQ(tempo::Counter(3 - row.counter).Value(), 0.0f);
    EXPECT_EQ(redraw::Take(), redraw::Readout);
    EXPECT_THAT(SentBesidesHost(), IsEmpty());

    HandleMessage(MSG_LINK_GET_BPM, 0, row.getDeck);
    EXPECT_THAT(Received(companionWindow),
                ElementsAre(Msg{MSG_LINK_BPM, row.answer,
                                (row.counter << 16) | kPanelLow}));
  }
}

// The level goes to the reply window named in the request, and only to one
// that exists.
TEST_F(LinkTest, LevelGoesToAnExistingReplyWindow) {
  const Window companionWindow = AddCompanion();
  const Window reply = AddOtherWindow();
  audio::peak.store(1234);
  EXPECT_EQ(HandleMessage(MSG_LINK_GET_LEVEL, reply, 0), 0);
  EXPECT_THAT(Received(reply), ElementsAre(Msg{MSG_LINK_LEVEL, 1234, 0}));

  audio::peak.store(32768);
  HandleMessage(MSG_LINK_GET_LEVEL, companionWindow, 0);
  EXPECT_THAT(Received(companionWindow), ElementsAre(Msg{MSG_LINK_LEVEL, 32768, 0}));

  fake::ClearSentLog();
  for (Window notAWindow : {Window{0}, kNoWindow}) {
    EXPECT_EQ(HandleMessage(MSG_LINK_GET_LEVEL, notAWindow, 0), 0);
    EXPECT_THAT(fake::SentLog(), IsEmpty());
  }
}

// MSG_LINK_AUTOCUE runs the panel's auto-cue and names the window told at
// each later trigger, also of an auto-cue from the panel's own button, until
// a request names another (a 0 clears it, a number that is no window leaves
// nobody to tell).
TEST_F(LinkTest, AutoCueAndItsNotifyWindow) {
  const Window companionWindow = AddCompanion();
  const Window notify = AddOtherWindow();
  fake::host::SetPlaylist({"ab"}, 0);
  fake::host::Set(1, 30000);

  EXPECT_EQ(HandleMessage(MSG_LINK_AUTOCUE, notify, 0), 0);
  EXPECT_THAT(fake::host::Describe(fake::host::Log()),
              ElementsAre("0 SetVolume(0)", "0 PlayState=1", "0 Stop",
                          "200 Play"));
  EXPECT_EQ(audio::gateState.load(), audio::GateArming);
  EXPECT_THAT(SentBesidesHost(), IsEmpty());
  ASSERT_TRUE(PlayUntilOnset());
  EXPECT_THAT(Received(notify), ElementsAre(Msg{MSG_LINK_AUTOCUE_DONE, 0, 0}));

  cue::AutoCue();  // the panel's "AC"
  ASSERT_TRUE(PlayUntilOnset());
  EXPECT_EQ(Received(notify).size(), 2u);

  struct Cleared {
    const char* name;
    Window window;
  };
  for (const Cleared& c : {Cleared{"cleared by 0", 0},
                           Cleared{"a number that is no window", kNoWindow}}) {
    SCOPED_TRACE(c.name);
    HandleMessage(MSG_LINK_AUTOCUE, notify, 0);
    ASSERT_TRUE(PlayUntilOnset());
    fake::ClearSentLog();
    fake::host::ClearLog();

    HandleMessage(MSG_LINK_AUTOCUE, c.window, 0);
    // The auto-cue runs all the same.
    EXPECT_THAT(HostOps(), ElementsAre(Op::SetVolume, Op::PlayState, Op::Stop,
                                       Op::Play));
    ASSERT_TRUE(PlayUntilOnset());
    cue::AutoCue();
    ASSERT_TRUE(PlayUntilOnset());
    EXPECT_THAT(SentBesidesHost(), IsEmpty());
    EXPECT_THAT(Received(companionWindow), IsEmpty());
  }
}

// With no companion running, no request, no panel action and no report
// sends it anything, and nothing asks the host for the track.
TEST_F(LinkTest, NoCompanionNothingSent) {
  fake::host::SetPlaylist({"ab"}, 0);
  const Window other = AddOtherWindow();  // of another class: never a companion
  struct Row {
    const char* name;
    std::function<void()> action;
  };
  const Row rows[] = {
      {"ping", [] { HandleMessage(MSG_LINK_PING, 0, 0); }},
      {"get level without a reply window",
       [] { HandleMessage(MSG_LINK_GET_LEVEL, 0, 0); }},
      {"set bpm 2", [] { HandleMessage(MSG_LINK_SET_BPM2, 12800, 0); }},
      {"set bpm 1", [] { HandleMessage(MSG_LINK_SET_BPM1, 12800, 0); }},
      {"get tagged track", [] { HandleMessage(MSG_LINK_GET_TRACK_TAGGED, 7, 0); }},
      {"get track", [] { HandleMessage(MSG_LINK_GET_TRACK, 0, 0); }},
      {"get bpm 1", [] { HandleMessage(MSG_LINK_GET_BPM, 0, 1); }},
      {"get bpm 2", [] { HandleMessage(MSG_LINK_GET_BPM, 0, 2); }},
      {"ask bpm 1", [] { AskBpm(1); }},
      {"ask bpm 2", [] { AskBpm(2); }},
      {"bpm 1 ready", [] { ReportBpmReady(1); }},
      {"bpm 2 ready", [] { ReportBpmReady(2); }},
      {"send track", [] { EXPECT_EQ(SendTrack(), 0u); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::ClearSentLog();
    row.action();
    EXPECT_THAT(fake::SentLog(), IsEmpty());
  }
  // The auto-cue talks to the host only.
  HandleMessage(MSG_LINK_AUTOCUE, 0, 0);
  ASSERT_TRUE(PlayUntilOnset());
  EXPECT_THAT(SentBesidesHost(), IsEmpty());
  EXPECT_THAT(Received(other), IsEmpty());
}

// The name is the current playlist entry's, read up to its NUL or 255
// characters; each 8-bit character arrives sign-extended, each followed by
// the effective pitch. A player that gives no name sends an empty one.
TEST_F(LinkTest, TrackNames) {
  std::string longName;
  for (int i = 0; i < 300; ++i) longName += static_cast<char>('A' + i % 26);
  std::vector<Msg> first255 = {kNameStart};
  for (int i = 0; i < 255; ++i) {
    first255.push_back(Char('A' + i % 26));
    first255.push_back(Pitch(-300));
  }
  struct Row {
    const char* name;
    std::vector<std::string> playlist;
    std::int32_t position;
    std::vector<Msg> expected;
  };
  const Row rows[] = {
      {"the entry at the playlist position", {"x", "ab", "y"}, 1,
       {kNameStart, Char('a'), Pitch(-300), Char('b'), Pitch(-300)}},
      {"bytes from 0x80 up are negative", {"\x7F\x80\xE9\xFF"}, 0,
       {kNameStart, Char(127), Pitch(-300), Char(-128), Pitch(-300),
        Char(-23), Pitch(-300), Char(-1), Pitch(-300)}},
      {"300 characters: the first 255", {longName}, 0, first255},
      {"an empty name", {""}, 0, {kNameStart}},
      {"no name: the entry is not in the list", {"ab"}, 5, {kNameStart}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::Reset();
    fake::host::Install();
    fake::host::SetPlaylist(row.playlist, row.position);
    const Window companionWindow = AddCompanion();
    SetEffectivePitch(68);
    fake::ClearSentLog();

    EXPECT_EQ(SendTrack(), companionWindow);
    EXPECT_THAT(Received(companionWindow), ElementsAreArray(row.expected));
    EXPECT_EQ(SentBesidesHost().size(), row.expected.size());
    const auto log = fake::host::Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].op, Op::PlaylistPosition);
    EXPECT_EQ(log[1].op, Op::PlaylistFile);
    EXPECT_EQ(log[1].arg, row.position);
  }
}

// The message that closes a track exchange still goes out when the player
// gives no name, after the empty name.
TEST_F(LinkTest, NoNameStillClosesTheExchange) {
  const Window companionWindow = AddCompanion();
  HandleMessage(MSG_LINK_GET_TRACK_TAGGED, 99, 0);
  AskBpm(2);
  EXPECT_THAT(Received(companionWindow),
              ElementsAre(kNameStart, Msg{MSG_LINK_TRACK_TAG, 99, 0}, kNameStart,
                          Msg{MSG_LINK_ASK_BPM2, kPanelWord, 2}));
}

// The characters and the closing message go to the window that the track's
// search found, with no search of their own: here that window goes away as
// the name starts and another companion window appears, which receives
// nothing.
TEST_F(LinkTest, ExchangeStaysWithTheWindowFound) {
  for (const bool tagged : {true, false}) {
    SCOPED_TRACE(tagged ? "tagged track" : "ask bpm 2");
    fake::Reset();
    fake::host::Install();
    fake::host::SetPlaylist({"ab"}, 0);
    Window second = 0;
    Window first = 0;
    first = fake::AddWindow(kWindowClass, [&](std::uint32_t message,
                                              std::uintptr_t, std::intptr_t) {
      if (message == MSG_LINK_TRACK_CHAR && second == 0) {
        fake::RemoveWindow(first);
        second = AddCompanion();
      }
      return std::intptr_t{0};
    });
    if (tagged)
      HandleMessage(MSG_LINK_GET_TRACK_TAGGED, 5, 0);
    else
      AskBpm(2);
    const Msg closing = tagged ? Msg{MSG_LINK_TRACK_TAG, 5, 0}
                               : Msg{MSG_LINK_ASK_BPM2, kPanelWord, 2};
    EXPECT_THAT(Received(first), ElementsAre(kNameStart, Char('a'), Pitch(0),
                                             Char('b'), Pitch(0), closing));
    ASSERT_NE(second, 0u);
    EXPECT_EQ(platform::FindWindowOfClass(kWindowClass), second);
    EXPECT_THAT(Received(second), IsEmpty());
  }
}

}  // namespace

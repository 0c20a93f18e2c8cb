// The analyser on synthetic tracks with known answers: tempos across the
// range (whole and fractional), the octave traps (half-time, waltz, a
// backbeat at drum & bass speed, swing), a quiet intro, a tempo change,
// tracks without a beat, and a track too short to analyse.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/tempo_analysis.h"
#include "analysis/tempo_estimate.h"
#include "analysis/tests/tempo_synth.h"

namespace {

using tempo_test::Groove;
using tempo_test::Render;
using tempo_test::Track;

const Groove kHouse{4, {{'K', "x...x...x...x..."}, {'S', "....x.......x..."},
                        {'O', "..x...x...x...x."}, {'B', "..x...x...x...x."}}};
const Groove kHipHop{4, {{'K', "x......x..x....."}, {'S', "....x.......x..."},
                         {'H', "xoxoxoxoxoxoxoxo"}, {'B', "x.........x....."}}};
const Groove kDrumAndBass{4, {{'K', "x.........x....."}, {'S', "....x.......x..."},
                              {'H', "x.x.x.x.x.x.x.x."}, {'B', "x.......x......."}}};
const Groove kHalfTime{4, {{'K', "x.........x....."}, {'S', "........x......."},
                           {'H', "x.x.x.x.x.x.x.x."}, {'C', "x..............."}}};
const Groove kWaltz{4, {{'B', "x..........."}, {'C', "....x...x..."}, {'H', "....o...o..."}}};
const Groove kSwing{3, {{'R', "x..x.xx..x.x"}, {'H', "...x.....x.."}, {'B', "x..x..x..x.."},
                        {'K', "o.....o....."}}};
const Groove kReggae{4, {{'K', "........x......."}, {'S', "........x......."},
                         {'C', "..x...x...x...x."}, {'H', "x.x.x.x.x.x.x.x."}}};
const Groove kBallad{4, {{'K', "x.......x......."}, {'S', "....x.......x..."},
                         {'C', "x.......x......."}, {'B', "x...x...x...x..."}}};
// A two-step: kick, bass and chords on the beat, the snare on every
// off-beat eighth, louder in the upper bands than the beat.
const Groove kTwoStep{4, {{'K', "x...x...x...x..."}, {'B', "x...x...x...x..."},
                          {'C', "x...x...x...x..."}, {'S', "..x...x...x...x."}}};
const Groove kClicks{1, {{'H', "x"}, {'K', "x"}}};
const Groove kMetronome{2, {{'K', "x."}, {'H', ".x"}}};

struct Case {
  const char* name;
  Track track;
  double want;       // the tempo answered
  double tolerance;  // BPM
};

Track Make(double bpm, const Groove& g, double seconds = 45.0) {
  Track t;
  t.bpm = bpm;
  t.seconds = seconds;
  t.groove = g;
  return t;
}

Track WithStart(Track t, double start, double intro = 0.0) {
  t.startSeconds = start;
  t.introSeconds = intro;
  return t;
}

analysis::TempoResult Analyse(const std::vector<float>& audio, analysis::TempoOptions o = {}) {
  analysis::TempoAnalyser a(tempo_test::kRate, o);
  // Blocks of an awkward size, as a decoder hands them out.
  for (std::size_t i = 0; i < audio.size(); i += 1153)
    a.Feed(audio.data() + i, static_cast<std::int64_t>(std::min<std::size_t>(1153, audio.size() - i)));
  return a.Finish();
}

// The case's tempo, a steady beat, and the grid's first beat at the
// track's first (within a few ms); the result for further checks.
analysis::TempoResult ExpectTempoAndFirstBeat(const Case& c) {
  const analysis::TempoResult r = Analyse(Render(c.track));
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.hasBeat);
  if (!r.ok || !r.hasBeat) return r;
  EXPECT_NEAR(r.bpm, c.want, c.tolerance);
  EXPECT_TRUE(r.steady);
  EXPECT_NEAR(r.firstBeatMs, c.track.startSeconds * 1000.0, 12.0);
  return r;
}

TEST(TempoAnalyser, FindsTheTempoOfSyntheticTracks) {
  const Case cases[] = {
      {"house 124", Make(124.0, kHouse), 124.0, 0.02},
      {"house 127.35", Make(127.35, kHouse, 60.0), 127.35, 0.02},
      {"hip-hop 92", Make(92.0, kHipHop), 92.0, 0.02},
      {"hip-hop 86.6", Make(86.6, kHipHop, 60.0), 86.6, 0.02},
      {"drum & bass 174", Make(174.0, kDrumAndBass), 174.0, 0.02},
      {"half-time 140", Make(140.0, kHalfTime), 140.0, 0.02},
      {"waltz 3/4 156", Make(156.0, kWaltz), 156.0, 0.02},
      {"swing 150", Make(150.0, kSwing), 150.0, 0.02},
      {"reggae one-drop 84", Make(84.0, kReggae), 84.0, 0.02},
      {"ballad 68.5", Make(68.5, kBallad, 60.0), 68.5, 0.02},
      {"kick and off-beat hat 90", Make(90.0, kMetronome), 90.0, 0.02},
      {"two-step 105, its beat where the kick is", Make(105.0, kTwoStep), 105.0, 0.02},
      {"two-step 120", Make(120.0, kTwoStep), 120.0, 0.02},
      {"drum & bass 199.7", Make(199.7, kDrumAndBass, 60.0), 199.7, 0.02},
      {"quiet intro, house 126", WithStart(Make(126.0, kHouse, 70.0), 20.0, 20.0), 126.0, 0.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const analysis::TempoResult r = ExpectTempoAndFirstBeat(c);
    if (!r.ok || !r.hasBeat) continue;
    EXPECT_NEAR(r.beatPeriodMs, 60000.0 / r.bpm, 1e-9);
    EXPECT_GT(r.confidence, 0.3);
    EXPECT_LE(r.confidence, 1.0);
  }
}

// Sparse one-bar patterns: a kick on the one and a few hits around it
// make the beat's autocorrelation peak broad and lopsided, a percent or
// more off the beat, while the bar's peak is sharp. The tempo is the bar's,
// and the track is steady.
TEST(TempoAnalyser, SparseOneBarPatternsKeepTheirTempo) {
  const Case cases[] = {
      {"kick on one, snare and toms around it, 92",
       Make(92.0, Groove{4, {{'K', "x..............."}, {'S', "....x....o......"}, {'O', "..o.o...x.oo...."}}}, 40.0),
       92.0, 0.02},
      {"kick on one, snare on two, a chord before three, 93",
       Make(93.0, Groove{4, {{'K', "x..............."}, {'S', "....x..........."}, {'C', "...xo.......o..."}}}, 40.0),
       93.0, 0.02},
      {"two kicks, a snare and busy hats, 139",
       Make(139.0, Groove{4, {{'K', "x.....x........."}, {'S', "....x......x...."}, {'H', "xx.xx.....o.xx.."}}}, 40.0),
       139.0, 0.02},
      // Here the two beats' peak lies beyond where the beat's puts it.
      {"kick on one, open hats in clusters, 94",
       Make(94.0, Groove{4, {{'K', "x..............."}, {'O', "...x..oo..xx...."}}}, 40.0), 94.0, 0.02},
      {"kick on one, chords and open hats off the beat, 100",
       Make(100.0, Groove{4, {{'K', "x..............."}, {'C', ".xo....o..o.x..x"}, {'O', "......x.....o..x"}}}, 40.0),
       100.0, 0.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectTempoAndFirstBeat(c);
  }
}

TEST(TempoAnalyser, ReportsNoSteadyBeatWithoutOne) {
  std::vector<float> silence(static_cast<std::size_t>(20 * tempo_test::kRate), 0.0f);
  std::vector<float> noise(silence.size());
  tempo_test::Noise n(7);
  for (float& v : noise) v = 0.3f * n.Next();
  // Slow swells at irregular times, as an ambient pad or a voice's phrases.
  std::vector<float> swells(silence.size(), 0.0f);
  const double pi = std::acos(-1.0);
  double at = 0.3;
  for (int k = 0; at < 19.0; ++k) {
    const double len = 0.7 + 0.9 * std::fabs(n.Next());
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(len * tempo_test::kRate); ++i) {
      const double t = static_cast<double>(i) / tempo_test::kRate;
      const std::size_t j = static_cast<std::size_t>(at * tempo_test::kRate) + i;
      if (j < swells.size())
        swells[j] += static_cast<float>(0.2 * std::sin(pi * t / len) * std::sin(2 * pi * (180 + 40 * k) * t));
    }
    at += len * (0.6 + 0.8 * std::fabs(n.Next()));
  }
  for (const auto* audio : {&silence, &noise, &swells}) {
    const analysis::TempoResult r = Analyse(*audio);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(r.hasBeat) << "found " << r.bpm;
  }
}

TEST(TempoAnalyser, TooShortTrackIsAnError) {
  const analysis::TempoResult r = Analyse(Render(Make(120.0, kHouse, 2.0)));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "too short");
  EXPECT_FALSE(r.hasBeat);
}

TEST(TempoAnalyser, TempoChangeIsNotSteady) {
  Track t = Make(120.0, kHouse, 80.0);
  t.changeAt = 40.0;
  t.bpm2 = 132.0;
  const analysis::TempoResult r = Analyse(Render(t));
  ASSERT_TRUE(r.ok && r.hasBeat);
  EXPECT_FALSE(r.steady);
  EXPECT_TRUE(std::fabs(r.bpm - 120.0) < 0.5 || std::fabs(r.bpm - 132.0) < 0.5) << r.bpm;
}

TEST(TempoAnalyser, RangeMovesOnlyAnAmbiguousOctave) {
  // Plain clicks at 100 are as much 50 or 200: the range decides.
  const std::vector<float> clicks = Render(Make(100.0, kClicks));
  EXPECT_NEAR(Analyse(clicks, {40.0, 60.0}).bpm, 50.0, 0.02);
  EXPECT_NEAR(Analyse(clicks, {90.0, 110.0}).bpm, 100.0, 0.02);
  EXPECT_NEAR(Analyse(clicks, {180.0, 210.0}).bpm, 200.0, 0.02);
  // A house groove is 124 whatever range is asked for.
  const std::vector<float> house = Render(Make(124.0, kHouse));
  EXPECT_NEAR(Analyse(house, {50.0, 80.0}).bpm, 124.0, 0.02);
  EXPECT_NEAR(Analyse(house, {160.0, 200.0}).bpm, 124.0, 0.02);
}

// Grooves of three eighths to the beat, four beats to the bar, which the
// onsets alone can read at 3/2 of the tempo (a beat of two eighths), where
// no octave fold mends it.
// - Twelve-eight and shuffle: the eighths pair up almost as well as they
//   group in threes; the bar the chords keep (four beats, not six) decides.
// - Swung: the eighths long-short, the second on the last third of the
//   beat, the beats not all played. Read at 3/2 the swung eighth becomes a
//   beat and the groove looks straight, with every third beat missing; the
//   beat is the one whose own eighths swing.
const Groove kShuffle{3, {{'K', "x.....x....."}, {'S', "...x.....x.."}, {'H', "x.xx.xx.xx.x"},
                          {'B', "x.xx.xx.xx.x"}, {'C', "x..........."}}};
const Groove kTwelveEightNoDrums{3, {{'B', "x.....x....."}, {'C', "x..........."}, {'R', "xxxxxxxxxxxx"}}};
const Groove kTwelveEightArpeggio{3, {{'B', "x.....x....."}, {'C', "x..x..x..x.."}, {'H', "xoxxoxxoxxox"}}};
const Groove kSwungComping{3, {{'R', "x..x.o..xo.o"}, {'C', "x.ox.oo.ox.."}, {'B', "..xo..x....o"},
                               {'H', "x..x.o...x.."}}};
const Groove kSwungSparse{3, {{'O', "...x..x.o..."}, {'B', "x..x.......o"}, {'R', "x.x..o..xx.x"}}};
const Groove kSwungChords{3, {{'C', "o.xo....xx.."}, {'R', "x..x........"}, {'S', "x.o...x....."}}};
// 12/8 with its eighths played alike, not long-short (a random groove the
// analyser once read at 3/2).
const Groove kTwelveEightBusy{3, {{'K', "x..........."}, {'S', "...x.....x.."}, {'H', "xx.xx...ox.."},
                                  {'R', "o.ox.xxxxo.x"}, {'B', "...ox.....x."}, {'C', "..x..ox....x"},
                                  {'O', "o.x....x..x."}}};
// 12/8 whose slower reading's eighths lean only a little to two beats of
// three (another random groove, once read at 3/2).
const Groove kTwelveEightLeaning{3, {{'K', "x..o.o......"}, {'S', "...x.....ox."}, {'H', "oxoxxxx.xxox"},
                                     {'R', "x.x.x.x.x.x."}, {'B', "o.......ox.x"}, {'C', "...xx.oo.x.."},
                                     {'O', "o..........."}}};
// A light swing, the same way (another random groove).
const Groove kSwungLightly{3, {{'K', "x.....x....."}, {'S', "...o.....x.."}, {'H', "ox.x.xo.xx.x"},
                               {'B', "o..x.xx..o.x"}, {'C', "...xx....o.."}, {'O', "x.oo.o..x..."}}};

TEST(TempoAnalyser, ReadsTripletGroovesAtTheirBeatNotAtThreeHalves) {
  const Case cases[] = {
      {"shuffle 70", Make(70.0, kShuffle), 70.0, 0.02},
      {"12/8 without drums 68", Make(68.0, kTwelveEightNoDrums), 68.0, 0.02},
      {"12/8 arpeggios 86", Make(86.0, kTwelveEightArpeggio), 86.0, 0.02},
      {"swung comping 72", Make(72.0, kSwungComping), 72.0, 0.02},
      {"swung chords 90", Make(90.0, kSwungChords), 90.0, 0.02},
      {"sparse swing 105", Make(105.0, kSwungSparse), 105.0, 0.02},
      {"busy 12/8 102", Make(102.0, kTwelveEightBusy), 102.0, 0.02},
      {"lightly swung 66", Make(66.0, kSwungLightly), 66.0, 0.02},
      {"leaning 12/8 64", Make(64.0, kTwelveEightLeaning), 64.0, 0.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> audio = Render(c.track);
    const analysis::TempoResult r = Analyse(audio);
    ASSERT_TRUE(r.ok && r.hasBeat);
    EXPECT_NEAR(r.bpm, c.want, c.tolerance);
    EXPECT_NEAR(r.firstBeatMs, 0.0, 12.0);
    EXPECT_GT(r.confidence, 0.0);
    // A range above the tempo may move it an octave, never to 3/2.
    const analysis::TempoResult ranged = Analyse(audio, {95.0, 190.0});
    ASSERT_TRUE(ranged.ok && ranged.hasBeat);
    EXPECT_TRUE(std::fabs(ranged.bpm - c.want) < c.tolerance || std::fabs(ranged.bpm - 2.0 * c.want) < 2.0 * c.tolerance)
        << ranged.bpm;
  }
}

// Swung hats with a comping chord and a bass on the beat's middle third
// (a random groove the analyser once read at 3/2): at 192 every third beat
// is only lighter, not missing, yet the eighths of 128 group as two beats
// of three. The grid sits on the chord, a third of a beat late, so only the
// tempo is checked here.
TEST(TempoAnalyser, SwingWithTheMiddleThirdPlayedIsNotReadAtThreeHalves) {
  const Groove comped{3, {{'H', "x.xx.xx.xx.x"}, {'B', "x....xo...xx"}, {'H', "x..........."},
                          {'C', ".x.o..oxxx.."}, {'S', "....xx.o...."}}};
  const std::vector<float> audio = Render(Make(128.0, comped));
  const analysis::TempoResult r = Analyse(audio);
  ASSERT_TRUE(r.ok && r.hasBeat);
  EXPECT_NEAR(r.bpm, 128.0, 0.02);
  const analysis::TempoResult ranged = Analyse(audio, {95.0, 190.0});
  EXPECT_NEAR(ranged.bpm, 128.0, 0.02);
}

// The track resampled (linearly: plenty for onsets) to another rate.
std::vector<float> Resampled(const std::vector<float>& in, int rate) {
  const double step = static_cast<double>(tempo_test::kRate) / rate;
  std::vector<float> out(static_cast<std::size_t>((in.size() - 1) / step));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double x = i * step;
    const std::size_t k = static_cast<std::size_t>(x);
    out[i] = static_cast<float>(in[k] + (x - k) * (in[k + 1] - in[k]));
  }
  return out;
}

TEST(TempoAnalyser, AnswerDoesNotDependOnLevelOrRate) {
  Track quiet = Make(128.0, kHouse);
  quiet.gain = 0.01f;  // -40 dB
  EXPECT_NEAR(Analyse(Render(quiet)).bpm, 128.0, 0.02);
  const std::vector<float> track = Render(Make(128.0, kHouse));
  for (int rate : {8000, 22050, 48000, 96000}) {
    analysis::TempoAnalyser a(rate);
    const std::vector<float> audio = Resampled(track, rate);
    a.Feed(audio.data(), static_cast<std::int64_t>(audio.size()));
    const analysis::TempoResult r = a.Finish();
    EXPECT_NEAR(r.bpm, 128.0, 0.02) << rate;
    EXPECT_NEAR(r.firstBeatMs, 0.0, 12.0) << rate;
  }
}

// The octave candidates' features read a grid across the whole track, so
// each candidate's period must be the track's to a fraction of a frame:
// a few tenths of a percent out, a four-minute grid drifts through the
// beat, and what it reads depends on where the hop happened to fall. A
// ballad with its hats in eighths, as it is and 3 and 7 ms late.
TEST(TempoAnalyser, CandidatesDoNotDependOnWhereTheHopFalls) {
  const Groove ballad{4, {{'K', "x.......x......."}, {'S', "....x.......x..."}, {'C', "x.......x......."},
                          {'B', "x...x...x...x..."}, {'H', "x.x.x.x.x.x.x.x."}}};
  const std::vector<float> track = Render(Make(78.0, ballad, 240.0));
  std::vector<std::vector<analysis::OctaveCandidate>> versions;
  for (double late : {0.0, 0.003, 0.007}) {
    std::vector<float> audio(static_cast<std::size_t>(late * tempo_test::kRate), 0.0f);
    audio.insert(audio.end(), track.begin(), track.end());
    analysis::OnsetEnvelope envelope(tempo_test::kRate);
    envelope.Feed(audio.data(), static_cast<std::int64_t>(audio.size()));
    versions.emplace_back();
    analysis::EstimateTempo(envelope, {}, &versions.back());
  }
  auto near = [](const std::vector<analysis::OctaveCandidate>& cs, double bpm) {
    const analysis::OctaveCandidate* found = nullptr;
    for (const analysis::OctaveCandidate& c : cs)
      if (std::fabs(c.bpm / bpm - 1.0) < 0.01) found = &c;
    return found;
  };
  // The beat and its double (the hats' eighths) at their tempos, each
  // reading the same features however late the track starts.
  for (double want : {78.0, 156.0}) {
    SCOPED_TRACE(want);
    const analysis::OctaveCandidate* c = near(versions[0], want);
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(c->bpm, want, 0.0002 * want);
    for (std::size_t v = 1; v < versions.size(); ++v) {
      const analysis::OctaveCandidate* same = near(versions[v], want);
      ASSERT_NE(same, nullptr) << v;
      for (std::size_t f = 0; f < c->features.size(); ++f)
        EXPECT_NEAR(same->features[f], c->features[f], 0.1) << "version " << v << ", feature " << f;
    }
  }
}

// Candidates from different autocorrelation peaks may settle on one period;
// weighed twice, it would share the logit's chance with itself and the
// confidence would drop for nothing.
TEST(TempoAnalyser, EachCandidateIsWeighedOnce) {
  const std::vector<float> audio = Render(Make(78.0, kBallad, 240.0));
  analysis::OnsetEnvelope envelope(tempo_test::kRate);
  envelope.Feed(audio.data(), static_cast<std::int64_t>(audio.size()));
  std::vector<analysis::OctaveCandidate> candidates;
  EXPECT_NEAR(analysis::EstimateTempo(envelope, {}, &candidates).bpm, 78.0, 0.02);
  for (std::size_t i = 0; i < candidates.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_GT(std::fabs(candidates[i].bpm / candidates[j].bpm - 1.0), 0.02) << candidates[i].bpm;
}

// Kept at its first beat, a grid's last beat moves by span * |1 - bpm /
// whole|: snapped below 25 ms, kept otherwise.
TEST(SnapBpm, SnapsWhenTheGridMovesLessThan25Ms) {
  struct { double bpm, span, want; } cases[] = {
      {127.99, 300.0, 128.0},    // 300 * 0.01 / 128 = 23 ms
      {127.97, 300.0, 127.97},   // 70 ms
      {127.97, 60.0, 128.0},     // 14 ms
      {128.2, 60.0, 128.2},      // 94 ms
      {89.5, 30.0, 89.5},        // halfway: never snapped
      {174.03, 100.0, 174.0},    // 17 ms
      {163.2, 36.76, 163.2},     // 45 ms
      {60.02, 300.0, 60.02},     // 100 ms
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(analysis::SnapBpm(c.bpm, c.span), c.want) << c.bpm;
}

}  // namespace

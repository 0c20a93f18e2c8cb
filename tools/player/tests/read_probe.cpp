// Measures what a companion's output-time readings are worth: reads every
// running stand-in player's output time (IPC 105) in turn, as fast as they
// answer, for a number of seconds, and prints
// - how far apart in time two back-to-back reads of two players are;
// - the share of reads that come more than kAheadMs ahead of the player's
//   clock (a read taken while the player has handed a block to the DSP and
//   not yet written its answer counts that block as decoded and not as
//   held), how far ahead they come, and how many such reads come in a row,
//   which decides whether a median of three neighbouring reads drops them.
// Not a test: a probe to run beside running players (read_probe.sh starts
// two with the plug-in and runs it).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/host_player.h"

namespace {

constexpr char kPlayerClass[] = "VeloriantStandInPlayer";
// A read further ahead of both neighbours than this is a jump, not the
// millisecond steps of a playing clock.
constexpr long kAheadMs = 6;

BOOL CALLBACK Collect(HWND hwnd, LPARAM list) {
  char name[64];
  GetClassNameA(hwnd, name, sizeof name);
  if (lstrcmpA(name, kPlayerClass) == 0) reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
  return TRUE;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  std::vector<HWND> players;
  EnumWindows(Collect, reinterpret_cast<LPARAM>(&players));
  if (players.empty()) {
    std::printf("no stand-in player is running\n");
    return 1;
  }
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  auto Ms = [&](const LARGE_INTEGER& t) { return (t.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart; };
  std::vector<std::vector<long>> reads(players.size());
  std::vector<std::vector<double>> readAt(players.size());
  std::vector<double> gaps;  // between the reads of player 0 and player 1 of one round
  do {
    double first = 0;
    for (size_t p = 0; p < players.size(); ++p) {
      LRESULT ms = SendMessageA(players[p], HostPlayer::kUserMessage, 0, HostPlayer::IPC_GETOUTPUTTIME);
      QueryPerformanceCounter(&now);
      reads[p].push_back(static_cast<long>(ms));
      readAt[p].push_back(Ms(now));
      if (p == 0) first = Ms(now);
      if (p == 1) gaps.push_back(Ms(now) - first);
    }
  } while (Ms(now) < seconds * 1000);

  std::printf("players %zu, rounds %zu in %.1f s\n", players.size(), reads[0].size(), seconds);
  if (!gaps.empty()) std::printf("back-to-back reads of two players: median %.3f ms apart\n", Median(gaps));
  for (size_t p = 0; p < players.size(); ++p) {
    const std::vector<long>& r = reads[p];
    const std::vector<double>& at = readAt[p];
    // Each read against the clock it follows: the residual from the whole
    // run's straight line (its speed), taken against the median residual of
    // its neighbourhood, so that the reader's own stalls (the gaps between
    // reads) and the line's slow wander do not count.
    size_t first = 0, last = r.size() - 1;
    while (first < last && r[first] < 0) ++first;
    while (last > first && r[last] < 0) --last;
    if (last - first < 100) continue;
    double speed = (r[last] - r[first]) / (at[last] - at[first]);
    std::vector<double> residual;
    for (size_t i = first; i <= last; ++i) residual.push_back(r[i] - speed * (at[i] - at[first]));
    constexpr size_t kAround = 10;
    std::vector<double> ahead;
    size_t readsAhead = 0, runs = 0, run = 0, longestRun = 0;
    for (size_t i = kAround; i + kAround < residual.size(); ++i) {
      std::vector<double> around(residual.begin() + (i - kAround), residual.begin() + (i + kAround + 1));
      double over = residual[i] - Median(around);
      if (over > kAheadMs) {
        ahead.push_back(over);
        ++readsAhead;
        if (run++ == 0) ++runs;
        longestRun = std::max(longestRun, run);
      } else {
        run = 0;
      }
    }
    std::printf("player %zu: speed %.4f, %zu reads, %zu ahead (%.2f %%) in %zu runs, median %.1f ms ahead, "
                "longest run %zu reads\n",
                p, speed, residual.size(), readsAhead, 100.0 * readsAhead / residual.size(), runs,
                Median(ahead), longestRun);
  }
  return 0;
}

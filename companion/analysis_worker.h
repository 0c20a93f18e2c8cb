// One worker thread that analyses tracks in the order asked, so that the
// interface thread, which the panels wait on, never does. Results are
// collected by the interface thread after `notify` tells it one is ready.
// Jobs carry the deck's id: a deck that went while its track was analysed
// finds no deck for its result, which is then only cached.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "track_tempo.h"

namespace vlink {

struct AnalysisJob {
  std::uint32_t deckId = 0;
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
};

struct AnalysisDone {
  AnalysisJob job;
  TrackTempo tempo;
};

// [interface thread] Starts the worker (once). `notify` runs on the worker
// after each result is queued; it must not block (PostMessage).
void StartWorker(AnalyseFunction analyse, std::function<void()> notify);
// [interface thread] Ends it: queued jobs are dropped; with `wait`, returns
// once the job it is on has finished, else leaves it to end with the process.
void StopWorker(bool wait);
// [any thread]
void Submit(const AnalysisJob& job);
// [interface thread] The results ready so far, oldest first.
std::vector<AnalysisDone> TakeResults();
// [any thread] True while a job is queued or running for this path.
bool Pending(const std::string& path);

}  // namespace vlink

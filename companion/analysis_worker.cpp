#include "analysis_worker.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace vlink {

namespace {

// Written under `lock` by whoever submits, stops or finishes; the worker
// waits on `wake`.
std::mutex lock;
std::condition_variable wake;
std::deque<AnalysisJob> queue;
std::vector<AnalysisDone> done;
std::string running;  // the path being analysed now
bool stopping = false;
// Never destroyed: a worker left running at exit ends with the process.
std::thread* worker = nullptr;

// Whatever the analysis throws stays on this thread: the deck shows it as
// the reason its track has no tempo, and the worker goes on to the next.
TrackTempo AnalyseSafely(AnalyseFunction analyse, const std::string& path) {
  TrackTempo failed;
  try {
    return analyse(path);
  } catch (const std::bad_alloc&) {
    failed.error = "not enough memory to analyse it";
  } catch (const std::exception& e) {
    failed.error = std::string("the analysis failed: ") + e.what();
  } catch (...) {
    failed.error = "the analysis failed";
  }
  return failed;
}

void Work(AnalyseFunction analyse, std::function<void()> notify) {
  std::unique_lock<std::mutex> held(lock);
  for (;;) {
    wake.wait(held, [] { return stopping || !queue.empty(); });
    if (stopping) return;
    AnalysisJob job = queue.front();
    queue.pop_front();
    running = job.path;
    held.unlock();
    TrackTempo tempo = AnalyseSafely(analyse, job.path);
    held.lock();
    running.clear();
    done.push_back({job, tempo});
    held.unlock();
    notify();
    held.lock();
  }
}

}  // namespace

void StartWorker(AnalyseFunction analyse, std::function<void()> notify) {
  std::lock_guard<std::mutex> held(lock);
  if (worker != nullptr) return;
  stopping = false;
  worker = new std::thread(Work, analyse, std::move(notify));
}

void StopWorker(bool wait) {
  std::thread* ending;
  {
    std::lock_guard<std::mutex> held(lock);
    stopping = true;
    queue.clear();
    ending = worker;
    worker = nullptr;
  }
  wake.notify_all();
  if (ending == nullptr) return;
  if (wait) {
    ending->join();
    delete ending;
    std::lock_guard<std::mutex> held(lock);
    done.clear();
  } else {
    ending->detach();
  }
}

void Submit(const AnalysisJob& job) {
  {
    std::lock_guard<std::mutex> held(lock);
    queue.push_back(job);
  }
  wake.notify_one();
}

std::vector<AnalysisDone> TakeResults() {
  std::lock_guard<std::mutex> held(lock);
  std::vector<AnalysisDone> out;
  out.swap(done);
  return out;
}

bool Pending(const std::string& path) {
  std::lock_guard<std::mutex> held(lock);
  if (running == path) return true;
  for (const AnalysisJob& j : queue)
    if (j.path == path) return true;
  return false;
}

}  // namespace vlink

/*
 * Implements the platform calls on a virtual clock, a table of windows with handlers, a counted
 * heap and threads that run inline or wait in a queue. Tests set all this up through the fake
 * functions, and the platform functions act on the same state and record what was asked of them. A
 * sent message is logged, then handed to its window's handler on the sender's own thread. Thread
 * bodies also run on the thread of whoever starts or drains them, under a temporary label that
 * CheckThread compares with the expected one.
 */
#include "fake_platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>

namespace {

struct FakeWindow {
  std::string className;
  fake::Handler handler;
};

// One lock over the fake's books; handlers and thread bodies run outside it,
// so they may send messages of their own.
std::recursive_mutex lock;
// Atomic, so the clock is read and moved without the lock.
std::atomic<std::uint32_t> now{0};
std::map<fake::Window, FakeWindow> windows;
fake::Window nextWindow = 0x10010;
std::vector<fake::Sent> sent;
int allocFailures = 0;
std::atomic<int> liveAllocs{0};
std::size_t lastAllocSize = 0;
fake::ThreadMode threadMode = fake::ThreadMode::Inline;
int threadFailures = 0;
struct PendingThread {
  platform::Thread thread;
  void (*body)();
};
std::deque<PendingThread> pending;
std::vector<fake::ThreadStart> threadStarts;

// The label of the thread running here: what StartThread named it while its
// body runs, what LabelThisThread set, or Any (unlabelled: every check
// passes) for a test's own threads.
thread_local platform::Thread current = platform::Thread::Any;

void AbortOnThreadFault(platform::Thread expected, platform::Thread actual) {
  std::fprintf(stderr, "an operation of the %s ran on the %s\n",
               platform::ThreadName(expected), platform::ThreadName(actual));
  std::abort();
}
fake::ThreadFaultHandler threadFault = &AbortOnThreadFault;

}  // namespace

namespace fake {

// Only the calling thread's label is cleared, because labels are thread-local. Blocks still
// allocated here are forgotten by the count, so freeing one afterwards would take it below zero.
void Reset() {
  std::lock_guard<std::recursive_mutex> g(lock);
  now = 0;
  windows.clear();
  nextWindow = 0x10010;
  sent.clear();
  allocFailures = 0;
  liveAllocs = 0;
  lastAllocSize = 0;
  threadMode = ThreadMode::Inline;
  threadFailures = 0;
  pending.clear();
  threadStarts.clear();
  threadFault = &AbortOnThreadFault;
  current = platform::Thread::Any;
}

std::uint32_t Now() { return now.load(); }
void SetNow(std::uint32_t ms) { now = ms; }
void Advance(std::uint32_t ms) { now += ms; }

Window AddWindow(const std::string& className, Handler handler) {
  std::lock_guard<std::recursive_mutex> g(lock);
  // Stepping before use makes the first handle after a Reset 0x10020. Removed handles are not
  // handed out again until the next Reset.
  nextWindow += 0x10;
  windows[nextWindow] = FakeWindow{className, std::move(handler)};
  return nextWindow;
}

void RemoveWindow(Window window) {
  std::lock_guard<std::recursive_mutex> g(lock);
  windows.erase(window);
}

std::vector<Sent> SentLog() {
  std::lock_guard<std::recursive_mutex> g(lock);
  return sent;
}

std::vector<Sent> SentTo(Window window) {
  std::lock_guard<std::recursive_mutex> g(lock);
  std::vector<Sent> out;
  for (const Sent& s : sent)
    if (s.to == window) out.push_back(s);
  return out;
}

void ClearSentLog() {
  std::lock_guard<std::recursive_mutex> g(lock);
  sent.clear();
}

void FailAllocations(int count) {
  // The next count allocations return null, then they succeed again.
  std::lock_guard<std::recursive_mutex> g(lock);
  allocFailures = count;
}
int LiveAllocations() { return liveAllocs.load(); }
std::size_t LastAllocationSize() {
  std::lock_guard<std::recursive_mutex> g(lock);
  return lastAllocSize;
}

void SetThreadMode(ThreadMode mode) {
  std::lock_guard<std::recursive_mutex> g(lock);
  threadMode = mode;
}
void FailThreadStarts(int count) {
  std::lock_guard<std::recursive_mutex> g(lock);
  threadFailures = count;
}

// Bodies run in the order they were started. The queue is looked at afresh each round, so a thread
// that a body starts in deferred mode runs in this same call and is counted too.
int RunPendingThreads() {
  int ran = 0;
  for (;;) {
    PendingThread next{};
    {
      std::lock_guard<std::recursive_mutex> g(lock);
      if (pending.empty()) break;
      next = pending.front();
      pending.pop_front();
    }
    // A body runs on the caller's own thread, under the started thread's label.
    fake::ActAs(next.thread, next.body);
    ++ran;
  }
  return ran;
}

void LabelThisThread(platform::Thread thread) { current = thread; }

void ActAs(platform::Thread thread, const std::function<void()>& act) {
  // Putting back the previous label, not Any, lets these calls nest: a panel body that starts an
  // inline playback body is labelled Panel again afterwards.
  const platform::Thread own = current;
  current = thread;
  act();
  current = own;
}

void OnThreadFault(ThreadFaultHandler handler) {
  std::lock_guard<std::recursive_mutex> g(lock);
  threadFault = handler ? std::move(handler) : ThreadFaultHandler(&AbortOnThreadFault);
}

int PendingThreads() {
  std::lock_guard<std::recursive_mutex> g(lock);
  return static_cast<int>(pending.size());
}

std::vector<ThreadStart> ThreadStarts() {
  std::lock_guard<std::recursive_mutex> g(lock);
  return threadStarts;
}

}  // namespace fake

namespace platform {

void* AllocFixed(std::size_t bytes) {
  {
    std::lock_guard<std::recursive_mutex> g(lock);
    if (allocFailures > 0) {
      --allocFailures;
      return nullptr;
    }
    lastAllocSize = bytes;
  }
  // malloc may return null for zero bytes, which a caller would take for a failure, so at least
  // one byte is requested. The recorded size stays 0.
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p != nullptr) ++liveAllocs;
  return p;
}

void FreeFixed(void* block) {
  if (block == nullptr) return;
  --liveAllocs;
  std::free(block);
}

std::uint32_t TickCount() { return now.load(); }

// Returns at once; only the virtual clock moves.
void Sleep(std::uint32_t ms) { now += ms; }

std::intptr_t SendMessageTo(Window window, std::uint32_t message,
                            std::uintptr_t wParam, std::intptr_t lParam) {
  fake::Handler handler;
  {
    std::lock_guard<std::recursive_mutex> g(lock);
    // Logged before the lookup, so a message to an unknown or removed window still shows in the
    // log although it is answered with 0.
    sent.push_back(fake::Sent{now.load(), window, message, wParam, lParam});
    auto it = windows.find(window);
    if (it == windows.end()) return 0;
    // Copied so that it can run after the lock is released, and stays intact even if it removes
    // its own window.
    handler = it->second.handler;
  }
  return handler(message, wParam, lParam);
}

Window FindWindowOfClass(const char* className) {
  std::lock_guard<std::recursive_mutex> g(lock);
  // The map is ordered by handle and handles only grow between resets, so among windows of one
  // class the earliest added is found.
  for (const auto& w : windows)
    if (w.second.className == className) return w.first;
  return 0;
}

bool IsWindowHandle(Window window) {
  std::lock_guard<std::recursive_mutex> g(lock);
  return windows.count(window) != 0;
}

bool StartThread(Thread thread, void (*body)(), bool timeCritical) {
  bool runNow = false;
  {
    std::lock_guard<std::recursive_mutex> g(lock);
    if (threadFailures > 0) {
      --threadFailures;
      return false;
    }
    // Starts made to fail are not recorded; inline and deferred ones both are, at the time of the
    // request and not of the run.
    threadStarts.push_back(fake::ThreadStart{now.load(), timeCritical});
    if (threadMode == fake::ThreadMode::Deferred)
      pending.push_back(PendingThread{thread, body});
    else
      runNow = true;
  }
  // In inline mode the body has finished by the time the caller gets its answer.
  if (runNow) fake::ActAs(thread, body);
  return true;
}

void CheckThread(Thread expected) {
  if (expected == Thread::Any || current == Thread::Any || current == expected) return;
  fake::ThreadFaultHandler handler;
  {
    std::lock_guard<std::recursive_mutex> g(lock);
    handler = threadFault;
  }
  // A handler that returns lets the checked operation carry on; the default one aborts.
  handler(expected, current);
}

}  // namespace platform

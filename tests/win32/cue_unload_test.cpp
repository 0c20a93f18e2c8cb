// The host may unload the plug-in right after Quit, while a cue worker or an
// onset pause thread still runs in it. Each thread holds its own reference
// to the module and drops it only as it leaves, so the code stays mapped
// until the last thread is out of it, and then goes.
//
// This program plays the host: its main thread owns the host and notify
// windows and serves their requests only while it pumps, so a thread that
// has sent one is certain to be still inside the module until then.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "host/host_player.h"
#include "test_host.h"

namespace {

using testhost::Op;

constexpr char kProbe[] = "cue_unload_probe.dll";
// Only keeps a fault from hanging the run.
constexpr DWORD kBoundMs = 10000;

using AttachFn = void (*)(HWND, HWND);
using CueFn = void (*)(std::int32_t);
using AutoCueFn = std::int32_t (*)();
using QuitFn = void (*)();

struct Probe {
  HMODULE module = nullptr;
  AttachFn attach = nullptr;
  CueFn cue = nullptr;
  AutoCueFn autoCueToSound = nullptr;
  QuitFn quit = nullptr;
};

template <class Fn>
Fn Export(HMODULE module, const char* name) {
  // Through the generic function type: the export's own type is ours to know.
  return reinterpret_cast<Fn>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

Probe Load() {
  Probe p;
  p.module = LoadLibraryA(kProbe);
  if (p.module == nullptr) return p;
  p.attach = Export<AttachFn>(p.module, "ProbeAttach");
  p.cue = Export<CueFn>(p.module, "ProbeCue");
  p.autoCueToSound = Export<AutoCueFn>(p.module, "ProbeAutoCueToSound");
  p.quit = Export<QuitFn>(p.module, "ProbeQuit");
  return p;
}

bool Mapped() { return GetModuleHandleA(kProbe) != nullptr; }

// A thread that returns into unloaded code faults: end the run at once with
// a failure rather than wait for a debugger.
LONG WINAPI Crashed(EXCEPTION_POINTERS* info) {
  std::fprintf(stderr, "crash: exception 0x%08lx at %p\n",
               info->ExceptionRecord->ExceptionCode,
               info->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}
const bool crashGuard = (SetUnhandledExceptionFilter(&Crashed), true);

class Unload : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Mapped());
    host_ = testhost::Create();
    probe_ = Load();
    ASSERT_NE(probe_.module, nullptr);
    ASSERT_TRUE(probe_.attach && probe_.cue && probe_.autoCueToSound && probe_.quit);
    probe_.attach(host_, testhost::NotifyWindow());
  }
  void TearDown() override { testhost::Destroy(); }
  HWND host_ = nullptr;
  Probe probe_;
};

// A worker polling a host whose output never reaches the cue point keeps
// polling after Quit and FreeLibrary, from the module it keeps mapped; when
// the host stops, the worker ends and the module goes with it.
TEST_F(Unload, CueWorkerKeepsTheModuleUntilItEnds) {
  testhost::Set(HostPlayer::kPaused, 0);
  testhost::PinOutputTime(100);
  probe_.cue(5000);
  probe_.quit();
  FreeLibrary(probe_.module);
  // The worker has yet to have its resume served: it is still in there.
  EXPECT_TRUE(Mapped());

  bool mappedThroughout = true;
  ASSERT_TRUE(testhost::PumpUntil(
      [&] {
        mappedThroughout = mappedThroughout && Mapped();
        return testhost::Count(Op::OutputTime) >= 50;
      },
      kBoundMs));
  EXPECT_TRUE(mappedThroughout);
  EXPECT_EQ(testhost::State(), HostPlayer::kPlaying);

  testhost::Set(HostPlayer::kStopped, 0);
  ASSERT_TRUE(testhost::PumpUntil([] { return !Mapped(); }, kBoundMs));
  const auto log = testhost::Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2].op, Op::PlayState);
  EXPECT_EQ(log[log.size() - 2].result, HostPlayer::kStopped);
  EXPECT_EQ(log.back().op, Op::SetVolume);
  EXPECT_EQ(log.back().arg, 255);
  EXPECT_EQ(testhost::Count(Op::PauseToggle), 1);  // only the resume
}

// The onset handler was wired by the probe's attach: the gate opens on
// the sound and the handler reports it and starts the pause thread, whose
// pause the host serves only after the module has been freed.
TEST_F(Unload, OnsetPauseThreadKeepsTheModuleUntilItEnds) {
  testhost::Set(HostPlayer::kPlaying, 20000);
  testhost::PinOutputTime(1234);
  EXPECT_EQ(probe_.autoCueToSound(), 576);
  EXPECT_EQ(testhost::NotifyReports(), 1);
  probe_.quit();
  FreeLibrary(probe_.module);
  EXPECT_TRUE(Mapped());
  EXPECT_EQ(testhost::Count(Op::PauseToggle), 0);

  ASSERT_TRUE(testhost::PumpUntil([] { return !Mapped(); }, kBoundMs));
  EXPECT_EQ(testhost::Count(Op::PauseToggle), 1);
  EXPECT_EQ(testhost::State(), HostPlayer::kPaused);
  EXPECT_EQ(testhost::Volume(), 255);
}

}  // namespace

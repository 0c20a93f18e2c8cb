// veloriant-bpm: the tempo of audio files from the command line.
//
//   veloriant-bpm [-j N] [--range LO-HI] [--json] FILE|DIR...
//
// One line per file, in the order given (folders recursed, their files in
// name order): tempo, confidence, first beat in ms, steady or not, the
// file's tempo tag, the file, separated by tabs; or one JSON object per line
// with --json. N files are analysed at once (default: the cores). A
// progress bar with the time left goes to standard error when it is a
// terminal. Exit status 1 when any file failed (each named on standard
// error with its reason), 2 on a usage error.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

#include "analysis/tempo_analysis.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: veloriant-bpm [-j N] [--range LO-HI] [--json] FILE|DIR...\n"
    "  -j N           analyse N files at once (default: the number of cores)\n"
    "  --range LO-HI  prefer tempos in LO-HI where the octave is ambiguous\n"
    "  --json         one JSON object per file instead of tab-separated columns\n";

// A tag and the analysed tempo disagree when they differ by more than this
// share (tags are often whole numbers where the track is not quite).
constexpr double kTagTolerance = 0.01;
constexpr int kBarWidth = 30;

struct Options {
  int jobs = 0;
  bool json = false;
  analysis::TempoOptions tempo;
  std::vector<std::string> inputs;
};

bool ParseRange(const std::string& text, analysis::TempoOptions* out) {
  const std::size_t dash = text.find('-');
  if (dash == std::string::npos) return false;
  char* end = nullptr;
  const std::string lo = text.substr(0, dash), hi = text.substr(dash + 1);
  const double a = std::strtod(lo.c_str(), &end);
  if (lo.empty() || *end) return false;
  const double b = std::strtod(hi.c_str(), &end);
  if (hi.empty() || *end) return false;
  if (!(a >= 20.0 && b <= 400.0 && a < b)) return false;
  out->minBpm = a;
  out->maxBpm = b;
  return true;
}

// Returns false (after a message) on a usage error.
bool ParseArgs(const std::vector<std::string>& args, Options* o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--json") {
      o->json = true;
    } else if (a == "-j" || a.rfind("-j", 0) == 0) {
      std::string n = a.size() > 2 ? a.substr(2) : (i + 1 < args.size() ? args[++i] : "");
      char* end = nullptr;
      const long v = std::strtol(n.c_str(), &end, 10);
      if (n.empty() || *end || v < 1 || v > 256) {
        std::fprintf(stderr, "veloriant-bpm: -j wants a number of files from 1 to 256\n");
        return false;
      }
      o->jobs = static_cast<int>(v);
    } else if (a == "--range" || a.rfind("--range=", 0) == 0) {
      const std::string r = a.size() > 7 ? a.substr(8) : (i + 1 < args.size() ? args[++i] : "");
      if (!ParseRange(r, &o->tempo)) {
        std::fprintf(stderr, "veloriant-bpm: --range wants LO-HI in BPM, e.g. 70-180\n");
        return false;
      }
    } else if (a == "--") {
      for (++i; i < args.size(); ++i) o->inputs.push_back(args[i]);
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "veloriant-bpm: unknown option %s\n%s", a.c_str(), kUsage);
      return false;
    } else {
      o->inputs.push_back(a);
    }
  }
  if (o->inputs.empty()) {
    std::fputs(kUsage, stderr);
    return false;
  }
  return true;
}

bool IsAudioName(const fs::path& p) {
  std::string ext = p.extension().u8string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".wav" || ext == ".mp3" || ext == ".ogg";
}

// The files to analyse: each FILE as given (whatever its name: asked for by
// name, it is tried), each DIR's audio files recursively in name order.
std::vector<std::string> Collect(const std::vector<std::string>& inputs) {
  std::vector<std::string> files;
  for (const std::string& in : inputs) {
    std::error_code ec;
    const fs::path root = fs::u8path(in);
    if (!fs::is_directory(root, ec)) {
      files.push_back(in);
      continue;
    }
    std::vector<std::string> found;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      std::error_code fe;
      if (it->is_regular_file(fe) && IsAudioName(it->path())) found.push_back(it->path().u8string());
    }
    if (ec) found.push_back(in);  // named below with the reader's reason
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool TagDiffers(const analysis::FileTempo& f) {
  if (f.tempo.tagBpm <= 0.0) return false;
  if (!f.tempo.hasBeat) return true;
  return std::fabs(f.tempo.tagBpm - f.tempo.bpm) > kTagTolerance * f.tempo.bpm;
}

std::string Fixed(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// The line printed for a file that was analysed.
std::string Line(const std::string& file, const analysis::FileTempo& f, bool json) {
  const analysis::TempoResult& t = f.tempo;
  if (json) {
    std::string s = "{\"file\":" + JsonString(file);
    if (t.hasBeat) {
      s += ",\"bpm\":" + Fixed(t.bpm) + ",\"confidence\":" + Fixed(t.confidence) +
           ",\"firstBeatMs\":" + Fixed(t.firstBeatMs) + ",\"beatPeriodMs\":" + Fixed(t.beatPeriodMs) +
           ",\"steady\":" + (t.steady ? "true" : "false");
    } else {
      s += ",\"bpm\":null,\"noSteadyBeat\":true";
    }
    s += ",\"tagBpm\":" + (f.tempo.tagBpm > 0.0 ? Fixed(f.tempo.tagBpm) : std::string("null"));
    s += std::string(",\"tagDiffers\":") + (TagDiffers(f) ? "true" : "false");
    s += ",\"seconds\":" + Fixed(f.seconds) + "}";
    return s;
  }
  std::string tag = f.tempo.tagBpm > 0.0 ? Fixed(f.tempo.tagBpm) : "-";
  if (TagDiffers(f)) tag += " (differs)";
  if (!t.hasBeat) return "-\t" + Fixed(t.confidence) + "\t-\tno steady beat\t" + tag + "\t" + file;
  return Fixed(t.bpm) + "\t" + Fixed(t.confidence) + "\t" + Fixed(t.firstBeatMs) + "\t" +
         (t.steady ? "steady" : "unsteady") + "\t" + tag + "\t" + file;
}

bool StderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

void DrawProgress(std::size_t done, std::size_t total, double elapsed) {
  const int filled = total ? static_cast<int>(kBarWidth * done / total) : kBarWidth;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kBarWidth, '.');
  char left[32] = "";
  if (done > 0 && done < total) {
    const long s = std::lround(elapsed / done * static_cast<double>(total - done));
    std::snprintf(left, sizeof left, ", %ld:%02ld left", s / 60, s % 60);
  }
  std::fprintf(stderr, "\r[%s] %zu/%zu%s   ", bar.c_str(), done, total, left);
  std::fflush(stderr);
}

// Blanks the bar's line (spaces: a Windows console may not know escapes).
void ClearProgress() {
  std::fprintf(stderr, "\r%*s\r", kBarWidth + 32, "");
}

struct Job {
  analysis::FileTempo result;
  bool done = false;
};

int Run(const Options& o) {
  const std::vector<std::string> files = Collect(o.inputs);
  std::vector<Job> jobs(files.size());
  int threads = o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), std::max<std::size_t>(1, files.size())));

  std::mutex lock;
  std::condition_variable changed;
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&] {
      for (std::size_t k; (k = next.fetch_add(1)) < files.size();) {
        analysis::FileTempo r = analysis::AnalyseFile(files[k], o.tempo);
        std::lock_guard<std::mutex> g(lock);
        jobs[k].result = std::move(r);
        jobs[k].done = true;
        changed.notify_all();
      }
    });
  }

  // Lines in the order of the files, each as soon as it and all before it
  // are done.
  const bool progress = StderrIsTerminal() && !files.empty();
  const auto start = std::chrono::steady_clock::now();
  bool failed = false;
  std::size_t printed = 0, finished = 0;
  std::unique_lock<std::mutex> g(lock);
  while (printed < files.size()) {
    changed.wait_for(g, std::chrono::milliseconds(500));
    finished = 0;
    for (const Job& j : jobs) finished += j.done ? 1 : 0;
    bool wrote = false;
    while (printed < files.size() && jobs[printed].done) {
      const analysis::FileTempo& r = jobs[printed].result;
      const std::string& file = files[printed];
      const std::string reason = !r.ok ? r.error : (!r.tempo.ok ? r.tempo.error : std::string());
      if (progress) ClearProgress();
      if (!reason.empty()) {
        failed = true;
        std::fprintf(stderr, "veloriant-bpm: %s: %s\n", file.c_str(), reason.c_str());
        if (o.json)
          std::printf("{\"file\":%s,\"error\":%s}\n", JsonString(file).c_str(), JsonString(reason).c_str());
      } else {
        std::printf("%s\n", Line(file, r, o.json).c_str());
      }
      ++printed;
      wrote = true;
    }
    if (wrote) std::fflush(stdout);
    if (progress) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      DrawProgress(finished, files.size(), elapsed);
    }
  }
  g.unlock();
  for (std::thread& t : pool) t.join();
  if (progress) ClearProgress();
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
#ifdef _WIN32
  // The arguments as UTF-8, whatever the code page: the reader opens UTF-8
  // names with the wide API.
  (void)argv;
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  for (int i = 1; wide && i < n; ++i) {
    const int len = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(len > 0 ? len - 1 : 0), '\0');
    if (len > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &s[0], len, nullptr, nullptr);
    args.push_back(s);
  }
  if (wide) LocalFree(wide);
  (void)argc;
#else
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
#endif
  Options o;
  if (!ParseArgs(args, &o)) return 2;
  return Run(o);
}

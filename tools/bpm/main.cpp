// veloriant-bpm: the tempo of audio files from the command line.
//
//   veloriant-bpm [-j N] [--range LO-HI] [--json] [--cache[=FILE]] [--follow-links] FILE|DIR...
//
// One line per file, in the order given (folders recursed, their files in
// name order): tempo, confidence, first beat in ms, steady or not, the
// file's tempo tag, the file, separated by tabs; or one JSON object per line
// with --json. N files are analysed at once (default: the cores). A
// progress bar with the time left goes to standard error when it is a
// terminal. With --cache the answers go into Veloriant Link's analysis
// cache too (its own file, or FILE), merged with what it holds. Exit status
// 1 when any file failed (each named on standard error with its reason), 2
// on a usage error, 3 when the output or the cache could not be written.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <shellapi.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "analysis/tempo_analysis.h"
#include "analysis_cache.h"
#include "files.h"
#include "track_tempo.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: veloriant-bpm [-j N] [--range LO-HI] [--json] [--cache[=FILE]] [--follow-links] FILE|DIR...\n"
    "  -j N            analyse N files at once (default: the number of cores)\n"
    "  --range LO-HI   prefer tempos in LO-HI where the octave is ambiguous\n"
    "  --json          one JSON object per file instead of tab-separated columns\n"
    "  --cache[=FILE]  also write the answers into Veloriant Link's analysis cache\n"
    "                  (its own file, or FILE)\n"
    "  --follow-links  walk into linked folders (symbolic links, junctions) too\n";

// A tag and the analysed tempo disagree when they differ by more than this
// share (tags are often whole numbers where the track is not quite).
constexpr double kTagTolerance = 0.01;
constexpr int kBarWidth = 30;
// The progress bar's refresh while a file takes long.
constexpr auto kProgressEvery = std::chrono::milliseconds(500);
// How often the answers so far go into the cache during a long run, so that
// an interrupted run keeps most of its work.
constexpr double kCacheEverySeconds = 60.0;
// Exit statuses.
constexpr int kExitFileFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitWriteFailed = 3;

struct Options {
  int jobs = 0;
  bool json = false;
  bool followLinks = false;
  bool cache = false;
  std::string cacheFile;  // empty: Link's own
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
    } else if (a == "--follow-links") {
      o->followLinks = true;
    } else if (a == "--cache" || a.rfind("--cache=", 0) == 0) {
      o->cache = true;
      o->cacheFile = a.size() > 8 ? a.substr(8) : std::string();
      if (a.size() == 8) {
        std::fprintf(stderr, "veloriant-bpm: --cache= wants a file\n");
        return false;
      }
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

// A folder's identity, the same whichever name or link leads to it: a walk
// that meets it again (a link back up, a folder named twice) goes no
// further. On Windows `linked` says it is a reparse point (a junction, a
// symbolic link), which a walk passes over unless asked.
struct FolderId {
  std::uint64_t volume = 0, index = 0;
  bool operator<(const FolderId& o) const { return volume != o.volume ? volume < o.volume : index < o.index; }
};

bool IdentifyFolder(const fs::path& p, FolderId* id, bool* linked) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(p.wstring().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  *linked = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  HANDLE h = CreateFileW(p.wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return false;
  id->volume = info.dwVolumeSerialNumber;
  id->index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
#else
  struct stat st, lst;
  if (stat(p.c_str(), &st) != 0 || lstat(p.c_str(), &lst) != 0) return false;
  *linked = S_ISLNK(lst.st_mode);
  id->volume = static_cast<std::uint64_t>(st.st_dev);
  id->index = static_cast<std::uint64_t>(st.st_ino);
  return true;
#endif
}

// One folder's audio files and, depth first, its folders'; every folder
// once, whatever leads to it twice.
void Walk(const fs::path& dir, bool followLinks, std::set<FolderId>* seen, std::vector<std::string>* found) {
  std::vector<fs::path> files, dirs;
  std::error_code ec;
  for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code fe;
    if (it->is_directory(fe)) dirs.push_back(it->path());
    else if (it->is_regular_file(fe) && IsAudioName(it->path())) files.push_back(it->path());
  }
  for (const fs::path& f : files) found->push_back(f.u8string());
  for (const fs::path& d : dirs) {
    FolderId id;
    bool linked = false;
    if (!IdentifyFolder(d, &id, &linked) || (linked && !followLinks) || !seen->insert(id).second) continue;
    Walk(d, followLinks, seen, found);
  }
}

// The files to analyse: each FILE as given (whatever its name: asked for by
// name, it is tried), each DIR's audio files recursively in name order.
std::vector<std::string> Collect(const std::vector<std::string>& inputs, bool followLinks) {
  std::vector<std::string> files;
  std::set<FolderId> seen;
  for (const std::string& in : inputs) {
    std::error_code ec;
    const fs::path root = fs::u8path(in);
    if (!fs::is_directory(root, ec)) {
      files.push_back(in);
      continue;
    }
    FolderId id;
    bool linked = false;
    if (!IdentifyFolder(root, &id, &linked)) {
      files.push_back(in);  // named below with the reader's reason
      continue;
    }
    if (!seen.insert(id).second) continue;  // walked already
    std::vector<std::string> found;
    Walk(root, followLinks, &seen, &found);
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

// The length of the UTF-8 sequence at s[i] when it is a valid one (no
// overlong forms, no surrogates, nothing past U+10FFFF), else 0.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
  const auto c = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = c(i);
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) n = 2;
  else if (b >= 0xE0 && b <= 0xEF) n = 3, lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
  else if (b >= 0xF0 && b <= 0xF4) n = 4, lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  if (i + n > s.size()) return 0;
  if (c(i + 1) < lo || c(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (c(i + k) < 0x80 || c(i + k) > 0xBF) return 0;
  return n;
}

// A JSON string of `s`: valid UTF-8 whatever the bytes (a file name need
// not be UTF-8 on Linux): each byte that starts no valid sequence becomes
// U+FFFD.
std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t n = Utf8Length(s, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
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
    s += ",\"seconds\":" + Fixed(f.seconds);
    if (f.analysedSeconds < f.seconds) s += ",\"analysedSeconds\":" + Fixed(f.analysedSeconds);
    if (f.damagedAtSeconds >= 0.0) s += ",\"damagedAtSeconds\":" + Fixed(f.damagedAtSeconds);
    s += "}";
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
  std::uint64_t size = 0, mtime = 0;  // the file as it was when analysed
  bool stamped = false;
  bool done = false;
};

// "m:ss" or "h:mm:ss".
std::string Clock(double seconds) {
  const long s = std::lround(seconds);
  char buf[32];
  if (s >= 3600) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

// The name Link knows a track by: the player hands it the whole path (on
// Windows with backslashes and a drive).
std::string CacheKey(const std::string& file) {
#ifdef _WIN32
  const std::wstring wide = fs::u8path(file).wstring();
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return file;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
  full.resize(got);
  return fs::path(full).u8string();
#else
  std::error_code ec;
  const fs::path full = fs::absolute(fs::u8path(file), ec);
  return ec ? file : full.lexically_normal().u8string();
#endif
}

// The answers not yet in the cache file go there (merged with what it
// holds); false, after a message, when it cannot be written.
bool WriteCache(const std::string& file, vlink::AnalysisCache* fresh) {
  if (fresh->entries.empty()) return true;
  std::string aside;
  const bool ok = vlink::SaveCache(file, *fresh, &aside);
  if (!aside.empty())
    std::fprintf(stderr, "veloriant-bpm: %s held lines that are not entries: set aside as %s\n", file.c_str(),
                 aside.c_str());
  if (!ok) {
    std::fprintf(stderr, "veloriant-bpm: cannot write the cache %s\n", file.c_str());
    return false;
  }
  fresh->entries.clear();
  return true;
}

int Run(const Options& o) {
  const std::vector<std::string> files = Collect(o.inputs, o.followLinks);
  std::string cacheFile;
  if (o.cache) {
    cacheFile = !o.cacheFile.empty() ? o.cacheFile : vlink::AppDataFolder() + vlink::kCacheFileName;
    if (o.cacheFile.empty() && cacheFile == vlink::kCacheFileName) {
      std::fprintf(stderr, "veloriant-bpm: no application-data folder for the cache: name one with --cache=FILE\n");
      return kExitUsage;
    }
  }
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
        Job j;
        // Stamped before it is read, as Link does: a file changed meanwhile
        // no longer matches its entry and is analysed again.
        if (o.cache) j.stamped = vlink::FileStamp(files[k], &j.size, &j.mtime);
        try {
          j.result = analysis::AnalyseFile(files[k], o.tempo);
        } catch (const std::exception& e) {
          j.result = analysis::FileTempo();
          j.result.error = std::string("the analysis failed: ") + e.what();
        }
        std::lock_guard<std::mutex> g(lock);
        j.done = true;
        jobs[k] = std::move(j);
        changed.notify_all();
      }
    });
  }

  // Lines in the order of the files, each as soon as it and all before it
  // are done.
  const bool progress = StderrIsTerminal() && !files.empty();
  const auto start = std::chrono::steady_clock::now();
  auto lastCache = start;
  vlink::AnalysisCache fresh;
  bool failed = false, cacheFailed = false;
  std::size_t printed = 0, finished = 0;
  std::unique_lock<std::mutex> g(lock);
  while (printed < files.size() && !std::ferror(stdout)) {
    // Waits only while the next line's file is still being analysed.
    changed.wait_for(g, kProgressEvery, [&] { return jobs[printed].done; });
    finished = 0;
    for (const Job& j : jobs) finished += j.done ? 1 : 0;
    bool wrote = false;
    while (printed < files.size() && jobs[printed].done) {
      const Job& job = jobs[printed];
      const analysis::FileTempo& r = job.result;
      const std::string& file = files[printed];
      const std::string reason = !r.ok ? r.error : (!r.tempo.ok ? r.tempo.error : std::string());
      if (progress) ClearProgress();
      if (r.ok && r.damagedAtSeconds >= 0.0)
        std::fprintf(stderr, "veloriant-bpm: %s: damaged at %.1f s, read past it\n", file.c_str(), r.damagedAtSeconds);
      if (r.ok && r.analysedSeconds < r.seconds)
        std::fprintf(stderr, "veloriant-bpm: %s: analysed the first %s of %s\n", file.c_str(),
                     Clock(r.analysedSeconds).c_str(), Clock(r.seconds).c_str());
      if (!reason.empty()) {
        failed = true;
        std::fprintf(stderr, "veloriant-bpm: %s: %s\n", file.c_str(), reason.c_str());
        if (o.json)
          std::printf("{\"file\":%s,\"error\":%s}\n", JsonString(file).c_str(), JsonString(reason).c_str());
      } else {
        std::printf("%s\n", Line(file, r, o.json).c_str());
      }
      // What Link would have kept for the track, had it analysed it.
      const vlink::TrackTempo t = vlink::TempoOfFile(r);
      if (o.cache && job.stamped && t.ok) {
        vlink::CachedTempo& e = fresh.entries[CacheKey(file)];
        e.size = job.size;
        e.mtime = job.mtime;
        e.hasBeat = t.hasBeat;
        e.grid = t.grid;
      }
      ++printed;
      wrote = true;
    }
    if (wrote) std::fflush(stdout);
    const auto now = std::chrono::steady_clock::now();
    if (o.cache && !cacheFailed && std::chrono::duration<double>(now - lastCache).count() >= kCacheEverySeconds) {
      lastCache = now;
      g.unlock();
      cacheFailed = !WriteCache(cacheFile, &fresh);
      g.lock();
    }
    if (progress) {
      const double elapsed = std::chrono::duration<double>(now - start).count();
      DrawProgress(finished, files.size(), elapsed);
    }
  }
  // Output that cannot be written (a full disk, a closed pipe) ends the
  // run: the files not yet begun are left.
  const bool outputFailed = std::fflush(stdout) != 0 || std::ferror(stdout);
  if (outputFailed) next = files.size();
  g.unlock();
  for (std::thread& t : pool) t.join();
  if (progress) ClearProgress();
  if (o.cache && !cacheFailed) cacheFailed = !WriteCache(cacheFile, &fresh);
  if (outputFailed) {
    std::fprintf(stderr, "veloriant-bpm: cannot write the output: %s\n", std::strerror(errno));
    return kExitWriteFailed;
  }
  if (cacheFailed) return kExitWriteFailed;
  return failed ? kExitFileFailed : 0;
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
  if (!ParseArgs(args, &o)) return kExitUsage;
  return Run(o);
}

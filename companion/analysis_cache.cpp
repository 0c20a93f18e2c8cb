#include "analysis_cache.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "files.h"

namespace vlink {

namespace {

// The header names the format and its version. Lines before it (a user's
// note, an editor's junk) are skipped; a header of another version means
// lines we cannot read.
constexpr char kHeader[] = "veloriant-link analysis cache 1";
constexpr char kHeaderStem[] = "veloriant-link analysis cache ";
constexpr char kBom[] = "\xEF\xBB\xBF";
// Names tried, in order, for a file set aside: "<file>.unread", then
// "<file>.unread-2" and on.
constexpr char kSetAsideSuffix[] = ".unread";
constexpr int kSetAsideNames = 1000;

std::vector<std::string> Split(const std::string& line, char sep, size_t maxFields) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (fields.size() + 1 < maxFields) {
    size_t at = line.find(sep, start);
    if (at == std::string::npos) break;
    fields.push_back(line.substr(start, at - start));
    start = at + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

bool ParseU64(const std::string& s, std::uint64_t* v) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 19) return false;
  *v = std::strtoull(s.c_str(), nullptr, 10);
  return true;
}

bool ParseDouble(const std::string& s, double* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && std::isfinite(*v) && *v >= 0;
}

// A correction line: "octave", +1 or -1, the path.
constexpr char kOctaveKind[] = "octave";

bool ParseOctaveLine(const std::string& line, AnalysisCache* cache) {
  std::vector<std::string> f = Split(line, '\t', 3);
  if (f.size() != 3 || f[0] != kOctaveKind || (f[1] != "+1" && f[1] != "-1") || f[2].empty()) return false;
  cache->octaves[f[2]] = f[1] == "+1" ? 1 : -1;
  return true;
}

std::string FormatOctaveLines(const AnalysisCache& cache) {
  std::string text;
  for (const auto& [path, correction] : cache.octaves)
    if (correction != 0 && !path.empty() && path.find_first_of("\t\r\n") == std::string::npos)
      text += std::string(kOctaveKind) + (correction > 0 ? "\t+1\t" : "\t-1\t") + path + "\n";
  return text;
}

}  // namespace

AnalysisCache ParseCache(const std::string& text, int* skipped, bool* foreign) {
  AnalysisCache cache;
  int bad = 0;
  if (foreign != nullptr) *foreign = false;
  size_t start = text.compare(0, 3, kBom) == 0 ? 3 : 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line == kHeader) continue;
    if (line.compare(0, sizeof kHeaderStem - 1, kHeaderStem) == 0) {
      // A later version's file: its lines may mean something else.
      if (foreign != nullptr) *foreign = true;
      cache.entries.clear();
      cache.octaves.clear();
      bad = 0;
      break;
    }
    if (ParseOctaveLine(line, &cache)) continue;
    // size, time, beat flag, tempo, first beat, period, then the path last:
    // a Windows path holds no tab, but anything else may be in it.
    std::vector<std::string> f = Split(line, '\t', 7);
    CachedTempo e;
    if (f.size() != 7 || f[6].empty() || !ParseU64(f[0], &e.size) || !ParseU64(f[1], &e.mtime) ||
        (f[2] != "0" && f[2] != "1") || !ParseDouble(f[3], &e.grid.bpm) || !ParseDouble(f[4], &e.grid.firstBeatMs) ||
        !ParseDouble(f[5], &e.grid.beatPeriodMs) || (f[2] == "1" && !(e.grid.bpm > 0 && e.grid.beatPeriodMs > 0)) ||
        f[6].find('\0') != std::string::npos) {
      ++bad;
      continue;
    }
    e.hasBeat = f[2] == "1";
    cache.entries[f[6]] = e;
  }
  if (skipped != nullptr) *skipped = bad;
  return cache;
}

std::string FormatCache(const AnalysisCache& cache) {
  std::string text = std::string(kHeader) + "\n";
  char numbers[200];
  for (const auto& [path, e] : cache.entries) {
    if (path.empty() || path.find_first_of("\t\r\n") != std::string::npos) continue;
    std::snprintf(numbers, sizeof numbers, "%llu\t%llu\t%d\t%.4f\t%.3f\t%.6f\t",
                  static_cast<unsigned long long>(e.size), static_cast<unsigned long long>(e.mtime),
                  e.hasBeat ? 1 : 0, e.grid.bpm, e.grid.firstBeatMs, e.grid.beatPeriodMs);
    text += numbers;
    text += path;
    text += '\n';
  }
  return text + FormatOctaveLines(cache);
}

int OctaveOf(const AnalysisCache& cache, const std::string& path) {
  auto it = cache.octaves.find(path);
  return it == cache.octaves.end() ? 0 : it->second;
}

void SetOctave(AnalysisCache* cache, const std::string& path, int correction) {
  // A 0 stays in the map (and is written as no line): a save merged with
  // the file must not bring back a correction the DJ undid.
  cache->octaves[path] = correction > 0 ? 1 : correction < 0 ? -1 : 0;
}

const CachedTempo* Lookup(const AnalysisCache& cache, const std::string& path, std::uint64_t size,
                          std::uint64_t mtime) {
  auto it = cache.entries.find(path);
  if (it == cache.entries.end() || it->second.size != size || it->second.mtime != mtime) return nullptr;
  return &it->second;
}

namespace {

// Renames `file` to the first free name beside it; false when none would do.
bool SetAside(const std::string& file, std::string* name) {
  for (int i = 1; i <= kSetAsideNames; ++i) {
    const std::string to = file + kSetAsideSuffix + (i == 1 ? std::string() : "-" + std::to_string(i));
    if (PathExists(to)) continue;
    if (!RenameFile(file, to)) return false;
    *name = to;
    return true;
  }
  return false;
}

// Reads the file into `out`; sets it aside when it holds more than entries.
void Read(const std::string& file, CacheLoad* out) {
  std::uint64_t size = 0, mtime = 0;
  if (!FileStamp(file, &size, &mtime)) return;  // none yet: an empty cache
  std::string text;
  if (!ReadTextFile(file, &text)) {
    out->readable = false;
    return;
  }
  bool foreign = false;
  out->cache = ParseCache(text, &out->skipped, &foreign);
  if ((foreign || out->skipped > 0) && !SetAside(file, &out->setAside)) out->readable = false;
}

}  // namespace

CacheLoad LoadCache(const std::string& file) {
  CacheLoad load;
  Read(file, &load);
  // The good entries go back under the cache's own name at once, so that a
  // crash before the next analysis loses none of them.
  if (!load.setAside.empty() && !load.cache.entries.empty())
    ReplaceTextFile(file, FormatCache(load.cache));
  return load;
}

bool SaveCache(const std::string& file, const AnalysisCache& cache, std::string* setAside) {
  CacheLoad now;
  Read(file, &now);
  if (setAside != nullptr) *setAside = now.setAside;
  if (!now.readable) return false;
  for (const auto& [path, e] : cache.entries) now.cache.entries[path] = e;
  for (const auto& [path, correction] : cache.octaves) now.cache.octaves[path] = correction;
  return ReplaceTextFile(file, FormatCache(now.cache));
}

}  // namespace vlink

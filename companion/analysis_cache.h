// What the analyser found for each track, kept across runs so that a track
// is analysed once: one line per file, keyed by its path, size and
// modification time (a file changed in place is analysed again). Kept in
// "analysis-cache.txt" in the companion's application-data folder.
// [interface thread]
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "analysis/beat_grid.h"

namespace vlink {

constexpr char kCacheFileName[] = "analysis-cache.txt";

struct CachedTempo {
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
  bool hasBeat = false;
  analysis::BeatGrid grid;  // the file keeps its tempo, first beat and period
};

struct AnalysisCache {
  std::map<std::string, CachedTempo> entries;  // by UTF-8 path
  // The DJ's correction of a track's octave, by path: +1 ×2, -1 ÷2. Kept
  // as lines of their own ("octave", the correction, the path), which an
  // older reader skips as foreign; a new analysis of the file keeps it.
  // 0: undone (no line), which a save merged with the file keeps.
  std::map<std::string, int> octaves;
};

// The file's text to entries and back. A UTF-8 byte-order mark (what a
// text editor may put in front), lines before the header and lines that do
// not parse (a foreign or damaged line, a bad number) are skipped, never
// fatal: every good line is kept, and `skipped` counts the others. A header
// of another version of the format reads as empty with `foreign` set.
AnalysisCache ParseCache(const std::string& text, int* skipped, bool* foreign = nullptr);
std::string FormatCache(const AnalysisCache& cache);

// The track's octave correction (0: none), and setting it (0 forgets it).
int OctaveOf(const AnalysisCache& cache, const std::string& path);
void SetOctave(AnalysisCache* cache, const std::string& path, int correction);

// The entry for `path` when its size and time still match.
const CachedTempo* Lookup(const AnalysisCache& cache, const std::string& path, std::uint64_t size,
                          std::uint64_t mtime);

// What reading the cache file found.
struct CacheLoad {
  AnalysisCache cache;
  int skipped = 0;        // lines that were not entries
  // False: the file is there but could not be opened; it must not be
  // written over (SaveCache refuses while it stays so).
  bool readable = true;
  // Not empty: the file held lines that are not entries (or a format of
  // another version), so it was renamed to this name beside it before
  // anything is written over it; its good entries are in `cache` and were
  // written back under the cache's own name.
  std::string setAside;
};

// Reads the file; a missing one is an empty cache.
CacheLoad LoadCache(const std::string& file);
// Writes `cache` merged with what the file holds now (another program may
// have added entries since it was read; ours win for the same path), whole
// through ReplaceTextFile. A file that holds what is not entries is set
// aside first, as LoadCache does (`setAside` gets its new name). False,
// and the file untouched, when it could not be read or written.
bool SaveCache(const std::string& file, const AnalysisCache& cache, std::string* setAside = nullptr);

}  // namespace vlink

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
  std::map<std::string, int> octaves;
};

// The file's text to entries and back. Lines that do not parse (a foreign
// or damaged line, a bad number) are skipped, never fatal; `skipped`
// counts them.
AnalysisCache ParseCache(const std::string& text, int* skipped);
std::string FormatCache(const AnalysisCache& cache);

// The track's octave correction (0: none), and setting it (0 forgets it).
int OctaveOf(const AnalysisCache& cache, const std::string& path);
void SetOctave(AnalysisCache* cache, const std::string& path, int correction);

// The entry for `path` when its size and time still match.
const CachedTempo* Lookup(const AnalysisCache& cache, const std::string& path, std::uint64_t size,
                          std::uint64_t mtime);

// Reads the file (a missing one is an empty cache), and writes it whole
// through ReplaceTextFile.
AnalysisCache LoadCache(const std::string& file, int* skipped);
bool SaveCache(const std::string& file, const AnalysisCache& cache);

}  // namespace vlink

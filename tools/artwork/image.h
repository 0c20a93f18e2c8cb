// Pictures as the generator draws them (true colour) and as the module
// stores them (8-bit palette), and the BMP file format windres and the
// platform's bitmap loader read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "panel/rect.h"

namespace art {

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// `a` moved towards `b` by t/256.
Rgb Mix(Rgb a, Rgb b, int t);
// Each channel scaled by percent/100 (clamped to 0..255).
Rgb Scale(Rgb c, int percent);
// Each channel moved by `delta` (clamped).
Rgb Shift(Rgb c, int delta);

// A true-colour drawing surface; drawing outside it is dropped, so shapes
// may hang over an edge.
struct Canvas {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // top row first
};
Canvas MakeCanvas(int width, int height, Rgb fill);
void Set(Canvas& c, int x, int y, Rgb colour);
Rgb Get(const Canvas& c, int x, int y);
// Blends `colour` over the pixel with coverage t/256.
void Blend(Canvas& c, int x, int y, Rgb colour, int t);
void Fill(Canvas& c, panel::Rect r, Rgb colour);
// The rectangle `r` of `from`, copied to the same place in `to`.
void CopyRect(Canvas& to, const Canvas& from, panel::Rect r);
// The part of `from` at (sx, sy), w x h, as a canvas of its own.
Canvas Crop(const Canvas& from, int sx, int sy, int w, int h);

// A picture with at most 256 colours: a palette and one index per pixel.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<Rgb> palette;         // always 256 entries
  std::vector<std::uint8_t> index;  // top row first
};

// A 256-colour palette for pictures shown together: every colour of `exact`
// kept as it is, the rest of the pictures' colours exact when they fit and
// otherwise shared out by median cut of their histogram. Deterministic:
// same pictures, same palette.
std::vector<Rgb> MakePalette(const std::vector<const Canvas*>& pictures, const std::vector<Rgb>& exact);
// Each pixel as the nearest palette colour (the colour itself when present).
IndexedImage Index(const Canvas& c, const std::vector<Rgb>& palette);
// A picture on its own palette.
IndexedImage Quantize(const Canvas& c);

// The BMP file: file header, BITMAPINFOHEADER, 256 palette entries, rows
// bottom-up, each padded to a multiple of 4 bytes, uncompressed.
std::vector<std::uint8_t> EncodeBmp(const IndexedImage& image);

// What a BMP file says about itself, for checking files written by
// EncodeBmp (or by anyone else). ok is false when the file is not an
// uncompressed 8-bit BMP with a BITMAPINFOHEADER that fits its size.
struct DecodedBmp {
  bool ok = false;
  std::int32_t width = 0;
  std::int32_t height = 0;  // as stored: positive for bottom-up rows
  std::uint16_t bitCount = 0;
  std::uint32_t colorsUsed = 0;
  std::vector<Rgb> pixels;  // top row first, through the palette
};
DecodedBmp DecodeBmp(const std::vector<std::uint8_t>& file);

}  // namespace art

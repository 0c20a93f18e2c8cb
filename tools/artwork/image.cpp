/*
 * Turns true-colour canvases into 8-bit palette BMP bytes and reads such bytes back. Drawing works
 * directly on a canvas's pixel rows; MakePalette then gathers the colours of one or more canvases
 * into 256 entries, Index maps a canvas onto them, and EncodeBmp lays out the result. A palette
 * has to exist before Index runs, and canvases indexed on the same palette map equal colours to
 * equal indices. Colours travel through the histogram and lookup maps as packed integers, whose
 * ordering keeps the output repeatable. DecodeBmp reverses the encoding and checks the layout
 * before it reads pixels.
 */
#include "image.h"

#include <algorithm>
#include <cstddef>
#include <map>

namespace art {
namespace {

int Clamp8(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

std::uint32_t Key(Rgb c) {
  return (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
}
Rgb FromKey(std::uint32_t k) {
  return {std::uint8_t(k >> 16), std::uint8_t(k >> 8), std::uint8_t(k)};
}
// Axis 0 is red, 1 green and 2 blue: the shift is 16, 8 or 0, matching the packing in Key.
int Channel(std::uint32_t key, int axis) { return int((key >> (16 - 8 * axis)) & 0xFF); }

// Distance as the eye weighs it, roughly: green counts most, blue least.
int Distance(Rgb a, Rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

struct Entry {
  std::uint32_t key;
  std::uint32_t count;
};

// A box of the median cut: a run of the histogram.
struct Box {
  // Half-open range of histogram positions, so the box's size is end - begin and neighbouring
  // boxes share a boundary value.
  std::size_t begin, end;
};

int Spread(const std::vector<Entry>& h, Box b, int axis) {
  int lo = 255, hi = 0;
  for (std::size_t i = b.begin; i < b.end; ++i) {
    const int v = Channel(h[i].key, axis);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return hi - lo;
}

// Averages the box's colours weighted by their pixel counts, rounding to nearest by adding n / 2.
// Values 10 (one pixel) and 13 (three pixels) sum to 49, and (49 + 2) / 4 gives 12. The box must
// not be empty, or n would be a zero divisor.
Rgb Mean(const std::vector<Entry>& h, Box b) {
  std::uint64_t sum[3] = {0, 0, 0}, n = 0;
  for (std::size_t i = b.begin; i < b.end; ++i) {
    for (int a = 0; a < 3; ++a) sum[a] += std::uint64_t(Channel(h[i].key, a)) * h[i].count;
    n += h[i].count;
  }
  return {std::uint8_t((sum[0] + n / 2) / n), std::uint8_t((sum[1] + n / 2) / n),
          std::uint8_t((sum[2] + n / 2) / n)};
}

// Little-endian fields, as the file format stores them.
void Put(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = std::uint8_t(v >> (8 * i));
}
std::uint32_t Take(const std::vector<std::uint8_t>& in, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint32_t(in[at + i]) << (8 * i);
  return v;
}

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::size_t kPaletteEntries = 256;
constexpr std::size_t kPixelOffset = kFileHeaderBytes + kInfoHeaderBytes + 4 * kPaletteEntries;
// 72 dpi, as pixels per metre; the loader ignores it.
constexpr std::uint32_t kPixelsPerMetre = 2835;

// Rounds up to the next multiple of 4: a width of 275 becomes 278, and clearing the low two bits
// leaves 276.
std::size_t Stride(int width) { return (std::size_t(width) + 3) & ~std::size_t(3); }

}  // namespace

Rgb Mix(Rgb a, Rgb b, int t) {
  // At t = 0 the result is exactly a and at t = 256 exactly b. The division drops the fraction
  // towards zero, so 0 to 255 at t = 128 gives 127.
  return {std::uint8_t(Clamp8(a.r + ((b.r - a.r) * t) / 256)),
          std::uint8_t(Clamp8(a.g + ((b.g - a.g) * t) / 256)),
          std::uint8_t(Clamp8(a.b + ((b.b - a.b) * t) / 256))};
}
Rgb Scale(Rgb c, int percent) {
  return {std::uint8_t(Clamp8(c.r * percent / 100)), std::uint8_t(Clamp8(c.g * percent / 100)),
          std::uint8_t(Clamp8(c.b * percent / 100))};
}
Rgb Shift(Rgb c, int delta) {
  return {std::uint8_t(Clamp8(c.r + delta)), std::uint8_t(Clamp8(c.g + delta)),
          std::uint8_t(Clamp8(c.b + delta))};
}

Canvas MakeCanvas(int width, int height, Rgb fill) {
  Canvas c;
  c.width = width;
  c.height = height;
  c.pixels.assign(std::size_t(width) * height, fill);
  return c;
}
void Set(Canvas& c, int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= c.width || y >= c.height) return;
  c.pixels[std::size_t(y) * c.width + x] = colour;
}
Rgb Get(const Canvas& c, int x, int y) {
  // Reads outside the canvas return the nearest edge pixel, unlike Set, which ignores such
  // positions. The canvas must have at least one pixel.
  x = std::clamp(x, 0, c.width - 1);
  y = std::clamp(y, 0, c.height - 1);
  return c.pixels[std::size_t(y) * c.width + x];
}
void Blend(Canvas& c, int x, int y, Rgb colour, int t) {
  if (x < 0 || y < 0 || x >= c.width || y >= c.height) return;
  Rgb& p = c.pixels[std::size_t(y) * c.width + x];
  p = Mix(p, colour, t);
}
void Fill(Canvas& c, panel::Rect r, Rgb colour) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) Set(c, x, y, colour);
}
void CopyRect(Canvas& to, const Canvas& from, panel::Rect r) {
  // The source bounds are tested here because Get would otherwise smear the edge pixels of `from`
  // into `to`.
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (x >= 0 && y >= 0 && x < from.width && y < from.height) Set(to, x, y, Get(from, x, y));
}
Canvas Crop(const Canvas& from, int sx, int sy, int w, int h) {
  Canvas c = MakeCanvas(w, h, {0, 0, 0});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) Set(c, x, y, Get(from, sx + x, sy + y));
  // Parts of the crop lying beyond `from` hold its repeated edge pixels, not the black fill,
  // because Get clamps.
  return c;
}

std::vector<Rgb> MakePalette(const std::vector<const Canvas*>& pictures, const std::vector<Rgb>& exact) {
  std::map<std::uint32_t, std::uint32_t> kept;  // ordered: the result is deterministic
  // Used as an ordered set: the mapped value is never read, and duplicates in `exact` take one
  // slot.
  for (Rgb c : exact) kept[Key(c)] = 0;
  std::map<std::uint32_t, std::uint32_t> counts;
  for (const Canvas* c : pictures)
    for (Rgb p : c->pixels)
      if (!kept.count(Key(p))) ++counts[Key(p)];

  std::vector<Rgb> palette;
  for (const auto& entry : kept) palette.push_back(FromKey(entry.first));
  // The subtraction is unsigned, so the comparison keeps it from wrapping when `exact` alone has
  // more than 256 distinct colours.
  const std::size_t slots = kPaletteEntries > palette.size() ? kPaletteEntries - palette.size() : 0;
  std::vector<Entry> h;
  h.reserve(counts.size());
  for (const auto& [key, n] : counts) h.push_back({key, n});
  if (h.size() <= slots) {
    for (const Entry& e : h) palette.push_back(FromKey(e.key));
  } else if (slots > 0) {
    // Split the box with the widest channel spread at the pixel median of
    // that channel until every slot has its box.
    std::vector<Box> boxes{{0, h.size()}};
    while (boxes.size() < slots) {
      std::size_t best = boxes.size();
      int bestSpread = 0, bestAxis = 0;
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        // A box holding a single colour cannot be divided.
        if (boxes[i].end - boxes[i].begin < 2) continue;
        for (int a = 0; a < 3; ++a) {
          const int spread = Spread(h, boxes[i], a);
          // The strict comparison settles ties in favour of the earlier box and then the lower
          // axis, so the choice is repeatable.
          if (spread > bestSpread) best = i, bestSpread = spread, bestAxis = a;
        }
      }
      if (best == boxes.size()) break;
      Box& b = boxes[best];
      // Sorts just this box's run; the other boxes' ranges stay valid. Stability fixes the order
      // of colours equal on this channel, and with it where the cut falls.
      std::stable_sort(h.begin() + b.begin, h.begin() + b.end, [&](const Entry& x, const Entry& y) {
        return Channel(x.key, bestAxis) < Channel(y.key, bestAxis);
      });
      std::uint64_t total = 0, run = 0;
      for (std::size_t i = b.begin; i < b.end; ++i) total += h[i].count;
      std::size_t cut = b.begin + 1;
      // Stops before the last entry so both halves keep at least one colour. With counts 1, 5, 2
      // the total is 8: the run reaches 6 at the second entry, 12 >= 8 ends the loop, and the cut
      // leaves two colours below and one above.
      for (std::size_t i = b.begin; i < b.end - 1; ++i) {
        run += h[i].count;
        cut = i + 1;
        if (2 * run >= total) break;
      }
      // The upper half is taken before b.end changes, and b is not used after push_back, which may
      // reallocate the vector and invalidate the reference.
      const Box upper{cut, b.end};
      b.end = cut;
      boxes.push_back(upper);
    }
    for (Box b : boxes) palette.push_back(Mean(h, b));
  }
  // Unused slots become black, since EncodeBmp reads 256 entries unconditionally.
  palette.resize(kPaletteEntries, Rgb{0, 0, 0});
  return palette;
}

IndexedImage Index(const Canvas& c, const std::vector<Rgb>& palette) {
  IndexedImage out;
  out.width = c.width;
  out.height = c.height;
  out.palette = palette;
  out.index.resize(c.pixels.size());
  // Remembers the answer per distinct colour, so the palette search runs once for each colour and
  // not for each pixel.
  std::map<std::uint32_t, std::uint8_t> nearest;
  for (std::size_t i = 0; i < c.pixels.size(); ++i) {
    const std::uint32_t k = Key(c.pixels[i]);
    auto it = nearest.find(k);
    if (it == nearest.end()) {
      int bestIndex = 0, bestDistance = Distance(c.pixels[i], palette[0]);
      for (std::size_t p = 1; p < palette.size(); ++p) {
        const int d = Distance(c.pixels[i], palette[p]);
        // Equal distances keep the lower index. A colour present in the palette has distance 0 and
        // so maps to itself.
        if (d < bestDistance) bestIndex = int(p), bestDistance = d;
      }
      it = nearest.emplace(k, std::uint8_t(bestIndex)).first;
    }
    out.index[i] = it->second;
  }
  return out;
}

IndexedImage Quantize(const Canvas& c) { return Index(c, MakePalette({&c}, {})); }

std::vector<std::uint8_t> EncodeBmp(const IndexedImage& image) {
  const std::size_t stride = Stride(image.width);
  const std::size_t imageBytes = stride * image.height;
  // Starting from zeros supplies the reserved header fields, the fourth byte of each palette entry
  // and the row padding, none of which are written below.
  std::vector<std::uint8_t> out(kPixelOffset + imageBytes, 0);
  out[0] = 'B';
  out[1] = 'M';
  Put(out, 2, std::uint32_t(out.size()), 4);
  Put(out, 10, std::uint32_t(kPixelOffset), 4);
  const std::size_t info = kFileHeaderBytes;
  Put(out, info + 0, kInfoHeaderBytes, 4);
  Put(out, info + 4, std::uint32_t(image.width), 4);
  Put(out, info + 8, std::uint32_t(image.height), 4);  // positive: bottom-up rows
  Put(out, info + 12, 1, 2);                           // planes
  Put(out, info + 14, 8, 2);                           // bits per pixel
  Put(out, info + 16, 0, 4);                           // BI_RGB, uncompressed
  Put(out, info + 20, std::uint32_t(imageBytes), 4);
  Put(out, info + 24, kPixelsPerMetre, 4);
  Put(out, info + 28, kPixelsPerMetre, 4);
  Put(out, info + 32, kPaletteEntries, 4);  // colours used
  Put(out, info + 36, 0, 4);                // all colours important
  const std::size_t pal = info + kInfoHeaderBytes;
  for (std::size_t i = 0; i < kPaletteEntries; ++i) {
    // Palette entries are stored blue, green, red.
    out[pal + 4 * i + 0] = image.palette[i].b;
    out[pal + 4 * i + 1] = image.palette[i].g;
    out[pal + 4 * i + 2] = image.palette[i].r;
  }
  for (int y = 0; y < image.height; ++y) {
    // The top picture row goes last in the file: with height 3, y = 0 lands in stored row 2.
    const std::size_t row = kPixelOffset + stride * std::size_t(image.height - 1 - y);
    for (int x = 0; x < image.width; ++x)
      out[row + x] = image.index[std::size_t(y) * image.width + x];
  }
  return out;
}

DecodedBmp DecodeBmp(const std::vector<std::uint8_t>& file) {
  DecodedBmp d;
  // Take does no bounds checking, so the file must be known to hold both headers before the first
  // field is read.
  if (file.size() < kFileHeaderBytes + kInfoHeaderBytes || file[0] != 'B' || file[1] != 'M')
    return d;
  const std::size_t info = kFileHeaderBytes;
  if (Take(file, info, 4) != kInfoHeaderBytes) return d;
  // The header fields are filled in before the format is judged, so a caller can inspect them even
  // when ok stays false.
  d.width = std::int32_t(Take(file, info + 4, 4));
  d.height = std::int32_t(Take(file, info + 8, 4));
  d.bitCount = std::uint16_t(Take(file, info + 14, 2));
  d.colorsUsed = Take(file, info + 32, 4);
  const std::uint32_t compression = Take(file, info + 16, 4);
  const std::size_t offset = Take(file, 10, 4);
  if (d.bitCount != 8 || compression != 0 || d.width <= 0 || d.height == 0) return d;
  // A stored count of 0 means the full 256 colours at this depth.
  const std::size_t colours = d.colorsUsed ? d.colorsUsed : kPaletteEntries;
  const std::size_t pal = info + kInfoHeaderBytes;
  const int rows = d.height < 0 ? -d.height : d.height;
  const std::size_t stride = Stride(d.width);
  // The palette must end before the pixels begin, the rows must fit, and the stored size must
  // equal the real one, so a truncated file or one with trailing bytes is refused.
  if (colours > kPaletteEntries || pal + 4 * colours > offset ||
      offset + stride * rows > file.size() || Take(file, 2, 4) != file.size())
    return d;
  d.pixels.resize(std::size_t(d.width) * rows);
  for (int y = 0; y < rows; ++y) {
    // A positive height means bottom-up rows, which are flipped here; a negative one means the
    // rows are already top first.
    const std::size_t row = offset + stride * std::size_t(d.height > 0 ? rows - 1 - y : y);
    for (int x = 0; x < d.width; ++x) {
      const std::size_t i = file[row + x];
      // An index past a short palette would read bytes that are not colours; decoding stops with
      // ok false and the pixels partly filled.
      if (i >= colours) return d;
      d.pixels[std::size_t(y) * d.width + x] = {file[pal + 4 * i + 2], file[pal + 4 * i + 1],
                                               file[pal + 4 * i]};
    }
  }
  d.ok = true;
  return d;
}

}  // namespace art

// The committed skin is what the generator draws, in the format the module
// loads, and its pictures fit together the way the painter copies them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image.h"
#include "panel/layout.h"
#include "resources.h"

namespace {

using panel::Rect;

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Committed(const std::string& name) {
  return std::string(VELORIANT_RESOURCES_DIR) + "/" + name;
}

art::DecodedBmp LoadCommitted(const std::string& name) { return art::DecodeBmp(ReadFile(Committed(name))); }

art::Rgb At(const art::DecodedBmp& b, int x, int y) { return b.pixels[std::size_t(y) * b.width + x]; }

// Whether two pictures agree over a rectangle (clipped to both).
bool SameOver(const art::DecodedBmp& a, const art::DecodedBmp& b, Rect r) {
  for (int y = r.top; y < std::min({r.bottom, a.height, b.height}); ++y)
    for (int x = r.left; x < std::min({r.right, a.width, b.width}); ++x)
      if (!(At(a, x, y) == At(b, x, y))) return false;
  return true;
}

Rect Intersection(Rect a, Rect b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}
bool Empty(Rect r) { return r.left >= r.right || r.top >= r.bottom; }

TEST(Artwork, CommittedFilesAreExactlyWhatTheGeneratorWrites) {
  char pattern[] = "/tmp/artwork_test.XXXXXX";
  const char* dir = mkdtemp(pattern);
  ASSERT_NE(dir, nullptr);
  ASSERT_TRUE(art::WriteResources(dir));
  const std::vector<art::ResourceFile> files = art::BuildResources();
  ASSERT_EQ(files.size(), 7u);  // six pictures and the script
  for (const art::ResourceFile& f : files) {
    const std::vector<std::uint8_t> fresh = ReadFile(std::string(dir) + "/" + f.name);
    EXPECT_EQ(fresh, f.bytes) << f.name << ": the written file is not what was drawn";
    EXPECT_TRUE(fresh == ReadFile(Committed(f.name)))
        << f.name << " differs from the generator's output: run `make artwork` and commit";
  }
  std::filesystem::remove_all(dir);
}

TEST(Artwork, PicturesAreEightBitPaletteBitmapsOfTheirSizes) {
  struct Expected {
    const char* file;
    int width, height;
  };
  const Expected pictures[] = {
      {"panel.bmp", panel::kPanelWidth, panel::kPanelHeight},
      {"pressed.bmp", panel::kPanelWidth, panel::kPanelHeight},
      {"knob.bmp", panel::kKnobWidth, panel::kKnobHeight},
      {"shade.bmp", panel::kPanelWidth, panel::kFoldedHeight},
      {"title_inactive.bmp", panel::kPanelWidth, panel::kFoldedHeight},
      {"shade_inactive.bmp", panel::kPanelWidth, panel::kFoldedHeight},
  };
  for (const Expected& e : pictures) {
    const art::DecodedBmp b = LoadCommitted(e.file);
    ASSERT_TRUE(b.ok) << e.file << " is not an uncompressed 8-bit BMP";
    EXPECT_EQ(b.bitCount, 8) << e.file;
    EXPECT_EQ(b.colorsUsed, 256u) << e.file;
    EXPECT_EQ(b.width, e.width) << e.file;
    EXPECT_EQ(b.height, e.height) << e.file << " (rows bottom-up)";
  }
}

// A held key must visibly change: its rectangle in the pressed picture
// differs from the raised one, the title strip's too (the credit line).
TEST(Artwork, EveryFaceChangesWhenPressed) {
  const art::DecodedBmp raised = LoadCommitted("panel.bmp");
  const art::DecodedBmp pressed = LoadCommitted("pressed.bmp");
  ASSERT_TRUE(raised.ok && pressed.ok);
  for (const panel::Button& b : panel::kButtons)
    EXPECT_FALSE(SameOver(raised, pressed, b.pixels)) << "button " << b.id;
}

// Keys that share a pixel line may each paint it from either picture, so
// the shared line must look the same in both; otherwise the line would
// flicker between a pressed and a raised key.
TEST(Artwork, SharedEdgesAreAlikeInBothPictures) {
  const art::DecodedBmp raised = LoadCommitted("panel.bmp");
  const art::DecodedBmp pressed = LoadCommitted("pressed.bmp");
  ASSERT_TRUE(raised.ok && pressed.ok);
  int shared = 0;
  for (const panel::Button& a : panel::kButtons) {
    for (const panel::Button& b : panel::kButtons) {
      if (a.id >= b.id) continue;
      const Rect overlap = Intersection(a.pixels, b.pixels);
      if (Empty(overlap)) continue;
      ++shared;
      EXPECT_TRUE(SameOver(raised, pressed, overlap)) << a.id << " and " << b.id;
    }
  }
  EXPECT_EQ(shared, 5);  // 131/141, 134/142, 135/138, 136/139, 145/146
}

// Folded, the title key's and the about key's faces are copied from the
// panel pictures over the bar, so the bar must match them there; and the
// inactive bar must match the inactive strip the title key is copied from.
TEST(Artwork, FoldedBarLinesUpWithTheStripsFaces) {
  const art::DecodedBmp raised = LoadCommitted("panel.bmp");
  const art::DecodedBmp shade = LoadCommitted("shade.bmp");
  const art::DecodedBmp titleInactive = LoadCommitted("title_inactive.bmp");
  const art::DecodedBmp shadeInactive = LoadCommitted("shade_inactive.bmp");
  ASSERT_TRUE(raised.ok && shade.ok && titleInactive.ok && shadeInactive.ok);
  const Rect title = panel::FindButton(panel::kIdTitleBar)->pixels;
  const Rect about = panel::FindButton(panel::kIdAbout)->pixels;
  EXPECT_TRUE(SameOver(raised, shade, title));
  EXPECT_TRUE(SameOver(raised, shade, about));
  EXPECT_TRUE(SameOver(titleInactive, shadeInactive, title));
  // and the inactive look is a different look
  EXPECT_FALSE(SameOver(raised, titleInactive, title));
  EXPECT_FALSE(SameOver(shade, shadeInactive, {0, 0, panel::kPanelWidth, panel::kFoldedHeight}));
}

}  // namespace

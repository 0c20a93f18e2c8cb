// The compiled resources, read back the way the panel uses them: the
// template as the dialog manager reads it, a dialog created from it, the
// pictures as the bitmap loader gives them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "panel/layout.h"

namespace panel {
// Failures name the rectangle, not its bytes.
void PrintTo(const Rect& r, std::ostream* os) {
  *os << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")";
}
}  // namespace panel

namespace {

using panel::Rect;

// A reader over a DLGTEMPLATEEX: words, double words and the
// "string or ordinal" fields, in order.
struct TemplateReader {
  const std::uint8_t* p;
  std::uint16_t Word() {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    p += 2;
    return v;
  }
  std::uint32_t Dword() {
    const std::uint32_t lo = Word();
    return lo | (std::uint32_t(Word()) << 16);
  }
  std::int16_t Short() { return std::int16_t(Word()); }
  // A string as ASCII (the template's strings are), or "#n" for an ordinal.
  std::string StringOrOrdinal() {
    const std::uint16_t first = Word();
    if (first == 0xFFFF) return "#" + std::to_string(Word());
    std::string s;
    for (std::uint16_t ch = first; ch != 0; ch = Word()) s += char(ch);
    return s;
  }
  void AlignDword(const std::uint8_t* base) {
    while ((p - base) % 4 != 0) ++p;
  }
};

HMODULE Module() { return GetModuleHandleW(nullptr); }

INT_PTR CALLBACK QuietDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

constexpr DWORD kControlStyle = BS_OWNERDRAW | BS_FLAT | WS_CHILD | WS_VISIBLE | WS_TABSTOP;

TEST(PanelResources, TemplateIsTheLayouts) {
  HRSRC found = FindResourceA(Module(), MAKEINTRESOURCEA(panel::kPanelTemplate), RT_DIALOG);
  ASSERT_NE(found, nullptr);
  const auto* base = static_cast<const std::uint8_t*>(LockResource(LoadResource(Module(), found)));
  ASSERT_NE(base, nullptr);
  TemplateReader r{base};
  EXPECT_EQ(r.Word(), 1);       // dlgVer
  EXPECT_EQ(r.Word(), 0xFFFF);  // an extended template
  r.Dword();                    // help id
  EXPECT_EQ(r.Dword(), DWORD(WS_EX_TOOLWINDOW));
  EXPECT_EQ(r.Dword(), DWORD(DS_SETFONT | WS_POPUP));
  const int count = r.Word();
  EXPECT_EQ(count, panel::kButtonCount);
  const panel::DialogUnits t = panel::kTemplateUnits;
  EXPECT_EQ(r.Short(), t.x);
  EXPECT_EQ(r.Short(), t.y);
  EXPECT_EQ(r.Short(), t.width);
  EXPECT_EQ(r.Short(), t.height);
  EXPECT_EQ(r.StringOrOrdinal(), "");  // no menu
  EXPECT_EQ(r.StringOrOrdinal(), "");  // no class of its own
  EXPECT_EQ(r.StringOrOrdinal(), "");  // no caption
  EXPECT_EQ(r.Word(), 8);              // points
  EXPECT_EQ(r.Word(), 400);            // weight
  EXPECT_EQ(*r.p++, 0);                // not italic
  EXPECT_EQ(*r.p++, 1);                // character set 1
  EXPECT_EQ(r.StringOrOrdinal(), "Arial");
  for (int i = 0; i < count && i < panel::kButtonCount; ++i) {
    const panel::Button& b = panel::kButtons[i];
    SCOPED_TRACE("control " + std::to_string(i) + ", id " + std::to_string(b.id));
    r.AlignDword(base);
    r.Dword();  // help id
    EXPECT_EQ(r.Dword(), 0u);
    EXPECT_EQ(r.Dword(), kControlStyle);
    EXPECT_EQ(r.Short(), b.units.x);
    EXPECT_EQ(r.Short(), b.units.y);
    EXPECT_EQ(r.Short(), b.units.width);
    EXPECT_EQ(r.Short(), b.units.height);
    EXPECT_EQ(std::int32_t(r.Dword()), b.id);
    EXPECT_EQ(r.StringOrOrdinal(), "#128");  // the predefined button class
    EXPECT_EQ(r.StringOrOrdinal(), b.label);
    r.p += r.Word();  // creation data
  }
}

// The platform places the buttons from the template with the base units of
// the dialog's font on this machine; the artwork is drawn for 6 x 14. This
// records which base units this machine has and checks that the template
// conversion the layout states is the one the dialog manager applies.
TEST(PanelResources, DialogPlacesButtonsByTheBaseUnits) {
  HWND dialog = CreateDialogParamW(Module(), MAKEINTRESOURCEW(panel::kPanelTemplate), nullptr,
                                   QuietDialogProc, 0);
  ASSERT_NE(dialog, nullptr);
  RECT units{0, 0, 4, 8};
  MapDialogRect(dialog, &units);
  const int baseX = units.right, baseY = units.bottom;
  std::printf("dialog base units: %d x %d (the artwork's: %d x %d)\n", baseX, baseY,
              int(panel::kArtBaseUnitX), int(panel::kArtBaseUnitY));
  RecordProperty("baseUnitX", baseX);
  RecordProperty("baseUnitY", baseY);

  const LONG style = GetWindowLongW(dialog, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_CLIPCHILDREN));
  EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  RECT client;
  GetClientRect(dialog, &client);
  const Rect size = panel::TemplateToPixels(panel::kTemplateUnits, baseX, baseY);
  EXPECT_EQ(client.right, size.right);
  EXPECT_EQ(client.bottom, size.bottom);

  int atArtwork = 0;
  for (const panel::Button& b : panel::kButtons) {
    SCOPED_TRACE("id " + std::to_string(b.id));
    HWND button = GetDlgItem(dialog, b.id);
    ASSERT_NE(button, nullptr);
    wchar_t cls[16] = {};
    GetClassNameW(button, cls, 16);
    EXPECT_EQ(std::wstring(cls), L"Button");
    EXPECT_EQ(GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
    RECT w;
    GetWindowRect(button, &w);
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&w), 2);
    const Rect placed{w.left, w.top, w.right, w.bottom};
    EXPECT_EQ(placed, panel::TemplateToPixels(b.units, baseX, baseY));
    if (placed == b.pixels) ++atArtwork;
  }
  std::printf("buttons placed at the artwork's rectangles: %d of %d\n", atArtwork,
              int(panel::kButtonCount));
  if (baseX == panel::kArtBaseUnitX && baseY == panel::kArtBaseUnitY) {
    EXPECT_EQ(atArtwork, panel::kButtonCount);
  }
  DestroyWindow(dialog);
}

TEST(PanelResources, PicturesAreEightBitAndLoadAtTheirSizes) {
  struct Expected {
    std::int32_t resource;
    int width, height;
  };
  const Expected pictures[] = {
      {panel::kArtPanel, panel::kPanelWidth, panel::kPanelHeight},
      {panel::kArtPressed, panel::kPanelWidth, panel::kPanelHeight},
      {panel::kArtKnob, panel::kKnobWidth, panel::kKnobHeight},
      {panel::kArtShade, panel::kPanelWidth, panel::kFoldedHeight},
      {panel::kArtTitleInactive, panel::kPanelWidth, panel::kFoldedHeight},
      {panel::kArtShadeInactive, panel::kPanelWidth, panel::kFoldedHeight},
  };
  for (const Expected& e : pictures) {
    SCOPED_TRACE("picture " + std::to_string(e.resource));
    HRSRC found = FindResourceA(Module(), MAKEINTRESOURCEA(e.resource), RT_BITMAP);
    ASSERT_NE(found, nullptr);
    const auto* info = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(Module(), found)));
    EXPECT_EQ(info->biBitCount, 8);
    EXPECT_EQ(info->biClrUsed, 256u);
    HBITMAP bitmap = LoadBitmapW(Module(), MAKEINTRESOURCEW(e.resource));
    ASSERT_NE(bitmap, nullptr);
    BITMAP b{};
    GetObjectW(bitmap, sizeof b, &b);
    EXPECT_EQ(b.bmWidth, e.width);
    EXPECT_EQ(b.bmHeight, e.height);
    DeleteObject(bitmap);
  }
}

}  // namespace

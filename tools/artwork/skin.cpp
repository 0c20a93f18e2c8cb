#include "skin.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "font.h"
#include "panel/layout.h"

namespace art {
namespace {

using panel::Rect;
constexpr int kW = panel::kPanelWidth;
constexpr int kH = panel::kPanelHeight;
constexpr int kStripH = panel::kFoldedHeight;

// Materials. The plate is dark blue-grey anodised metal; the faces a
// lighter steel of the same hue; the legends light, with one colour per
// group of controls so the eye finds its way: white for the pitch, amber
// for the cue points, cyan for the glides, green for the transport, the
// knob's yellow-green for the reset that puts the knob back.
constexpr Rgb kPlate{38, 44, 57};
constexpr Rgb kPlateEdgeLight{78, 88, 108};
constexpr Rgb kPlateEdgeDark{14, 16, 22};
constexpr Rgb kRim{9, 11, 15};
constexpr Rgb kFaceTop{78, 87, 105};
constexpr Rgb kFaceBottom{44, 50, 63};
constexpr Rgb kFaceHighlight{138, 150, 172};
constexpr Rgb kFaceShadow{24, 28, 36};
constexpr Rgb kPressedTop{26, 30, 39};
constexpr Rgb kPressedBottom{40, 46, 58};
constexpr Rgb kPressedShadow{10, 12, 16};
constexpr Rgb kPressedHighlight{62, 70, 86};
constexpr Rgb kLegendShadow{12, 14, 19};
constexpr Rgb kWhite{228, 234, 242};
constexpr Rgb kAmber{255, 172, 44};
constexpr Rgb kCyan{104, 204, 244};
constexpr Rgb kGreen{112, 224, 96};
constexpr Rgb kKnobGreen{200, 234, 56};
constexpr Rgb kSilk{120, 134, 158};       // small print and marks on the plate
constexpr Rgb kSilkBright{170, 182, 204};
constexpr Rgb kSlot{6, 8, 11};
constexpr Rgb kWell{7, 10, 15};
constexpr Rgb kLcdTop{210, 222, 170};
constexpr Rgb kLcdBottom{178, 196, 138};
constexpr Rgb kLcdPressedTop{150, 166, 114};
constexpr Rgb kLcdPressedBottom{164, 180, 126};
constexpr Rgb kLcdBezel{34, 40, 30};
// The title strip: a black-blue bar with yellow rules and lettering.
constexpr Rgb kStripTop{30, 36, 48};
constexpr Rgb kStripBottom{12, 15, 21};
constexpr Rgb kStripHighlight{64, 74, 94};
constexpr Rgb kYellow{252, 214, 52};
constexpr Rgb kYellowDeep{150, 118, 20};
constexpr Rgb kYellowDim{112, 106, 78};
constexpr Rgb kYellowDimDeep{64, 62, 52};

// Pressed legends sit this much lower and further right, as a key pushed in.
constexpr int kPressedShift = 2;

// The small print under the bottom row of keys.
constexpr int kFootTop = 109;

constexpr std::string_view kProductName = "Veloriant";
constexpr std::string_view kCredit = "Veloriant by the Veloriant team";

// ---- The plate ------------------------------------------------------------

// xorshift32: the same grain on every run and every machine.
constexpr std::uint32_t kPlateSeed = 0x5EED1E55u;
std::uint32_t NextRandom(std::uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// Brushed metal: grain smeared along the rows, a faint tone per row (the
// brush's streaks), and a little light falling from the top.
void DrawPlate(Canvas& c) {
  std::uint32_t s = kPlateSeed;
  std::vector<int> grain(std::size_t(kW) * kH);
  for (int& g : grain) g = int(NextRandom(s) % 129) - 64;
  constexpr int kBrush = 7;  // half the length of a brush stroke, in pixels
  for (int y = 0; y < kH; ++y) {
    const int streak = int(NextRandom(s) % 7) - 3;
    for (int x = 0; x < kW; ++x) {
      int sum = 0;
      for (int k = -kBrush; k <= kBrush; ++k) sum += grain[std::size_t(y) * kW + (x + k + kW) % kW];
      const int brushed = sum / (2 * kBrush + 1);
      const int fine = grain[std::size_t(y) * kW + x];
      const int light = (kH - y) * 5 / kH;
      Set(c, x, y, Shift(kPlate, brushed / 3 + fine / 24 + streak + light));
    }
  }
  // The plate's own edges: lit on the left, in shadow on the right and below.
  for (int y = kStripH; y < kH; ++y) {
    Set(c, 0, y, kPlateEdgeLight);
    Set(c, kW - 1, y, kPlateEdgeDark);
  }
  for (int x = 0; x < kW; ++x) {
    Set(c, x, kStripH, Mix(Get(c, x, kStripH), kPlateEdgeLight, 160));
    Set(c, x, kH - 1, kPlateEdgeDark);
  }
}

// A groove cut into the plate: a dark line with a lit line beside it.
void VerticalGroove(Canvas& c, int x, int top, int bottom) {
  for (int y = top; y < bottom; ++y) {
    Set(c, x, y, Mix(Get(c, x, y), kPlateEdgeDark, 180));
    Set(c, x + 1, y, Mix(Get(c, x + 1, y), kPlateEdgeLight, 120));
  }
}

// Small print over a group of controls, with a hairline either side
// reaching to the group's ends: "--- FINE ---".
void GroupCaption(Canvas& c, int left, int right, int y, std::string_view text) {
  const int w = TextWidth(Font::Small, text);
  const int x = (left + right - w) / 2;
  DrawText(c, Font::Small, x, y, text, kSilkBright);
  const int mid = y + 2;
  for (int i = left; i < x - 3; ++i) Set(c, i, mid, kSilk);
  for (int i = x + w + 3; i < right; ++i) Set(c, i, mid, kSilk);
  // the hairlines turn down at the group's ends, towards the buttons
  for (int k = 1; k <= 2; ++k) {
    Set(c, left, mid + k, kSilk);
    Set(c, right - 1, mid + k, kSilk);
  }
}

void DrawSilkscreen(Canvas& c) {
  constexpr int kCaptionTop = 16;
  const Rect fineUpLarge = panel::FindButton(panel::kIdFineUpLarge)->pixels;
  const Rect fineUp = panel::FindButton(panel::kIdFineUp)->pixels;
  const Rect reset = panel::FindButton(panel::kIdReset)->pixels;
  const Rect bendUp = panel::FindButton(panel::kIdBendUp)->pixels;
  const Rect bendUpLarge = panel::FindButton(panel::kIdBendUpLarge)->pixels;
  GroupCaption(c, fineUpLarge.left, fineUp.right, kCaptionTop, "FINE");
  GroupCaption(c, reset.left, reset.right, kCaptionTop, "RESET");
  GroupCaption(c, bendUp.left, bendUpLarge.right, kCaptionTop, "BEND");

  // Under the counters and the match, what they are.
  const Rect counter1 = panel::FindButton(panel::kIdCounter1)->pixels;
  const Rect counter2 = panel::FindButton(panel::kIdCounter2)->pixels;
  const Rect match = panel::FindButton(panel::kIdMatchTempo)->pixels;
  const Rect mark = panel::FindButton(panel::kIdMarkCue)->pixels;
  DrawTextCentred(c, Font::Small, (counter1.left + counter1.right) / 2, kFootTop, "TAP 1", kSilk);
  DrawTextCentred(c, Font::Small, (counter2.left + counter2.right) / 2, kFootTop, "TAP 2", kSilk);
  DrawTextCentred(c, Font::Small, (match.left + match.right) / 2, kFootTop, "SYNC", kSilk);
  DrawTextCentred(c, Font::Small, (mark.left + mark.right) / 2, mark.bottom + 1, "MARK", kSilk);

  // Section grooves between the fine keys, the reset and glides, the bends.
  const Rect slowReturn = panel::FindButton(panel::kIdSlowReturn)->pixels;
  const Rect bendDown = panel::FindButton(panel::kIdBendDown)->pixels;
  VerticalGroove(c, (fineUp.right + reset.left) / 2 - 1, reset.top, slowReturn.bottom);
  VerticalGroove(c, (reset.right + bendUp.left) / 2 - 1, reset.top, bendDown.bottom);
}

// ---- The slider -------------------------------------------------------------

// The knob's middle row, where its marking line runs, for a pitch in
// hundredths of a per cent, as the pitch state maps pitch to the knob's top.
int KnobMarkRow(int pitch) { return panel::kKnobTopCentre - pitch / 30 + panel::kKnobHeight / 2; }

void DrawSlider(Canvas& c) {
  const int cx = panel::kKnobLeft + panel::kKnobWidth / 2;  // the track's middle column
  const int top = panel::kKnobTopHighest - 2;
  const int bottom = panel::kKnobTopLowest + panel::kKnobHeight + 2;
  // The slot: sunken, shadow above and left, light catching its lower lip.
  const Rect slot{cx - 3, top, cx + 4, bottom};
  Fill(c, slot, kSlot);
  for (int y = slot.top; y < slot.bottom; ++y) {
    Set(c, slot.left, y, kPlateEdgeDark);
    Set(c, slot.right - 1, y, Mix(kSlot, kPlateEdgeLight, 150));
  }
  for (int x = slot.left; x < slot.right; ++x) {
    Set(c, x, slot.top, kPlateEdgeDark);
    Set(c, x, slot.bottom - 1, Mix(kSlot, kPlateEdgeLight, 170));
  }
  for (int y = slot.top + 2; y < slot.bottom - 2; ++y) Set(c, cx, y, {20, 24, 30});

  // Marks every per cent of speed from the top of the travel to its
  // bottom: long at zero and at ten, medium at five.
  for (int percent = -11; percent <= 10; ++percent) {
    const int y = KnobMarkRow(percent * 100);
    const bool zero = percent == 0;
    const bool ten = percent % 10 == 0;
    const bool five = percent % 5 == 0;
    const int lenLeft = zero ? 8 : ten ? 6 : five ? 5 : 3;
    const int lenRight = zero ? 4 : five ? 3 : 2;
    const Rgb colour = zero ? kKnobGreen : five ? kSilkBright : kSilk;
    for (int x = panel::kKnobLeft - 1 - lenLeft; x < panel::kKnobLeft - 1; ++x) Set(c, x, y, colour);
    const int right = panel::kKnobLeft + panel::kKnobWidth + 1;
    for (int x = right; x < right + lenRight; ++x) Set(c, x, y, colour);
  }
  DrawText(c, Font::Small, 1, top - 1, "+", kSilkBright);
  DrawText(c, Font::Small, 1, bottom - 3, "-", kSilkBright);
}

// ---- The readout ----------------------------------------------------------

// A dark window sunk into the plate, the pitch's white figures drawn in it
// at run time.
void DrawReadoutWell(Canvas& c) {
  const Rect match = panel::FindButton(panel::kIdMatchTempo)->pixels;
  const Rect mark = panel::FindButton(panel::kIdMarkCue)->pixels;
  const Rect well{match.right, match.top + 1, mark.left, match.bottom - 1};
  Fill(c, well, kWell);
  for (int x = well.left; x < well.right; ++x) {
    Set(c, x, well.top, kPlateEdgeDark);
    Set(c, x, well.top + 1, {3, 4, 7});
    Set(c, x, well.bottom - 1, Mix(kWell, kPlateEdgeLight, 140));
  }
  for (int y = well.top; y < well.bottom; ++y) {
    Set(c, well.left, y, kPlateEdgeDark);
    Set(c, well.right - 1, y, Mix(kWell, kPlateEdgeLight, 110));
  }
  // A faint reflection across the glass' upper half.
  for (int x = well.left + 2; x < well.right - 2; ++x) Set(c, x, well.top + 3, {16, 21, 30});
  DrawTextCentred(c, Font::Small, (well.left + well.right) / 2, kFootTop, "PITCH %", kSilk);
}

// ---- Button faces -----------------------------------------------------------

enum class Face { Steel, Lcd };

Rect Visible(Rect r) { return {r.left, r.top, r.right, std::min(r.bottom, kH)}; }
Rect Inset(Rect r, int n) { return {r.left + n, r.top + n, r.right - n, r.bottom - n}; }

// A key: a dark surround (the same in both pictures, so that two keys that
// share an edge line may each paint it), then the bevel: raised, lit above
// and left; pressed, shadowed there and lit below and right.
void DrawKey(Canvas& c, Rect rect, bool pressed, Face face) {
  const Rect r = Visible(rect);
  for (int x = r.left; x < r.right; ++x) {
    Set(c, x, r.top, kRim);
    Set(c, x, r.bottom - 1, kRim);
  }
  for (int y = r.top; y < r.bottom; ++y) {
    Set(c, r.left, y, kRim);
    Set(c, r.right - 1, y, kRim);
  }
  // softened corners
  for (auto [x, y] : {std::pair{r.left, r.top}, {r.right - 1, r.top}, {r.left, r.bottom - 1},
                      {r.right - 1, r.bottom - 1}})
    Set(c, x, y, Mix(kRim, kPlate, 110));
  const Rect in = Inset(r, 1);
  const int rows = std::max(1, in.bottom - in.top - 1);
  for (int y = in.top; y < in.bottom; ++y) {
    const int t = (y - in.top) * 256 / rows;
    const Rgb fill = pressed ? Mix(kPressedTop, kPressedBottom, t) : Mix(kFaceTop, kFaceBottom, t);
    for (int x = in.left; x < in.right; ++x) Set(c, x, y, fill);
  }
  if (pressed) {
    for (int x = in.left; x < in.right; ++x) {
      Set(c, x, in.top, kPressedShadow);
      Set(c, x, in.top + 1, Mix(Get(c, x, in.top + 1), kPressedShadow, 128));
      Set(c, x, in.bottom - 1, kPressedHighlight);
    }
    for (int y = in.top; y < in.bottom; ++y) {
      Set(c, in.left, y, kPressedShadow);
      Set(c, in.left + 1, y, Mix(Get(c, in.left + 1, y), kPressedShadow, 128));
      Set(c, in.right - 1, y, kPressedHighlight);
    }
  } else {
    for (int x = in.left; x < in.right; ++x) {
      Set(c, x, in.top, kFaceHighlight);
      Set(c, x, in.bottom - 1, kFaceShadow);
    }
    for (int y = in.top + 1; y < in.bottom - 1; ++y) {
      Set(c, in.left, y, Mix(kFaceHighlight, kFaceBottom, (y - in.top) * 160 / rows));
      Set(c, in.right - 1, y, kFaceShadow);
    }
  }
  if (face == Face::Lcd) {
    // A backlit tempo display set into the key.
    const Rect lcd = Inset(r, 3);
    for (int x = lcd.left - 1; x <= lcd.right; ++x) {
      Set(c, x, lcd.top - 1, kLcdBezel);
      Set(c, x, lcd.bottom, Mix(kLcdBezel, kFaceHighlight, pressed ? 60 : 140));
    }
    for (int y = lcd.top - 1; y <= lcd.bottom; ++y) Set(c, lcd.left - 1, y, kLcdBezel);
    const int lrows = std::max(1, lcd.bottom - lcd.top - 1);
    for (int y = lcd.top; y < lcd.bottom; ++y) {
      const int t = (y - lcd.top) * 256 / lrows;
      const Rgb fill = pressed ? Mix(kLcdPressedTop, kLcdPressedBottom, t) : Mix(kLcdTop, kLcdBottom, t);
      for (int x = lcd.left; x < lcd.right; ++x) Set(c, x, y, fill);
    }
    if (!pressed)
      for (int x = lcd.left; x < lcd.right; ++x) Set(c, x, lcd.top, Shift(kLcdTop, 14));
  }
}

// Legends are drawn as a mask first, then put on the face with a one-pixel
// shadow below and right, which keeps them crisp on the steel's gradient.
struct Mask {
  Canvas lit = MakeCanvas(kW, kH, {0, 0, 0});
};
bool IsLit(const Mask& m, int x, int y) {
  return x >= 0 && y >= 0 && x < kW && y < kH && Get(m.lit, x, y).r != 0;
}
void Dot(Mask& m, int x, int y) { Set(m.lit, x, y, {255, 255, 255}); }
void Block(Mask& m, int x, int y, int w, int h) {
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) Dot(m, x + i, y + j);
}

void PutLegend(Canvas& c, const Mask& m, Rect clip, Rgb colour) {
  for (int y = clip.top; y < clip.bottom; ++y)
    for (int x = clip.left; x < clip.right; ++x)
      if (!IsLit(m, x, y) && IsLit(m, x - 1, y - 1)) Set(c, x, y, Mix(Get(c, x, y), kLegendShadow, 200));
  for (int y = clip.top; y < clip.bottom; ++y)
    for (int x = clip.left; x < clip.right; ++x)
      if (IsLit(m, x, y)) Set(c, x, y, colour);
}

// Solid arrowhead 4 columns long and 8 rows high, pointing right (dir +1)
// or left (dir -1), its base at column x.
void ArrowHead(Mask& m, int x, int y, int dir) {
  for (int i = 0; i < 4; ++i) Block(m, x + dir * i, y + i, 1, 8 - 2 * i);
}

// "->•<-" and "-->•<--": arrows from both sides pointing at a dot (the
// zero the glide returns to). The fast glide's arrows are longer and
// double-headed.
void GlideLegend(Mask& m, int cx, int y, bool fast) {
  const int heads = fast ? 2 : 1;
  const int shaft = fast ? 4 : 3;
  const int arm = shaft + heads * 4 + (heads - 1);  // one arm, shaft to tip
  const int gap = 2, dot = 4;
  const int left = cx - dot / 2 - gap - arm;
  const int right = cx + dot / 2 + gap + arm - 1;
  Block(m, left, y + 3, shaft, 2);
  Block(m, right - shaft + 1, y + 3, shaft, 2);
  for (int h = 0; h < heads; ++h) {
    ArrowHead(m, left + shaft + 5 * h, y, +1);
    ArrowHead(m, right - shaft - 5 * h, y, -1);
  }
  Block(m, cx - 2, y + 3, 4, 2);  // the dot, round
  Block(m, cx - 1, y + 2, 2, 4);
}

void Plus(Mask& m, int x, int y) {
  Block(m, x, y + 3, 8, 2);
  Block(m, x + 3, y, 2, 8);
}
void Minus(Mask& m, int x, int y) { Block(m, x, y + 3, 8, 2); }

void TextLegend(Mask& m, int cx, int cy, std::string_view text) {
  DrawText(m.lit, Font::Bold, cx - (TextWidth(Font::Bold, text) + 1) / 2 + 1,
           cy - CapHeight(Font::Bold) / 2, text, {255, 255, 255});
}

struct Legend {
  Mask mask;
  Rgb colour = kWhite;
};

// What each key says, centred on (cx, cy).
Legend LegendFor(std::int32_t id, int cx, int cy) {
  Legend l;
  Mask& m = l.mask;
  switch (id) {
    case panel::kIdBendUp: Plus(m, cx - 4, cy - 4); break;
    case panel::kIdBendDown: Minus(m, cx - 4, cy - 4); break;
    case panel::kIdBendUpLarge: Plus(m, cx - 10, cy - 4), Plus(m, cx + 2, cy - 4); break;
    case panel::kIdBendDownLarge: Minus(m, cx - 10, cy - 4), Minus(m, cx + 2, cy - 4); break;
    case panel::kIdFineUp: TextLegend(m, cx, cy, ">"); break;
    case panel::kIdFineDown: TextLegend(m, cx, cy, "<"); break;
    case panel::kIdFineUpLarge: TextLegend(m, cx, cy, ">>"); break;
    case panel::kIdFineDownLarge: TextLegend(m, cx, cy, "<<"); break;
    case panel::kIdReset:
      TextLegend(m, cx, cy, "=0=");
      l.colour = kKnobGreen;
      break;
    case panel::kIdFastReturn:
    case panel::kIdSlowReturn:
      GlideLegend(m, cx, cy - 4, id == panel::kIdFastReturn);
      l.colour = kCyan;
      break;
    case panel::kIdMatchTempo:
      Block(m, cx - 5, cy - 3, 10, 2);
      Block(m, cx - 5, cy + 1, 10, 2);
      break;
    case panel::kIdPause:
      Block(m, cx - 5, cy - 6, 3, 12);
      Block(m, cx + 2, cy - 6, 3, 12);
      l.colour = kGreen;
      break;
    case panel::kIdAutoCue:
      TextLegend(m, cx, cy, "AC");
      l.colour = kGreen;
      break;
    case panel::kIdCue: TextLegend(m, cx, cy, "Cue!"), l.colour = kAmber; break;
    case panel::kIdMarkCue: TextLegend(m, cx, cy, "M+"), l.colour = kAmber; break;
    case panel::kIdStoreCue2: TextLegend(m, cx, cy, "M2=M"), l.colour = kAmber; break;
    case panel::kIdMirrorCue: TextLegend(m, cx, cy, "M-M2"), l.colour = kAmber; break;
    case panel::kIdNudgeBack: TextLegend(m, cx, cy, "<N"), l.colour = kAmber; break;
    case panel::kIdNudgeForward: TextLegend(m, cx, cy, "N>"), l.colour = kAmber; break;
    default: break;  // the counters' faces are blank: their figures come at run time
  }
  return l;
}

void DrawButtonFace(Canvas& c, const panel::Button& b, bool pressed) {
  const bool counter = b.id == panel::kIdCounter1 || b.id == panel::kIdCounter2;
  DrawKey(c, b.pixels, pressed, counter ? Face::Lcd : Face::Steel);
  const Rect r = Visible(b.pixels);
  // The raised legend sits half the press above and left of the middle, so
  // that both stay clear of a narrow key's edges.
  const int shift = pressed ? kPressedShift - kPressedShift / 2 : -kPressedShift / 2;
  Legend l = LegendFor(b.id, (r.left + r.right) / 2 + shift, (r.top + r.bottom) / 2 + shift);
  PutLegend(c, l.mask, Inset(r, 2), pressed ? Shift(l.colour, 12) : l.colour);
}

// ---- The title strip --------------------------------------------------------

enum class Ends { Panel, Bar };

struct StripLook {
  bool active;
  Ends ends;               // the top of the panel, or a bar on its own (folded)
  std::string_view text;   // the product name, or the credit while held
};

// The emblem where the about key lies: a small yellow disc with a dark
// question mark, pressed in when the key is held. It keeps two columns of
// the strip's own background on its left, which the title key also paints.
void DrawEmblem(Canvas& c, bool pressed, bool active) {
  const Rect about = panel::FindButton(panel::kIdAbout)->pixels;
  const int cx2 = 2 * about.left + 13;  // twice the centre: the disc spans columns 265..273
  const int cy2 = 2 * about.top + 11;
  const Rgb disc = active ? kYellow : kYellowDim;
  const Rgb deep = active ? kYellowDeep : kYellowDimDeep;
  for (int y = about.top; y < about.bottom; ++y) {
    for (int x = about.left + 2; x < about.right; ++x) {
      const int dx = 2 * x + 1 - cx2, dy = 2 * y + 1 - cy2;
      const int d2 = dx * dx + dy * dy;  // in quarter pixels squared
      constexpr int kRadius2 = 4 * 20;   // radius of about 4.5 pixels
      if (d2 > kRadius2 + 24) continue;
      // light from the upper left: a raised dome, a dish when pressed
      const int lit = 128 + (pressed ? 1 : -1) * (dx + dy) * 10;
      Rgb p = Mix(deep, disc, std::clamp(lit, 0, 256));
      if (d2 > kRadius2 - 12) p = Mix(p, kRim, 150);                      // the disc's edge
      if (d2 > kRadius2) p = Mix(Get(c, x, y), p, 256 - (d2 - kRadius2) * 8);  // soft rim
      Set(c, x, y, p);
    }
  }
  constexpr const char* kMark[] = {".##.", "#..#", "..#.", ".#..", "....", ".#.."};
  const int shift = pressed ? kPressedShift - 1 : 0;  // the disc is small: 1 of the 2 pixels
  const int mx = about.left + 5 + shift, my = about.top + 3 + shift;
  const Rgb ink = active ? Rgb{40, 30, 6} : Rgb{30, 30, 28};
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 4; ++i)
      if (kMark[j][i] == '#') Set(c, mx + i, my + j, ink);
}

void DrawStrip(Canvas& c, const StripLook& look) {
  // The bar: lit top edge, dark body darkening downwards, black foot.
  for (int y = 0; y < kStripH; ++y) {
    const Rgb row = y == 0 ? kStripHighlight
                  : y == kStripH - 1 ? kRim
                  : Mix(kStripTop, kStripBottom, (y - 1) * 256 / (kStripH - 3));
    for (int x = 0; x < kW; ++x) Set(c, x, y, row);
  }
  // Ends. On the panel the strip's ends run into the panel's own edges;
  // a bar on its own is capped at both ends, its corners rounded.
  for (int y = 0; y < kStripH - 1; ++y) {
    Set(c, 0, y, y == 0 ? kStripHighlight : Mix(kStripHighlight, kStripBottom, y * 16));
    Set(c, kW - 1, y, kRim);
  }
  // Grip lines at the left end (the right end lies under the emblem).
  for (int y = 3; y < kStripH - 3; y += 2)
    for (int x : {2, 3}) Set(c, x, y, Mix(kStripTop, kStripHighlight, 160));
  if (look.ends == Ends::Bar) {
    for (auto [x, y] : {std::pair{0, 0}, {kW - 1, 0}, {0, kStripH - 1}, {kW - 1, kStripH - 1}})
      Set(c, x, y, Mix(kRim, kPlate, 60));
    for (int y = 1; y < kStripH - 1; ++y) Set(c, 1, y, Mix(Get(c, 1, y), kStripHighlight, 90));
  } else {
    Set(c, 0, kStripH - 1, kPlateEdgeLight);
  }

  const Rgb ink = look.active ? kYellow : kYellowDim;
  const Rgb deep = look.active ? kYellowDeep : kYellowDimDeep;
  const Rect title = panel::FindButton(panel::kIdTitleBar)->pixels;
  const Rect about = panel::FindButton(panel::kIdAbout)->pixels;
  // Centre the lettering on the strip between its grips and the emblem.
  const int cx = (title.left + about.left) / 2;
  const int w = TextWidth(Font::Bold, look.text);
  const int textLeft = cx - w / 2;
  constexpr int kTextTop = 3;
  // Drop shadow, then the letters.
  DrawText(c, Font::Bold, textLeft + 1, kTextTop + 1, look.text, kRim);
  DrawText(c, Font::Bold, textLeft, kTextTop, look.text, ink);
  // Double rules either side, each with a deeper line under it.
  const int ruleLeft = title.left + 2, ruleRight = about.left - 3;
  for (int y : {4, 8}) {
    for (int x = ruleLeft; x < ruleRight; ++x) {
      if (x >= textLeft - 5 && x < textLeft + w + 5) continue;
      Set(c, x, y, ink);
      Set(c, x, y + 1, deep);
    }
  }
}

// ---- The knob ---------------------------------------------------------------

// A yellow-green bar: lit top, darker towards the foot, a dark marking line
// through its middle row, rounded corners against the slot.
Canvas DrawKnob() {
  constexpr int w = panel::kKnobWidth, h = panel::kKnobHeight;
  constexpr Rgb kOutline{28, 34, 8};
  constexpr Rgb kTop{236, 252, 150};
  constexpr Rgb kBody{196, 232, 54};
  constexpr Rgb kFoot{112, 142, 22};
  Canvas k = MakeCanvas(w, h, kBody);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Rgb p;
      if (y == 0 || y == h - 1 || x == 0 || x == w - 1) {
        p = kOutline;
      } else if (y == h / 2) {
        p = {46, 60, 10};
      } else if (y == 1) {
        p = kTop;
      } else if (y < h / 2) {
        p = Mix(kTop, kBody, (y - 1) * 256 / (h / 2 - 1));
      } else {
        p = Mix(kBody, kFoot, (y - h / 2) * 256 / (h - 2 - h / 2));
      }
      if (x == 1 && y > 0 && y < h - 1 && y != h / 2) p = Mix(p, kTop, 110);
      if (x == w - 2 && y > 0 && y < h - 1 && y != h / 2) p = Mix(p, kFoot, 140);
      k.pixels[std::size_t(y) * w + x] = p;
    }
  }
  for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
    k.pixels[std::size_t(y) * w + x] = kSlot;
  return k;
}

// Everything of the unfolded panel but the keys.
Canvas DrawBase() {
  Canvas c = MakeCanvas(kW, kH, kPlate);
  DrawPlate(c);
  DrawSilkscreen(c);
  DrawSlider(c);
  DrawReadoutWell(c);
  return c;
}

Canvas DrawPanel(bool pressed) {
  Canvas c = DrawBase();
  DrawStrip(c, {true, Ends::Panel, pressed ? kCredit : kProductName});
  for (const panel::Button& b : panel::kButtons) {
    if (b.id == panel::kIdTitleBar) continue;  // the strip is its face
    if (b.id == panel::kIdAbout) {
      DrawEmblem(c, pressed, true);
      continue;
    }
    DrawButtonFace(c, b, pressed);
  }
  return c;
}

Canvas DrawBar(bool active, Ends ends) {
  Canvas c = MakeCanvas(kW, kStripH, kStripBottom);
  DrawStrip(c, {active, ends, kProductName});
  DrawEmblem(c, false, active);
  return c;
}

}  // namespace

Skin DrawSkin() {
  Skin s;
  s.panel = DrawPanel(false);
  s.pressed = DrawPanel(true);
  s.knob = DrawKnob();
  s.shade = DrawBar(true, Ends::Bar);
  s.titleInactive = DrawBar(false, Ends::Panel);
  s.shadeInactive = DrawBar(false, Ends::Bar);
  return s;
}

}  // namespace art

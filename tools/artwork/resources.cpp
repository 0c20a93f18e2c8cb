#include "resources.h"

#include <cstdio>
#include <string_view>

#include "image.h"
#include "panel/layout.h"
#include "skin.h"

namespace art {
namespace {

// The file each picture is kept in, by resource number.
struct Picture {
  std::int32_t resource;
  const char* file;
  Canvas Skin::*canvas;
};
constexpr Picture kPictures[] = {
    {panel::kArtPanel, "panel.bmp", &Skin::panel},
    {panel::kArtPressed, "pressed.bmp", &Skin::pressed},
    {panel::kArtKnob, "knob.bmp", &Skin::knob},
    {panel::kArtShade, "shade.bmp", &Skin::shade},
    {panel::kArtTitleInactive, "title_inactive.bmp", &Skin::titleInactive},
    {panel::kArtShadeInactive, "shade_inactive.bmp", &Skin::shadeInactive},
};

constexpr const char* kScriptFile = "panel.rc";

// The template: a tool window (no task-bar button), pop-up, nothing else:
// no caption, border or menu, and not clipping its children, so that the
// panel's one final copy also covers the keys. Every control is an
// owner-drawn push button; its face comes from the pictures.
std::string ResourceScript() {
  std::string s;
  char line[256];
  s += "// The panel's template and pictures. Written by tools/artwork from\n"
       "// src/panel/layout.h (`make artwork`): change those, not this file.\n"
       "#include <windows.h>\n\n"
       "// The predefined button class by its ordinal, the form the template\n"
       "// format has for it (a quoted \"Button\" would be stored as a name).\n"
       "#define BUTTON_CLASS 0x0080\n\n";
  const panel::DialogUnits t = panel::kTemplateUnits;
  std::snprintf(line, sizeof line, "%d DIALOGEX %d, %d, %d, %d\n", int(panel::kPanelTemplate),
                int(t.x), int(t.y), int(t.width), int(t.height));
  s += line;
  s += "STYLE DS_SETFONT | WS_POPUP\n"
       "EXSTYLE WS_EX_TOOLWINDOW\n"
       "FONT 8, \"Arial\", 400, 0, 1\n"
       "BEGIN\n";
  for (const panel::Button& b : panel::kButtons) {
    std::snprintf(line, sizeof line,
                  "    CONTROL \"%s\", %d, BUTTON_CLASS, BS_OWNERDRAW | BS_FLAT | WS_CHILD | "
                  "WS_VISIBLE | WS_TABSTOP, %d, %d, %d, %d\n",
                  b.label, int(b.id), int(b.units.x), int(b.units.y), int(b.units.width),
                  int(b.units.height));
    s += line;
  }
  s += "END\n\n";
  for (const Picture& p : kPictures) {
    std::snprintf(line, sizeof line, "%d BITMAP \"%s\"\n", int(p.resource), p.file);
    s += line;
  }
  return s;
}

}  // namespace

std::vector<ResourceFile> BuildResources() {
  const Skin skin = DrawSkin();
  // The two full pictures share a palette, so that what is drawn alike in
  // both (the keys' shared edges) stays alike; and their title strip keeps
  // its colours exactly, so that it matches the bars, which have few enough
  // colours to keep them all.
  std::vector<Rgb> strip;
  for (const Canvas* c : {&skin.panel, &skin.pressed}) {
    const Canvas top = Crop(*c, 0, 0, panel::kPanelWidth, panel::kFoldedHeight);
    strip.insert(strip.end(), top.pixels.begin(), top.pixels.end());
  }
  const std::vector<Rgb> shared = MakePalette({&skin.panel, &skin.pressed}, strip);
  std::vector<ResourceFile> files;
  for (const Picture& p : kPictures) {
    const Canvas& c = skin.*p.canvas;
    const bool full = &c == &skin.panel || &c == &skin.pressed;
    files.push_back({p.file, EncodeBmp(full ? Index(c, shared) : Quantize(c))});
  }
  const std::string script = ResourceScript();
  files.push_back({kScriptFile, {script.begin(), script.end()}});
  return files;
}

bool WriteResources(const std::string& directory) {
  for (const ResourceFile& f : BuildResources()) {
    const std::string path = directory + "/" + f.name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    bool ok = out && std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) == f.bytes.size();
    if (out && std::fclose(out) != 0) ok = false;
    if (!ok) {
      std::fprintf(stderr, "artwork: cannot write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace art

#include "track_name.h"

namespace vlink {

void OnTrackChar(NameAssembly* name, std::uint32_t wParam, std::uint32_t lParam) {
  if (lParam == 0) {
    // A start while a name is still open: another panel's exchange cut into
    // this one (each panel waits on us, so their messages can interleave),
    // and the bytes can no longer be told apart.
    if (name->open) name->spoiled = true;
    name->open = true;
    name->bytes.clear();
    name->pitchKnown = false;
    return;
  }
  if (!name->open || lParam != 1) {
    name->spoiled = true;
    return;
  }
  // A byte arrives sign-extended; its low eight bits are the byte.
  if (name->bytes.size() < kMaxNameBytes) name->bytes.push_back(static_cast<char>(wParam & 0xFF));
  else name->spoiled = true;
}

void OnPitch(NameAssembly* name, std::uint32_t wParam) {
  if (!name->open) return;
  name->pitchKnown = true;
  name->pitch = static_cast<std::int32_t>(wParam);
}

TakenName TakeName(NameAssembly* name) {
  TakenName taken;
  taken.whole = name->open && !name->spoiled;
  if (taken.whole) {
    taken.bytes = name->bytes;
    taken.pitchKnown = name->pitchKnown;
    taken.pitch = name->pitch;
  }
  *name = NameAssembly();
  return taken;
}

std::string NameProblem(const std::string& bytes, bool opens) {
  if (opens) return std::string();
  if (bytes.empty()) return "the player gives no file name";
  // '?' never appears in a Windows file name: it is what the code page put
  // for a character it does not have.
  if (bytes.find('?') != std::string::npos) return "the name has characters outside the code page";
  if (bytes.size() >= kMaxNameBytes) return "the name is longer than 255 bytes and arrives cut";
  return "the file is not there (moved or deleted?)";
}

}  // namespace vlink

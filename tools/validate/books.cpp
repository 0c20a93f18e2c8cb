/*
 * Keeps books on the GDI objects, window contexts, dialogs, hooks and global memory that a plug-in
 * module holds, by rewriting slots of its import table. Install finds the slot for each entry of
 * kRedirects through ImportSlot and stores the address of a Count function there. From then on the
 * plug-in's call lands in that function, which makes the real call and enters the outcome in the
 * shared sets and totals. Holding and Counted read these under the same lock, which Install
 * initialises, so Install must run before them. The validator's own calls go through its own
 * import table and are not counted.
 */
#include "books.h"

#include <cstring>
#include <map>
#include <set>

#include "validate.h"

namespace books {
namespace {

// One lock over the books: the plug-in calls in from its panel, its
// playback thread and its worker threads.
CRITICAL_SECTION lock;
struct Guard {
  Guard() { EnterCriticalSection(&lock); }
  ~Guard() { LeaveCriticalSection(&lock); }
};

// Contexts from CreateCompatibleDC are kept here with the other objects; those from GetDC are only
// counted, in dcs.
std::set<void*> gdi;
std::set<HWND> dialogs;
std::set<HHOOK> hooks;
// Maps each block to the size that was asked for, which Holding adds up.
std::map<void*, SIZE_T> blocks;
// A count instead of a set, because GetDC can return the same handle again for a window that has
// its own context: two gets and one release leave 1.
long dcs = 0;
Totals totals;

void Created(void* handle) {
  // A failed creation returns null and must leave both the set and the total alone.
  if (handle == nullptr) return;
  Guard g;
  gdi.insert(handle);
  ++totals.gdiCreated;
}

// A release that the system refused leaves the object alive: a fault of
// the releaser (a picture still selected into a context, for one).
void Released(void* handle, BOOL ok) {
  Guard g;
  // A handle that was never recorded, such as a stock object or one made by a call that is not
  // redirected, counts neither as released nor as a failed release.
  if (gdi.count(handle) == 0) return;
  if (ok)
    gdi.erase(handle);
  else
    ++totals.failedReleases;
}

HBITMAP WINAPI CountLoadBitmapA(HINSTANCE instance, LPCSTR name) {
  HBITMAP b = LoadBitmapA(instance, name);
  Created(b);
  return b;
}
HBITMAP WINAPI CountCreateCompatibleBitmap(HDC dc, int width, int height) {
  HBITMAP b = CreateCompatibleBitmap(dc, width, height);
  Created(b);
  return b;
}
HDC WINAPI CountCreateCompatibleDC(HDC dc) {
  HDC c = CreateCompatibleDC(dc);
  Created(c);
  return c;
}
HFONT WINAPI CountCreateFontA(int h, int w, int e, int o, int weight, DWORD i, DWORD u, DWORD s,
                              DWORD cs, DWORD op, DWORD cp, DWORD q, DWORD pf, LPCSTR face) {
  HFONT f = CreateFontA(h, w, e, o, weight, i, u, s, cs, op, cp, q, pf, face);
  Created(f);
  return f;
}
HFONT WINAPI CountCreateFontIndirectA(const LOGFONTA* lf) {
  HFONT f = CreateFontIndirectA(lf);
  Created(f);
  return f;
}
HBRUSH WINAPI CountCreateSolidBrush(COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  Created(b);
  return b;
}
HPEN WINAPI CountCreatePen(int style, int width, COLORREF c) {
  HPEN p = CreatePen(style, width, c);
  Created(p);
  return p;
}
BOOL WINAPI CountDeleteObject(HGDIOBJ object) {
  const BOOL ok = DeleteObject(object);
  Released(object, ok);
  return ok;
}
BOOL WINAPI CountDeleteDC(HDC dc) {
  const BOOL ok = DeleteDC(dc);
  Released(dc, ok);
  return ok;
}
HDC WINAPI CountGetDC(HWND w) {
  HDC dc = GetDC(w);
  if (dc != nullptr) {
    Guard g;
    ++dcs;
  }
  return dc;
}
int WINAPI CountReleaseDC(HWND w, HDC dc) {
  const int ok = ReleaseDC(w, dc);
  if (ok) {
    Guard g;
    --dcs;
  }
  return ok;
}
HWND WINAPI CountCreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc,
                                    LPARAM param) {
  // The dialog procedure already runs inside this call, for WM_INITDIALOG, so whatever it creates
  // is booked before the dialog itself.
  HWND w = CreateDialogParamA(instance, name, parent, proc, param);
  if (w != nullptr) {
    Guard g;
    dialogs.insert(w);
    ++totals.windowsCreated;
  }
  return w;
}
BOOL WINAPI CountDestroyWindow(HWND w) {
  const BOOL ok = DestroyWindow(w);
  if (ok) {
    Guard g;
    // Erasing a handle that is not in the set does nothing, so windows other than the recorded
    // dialogs can pass through here.
    dialogs.erase(w);
  }
  return ok;
}
HHOOK WINAPI CountSetWindowsHookExA(int id, HOOKPROC proc, HINSTANCE module, DWORD thread) {
  HHOOK h = SetWindowsHookExA(id, proc, module, thread);
  if (h != nullptr) {
    Guard g;
    hooks.insert(h);
    ++totals.hooksSet;
  }
  return h;
}
BOOL WINAPI CountUnhookWindowsHookEx(HHOOK h) {
  const BOOL ok = UnhookWindowsHookEx(h);
  if (ok) {
    Guard g;
    hooks.erase(h);
  }
  return ok;
}
HGLOBAL WINAPI CountGlobalAlloc(UINT flags, SIZE_T bytes) {
  HGLOBAL m = GlobalAlloc(flags, bytes);
  if (m != nullptr) {
    Guard g;
    blocks[m] = bytes;
    ++totals.fixedAllocations;
  }
  return m;
}
HGLOBAL WINAPI CountGlobalFree(HGLOBAL m) {
  {
    // The entry goes before the block does: once freed, the same handle may be given to another
    // thread's GlobalAlloc, and erasing afterwards would drop that new block from the books.
    Guard g;
    blocks.erase(m);
  }
  return GlobalFree(m);
}
HANDLE WINAPI CountCreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stack,
                                LPTHREAD_START_ROUTINE start, LPVOID arg, DWORD flags,
                                LPDWORD id) {
  HANDLE t = CreateThread(sa, stack, start, arg, flags, id);
  if (t != nullptr) {
    Guard g;
    // Only the start is counted; the thread's handle is not tracked and does not show in Holding.
    ++totals.threadsStarted;
  }
  return t;
}
// Every handle the plug-in sends to must be a window at that moment: it
// takes handles from other programs' requests and must check them.
LRESULT WINAPI CountSendMessageA(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  // Asked before the send, because the receiver may destroy the window while it handles the
  // message.
  const bool window = IsWindow(w) != FALSE;
  {
    Guard g;
    ++totals.sends;
    if (!window) ++totals.sendsToNonWindows;
  }
  if (!window)
    validate::Failure("the plug-in sent message %u (%#lx, %#lx) to %p, which is not a window",
                      message, static_cast<unsigned long>(wParam),
                      static_cast<unsigned long>(lParam), static_cast<void*>(w));
  // The message goes out even after a failure was noted, so the plug-in gets the system's own
  // result.
  return SendMessageA(w, message, wParam, lParam);
}

// The cast to void* drops the type, so nothing checks that a replacement fits: it must have
// exactly the parameters, result and WINAPI convention of the function it stands in for.
struct Redirect {
  const char* dll;
  const char* name;
  void* replacement;
};

const Redirect kRedirects[] = {
    {"user32.dll", "LoadBitmapA", reinterpret_cast<void*>(&CountLoadBitmapA)},
    {"gdi32.dll", "CreateCompatibleBitmap", reinterpret_cast<void*>(&CountCreateCompatibleBitmap)},
    {"gdi32.dll", "CreateCompatibleDC", reinterpret_cast<void*>(&CountCreateCompatibleDC)},
    {"gdi32.dll", "CreateFontA", reinterpret_cast<void*>(&CountCreateFontA)},
    {"gdi32.dll", "CreateFontIndirectA", reinterpret_cast<void*>(&CountCreateFontIndirectA)},
    {"gdi32.dll", "CreateSolidBrush", reinterpret_cast<void*>(&CountCreateSolidBrush)},
    {"gdi32.dll", "CreatePen", reinterpret_cast<void*>(&CountCreatePen)},
    {"gdi32.dll", "DeleteObject", reinterpret_cast<void*>(&CountDeleteObject)},
    {"gdi32.dll", "DeleteDC", reinterpret_cast<void*>(&CountDeleteDC)},
    {"user32.dll", "GetDC", reinterpret_cast<void*>(&CountGetDC)},
    {"user32.dll", "ReleaseDC", reinterpret_cast<void*>(&CountReleaseDC)},
    {"user32.dll", "CreateDialogParamA", reinterpret_cast<void*>(&CountCreateDialogParamA)},
    {"user32.dll", "DestroyWindow", reinterpret_cast<void*>(&CountDestroyWindow)},
    {"user32.dll", "SetWindowsHookExA", reinterpret_cast<void*>(&CountSetWindowsHookExA)},
    {"user32.dll", "UnhookWindowsHookEx", reinterpret_cast<void*>(&CountUnhookWindowsHookEx)},
    {"user32.dll", "SendMessageA", reinterpret_cast<void*>(&CountSendMessageA)},
    {"kernel32.dll", "GlobalAlloc", reinterpret_cast<void*>(&CountGlobalAlloc)},
    {"kernel32.dll", "GlobalFree", reinterpret_cast<void*>(&CountGlobalFree)},
    {"kernel32.dll", "CreateThread", reinterpret_cast<void*>(&CountCreateThread)},
};

// The import address slot through which `module` calls `name` of `dll`.
void** ImportSlot(HMODULE module, const char* dll, const char* name) {
  auto* base = reinterpret_cast<BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return nullptr;
  for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       imp->Name != 0; ++imp) {
    if (_stricmp(reinterpret_cast<const char*>(base + imp->Name), dll) != 0) continue;
    // Without the name table there is nothing to search by, since the loader has overwritten the
    // entries behind FirstThunk with addresses.
    if (imp->OriginalFirstThunk == 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
    // The two tables run in parallel, the name at index 3 belonging to the slot at index 3, so
    // both pointers must step together. A zero entry ends the names.
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // An import by ordinal carries no name to compare.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) == 0)
        return reinterpret_cast<void**>(&slots->u1.Function);
    }
  }
  return nullptr;
}

}  // namespace

int Install(HMODULE plugin) {
  // Must come before the first slot is changed, as a redirected call enters this lock. A critical
  // section must not be initialised twice, so Install may run only once.
  InitializeCriticalSection(&lock);
  int redirected = 0;
  for (const Redirect& r : kRedirects) {
    void** slot = ImportSlot(plugin, r.dll, r.name);
    // The module does not import this function by name, which is no error: with 2 of the 19
    // entries absent, Install returns 17.
    if (slot == nullptr) continue;
    DWORD old;
    // The page that holds the import slots may be read-only, and writing to it then would fault.
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    *slot = r.replacement;
    // The call needs somewhere to store the previous protection, so old serves as both input and
    // output.
    VirtualProtect(slot, sizeof *slot, old, &old);
    ++redirected;
  }
  return redirected;
}

Held Holding() {
  // One lock over all the reads makes the figures belong to the same moment.
  Guard g;
  Held h;
  h.gdiObjects = static_cast<long>(gdi.size());
  h.dcs = dcs;
  h.windows = static_cast<long>(dialogs.size());
  h.hooks = static_cast<long>(hooks.size());
  h.fixedBlocks = static_cast<long>(blocks.size());
  // Blocks of 100 and 28 bytes give fixedBlocks 2 and fixedBytes 128.
  for (const auto& b : blocks) h.fixedBytes += static_cast<std::int64_t>(b.second);
  return h;
}

Totals Counted() {
  Guard g;
  return totals;
}

}  // namespace books

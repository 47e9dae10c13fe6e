// The window table, creation and destruction, and what is stored with a
// window: long values and text.
#include <strings.h>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/internal/window_layer.h"
#include "platform/kernel.h"

namespace platform {
namespace {

// Keeps the table that turns window handles into records, and builds, destroys and queries those
// records. A handle encodes a serial number, which picks a chunk and a slot; the slot holds the
// owning thread's id and the record pointer. CreateWindowExA publishes a record there before
// sending the creation messages, and DestroyTree clears the slot just before deleting the record.
// Any message may run a window procedure that destroys the window, so creation looks the handle up
// again between steps. Text calls go through messages, while long values are read and written
// directly in the record.
constexpr size_t kChunkBits = 12;
constexpr size_t kChunkSize = size_t(1) << kChunkBits;
constexpr size_t kChunkCount = size_t(1) << 16;

// Chunks are allocated on first use and not freed here, so a slot pointer stays good after its
// window is gone. The table covers 65536 * 4096 = 268435456 serials.
std::atomic<WindowSlot *> g_chunks[kChunkCount];
std::atomic<uint32_t> g_nextSerial{0};
std::atomic<size_t> g_liveWindows{0};

void SendSizeAndMove(Window &window) {
  // WORD keeps the low 16 bits, so a left edge of -8 travels as 0xFFF8.
  SendInternal(window, WM_MOVE, 0, MAKELPARAM(WORD(window.rect.left), WORD(window.rect.top)));
  SendInternal(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(WORD(window.ClientWidth()), WORD(window.ClientHeight())));
}

void DestroyTree(Window &window) {
  HWND hwnd = window.handle;
  // Set before any message goes out: a DestroyWindow call from inside the WM_DESTROY handler then
  // returns at once instead of tearing the window down twice.
  window.destroying = true;
  ThreadState &state = t_state;
  if (state.capture == hwnd) ReleaseCapture();
  SendInternal(window, WM_DESTROY, 0, 0);
  // Children first die whole; then this window gets its last message.
  std::vector<HWND> children = window.children;
  // Walks a copy, because each dying child erases itself from window.children. Looking each handle
  // up again skips a child that a sibling's handler has already destroyed.
  for (HWND child : children) {
    if (Window *c = OwnWindow(child); c && !c->destroying) DestroyTree(*c);
  }
  if (state.focus == hwnd) state.focus = nullptr;
  if (state.active == hwnd) state.active = nullptr;
  SendInternal(window, WM_NCDESTROY, 0, 0);

  // Cleaned up after the last message, so that timers or key texts added by the handlers above go
  // too.
  std::erase_if(state.timers, [&](const Timer &t) { return t.hwnd == hwnd; });
  RemoveFromPaintList(hwnd);
  std::erase_if(state.keyTexts, [&](const KeyText &k) { return k.hwnd == hwnd; });
  if (window.parent) {
    if (Window *p = FindWindowRecord(window.parent)) std::erase(p->children, hwnd);
  }
  if (Window *owner = FindWindowRecord(window.owner)) std::erase(owner->owned, hwnd);
  HostDestroy(window);
  // The slot is emptied before the delete, so later lookups find null rather than a freed record.
  // Its thread id stays behind, which is harmless because lookups also require a non-null window.
  SlotOf(hwnd, false)->window.store(nullptr, std::memory_order_release);
  --g_liveWindows;
  delete &window;
}

// The window's extra bytes from index on, size of them; null with
// ERROR_INVALID_PARAMETER when they don't all lie inside.
unsigned char *ExtraAt(Window &window, int index, size_t size) {
  // The sign is tested before the cast, as a negative index would turn into a huge size_t. With 12
  // extra bytes and a size of 8, index 4 fits exactly (4 + 8 = 12) and index 5 is refused.
  if (index >= 0 && size_t(index) + size <= window.extra.size()) return window.extra.data() + index;
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

}  // namespace

thread_local ThreadState t_state;

// Rejects values below the base or between two handle steps, then splits the serial: 5000 gives
// chunk 1, slot 904 (5000 - 4096). Without create, a chunk not yet allocated yields null; with it,
// null means the value is no handle or the table is exhausted.
WindowSlot *SlotOf(HWND hwnd, bool create) {
  auto value = reinterpret_cast<uintptr_t>(hwnd);
  if (value < kHandleBase || (value - kHandleBase) % kHandleStep != 0) return nullptr;
  size_t serial = (value - kHandleBase) / kHandleStep;
  size_t chunk = serial >> kChunkBits;
  if (chunk >= kChunkCount) return nullptr;
  auto *slots = g_chunks[chunk].load(std::memory_order_acquire);
  if (!slots) {
    if (!create) return nullptr;
    auto *fresh = new WindowSlot[kChunkSize];
    // Two threads may allocate the same chunk at once. The loser's failed exchange loads the
    // winner's pointer into slots, so it drops its own array and both use one chunk.
    if (g_chunks[chunk].compare_exchange_strong(slots, fresh)) {
      slots = fresh;
    } else {
      delete[] fresh;
    }
  }
  return &slots[serial & (kChunkSize - 1)];
}

// ---- records -------------------------------------------------------------------
Window *FindWindowRecord(HWND hwnd) {
  auto *slot = SlotOf(hwnd, false);
  return slot ? slot->window.load(std::memory_order_acquire) : nullptr;
}

Window *OwnWindow(HWND hwnd) {
  // The owner is asked first: a window of another thread may be deleted by
  // it at any moment, one of ours only by us.
  auto *slot = SlotOf(hwnd, false);
  // A match means the current thread created the window, so the pointer holds until code run on
  // this thread destroys it. Relaxed order is enough, since a thread sees its own stores.
  if (!slot || slot->thread.load(std::memory_order_relaxed) != CurrentContextId()) return nullptr;
  return slot->window.load(std::memory_order_acquire);
}

std::shared_ptr<ThreadContext> ThreadOfWindow(HWND hwnd) {
  DWORD thread = WindowThreadId(hwnd);
  return thread ? ContextOf(thread) : nullptr;
}

DWORD WindowThreadId(HWND hwnd) {
  auto *slot = SlotOf(hwnd, false);
  // The acquire load of window comes first: it pairs with the release store in CreateWindowExA,
  // which follows the store of the thread id, so a non-null window guarantees a valid id below.
  if (!slot || !slot->window.load(std::memory_order_acquire)) return 0;
  return slot->thread.load(std::memory_order_relaxed);
}

size_t LiveWindowCount() { return g_liveWindows.load(); }

Window *Checked(HWND hwnd) {
  Window *window = FindWindowRecord(hwnd);
  if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

Window *OwnChecked(HWND hwnd) {
  Window *window = OwnWindow(hwnd);
  // Tells the two failures apart: a live window of another thread gives access denied, anything
  // else an invalid handle.
  if (!window) SetLastError(IsWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

}  // namespace platform

using namespace platform;

// ---- creation and destruction -------------------------------------------------
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  auto cls = FindClass(className);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // The new window joins its parent's (or owner's) lists, so that window
  // must be one of this thread's.
  Window *parentWindow = nullptr;
  if (parent) {
    parentWindow = OwnChecked(parent);
    if (!parentWindow) return nullptr;
  } else if (style & WS_CHILD) {
    SetLastError(ERROR_INVALID_PARAMETER);  // a child needs a parent
    return nullptr;
  }
  InitGuiThread();

  auto window = std::make_unique<Window>();
  ThreadContext &context = CurrentContext();
  window->threadId = context.id;
  window->thread = ContextOf(context.id);
  window->cls = cls;
  window->proc = cls->proc;
  window->style = style;
  window->exStyle = exStyle;
  window->instance = instance;
  window->extra.assign(size_t(cls->windowExtra), 0);
  if (windowName) window->text = windowName;
  if (style & WS_CHILD) {
    window->parent = parent;
    window->id = reinterpret_cast<LONG_PTR>(menu);
  } else if (parentWindow) {
    // A top-level window's "parent" is its owner, itself top-level.
    HWND owner = parent;
    // Climbs from a child to the window that contains it. If parent is a button inside a dialog,
    // the dialog becomes the owner.
    while (Window *w = OwnWindow(owner)) {
      if (!(w->style & WS_CHILD) || !w->parent) break;
      owner = w->parent;
    }
    window->owner = owner;
  }
  // The default marker in x also discards y, and in width also discards height; the defaults are
  // all zero.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) width = height = 0;
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  window->rect = RECT{x, y, x + width, y + height};

  uint32_t serial = g_nextSerial.fetch_add(1);
  HWND hwnd = reinterpret_cast<HWND>(kHandleBase + uintptr_t(serial) * kHandleStep);
  auto *slot = SlotOf(hwnd, true);
  // Reached once the serials outgrow the table. The unique_ptr still owns the record here and
  // frees it on return.
  if (!slot) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  window->handle = hwnd;
  // From here the table owns the record, and DestroyTree is what deletes it. Every later failure
  // must therefore go through DestroyWindow.
  Window *record = window.release();
  slot->thread.store(record->threadId, std::memory_order_relaxed);
  slot->window.store(record, std::memory_order_release);
  ++g_liveWindows;
  if (parentWindow && (style & WS_CHILD)) parentWindow->children.push_back(hwnd);
  if (Window *owner = OwnWindow(record->owner)) owner->owned.push_back(hwnd);
  HostCreate(*record);

  // The fields run height before width and y before x. A class given as an atom is no readable
  // string, so the registered name is passed instead.
  CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, LONG(style), windowName,
                   IsAtomName(className) ? cls->name.c_str() : className, exStyle};
  // Compares the pointer before reading destroying, so a record already deleted is never touched.
  // Check it after each message before using record again.
  auto alive = [&] { return FindWindowRecord(hwnd) == record && !record->destroying; };
  if (!(style & WS_CHILD)) {
    MINMAXINFO mmi{};
    mmi.ptMaxTrackSize = POINT{32767, 32767};
    SendInternal(*record, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  }
  // A zero answer to WM_NCCREATE or -1 to WM_CREATE cancels the creation, and the half-built
  // window is destroyed below unless a handler already did so.
  bool ok = alive() && SendInternal(*record, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) != 0;
  if (ok && alive()) {
    NCCALCSIZE_PARAMS calc{};
    calc.rgrc[0] = record->rect;
    SendInternal(*record, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&calc.rgrc[0]));
  }
  ok = ok && alive() && SendInternal(*record, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) != -1;
  if (!ok || !alive()) {
    if (FindWindowRecord(hwnd) == record) DestroyWindow(hwnd);
    return nullptr;
  }
  SendSizeAndMove(*record);
  if (!alive()) return nullptr;
  if (style & WS_VISIBLE) {
    // The bit is taken off first, so that ShowWindow starts from a hidden style. Showing may run
    // handlers, hence the last alive() check.
    record->style &= ~DWORD(WS_VISIBLE);
    ShowWindow(hwnd, SW_SHOW);
  }
  return alive() ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  Window *window = OwnChecked(hwnd);
  if (!window) return FALSE;
  if (window->destroying) return TRUE;
  // Owned top-level windows go first, as on the desktop.
  std::vector<HWND> owned = window->owned;
  // Works on a copy, since every destroyed window erases itself from its owner's list. A handle
  // that died meanwhile just fails its lookup.
  for (HWND h : owned) DestroyWindow(h);
  if (window->visible) ShowWindow(hwnd, SW_HIDE);
  if (FindWindowRecord(hwnd) != window || window->destroying) return TRUE;
  DestroyTree(*window);
  return TRUE;
}

// A null class or title matches anything. Class names compare without regard to case, titles
// exactly. The scan visits every serial ever issued, so its cost grows with windows made, not
// windows alive.
HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  // Top-level windows of this thread, oldest first; handles are never reused.
  const uint32_t made = g_nextSerial.load();
  for (uint32_t serial = 0; serial < made; ++serial) {
    HWND hwnd = reinterpret_cast<HWND>(kHandleBase + uintptr_t(serial) * kHandleStep);
    Window *window = OwnWindow(hwnd);
    if (!window || (window->style & WS_CHILD) || window->destroying) continue;
    if (className && (!window->cls || strcasecmp(window->cls->name.c_str(), className) != 0)) continue;
    if (windowName && window->text != windowName) continue;
    return hwnd;
  }
  return nullptr;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (threadId != CurrentContextId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The list is taken first: the procedure may make or destroy windows.
  std::vector<HWND> found;
  const uint32_t made = g_nextSerial.load();
  for (uint32_t serial = 0; serial < made; ++serial) {
    HWND hwnd = reinterpret_cast<HWND>(kHandleBase + uintptr_t(serial) * kHandleStep);
    Window *window = OwnWindow(hwnd);
    if (window && !(window->style & WS_CHILD) && !window->destroying) found.push_back(hwnd);
  }
  // Windows destroyed by an earlier callback are skipped. A zero from the procedure stops the walk
  // and makes the whole call return FALSE.
  for (HWND hwnd : found)
    if (OwnWindow(hwnd) && !proc(hwnd, lParam)) return FALSE;
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  Window *window = FindWindowRecord(hwnd);
  return window != nullptr;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD *processId) {
  DWORD thread = WindowThreadId(hwnd);
  if (!thread) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (processId) *processId = GetCurrentProcessId();
  return thread;
}

// ---- long values ---------------------------------------------------------------
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  Window *window = Checked(hwnd);
  if (!window) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(window->parent ? window->parent : window->owner);
    case GWLP_ID: return window->id;
    // Passing through LONG sign-extends: style 0x80000000 comes back negative where LONG_PTR is
    // wider.
    case GWL_STYLE: return LONG_PTR(LONG(window->style));
    case GWL_EXSTYLE: return LONG_PTR(LONG(window->exStyle));
    case GWLP_USERDATA: return window->userData;
    default: {
      LONG_PTR value = 0;
      // Copied bytewise because index need not be aligned for a LONG_PTR. A bad index returns 0
      // with the error set by ExtraAt.
      if (const unsigned char *at = ExtraAt(*window, index, sizeof value)) std::memcpy(&value, at, sizeof value);
      return value;
    }
  }
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  Window *window = Checked(hwnd);
  if (!window) return 0;
  LONG_PTR old = GetWindowLongPtrA(hwnd, index);
  switch (index) {
    case GWLP_WNDPROC: window->proc = reinterpret_cast<WNDPROC>(value); break;
    case GWLP_HINSTANCE: window->instance = reinterpret_cast<HINSTANCE>(value); break;
    case GWLP_ID: window->id = value; break;
    case GWLP_USERDATA: window->userData = value; break;
    // WS_VISIBLE can't be changed here: writing 0 to a visible window clears the other bits but
    // keeps that one.
    case GWL_STYLE: {
      DWORD style = DWORD(value);
      bool wasVisible = window->style & WS_VISIBLE;
      window->style = (style & ~DWORD(WS_VISIBLE)) | (wasVisible ? DWORD(WS_VISIBLE) : DWORD(0));
      break;
    }
    case GWL_EXSTYLE: window->exStyle = DWORD(value); break;
    case GWLP_HWNDPARENT:
      if (!(window->style & WS_CHILD)) {
        // Leaves the old owner's list before joining the new one, so the window is listed under
        // one owner at a time. A value naming no window is stored but joins no list.
        if (Window *old = FindWindowRecord(window->owner)) std::erase(old->owned, hwnd);
        window->owner = reinterpret_cast<HWND>(value);
        if (Window *owner = FindWindowRecord(window->owner)) owner->owned.push_back(hwnd);
      }
      break;
    default: {
      unsigned char *at = ExtraAt(*window, index, sizeof value);
      if (!at) return 0;
      std::memcpy(at, &value, sizeof value);
    }
  }
  return old;
}

LONG GetWindowLongA(HWND hwnd, int index) {
  Window *window = Checked(hwnd);
  if (!window) return 0;
  // Extra bytes are read at LONG width, so an index near the end may work here and fail in
  // GetWindowLongPtrA. Negative indexes name fixed fields and are cut to LONG below.
  if (index >= 0) {
    LONG value = 0;
    if (const unsigned char *at = ExtraAt(*window, index, sizeof value)) std::memcpy(&value, at, sizeof value);
    return value;
  }
  return LONG(GetWindowLongPtrA(hwnd, index));
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
  Window *window = Checked(hwnd);
  if (!window) return 0;
  if (index >= 0) {
    unsigned char *at = ExtraAt(*window, index, sizeof value);
    if (!at) return 0;
    LONG old;
    std::memcpy(&old, at, sizeof old);
    std::memcpy(at, &value, sizeof value);
    return old;
  }
  return LONG(SetWindowLongPtrA(hwnd, index, value));
}

// ---- text ------------------------------------------------------------------------
BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  Window *window = Checked(hwnd);
  if (!window) return FALSE;
  // Sent as a message, so the window's procedure decides what to do with the text. Null is passed
  // as an empty string.
  return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) != 0;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
  // Emptied before any check, so the caller finds a terminated string even when the handle is bad
  // and 0 is returned.
  if (buffer && size > 0) buffer[0] = 0;
  if (!Checked(hwnd) || !buffer || size <= 0) return 0;
  return int(SendMessageA(hwnd, WM_GETTEXT, WPARAM(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) {
  if (!Checked(hwnd)) return 0;
  return int(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

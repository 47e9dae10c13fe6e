// What is left to paint and when WM_PAINT comes.
#include <algorithm>
#include <mutex>

#include "platform/internal/window_layer.h"
#include "platform/kernel.h"

namespace platform {

// Each window has one dirty rectangle in client coordinates, and its handle stays in the thread's
// paint list while needsPaint is set; MarkDirty and Validate change the two together. WM_PAINT is
// not queued: TakeMessage makes it from the list once no matching posted message or quit is
// waiting, and UpdateWindow sends it at once.
void RemoveFromPaintList(HWND hwnd) { std::erase(t_state.paintList, hwnd); }

void MarkDirty(Window &window, const RECT *area, bool erase) {
  const RECT inner = window.ClientRect();
  const RECT client{0, 0, inner.right - inner.left, inner.bottom - inner.top};
  // The area is cut to the client: in one of 100 by 80, the rectangle -10, 20, 50, 200 becomes 0,
  // 20, 50, 80.
  RECT add = client;
  if (area) {
    add.left = std::max(area->left, client.left);
    add.top = std::max(area->top, client.top);
    add.right = std::min(area->right, client.right);
    add.bottom = std::min(area->bottom, client.bottom);
  }
  if (add.right <= add.left || add.bottom <= add.top) return;
  if (window.needsPaint) {
    // The dirty area grows to the box around both parts, so small areas in opposite corners make
    // the whole space between them dirty too.
    window.dirty.left = std::min(window.dirty.left, add.left);
    window.dirty.top = std::min(window.dirty.top, add.top);
    window.dirty.right = std::max(window.dirty.right, add.right);
    window.dirty.bottom = std::max(window.dirty.bottom, add.bottom);
  } else {
    window.dirty = add;
    window.needsPaint = true;
    // Added only when the window turns dirty, so its handle is in the list once however often it
    // is invalidated.
    t_state.paintList.push_back(window.handle);
    if (window.thread) {
      std::lock_guard guard(SyncLock());
      WakeThreadLocked(*window.thread);
    }
  }
  window.needsErase = window.needsErase || erase;
}

void Validate(Window &window) {
  if (window.needsPaint) RemoveFromPaintList(window.handle);
  window.needsPaint = false;
  window.needsErase = false;
  window.dirty = RECT{};
}

void ValidateAfterPaint(Window &window) { Validate(window); }

}  // namespace platform

using namespace platform;

// ---- painting -------------------------------------------------------------------------
BOOL InvalidateRect(HWND hwnd, const RECT *rect, BOOL erase) {
  Window *window = OwnWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  MarkDirty(*window, rect, erase != FALSE);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT *) {
  Window *window = OwnWindow(hwnd);
  if (!window) return FALSE;
  Validate(*window);
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT *rect, BOOL) {
  Window *window = OwnWindow(hwnd);
  if (!window) return FALSE;
  if (rect) *rect = window->needsPaint ? window->dirty : RECT{};
  return window->needsPaint;
}

BOOL UpdateWindow(HWND hwnd) {
  Window *window = OwnWindow(hwnd);
  if (!window) return FALSE;
  // A hidden window keeps its dirty area until it is shown.
  if (window->needsPaint && window->visible) {
    SendInternal(*window, WM_PAINT, 0, 0);
    // The handler may have destroyed the window, so it is looked up again. One that did not
    // validate itself is validated here, or WM_PAINT would keep coming.
    if (Window *again = OwnWindow(hwnd); again && again->needsPaint) Validate(*again);
  }
  return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT *rect, HRGN, UINT flags) {
  Window *window = OwnWindow(hwnd);
  if (!window) return FALSE;
  if (flags & RDW_FRAME) window->needsNcPaint = true;
  if (flags & RDW_INVALIDATE) MarkDirty(*window, rect, (flags & RDW_ERASE) != 0);
  if (flags & RDW_VALIDATE) Validate(*window);
  if (flags & RDW_ALLCHILDREN) {
    std::vector<HWND> children = window->children;
    for (HWND child : children) RedrawWindow(child, nullptr, nullptr, flags & ~UINT(RDW_UPDATENOW));
  }
  if (flags & RDW_UPDATENOW) UpdateWindow(hwnd);
  return TRUE;
}

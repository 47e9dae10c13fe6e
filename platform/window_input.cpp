// Focus, activation, mouse capture and the keyboard state.
#include "platform/internal/window_layer.h"
#include "platform/kernel.h"

using namespace platform;

// ---- focus, activation, capture ------------------------------------------------------
HWND SetFocus(HWND hwnd) {
  ThreadState &state = t_state;
  HWND previous = state.focus;
  Window *target = hwnd ? OwnWindow(hwnd) : nullptr;
  if (hwnd && !target) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Setting the focus where it already is sends no messages.
  if (hwnd == previous) return previous;
  // A window that takes no input (it or a window holding it is disabled, as
  // everything beneath a modal form is) cannot have the keyboard.
  if (target && !TakesInput(*target)) return nullptr;
  // The new focus is stored before any message goes out, so a WM_KILLFOCUS handler that calls
  // GetFocus already sees it.
  state.focus = hwnd;
  if (previous) SendTo(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // The WM_KILLFOCUS handler may have moved the focus elsewhere; that later choice stands, and
  // this window gets no WM_SETFOCUS.
  if (hwnd && state.focus == hwnd) {
    // Looked up afresh, since the handler may have destroyed the window and target would then
    // point at nothing.
    if (Window *window = OwnWindow(hwnd)) {
      HostFocus(*window);
      SendInternal(*window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    }
  }
  return previous;
}

// The stored handle can outlive its window, so it is tested before it is given out.
HWND GetFocus() { return IsWindow(t_state.focus) ? t_state.focus : nullptr; }

HWND GetActiveWindow() { return IsWindow(t_state.active) ? t_state.active : nullptr; }

HWND SetActiveWindow(HWND hwnd) {
  ThreadState &state = t_state;
  HWND previous = state.active;
  Window *window = OwnWindow(hwnd);
  // Only top-level windows become active; for a child nothing changes.
  if (!window || (window->style & WS_CHILD) || hwnd == previous) return previous;
  state.active = hwnd;
  if (previous) SendTo(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  // As with the focus, a handler of the first message may have activated another window, and then
  // this one is not told. DefWindowProcA answers the activation by taking the focus.
  if (state.active == hwnd) SendTo(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
  return previous;
}

BOOL SetForegroundWindow(HWND hwnd) {
  Window *window = OwnWindow(hwnd);
  if (!window) return FALSE;
  SetActiveWindow(hwnd);
  HostActivate(*window);
  return TRUE;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

HWND SetCapture(HWND hwnd) {
  ThreadState &state = t_state;
  HWND previous = state.capture;
  Window *window = OwnWindow(hwnd);
  if (!window) return previous;
  if (previous == hwnd) return previous;
  state.capture = hwnd;
  if (previous) SendTo(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  HostCapture(window);
  return previous;
}

BOOL ReleaseCapture() {
  ThreadState &state = t_state;
  HWND previous = state.capture;
  // Cleared before WM_CAPTURECHANGED is sent, so a handler that asks GetCapture no longer finds
  // the old holder.
  state.capture = nullptr;
  HostCapture(nullptr);
  if (previous) SendTo(previous, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return IsWindow(t_state.capture) ? t_state.capture : nullptr; }

BOOL TrackMouseEvent(TRACKMOUSEEVENT *track) {
  if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Window *window = track->dwFlags & TME_QUERY ? nullptr : Checked(track->hwndTrack);
  if (track->dwFlags & TME_QUERY) return TRUE;
  if (!window) return FALSE;
  DWORD kinds = track->dwFlags & (TME_HOVER | TME_LEAVE);
  if (track->dwFlags & TME_CANCEL) {
    // Only the kinds named are cancelled: TME_CANCEL with TME_LEAVE leaves hover tracking on.
    window->trackFlags &= ~kinds;
    return TRUE;
  }
  window->trackFlags |= kinds;
  if (kinds & TME_HOVER) {
    window->hoverTime = track->dwHoverTime == HOVER_DEFAULT ? 400 : track->dwHoverTime;
    HostStartHoverTimer(*window);
  }
  // Tracking a window the mouse is not over ends at once with a leave.
  if (kinds & TME_LEAVE) {
    Window *under = HostWindowAt(HostCursorPos());
    if (under != window) {
      // Both kinds end together. The leave is posted, not sent, so the caller gets it from its
      // message loop after this call has returned.
      window->trackFlags &= ~DWORD(TME_LEAVE | TME_HOVER);
      PostMessageA(window->handle, WM_MOUSELEAVE, 0, 0);
    }
  }
  return TRUE;
}

BOOL GetCursorPos(POINT *point) {
  if (!point) return FALSE;
  *point = HostCursorPos();
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  HostSetCursorPos(POINT{x, y});
  return TRUE;
}

HWND WindowFromPoint(POINT screen) {
  Window *window = HostWindowAt(screen);
  return window && OwnWindow(window->handle) ? window->handle : nullptr;
}

void mouse_event(DWORD flags, DWORD, DWORD, DWORD, ULONG_PTR) {
  // Each down goes before its up, so one call with both flags makes a whole click.
  if (flags & MOUSEEVENTF_LEFTDOWN) HostSynthesizeButton(WM_LBUTTONDOWN);
  if (flags & MOUSEEVENTF_LEFTUP) HostSynthesizeButton(WM_LBUTTONUP);
  if (flags & MOUSEEVENTF_RIGHTDOWN) HostSynthesizeButton(WM_RBUTTONDOWN);
  if (flags & MOUSEEVENTF_RIGHTUP) HostSynthesizeButton(WM_RBUTTONUP);
}

SHORT GetKeyState(int virtualKey) {
  // Bit 0x80 says the key is held and bit 1 is its toggle. The mask keeps the index within 0 to
  // 255.
  BYTE state = t_state.keyState[virtualKey & 0xFF];
  // While a key typed is handled, Shift, Ctrl and Alt are as its key event
  // carried them, not as the keyboard is by the time the program reads it.
  if (const int carried = t_state.carriedModifiers; carried >= 0) {
    const int bit = CarriedModifierBit(virtualKey);
    // Only the held bit is replaced; the toggle still comes from the table. Keys without a
    // modifier bit are read from the table alone.
    if (bit) state = BYTE((state & 1) | ((carried & bit) ? 0x80 : 0));
  }
  // The held bit moves to the sign: 0x81 becomes 0x8001, which is negative, so callers can test
  // for a held key with a value below 0.
  return SHORT(((state & 0x80) ? 0x8000 : 0) | (state & 1));
}

SHORT GetAsyncKeyState(int virtualKey) { return GetKeyState(virtualKey); }

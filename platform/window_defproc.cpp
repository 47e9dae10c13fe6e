// The default window procedure.
#include <algorithm>
#include <cstring>

#include "platform/gdi.h"
#include "platform/internal/window_layer.h"
#include "platform/menu_internal.h"

using namespace platform;

// ---- the default window procedure -------------------------------------------------
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window *window = OwnWindow(hwnd);
  if (!window) return 0;
  switch (message) {
    // By Windows convention FALSE here refuses the creation of the window.
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 0;
    case WM_SETTEXT:
      // A null pointer clears the text.
      window->text = lParam ? reinterpret_cast<const char *>(lParam) : "";
      return TRUE;
    case WM_GETTEXT: {
      auto *buffer = reinterpret_cast<char *>(lParam);
      if (!buffer || wParam == 0) return 0;
      // wParam counts the terminator: with 5, "Hello" is cut to "Hell" and 4 is returned. The test
      // for zero above keeps the subtraction from wrapping round.
      size_t n = std::min(window->text.size(), size_t(wParam) - 1);
      std::memcpy(buffer, window->text.data(), n);
      buffer[n] = 0;
      return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: return LRESULT(window->text.size());
    // The menu bar is asked before the edges, so a point on a menu item near the border still
    // opens the menu.
    case WM_NCHITTEST: {
      if (window->menu && MenuBarItemAt(*window, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) >= 0)
        return HTMENU;
      // A frame the window draws itself sizes it from its edges.
      RECT r;
      if (!window->OwnFrame() || !GetWindowRect(hwnd, &r)) return HTCLIENT;
      // The point comes in screen coordinates and is made relative to the window's corner. The
      // GET_ macros keep the sign, which matters on a monitor left of or above the main one.
      const int b = window->BorderWidth(), x = GET_X_LPARAM(lParam) - r.left, y = GET_Y_LPARAM(lParam) - r.top;
      // With a width of 200 and a border of 4, x from 0 to 3 is the left edge and from 196 the
      // right one.
      const bool left = x < b, right = x >= r.right - r.left - b, top = y < b, bottom = y >= r.bottom - r.top - b;
      // Top and bottom go before the sides so that corners are found: with a border of 4, the
      // point 2, 1 gives HTTOPLEFT and not HTLEFT.
      if (top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
      if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
      return left ? HTLEFT : right ? HTRIGHT : HTCLIENT;
    }
    case WM_MOUSEACTIVATE: return 1;  // activate
    // WM_MOVE and WM_SIZE are made here from the position change, so a window procedure that keeps
    // this message to itself does not get them from here.
    case WM_WINDOWPOSCHANGED: {
      auto *pos = reinterpret_cast<const WINDOWPOS *>(lParam);
      if (!pos) return 0;
      if (!(pos->flags & SWP_NOMOVE))
        SendInternal(*window, WM_MOVE, 0, MAKELPARAM(WORD(window->rect.left), WORD(window->rect.top)));
      // The WM_MOVE handler may have destroyed the window, so the handle is tested before the
      // window is used again.
      if (!(pos->flags & SWP_NOSIZE) && IsWindow(hwnd))
        SendInternal(*window, WM_SIZE, SizeKindOf(*window),
                     MAKELPARAM(WORD(window->ClientWidth()), WORD(window->ClientHeight())));
      return 0;
    }
    case WM_WINDOWPOSCHANGING:
      if (auto *pos = reinterpret_cast<WINDOWPOS *>(lParam)) ClampToTracking(hwnd, *pos);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits carry a detail of the command, such as the edge to size from, and are
      // masked off to find the command itself.
      switch (wParam & 0xFFF0) {
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        case SC_CLOSE: SendMessageA(hwnd, WM_CLOSE, 0, 0); break;
        // The edge is 1 to 8, made from the hit-test code by WM_NCLBUTTONDOWN: HTTOP is 12 and
        // HTLEFT 10, so the top edge arrives as 3.
        case SC_SIZE: HostSystemSizeOrMove(*window, int(wParam & 0xF)); break;
        case SC_MOVE: HostSystemSizeOrMove(*window, 0); break;
        case SC_KEYMENU: {
          if (!window->menu) break;
          // F10 or Alt alone selects the bar's first menu; a letter opens its menu.
          if (lParam == 0) {
            MenuRecord *menu = FindMenu(window->menu);
            // Separators and disabled items are passed over; if nothing else is on the bar, no
            // menu opens.
            for (size_t i = 0; menu && i < menu->items.size(); ++i)
              if (!(menu->items[i].type & MFT_SEPARATOR) && !(menu->items[i].state & (MFS_GRAYED | MFS_DISABLED))) {
                RunMenuBar(hwnd, int(i), false, true);
                break;
              }
            break;
          }
          const int item = MenuBarItemForKey(*window, char(lParam));
          if (item >= 0) RunMenuBar(hwnd, item, true, true);
          break;
        }
        default: break;
      }
      return 0;
    case WM_SYSKEYUP:
      // Alt or F10 pressed and released with nothing between: the menu bar
      // of the top-level window takes the keyboard.
      if ((wParam == VK_MENU || wParam == VK_F10) && t_state.lastKeyDown == UINT(wParam)) {
        // Cleared before the menu runs, so that one press cannot open it twice.
        t_state.lastKeyDown = 0;
        // Climbs from child to parent up to the first window that is not a child. An OwnWindow
        // that finds nothing ends the climb with null, hence the test of root below.
        Window *root = window;
        while (root && (root->style & WS_CHILD) && root->parent) root = OwnWindow(root->parent);
        // Sent as a message rather than run directly, so the top-level window's own procedure can
        // handle or refuse it. An lParam of 0 means that no letter was typed.
        if (root && root->menu) SendMessageA(root->handle, WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      return 0;
    case WM_SYSCHAR:
      // Alt and a letter: the menu bar of the top-level window opens the
      // item with that access key.
    {
      Window *root = window;
      while (root && (root->style & WS_CHILD) && root->parent) root = OwnWindow(root->parent);
      if (root && root->menu && MenuBarItemForKey(*root, char(wParam)) >= 0)
        SendMessageA(root->handle, WM_SYSCOMMAND, SC_KEYMENU, LPARAM(BYTE(wParam)));
      return 0;
    }
    case WM_NCLBUTTONDOWN:
      if (wParam == WPARAM(HTMENU)) {
        RunMenuBar(hwnd, MenuBarItemAt(*window, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}), true, false);
        return 0;
      }
      // A press on the frame sizes the window, on the caption moves it.
      if (wParam >= WPARAM(HTLEFT) && wParam <= WPARAM(HTBOTTOMRIGHT))
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_SIZE | (wParam - HTLEFT + 1), lParam);
      else if (wParam == WPARAM(HTCAPTION))
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOVE | WPARAM(HTCAPTION), lParam);
      return 0;
    case WM_NCLBUTTONDBLCLK:
      // A second double-click on the caption restores the window. Children and windows without a
      // maximize box ignore it.
      if (wParam == WPARAM(HTCAPTION) && !(window->style & WS_CHILD) && (window->style & WS_MAXIMIZEBOX))
        SendMessageA(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_CONTEXTMENU:
      // Unhandled in a child, these travel up to the parent.
      if ((window->style & WS_CHILD) && window->parent) return SendMessageA(window->parent, message, wParam, lParam);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) SetFocus(hwnd);
      return 0;
    case WM_CANCELMODE:
      // Capture held by another window is left alone.
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    default: return 0;
  }
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

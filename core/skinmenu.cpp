/*
 * Gives the popup menus of one thread a coloured strip at the left and a frame. A hook on the
 * thread's sent messages spots menu windows, and Dispatch puts a CSkinMenu in front of each one's
 * window procedure while it is shown. That object widens the window, draws strip and frame, and
 * leaves the items to the previous procedure. The shared HookState maps windows to objects and
 * pairs each window with its menu handle, which arrives in a separate message. It has no lock and
 * relies on staying on the hooked thread.
 */
#include "core/skinmenu.h"

#include <cstring>
#include <map>

#include "platform/gdi.h"
#include "platform/kernel.h"

COLORREF MenuDark = RGB(13, 96, 136);
COLORREF MenuLight = RGB(159, 192, 208);

namespace {

constexpr int kStrip = 5;
constexpr int kBorder = 3;  // the frame around the items that the skin keeps

// The map owns its objects; Unsubclass deletes them. current is the window taken over last, which
// may still lack its menu; pending is a menu announced before its window was. dispatching keeps
// messages sent during Dispatch from entering it again.
struct HookState {
  std::map<HWND, CSkinMenu *> menus;
  CSkinMenu *current = nullptr;
  HMENU pending = nullptr;
  HHOOK hook = nullptr;
  bool dispatching = false;
};

HookState &State() {
  static HookState state;
  return state;
}

// "#32768" is the system's window class for popup menus.
bool IsMenuWindow(HWND hwnd) {
  char name[16] = {};
  return GetClassNameA(hwnd, name, sizeof name) > 0 && std::strncmp(name, "#32768", 6) == 0;
}

LRESULT SkinMenuProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (CSkinMenu *object = CSkinMenu::FromWindow(hwnd)) return object->WindowProc(hwnd, message, wParam, lParam);
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Several messages can announce the same window, so only the first call takes it over. The map
// entry is made last: until then SkinMenuProc finds no object and uses the default procedure, so
// m_oldProc is in place before WindowProc needs it.
void Subclass(HWND hwnd) {
  HookState &s = State();
  if (s.menus.count(hwnd)) return;
  auto *object = new CSkinMenu(hwnd);
  object->m_oldProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SkinMenuProc)));
  if (object->m_oldProc == nullptr) {
    delete object;
    return;
  }
  s.current = object;
  object->AttachMenu(s.pending, s.pending ? CSkinMenu::FindParentOf(s.pending) : nullptr);
  s.menus[hwnd] = object;
}

// Puts the old procedure back and deletes the object. current is cleared because it may point at
// that object, and submenus lose their parent pointer because placing them would read it.
void Unsubclass(HWND hwnd) {
  HookState &s = State();
  s.current = nullptr;
  s.pending = nullptr;
  auto it = s.menus.find(hwnd);
  if (it == s.menus.end()) return;
  CSkinMenu *object = it->second;
  s.menus.erase(it);
  SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(object->m_oldProc));
  for (auto &[window, other] : s.menus) {
    if (other->m_parent == object) other->m_parent = nullptr;
  }
  delete object;
}

void Dispatch(const CWPSTRUCT &m) {
  HookState &s = State();
  switch (m.message) {
    case WM_CREATE:
      if (IsMenuWindow(m.hwnd)) Subclass(m.hwnd);
      break;
    case WM_DESTROY:
    case WM_NCDESTROY:
      if (IsMenuWindow(m.hwnd)) Unsubclass(m.hwnd);
      break;
    case WM_SHOWWINDOW:
      if (IsMenuWindow(m.hwnd)) {
        if (m.wParam) {
          Subclass(m.hwnd);
        } else {
          Unsubclass(m.hwnd);
        }
      }
      break;
    // A menu can also be shown or hidden through its position flags, so these are treated like
    // WM_SHOWWINDOW.
    case WM_WINDOWPOSCHANGING:
      if (IsMenuWindow(m.hwnd)) {
        auto *pos = reinterpret_cast<const WINDOWPOS *>(m.lParam);
        if (pos->flags & SWP_SHOWWINDOW) {
          Subclass(m.hwnd);
        } else if (pos->flags & SWP_HIDEWINDOW) {
          Unsubclass(m.hwnd);
        }
      }
      break;
    case MN_SHOWING:
      if (m.wParam && IsMenuWindow(m.hwnd)) Subclass(m.hwnd);
      break;
    case WM_INITMENUPOPUP: {
      HMENU menu = reinterpret_cast<HMENU>(m.wParam);
      // Either order works: a window still without a menu takes this one now, otherwise the menu
      // waits in pending for the next window.
      if (s.current != nullptr && s.current->m_hMenu == nullptr) {
        s.current->AttachMenu(menu, CSkinMenu::FindParentOf(menu));
        s.pending = nullptr;
      } else {
        s.pending = menu;
      }
      s.current = nullptr;
      break;
    }
    case WM_CONTEXTMENU:
      s.current = nullptr;
      break;
  }
}

LRESULT HookProc(int code, WPARAM wParam, LPARAM lParam) {
  HookState &s = State();
  if (code == HC_ACTION && !s.dispatching && lParam != 0) {
    s.dispatching = true;
    Dispatch(*reinterpret_cast<const CWPSTRUCT *>(lParam));
    s.dispatching = false;
  }
  // Passed on in every case, so that other hooks on the thread still see the message.
  return CallNextHookEx(s.hook, code, wParam, lParam);
}

}  // namespace

// Hooks only the calling thread, so call it on the thread that opens the menus. Once the hook is
// set, further calls change nothing.
int InstallMenuSkinHook() {
  HookState &s = State();
  if (s.hook == nullptr) s.hook = SetWindowsHookExA(WH_CALLWNDPROC, &HookProc, nullptr, GetCurrentThreadId());
  return 1;
}

CSkinMenu::CSkinMenu(HWND window) : m_hWnd(window) {}

CSkinMenu *CSkinMenu::FromWindow(HWND window) {
  auto &menus = State().menus;
  auto it = menus.find(window);
  return it == menus.end() ? nullptr : it->second;
}

CSkinMenu *CSkinMenu::FromMenu(HMENU menu) {
  if (menu == nullptr) return nullptr;
  for (auto &[window, object] : State().menus) {
    if (object->m_hMenu == menu) return object;
  }
  return nullptr;
}

// Turns the item's screen rectangle into client coordinates, moved right by the strip: with the
// client origin at (200, 100), an item at (200, 120) comes out at (5, 20). A negative item or an
// unknown menu gives false.
bool CSkinMenu::ItemRect(int item, RECT *rect) const {
  if (m_hMenu == nullptr || item < 0 || !GetMenuItemRect(m_hWnd, m_hMenu, UINT(item), rect)) return false;
  POINT origin{0, 0};
  ClientToScreen(m_hWnd, &origin);
  OffsetRect(rect, kStrip - origin.x, -origin.y);
  return true;
}

// The first valid menu stays: another one does not replace it, while null clears it. The parent is
// replaced each time.
void CSkinMenu::AttachMenu(HMENU menu, CSkinMenu *parent) {
  if (m_hMenu == nullptr || menu == nullptr) m_hMenu = IsMenu(menu) ? menu : nullptr;
  m_parent = parent;
}

// Looks through the menus now shown for an item that opens this one. Null means a menu with no
// skinned parent, which is then not repositioned.
CSkinMenu *CSkinMenu::FindParentOf(HMENU menu) {
  if (menu == nullptr) return nullptr;
  for (auto &[window, object] : State().menus) {
    HMENU own = object->m_hMenu;
    if (own == nullptr) continue;
    int n = GetMenuItemCount(own);
    for (int i = 0; i < n; ++i) {
      if (GetSubMenu(own, i) == menu) return object;
    }
  }
  return nullptr;
}

LRESULT CSkinMenu::Previous(UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcA(m_oldProc, m_hWnd, message, wParam, lParam);
}

// The frame and the strip, drawn around the client area.
void CSkinMenu::PaintFrame(HDC dc) {
  RECT w;
  GetWindowRect(m_hWnd, &w);
  OffsetRect(&w, -w.left, -w.top);
  // The part left to the items. In a window of 120 by 200 it runs from (8, 3) to (117, 197), with
  // the strip beside it from (3, 3) to (8, 197).
  RECT client{w.left + kBorder + kStrip, w.top + kBorder, w.right - kBorder, w.bottom - kBorder};

  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, w.right > 0 ? w.right : 1, w.bottom > 0 ? w.bottom : 1);
  HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
  RECT strip{w.left + 3, w.top + 3, w.left + 3 + kStrip, w.bottom - 3};
  if (MenuDark == MenuLight) {
    HBRUSH b = CreateSolidBrush(MenuDark);
    FillRect(mem, &strip, b);
    DeleteObject(b);
  } else {
    // Gradient colours have 16 bits a channel, hence the shift by 8. The strip runs from MenuDark
    // at the top to MenuLight at the bottom.
    TRIVERTEX v[2] = {{strip.left, strip.top, COLOR16(GetRValue(MenuDark) << 8), COLOR16(GetGValue(MenuDark) << 8),
                       COLOR16(GetBValue(MenuDark) << 8), 0},
                      {strip.right, strip.bottom, COLOR16(GetRValue(MenuLight) << 8),
                       COLOR16(GetGValue(MenuLight) << 8), COLOR16(GetBValue(MenuLight) << 8), 0}};
    GRADIENT_RECT g{0, 1};
    GradientFill(mem, v, 2, &g, 1, GRADIENT_FILL_RECT_V);
  }
  // The rest white, then the frame.
  HRGN rest = CreateRectRgnIndirect(&w);
  HRGN stripRgn = CreateRectRgnIndirect(&strip);
  CombineRgn(rest, rest, stripRgn, RGN_DIFF);
  FillRgn(mem, rest, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DeleteObject(stripRgn);
  DeleteObject(rest);
  HBRUSH frame = CreateSolidBrush(MenuDark);
  FrameRect(mem, &w, frame);
  DeleteObject(frame);

  int saved = SaveDC(dc);
  // Keeps the copy off the items, which would otherwise be covered by the white of the memory
  // bitmap.
  ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
  BitBlt(dc, 0, 0, w.right, w.bottom, mem, 0, 0, SRCCOPY);
  RestoreDC(dc, saved);
  // A bitmap cannot be deleted while it is selected into a device context.
  SelectObject(mem, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(mem);
}

LRESULT CSkinMenu::WindowProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(m_hWnd, &ps);
      m_lastPaint = ps.rcPaint;
      // Sent to the window itself, so it comes back to the case below. The device context from
      // BeginPaint is clipped to the update area, which limits the drawing there.
      SendMessageA(m_hWnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_CHECKVISIBLE);
      EndPaint(m_hWnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // Claims the erasing as done: the print case fills the area with white itself, and a
      // separate erase would flicker.
      return 1;
    case WM_PRINTCLIENT: {
      // Only the part the target shows is drawn (the update area when
      // painting): moving the selection redraws two items, not the menu.
      HDC dc = reinterpret_cast<HDC>(wParam);
      RECT c;
      GetClientRect(m_hWnd, &c);
      RECT area;
      if (GetClipBox(dc, &area) == NULLREGION || !IntersectRect(&area, &area, &c)) return 0;
      int cw = c.right > 0 ? c.right : 1, ch = c.bottom > 0 ? c.bottom : 1;
      HDC mem = CreateCompatibleDC(dc);
      HBITMAP bitmap = CreateCompatibleBitmap(dc, cw, ch);
      HGDIOBJ old = SelectObject(mem, bitmap);
      IntersectClipRect(mem, area.left, area.top, area.right, area.bottom);
      FillRect(mem, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      POINT oldOrigin;
      // Makes the previous procedure draw the items to the right of the strip. The origin is put
      // back before PaintFrame, which counts from the corner.
      SetViewportOrgEx(mem, kStrip, 0, &oldOrigin);
      Previous(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), lParam);
      SetViewportOrgEx(mem, oldOrigin.x, oldOrigin.y, nullptr);
      RECT inner{c.left + kBorder + kStrip, c.top + kBorder, c.right - kBorder, c.bottom - kBorder}, within;
      // The frame is drawn only when the area reaches beyond the items; a redraw wholly among them
      // skips it.
      if (!IntersectRect(&within, &area, &inner) || !EqualRect(&within, &area)) PaintFrame(mem);
      BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, mem, area.left, area.top,
             SRCCOPY);
      SelectObject(mem, old);
      DeleteObject(bitmap);
      DeleteDC(mem);
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      auto *pos = reinterpret_cast<WINDOWPOS *>(lParam);
      // Done before the placing below, which needs the widened width.
      if (!(pos->flags & SWP_NOSIZE)) pos->cx += kStrip;
      if (m_parent != nullptr && !(pos->flags & SWP_NOMOVE)) {
        RECT parent;
        GetWindowRect(m_parent->m_hWnd, &parent);
        // Opening to the right: start at the parent's client edge; opening
        // to the left (no room on the right): end there.
        if (parent.left < pos->x) {
          pos->x = parent.right - kBorder;
        } else {
          RECT own;
          GetWindowRect(m_hWnd, &own);
          // The submenu overlaps the parent's border by 3: with the parent's left at 500 and a
          // widened width of 125, x becomes 503 - 125 = 378.
          pos->x = parent.left + kBorder - ((pos->flags & SWP_NOSIZE) ? own.right - own.left : pos->cx);
        }
      }
      return Previous(message, wParam, lParam);
    }
    case MN_SHOWING:
      // The window was made at its final size: widen it once as it is shown
      // (and place a submenu) through the position change below.
      if (wParam && !m_widened) {
        // Set before SetWindowPos, which sends further messages to this window. The call passes
        // the present size, and the position change adds the strip: 100 becomes 105.
        m_widened = 1;
        RECT r;
        GetWindowRect(m_hWnd, &r);
        SetWindowPos(m_hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return Previous(message, wParam, lParam);
    case WM_NCCALCSIZE: {
      LRESULT result = Previous(message, wParam, lParam);
      // lParam points to a RECT or to a structure that begins with one, so the cast holds for
      // both. The client area gives up 5 pixels at its left for the strip.
      reinterpret_cast<RECT *>(lParam)->left += kStrip;
      return result;
    }
    case WM_NCPAINT:
      // With menu animation on, the previous procedure paints the frame until the first change of
      // selection clears m_firstPaint.
      if (!m_menuAnimation || !m_firstPaint) {
        HDC dc = GetWindowDC(m_hWnd);
        PaintFrame(dc);
        ReleaseDC(m_hWnd, dc);
        return 0;
      }
      return Previous(message, wParam, lParam);
    case MN_SELECTITEM: {
      int item = int(wParam);
      if (item == m_lastSelected) return Previous(message, wParam, lParam);
      RECT area{};
      RECT a{}, b{};
      if (m_hMenu != nullptr && item != -2 && m_lastSelected != -2) {
        // A failed ItemRect, as for a negative item, leaves the rectangle empty, and the union
        // then covers just the other item.
        ItemRect(m_lastSelected, &a);
        ItemRect(item, &b);
        UnionRect(&area, &a, &b);
      } else {
        GetClientRect(m_hWnd, &area);
      }
      // What the window invalidates itself is dropped: only the two items
      // (and whatever was waiting to be painted before) are repainted.
      RECT pending{};
      // Read before the previous procedure runs, because ValidateRect then discards the whole
      // update area, including what was waiting earlier.
      GetUpdateRect(m_hWnd, &pending, FALSE);
      LRESULT result = Previous(message, wParam, lParam);
      ValidateRect(m_hWnd, nullptr);
      m_lastSelected = item;
      if (!IsRectEmpty(&pending)) InvalidateRect(m_hWnd, &pending, FALSE);
      InvalidateRect(m_hWnd, &area, FALSE);
      if (!m_firstPaint) UpdateWindow(m_hWnd);
      if (m_menuAnimation && m_firstPaint) {
        HDC dc = GetWindowDC(m_hWnd);
        PaintFrame(dc);
        ReleaseDC(m_hWnd, dc);
      }
      m_firstPaint = 0;
      return result;
    }
    case WM_PRINT: {
      LRESULT result = Previous(message, wParam, lParam);
      // Comes after the previous procedure, so that the skin's frame covers the one it printed.
      PaintFrame(reinterpret_cast<HDC>(wParam));
      return result;
    }
  }
  return Previous(message, wParam, lParam);
}

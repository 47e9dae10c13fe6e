// The menu bar of a top-level window: the items of its menu in a row above
// the client area, drawn with the menu colours and font, each opening its
// menu below it when pressed or when Alt and its access key are typed.
#include <QImage>

#include <cctype>
#include <vector>

#include "platform/gdi.h"
#include "platform/internal/window_layer.h"
#include "platform/menu_internal.h"

using namespace platform;

namespace {

constexpr int kBarHeight = 20;
constexpr int kItemPadding = 7;  // on either side of an item's caption

HFONT BarFont() {
  static HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, "宋体");
  return font;
}

// The caption as shown: without the access key's '&' and the right part.
std::string Shown(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size() && text[i] != '\t'; ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// The items' boxes in window coordinates, in menu order (hidden kinds such
// as separators get an empty box).
std::vector<RECT> ItemBoxes(const Window &window) {
  std::vector<RECT> boxes;
  MenuRecord *menu = window.menu ? FindMenu(window.menu) : nullptr;
  if (!menu) return boxes;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, BarFont());
  const int border = window.BorderWidth();
  int x = border;
  for (const MenuItemRecord &item : menu->items) {
    if (item.type & MFT_SEPARATOR) {
      boxes.push_back(RECT{x, border, x, border});
      continue;
    }
    const std::string shown = Shown(item.text);
    SIZE size{};
    GetTextExtentPoint32A(dc, shown.c_str(), int(shown.size()), &size);
    const int width = size.cx + 2 * kItemPadding;
    boxes.push_back(RECT{x, border + 1, x + width, border + window.menuBar - 1});
    x += width;
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  return boxes;
}

bool Usable(const MenuItemRecord &item) {
  return !(item.type & MFT_SEPARATOR) && !(item.state & (MFS_GRAYED | MFS_DISABLED));
}

}  // namespace

BOOL SetMenu(HWND hwnd, HMENU menu) {
  Window *window = OwnWindow(hwnd);
  if (!window || (window->style & WS_CHILD) || (menu && !FindMenu(menu))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int before = window->menuBar;
  window->menu = menu;
  window->menuBar = menu ? kBarHeight : 0;
  window->menuOpen = -1;
  if (before == window->menuBar) {
    DrawMenuBar(hwnd);
    return TRUE;
  }
  // The client area moved and changed its height.
  HostGeometryChanged(*window);
  for (HWND child : window->children)
    if (Window *c = FindWindowRecord(child)) HostGeometryChanged(*c);
  window->needsNcPaint = true;
  MarkDirty(*window, nullptr, true);
  SendInternal(*window, WM_SIZE, SizeKindOf(*window), MAKELPARAM(WORD(window->ClientWidth()), WORD(window->ClientHeight())));
  DrawMenuBar(hwnd);
  return TRUE;
}

HMENU GetMenu(HWND hwnd) {
  Window *window = OwnWindow(hwnd);
  return window ? window->menu : nullptr;
}

BOOL DrawMenuBar(HWND hwnd) {
  Window *window = OwnWindow(hwnd);
  if (!window || !window->menu) return FALSE;
  HostRepaintFrame(*window);
  return TRUE;
}

namespace platform {

int MenuBarItemAt(const Window &window, POINT screen) {
  RECT place;
  if (!window.menu || !GetWindowRect(window.handle, &place)) return -1;
  const POINT at{screen.x - place.left, screen.y - place.top};
  const std::vector<RECT> boxes = ItemBoxes(window);
  for (size_t i = 0; i < boxes.size(); ++i)
    if (at.x >= boxes[i].left && at.x < boxes[i].right && at.y >= window.BorderWidth() &&
        at.y < window.BorderWidth() + window.menuBar)
      return int(i);
  return -1;
}

int MenuBarItemForKey(const Window &window, char key) {
  MenuRecord *menu = window.menu ? FindMenu(window.menu) : nullptr;
  if (!menu) return -1;
  const int wanted = std::tolower(static_cast<unsigned char>(key));
  for (size_t i = 0; i < menu->items.size(); ++i) {
    const std::string &text = menu->items[i].text;
    for (size_t k = 0; k + 1 < text.size(); ++k) {
      if (text[k] != '&') continue;
      if (text[k + 1] != '&' && std::tolower(static_cast<unsigned char>(text[k + 1])) == wanted &&
          Usable(menu->items[i]))
        return int(i);
      ++k;
    }
  }
  return -1;
}

namespace {

// The bar that runs, for EndMenu.
bool *g_barDone = nullptr;

// Highlights an item of the bar (-1 none), as the bar draws it and as the
// item's state says.
void Highlight(HWND hwnd, int item) {
  Window *window = OwnWindow(hwnd);
  if (!window) return;
  if (MenuRecord *menu = window->menu ? FindMenu(window->menu) : nullptr)
    for (size_t i = 0; i < menu->items.size(); ++i)
      menu->items[i].state = int(i) == item ? menu->items[i].state | MFS_HILITE : menu->items[i].state & ~UINT(MFS_HILITE);
  if (window->menuOpen == item) return;
  window->menuOpen = item;
  DrawMenuBar(hwnd);
}

// The next usable item from one, in a direction, round the bar; the item
// itself when no other is usable.
int Neighbour(const MenuRecord &menu, int item, int direction) {
  const int n = int(menu.items.size());
  for (int step = 1; step <= n; ++step) {
    const int next = ((item + direction * step) % n + n) % n;
    if (Usable(menu.items[size_t(next)])) return next;
  }
  return item;
}

bool IsButtonDown(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN: return true;
    default: return false;
  }
}

}  // namespace

bool EndMenuBar() {
  if (!g_barDone) return false;
  *g_barDone = true;
  PostMessageA(nullptr, WM_NULL, 0, 0);  // wakes the bar's loop
  return true;
}

void RunMenuBar(HWND hwnd, int item, bool open, bool keyboard) {
  Window *window = OwnWindow(hwnd);
  if (!window || !window->menu || g_barDone) return;
  // The owner brings the menu up to date; it may give the window another one.
  SendMessageA(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(window->menu), 0);
  const HWND focus = GetFocus();
  bool done = false;
  g_barDone = &done;
  UINT command = 0;
  MSG pending{};
  bool hasPending = false;
  while (!done) {
    window = OwnWindow(hwnd);
    MenuRecord *menu = window && window->menu ? FindMenu(window->menu) : nullptr;
    if (!menu || item < 0 || size_t(item) >= menu->items.size() || !Usable(menu->items[size_t(item)])) break;
    Highlight(hwnd, item);
    if (open) {
      const MenuItemRecord entry = menu->items[size_t(item)];
      if (!entry.submenu || !FindMenu(entry.submenu)) {
        command = entry.id;
        break;
      }
      const RECT box = ItemBoxes(*window)[size_t(item)];
      RECT place;
      GetWindowRect(hwnd, &place);
      BarExit exit;
      command = TrackBarMenu(entry.submenu, place.left + box.left, place.top + box.bottom + 1, hwnd, keyboard, exit);
      if (command || done) break;
      window = OwnWindow(hwnd);
      menu = window && window->menu ? FindMenu(window->menu) : nullptr;
      if (!menu) break;
      if (exit == BarExit::Left || exit == BarExit::Right) {
        item = Neighbour(*menu, item, exit == BarExit::Left ? -1 : +1);
        continue;
      }
      if (exit != BarExit::Escape || !keyboard) break;
      open = false;  // back to the bar, its item still highlighted
      continue;
    }
    // Only highlighted: the keyboard moves along the bar or opens a menu.
    MSG msg;
    if (!NextMenuMessage(msg)) break;
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
      switch (msg.wParam) {
        case VK_LEFT: item = Neighbour(*menu, item, -1); break;
        case VK_RIGHT: item = Neighbour(*menu, item, +1); break;
        case VK_DOWN:
        case VK_UP:
        case VK_RETURN: open = true; break;
        case VK_ESCAPE:
        case VK_MENU:
        case VK_F10: done = true; break;
        default: TranslateMessage(&msg);  // an access key arrives as a character
      }
    } else if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
      const int chosen = MenuBarItemForKey(*window, char(msg.wParam));
      if (chosen >= 0) {
        item = chosen;
        open = true;
      }
    } else if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) {
      // taken by the bar
    } else if (IsButtonDown(msg.message)) {
      // A press anywhere leaves the bar, and then does what it does.
      pending = msg;
      hasPending = true;
      break;
    } else {
      DispatchMessageA(&msg);
    }
  }
  g_barDone = nullptr;
  // The key that left the bar selects it again on no release.
  t_state.lastKeyDown = 0;
  if (IsWindow(hwnd)) Highlight(hwnd, -1);
  if (GetFocus() != focus && focus && IsWindow(focus)) SetFocus(focus);
  if (hasPending) DispatchMessageA(&pending);
  if (command && IsWindow(hwnd)) SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(WORD(command), 0), 0);
}

QImage MenuBarImage(const Window &window) {
  RECT place;
  GetWindowRect(window.handle, &place);
  const int width = std::max<int>(1, place.right - place.left - 2 * window.BorderWidth());
  const int height = std::max(1, window.menuBar);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void *bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return QImage();
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HGDIOBJ oldFont = SelectObject(dc, BarFont());
  RECT all{0, 0, width, height};
  FillRect(dc, &all, GetSysColorBrush(COLOR_MENU));
  SetBkMode(dc, TRANSPARENT);
  MenuRecord *menu = window.menu ? FindMenu(window.menu) : nullptr;
  const std::vector<RECT> boxes = ItemBoxes(window);
  const int border = window.BorderWidth();
  for (size_t i = 0; menu && i < menu->items.size() && i < boxes.size(); ++i) {
    const MenuItemRecord &item = menu->items[i];
    if (item.type & MFT_SEPARATOR) continue;
    RECT box{boxes[i].left - border, boxes[i].top - border, boxes[i].right - border, boxes[i].bottom - border};
    const bool open = int(i) == window.menuOpen;
    if (open) FillRect(dc, &box, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(!Usable(item) ? COLOR_GRAYTEXT : open ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
    std::string caption = item.text.substr(0, item.text.find('\t'));
    DrawTextA(dc, caption.c_str(), int(caption.size()), &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  }
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteDC(dc);
  DibInfo dib;
  QImage image;
  if (GetDibInfo(bitmap, dib) && dib.bits)
    image = QImage(dib.bits, dib.width, dib.height, dib.stride, QImage::Format_RGB32).copy();
  DeleteObject(bitmap);
  return image;
}

}  // namespace platform

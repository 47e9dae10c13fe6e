// The popup menu window (class "#32768") and the menu loop. The loop owns
// the keyboard and the mouse while a menu is shown: keys move the selection
// and choose, a click on an item chooses it, a click elsewhere or Esc at the
// top level dismisses the menu. Owner-drawn items are measured and drawn by
// the owner window (WM_MEASUREITEM / WM_DRAWITEM).
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi.h"
#include "platform/internal/window_record.h"
#include "platform/menu.h"
#include "platform/menu_internal.h"
#include "platform/winctrl.h"

namespace platform {
namespace {

// Layout starts the first item at this offset, and OpenSubmenu raises a submenu by the same
// amount, so a change here keeps the two aligned.
constexpr int kMargin = 3;         // inside the window, around the items
constexpr int kCheckWidth = 20;    // room for the check mark on the left
constexpr int kArrowWidth = 16;    // room for a submenu's arrow on the right
constexpr int kSeparatorHeight = 9;

// One open menu window. hwnd stays null until CreateWindowExA returns, so PopupOf finds no record
// for the messages a window gets during its creation. parent and child only point; the records
// belong to Loop::popups.
struct Popup {
  HWND hwnd = nullptr;
  HMENU menu = nullptr;
  int selected = -1;
  // Filled by Layout with the same indexes as the menu's items, separators included, so an index
  // from a hit test or a key fits both lists.
  std::vector<RECT> items;  // client rectangles, one per item
  Popup *parent = nullptr;
  Popup *child = nullptr;
};

// The state of one running menu, living on the stack of TrackMenu. Handlers end the menu by
// setting done; TrackMenu then closes the windows and reports chosen.
struct Loop {
  HWND owner = nullptr;
  UINT flags = 0;
  std::vector<std::unique_ptr<Popup>> popups;  // top first
  bool done = false;
  // Zero means that nothing was chosen, so a command whose id is 0 can't be told from a dismissal.
  UINT chosen = 0;
  BarExit *barExit = nullptr;  // set for a menu of a menu bar
  bool repeat = false;         // the key being handled is a held key's repeat
};

// Non-null only while TrackMenu runs; it also serves as the guard against a second menu loop
// inside the first.
Loop *g_loop = nullptr;

Popup *PopupOf(HWND hwnd) {
  if (!g_loop) return nullptr;
  for (auto &p : g_loop->popups)
    if (p->hwnd == hwnd) return p.get();
  return nullptr;
}

// Created on first use and kept for the life of the process: users select it and put the old font
// back, but must not delete it.
HFONT MenuFont() {
  static HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "宋体");
  return font;
}

// Only separators are ruled out. A greyed item can still be highlighted, and Choose and
// OpenSubmenu then refuse it.
bool Selectable(const MenuItemRecord &item) { return !(item.type & MFT_SEPARATOR); }
// MFS_GRAYED is 0x0003, so either of the bits MF_GRAYED (1) and MF_DISABLED (2) is enough to
// disable the item.
bool Enabled(const MenuItemRecord &item) { return !(item.state & MFS_GRAYED); }

// Without a tab, find returns npos and substr gives the whole text.
std::string LeftPart(const std::string &text) { return text.substr(0, text.find('\t')); }
std::string RightPart(const std::string &text) {
  size_t tab = text.find('\t');
  return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

// DT_CALCRECT makes DrawTextA only widen the rectangle to fit the text and draw nothing.
SIZE TextSize(HDC dc, const std::string &text) {
  RECT r{0, 0, 0, 0};
  DrawTextA(dc, text.c_str(), int(text.size()), &r, DT_SINGLELINE | DT_CALCRECT);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Sizes the items and returns the window size.
SIZE Layout(Popup &popup) {
  // Not checked for null here: OpenPopup looks the menu up just before it calls this.
  MenuRecord *record = FindMenu(popup.menu);
  popup.items.clear();
  HDC dc = GetDC(nullptr);
  HGDIOBJ oldFont = SelectObject(dc, MenuFont());
  int width = 0, y = kMargin;
  int leftWidth = 0, rightWidth = 0;
  std::vector<int> heights;
  for (size_t i = 0; i < record->items.size(); ++i) {
    MenuItemRecord &item = record->items[i];
    int h;
    if (item.type & MFT_SEPARATOR) {
      h = kSeparatorHeight;
    } else if (item.type & MFT_OWNERDRAW) {
      // The owner fills in the size, which starts at 0 by 0, during this synchronous call.
      MEASUREITEMSTRUCT mis{ODT_MENU, 0, item.id, 0, 0, item.data};
      SendMessageA(g_loop->owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
      h = int(mis.itemHeight);
      // The owner's width does not count the check mark column, so it is added here.
      width = std::max(width, int(mis.itemWidth) + kCheckWidth);
    } else {
      SIZE left = TextSize(dc, LeftPart(item.text));
      SIZE right = TextSize(dc, RightPart(item.text));
      leftWidth = std::max(leftWidth, int(left.cx));
      rightWidth = std::max(rightWidth, int(right.cx));
      // Text gets 6 pixels of air, with 18 as the least height: 16 pixels of text give a row of
      // 22, 10 pixels give 18.
      h = std::max<int>(left.cy + 6, 18);
    }
    heights.push_back(h);
  }
  // Left and right texts are measured as two columns over all items, so shortcuts line up. With 60
  // on the left and 40 on the right this is 20 + 60 + (40 + 16) + 16 = 152.
  width = std::max(width, kCheckWidth + leftWidth + (rightWidth ? rightWidth + 16 : 0) + kArrowWidth);
  // The boxes need a second pass because the common width is known only after every item has been
  // measured.
  for (int h : heights) {
    popup.items.push_back(RECT{kMargin, y, kMargin + width, y + h});
    y += h;
  }
  SelectObject(dc, oldFont);
  ReleaseDC(nullptr, dc);
  // y already includes the top margin, so only the bottom one is added, while the width needs
  // both.
  return SIZE{width + 2 * kMargin, y + kMargin};
}

void Fill(HDC dc, const RECT &r, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// Serves WM_PAINT and WM_PRINTCLIENT alike, so it draws everything, background included, and
// relies on nothing drawn before.
void PaintItems(Popup &popup, HDC dc) {
  MenuRecord *record = FindMenu(popup.menu);
  RECT client;
  GetClientRect(popup.hwnd, &client);
  Fill(dc, client, GetSysColor(COLOR_MENU));
  // A raised one-pixel frame.
  HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HGDIOBJ oldPen = SelectObject(dc, light);
  MoveToEx(dc, 0, client.bottom - 1, nullptr);
  LineTo(dc, 0, 0);
  LineTo(dc, client.right - 1, 0);
  SelectObject(dc, dark);
  LineTo(dc, client.right - 1, client.bottom - 1);
  // LineTo leaves out its end point, so the line aims at -1 to cover column 0 as well.
  LineTo(dc, -1, client.bottom - 1);
  SelectObject(dc, oldPen);
  // The menu may have been destroyed while its window is still up; the empty frame is drawn and
  // both pens are freed on this way out too.
  if (!record) {
    DeleteObject(light);
    DeleteObject(dark);
    return;
  }
  HGDIOBJ oldFont = SelectObject(dc, MenuFont());
  SetBkMode(dc, TRANSPARENT);
  // Both lists are checked because the menu can gain or lose items after Layout made the boxes.
  for (size_t i = 0; i < record->items.size() && i < popup.items.size(); ++i) {
    const MenuItemRecord &item = record->items[i];
    RECT r = popup.items[i];
    bool selected = int(i) == popup.selected;
    if (item.type & MFT_OWNERDRAW) {
      // For a menu item the hwndItem field carries the menu handle, as Win32 defines it, hence the
      // cast.
      DRAWITEMSTRUCT dis{ODT_MENU, 0, item.id, ODA_DRAWENTIRE, 0, reinterpret_cast<HWND>(popup.menu), dc, r, item.data};
      if (selected) dis.itemState |= ODS_SELECTED;
      if (!Enabled(item)) dis.itemState |= ODS_GRAYED | ODS_DISABLED;
      if (item.state & MFS_CHECKED) dis.itemState |= ODS_CHECKED;
      SendMessageA(g_loop->owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
      // The owner draws the whole item, so the highlight, check mark and arrow below are left to
      // it.
      continue;
    }
    if (item.type & MFT_SEPARATOR) {
      // A dark line with a light one right under it looks engraved. A box from 3 to 12 puts them
      // at rows 7 and 8.
      int y = (r.top + r.bottom) / 2;
      SelectObject(dc, dark);
      MoveToEx(dc, r.left + 1, y, nullptr);
      LineTo(dc, r.right - 1, y);
      SelectObject(dc, light);
      MoveToEx(dc, r.left + 1, y + 1, nullptr);
      LineTo(dc, r.right - 1, y + 1);
      SelectObject(dc, oldPen);
      continue;
    }
    if (selected) Fill(dc, r, GetSysColor(COLOR_HIGHLIGHT));
    // Grey wins over the highlight colour, so a disabled item still looks disabled while selected.
    COLORREF text = !Enabled(item) ? GetSysColor(COLOR_GRAYTEXT)
                    : selected     ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                   : GetSysColor(COLOR_MENUTEXT);
    SetTextColor(dc, text);
    if (item.state & MFS_CHECKED) {
      // A check mark, or a dot for a radio item.
      HPEN pen = CreatePen(PS_SOLID, 1, text);
      HGDIOBJ old = SelectObject(dc, pen);
      int cx = r.left + 8, cy = (r.top + r.bottom) / 2;
      if (item.type & MFT_RADIOCHECK) {
        HBRUSH brush = CreateSolidBrush(text);
        HGDIOBJ ob = SelectObject(dc, brush);
        Ellipse(dc, cx - 2, cy - 2, cx + 3, cy + 3);
        SelectObject(dc, ob);
        DeleteObject(brush);
      } else {
        // The same stroke is drawn twice, one row apart, to make the tick two pixels thick.
        for (int k = 0; k < 2; ++k) {
          MoveToEx(dc, cx - 3, cy - 1 + k, nullptr);
          LineTo(dc, cx - 1, cy + 1 + k);
          LineTo(dc, cx + 4, cy - 4 + k);
        }
      }
      SelectObject(dc, old);
      DeleteObject(pen);
    }
    // Both parts are drawn into this one box, aligned to opposite sides; the 16 pixels Layout
    // added between the columns keep them apart.
    RECT textRect{r.left + kCheckWidth, r.top, r.right - kArrowWidth, r.bottom};
    std::string left = LeftPart(item.text), right = RightPart(item.text);
    DrawTextA(dc, left.c_str(), int(left.size()), &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (!right.empty()) DrawTextA(dc, right.c_str(), int(right.size()), &textRect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    if (item.submenu) {
      // A small arrow pointing right.
      HPEN pen = CreatePen(PS_SOLID, 1, text);
      HGDIOBJ old = SelectObject(dc, pen);
      int ax = r.right - 10, cy = (r.top + r.bottom) / 2;
      // Four columns of 7, 5, 3 and 1 pixels form the triangle; for k = 0 the line runs from cy -
      // 3 up to but not including cy + 4.
      for (int k = 0; k < 4; ++k) {
        MoveToEx(dc, ax + k, cy - 3 + k, nullptr);
        LineTo(dc, ax + k, cy + 4 - k);
      }
      SelectObject(dc, old);
      DeleteObject(pen);
    }
  }
  SelectObject(dc, oldFont);
  DeleteObject(light);
  DeleteObject(dark);
}

void InvalidateItem(Popup &popup, int index) {
  // Index -1, meaning no selection, ends here, so callers can pass the old and the new selection
  // without testing them.
  if (index < 0 || size_t(index) >= popup.items.size()) return;
  InvalidateRect(popup.hwnd, &popup.items[size_t(index)], FALSE);
}

LRESULT PopupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null while the window is being created or when no loop runs, so each case that uses it tests
  // it first.
  Popup *popup = PopupOf(hwnd);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc && popup) PaintItems(*popup, dc);
      // Runs even when nothing was drawn, since BeginPaint must be paired with EndPaint.
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      if (popup && wParam) PaintItems(*popup, reinterpret_cast<HDC>(wParam));
      return 0;
    // Claims the background as erased: PaintItems fills the whole client area itself, and a
    // separate erase would flicker.
    case WM_ERASEBKGND: return 1;
    case MN_GETHMENU: return popup ? reinterpret_cast<LRESULT>(popup->menu) : 0;
    case MN_SELECTITEM: {
      if (!popup) return 0;
      int index = int(INT_PTR(wParam));
      // Mouse moves within one item stop here, so they cause no repaint and no repeated
      // WM_MENUSELECT.
      if (index == popup->selected) return 0;
      InvalidateItem(*popup, popup->selected);
      popup->selected = index;
      InvalidateItem(*popup, index);
      MenuRecord *record = FindMenu(popup->menu);
      if (record && index >= 0 && size_t(index) < record->items.size() && !(g_loop->flags & TPM_NONOTIFY)) {
        const MenuItemRecord &item = record->items[size_t(index)];
        UINT flags = (item.submenu ? UINT(MF_POPUP) : 0u) | MF_HILITE | (item.state & (MFS_GRAYED | MFS_CHECKED));
        // An item with a submenu is named by its index, a command by its id. A checked command
        // with id 5 has flags 0x80 | 0x08 and gives 0x00880005.
        WPARAM w = MAKEWPARAM(WORD(item.submenu ? UINT(index) : item.id), WORD(flags));
        SendMessageA(g_loop->owner, WM_MENUSELECT, w, reinterpret_cast<LPARAM>(popup->menu));
      }
      return 0;
    }
    case WM_MOUSEACTIVATE: return 3;  // no activation
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

void RegisterPopupClass() {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSA wc{};
  wc.style = CS_SAVEBITS | CS_DBLCLKS | CS_DROPSHADOW;
  wc.lpfnWndProc = &PopupProc;
  wc.lpszClassName = "#32768";
  RegisterClassA(&wc);
}

void ClosePopup(Popup *popup);

Popup *OpenPopup(HMENU menu, int x, int y, UINT flags, Popup *parent) {
  // The owner may fill or change the menu in this message, so the lookup and the layout must come
  // after it. The low word tells which item of the parent opened the submenu.
  if (!(g_loop->flags & TPM_NONOTIFY))
    SendMessageA(g_loop->owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                 MAKELPARAM(WORD(parent ? parent->selected : 0), 0));
  if (!FindMenu(menu)) return nullptr;
  auto popup = std::make_unique<Popup>();
  popup->menu = menu;
  popup->parent = parent;
  // Stays valid while the vector grows, because the record itself is on the heap and only its
  // unique_ptr moves.
  Popup *raw = popup.get();
  g_loop->popups.push_back(std::move(popup));
  SIZE size = Layout(*raw);
  // x and y name the point to align to, and these turn it into the top left corner. Submenus pass
  // 0 for flags and so keep the point as their corner.
  if (flags & TPM_RIGHTALIGN) x -= size.cx;
  if (flags & TPM_CENTERALIGN) x -= size.cx / 2;
  if (flags & TPM_BOTTOMALIGN) y -= size.cy;
  if (flags & TPM_VCENTERALIGN) y -= size.cy / 2;
  // The menu stays on the screen.
  RECT screen{0, 0, 0, 0};
  if (QScreen *primary = QGuiApplication::primaryScreen()) {
    QRect g = primary->geometry();
    screen = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  }
  if (screen.right > screen.left) {
    // A submenu that would leave the screen on the right opens to the left
    // of its parent menu instead, as the desktop does.
    if (parent && parent->hwnd && x + size.cx > screen.right) {
      RECT outer{};
      GetWindowRect(parent->hwnd, &outer);
      // With a parent whose left edge is at 1700, a submenu 150 wide opens at 1550.
      x = outer.left - size.cx;
    }
    // The limit on the far side is applied first and the near one last, so a menu larger than the
    // screen keeps its top left corner visible.
    x = std::max<int>(screen.left, std::min<int>(x, screen.right - size.cx));
    y = std::max<int>(screen.top, std::min<int>(y, screen.bottom - size.cy));
  }
  raw->hwnd = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "#32768", "", WS_POPUP, x, y, size.cx, size.cy,
                              g_loop->owner, nullptr, nullptr, nullptr);
  // Drops the record added above, so that a popup without a window doesn't stay in the list.
  if (!raw->hwnd) {
    g_loop->popups.pop_back();
    return nullptr;
  }
  SendMessageA(raw->hwnd, MN_SHOWING, 1, 0);
  // The window was created hidden and is shown here without activation, which leaves the owner
  // active.
  SetWindowPos(raw->hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  // Linked only once the window exists, so a set child means that the submenu really opened.
  if (parent) parent->child = raw;
  return raw;
}

void ClosePopup(Popup *popup) {
  if (!popup) return;
  // Submenus close before their parent, deepest first, so no record is left with a pointer to a
  // freed parent.
  ClosePopup(popup->child);
  popup->child = nullptr;
  if (popup->parent) popup->parent->child = nullptr;
  HWND hwnd = popup->hwnd;
  auto &list = g_loop->popups;
  // The window goes first (its messages still find the popup), then the record.
  if (hwnd) DestroyWindow(hwnd);
  // Frees the record: the caller's pointer is dead after this call.
  list.erase(std::remove_if(list.begin(), list.end(), [popup](const std::unique_ptr<Popup> &p) { return p.get() == popup; }),
             list.end());
}

// Keys go to the innermost open submenu, wherever the mouse is.
Popup *Deepest() {
  Popup *p = g_loop->popups.empty() ? nullptr : g_loop->popups.front().get();
  while (p && p->child) p = p->child;
  return p;
}

// Goes through the window's message so that repainting and WM_MENUSELECT stay in one place. The
// send is synchronous, so Choose can rely on the new selection right after it.
void Select(Popup &popup, int index) { SendMessageA(popup.hwnd, MN_SELECTITEM, WPARAM(INT_PTR(index)), 0); }

void OpenSubmenu(Popup &popup) {
  MenuRecord *record = FindMenu(popup.menu);
  if (!record || popup.selected < 0 || size_t(popup.selected) >= record->items.size()) return;
  const MenuItemRecord &item = record->items[size_t(popup.selected)];
  if (!item.submenu || !Enabled(item)) return;
  if (popup.child) {
    // Mouse moves call this again and again over the same item; an open submenu is left alone
    // instead of being rebuilt.
    if (popup.child->menu == item.submenu) return;
    ClosePopup(popup.child);
  }
  RECT r = popup.items[size_t(popup.selected)];
  // Raised by the margin so that the submenu's first item is level with this one: an item at 21
  // puts the window at 18, and its first box starts 3 lower, at 21.
  POINT corner{r.right, r.top - kMargin};
  ClientToScreen(popup.hwnd, &corner);
  OpenPopup(item.submenu, corner.x, corner.y, 0, &popup);
}

// Chooses the selected item: a command ends the loop, a submenu opens. The
// repeat of a held key opens a submenu but chooses no command.
void Choose(Popup &popup) {
  MenuRecord *record = FindMenu(popup.menu);
  if (!record || popup.selected < 0 || size_t(popup.selected) >= record->items.size()) return;
  const MenuItemRecord &item = record->items[size_t(popup.selected)];
  if (!Selectable(item) || !Enabled(item)) return;
  if (item.submenu) {
    OpenSubmenu(popup);
    // The submenu may have failed to open. If it is there, its first item that is no separator is
    // selected, so the keyboard can go on from it.
    if (popup.child) {
      for (size_t i = 0; i < FindMenu(popup.child->menu)->items.size(); ++i)
        if (Selectable(FindMenu(popup.child->menu)->items[i])) {
          Select(*popup.child, int(i));
          break;
        }
    }
    return;
  }
  if (g_loop->repeat) return;
  // Only records the choice; the windows are closed by TrackMenu after its loop ends.
  g_loop->chosen = item.id;
  g_loop->done = true;
}

void Step(Popup &popup, int direction) {
  MenuRecord *record = FindMenu(popup.menu);
  int n = record ? int(record->items.size()) : 0;
  if (n == 0) return;
  int index = popup.selected;
  for (int tries = 0; tries < n; ++tries) {
    // Wraps at both ends: with 4 items, down from 3 gives (3 + 1 + 4) % 4 = 0 and up from 0 gives
    // 3. With nothing selected, down starts at the first item and up at the last.
    index = index < 0 ? (direction > 0 ? 0 : n - 1) : (index + direction + n) % n;
    if (Selectable(record->items[size_t(index)])) {
      Select(popup, index);
      return;
    }
  }
}

// A disabled submenu item counts too, so Right on it goes to Choose, which does nothing, and the
// menu stays open.
bool SelectedHasSubmenu(const Popup &popup) {
  MenuRecord *record = FindMenu(popup.menu);
  return record && popup.selected >= 0 && size_t(popup.selected) < record->items.size() &&
         record->items[size_t(popup.selected)].submenu;
}

// Leaves a menu of a menu bar for the bar: to a neighbour's menu, or back
// to the bar itself.
void LeaveForBar(BarExit exit) {
  *g_loop->barExit = exit;
  // chosen stays 0, so RunMenuBar sees no command and acts on the exit value. Callers must have
  // checked that barExit is set.
  g_loop->done = true;
}

void Key(WPARAM vk) {
  Popup *popup = Deepest();
  if (!popup) return;
  const bool ofBar = g_loop->barExit != nullptr;
  switch (vk) {
    case VK_UP: Step(*popup, -1); break;
    case VK_DOWN: Step(*popup, +1); break;
    case VK_RIGHT:
      // In a bar's menu Right goes on to the next menu, unless it opens a submenu.
      if (ofBar && !SelectedHasSubmenu(*popup))
        LeaveForBar(BarExit::Right);
      else
        Choose(*popup);
      break;
    case VK_RETURN: Choose(*popup); break;
    case VK_LEFT:
    case VK_ESCAPE:
      // Inside a submenu these keys close just that level; at the top they end the loop.
      if (popup->parent)
        ClosePopup(popup);
      else if (ofBar)
        LeaveForBar(vk == VK_LEFT ? BarExit::Left : BarExit::Escape);
      else
        g_loop->done = true;
      break;
    // The exit value stays None, on which RunMenuBar ends the bar too. A menu that belongs to no
    // bar ignores these keys.
    case VK_MENU:
    case VK_F10:
      // Alt or F10 again leaves the bar's menus altogether.
      if (ofBar) g_loop->done = true;
      break;
    default: break;
  }
}

// An access key ('&' letter) chooses its item.
void Char(BYTE c) {
  Popup *popup = Deepest();
  MenuRecord *record = popup ? FindMenu(popup->menu) : nullptr;
  if (!record) return;
  int wanted = std::tolower(c);
  for (size_t i = 0; i < record->items.size(); ++i) {
    const std::string &text = record->items[i].text;
    size_t amp = text.find('&');
    if (amp == std::string::npos || amp + 1 >= text.size()) continue;
    if (std::tolower(static_cast<unsigned char>(text[amp + 1])) != wanted) continue;
    // The first match wins and ends the search. If that item is disabled it is highlighted, but
    // Choose does nothing.
    Select(*popup, int(i));
    Choose(*popup);
    return;
  }
}

// The popup and item under a screen point.
Popup *HitTest(POINT screen, int &index) {
  index = -1;
  // Newest first, because a submenu can lie over its parent and must get the point.
  for (auto it = g_loop->popups.rbegin(); it != g_loop->popups.rend(); ++it) {
    Popup *p = it->get();
    RECT w;
    GetWindowRect(p->hwnd, &w);
    if (screen.x < w.left || screen.x >= w.right || screen.y < w.top || screen.y >= w.bottom) continue;
    POINT local = screen;
    ScreenToClient(p->hwnd, &local);
    for (size_t i = 0; i < p->items.size(); ++i) {
      const RECT &r = p->items[i];
      if (local.x >= r.left && local.x < r.right && local.y >= r.top && local.y < r.bottom) index = int(i);
    }
    // A point on the frame or margin returns the popup with index -1, which Mouse treats as inside
    // the menu; null means outside all of them.
    return p;
  }
  return nullptr;
}

void Mouse(const MSG &msg) {
  POINT screen{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
  // Mouse messages carry coordinates relative to their window, while HitTest compares windows on
  // the screen.
  if (msg.hwnd) ClientToScreen(msg.hwnd, &screen);
  int index;
  Popup *popup = HitTest(screen, index);
  switch (msg.message) {
    case WM_MOUSEMOVE:
      if (popup && index >= 0) {
        Select(*popup, index);
        // Moving to another item closes the submenu of the previous one. For a plain command
        // GetSubMenu gives null, so an open child is closed as well.
        if (popup->child && popup->child->menu != GetSubMenu(popup->menu, index)) ClosePopup(popup->child);
        OpenSubmenu(*popup);
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (!popup) g_loop->done = true;  // a press outside dismisses the menu
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      // The right button chooses only when the caller asked for it with TPM_RIGHTBUTTON.
      if (msg.message == WM_RBUTTONUP && !(g_loop->flags & TPM_RIGHTBUTTON)) break;
      // A release outside the items does nothing, so letting go of the button that opened the menu
      // doesn't dismiss it.
      if (popup && index >= 0) {
        Select(*popup, index);
        Choose(*popup);
      }
      break;
    default: break;
  }
}

}  // namespace
}  // namespace platform

using namespace platform;

namespace platform {

bool NextMenuMessage(MSG &msg) {
  while (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) WaitMessage();
  // Tested before the message filter, so a hook can't swallow the quit.
  if (msg.message == WM_QUIT) {
    PostQuitMessage(int(msg.wParam));
    return false;
  }
  // One the thread's message filter took is nothing to the menu; the
  // filter may have ended it.
  if (CallMsgFilterA(&msg, MSGF_MENU)) msg = MSG{msg.hwnd, WM_NULL, 0, 0, msg.time, msg.pt};
  return true;
}

UINT TrackBarMenu(HMENU menu, int x, int y, HWND owner, bool fromKeyboard, BarExit &exit) {
  exit = BarExit::None;
  // TPM_RETURNCMD hands the command back instead of posting it; RunMenuBar sends WM_COMMAND itself
  // once the bar is no longer highlighted.
  return UINT(TrackMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, x, y, owner, &exit, fromKeyboard));
}

BOOL TrackMenu(HMENU menu, UINT flags, int x, int y, HWND owner, BarExit *barExit, bool selectFirst) {
  // One menu at a time: a call made from a handler while a menu is up fails here.
  if (g_loop || !FindMenu(menu) || !IsWindow(owner)) return FALSE;
  RegisterPopupClass();
  // A menu never keeps the keyboard: the focus is where it was after it.
  const HWND focus = GetFocus();
  Loop loop;
  loop.owner = owner;
  loop.flags = flags;
  loop.barExit = barExit;
  g_loop = &loop;
  // Sent before OpenPopup so that the owner can update the menu. If it destroys the menu,
  // OpenPopup returns null and the closing steps below still run.
  if (!(flags & TPM_NONOTIFY)) {
    SendMessageA(owner, WM_ENTERMENULOOP, TRUE, 0);
    SendMessageA(owner, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  }
  Popup *top = OpenPopup(menu, x, y, flags, nullptr);
  if (top && selectFirst) Step(*top, +1);
  if (top) {
    // With the capture, mouse messages come to the menu even when the pointer is outside it, which
    // is how a press elsewhere is noticed.
    SetCapture(top->hwnd);
    while (!loop.done) {
      MSG msg;
      if (!NextMenuMessage(msg)) break;
      const bool typed = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN || msg.message == WM_CHAR ||
                         msg.message == WM_SYSCHAR;
      // Bit 30 of lParam says that the key was already down before this message, as it is for the
      // repeats of a held key.
      loop.repeat = typed && (msg.lParam & (LPARAM(1) << 30)) != 0;
      if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
        // The character is queued and reaches Char in a later turn of the loop.
        TranslateMessage(&msg);  // access keys arrive as characters
        Key(msg.wParam);
      } else if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
        Char(BYTE(msg.wParam));
      } else if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) {
        // taken by the menu
      } else if ((msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) && msg.message != WM_MOUSEWHEEL) {
        Mouse(msg);
      } else {
        // Paints, timers and the wheel go on to their windows, so the rest of the program stays
        // alive while the menu is open.
        DispatchMessageA(&msg);
      }
      if (loop.popups.empty()) break;
    }
    // Must come before the popups are closed, since PopupOf needs their records. A capture taken
    // by another window meanwhile is left alone.
    if (GetCapture() && PopupOf(GetCapture())) ReleaseCapture();
  }
  while (!loop.popups.empty()) ClosePopup(loop.popups.front().get());
  // Cleared only after ClosePopup, which uses it, and before the messages below, so that their
  // handlers can open a new menu.
  g_loop = nullptr;
  // Restores the old focus only when no window has it; one that took the focus during the menu
  // keeps it.
  if (!GetFocus() && focus && IsWindow(focus)) SetFocus(focus);
  // A click on the menu gave its window the desktop's keyboard, which the
  // X server, with no window manager, leaves on the root as the menu goes:
  // the window with the focus takes it back.
  if (Window *back = FindWindowRecord(GetFocus())) HostActivate(*back);
  if (!(flags & TPM_NONOTIFY)) {
    // Flags of 0xFFFF with a null menu are the Win32 sign that the menu has closed.
    SendMessageA(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    SendMessageA(owner, WM_EXITMENULOOP, TRUE, 0);
  }
  // A dismissed menu returns 0, the same as a call that was refused at the top.
  if (flags & TPM_RETURNCMD) return BOOL(loop.chosen);
  // Posted, so the owner handles the command after this call has returned. The id is cut to 16
  // bits.
  if (loop.chosen && IsWindow(owner)) PostMessageA(owner, WM_COMMAND, MAKEWPARAM(WORD(loop.chosen), 0), 0);
  return TRUE;
}

}  // namespace platform

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS *) {
  // With selectFirst false, nothing is highlighted until a key or the mouse selects an item.
  return TrackMenu(menu, flags, x, y, owner, nullptr, false);
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT *) {
  return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

BOOL EndMenu() {
  // A menu opened from the bar runs inside the bar's own loop, so both are told to end; otherwise
  // the bar would go on after its menu closed.
  const bool bar = EndMenuBar();
  if (!g_loop) return bar;
  g_loop->done = true;
  PostMessageA(g_loop->owner, WM_NULL, 0, 0);  // wakes the loop
  return TRUE;
}

BOOL GetMenuItemRect(HWND, HMENU menu, UINT position, RECT *rect) {
  if (!g_loop || !rect) return FALSE;
  // Only menus on show can be found. The position counts separators too, as the item boxes do.
  for (auto &p : g_loop->popups) {
    if (p->menu != menu || position >= p->items.size()) continue;
    RECT r = p->items[position];
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ClientToScreen(p->hwnd, &tl);
    ClientToScreen(p->hwnd, &br);
    *rect = RECT{tl.x, tl.y, br.x, br.y};
    return TRUE;
  }
  return FALSE;
}

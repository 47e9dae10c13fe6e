// Menu records shared by the menu calls and the popup menu window.
// Internal to the platform library.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/menu.h"

namespace platform {

struct MenuItemRecord {
  UINT type = MFT_STRING;
  UINT state = 0;
  UINT id = 0;
  HMENU submenu = nullptr;
  ULONG_PTR data = 0;
  HBITMAP bitmap = nullptr;
  std::string text;  // GBK; '&' marks the access key, '\t' starts the right-aligned part
};

struct MenuRecord {
  bool popup = true;
  std::vector<MenuItemRecord> items;
};

struct MenuTable {
  std::unordered_map<HMENU, std::unique_ptr<MenuRecord>> menus;
  uintptr_t next = 0;
};

// GUI thread only.
MenuTable &Menus();
MenuRecord *FindMenu(HMENU menu);
MenuItemRecord *FindItem(HMENU menu, UINT item, bool byPosition, MenuRecord **holder);

}  // namespace platform

class QImage;

namespace platform {

struct Window;

// The menu bar of a window with a menu (SetMenu), in menu_bar.cpp.
// The item of the bar under a screen point, -1 for none.
int MenuBarItemAt(const Window &window, POINT screen);
// The item whose caption's access key is the character, -1 for none.
int MenuBarItemForKey(const Window &window, char key);
// Runs the bar with the item selected, its menu open or (from the keyboard:
// F10 or Alt alone) only highlighted, and sends the chosen command. Left and
// Right move between the bar's menus, also from an open one; run from the
// keyboard, Escape in a menu goes back to the bar and Escape on the bar
// leaves it, the focus where it was.
void RunMenuBar(HWND hwnd, int item, bool open, bool keyboard);
// Ends a running bar as EndMenu does; false when none runs.
bool EndMenuBar();

// How a menu opened from a menu bar was left without a choice.
enum class BarExit { None, Left, Right, Escape };
// The popup menu loop: TrackPopupMenuEx, and for a bar's menu (barExit set)
// Left, Right and Escape at its top leave it for the bar. A menu opened
// from the keyboard comes up with its first item selected.
BOOL TrackMenu(HMENU menu, UINT flags, int x, int y, HWND owner, BarExit *barExit, bool selectFirst);
// The next message for a menu's own loop, waited for; false for a quit,
// which it posts again for the loop outside. One the thread's message
// filter takes comes as WM_NULL.
bool NextMenuMessage(MSG &msg);
// A bar's menu, opened at a screen point; the chosen command or 0.
UINT TrackBarMenu(HMENU menu, int x, int y, HWND owner, bool fromKeyboard, BarExit &exit);
// The bar as it is to be shown, window-wide and the bar's height.
QImage MenuBarImage(const Window &window);

}  // namespace platform

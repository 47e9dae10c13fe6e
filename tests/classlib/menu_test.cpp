// Popup menus: the loop owns the keyboard and the mouse until an item is
// chosen or the menu is dismissed; a popup can return the chosen command.
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/menu.h"
#include "platform/qtbridge.h"
#include "classlib/extctrls.h"
#include "classlib/forms.h"
#include "classlib/menus.h"
#include "classlib/stdctrls.h"
#include "testing/view_harness.h"

using testing_support::ViewHarness;

namespace {

// Runs the script inside the menu's loop; a menu the script leaves open is
// ended after it, so that a failing case does not hang.
void InsideMenu(ViewHarness &harness, const std::function<void()> &script) {
  harness.Soon([&harness, script] {
    script();
    harness.Soon([] { EndMenu(); });
  });
}

// A menu item of a form's menu that notes its caption when chosen.
TMenuItem *NotingItem(TForm &form, TMenuItem *parent, const char *caption, std::vector<std::string> &clicks) {
  auto *i = new TMenuItem(&form);
  i->Caption = caption;
  i->OnClick = [&clicks, caption](TObject *) { clicks.push_back(caption); };
  parent->Add(i);
  return i;
}

struct MenuCase {
  const char *name;
  std::vector<int> keys;
  UINT chosen;
};

class PopupKeys : public ::testing::TestWithParam<MenuCase> {};

// Open 101, a separator, Save 102 (greyed), More > (Sub A 201, Sub B 202), Quit 103.
TEST_P(PopupKeys, ReturnsTheCommandTheKeysChoose) {
  ViewHarness harness;
  TForm owner(nullptr);
  owner.Show();
  HMENU sub = CreatePopupMenu();
  AppendMenuA(sub, MF_STRING, 201, "Sub &A");
  AppendMenuA(sub, MF_STRING, 202, "Sub &B");
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING, 101, "&Open");
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING | MF_GRAYED, 102, "&Save");
  AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "&More");
  AppendMenuA(menu, MF_STRING, 103, "&Quit");
  InsideMenu(harness, [&] {
    for (int key : GetParam().keys) harness.PostKey(key);
  });
  UINT chosen = UINT(TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, owner.Handle(), nullptr));
  EXPECT_EQ(chosen, GetParam().chosen);
  DestroyMenu(menu);
  EXPECT_FALSE(IsMenu(sub));  // went with its menu
}

INSTANTIATE_TEST_SUITE_P(
    Menus, PopupKeys,
    ::testing::Values(MenuCase{"FirstItem", {VK_DOWN, VK_RETURN}, 101},
                      // The separator is skipped; the greyed item is selected but not chosen.
                      MenuCase{"GreyedItemIsNotChosen", {VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE}, 0},
                      MenuCase{"UpWrapsToTheLastItem", {VK_UP, VK_RETURN}, 103},
                      MenuCase{"SubmenuItem", {VK_UP, VK_UP, VK_RIGHT, VK_DOWN, VK_RETURN}, 202},
                      MenuCase{"AccessKey", {'Q'}, 103},
                      MenuCase{"LeftClosesTheSubmenuOnly", {VK_UP, VK_UP, VK_RIGHT, VK_LEFT, VK_DOWN, VK_RETURN}, 103},
                      MenuCase{"EscapeChoosesNothing", {VK_ESCAPE}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Menus, AClickOnAnItemChoosesItAndAClickOutsideDismisses) {
  ViewHarness harness;
  TForm owner(nullptr);
  owner.Show();
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING, 11, "One");
  AppendMenuA(menu, MF_STRING, 12, "Two");
  for (bool inside : {true, false}) {
    InsideMenu(harness, [&] {
      RECT r;
      ASSERT_TRUE(GetMenuItemRect(nullptr, menu, 1, &r));
      POINT p{inside ? (r.left + r.right) / 2 : r.right + 50, (r.top + r.bottom) / 2};
      HWND capture = GetCapture();
      ScreenToClient(capture, &p);
      harness.PostClick(capture, p.x, p.y);
    });
    UINT chosen = UINT(TrackPopupMenu(menu, TPM_RETURNCMD, 40, 40, 0, owner.Handle(), nullptr));
    EXPECT_EQ(chosen, inside ? 12u : 0u);
    harness.Pump();  // the guard of a menu that already closed
  }
  DestroyMenu(menu);
}

TEST(Menus, PopupMenuRunsTheChosenItemAndTheFormRunsShortcuts) {
  ViewHarness harness;
  TForm form(nullptr);
  std::vector<std::string> clicks;
  auto item = [&](TMenu *menu, const char *caption, WORD shortcut = 0) {
    auto *i = new TMenuItem(menu);
    i->Caption = caption;
    i->ShortCut = shortcut;
    i->OnClick = [&clicks, caption](TObject *) { clicks.push_back(caption); };
    menu->Items()->Add(i);
    return i;
  };
  auto *popup = new TPopupMenu(&form);
  item(popup, "Copy");
  item(popup, "Paste")->Enabled = false;
  item(popup, "Delete");
  auto *main = new TMainMenu(&form);
  item(main, "Open", WORD('O') | scCtrl);
  form.Menu = main;
  form.Show();
  InsideMenu(harness, [&] {
    for (int key : {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}) harness.PostKey(key);
  });
  popup->Popup(20, 20);
  harness.Key('O', TShiftState(ssCtrl), form.Handle());
  EXPECT_EQ(clicks, (std::vector<std::string>{"Delete", "Open"}));
}

// The repeats of a key held since before the menu opened (or before the
// form had the keyboard) choose no item: not Enter, not an access key, not
// a shortcut; a fresh press does.
TEST(Menus, TheRepeatsOfAHeldKeyChooseNoItem) {
  const struct {
    const char *name;
    std::vector<int> before;  // fresh keys first, inside the popup menu
    int key;                  // held: its repeats, then a fresh press
    const char *chosen;       // by the fresh press
  } cases[] = {
      {"Enter on a selected item", {VK_DOWN}, VK_RETURN, "&Copy"},
      {"an access key", {}, 'D', "&Delete"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ViewHarness harness;
    TForm form(nullptr);
    std::vector<std::string> clicks, afterRepeats;
    auto *popup = new TPopupMenu(&form);
    NotingItem(form, popup->Items(), "&Copy", clicks);
    NotingItem(form, popup->Items(), "&Delete", clicks);
    form.Show();
    // Each step once the menu's loop has taken the keys before it.
    harness.Soon([&] {
      for (int key : c.before) harness.PostKey(key, {}, form.Handle());
      harness.PostRepeats(c.key, 3, {}, form.Handle());
      harness.Soon([&] {
        afterRepeats = clicks;
        harness.PostKey(c.key, {}, form.Handle());
        harness.Soon([] { EndMenu(); });
      });
    });
    popup->Popup(20, 20);
    harness.Pump();
    EXPECT_TRUE(afterRepeats.empty());
    EXPECT_EQ(clicks, std::vector<std::string>{c.chosen});
  }
  SCOPED_TRACE("Ctrl+O, the main menu's shortcut");
  ViewHarness harness;
  TForm form(nullptr);
  std::vector<std::string> clicks;
  auto *main = new TMainMenu(&form);
  NotingItem(form, main->Items(), "Open", clicks)->ShortCut = WORD('O') | scCtrl;
  form.Menu = main;
  form.Show();
  harness.PostRepeats('O', 3, TShiftState(ssCtrl), form.Handle());
  harness.Pump();
  EXPECT_TRUE(clicks.empty());
  harness.Key('O', TShiftState(ssCtrl), form.Handle());
  EXPECT_EQ(clicks, std::vector<std::string>{"Open"});
}

// A form's main menu shows as a bar above its client area, which keeps its
// size. Alt with an item's access key (from a control inside) or a press on
// the item opens its menu as it is at that moment; the choice runs the
// item's handler.
TEST(Menus, AFormsMainMenuIsABarThatAltKeysAndTheMouseOpen) {
  ViewHarness harness;
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);  // no frame of the desktop's around it
  form.SetClientSize(300, 120);
  std::vector<std::string> clicks;
  auto *main = new TMainMenu(&form);
  auto item = [&](TMenuItem *parent, const char *caption) { return NotingItem(form, parent, caption, clicks); };
  TMenuItem *file = item(main->Items(), "文件(&F)");
  item(file, "打开(&O)");
  TMenuItem *show = item(main->Items(), "显示(&V)");
  TMenuItem *tools = item(show, "工具栏(&T)");
  tools->Checked = true;
  form.Menu = main;
  auto *edit = new TEdit(&form);
  edit->SetParent(&form);
  form.Show();
  harness.Pump();
  ASSERT_NE(GetMenu(form.Handle()), nullptr);
  EXPECT_EQ(form.ClientWidth(), 300);
  EXPECT_EQ(form.ClientHeight(), 120);
  RECT window;
  GetWindowRect(form.Handle(), &window);
  POINT client{0, 0};
  ClientToScreen(form.Handle(), &client);
  ASSERT_GT(client.y, window.top) << "the bar lies above the client area";

  edit->SetFocus();
  harness.Pump();
  harness.AltKey('F', [&] { harness.PostKey('O'); });
  EXPECT_EQ(clicks, (std::vector<std::string>{"打开(&O)"}));

  tools->Checked = false;
  UINT state = MF_CHECKED;
  harness.AltKey('V', [&] {
    state = GetMenuState(GetSubMenu(GetMenu(form.Handle()), 1), 0, MF_BYPOSITION);
    harness.PostKey('T');
  });
  EXPECT_EQ(state & MF_CHECKED, 0u) << "the check mark as it is now";
  EXPECT_EQ(clicks.back(), "工具栏(&T)");

  const POINT onFile{window.left + 8, (window.top + client.y) / 2};
  EXPECT_EQ(SendMessageA(form.Handle(), WM_NCHITTEST, 0, MAKELPARAM(WORD(onFile.x), WORD(onFile.y))), HTMENU);
  ASSERT_TRUE(SetCursorPos(onFile.x, onFile.y));
  mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
  InsideMenu(harness, [&] { harness.PostKey('O'); });
  harness.Pump();
  mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
  harness.Pump();
  EXPECT_EQ(clicks.size(), 3u);
  EXPECT_EQ(clicks.back(), "打开(&O)");
}

TEST(Menus, ARightClickShowsTheControlsPopupMenu) {
  ViewHarness harness;
  TForm form(nullptr);
  form.Show();
  auto *panel = new TPanel(&form);
  panel->SetParent(&form);
  panel->SetBounds(0, 0, 100, 100);
  auto *popup = new TPopupMenu(&form);
  auto *item = new TMenuItem(popup);
  item->Caption = "横切(&H)";
  popup->Items()->Add(item);
  TComponent *shownFor = nullptr;
  item->OnClick = [&](TObject *) { shownFor = popup->PopupComponent(); };
  // The keys come while the menu shows.
  popup->OnPopup = [&](TObject *) {
    harness.PostKey(VK_DOWN);
    harness.PostKey(VK_RETURN);
  };
  panel->PopupMenu = popup;
  harness.Click(panel, 20, 20, mbRight);
  EXPECT_EQ(shownFor, panel);
  shownFor = nullptr;
  popup->AutoPopup = false;
  harness.Click(panel, 20, 20, mbRight);
  EXPECT_EQ(shownFor, nullptr);
  harness.Pump();
}

TEST(Menus, AMenuOpenedAtTheScreensEdgeStaysOnTheScreen) {
  ViewHarness harness;
  TForm owner(nullptr);
  owner.Show();
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING, 1, "One");
  QRect screen = QGuiApplication::primaryScreen()->geometry();
  RECT item{};
  InsideMenu(harness, [&] {
    GetMenuItemRect(nullptr, menu, 0, &item);
    EndMenu();
  });
  TrackPopupMenu(menu, TPM_RETURNCMD, screen.right() + 100, screen.bottom() + 100, 0, owner.Handle(), nullptr);
  harness.Pump();
  DestroyMenu(menu);
  EXPECT_LE(item.right, screen.left() + screen.width());
  EXPECT_LE(item.bottom, screen.top() + screen.height());
  EXPECT_GT(item.right, item.left);
}

TEST(Menus, MenuItemsCarryTheirStates) {
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING | MF_CHECKED, 5, "Five");
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
  info.fType = MFT_RADIOCHECK;
  info.fState = MFS_GRAYED;
  info.wID = 6;
  char text[] = "Six";
  info.dwTypeData = text;
  ASSERT_TRUE(InsertMenuItemA(menu, 0, TRUE, &info));
  EXPECT_EQ(GetMenuItemCount(menu), 2);
  EXPECT_EQ(GetMenuItemID(menu, 0), 6u);
  EXPECT_EQ(GetMenuState(menu, 5, MF_BYCOMMAND) & MF_CHECKED, UINT(MF_CHECKED));
  EXPECT_EQ(CheckMenuItem(menu, 5, MF_BYCOMMAND | MF_UNCHECKED), DWORD(MF_CHECKED));
  EXPECT_EQ(GetMenuState(menu, 5, MF_BYCOMMAND) & MF_CHECKED, 0u);
  char buffer[8];
  EXPECT_EQ(GetMenuStringA(menu, 0, buffer, sizeof buffer, MF_BYPOSITION), 3);
  EXPECT_STREQ(buffer, "Six");
  EXPECT_TRUE(DeleteMenu(menu, 6, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(menu), 1);
  EXPECT_FALSE(DeleteMenu(menu, 6, MF_BYCOMMAND));
  DestroyMenu(menu);
  EXPECT_EQ(GetMenuItemCount(menu), -1);
}

}  // namespace

// A form's menu bar from the keyboard: F10 or Alt alone selects the bar's
// first menu, Left and Right move along the bar (also from an open menu,
// opening the neighbour's), Down or Enter opens the selected one, Escape
// goes from a menu back to the bar and from the bar back to the control
// that has the focus.
TEST(Menus, TheKeyboardWalksAFormsMenuBar) {
  ViewHarness harness;
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetClientSize(300, 120);
  std::vector<std::string> clicks;
  auto *main = new TMainMenu(&form);
  auto item = [&](TMenuItem *parent, const char *caption) { return NotingItem(form, parent, caption, clicks); };
  item(item(main->Items(), "分组管理(&G)"), "新建分组(&C)");
  item(item(main->Items(), "导入导出(&P)"), "导入(&I)");
  form.Menu = main;
  auto *edit = new TEdit(&form);
  edit->SetParent(&form);
  form.Show();
  edit->SetFocus();
  harness.Pump();
  ASSERT_NE(GetMenu(form.Handle()), nullptr);

  // Where the keyboard is: "menu i" open, or "bar i" highlighted (-1 none).
  auto where = [&] {
    const HMENU bar = GetMenu(form.Handle());
    RECT r;
    for (int i = 0; i < GetMenuItemCount(bar); ++i)
      if (GetMenuItemRect(form.Handle(), GetSubMenu(bar, i), 0, &r)) return "menu " + std::to_string(i);
    for (int i = 0; i < GetMenuItemCount(bar); ++i)
      if (GetMenuState(bar, UINT(i), MF_BYPOSITION) & MF_HILITE) return "bar " + std::to_string(i);
    return std::string("bar -1");
  };
  // Presses and releases a key as the keyboard does, then the keys one by
  // one, noting where the keyboard is after each.
  auto walk = [&](int qtKey, Qt::KeyboardModifiers held, const std::vector<WPARAM> &keys) {
    std::vector<std::string> seen;
    QWidget *widget = platform::WidgetFromHandle(GetFocus());
    QKeyEvent press(QEvent::KeyPress, qtKey, held);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    std::function<void(size_t)> step = [&](size_t i) {
      seen.push_back(where());
      if (i == keys.size()) {
        EndMenu();  // a bar left selected would wait for keys
        return;
      }
      harness.PostKey(int(keys[i]));
      harness.Soon([&step, i] { step(i + 1); });
    };
    harness.Soon([&step] { step(0); });
    harness.Pump();
    return seen;
  };

  EXPECT_EQ(walk(Qt::Key_F10, Qt::NoModifier, {VK_RIGHT, VK_RIGHT, VK_DOWN, VK_RIGHT, VK_LEFT, VK_ESCAPE, VK_ESCAPE}),
            (std::vector<std::string>{"bar 0", "bar 1", "bar 0", "menu 0", "menu 1", "menu 0", "bar 0", "bar -1"}));
  EXPECT_EQ(GetFocus(), edit->Handle());
  EXPECT_TRUE(clicks.empty());

  EXPECT_EQ(walk(Qt::Key_Alt, Qt::AltModifier, {VK_LEFT, VK_RETURN, VK_RETURN}),
            (std::vector<std::string>{"bar 0", "bar 1", "menu 1", "bar -1"}));
  EXPECT_EQ(clicks, std::vector<std::string>{"导入(&I)"});
  EXPECT_EQ(GetFocus(), edit->Handle());
}

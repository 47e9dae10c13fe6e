// The locked trading window in the real main window: the lock's page takes
// the keyboard into its password field, however the lock came and wherever
// the keyboard was, so that the password typed there never reaches the
// keyboard wizard, and keeps every key typed in the main window while it
// shows; and the quick order panel keeps what the trader had in it across
// the lock.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "classlib/stdctrls.h"
#include "core/emenubar.h"
#include "core/xpbutton.h"
#include "core/xpcombobox.h"
#include "core/xpedit.h"
#include "platform/clock.h"
#include "platform/menu.h"
#include "platform/msgbox.h"
#include "platform/winuser.h"
#include "shell/mframe.h"
#include "tests/shell/trading_frame.h"
#include "testing/fake_clock.h"
#include "testing/view_harness.h"
#include "trading/orderentry.h"
#include "trading/orderforms.h"
#include "trading/orderpanel.h"
#include "trading/tradedesk.h"
#include "trading/tradingwindow.h"
#include "views/mvchild.h"
#include "views/mvmain.h"
#include "views/smartkb.h"
#include "views/viewattr.h"

namespace {

class LockPageTest : public TradingFrameTest<> {
 protected:
  void SetUp() override {
    TradingFrameTest::SetUp();
    if (HasFatalFailure()) return;
    ShowNormalWithAChart();
    ASSERT_TRUE(frame_->Core().ActiveView());
    SetCopperContract();
    TTradingDesk &desk = *frame_->tradingDesk;
    desk.keptPassword = "111111";
    desk.login.servers = {"模拟交易"};
    desk.login.serverIndex = 0;
    desk.login.account = "880001";
  }
  TTradingWindow &Window() { return *frame_->tradingWindow; }
  TTradingDesk &Desk() { return *frame_->tradingDesk; }
  // The trading page of the layout, shown, its fields filled.
  void Trading(int layout) {
    frame_->desk.options.Layout = layout;
    Desk().collapsed = false;
    Desk().locked = false;
    Desk().pageState = kPageTrading;
    if (!frame_->Panel7->Visible()) frame_->N37Click();
    Window().Layout();
    FillOrderFields();
  }
  // Typed as the trader types, blind: each key goes where the keyboard is
  // when it is pressed, the next once the program has taken the one before,
  // whatever loop runs then ('\r' is Enter). A keyboard wizard still up
  // after the last key took keys meant for the lock's page: the test fails
  // and the wizard is closed, so that such a fault fails, never hangs.
  void TypeAsTheTrader(const std::string &text) {
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [this, text, next = std::weak_ptr(next)](size_t i) {
      if (i < text.size()) {
        harness_.PostKey(text[i] == '\r' ? int(VK_RETURN) : int(text[i]));
        harness_.Soon([next, i] {
          if (auto f = next.lock()) (*f)(i + 1);
        });
        return;
      }
      char caption[32] = {};
      GetWindowTextA(GetActiveWindow(), caption, sizeof caption);
      if (std::strcmp(caption, "智能键盘") == 0) {
        ADD_FAILURE() << "the keyboard wizard took keys typed at the lock's page";
        PostMessageA(GetActiveWindow(), WM_CLOSE, 0, 0);
      }
    };
    harness_.Soon([f = next] { (*f)(0); });
    harness_.Pump();
  }
  // A key as the keyboard sends it to the window that has the keyboard,
  // press and release queued together as a trader typing ahead: with Alt
  // held, and F10 or Alt itself, a system key. A menu, a dialog or the
  // keyboard wizard the key brought up fails the test and is closed, so
  // that such a fault fails, never hangs.
  struct Stroke {
    int key;
    bool ctrl = false, alt = false;
  };
  void Press(const Stroke &s) {
    const HWND at = GetFocus();
    ASSERT_TRUE(at);
    const LPARAM alt = s.alt ? LPARAM(1) << 29 : 0, up = LPARAM(1) | (LPARAM(1) << 30) | (LPARAM(1) << 31);
    const bool system = s.alt || s.key == VK_F10 || s.key == VK_MENU;
    // As the keyboard sends them: the key-state table follows.
    const auto post = [at](UINT message, WPARAM key, LPARAM flags) {
      platform::PostInputMessage(at, message, key, flags);
    };
    if (s.ctrl) post(WM_KEYDOWN, VK_CONTROL, 1);
    if (s.alt) post(WM_SYSKEYDOWN, VK_MENU, 1 | alt);
    post(system ? WM_SYSKEYDOWN : WM_KEYDOWN, WPARAM(s.key), 1 | alt);
    post(system ? WM_SYSKEYUP : WM_KEYUP, WPARAM(s.key), up | alt);
    if (s.alt) post(WM_SYSKEYUP, VK_MENU, up);
    if (s.ctrl) post(WM_KEYUP, VK_CONTROL, up);
    harness_.Soon([this] {
      if (EndMenu()) ADD_FAILURE() << "a menu opened";
      const HWND active = GetActiveWindow();
      if (active && active != frame_->Handle()) {
        char caption[64] = {};
        GetWindowTextA(active, caption, sizeof caption);
        ADD_FAILURE() << "\"" << caption << "\" came up";
        PostMessageA(active, WM_CLOSE, 0, 0);
      }
    });
    harness_.Pump();
  }
  // The two ways the lock comes: the trader's 锁定, and the idle lock once
  // the trading window has been idle past its minute.
  struct LockWay {
    const char *name;
    std::function<void()> lock;
  };
  std::vector<LockWay> LockWays(ScopedFakeClock &clock) {
    return {
        {"锁定", [this] { Window().XPButtonCmdLock->Click(); }},
        {"the idle lock",
         [this, &clock] {
           frame_->desk.options.AutoLockSystem = 1;
           Desk().NoteInput(GetTickCount());
           clock.Advance(61000);
           Desk().TradingIdle(GetTickCount());
         }},
    };
  }
};

// Wherever the keyboard was (each layout's order panel, the chart), and by
// 锁定 or by the idle lock, the lock's page has it in its password field:
// the password typed there stays there and no wizard sees it; Enter
// unlocks.
TEST_F(LockPageTest, TheLockPageTakesTheKeyboardIntoItsPasswordField) {
  ScopedFakeClock clock;
  const std::vector<LockWay> ways = LockWays(clock);
  const struct {
    const char *name;
    int layout;
    bool chart;  // the keyboard on the page's chart, else on the order panel
  } places[] = {
      {"the standard panel", kLayoutNormal, false},
      {"the keyboard panel", kLayoutKeyboard, false},
      {"the quick order panel", kLayoutQuick, false},
      {"the chart", kLayoutNormal, true},
  };
  for (const auto &way : ways)
    for (const auto &place : places) {
      SCOPED_TRACE(std::string(way.name) + ", " + place.name);
      Trading(place.layout);
      if (place.chart) {
        frame_->Core().ActiveView()->SetFocus();
      } else {
        Window().FocusShownPage();
      }
      harness_.Pump();
      ASSERT_TRUE(GetFocus());
      way.lock();
      harness_.Pump();
      ASSERT_TRUE(Desk().locked);
      EXPECT_EQ(GetFocus(), Window().XPEdit5->Handle());
      frame_->wizard->Edit1->Clear();
      TypeAsTheTrader("111111");
      EXPECT_EQ(Window().XPEdit5->Text(), "111111");
      EXPECT_EQ(frame_->wizard->Edit1->Text(), "");
      harness_.Key(VK_RETURN);
      EXPECT_FALSE(Desk().locked);
    }
}

// Locked, by 锁定 or by the idle lock, the page keeps every key typed in
// the main window, whatever came before: the password field has the
// keyboard, the main window's page and chart stay, the quick-deal bar keeps
// its contract, and nothing typed shows anywhere but in the password
// field. 111111 and Enter typed next unlock.
TEST_F(LockPageTest, TheLockPageKeepsEveryKey) {
  ScopedFakeClock clock;
  const std::vector<LockWay> ways = LockWays(clock);
  TOrderPanelForms &forms = *frame_->orderForms;
  const auto view = [this] { return frame_->Core().ActiveView(); };
  const struct {
    const char *name;
    std::function<void()> act;
  } befores[] = {
      {"nothing", [] {}},
      // The quick-deal bar's 买开仓, refused by the lock's box.
      {"a box answered",
       [&] {
         const size_t shown = boxes_.Count();
         harness_.QtClick(forms.barButtons[0]->Handle(), 10, 10);
         ASSERT_EQ(boxes_.Count(), shown + 1);
         EXPECT_NE(std::string(boxes_.Calls().back().text).find("交易已锁定"), std::string::npos);
       }},
      // 解锁 with no password: the page says so.
      {"a click on a panel's button", [this] { harness_.QtClick(Window().XPButton5->Handle(), 10, 10); }},
      {"a click in the main window",
       [&] {
         harness_.QtClick(view()->Handle(), 100, 100);
         ASSERT_TRUE(IsChild(view()->Handle(), GetFocus()) || GetFocus() == view()->Handle());
       }},
      // The menu bar's first menu, left by Escape.
      {"a menu opened",
       [this] {
         EMenuBar &bar = *frame_->menuBar;
         auto escape = std::make_shared<std::function<void()>>();
         *escape = [this, &bar, escape = std::weak_ptr(escape)] {
           const HWND popup = GetCapture();
           if (popup && popup != bar.m_hWnd) harness_.PostKey(VK_ESCAPE, TShiftState(), popup);
           else if (auto again = escape.lock()) harness_.Soon(*again);
         };
         harness_.Soon(*escape);
         const RECT first = bar.m_rects.GetAt(0);
         harness_.Click(bar.m_hWnd, (first.left + first.right) / 2, (first.top + first.bottom) / 2);
         EXPECT_FALSE(EndMenu());
       }},
  };
  std::vector<Stroke> functionKeys;
  for (int key = VK_F1; key <= VK_F12; ++key) functionKeys.push_back({key});
  const struct {
    const char *name;
    std::vector<Stroke> keys;
    const char *typed;  // what the password field shows for them
  } classes[] = {
      {"F1-F12", functionKeys, ""},
      {"Alt and a letter", {{'Q', false, true}, {'1', false, true}, {VK_MENU}}, ""},
      {"Ctrl and a letter", {{'P', true}, {'A', true}, {'V', true}, {'Z', true}}, ""},
      {"digits", {{'6'}, {VK_NUMPAD0 + 5}}, "65"},
      {"letters", {{'K'}}, "k"},
      {"Enter", {{VK_RETURN}}, ""},
      {"Escape", {{VK_ESCAPE}}, ""},
      {"Tab", {{VK_TAB}}, ""},
      {"arrows", {{VK_UP}, {VK_DOWN}, {VK_LEFT}, {VK_RIGHT}}, ""},
  };
  for (const auto &way : ways)
    for (const auto &before : befores)
      for (const auto &keys : classes) {
        SCOPED_TRACE(std::string(way.name) + ", " + before.name + ", " + keys.name);
        Trading(kLayoutNormal);
        Window().ShowQuickDeal(true);
        ShowNormalWithAChart();
        Window().FocusShownPage();
        harness_.Pump();
        way.lock();
        harness_.Pump();
        ASSERT_TRUE(Desk().locked);
        before.act();
        if (HasFatalFailure()) return;
        TMultiViewChild *const chart = view();
        const int type = chart->ViewType();
        const STKPTR stock = chart->m_attr.stock;
        const std::string barContract = frame_->orderEntry->bar.contract, barBox = forms.XPComboBox8->Text(),
                          barPrice = forms.XPPriceEdit2->Text();
        frame_->wizard->Edit1->Clear();
        for (const Stroke &key : keys.keys) {
          Press(key);
          if (HasFatalFailure()) return;
          EXPECT_EQ(GetFocus(), Window().XPEdit5->Handle()) << key.key;
        }
        EXPECT_TRUE(Desk().locked);
        EXPECT_EQ(Desk().ShownPage(), kPageLogin);
        EXPECT_TRUE(frame_->Panel7->Visible());
        EXPECT_FALSE(frame_->fullScreen);
        // A view the keys replaced is gone: only the one that stayed is read.
        EXPECT_EQ(view(), chart);
        if (view() == chart) {
          EXPECT_EQ(chart->ViewType(), type);
          EXPECT_EQ(chart->m_attr.stock.Word(), stock.Word());
        }
        EXPECT_EQ(Window().XPEdit5->Text(), keys.typed);
        EXPECT_EQ(frame_->wizard->Edit1->Text(), "");
        EXPECT_EQ(frame_->orderEntry->bar.contract, barContract);
        EXPECT_EQ(forms.XPComboBox8->Text(), barBox);
        EXPECT_EQ(forms.XPPriceEdit2->Text(), barPrice);
        EXPECT_TRUE(g_sentOrders.empty());
        for (size_t i = std::string(keys.typed).size(); i > 0; --i) Press({VK_BACK});
        TypeAsTheTrader("111111\r");
        EXPECT_FALSE(Desk().locked);
      }
}

// A menu or a drop-down list open when the lock comes (锁定, the idle lock)
// closes, and the password field has the keyboard: what the trader types
// next is the password, and runs no menu item (系统's "m" puts the trend
// chart first). A menu the trader opens on the locked window ends at his
// first key, which is the password's too.
TEST_F(LockPageTest, AMenuOrAListOpenWhenTheLockComesCloses) {
  ScopedFakeClock clock;
  std::vector<LockWay> ways = LockWays(clock);
  ways.push_back({"locked before the menu opened", nullptr});
  TOrderPanelForms &forms = *frame_->orderForms;
  for (const auto &way : ways)
    for (const bool menu : {true, false}) {
      SCOPED_TRACE(std::string(way.name) + (menu ? ", 系统's menu" : ", the quick-deal bar's list"));
      if (!menu && !way.lock) continue;
      Trading(kLayoutNormal);
      Window().ShowQuickDeal(true);
      ShowNormalWithAChart();
      Window().FocusShownPage();
      harness_.Pump();
      if (!way.lock) {
        Window().XPButtonCmdLock->Click();
        harness_.Pump();
      }
      const bool trendFirst = frame_->trendFirst;
      if (menu) {
        // Inside the menu's loop once its popup shows: the lock, then "m1"
        // typed (on the menu opened on the locked window its first key, "m",
        // ends it); a menu still open after them fails the test and is
        // closed.
        EMenuBar &bar = *frame_->menuBar;
        auto inside = std::make_shared<std::function<void()>>();
        *inside = [&, inside = std::weak_ptr(inside)] {
          const HWND popup = GetCapture();
          if (!popup || popup == bar.m_hWnd) {
            if (auto again = inside.lock()) harness_.Soon(*again);
            return;
          }
          if (way.lock) way.lock();
          harness_.PostKey('M');
          if (way.lock) harness_.PostKey('1');
          harness_.Soon([] {
            if (EndMenu()) ADD_FAILURE() << "the menu stayed open";
          });
        };
        harness_.Soon(*inside);
        const RECT first = bar.m_rects.GetAt(0);
        harness_.Click(bar.m_hWnd, (first.left + first.right) / 2, (first.top + first.bottom) / 2);
        harness_.Pump();
      } else {
        if (forms.XPComboBox8->Items()->Count() == 0) forms.XPComboBox8->Items()->Add("CU2405");
        forms.XPComboBox8->SetFocus();
        forms.XPComboBox8->SetDroppedDown(true);
        ASSERT_TRUE(forms.XPComboBox8->DroppedDown());
        way.lock();
        harness_.Pump();
        EXPECT_FALSE(forms.XPComboBox8->DroppedDown());
        TypeAsTheTrader("M1");
      }
      ASSERT_TRUE(Desk().locked);
      EXPECT_FALSE(EndMenu());
      EXPECT_EQ(GetFocus(), Window().XPEdit5->Handle());
      EXPECT_EQ(Window().XPEdit5->Text(), way.lock ? "m1" : "m");
      EXPECT_EQ(frame_->trendFirst, trendFirst);
      Window().XPEdit5->SetText("");
      TypeAsTheTrader("111111\r");
      EXPECT_FALSE(Desk().locked);
    }
}

// 锁定 pressed while an order call waits for the broker's answer (the
// program reads the press only once the call is back) locks as the answer
// comes, before the refusal's box shows over the window, which would drop
// the press: the box shows over the lock's page, and the password typed
// after it goes to the password field, never into the quick-deal bar.
int g_callsWithLockPressed = 0;
HWND g_lockButton = nullptr;

int RefusedWithLockPressed(char *, char *, double, int, char, char, char, char *, char *text) {
  ++g_callsWithLockPressed;
  const LPARAM at = MAKELPARAM(10, 10);
  platform::PostInputMessage(g_lockButton, WM_LBUTTONDOWN, MK_LBUTTON, at);
  platform::PostInputMessage(g_lockButton, WM_LBUTTONUP, 0, at);
  std::strcpy(text, "委托价格超出涨跌停板范围");
  return 1200;
}

TEST_F(LockPageTest, LockPressedWhileAnOrderCallWaitsLocksAsItsAnswerComes) {
  Trading(kLayoutNormal);
  Window().ShowQuickDeal(true);
  ShowNormalWithAChart();
  frame_->desk.options.ExpressOrder = true;
  TOrderPanelForms &forms = *frame_->orderForms;
  g_callsWithLockPressed = 0;
  g_lockButton = Window().XPButtonCmdLock->Handle();
  TradePlugin.OrderInsert = RefusedWithLockPressed;
  // The refusal's box, and whether the lock had come when it showed.
  std::vector<std::pair<std::string, bool>> shown;
  const platform::MessageBoxHandler recorder = platform::SetMessageBoxHandler([&](const platform::MessageBoxCall &call) {
    shown.emplace_back(call.text, Desk().locked);
    return IDOK;
  });
  const std::string barContract = frame_->orderEntry->bar.contract;
  harness_.QtClick(forms.barButtons[0]->Handle(), 10, 10);
  harness_.Pump();
  platform::SetMessageBoxHandler(recorder);
  ASSERT_EQ(g_callsWithLockPressed, 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].first.find("委托价格超出涨跌停板范围"), std::string::npos) << shown[0].first;
  EXPECT_TRUE(shown[0].second) << "the lock came after the box";
  ASSERT_TRUE(Desk().locked);
  EXPECT_EQ(GetFocus(), Window().XPEdit5->Handle());
  TypeAsTheTrader("111111");
  EXPECT_EQ(Window().XPEdit5->Text(), "111111");
  EXPECT_EQ(frame_->orderEntry->bar.contract, barContract);
  EXPECT_EQ(forms.XPComboBox8->Text(), barContract);
  harness_.Key(VK_RETURN);
  EXPECT_FALSE(Desk().locked);
}

// The control: unlocked, the same main window gives F5 and a digit to the
// chart that has the keyboard (its other view, the keyboard wizard); and
// locked, a dialog over the main window keeps its keys.
TEST_F(LockPageTest, WithoutTheLockTheChartTakesTheKeys) {
  Trading(kLayoutNormal);
  ShowNormalWithAChart();
  TMultiViewChild *chart = frame_->Core().ActiveView();
  harness_.QtClick(chart->Handle(), 100, 100);
  ASSERT_TRUE(IsChild(chart->Handle(), GetFocus()) || GetFocus() == chart->Handle());
  const int type = chart->ViewType();
  Press({VK_F5});
  TMultiViewChild *now = frame_->Core().ActiveView();
  EXPECT_TRUE(now != chart || now->ViewType() != type);
  now->SetFocus();
  bool wizardShown = false;
  platform::PostInputMessage(now->Handle(), WM_KEYDOWN, '6', 1);
  platform::PostInputMessage(now->Handle(), WM_KEYUP, '6', LPARAM(1) | (LPARAM(1) << 30) | (LPARAM(1) << 31));
  harness_.Soon([&] {
    char caption[32] = {};
    GetWindowTextA(GetActiveWindow(), caption, sizeof caption);
    wizardShown = std::strcmp(caption, "智能键盘") == 0;
    if (wizardShown) PostMessageA(GetActiveWindow(), WM_CLOSE, 0, 0);
  });
  harness_.Pump();
  EXPECT_TRUE(wizardShown);

  Trading(kLayoutNormal);
  Window().XPButtonCmdLock->Click();
  harness_.Pump();
  ASSERT_TRUE(Desk().locked);
  TForm dialog(nullptr);
  auto *field = new TEdit(&dialog);
  field->SetParent(&dialog);
  harness_.RunModal(&dialog, [&] {
    field->SetFocus();
    harness_.Type("6");
    harness_.Key(VK_TAB);
    EXPECT_EQ(field->Text(), "6");
    EXPECT_NE(GetFocus(), Window().XPEdit5->Handle());
    dialog.SetModalResult(mrCancel);
  });
  EXPECT_EQ(Window().XPEdit5->Text(), "");
}

// The keyboard left in a page the lock hid (a dialog that ended behind the
// lock gives it back there): the next key goes to the password field, not
// to the wizard over the chart.
TEST_F(LockPageTest, AKeyFromAPageTheLockHidGoesToThePassword) {
  Trading(kLayoutNormal);
  Desk().OnTradeLockClick();
  harness_.Pump();
  frame_->orderForms->ComboBox1001->SetFocus();  // hidden by the lock
  frame_->wizard->Edit1->Clear();
  TypeAsTheTrader("1");
  EXPECT_EQ(GetFocus(), Window().XPEdit5->Handle());
  EXPECT_EQ(Window().XPEdit5->Text(), "1");
  EXPECT_EQ(frame_->wizard->Edit1->Text(), "");
}

// In the quick order layout the panel keeps its contract, side, offset and
// price across 锁定 and the unlock. The control: the standard panel keeps
// them too.
TEST_F(LockPageTest, TheOrderPanelsKeepWhatTheTraderHadAcrossTheLock) {
  for (const int layout : {kLayoutQuick, kLayoutNormal}) {
    SCOPED_TRACE(layout);
    Trading(layout);
    TOrderEntry &entry = *frame_->orderEntry;
    TOrderPanelForms &forms = *frame_->orderForms;
    // The contract as the trader took it: the panel holds its instrument.
    frame_->desk.contracts[0].Stock = STKPTR(0, 0, 2);
    frame_->orderPanel->PanelContract = frame_->desk.contracts[0].Stock;
    if (layout == kLayoutQuick) {
      entry.quick.direction = 1;
      entry.quick.offset = 2;
      forms.Refresh();
    }
    Window().FocusShownPage();
    harness_.Pump();
    const TOrderFields before = frame_->orderPanel->Active();
    Window().XPButtonCmdLock->Click();
    harness_.Pump();
    ASSERT_TRUE(Desk().locked);
    // The password and Enter, as the trader typed them at the lock's page.
    TypeAsTheTrader("111111\r");
    EXPECT_FALSE(Desk().locked);
    harness_.Pump();
    const TOrderFields &after = frame_->orderPanel->Active();
    EXPECT_EQ(after.contract, before.contract);
    EXPECT_EQ(after.price, before.price);
    EXPECT_EQ(after.volume, before.volume);
    if (layout == kLayoutQuick) {
      EXPECT_EQ(entry.quick.direction, 1);
      EXPECT_EQ(entry.quick.offset, 2);
      EXPECT_EQ(forms.XPComboBoxF1->Text(), "CU2405");
      EXPECT_EQ(forms.XPComboBoxF9->ItemIndex(), 1);
      EXPECT_EQ(forms.XPComboBoxF10->ItemIndex(), 2);
      EXPECT_EQ(forms.XPPriceEditF7->Text(), "3500");
    }
  }
}

}  // namespace

// The trading window hidden while the keyboard is in one of its order
// panels, in the real main window: every way of hiding it gives the
// keyboard to the page's active view, and no key typed afterwards (nor one
// typed before the window went and handled after) reaches an order panel,
// the quick-deal bar or the quick order panel that no one sees.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/ownerdrawpanel.h"
#include "core/xpbutton.h"
#include "platform/winuser.h"
#include "plugin/tradeapi.h"
#include "shell/framechrome.h"
#include "shell/mframe.h"
#include "tests/shell/trading_frame.h"
#include "testing/view_harness.h"
#include "trading/dispatcher.h"
#include "trading/orderentry.h"
#include "trading/orderforms.h"
#include "trading/orderpanel.h"
#include "trading/tradedesk.h"
#include "trading/tradingwindow.h"
#include "views/mvchild.h"
#include "views/mvmain.h"
#include "views/viewattr.h"

namespace {

class HiddenTradingTest : public TradingFrameTest<> {
 protected:
  void SetUp() override {
    TradingFrameTest::SetUp();
    if (HasFatalFailure()) return;
    ShowNormalWithAChart();
    ASSERT_TRUE(frame_->Core().ActiveView());
  }
  // The trading page of the layout shown, its fields filled, the keyboard
  // on the control.
  void ShowWithKeyboardOn(int layout, TWinControl *(*control)(TOrderPanelForms &)) {
    // Trading again after a logout: the plug-in, the contract, the options.
    TradePlugin.GetTraderDllVersion = [] { return 1; };
    TradePlugin.GetInvestor = [](char *, char *id, char *) {
      if (id) id[0] = '\0';
    };
    TradePlugin.OrderInsert = RecordOrderInsert;
    TradePlugin.ProcessCloseToday = [](char *) { return 1; };
    TradePlugin.TradeFinalize = [] {};
    TradePlugin.TraderDllFree = [](void *) {};
    SetCopperContract();
    // 一键下单: a key that reached an order button would send at once.
    frame_->desk.options.ExpressOrder = true;
    frame_->desk.options.Layout = layout;
    frame_->tradingDesk->collapsed = false;
    frame_->tradingDesk->pageState = kPageTrading;
    if (!frame_->Panel7->Visible()) frame_->N37Click();
    frame_->tradingWindow->Layout();
    frame_->tradingWindow->ShowQuickDeal(true);
    FillOrderFields();
    TWinControl *target = control(*frame_->orderForms);
    ASSERT_TRUE(target->Showing());
    target->SetFocus();
    harness_.Pump();
    ASSERT_EQ(GetFocus(), target->Handle());
  }
  bool InTradingWindow(HWND window) {
    return window && (window == frame_->Panel7->Handle() || IsChild(frame_->Panel7->Handle(), window));
  }
  // The keyboard is on the page's active view (or a part of it).
  bool OnTheActiveView() {
    const HWND view = frame_->Core().ActiveView()->Handle(), focus = GetFocus();
    return focus && (focus == view || IsChild(view, focus));
  }
  // A stock code and Enter as the trader types them over the quote page:
  // the first digit opens the keyboard wizard, the rest and Enter are
  // typed into it. A wizard left open is closed, so that a fault fails
  // instead of hanging.
  void TypeOverThePage() {
    wizardOpened_ = false;
    harness_.PostKey('6');
    harness_.Soon([this] {
      wizardOpened_ = WizardActive();
      if (!wizardOpened_) return;
      harness_.Type("00036");
      harness_.Key(VK_RETURN);
      harness_.Soon([] {
        if (WizardActive()) PostMessageA(GetActiveWindow(), WM_CLOSE, 0, 0);
      });
    });
    harness_.Pump();
  }
  // The wizards the digits open over the page are closed, each as the
  // next loop runs, so that a fault fails instead of hanging.
  void CloseWizards(int loops) {
    harness_.Soon([this, loops] {
      if (WizardActive()) PostMessageA(GetActiveWindow(), WM_CLOSE, 0, 0);
      if (loops > 1) CloseWizards(loops - 1);
    });
  }
  static bool WizardActive() {
    char caption[32] = {};
    GetWindowTextA(GetActiveWindow(), caption, sizeof caption);
    return std::strcmp(caption, "智能键盘") == 0;
  }

  bool wizardOpened_ = false;
};

struct Focused {
  const char *name;
  int layout;
  TWinControl *(*control)(TOrderPanelForms &);
};

const Focused kFocused[] = {
    {"the keyboard block's 买开仓", kLayoutKeyboard, [](TOrderPanelForms &f) -> TWinControl * {
       return f.orderButtons[1];
     }},
    {"the standard panel's 买入", kLayoutNormal, [](TOrderPanelForms &f) -> TWinControl * { return f.XPButton1032; }},
    {"the quick order panel's 下单", kLayoutQuick, [](TOrderPanelForms &f) -> TWinControl * {
       return f.XPButtonF53;
     }},
    {"the quick-deal bar's 买开仓", kLayoutNormal, [](TOrderPanelForms &f) -> TWinControl * {
       return f.barButtons[0];
     }},
};

// Every way the window goes: the trading key, the tool bar's 交易, the
// window's own 隐藏 and 关闭 (a logout), and the re-login the exchange's
// status asks for (the window goes and comes back on its login page).
TEST_F(HiddenTradingTest, EveryWayOfHidingTheWindowTakesTheKeyboardOutOfIt) {
  struct Way {
    const char *name;
    std::function<void()> hide;
    bool barHidden;  // the bar goes with it (the logout), else it stays
  };
  const Way ways[] = {
      {"F12", [this] { harness_.QtKey(Qt::Key_F12); }, false},
      {"the tool bar's 交易",
       [this] {
         TToolButton *button = frame_->chrome->Button("ToolButton17");
         button->OnClick(button);
       },
       false},
      {"the window's 隐藏", [this] { frame_->tradingWindow->XPButtonCmdMinimize->Click(); }, false},
      {"the window's 关闭",
       [this] {
         boxes_.QueueAnswer(IDYES);  // 关闭交易系统？
         frame_->tradingWindow->XPButtonCmdClose->Click();
       },
       true},
      {"the re-login",
       [this] { SendMessageA(frame_->Handle(), WM_TRADE_NOTIFY, tb::TN_EXCHANGE_STATUS, 0); },
       true},
  };
  for (const Way &way : ways)
    for (const Focused &f : kFocused) {
      SCOPED_TRACE(way.name);
      SCOPED_TRACE(f.name);
      // The bar stays shown where the window alone goes: its keys are its own then.
      if (f.control == kFocused[3].control && !way.barHidden) continue;
      g_sentOrders.clear();
      ASSERT_NO_FATAL_FAILURE(ShowWithKeyboardOn(f.layout, f.control));
      const HWND field = GetFocus();
      way.hide();
      harness_.Pump();
      EXPECT_FALSE(IsWindowVisible(field));
      EXPECT_TRUE(OnTheActiveView());
      TypeOverThePage();
      EXPECT_TRUE(wizardOpened_) << "the digits are the keyboard wizard's";
      EXPECT_FALSE(InTradingWindow(GetFocus()));
      EXPECT_EQ(g_sentOrders, std::vector<std::string>{});
      frame_->tradingDesk->autoRelogin = 0;
    }
}

// Keys typed right after F12, still queued for a control of the window
// when it goes, are the page's: none presses a hidden button, and no digit
// goes into a hidden price field. Control: F12 again shows the window, the
// order button given the keyboard orders once, at the price it showed.
TEST_F(HiddenTradingTest, KeysQueuedForTheWindowAsItGoesReachThePage) {
  using Pick = TWinControl *(*)(TOrderPanelForms &);
  const struct {
    const char *name;
    int layout;
    Pick field, button;
  } cases[] = {
      {"the keyboard block's 买开仓", kLayoutKeyboard, kFocused[0].control, kFocused[0].control},
      {"the standard panel's 买入", kLayoutNormal, kFocused[1].control, kFocused[1].control},
      {"the quick order panel's 下单", kLayoutQuick, kFocused[2].control, kFocused[2].control},
      {"the keyboard panel's 价格", kLayoutKeyboard, [](TOrderPanelForms &f) -> TWinControl * { return f.XPEdit2; },
       kFocused[0].control},
      {"the standard panel's 价格", kLayoutNormal, [](TOrderPanelForms &f) -> TWinControl * { return f.XPEdit1002; },
       kFocused[1].control},
      {"the quick order panel's 价格", kLayoutQuick,
       [](TOrderPanelForms &f) -> TWinControl * { return f.XPPriceEditF7; }, kFocused[2].control},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    g_sentOrders.clear();
    ASSERT_NO_FATAL_FAILURE(ShowWithKeyboardOn(c.layout, c.field));
    const HWND field = GetFocus();
    for (int key : {int(VK_F12), int('9'), int('1'), int(VK_RETURN)}) harness_.PostKey(key, TShiftState(), field);
    CloseWizards(8);
    harness_.Pump();
    ASSERT_FALSE(frame_->Panel7->Visible());
    EXPECT_TRUE(OnTheActiveView());
    EXPECT_EQ(g_sentOrders, std::vector<std::string>{});

    harness_.Key(VK_F12);
    ASSERT_TRUE(frame_->Panel7->Visible());
    // The price field must still show 3500: a digit that went into it would
    // change the order. The wizard's pick may have taken the contract.
    if (c.field != c.button) EXPECT_EQ(c.field(*frame_->orderForms)->Text(), "3500");
    FillOrderFields();
    c.button(*frame_->orderForms)->SetFocus();
    harness_.Pump();
    harness_.Key(VK_RETURN);
    EXPECT_EQ(g_sentOrders, std::vector<std::string>{"CU2405 00 1@3500"});
  }
}

// A field of the window, picked from the order forms.
using Pick = TWinControl *(*)(TOrderPanelForms &);

bool Within(HWND focus, TWinControl *control) {
  return focus && control->HandleAllocated() && (focus == control->Handle() || IsChild(control->Handle(), focus));
}

// The window hidden and shown again by the same way: the trading key, the
// tool bar's 交易 and the menu's. The keyboard is back in the field that had
// it. (The keyboard layout's trading key clicks into the block after that:
// OrderBlockTest.)
TEST_F(HiddenTradingTest, ShownAgainTheKeyboardIsBackInTheFieldThatHadIt) {
  const struct {
    const char *name;
    std::function<void()> toggle;
    bool key;
  } ways[] = {
      {"F12", [this] { harness_.Key(VK_F12); }, true},
      {"the tool bar's 交易",
       [this] {
         TToolButton *button = frame_->chrome->Button("ToolButton17");
         button->OnClick(button);
       },
       false},
      {"the menu's 交易", [this] { frame_->chrome->MenuItem("N37")->Click(); }, false},
  };
  const struct {
    const char *name;
    int layout;
    Pick field;
  } fields[] = {
      {"the standard panel's 价格", kLayoutNormal, [](TOrderPanelForms &f) -> TWinControl * { return f.XPEdit1002; }},
      {"the standard panel's 买入", kLayoutNormal, kFocused[1].control},
      {"the keyboard panel's 价格", kLayoutKeyboard, [](TOrderPanelForms &f) -> TWinControl * { return f.XPEdit2; }},
      {"the quick order panel's 价格", kLayoutQuick,
       [](TOrderPanelForms &f) -> TWinControl * { return f.XPPriceEditF7; }},
      {"the quick order panel's 下单", kLayoutQuick, kFocused[2].control},
  };
  for (const auto &way : ways)
    for (const auto &f : fields) {
      SCOPED_TRACE(way.name);
      SCOPED_TRACE(f.name);
      if (way.key && f.layout == kLayoutKeyboard) continue;
      ASSERT_NO_FATAL_FAILURE(ShowWithKeyboardOn(f.layout, f.field));
      way.toggle();
      harness_.Pump();
      ASSERT_FALSE(frame_->Panel7->Visible());
      EXPECT_TRUE(OnTheActiveView());
      way.toggle();
      harness_.Pump();
      ASSERT_TRUE(frame_->Panel7->Visible());
      EXPECT_EQ(GetFocus(), f.field(*frame_->orderForms)->Handle());
    }
}

// Shown again after the page had the keyboard as the window went, the
// window gives it to the order panel's contract field (the keyboard
// panel's block takes it by the trading key's click: OrderBlockTest).
TEST_F(HiddenTradingTest, HiddenFromThePageTheWindowShownAgainHasItsContractField) {
  const auto button = [this] {
    TToolButton *b = frame_->chrome->Button("ToolButton17");
    b->OnClick(b);
    harness_.Pump();
  };
  const struct {
    int layout;
    Pick price, contract;
  } cases[] = {
      {kLayoutNormal, [](TOrderPanelForms &f) -> TWinControl * { return f.XPEdit1002; },
       [](TOrderPanelForms &f) -> TWinControl * { return f.ComboBox1001; }},
      {kLayoutQuick, [](TOrderPanelForms &f) -> TWinControl * { return f.XPPriceEditF7; },
       [](TOrderPanelForms &f) -> TWinControl * { return f.XPComboBoxF1; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.layout);
    ASSERT_NO_FATAL_FAILURE(ShowWithKeyboardOn(c.layout, c.price));
    frame_->Core().ActiveView()->SetFocus();
    button();
    ASSERT_FALSE(frame_->Panel7->Visible());
    button();
    ASSERT_TRUE(frame_->Panel7->Visible());
    EXPECT_TRUE(Within(GetFocus(), c.contract(*frame_->orderForms)));
  }
}

}  // namespace

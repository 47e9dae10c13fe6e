// The locked trading window in the real main window: the lock's page takes
// the keyboard into its password field, however the lock came and wherever
// the keyboard was, so that the password typed there never reaches the
// keyboard wizard; and the quick order panel keeps what the trader had in
// it across the lock.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "core/xpbutton.h"
#include "core/xpcombobox.h"
#include "core/xpedit.h"
#include "platform/clock.h"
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
};

// Wherever the keyboard was (each layout's order panel, the chart), and by
// 锁定 or by the idle lock, the lock's page has it in its password field:
// the password typed there stays there and no wizard sees it; Enter
// unlocks.
TEST_F(LockPageTest, TheLockPageTakesTheKeyboardIntoItsPasswordField) {
  ScopedFakeClock clock;
  const struct {
    const char *name;
    std::function<void()> lock;
  } ways[] = {
      {"锁定", [this] { Window().XPButtonCmdLock->Click(); }},
      {"the idle lock",
       [this, &clock] {
         frame_->desk.options.AutoLockSystem = 1;
         Desk().NoteInput(GetTickCount());
         clock.Advance(61000);
         Desk().TradingIdle(GetTickCount());
       }},
  };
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

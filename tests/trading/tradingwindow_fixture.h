// The trading window offscreen over a main window as the program builds
// it, and that window logged in with the dispatcher's answers reaching its
// pages, every block they hand out counted back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classlib/forms.h"
#include "testing/view_harness.h"
#include "tests/trading/tradedesk_fixture.h"
#include "trading/dispatcher.h"
#include "trading/pluginapi.h"
#include "trading/tradingwindow.h"

namespace trading_test {

class TradingWindowTest : public TradingDeskTest {
 protected:
  TradingWindowTest() {
    form_ = new TForm(nullptr);
    form_->SetClientSize(1000, 700);
    panel_ = new TOwnerDrawPanel(form_);
    panel_->SetParent(form_);
    panel_->SetAlign(alBottom);
    panel_->SetHeight(300);
    window_ = std::make_unique<TTradingWindow>(panel_, desk_);
    Application()->Title = "kivo 交易 - 张三";
    form_->Show();
    desk_.SetupTradingPanel(0);
    harness_.Pump();
  }
  ~TradingWindowTest() override {
    window_.reset();
    delete form_;
  }

  void LogIn(int layout) {
    desk_.Data().options.Layout = layout;
    desk_.pageState = kPageTrading;
    desk_.holderName = "张三";
    data_.SetAccount("880001");
    window_->Layout();
    harness_.Pump();
  }
  QImage Shot() {
    harness_.Pump();
    return harness_.Render(panel_);
  }
  COLORREF Pixel(int x, int y) { return harness_.Pixel(panel_->Handle(), x, y); }
  void Float(int w, int h) {
    desk_.Data().options.FloatUI = false;
    box_.WriteText("user/880001/Consign.ini", "[UI]\nFloatPos=100,100," + std::to_string(w) + "," +
                                                  std::to_string(h) + "\n");
    desk_.OnTradeFloatClick(true);
    harness_.Pump();
  }
  POINT Screen(int x, int y) {
    POINT p{x, y};
    ClientToScreen(panel_->Handle(), &p);
    return p;
  }

  testing_support::ViewHarness harness_;
  TForm *form_;
  TOwnerDrawPanel *panel_;
  std::unique_ptr<TTradingWindow> window_;
};

// Blocks as the plug-in hands them out, each counted when it comes back.
inline std::map<void *, int> returned;
inline void CountFree(void *block) { ++returned[block]; }
inline std::vector<char> Block(const std::string &text) {
  std::vector<char> block(tb::kResultBlockSize);
  memcpy(block.data(), text.data(), std::min(text.size(), block.size() - 1));
  return block;
}

// A logged-in window whose dispatcher's blocks are counted back.
class WindowDispatchTest : public TradingWindowTest {
 protected:
  WindowDispatchTest() : dispatch(desk_, host_) {
    window_->ConnectDispatcher(dispatch);
    TradePlugin.TraderDllFree = CountFree;
    LogIn(0);
    returned.clear();
  }
  static CContractInfo Copper(STKPTR stock = STKPTR()) { return CopperContract("cu2405", stock); }
  TTradeDispatcher dispatch;
};

}  // namespace trading_test

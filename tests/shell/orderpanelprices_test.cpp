// The order panels of the real frame after the trading options' OK: the
// status line is emptied, the one-click warning with it, and the order
// buttons show the price of the word the price field now holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/xpbutton.h"
#include "core/xpedit.h"
#include "classlib/stdctrls.h"
#include "tests/shell/trading_frame.h"
#include "trading/contracts.h"
#include "trading/deskdata.h"
#include "trading/orderentry.h"
#include "trading/orderforms.h"
#include "trading/orderpanel.h"
#include "trading/tradingwindow.h"

namespace {

class OrderPanelPricesTest : public TradingFrameTest<> {
 protected:
  void SetUp() override {
    TradingFrameTest<>::SetUp();
    TradePlugin.TraderDllFree = [](void *) {};
    CContractInfo c{};
    std::strcpy(c.InstrumentID, "cu2402");
    std::strcpy(c.ExchangeID, "SHFE");
    c.PriceTick = 1;
    c.VolumeMultiple = 10;
    c.DefaultOpenVolume = 1;
    c.Stock = STKPTR(3, 0, 1);
    ASSERT_TRUE(frame_->desk.SetContracts(&c, 1));
    BuildContractGroups(frame_->desk);
    if (!frame_->Panel7->Visible()) frame_->ToolButton17Click();
    frame_->desk.options.Layout = kLayoutNormal;
    frame_->tradingWindow->Layout();
    harness_.Pump();
  }
  TOrderPanelForms &Forms() { return *frame_->orderForms; }
  // The options' OK as the trading window applies it.
  void ConfirmOptions(const TradingOptions &before) {
    frame_->tradingWindow->OptionsConfirmed();
    frame_->tradingDesk->ApplyOptionEffects(TOptionDlg::Effects{before, frame_->desk.options});
    harness_.Pump();
  }
};

// 一键下单 ticked shows the red warning; unticked and confirmed, the status
// line is empty.
TEST_F(OrderPanelPricesTest, TheOneClickWarningGoesWithTheOptionsOk) {
  frame_->desk.options.ExpressOrder = true;
  ASSERT_TRUE(Forms().Press("XPButton1002"));  // 复位 shows the warning
  harness_.Pump();
  ASSERT_EQ(Forms().Label1005->Caption(), "警告: 按下买入或卖出将直接下单");
  const TradingOptions before = frame_->desk.options;
  frame_->desk.options.ExpressOrder = false;
  ConfirmOptions(before);
  EXPECT_EQ(Forms().Label1005->Caption(), "");
  EXPECT_EQ(frame_->orderPanel->hint, "");
}

// A price typed into 价格, then the options' OK: the field holds the
// default word and both buttons show its prices at once, as the next quote
// of the contract prints them.
TEST_F(OrderPanelPricesTest, TheOptionsOkShowsTheWordsPricesOnTheButtons) {
  ASSERT_TRUE(frame_->SetOrderContract(STKPTR(3, 0, 1).Word(), 0));
  Forms().XPEdit1002->SetFocus();
  Forms().XPEdit1002->SetText("12345");
  harness_.Pump();
  const std::string typed = Forms().XPButton1032->Hint;
  ASSERT_EQ(typed.rfind("^12345", 0), 0u) << typed;
  ConfirmOptions(frame_->desk.options);
  EXPECT_EQ(Forms().XPEdit1002->Text(), "对手价");
  const std::string buy = Forms().XPButton1032->Hint, sell = Forms().XPButton1033->Hint;
  EXPECT_NE(buy, typed);
  frame_->orderEntry->UpdatePriceFields(STKPTR(3, 0, 1));
  EXPECT_EQ(frame_->orderEntry->ordinary.buyHint, buy);
  EXPECT_EQ(frame_->orderEntry->ordinary.sellHint, sell);
}

}  // namespace

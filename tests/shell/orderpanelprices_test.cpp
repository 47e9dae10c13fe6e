// The order panels of the real frame after the trading options' OK: the
// status line is emptied, the one-click warning with it, and the order
// buttons show the price of the word the price field now holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/xpbutton.h"
#include "core/xpcombobox.h"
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

// Back in the keyboard panel from the quick order panel, which took another
// contract (or none) meanwhile: the keyboard panel shows what the quick
// panel held, with the labels a hand-over into the keyboard panel prints for
// it, nothing of the contract it showed before.
TEST_F(OrderPanelPricesTest, ALayoutSwitchShowsNoPriceOfTheContractShownBefore) {
  CContractInfo two[2] = {*frame_->desk.FindContract("cu2402"), *frame_->desk.FindContract("cu2402")};
  std::strcpy(two[1].InstrumentID, "cu2403");
  two[1].Stock = STKPTR(3, 0, 2);
  ASSERT_TRUE(frame_->desk.SetContracts(two, 2));
  const auto labels = [this] { return Forms().Label20->Caption() + "/" + Forms().Label36->Caption(); };
  const auto switchTo = [this](int layout) {
    const TradingOptions before = frame_->desk.options;
    frame_->desk.options.Layout = layout;
    frame_->desk.options.KeyboardLayout = layout == kLayoutKeyboard;
    ConfirmOptions(before);
  };
  switchTo(kLayoutKeyboard);
  ASSERT_TRUE(frame_->SetOrderContract(STKPTR(3, 0, 1).Word(), 0));
  harness_.Pump();
  const std::string copper = labels();
  ASSERT_TRUE(frame_->SetOrderContract(STKPTR(3, 0, 2).Word(), 0));
  harness_.Pump();
  const std::string shownBefore = labels();
  ASSERT_NE(copper, shownBefore);
  const struct {
    STKPTR quick;
    const char *contract;
    std::string labels;
  } cases[] = {{STKPTR(3, 0, 1), "cu2402", copper}, {STKPTR(), "", "/"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.contract);
    ASSERT_TRUE(frame_->SetOrderContract(STKPTR(3, 0, 2).Word(), 0));
    harness_.Pump();
    ASSERT_EQ(labels(), shownBefore);
    switchTo(kLayoutQuick);
    frame_->SetOrderContract(c.quick.Word(), 0);
    harness_.Pump();
    ASSERT_EQ(Forms().XPComboBoxF1->Text(), c.contract);
    switchTo(kLayoutKeyboard);
    EXPECT_EQ(Forms().ComboBox1->Text(), c.contract);
    EXPECT_EQ(labels(), c.labels);
  }
}

}  // namespace

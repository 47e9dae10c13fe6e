// The main window's position list follows the quotes: a pushed quote of a
// held contract rewrites the two profit cells of its rows while the
// holdings ("持仓") are shown, and a trailing stop it moves shows in the
// row's stop column.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/xplistview.h"
#include "core/xppushradiobutton.h"
#include "market/dataio5.h"
#include "market/rights.h"
#include "shell/mframe.h"
#include "tests/shell/trading_frame.h"
#include "trading/deskdata.h"
#include "trading/dispatcher.h"
#include "trading/listforms.h"
#include "trading/positions.h"
#include "trading/stoporders.h"
#include "trading/tradingwindow.h"

namespace {

class PositionProfitTest : public TradingFrameTest<> {
 protected:
  void SetUp() override {
    TradingFrameTest::SetUp();
    stock_ = LookupContractStock("cu2402", 480 + 600);
    ASSERT_FALSE(stock_.IsNone());
    CContractInfo cu{};
    std::strcpy(cu.InstrumentID, "cu2402");
    std::strcpy(cu.ExchangeID, "SHFE");
    cu.PriceTick = 10;
    cu.VolumeMultiple = 5;
    cu.Stock = stock_;
    frame_->desk.SetContracts(&cu, 1);
  }
  void Hold(char direction, int32_t volume, double open, double holding) {
    InvestorPosition_Lite p{};
    std::strcpy(p.InstrumentID, "cu2402");
    p.PosiDirection = direction;
    p.HedgeFlag = '1';
    p.Volume = volume;
    p.OpenAverage = open;
    p.HoldingAverage = holding;
    p.Stock = stock_;
    frame_->desk.positions.Add(p);
  }
  // A quote of cu2402 at that last price, as the push client hands it on.
  void Quote(double last) {
    TMarketData *market = MarketAt(stock_.market);
    const STKINFO &info = market->m_stocks[stock_.stock];
    REALQUOTE &quote = market->m_quotes[stock_.stock];
    quote.last = uint32_t(std::llround(last * info.PriceDivisor()));
    quote.volume += 1;
    frame_->receivers.checkStopOrders(stock_.Word(), quote, info);
  }
  std::string Cell(int row, int column) {
    return frame_->tradingWindow->listArea->XPListView3->Items()->Item(row)->SubItems()->Strings(column);
  }

  void TearDown() override {
    if (frame_) ReleaseAllStops(frame_->desk);
    std::memset(UserRights, 0, sizeof UserRights);
    TradingFrameTest::TearDown();
  }

  STKPTR stock_;
};

TEST_F(PositionProfitTest, AQuoteRewritesTheProfitCellsWhileTheHoldingsShow) {
  TListAreaForm &lists = *frame_->tradingWindow->listArea;
  Hold('2', 2, 69000, 68900);
  Hold('3', 1, 69200, 0);  // no holding average: its cell stays empty
  Quote(69100);
  frame_->tradeDispatcher->positionBook.FillPositionList();
  lists.ShowPositions();
  ASSERT_EQ(lists.XPListView3->Items()->Count(), 2);
  ASSERT_TRUE(lists.XPPushRadioButton1->Checked());

  Quote(69130);
  const struct {
    int row, column;
    const char *text;
  } cells[] = {
      {0, kPosFloatProfit, "1300"}, {0, kPosHoldingProfit, "2300"},  // (69130 - 69000) x 2 x 5, from 68900
      {1, kPosFloatProfit, "350"},  {1, kPosHoldingProfit, ""},      // a short: (69200 - 69130) x 5
  };
  for (const auto &c : cells) {
    EXPECT_EQ(Cell(c.row, c.column), c.text) << c.row << " " << c.column;
    EXPECT_EQ(frame_->tradeDispatcher->positionBook.rows.rows[size_t(c.row)].items[size_t(c.column)], c.text);
  }

  // With the arbitrage tab chosen the cells are left as they are.
  lists.XPPushRadioButton2->SetChecked(true);
  ASSERT_FALSE(lists.XPPushRadioButton1->Checked());
  Quote(69200);
  EXPECT_EQ(Cell(0, kPosFloatProfit), "1300");
}

// Lots bought at different prices come back from the broker with a
// three-decimal average (77800, 77760 and 77760 as 77773.333). The list's
// refill (a new login, "刷新") and every quote show the same profit, also
// when the quote repeats the price the refill marked at. The position at
// one price is the case both always agreed on.
TEST_F(PositionProfitTest, TheRefillAndEveryQuoteShowTheSameProfit) {
  TListAreaForm &lists = *frame_->tradingWindow->listArea;
  const struct {
    const char *code;
    double tick, multiple;
    int32_t volume;
    double average, last;
    const char *profit;
  } cases[] = {
      {"cu2405", 10, 5, 3, 77773.333, 77760, "-200"},   // 3 x 77760 - 233320, x 5
      {"au2406", 0.02, 1000, 3, 514.453, 514.46, "20"},  // 1543.38 - 1543.36, x 1000
      {"cu2402", 10, 5, 2, 69000, 69130, "1300"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    stock_ = LookupContractStock(c.code, 480 + 600);
    ASSERT_FALSE(stock_.IsNone());
    CContractInfo contract{};
    std::strcpy(contract.InstrumentID, c.code);
    std::strcpy(contract.ExchangeID, "SHFE");
    contract.PriceTick = c.tick;
    contract.VolumeMultiple = c.multiple;
    contract.Stock = stock_;
    frame_->desk.SetContracts(&contract, 1);
    frame_->desk.positions.RemoveAll();
    InvestorPosition_Lite p{};
    std::strcpy(p.InstrumentID, c.code);
    p.PosiDirection = '2';
    p.HedgeFlag = '1';
    p.Volume = c.volume;
    p.OpenAverage = p.HoldingAverage = c.average;
    p.Stock = stock_;
    frame_->desk.positions.Add(p);

    Quote(c.last);
    frame_->tradeDispatcher->positionBook.FillPositionList();
    lists.ShowPositions();
    ASSERT_EQ(lists.XPListView3->Items()->Count(), 1);
    EXPECT_EQ(Cell(0, kPosFloatProfit), c.profit) << "the refill";
    EXPECT_EQ(Cell(0, kPosHoldingProfit), c.profit) << "the refill";
    Quote(c.last);
    EXPECT_EQ(Cell(0, kPosFloatProfit), c.profit) << "a quote at the same price";
    EXPECT_EQ(Cell(0, kPosHoldingProfit), c.profit) << "a quote at the same price";
    frame_->tradeDispatcher->positionBook.FillPositionList();
    lists.ShowPositions();
    EXPECT_EQ(Cell(0, kPosFloatProfit), c.profit) << "the refill again";
  }
}

TEST_F(PositionProfitTest, ATrailingStopTheQuoteMovesShowsInTheStopColumn) {
  TListAreaForm &lists = *frame_->tradingWindow->listArea;
  Hold('2', 2, 69000, 69000);
  InvestorPosition_Lite &held = frame_->desk.positions.GetData()[0];
  ASSERT_TRUE(held.AddStop(frame_->desk.positions, 2, 68900, 50, 0, 69000, 0, 0));
  frame_->tradingDesk->automationArmed = true;
  UserRights[kFeatureOrderByte] = kRightStopOrders;
  frame_->tradeDispatcher->positionBook.FillPositionList();
  lists.ShowPositions();
  ASSERT_EQ(Cell(0, kPosStop).rfind("68900", 0), 0u) << Cell(0, kPosStop);

  Quote(69100);  // two steps of 50: the stop follows to 69000
  EXPECT_EQ(Cell(0, kPosStop).rfind("69000", 0), 0u) << Cell(0, kPosStop);
}

}  // namespace

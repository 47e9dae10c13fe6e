// The charts show the trader's own positions and resting orders while the
// desk is logged in: the main window, its trading window logged in to the
// simulated broker through the real plug-in, and an intraday and a K-line
// chart of a held contract. A cancel and a fill redraw the lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "charts/rendform.h"
#include "charts/techform.h"
#include "shell/mframe.h"
#include "formula/kvindexlib.h"
#include "formula/libsource.h"
#include "shell/settings_store.h"
#include "testing/pump.h"
#include "testing/sim_broker_link.h"
#include "testing/system_library.h"
#include "tests/shell/trading_frame.h"
#include "trading/deskdata.h"
#include "trading/dispatcher.h"
#include "trading/listcommands.h"
#include "trading/orderbook.h"
#include "trading/tradingwindow.h"
#include "views/mvmain.h"

namespace {

constexpr COLORREF kOrderColour = RGB(1, 254, 2);     // COLOR44: resting orders
constexpr COLORREF kPositionColour = RGB(2, 253, 1);  // COLOR45: positions

class ChartMarksTest : public ::testing::Test {
 protected:
  // A long yesterday's lot of cu2405, a buy resting below the market and a
  // close resting above it.
  ChartMarksTest()
      : link_(std::string(sim::SimBroker::DefaultScript()) +
              "position 880001 cu2405 long=1 price=77800\n"
              "order 880001 cu2405 direction=0 offset=0 volume=1 price=77500\n"
              "order 880001 cu2405 direction=1 offset=1 volume=1 price=78300\n") {}

  void SetUp() override {
    ASSERT_TRUE(link_.Attached());
    PrepareFrameFolder(box_.Root());
    box_.WriteText("cfg/Consign.ini", "[jsd]\ns1=电信主站\ns1a=127.0.0.1\ns1p=17001\ns1t=1\n");
    frame_ = new TMFrame(nullptr, parts_);
    // The system's formulas, so that the K-line has its main formula.
    std::string error;
    ASSERT_TRUE(ReadIndexLibrarySource(testing_support::ReadWholeFile(testing_support::SystemLibrarySource()),
                                       KvIndexManager(), &error))
        << error;
    frame_->Show();
    harness_.Pump();
    ASSERT_TRUE(frame_->tradingDesk && frame_->tradingWindow && frame_->listCommands);
    std::memcpy(savedColours_, ThemeColors, sizeof savedColours_);
    ThemeColors[43] = kOrderColour;
    ThemeColors[44] = kPositionColour;
  }
  void TearDown() override {
    std::memcpy(ThemeColors, savedColours_, sizeof savedColours_);
    if (TradingBound()) TradePlugin.TradeFinalize();
    CloseTradingFrame(frame_, harness_, boxes_);
  }

  // Logs in as a trader does, pressing "确认" wherever the chain waits.
  void LogIn() {
    TTradingDesk &desk = *frame_->tradingDesk;
    desk.login.serverIndex = 0;
    desk.login.account = "880001";
    desk.login.password = "111111";
    desk.login.code = desk.login.verifyCode;
    frame_->tradingWindow->LoginPageChanged();
    desk.XPButton5Click();
    ASSERT_TRUE(testing_support::PumpUntil([&] {
      const int s = desk.pageState;
      if (s == kPageLoggedIn || s == kPageNoteApproved || s == kPageNoticeRead || s == kPageStatement)
        desk.XPButton19Click();
      return s == kPageTrading || (s == kPageLogin && desk.login.loginEnabled);
    }));
    ASSERT_EQ(desk.pageState, kPageTrading) << desk.login.message;
  }

  TDrawView *OpenChart(int viewType) {
    const STKPTR stock = LookupContractStock("cu2405", 600);
    EXPECT_FALSE(stock.IsNone());
    VIEW_ATTR_13 record{};
    InitViewAttr(viewType, &record);
    record.stock = stock;
    frame_->page->CreateView(frame_->page->PaneAt(0)->m_node, &record, 1, 0);
    harness_.Pump();
    return dynamic_cast<TDrawView *>(frame_->page->PaneAt(0));
  }

  // Rows of the chart's plot a third or more in the colour: only a mark's
  // line is that long.
  int LineRows(TDrawView *view, COLORREF colour) {
    harness_.Pump();
    const QImage image = harness_.Render(view->Handle());
    RECT plot{};
    if (auto *kline = dynamic_cast<TTechForm *>(view)) plot = kline->windowRects[0];
    else if (auto *trend = dynamic_cast<TRendForm *>(view))
      plot = RECT{trend->ChartRect.Left, trend->ChartRect.Top, trend->ChartRect.Right, trend->ChartRect.Bottom};
    const uint32_t wanted = (uint32_t(GetRValue(colour)) << 16) | (uint32_t(GetGValue(colour)) << 8) | GetBValue(colour);
    int rows = 0;
    for (int y = int(plot.top); y < plot.bottom && y < image.height(); ++y) {
      int n = 0;
      for (int x = int(plot.left); x < plot.right && x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == wanted;
      rows += n * 3 >= plot.right - plot.left ? 1 : 0;
    }
    sheet_.Add(std::string(dynamic_cast<TTechForm *>(view) ? "K-line " : "intraday ") + step_, image);
    return rows;
  }

  int32_t OrderIndex(double price) {
    for (int32_t i = 0; i < frame_->desk.orders.GetCount(); ++i)
      if (frame_->desk.orders.GetData()[i].LimitPrice == price) return i;
    return -1;
  }

  testing_support::SimBrokerLink link_;
  testing_support::ViewHarness harness_;
  market_fixture::MarketSandbox box_;
  MessageBoxRecorder boxes_;
  ShellRecorder shell_;
  TradingFrameParts parts_;
  TMFrame *frame_ = nullptr;
  COLORREF savedColours_[kThemeColorCount]{};
  testing_support::PictureSheet sheet_{2};
  std::string step_;
};

// What the chart holds: the volumes and prices (thousandths) of its order
// and position marks, in order.
std::vector<std::pair<int32_t, int32_t>> Marks(const uint8_t (*records)[kTradeMarkOrderSize]) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int i = 0; i < kTradeMarkCount; ++i) {
    const auto *r = reinterpret_cast<const CHARTORDERMARK *>(records[i]);
    if (r->volume <= 0) break;
    out.emplace_back(r->volume, r->price);
  }
  return out;
}
std::vector<std::pair<int32_t, int32_t>> Lots(const uint8_t (*records)[kTradeMarkPositionSize]) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int i = 0; i < kTradeMarkCount; ++i) {
    const auto *r = reinterpret_cast<const CHARTPOSITIONMARK *>(records[i]);
    if (r->volume <= 0) break;
    out.emplace_back(r->volume, r->price);
  }
  return out;
}
using Pairs = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(ChartMarksTest, BothChartsShowTheDesksLinesAndACancelOrAFillRedrawsThem) {
  LogIn();
  TDrawView *charts[2] = {};
  int slot = 0;
  for (const int type : {VIEW_TYPE_INTRADAY, VIEW_TYPE_KLINE}) {
    SCOPED_TRACE(type == VIEW_TYPE_KLINE ? "K-line" : "intraday");
    TDrawView *chart = charts[slot++] = OpenChart(type);
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(Marks(chart->TradeMarkOrders), (Pairs{{1, 77500000}, {1, 78300000}}));
    EXPECT_EQ(Lots(chart->TradeMarkPositions), (Pairs{{1, 77800000}}));
  }
  // The K-line draws them: a dotted line per order, the lot's two pixels.
  TDrawView *chart = charts[1];
  step_ = "logged in";
  EXPECT_EQ(LineRows(chart, kOrderColour), 2);
  EXPECT_EQ(LineRows(chart, kPositionColour), 2);

  // The buy is cancelled: its line goes.
  const int32_t buy = OrderIndex(77500);
  ASSERT_GE(buy, 0);
  frame_->listCommands->CancelOneOrder(buy, "手动");
  // The broker's push of the cancel posts it (the answer may come before
  // the order's counts are all heard).
  ASSERT_TRUE(testing_support::PumpUntil([&] {
    harness_.Clock().Advance(50);  // the plug-in reads the broker's pushes on the platform clock
    return !IsOrderCancellable(frame_->desk.orders.GetData()[buy]) && Marks(chart->TradeMarkOrders).size() == 1;
  }));
  step_ = "buy cancelled";
  EXPECT_EQ(Marks(chart->TradeMarkOrders), (Pairs{{1, 78300000}}));
  EXPECT_EQ(LineRows(chart, kOrderColour), 1);
  EXPECT_EQ(LineRows(chart, kPositionColour), 2);

  // The close fills at the exchange: its line and the lot's go.
  const int32_t close = OrderIndex(78300);
  ASSERT_GE(close, 0);
  ASSERT_TRUE(link_.Broker().FillOrder(std::atoi(frame_->desk.orders.GetData()[close].OrderRef), 1));
  ASSERT_TRUE(testing_support::PumpUntil([&] {
    harness_.Clock().Advance(50);  // the plug-in reads the broker's pushes on the platform clock
    return Marks(chart->TradeMarkOrders).empty() && Lots(chart->TradeMarkPositions).empty();
  }));
  step_ = "close filled";
  EXPECT_EQ(LineRows(chart, kOrderColour), 0);
  EXPECT_EQ(LineRows(chart, kPositionColour), 0);

  harness_.SavePng(sheet_.Compose(), "chart-trade-marks-logged-in");
}

}  // namespace

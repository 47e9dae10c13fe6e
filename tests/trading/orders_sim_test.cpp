// Orders end to end: the real plug-in logged in to the simulated broker, a
// manual order placed through it, the broker's pushed states and fills
// handled by the dispatcher into orders, trades and a position, and a
// resting close that freezes the position until it is cancelled.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <cstdlib>

#include "tests/trading/simdesk_fixture.h"
#include "trading/manualorder.h"
#include "trading/orderpanel.h"

namespace trading_test {
namespace {

class OrdersSimTest : public SimDeskTest {
 protected:
  OrdersSimTest() : SimDeskTest("autofill off\n") {}
};

TEST_F(OrdersSimTest, ManualBuyFillsTwiceAndARestingCloseFreezesThePosition) {
  ASSERT_NO_FATAL_FAILURE(LogInToSimBroker());
  TradeCopper();

  TOrderPanel panel(data_);
  TManualOrder manual(data_, panel, dispatch_->book, host_.window);
  panel.Active().contract = "cu2402";
  panel.Active().price = "69000";
  panel.Active().volume = '2';  // one character: a literal here trips a false GCC warning
  ASSERT_EQ(manual.PlaceManualOrder(true, '0', 0), 1);
  ASSERT_TRUE(Until([&] { return data_.orders.GetCount() == 1; }));

  const int ref = atoi(data_.orders.GetData()[0].OrderRef);
  ASSERT_TRUE(link_.Broker().FillOrder(ref, 1));
  ASSERT_TRUE(Until([&] { return data_.trades.GetCount() == 1; }));
  ASSERT_TRUE(link_.Broker().FillOrder(ref, 1));
  ASSERT_TRUE(Until([&] { return data_.trades.GetCount() == 2 && data_.orders.GetData()[0].OrderStatus[1] == '0'; }));
  EXPECT_EQ(data_.orders.GetData()[0].VolumeTraded, 2);
  ASSERT_EQ(data_.positions.GetCount(), 1);
  EXPECT_EQ(data_.positions.GetData()[0].Volume, 2);
  EXPECT_DOUBLE_EQ(data_.positions.GetData()[0].OpenAverage, 69000);

  panel.Active().price = "70000";
  ASSERT_EQ(manual.PlaceManualOrder(false, '3', 0), 1);
  ASSERT_TRUE(Until([&] { return data_.positions.GetData()[0].Frozen == 2; }));
  // The close is the order that is not the buy; the list's order between
  // two orders of one second is not fixed, and a return may re-sort it, so
  // it is found again by its reference at every look.
  std::string closeRef;
  for (int32_t i = 0; i < data_.orders.GetCount(); ++i)
    if (atoi(data_.orders.GetData()[i].OrderRef) != ref) closeRef = data_.orders.GetData()[i].OrderRef;
  ASSERT_FALSE(closeRef.empty());
  ASSERT_TRUE(Until([&] {
    CKivoOrderField *close = dispatch_->book.OrderByRef(closeRef.c_str());
    return close && close->CancelText120[0] != 0;
  }));
  ASSERT_EQ(TradePlugin.OrderAction(dispatch_->book.OrderByRef(closeRef.c_str()), 0), 0);
  ASSERT_TRUE(Until([&] { return data_.positions.GetData()[0].Frozen == 0; }));
  EXPECT_EQ(data_.positions.GetData()[0].Volume, 2);

  // The exchange closed: the refused order is kept as an open-trigger order.
  ASSERT_TRUE(link_.Broker().LoadScript("refuse SHFE 不是交易时间\n", nullptr));
  data_.options.Autopending1 = 1;
  const int32_t before = data_.orders.GetCount();
  EXPECT_EQ(manual.PlaceManualOrder(true, '0', 0), 1);
  ASSERT_EQ(data_.orders.GetCount(), before + 1);
  int kept = 0;
  for (int32_t i = 0; i < data_.orders.GetCount(); ++i) kept += data_.orders.GetData()[i].OrderStatus[1] == 'p';
  EXPECT_EQ(kept, 1);
}

// The broker answers orders 30 ms late: the call waits for its answer and
// the pushed state that follows it; each order reaches the broker once,
// a market order at price 0 and a close-today on an exchange without it
// as a close.
class LatentOrdersSimTest : public OrdersSimTest {
 protected:
  LatentOrdersSimTest() {
    loaded_ = link_.Broker().LoadScript("delay 6021 30\naccount 880001 balance=50000000\n"
                                        "position 880001 cu2402 long=600 price=69000 hedge=0\n");
  }
  bool loaded_ = false;
};

TEST_F(LatentOrdersSimTest, EachOrderReachesTheBrokerOnceAtItsPrice) {
  ASSERT_TRUE(loaded_);
  ASSERT_NO_FATAL_FAILURE(LogInToSimBroker());
  TradeCopper();
  TOrderPanel panel(data_);
  TManualOrder manual(data_, panel, dispatch_->book, host_.window);
  panel.Active().contract = "cu2402";

  panel.Active().price = "69000";
  panel.Active().volume = '2';  // one character: a literal here trips a false GCC warning
  ASSERT_EQ(manual.PlaceManualOrder(true, '0', 0), 1);
  panel.Active().priceKind = 1;
  panel.Active().volume = '3';  // one character: a literal here trips a false GCC warning
  ASSERT_EQ(manual.PlaceManualOrder(false, '1', 0), 1);
  ASSERT_TRUE(Until([&] { return data_.orders.GetCount() == 2; }));
  const auto lines = OrderLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0][0], "cu2402");
  EXPECT_EQ(lines[0][4], "2");
  EXPECT_EQ(atof(lines[0][5].c_str()), 69000);
  EXPECT_EQ(lines[1][2], "1");  // a close
  EXPECT_EQ(lines[1][4], "3");
  EXPECT_EQ(atof(lines[1][5].c_str()), 0);
  // Nothing arrives twice while the calls waited.
  clock_.Step(1000);
  Until([] { return false; }, 200);
  EXPECT_EQ(data_.orders.GetCount(), 2);
}

// The broker fills a resting close while the desk asks its lists again,
// and its fill push comes late (held back until the lists were done). Made
// between the trade list and the position list's answer, the trade is in
// the positions already, and the late fill changes them no more; made after
// the positions answered (the control), the late fill closes its lot.
// Either way the desk holds the broker's two lots.
class FillRaceSimTest : public SimDeskTest {
 protected:
  FillRaceSimTest() : SimDeskTest("autofill off\nposition 880001 cu2402 long=3 short=0 price=69000 hedge=0\n") {}
  int32_t Held() {
    int32_t lots = 0;
    for (int32_t i = 0; i < data_.positions.GetCount(); ++i) lots += data_.positions.GetData()[i].Volume;
    return lots;
  }
  // Logged in with the broker's 3 lots listed, and the order panel on
  // cu2402 at 70000 for 1 lot.
  void Start() {
    ASSERT_NO_FATAL_FAILURE(LogInToSimBroker());
    TradeCopper();
    AskLists();
    ASSERT_TRUE(Until([&] { return dispatch_->refreshTag == 0 && data_.positions.GetCount() > 0; }));
    ASSERT_EQ(Held(), 3);
    panel_ = std::make_unique<TOrderPanel>(data_);
    manual_ = std::make_unique<TManualOrder>(data_, *panel_, dispatch_->book, host_.window);
    panel_->Active().contract = "cu2402";
    panel_->Active().price = "70000";
    panel_->Active().volume = '1';  // one character: a literal here trips a false GCC warning
  }
  // The trader's refresh.
  void AskLists() {
    dispatch_->lastQueryTick = 0;
    dispatch_->XPButton4Click(true);
  }
  // The reference of the newest order.
  int NewestRef() {
    int ref = 0;
    for (int32_t i = 0; i < data_.orders.GetCount(); ++i) ref = std::max(ref, atoi(data_.orders.GetData()[i].OrderRef));
    return ref;
  }
  std::unique_ptr<TOrderPanel> panel_;
  std::unique_ptr<TManualOrder> manual_;
};

TEST_F(FillRaceSimTest, AFillHeardAfterTheListsChangesThePositionOnce) {
  constexpr int kPositionList = 6014;
  ASSERT_NO_FATAL_FAILURE(Start());
  sim::SimBroker &broker = link_.Broker();
  TManualOrder &manual = *manual_;
  int32_t lots = 3;
  for (const bool beforeThePositions : {true, false}) {
    SCOPED_TRACE(beforeThePositions ? "made before the positions answered" : "made after the positions answered");
    const int32_t orders = data_.orders.GetCount(), trades = data_.trades.GetCount();
    ASSERT_EQ(manual.PlaceManualOrder(false, '1', 0), 1);
    ASSERT_TRUE(Until([&] { return data_.orders.GetCount() == orders + 1; }));
    const int ref = NewestRef();
    ASSERT_TRUE(broker.LoadScript("holdfills on"));
    broker.Hold(kPositionList);
    AskLists();
    // The orders and trades were answered; the positions wait at the broker.
    ASSERT_TRUE(Until([&] { return broker.WaitHeld(1, 0); }));
    if (beforeThePositions) ASSERT_TRUE(broker.FillOrder(ref, 1));
    broker.Release(kPositionList);
    ASSERT_TRUE(Until([&] { return dispatch_->refreshTag == 0 && data_.positions.GetCount() > 0; }));
    if (!beforeThePositions) ASSERT_TRUE(broker.FillOrder(ref, 1));
    ASSERT_TRUE(broker.LoadScript("holdfills off"));
    --lots;
    ASSERT_TRUE(Until([&] {
      const CKivoOrderField *o = dispatch_->book.OrderByRef(std::to_string(ref).c_str());
      return o && o->OrderStatus[1] == '0' && data_.trades.GetCount() == trades + 1 && dispatch_->refreshTag == 0;
    }));
    EXPECT_EQ(Held(), lots);
    // The broker's own lists say the same.
    AskLists();
    ASSERT_TRUE(Until([&] { return dispatch_->refreshTag == 0 && data_.positions.GetCount() > 0; }));
    EXPECT_EQ(Held(), lots);
  }
}

// A refresh the trader asks whose order, trade or position list fails on
// its way keeps what the lists showed: the orders with the close that
// freezes a lot, the trades and the positions stay, and a lot bought
// afterwards counts on top of the broker's lots. The control: the lists
// come.
TEST_F(FillRaceSimTest, ARefreshWhoseListFailsKeepsTheListsAndThePositions) {
  ASSERT_NO_FATAL_FAILURE(Start());
  sim::SimBroker &broker = link_.Broker();
  const auto refresh = [&] {
    AskLists();
    return Until([&] { return dispatch_->refreshTag == 0; });
  };
  ASSERT_EQ(manual_->PlaceManualOrder(false, '1', 0), 1);
  ASSERT_TRUE(Until([&] { return data_.positions.GetData()[0].Frozen == 1; }));
  const struct {
    const char *name;
    int failing;  // the request that fails after the refresh was asked
  } cases[] = {
      {"the order list fails", 1},
      {"the trade list fails", 2},
      {"the position list fails", 3},
      {"the lists come", 0},
  };
  int32_t lots = 3;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t orders = data_.orders.GetCount(), trades = data_.trades.GetCount();
    boxes_.Clear();
    if (c.failing) broker.FailRequest(c.failing, sim::kErrLinkFailed);
    ASSERT_TRUE(refresh());
    EXPECT_EQ(boxes_.Count(), c.failing ? 1u : 0u);
    EXPECT_EQ(Held(), lots);
    ASSERT_GT(data_.positions.GetCount(), 0);
    EXPECT_EQ(data_.positions.GetData()[0].Frozen, 1);
    EXPECT_EQ(data_.orders.GetCount(), orders);
    EXPECT_EQ(dispatch_->book.lists.orderRows.rows.size(), size_t(orders));
    EXPECT_EQ(data_.trades.GetCount(), trades);
    EXPECT_EQ(dispatch_->book.lists.tradeRows.rows.size(), size_t(trades));
    // A lot bought and filled afterwards.
    panel_->Active().price = "69000";
    ASSERT_EQ(manual_->PlaceManualOrder(true, '0', 0), 1);
    ASSERT_TRUE(Until([&] { return data_.orders.GetCount() == orders + 1; }));
    ASSERT_TRUE(broker.FillOrder(NewestRef(), 1));
    ++lots;
    EXPECT_TRUE(Until([&] { return data_.trades.GetCount() == trades + 1 && Held() == lots; })) << Held();
  }
  // The broker's own lists say the same.
  ASSERT_TRUE(refresh());
  EXPECT_EQ(Held(), lots);
}

}  // namespace
}  // namespace trading_test

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/beep.h"
#include "platform/profile.h"
#include "tests/trading/orderdesk_fixture.h"
#include "trading/orderbook.h"
#include "trading/stoporders.h"

namespace trading_test {
namespace {

using OrderBookTest = OrderDeskTest;

TEST(OrderTexts, StateTextAndCancellableFollowBothStateBytes) {
  struct Case {
    char order, request;
    int traded;
    const char *text;
    bool cancellable;
  } cases[] = {
      {'1', '1', 1, "部分成交，申请撤单", false}, {'1', '3', 1, "部分成交", true},
      {'2', '0', 1, "部分成交 (NQ)", true},       {'3', '0', 0, "正在申报", true},
      {'3', '1', 0, "未成交，申请撤单", false},   {'3', '3', 0, "已申报，未成交", true},
      {'3', '4', 0, "未成交 (Q)", true},          {'4', '4', 0, "拒绝申报", false},
      {'4', '3', 0, "未成交 (NQ)", true},         {'0', '3', 5, "已成交", false},
      {'5', '3', 2, "部分成交，已撤单", false},   {'5', '3', 0, "未成交，已撤单", false},
      {'a', '0', 0, "正在申报", true},            {'p', '0', 0, "等待申报", true},
      {'x', '0', 0, "未知", true},
  };
  for (const Case &c : cases) {
    CKivoOrderField o{};
    o.OrderStatus[0] = c.request;
    o.OrderStatus[1] = c.order;
    o.VolumeTraded = c.traded;
    char text[32];
    EXPECT_STREQ(OrderStatusText(o, text), c.text) << c.order << c.request;
    EXPECT_EQ(IsOrderCancellable(o), c.cancellable) << c.order << c.request;
  }
}

TEST(OrderTexts, CopyRuleKeepsEmptyTextsAndMarketPrices) {
  CKivoOrderField dst{}, src{};
  strcpy(dst.StatusMsg, "old");
  strcpy(dst.InsertTime, "09:00:00");
  dst.LimitPrice = 3500;
  dst.PriceType = '2';
  dst.VolumeRemain = 7;
  src.Reserved164 = 99;
  // A limit price of 0 is no price: kind and price stay.
  src.PriceType = '2';
  CopyOrderFields(dst, src, false);
  EXPECT_EQ(dst.LimitPrice, 3500);
  EXPECT_EQ(dst.PriceType, '2');
  EXPECT_STREQ(dst.StatusMsg, "old");
  EXPECT_STREQ(dst.InsertTime, "09:00:00");
  EXPECT_EQ(dst.VolumeRemain, 0);
  EXPECT_EQ(dst.Reserved164, 0);  // only a new record takes it
  // A market order's 0 is copied with its kind.
  src.PriceType = '1';
  CopyOrderFields(dst, src, true);
  EXPECT_EQ(dst.LimitPrice, 0);
  EXPECT_EQ(dst.PriceType, '1');
  EXPECT_EQ(dst.Reserved164, 99);
  EXPECT_EQ(OrderPriceText(dst.PriceType, dst.LimitPrice), "市价");
}

TEST_F(OrderBookTest, NewOrderGetsTickOnlyWhenQueuedAndAMarketKindForPriceZero) {
  clock_.Advance(1234);
  CKivoOrderField o = Order("1", "CU2405", '0', '0', 5, 0, '3', '0', 0);
  PushOrder(o);
  ASSERT_EQ(desk_.orders.GetCount(), 1);
  const CKivoOrderField &stored = desk_.orders.GetData()[0];
  EXPECT_NE(stored.Reserved164, 0);
  EXPECT_EQ(stored.PriceType, '1');
  EXPECT_EQ(dispatch_.book.lists.orderRows.rows.size(), 1u);
  EXPECT_EQ(dispatch_.book.lists.orderRows.rows[0].items[3], "市价");
  // Any update clears the tick.
  o.OrderStatus[0] = '3';
  PushOrder(o);
  EXPECT_EQ(desk_.orders.GetData()[0].Reserved164, 0);
  EXPECT_EQ(Broker.live.size(), 0u);
}

TEST_F(OrderBookTest, AnOlderStateNeverMovesAnOrderBack) {
  PushOrder(Order("7", "CU2405", '0', '0', 5, 5, '0'));
  PushOrder(Order("7", "CU2405", '0', '0', 5, 3, '1'));
  ASSERT_EQ(desk_.orders.GetCount(), 1);
  EXPECT_EQ(desk_.orders.GetData()[0].OrderStatus[1], '0');
  EXPECT_EQ(desk_.orders.GetData()[0].VolumeTraded, 5);
}

// An order's return heard while the order list comes, and the list naming
// the same order: the array holds it once, in the newer of the two states.
// Another order of the list is added beside it (the control).
TEST_F(OrderBookTest, AnOrderReturnHeardWhileTheOrderListComesIsHeldOnce) {
  trading_.pageState = kPageTrading;
  struct Case {
    const char *name;
    int pushedTraded;
    char pushedState;
    int listedTraded;
    char listedState;
  } cases[] = {
      {"the list's state newer", 0, '3', 2, '0'},
      {"the return's state newer", 2, '0', 0, '3'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const CKivoOrderField pushed = Order("1005", "CU2405", '1', '1', 2, c.pushedTraded, c.pushedState);
    const CKivoOrderField listed = Order("1005", "CU2405", '1', '1', 2, c.listedTraded, c.listedState);
    const CKivoOrderField other = Order("1006", "CU2405", '1', '1', 2, 0, '3');
    Broker.answers["QueryOrder 0"] = [&] {
      Broker.Post(tb::TN_ORDER_RETURN, LPARAM(Broker.Block(&pushed, sizeof pushed)));
      Broker.Post(tb::TN_ORDERS, LPARAM(Broker.Block(&listed, sizeof listed)));
      Broker.Post(tb::TN_ORDERS, LPARAM(Broker.Block(&other, sizeof other)));
      Broker.Post(tb::TN_ORDERS, 0);
    };
    Broker.answers["QueryTrade 0"] = [] { Broker.Post(tb::TN_TRADES, 0); };
    Broker.answers["QueryInvestorPosition 0"] = [] { Broker.Post(tb::TN_POSITIONS, 0); };
    dispatch_.lastQueryTick = 0;
    dispatch_.XPButton4Click(true);
    Pump();
    ASSERT_EQ(desk_.orders.GetCount(), 2);
    const CKivoOrderField *o = dispatch_.book.OrderByRef("1005");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->VolumeTraded, 2);
    EXPECT_EQ(o->OrderStatus[1], '0');
    EXPECT_EQ(dispatch_.book.lists.orderRows.rows.size(), 2u);
  }
}

// The broker's push thread and the request worker post on their own: a
// resting order's pushed state, with the exchange's number, may come before
// the insert's answer, which has none. A cancel needs the number.
TEST_F(OrderBookTest, TheInsertAnswerAfterAPushedStateKeepsTheExchangesNumber) {
  PushOrder(Order("8", "CU2405", '1', '1', 2, 0, '3'));
  CKivoOrderField answer = Order("8", "CU2405", '1', '1', 2, 0, '3', '0');
  answer.CancelText120[0] = 0;
  PushOrder(answer);
  ASSERT_EQ(desk_.orders.GetCount(), 1);
  EXPECT_STREQ(desk_.orders.GetData()[0].CancelText120, "  1234");
}

TEST_F(OrderBookTest, FillReturnCountsEachFillOnceAndMakesATrade) {
  struct Case {
    int traded, open, fill;
    bool known;
    int expected;
  } cases[] = {
      {1, 2, 2, true, 3},   // R = F
      {1, 1, 2, true, 4},   // R > F
      {3, 2, 2, true, 3},   // R < F: counted already
      {1, -9, 2, true, 5},  // a broken open volume stays inside the order
      {0, 0, 2, false, 0},  // unknown order: stored with volume 0
  };
  for (const Case &c : cases) {
    desk_.orders.RemoveAll();
    desk_.trades.RemoveAll();
    dispatch_.book.InvalidateIndex();
    if (c.known) PushOrder(Order("9", "M2401", '0', '0', 5, c.traded, '1'));
    CKivoOrderField fill = Order("9", "M2401", '0', '0', 0, c.fill, '1', '3', 3501);
    fill.VolumeRemain = c.open;
    PushOrder(fill);
    ASSERT_EQ(desk_.orders.GetCount(), 1);
    EXPECT_EQ(desk_.orders.GetData()[0].VolumeTraded, c.known ? c.expected : c.fill) << c.open;
    ASSERT_EQ(desk_.trades.GetCount(), 1);
    EXPECT_EQ(desk_.trades.GetData()[0].Volume, c.fill);
    EXPECT_EQ(desk_.trades.GetData()[0].Price, 3501);
  }
  EXPECT_EQ(Broker.live.size(), 0u);
}

TEST_F(OrderBookTest, CancellableFilterDropsAFilledRowButKeepsTheOrder) {
  dispatch_.book.lists.cancellableOnly = true;
  PushOrder(Order("3", "CU2405", '1', '1', 2, 0, '3'));
  ASSERT_EQ(dispatch_.book.lists.orderRows.rows.size(), 1u);
  PushOrder(Order("3", "CU2405", '1', '1', 2, 2, '0'));
  EXPECT_TRUE(dispatch_.book.lists.orderRows.rows.empty());
  EXPECT_EQ(desk_.orders.GetCount(), 1);
}

TEST_F(OrderBookTest, InsertTimeIsKeptPerReferenceAndReadBack) {
  PushOrder(Order(" 12", "CU2405", '0', '0', 1, 0, '3'));
  char value[16] = {};
  GetPrivateProfileStringA("Insert", "12", "", value, sizeof value, dispatch_.book.InsertTimeFile().c_str());
  EXPECT_STREQ(value, "09:30:00");
  CKivoOrderField later = Order(" 12", "CU2405", '0', '0', 1, 0, '3');
  later.InsertTime[0] = 0;
  desk_.orders.RemoveAll();
  PushOrder(later);
  EXPECT_STREQ(desk_.orders.GetData()[0].InsertTime, "09:30:00");
}

TEST_F(OrderBookTest, TradeListByOrderMergesFillsAtTheirAveragePrice) {
  dispatch_.book.lists.tradeMode = TTradeListMode::ByOrder;
  PushTrade(Trade("5", "M2401", '0', '0', 1, 3500, "10:00:01"));
  PushTrade(Trade("5", "M2401", '0', '0', 1, 3502, "10:00:02"));
  ASSERT_EQ(dispatch_.book.lists.tradeRows.rows.size(), 1u);
  const TListRow &row = dispatch_.book.lists.tradeRows.rows[0];
  EXPECT_EQ(row.items[4], "2");
  EXPECT_EQ(row.items[3], "3501");
  EXPECT_EQ(row.caption, "10:00:02");
  EXPECT_EQ(desk_.trades.GetCount(), 2);
}

// The night session opens the trading day: with the night rule on, the
// day's list puts its trades first, a pushed night trade joins them in
// time order, and the list shows the newest (last) on top.
TEST_F(OrderBookTest, NightSessionTradesSortBeforeTheDaysOwn) {
  struct Case {
    const char *resort;
    std::vector<std::string> sorted;
  } cases[] = {
      {"1", {"21:05:00", "22:00:00", "23:10:00", "09:30:00", "10:00:00"}},
      {"0", {"09:30:00", "10:00:00", "21:05:00", "22:00:00", "23:10:00"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.resort);
    WritePrivateProfileStringA("Option", "ResortTrade", c.resort, "..\\cfg\\NightTrade.ini");
    TOrderBook &book = dispatch_.book;
    desk_.trades.RemoveAll();
    int number = 0;
    for (const char *time : {"09:30:00", "23:10:00", "21:05:00", "10:00:00"})
      book.TradeListRecord(Trade(std::to_string(++number).c_str(), "M2401", '0', '0', 1, 3500, time));
    book.TradeListEnd(false);
    PushTrade(Trade("9", "M2401", '0', '0', 1, 3500, "22:00:00"));
    std::vector<std::string> order;
    for (int32_t i = 0; i < desk_.trades.GetCount(); ++i) order.emplace_back(desk_.trades.GetData()[i].TradeTime, 8);
    EXPECT_EQ(order, c.sorted);
    book.RebuildTradeRows();
    ASSERT_EQ(book.lists.tradeRows.rows.size(), c.sorted.size());
    EXPECT_EQ(book.lists.tradeRows.rows.front().caption, c.sorted.back());
  }
}

TEST_F(OrderBookTest, TradePlaysTheDealSoundAndClearsPanelFunds) {
  std::vector<std::string> played;
  const auto previous = platform::SetSoundHandler([&](const platform::SoundCall &call) {
    played.push_back(call.path);
    EXPECT_TRUE(call.async);
  });
  WriteProgramFile("成交.wav", "RIFF");
  desk_.options.PlayDealSound = true;
  dispatch_.panel.edit6 = "funds";
  PushTrade(Trade("5", "M2401", '0', '0', 1, 3500));
  platform::SetSoundHandler(previous);
  EXPECT_EQ(played, std::vector<std::string>{".\\成交.wav"});
  EXPECT_EQ(dispatch_.panel.edit6, "");
}

TEST_F(OrderBookTest, InsertErrorIsCutAtTheServerPartAndHelpsWithCloses) {
  Notify(6 | tb::TN_TEXT_FLAG, LPARAM(Broker.TextBlock("超过可平仓数量Server message: 123")));
  ASSERT_EQ(boxes_.Count(), 1u);
  const auto call = boxes_.Calls()[0];
  EXPECT_EQ(call.text, std::string("超过可平仓数量") + kCloseHelpText);
  EXPECT_EQ(call.caption, "错误");
  EXPECT_EQ(LogRecords().back(), "3012|1|||超过可平仓数量");
  EXPECT_EQ(Broker.live.size(), 0u);
}

TEST_F(OrderBookTest, CancelErrorLogsAndShowsTheTextAfterTheReference) {
  char block[tb::kResultBlockSize] = {};
  strcpy(block, "42");
  strcpy(block + tb::kActionErrorTextOffset, "撤单被拒绝");
  Notify(tb::TN_ORDER_ACTION_RESULT | tb::TN_TEXT_FLAG, LPARAM(Broker.Block(block, sizeof block)));
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, "撤单被拒绝");
  EXPECT_EQ(LogRecords().back(), "3014|1||撤单被拒绝");
}

// An order whose answer was lost makes the desk ask its lists again, and the
// order's fill return races them: it may come before the lists, between
// them, or after lists that count the fill already. The fill closes its lot
// once whichever comes first, and the stop kept on the rest stays. A fill
// the lists do not hold is new and closes a lot with its stop. A close the
// broker made after its trade list and before its position list, heard
// after both, is counted by the positions already: the trade list asked
// after them names it, the positions are asked again and the fill changes
// nothing more. Made after the positions answered (the control), the same
// fill closes its lot.
TEST_F(OrderBookTest, AFillRacingTheRefreshedListsChangesThePositionOnce) {
  std::filesystem::create_directories(box_.Path("user/880001/stoporder"));
  TDeskStopStore store(desk_);
  desk_.stopStore = &store;
  trading_.pageState = kPageTrading;
  // The broker after the fill: close 1002 filled as trade T9, one lot of two left.
  CKivoOrderField filled = Order("1002", "M2401", '1', '1', 1, 1, '0', '3', 3490);
  strcpy(filled.CancelText120, "L1002");
  TB_TRADE trade = Trade("1002", "M2401", '1', '1', 1, 3490);
  strcpy(trade.Text21, "T9");
  strcpy(trade.Text43, "L1002");
  // A later close, 1003 filled as trade T10.
  TB_TRADE later = Trade("1003", "M2401", '1', '1', 1, 3490);
  strcpy(later.Text21, "T10");
  strcpy(later.Text43, "1003");
  TB_POSITION held{};
  strcpy(held.InstrumentID, "M2401");
  held.PosiDirection = '2';
  held.HedgeFlag = '1';
  held.OpenAmount = held.HoldingAmount = 3500;
  const auto fillOf = [](const char *ref, const char *number) {
    CKivoOrderField f = Order(ref, "M2401", '1', '1', 0, 1, '0', '3', 3490);
    strcpy(f.CancelText120, ref);
    strcpy(f.FillText, number);
    return f;
  };
  enum When { Before, AmongTheTrades, AmongThePositions, AfterThePositions, After };
  struct Case {
    When when;
    const char *ref, *number;
    int volume, stops, trades;
    // The lots the desk held before; the broker's position in its first
    // answer and in later ones; whether its later trade lists name T10.
    int lots = 2, listed = 1, listedLater = 1;
    bool namedLater = false;
  } cases[] = {
      {Before, "1002", "T9", 1, 1, 1},
      {AmongTheTrades, "1002", "T9", 1, 1, 1},
      {AmongThePositions, "1002", "T9", 1, 1, 1},
      {After, "1002", "T9", 1, 1, 1},
      // A fill the lists do not hold: the last lot goes, and its stop.
      {After, "1003", "T10", 0, 0, 2},
      // Three lots: T10 made before the positions answered, they count it.
      {AfterThePositions, "1003", "T10", 1, 1, 2, 3, 1, 1, true},
      // T10 made after they answered: it closes its lot.
      {AfterThePositions, "1003", "T10", 1, 1, 2, 3, 2, 1, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.when) + c.number + " listed " + std::to_string(c.listed));
    const CKivoOrderField fill = fillOf(c.ref, c.number);
    const auto post = [&](When when) {
      if (c.when == when) Broker.Post(tb::TN_ORDER_RETURN, LPARAM(Broker.Block(&fill, sizeof fill)));
    };
    int tradeLists = 0, positionLists = 0;
    Broker.answers["QueryOrder 0"] = [&] {
      Broker.Post(tb::TN_ORDERS, LPARAM(Broker.Block(&filled, sizeof filled)));
      Broker.Post(tb::TN_ORDERS, 0);
    };
    Broker.answers["QueryTrade 0"] = [&] {
      if (tradeLists++ == 0) post(AmongTheTrades);
      Broker.Post(tb::TN_TRADES, LPARAM(Broker.Block(&trade, sizeof trade)));
      if (tradeLists > 1 && c.namedLater) Broker.Post(tb::TN_TRADES, LPARAM(Broker.Block(&later, sizeof later)));
      Broker.Post(tb::TN_TRADES, 0);
    };
    Broker.answers["QueryInvestorPosition 0"] = [&] {
      const bool first = positionLists++ == 0;
      if (first) post(AmongThePositions);
      held.Volume = first ? c.listed : c.listedLater;
      Broker.Post(tb::TN_POSITIONS, LPARAM(Broker.Block(&held, sizeof held)));
      Broker.Post(tb::TN_POSITIONS, 0);
      if (first) post(AfterThePositions);
    };
    // Lots held with a one-lot stop; the terminal never heard of the fill.
    DropPositions(desk_);
    desk_.orders.RemoveAll();
    desk_.trades.RemoveAll();
    dispatch_.book.InvalidateIndex();
    desk_.positions.Add(Position("M2401", '2', c.lots, 3500));
    InvestorPosition_Lite &before = desk_.positions.GetData()[0];
    ASSERT_TRUE(store.AddStop(before, 1, 3470, 0, 0, 0, 0));
    store.SaveStopOrders(&before, false);

    if (c.when == Before) PushOrder(fill);
    dispatch_.lastQueryTick = 0;  // as after a lost answer: asked at once
    dispatch_.XPButton4Click(true);
    Pump();
    if (c.when == After) PushOrder(fill);

    int volume = 0, stops = 0;
    for (int32_t i = 0; i < desk_.positions.GetCount(); ++i) {
      const InvestorPosition_Lite &p = desk_.positions.GetData()[i];
      volume += p.Volume;
      stops = store.StopCount(p);
    }
    EXPECT_EQ(volume, c.volume);
    EXPECT_EQ(stops, c.stops);
    EXPECT_EQ(desk_.trades.GetCount(), c.trades);
    EXPECT_EQ(dispatch_.book.lists.tradeRows.rows.size(), size_t(c.trades));
    EXPECT_EQ(dispatch_.refreshTag, 0);
  }
  DropPositions(desk_);
  EXPECT_EQ(Broker.live.size(), 0u);
}

}  // namespace
}  // namespace trading_test

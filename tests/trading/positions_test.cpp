/*
 * Runs the position book against the order desk of the fixture: a test seeds positions or fills,
 * hands the book broker records, trades or order returns, then reads back the stored positions and
 * the text of the list rows. The desk's position and trade lists are the state shared by test and
 * book, so cases run in a loop clear what the previous case left. Tests that seed a position by
 * hand and then watch its row call FillPositionList before the first event.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "market/rights.h"
#include "platform/profile.h"
#include "tests/trading/orderdesk_fixture.h"
#include "trading/positions.h"

namespace trading_test {
namespace {

class PositionsTest : public OrderDeskTest {
 protected:
  // The amount fields take a price per lot, not a sum of money: the split test passes 3504 for
  // five lots and gets averages near it. The codes used have at most six characters, so copying
  // seven bytes includes the terminator.
  TB_POSITION Block(const char *code, char direction, int volume, double open) {
    TB_POSITION b{};
    strncpy(b.InstrumentID, code, 7);
    b.PosiDirection = direction;
    b.HedgeFlag = '1';
    b.Volume = volume;
    b.OpenAmount = b.HoldingAmount = open;
    return b;
  }
  // Puts the fill straight into the desk's trade list, so the position list stays as it was.
  // PushTrade, in contrast, also moves the position.
  void AddTrade(const char *code, char direction, char offset, int volume, double price) {
    desk_.trades.Add(Trade_Lite(Trade("1", code, direction, offset, volume, price)));
  }
  TPositionBook &book() { return dispatch_.positionBook; }
};

TEST_F(PositionsTest, CloseTodayExchangeSplitsTheListedPosition) {
  struct Case {
    int todayVolume;
    int records;
  } cases[] = {{2, 2}, {5, 1}, {0, 1}};
  for (const Case &c : cases) {
    desk_.positions.RemoveAll();
    desk_.trades.RemoveAll();
    if (c.todayVolume) AddTrade("CU2405", '0', '0', c.todayVolume, 3510);
    // The listed price is the mean over all five lots: (3 * 3500 + 2 * 3510) / 5 = 3504. When all
    // five were opened today it is simply the fill price, 3510.
    const double open = c.todayVolume == 5 ? 3510 : 3504;
    EXPECT_GE(book().PositionListRecord(Block("CU2405", '2', 5, open), 120), 1);
    ASSERT_EQ(desk_.positions.GetCount(), c.records) << c.todayVolume;
    const InvestorPosition_Lite *p = desk_.positions.GetData();
    if (c.todayVolume == 2) {
      // Attribute 1 marks the older lots and 2 today's. Taking today's fills out of the listing
      // leaves 5 - 2 = 3 lots at (5 * 3504 - 2 * 3510) / 3 = 3500.
      EXPECT_EQ(p[0].Attribute, 1);
      EXPECT_EQ(p[0].Volume, 3);
      EXPECT_DOUBLE_EQ(p[0].OpenAverage, 3500);
      EXPECT_EQ(p[1].Attribute, 2);
      EXPECT_EQ(p[1].Volume, 2);
      EXPECT_DOUBLE_EQ(p[1].HoldingAverage, 3510);
    } else {
      EXPECT_EQ(p[0].Attribute, c.todayVolume == 5 ? 2 : 1);
      EXPECT_EQ(p[0].Volume, 5);
    }
  }
}

TEST_F(PositionsTest, SinglePositionAnswerOnlyRepairsAMatchingTotal) {
  desk_.positions.Add(Position("M2401", '2', 5, 3500));
  book().FillPositionList();
  // Four lots against the five held: the answer doesn't describe this position, so its 3600 must
  // not replace 3500.
  TB_POSITION answer = Block("M2401", '2', 4, 3600);
  book().UpdatePositionPrices(answer, 120);
  EXPECT_DOUBLE_EQ(desk_.positions.GetData()[0].OpenAverage, 3500);
  answer.Volume = 5;
  // Set by hand, so that the 0 read below proves that the matching answer cleared it.
  desk_.positions.GetData()[0].Refresh = 1;
  book().UpdatePositionPrices(answer, 120);
  EXPECT_DOUBLE_EQ(desk_.positions.GetData()[0].OpenAverage, 3600);
  EXPECT_EQ(desk_.positions.GetData()[0].Refresh, 0);
  EXPECT_EQ(book().rows.rows[0].items[kPosOpenAverage], "3600.00");  // the contract quotes two decimals
}

TEST_F(PositionsTest, ProfitColumnsBySideAndWithoutAMultiple) {
  SetQuote(0, 3490, 3491, 3490);
  desk_.positions.Add(Position("M2401", '3', 2, 3500));
  desk_.positions.Add(Position("M2401", '2', 2, 3500));
  TListRow shortRow = book().PositionRow(0), longRow = book().PositionRow(1);
  // Both sides are marked at 3490 with a multiple of 10: the short gains (3500 - 3490) * 2 * 10 =
  // 200 and the long loses as much.
  EXPECT_EQ(shortRow.items[kPosFloatProfit], "200");
  EXPECT_EQ(longRow.items[kPosFloatProfit], "-200");
  // Without a multiple no amount can be worked out, and the cells stay blank instead of showing a
  // misleading 0. The contract is the desk's own, so the next PositionRow sees the change.
  desk_.FindContract("M2401")->VolumeMultiple = 0;
  EXPECT_EQ(book().PositionRow(0).items[kPosFloatProfit], "");
  EXPECT_EQ(book().PositionRow(0).items[kPosHoldingProfit], "");
}

// Three lots bought at different prices: the broker hands their average
// back with three decimals after a new login. Marked at one price, the
// lots show the same profit from the fills as from the broker's position.
TEST_F(PositionsTest, FloatingProfitIsTheSameFromTheFillsAndFromTheBrokersAverage) {
  // For CU2405 the fills lose 40 + 0 + 0 points, times 5 = -200; the broker's average gives
  // -13.333 * 3 * 5 = -199.995. For SR405 it is -10 against -9.99, so the shown text has to be
  // rounded, not cut.
  const struct {
    const char *code;
    int stock;
    double prices[3], brokerAverage, last;
    const char *profit;
  } cases[] = {{"CU2405", 1, {77800, 77760, 77760}, 77773.333, 77760, "-200"},
               {"M2401", 0, {3500, 3496, 3496}, 3497.333, 3496, "-40"},
               {"SR405", 2, {6410.2, 6410.4, 6410.4}, 6410.333, 6410, "-10"}};
  for (const auto &c : cases) {
    DropPositions(desk_);
    desk_.trades.RemoveAll();
    SetQuote(c.stock, c.last, c.last, c.last);
    for (double price : c.prices) PushTrade(Trade("1", c.code, '0', '0', 1, price));
    ASSERT_EQ(book().rows.rows.size(), 1u) << c.code;
    EXPECT_EQ(book().rows.rows[0].items[kPosFloatProfit], c.profit) << c.code << " from the fills";
    // The next day: the broker's position, the fills gone.
    DropPositions(desk_);
    // With the fills still listed, the broker's lots could be taken for today's and split; without
    // them one record is expected, also on the close-today exchange.
    desk_.trades.RemoveAll();
    ASSERT_EQ(book().PositionListRecord(Block(c.code, '2', 3, c.brokerAverage), 120), 1) << c.code;
    const TListRow row = book().PositionRow(0);
    EXPECT_EQ(row.items[kPosFloatProfit], c.profit) << c.code << " from the broker";
    EXPECT_EQ(row.items[kPosHoldingProfit], c.profit) << c.code << " from the broker";
  }
}

// Averages show the contract's decimals (sugar quotes one) when they lie on
// them, and three places when lots of different prices make them fall
// between.
TEST_F(PositionsTest, AveragesPrintWithTheContractsDecimals) {
  const struct {
    double average;
    const char *shown;
  } cases[] = {{6410, "6410.0"}, {6410.2, "6410.2"}, {(6410.2 + 6410.4 * 2) / 3, "6410.333"}};
  for (const auto &c : cases) {
    desk_.positions.RemoveAll();
    desk_.positions.Add(Position("SR405", '2', 3, c.average));
    const TListRow row = book().PositionRow(0);
    EXPECT_EQ(row.items[kPosOpenAverage], c.shown);
    EXPECT_EQ(row.items[kPosHoldingAverage], c.shown);
  }
}

TEST_F(PositionsTest, TodayOpenPartConsumesTheOldestOpeningsFirst) {
  AddTrade("M2401", '0', '0', 2, 3500);
  AddTrade("M2401", '0', '0', 3, 3510);
  AddTrade("M2401", '1', '3', 3, 3520);
  struct Case {
    // Mode 1 lets the close eat the oldest fills: 2 at 3500 and 1 at 3510 go, 2 at 3510 remain.
    // Mode 0 ignores the close and takes the newest lots up to the volume asked: 4 give (3 * 3510
    // + 3500) / 4 = 3507.5, and 9 are capped at the 5 opened, at 3506.
    int mode, volume, expectVolume;
    double expectPrice;
  } cases[] = {{1, 0, 2, 3510}, {0, 4, 4, 3507.5}, {0, 1, 1, 3510}, {0, 9, 5, 3506}};
  for (const Case &c : cases) {
    const TTodayPart part = book().TodayOpenPart("M2401", '2', '1', c.mode, c.volume);
    EXPECT_EQ(part.volume, c.expectVolume) << c.mode << c.volume;
    EXPECT_DOUBLE_EQ(part.price, c.expectPrice) << c.mode << c.volume;
  }
  EXPECT_EQ(book().TodayOpenPart("M2401", '3', '1', 0, 1).volume, 0);
}

TEST_F(PositionsTest, OpeningTradeAveragesAndAFullCloseRemoves) {
  desk_.positions.Add(Position("M2401", '2', 2, 3500));
  book().FillPositionList();
  PushTrade(Trade("11", "M2401", '0', '0', 1, 3503));
  ASSERT_EQ(desk_.positions.GetCount(), 1);
  EXPECT_EQ(desk_.positions.GetData()[0].Volume, 3);
  // (2 * 3500 + 3503) / 3 = 3501.
  EXPECT_DOUBLE_EQ(desk_.positions.GetData()[0].OpenAverage, 3501);
  EXPECT_EQ(book().rows.rows[0].items[kPosVolume], "3");
  // Removing a position refills the whole list, exactly once, where a changed one only needs its
  // row updated.
  const int fills = book().listFills;
  PushTrade(Trade("12", "M2401", '1', '1', 3, 3510));
  EXPECT_EQ(desk_.positions.GetCount(), 0);
  EXPECT_EQ(book().listFills, fills + 1);
  EXPECT_TRUE(book().rows.rows.empty());
}

TEST_F(PositionsTest, ConditionOrderTradeGetsItsScriptStops) {
  // The key is the order number that the trade below carries; the value holds stop price, trailing
  // distance and profit price in that order.
  WritePrivateProfileStringA("Order", "123", "3480.000,0.000,3550.000", book().ScriptOrderFile().c_str());
  NoteDayFilesChanged();
  PushTrade(Trade("123", "M2401", '0', '0', 2, 3500));
  ASSERT_EQ(desk_.positions.GetCount(), 1);
  InvestorPosition_Lite &p = desk_.positions.GetData()[0];
  ASSERT_EQ(stops_.StopCount(p), 1);
  EXPECT_DOUBLE_EQ(p.Stops->First->StopPrice, 3480);
  EXPECT_DOUBLE_EQ(p.Stops->First->Trailing, 0);
  EXPECT_DOUBLE_EQ(p.Stops->First->ProfitPrice, 3550);
  EXPECT_EQ(LogRecords().back(), "3009|0|条件单");
  // A fresh holder's entries are saved at once.
  ASSERT_FALSE(stops_.saves.empty());
  EXPECT_TRUE(stops_.saves.back().log);
}

TEST_F(PositionsTest, AutomaticStopsNeedTheRightAndFollowTheTicks) {
  CContractInfo *c = desk_.FindContract("SR405");
  c->BuyLoss = 10, c->BuyTrailing = 5;
  PushTrade(Trade("1", "SR405", '0', '0', 1, 3500));
  EXPECT_EQ(stops_.StopCount(desk_.positions.GetData()[0]), 0);  // no right
  // The rights table is global, so the right is granted for this one trade and withdrawn at once,
  // before a failing check can leave it set for later tests.
  UserRights[kFeatureOrderByte] = kRightStopOrders;
  PushTrade(Trade("2", "SR405", '0', '0', 1, 3500));
  UserRights[kFeatureOrderByte] = 0;
  InvestorPosition_Lite &p = desk_.positions.GetData()[0];
  ASSERT_EQ(stops_.StopCount(p), 1);
  // Distances are counted in ticks of 0.2: 10 ticks below 3500 is 3498, and 5 ticks of trailing
  // are 1.0.
  EXPECT_NEAR(p.Stops->First->StopPrice, 3498, 1e-9);
  EXPECT_NEAR(p.Stops->First->Trailing, 1.0, 1e-9);
  EXPECT_EQ(p.Stops->First->ProfitPrice, 0);
}

TEST_F(PositionsTest, RestingCloseFreezesItsOpenPartAndItsCancelFreesIt) {
  desk_.positions.Add(Position("M2401", '2', 6, 3500));
  book().FillPositionList();
  PushTrade(Trade("20", "M2401", '1', '1', 1, 3500));
  // Three lots ordered and one traded leave two resting. The trade has already cut the position
  // from 6 to 5, so 5 - 2 = 3 are available.
  PushOrder(Order("20", "M2401", '1', '1', 3, 1, '1'));
  EXPECT_EQ(desk_.positions.GetData()[0].Frozen, 2);
  EXPECT_EQ(book().rows.rows[0].items[kPosAvailable], "3");
  PushOrder(Order("20", "M2401", '1', '1', 3, 1, '5'));
  EXPECT_EQ(desk_.positions.GetData()[0].Frozen, 0);
  book().RecountFrozenVolumes();
  EXPECT_EQ(desk_.positions.GetData()[0].Frozen, 0);
  // Codes compare without regard to case, in both recounts.
  PushOrder(Order("21", "m2401", '1', '1', 4, 0, '3'));
  EXPECT_EQ(desk_.positions.GetData()[0].Frozen, 4);
  // Wiped by hand, so that only the full recount can bring the 4 back.
  desk_.positions.GetData()[0].Frozen = 0;
  book().RecountFrozenVolumes();
  EXPECT_EQ(desk_.positions.GetData()[0].Frozen, 4);
}

// A return saying a close traded before its trade is heard: the lots
// it traded stay held, also once it is cancelled, until the trade moves
// the position.
TEST_F(PositionsTest, ACloseTradedHoldsItsLotsUntilItsTradeIsHeard) {
  desk_.positions.Add(Position("M2401", '2', 6, 3500));
  book().FillPositionList();
  // The return reports one lot traded while the position still shows 6, so that lot is held with
  // the two resting ones: 3 frozen. The cancel frees only the two.
  PushOrder(Order("20", "M2401", '1', '1', 3, 1, '1'));
  EXPECT_EQ(desk_.positions.GetData()[0].Frozen, 3);
  PushOrder(Order("20", "M2401", '1', '1', 3, 1, '5'));
  EXPECT_EQ(desk_.positions.GetData()[0].Frozen, 1);
  book().RecountFrozenVolumes();
  EXPECT_EQ(desk_.positions.GetData()[0].Frozen, 1);
  // The trade takes the lot out of the position, 6 to 5, and must release the hold in the same
  // step, or the lot would be subtracted twice.
  PushTrade(Trade("20", "M2401", '1', '1', 1, 3500));
  EXPECT_EQ(desk_.positions.GetData()[0].Volume, 5);
  EXPECT_EQ(desk_.positions.GetData()[0].Frozen, 0);
  EXPECT_EQ(book().rows.rows[0].items[kPosAvailable], "5");
}

TEST_F(PositionsTest, ListEndLoadsStopsUnlessAPositionWasLost) {
  book().PositionListEnd(20240115);
  EXPECT_EQ(stops_.loads, 1);
  // Once a position could not be stored, the list is incomplete, and stops must not be loaded
  // against it; the count stays at 1.
  book().storeFailed = 1;
  book().PositionListEnd(20240115);
  EXPECT_EQ(stops_.loads, 1);
}

}  // namespace
}  // namespace trading_test

/*
 * Drives a TFrameCore by hand and checks both directions of its traffic: market events fanned out
 * to receivers, and the stock list sent back as a subscription. The fan-out tests pass events to
 * OnMfEvent and compare the logged receiver names with an exact sequence; TakeCalls also empties
 * that log, so each check sees just the calls since the previous one. The subscription tests swap
 * in sources that feed a TSubscriptionBuilder, call UpdateRealtimeSubscription and read the
 * recorded sends. Sends pile up in the sink through a test, so their number tells whether an
 * update sent anything.
 */
#include "shell/framecore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/shell/frame_world.h"
#include "views/openrecord.h"

namespace {

using frame_test::FrameWorld;
using frame_test::ViewLog;
using Calls = std::vector<std::string>;

class FanOutTest : public FrameWorld {
 protected:
  // The event carries the address of a slot on this stack frame, so the slot is valid just until
  // OnMfEvent returns.
  void Quote(STKPTR stock, bool head = false, uint32_t flags = 0x101) {
    const MFEVENTSLOT slot{stock.Word(), flags};
    core_->OnMfEvent(head ? kMfPriceHead : kMfQuote, reinterpret_cast<LPARAM>(&slot));
  }
};

// Views from the last to the first (one not laid out left out), then the
// stop engine, the order panel, the alarms, the index slot and the board.
TEST_F(FanOutTest, AQuoteGoesThroughEveryReceiverInItsOrder) {
  SplitInto(3);
  const STKPTR index = Find("000001", 0);
  Show(0, VIEW_TYPE_KLINE, index);
  Show(1, VIEW_TYPE_INTRADAY, index);
  Show(2, VIEW_TYPE_TEXT, index, false, /*layoutDone=*/false);
  indices_[0].stock = index.stock;
  orderStock_ = index;
  // In layout 0 the order panel would be called only with priceWord_ set; layout 1 takes that
  // condition out of this test.
  layout_ = 1;
  boardVisible_ = true;
  Quote(index);
  EXPECT_EQ(TakeCalls(), (Calls{"notify 0 1001", "notify 0 1002", "stop", "order", "alarm", "indices", "board"}));
  // A head-only item skips the stop engine.
  Quote(index, true);
  EXPECT_EQ(TakeCalls(), (Calls{"notify 0 1001", "notify 0 1002", "order", "alarm", "indices", "board"}));
  ASSERT_FALSE(ViewLog().empty());
  EXPECT_EQ(ViewLog().back().first, 0);
}

TEST_F(FanOutTest, TheOrderPanelAndTheAlarmsFollowTheirSwitches) {
  const STKPTR contract = Find("CU05", 3);
  orderStock_ = contract;
  struct Case {
    int layout;
    bool priceWord;
    bool alarms;
    Calls calls;
  } cases[] = {
      {0, false, true, {"stop", "alarm"}},          // a typed price stays
      {0, true, true, {"stop", "order", "alarm"}},  // "对手价" is refreshed
      {2, false, false, {"stop", "order"}},         // other layouts always; alarms off
  };
  for (const Case &c : cases) {
    layout_ = c.layout;
    priceWord_ = c.priceWord;
    alarmsOn_ = c.alarms;
    Quote(contract);
    EXPECT_EQ(TakeCalls(), c.calls) << c.layout << c.priceWord;
  }
  // The last case left layout 2 and the alarms off, so the order panel would be called for its own
  // contract here. Only the differing stock can keep "order" out of the list.
  Quote(Find("CU06", 3));
  EXPECT_EQ(TakeCalls(), (Calls{"stop"})) << "another contract leaves the panel alone";
}

TEST_F(FanOutTest, OnlyTheIndexSlotOfTheQuotedStockChanges) {
  // A slot stores just the stock index; its market is fixed by its position through
  // kIndexSlotMarket. Both have to match a quote, which the second half of the test relies on.
  for (int i = 0; i < 3; ++i) indices_[i].stock = Find(frame_test::FrameWorld::IndexCode(i), kIndexSlotMarket[i]).stock;
  // With these two receivers unset the core passes over them, and "indices" is the one call left
  // to log.
  receivers_.checkStopOrders = nullptr;
  receivers_.checkAlarm = nullptr;
  const STKPTR shenzhen = Find("399001", 1);
  // The event names the stock but holds no price, so the price is put into the market's own quote
  // table, where the slot's values are taken from.
  REALQUOTE &quote = MarketAt(1)->m_quotes[shenzhen.stock];
  quote.last = 9876543;
  Quote(shenzhen);
  EXPECT_EQ(indices_[1].values[1], 9876543u);
  EXPECT_EQ(indices_[0].values[1], 0u);
  EXPECT_EQ(indices_[2].values[1], 0u);
  // A market-1 stock whose index equals the third slot's touches nothing.
  ASSERT_NE(indices_[2].stock, indices_[1].stock);
  Quote(STKPTR(1, 0, indices_[2].stock));
  EXPECT_EQ(indices_[2].values[1], 0u);
  // Two quotes went out since the log was last emptied, yet one call is expected: the second quote
  // matched no slot and notified nobody.
  EXPECT_EQ(TakeCalls(), (Calls{"indices"}));
}

TEST_F(FanOutTest, MidnightInBeijingArmsTheAlarmsAgain) {
  SplitInto(1);
  Show(0, VIEW_TYPE_KLINE, Find("600000", 0));
  // This global outlives the core and the test, so it is cleared before the first minute and again
  // at the end to keep one test's clock out of the next.
  PreviousClockMinute = 0;
  struct Case {
    int minute;
    Calls calls;
  } cases[] = {
      {900, {"clock"}}, {901, {"clock"}}, {959, {"clock"}}, {960, {"clock", "rearm"}}, {961, {"clock"}},
      {900, {"clock"}}, {1020, {"clock"}},  // 23:00 then 1:00: a gap over midnight re-arms nothing
  };
  for (const Case &c : cases) {
    const size_t sends = sink_.sends.size();
    core_->OnMfEvent(kMfClockMinute, c.minute);
    EXPECT_EQ(TakeCalls(), c.calls) << c.minute;
    EXPECT_EQ(core_->clockMinute, c.minute);
    // Each case logs "clock", so the size less one is 1 just where "rearm" is logged too: minute
    // 960 expects one send, the others none.
    EXPECT_EQ(sink_.sends.size() - sends, c.calls.size() - 1) << "the re-armed alarms subscribe again";
  }
  PreviousClockMinute = 0;
}

// A stock to show: a linked chart takes it; else a view of the record's
// type comes into the active pane, an intraday one in the mode that
// "闪电图优先" asks for.
TEST_F(FanOutTest, AStockToShowGoesToALinkedChartOrANewViewInTheActivePane) {
  SplitInto(2);
  const STKPTR stock = Find("600036", 0);
  TMultiViewChild *linked = Show(0, VIEW_TYPE_KLINE, Find("600000", 0));
  Show(1, VIEW_TYPE_TEXT, Find("600000", 0), true);
  VIEW_ATTR_13 attributes{};
  InitViewAttr(VIEW_TYPE_INTRADAY, &attributes);
  attributes.stock = stock;
  // Cleared so that the flag found on the new view can come only from tickFirst_.
  attributes.flags &= ~kViewFlagTickMode;
  tickFirst_ = true;
  core_->OnMfEvent(0, 0);  // no record: nothing
  const LPARAM ticket = KeepOpenRecord(attributes);
  core_->OnMfEvent(0, ticket);
  TMultiViewChild *made = page_->m_active;
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ViewType(), VIEW_TYPE_INTRADAY);
  EXPECT_TRUE(SameStock(made->m_attr.stock, stock));
  EXPECT_TRUE(made->m_attr.flags & kViewFlagTickMode) << "turned to the tick chart";
  EXPECT_TRUE(SameStock(attributes.stock, stock)) << "the sender's record is left as it was";
  // Linked only now: had the chart been linked before, it would have taken the first record and no
  // new view would have been made.
  linked->m_linked = 1;
  const int panes = page_->PaneCount();
  ViewLog().clear();
  core_->OnMfEvent(0, ticket);  // a ticket is read once
  EXPECT_TRUE(ViewLog().empty());
  // The used ticket did nothing even with a linked chart waiting, so the record is kept again
  // under a new ticket. The unchanged pane count shows the chart took the stock in place.
  core_->OnMfEvent(0, KeepOpenRecord(attributes));
  EXPECT_EQ(page_->PaneCount(), panes);
  ASSERT_FALSE(ViewLog().empty());
  EXPECT_EQ(ViewLog()[0].view, linked);
  EXPECT_EQ(ViewLog()[0].code, 1);
}

class SubscriptionTest : public FrameWorld {
 protected:
  // Reduces entries to market and stock, so comparisons ignore the other fields of STKMS but still
  // see order and repeats.
  static std::vector<std::pair<int, int>> Pairs(const std::vector<STKMS> &entries) {
    std::vector<std::pair<int, int>> out;
    for (const STKMS &e : entries) out.push_back({int(e.market), int(e.stock)});
    return out;
  }
};

// The sources in their order, each stock once; an index stock a view shows
// is listed once too.
TEST_F(SubscriptionTest, SourcesComeInOrderAndEachStockOnce) {
  SplitInto(2);
  const STKPTR a = Find("600000", 0), b = Find("000001", 1), c = Find("600036", 0), index = Find("000001", 0);
  Show(0, VIEW_TYPE_KLINE, index);
  Show(1, VIEW_TYPE_INTRADAY, b);
  receivers_.positionStocks = [&](TSubscriptionBuilder &builder) {
    builder.Add(a);
    builder.Add(b);
  };
  receivers_.armedAlarmStocks = [&](TSubscriptionBuilder &builder) {
    builder.Add(a);
    builder.Add(c);
  };
  // Supplies one record and returns the count of records filled. The memset leaves zeros behind
  // the five copied characters, and the code M2409 is expected to resolve to the stock listed as
  // M09 in market 4.
  receivers_.linkSubscriptions = [](uint8_t (*records)[kLinkRecordSize], int) {
    std::memset(records[0], 0, kLinkRecordSize);
    std::memcpy(records[0] + kLinkCodeOffset, "M2409", 5);
    return 1;
  };
  indices_[0].stock = index.stock;
  core_->UpdateRealtimeSubscription(false);
  ASSERT_EQ(sink_.sends.size(), 1u);
  const STKPTR meal = Find("M09", 4);
  // The link's stock comes first, then a and b from the positions, then c alone from the alarms
  // because a is already listed. The second b is the intraday view's.
  EXPECT_EQ(Pairs(sink_.sends[0].entries),
            (std::vector<std::pair<int, int>>{{4, meal.stock}, {0, a.stock}, {1, b.stock}, {0, c.stock},
                                              {1, b.stock}, {0, index.stock}}))
      << "views append their stocks themselves; the index goes through the duplicate test";
  EXPECT_EQ(sink_.sends[0].count, 6);
}

TEST_F(SubscriptionTest, AtMost256AndTheEarlierSourcesWin) {
  SplitInto(1);
  const STKPTR shown = Find("600000", 0);
  Show(0, VIEW_TYPE_KLINE, shown);
  const int first = Find("900000", 1).stock;
  receivers_.positionStocks = [&](TSubscriptionBuilder &builder) {
    // Offers more stocks than the list holds: first to first + 255 fill its 256 places and the
    // rest are dropped.
    for (int i = 0; i < kWideStocks; ++i) builder.Add(1, first + i);
  };
  core_->UpdateRealtimeSubscription(false);
  ASSERT_EQ(sink_.sends.size(), 1u);
  ASSERT_EQ(sink_.sends[0].entries.size(), 256u);
  EXPECT_EQ(int(sink_.sends[0].entries.back().stock), first + 255);
  for (const STKMS &e : sink_.sends[0].entries) EXPECT_NE(int(e.market), 0) << "the view's stock comes too late";
}

// Every report's rows are subscribed, the active one's before the others':
// with room for one more, the active report takes it.
TEST_F(SubscriptionTest, AListWithRoomForOneTakesTheActiveReport) {
  SplitInto(2);
  const STKPTR active = Find("600000", 0), other = Find("600036", 0);
  Show(0, VIEW_TYPE_REPORT, active, true);
  Show(1, VIEW_TYPE_REPORT, other);
  const int first = Find("900000", 1).stock;
  for (int room : {2, 1}) {
    SCOPED_TRACE(room);
    // Set anew in each round because the lambda refers to the loop's own room. With room 2, 254
    // positions leave places for both reports; with room 1, 255 leave one.
    receivers_.positionStocks = [&](TSubscriptionBuilder &builder) {
      for (int i = 0; i < 256 - room; ++i) builder.Add(1, first + i);
    };
    core_->UpdateRealtimeSubscription(false);
    const auto entries = Pairs(sink_.sends.back().entries);
    auto listed = [&](STKPTR s) { return std::count(entries.begin(), entries.end(), std::pair<int, int>{0, s.stock}); };
    EXPECT_EQ(listed(active), 1);
    EXPECT_EQ(listed(other), room == 2 ? 1 : 0);
  }
}

TEST_F(SubscriptionTest, DifferencesSendOnlyWhatChanged) {
  SplitInto(1);
  const STKPTR a = Find("600000", 0), b = Find("600036", 0), c = Find("600519", 0);
  std::vector<STKPTR> positions = {a, b};
  // Reads positions by reference at each update, so assigning the vector is enough to change the
  // next list.
  receivers_.positionStocks = [&](TSubscriptionBuilder &builder) {
    for (STKPTR s : positions) builder.Add(s);
  };
  core_->UpdateRealtimeSubscription(true);  // nothing subscribed yet: the whole list
  ASSERT_EQ(sink_.sends.size(), 1u);
  EXPECT_EQ(sink_.sends[0].count, 2);
  core_->UpdateRealtimeSubscription(true);
  EXPECT_EQ(sink_.sends.size(), 1u) << "nothing changed: nothing sent";
  positions = {a, b, c};
  core_->UpdateRealtimeSubscription(true);
  ASSERT_EQ(sink_.sends.size(), 2u);
  // The count covers the new stocks, which lead the entries; those already subscribed follow.
  // Adding c to a and b gives count 1 and the order c, a, b.
  EXPECT_EQ(sink_.sends[1].count, 1);
  EXPECT_EQ(Pairs(sink_.sends[1].entries),
            (std::vector<std::pair<int, int>>{{0, c.stock}, {0, a.stock}, {0, b.stock}}));
  positions = {a, c};
  core_->UpdateRealtimeSubscription(true);
  ASSERT_EQ(sink_.sends.size(), 3u);
  // Dropping b adds nothing, so the count is 0, but the list still goes out with the stocks that
  // remain.
  EXPECT_EQ(sink_.sends[2].count, 0);
  EXPECT_EQ(Pairs(sink_.sends[2].entries), (std::vector<std::pair<int, int>>{{0, a.stock}, {0, c.stock}}));
  core_->UpdateRealtimeSubscription(false);
  ASSERT_EQ(sink_.sends.size(), 4u);
  EXPECT_EQ(sink_.sends[3].count, 2) << "without difference the whole list goes";
  // A reconnect starts without a subscription: the whole list again.
  sink_.Drop();
  core_->UpdateRealtimeSubscription(true);
  ASSERT_EQ(sink_.sends.size(), 5u);
  EXPECT_EQ(sink_.sends[4].count, 2);
}

TEST_F(SubscriptionTest, NoRightNoEntryAndNoPageNoList) {
  SplitInto(1);
  DSINFO none{};
  TakeOverRights(none);
  receivers_.positionStocks = [&](TSubscriptionBuilder &builder) { builder.Add(Find("600000", 0)); };
  core_->UpdateRealtimeSubscription(false);
  ASSERT_EQ(sink_.sends.size(), 1u);
  // Without rights the stock is refused but the empty list is still sent; without a page, below,
  // there is no send at all.
  EXPECT_TRUE(sink_.sends[0].entries.empty());
  TMultiViewMain *none_page = nullptr;
  links_.page = &none_page;
  TFrameCore pageless(links_, receivers_);
  pageless.SetSubscriptionSink(&sink_);
  pageless.UpdateRealtimeSubscription(false);
  EXPECT_EQ(sink_.sends.size(), 1u);
}

}  // namespace

/*
 * Drives TCommandDispatcher with command codes against a page of recorded views and checks what
 * each command reaches. A test splits the page into panes, shows views in them, runs a command,
 * then reads the call log through TakeCalls, the recorded message boxes or the views now in the
 * panes. Commands that open or replace a view are judged by the pane contents, since the view
 * object changes. The period cycle comes from a global table, so the fixture resets it before each
 * test and restores it afterwards.
 */
#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include "market/blocks.h"
#include "views/intesort.h"
#include "views/textform.h"
#include "views/viewattr.h"
#include "tests/shell/frame_world.h"

namespace {

using frame_test::FrameWorld;
using frame_test::ViewLog;
using Calls = std::vector<std::string>;
using frame_test::F;
using frame_test::V;


class DispatcherTest : public FrameWorld {
 protected:
  // The base class is complete before this initialiser runs, so core_ can already be bound here;
  // the dispatcher works on that same core for the whole test.
  DispatcherTest() : commands_(*core_) {}
  void SetUp() override {
    // PeriodCycle is global and outlives the test. The copy taken here is what TearDown puts back,
    // so a test may mark entries as shown without affecting the next one.
    std::memcpy(savedCycle_, PeriodCycle, sizeof savedCycle_);
    // Entry i stands for period i and none is shown, so a test can write PeriodCycle[9] and mean
    // both table position 9 and period 9.
    for (int i = 0; i < kPeriodCount; ++i) PeriodCycle[i] = PeriodCycleEntry{uint8_t(i), false};
  }
  void TearDown() override { std::memcpy(PeriodCycle, savedCycle_, sizeof savedCycle_); }
  TMultiViewChild *Active() { return page_->m_active; }

  TCommandDispatcher commands_;
  PeriodCycleEntry savedCycle_[kPeriodCount];
};

TEST_F(DispatcherTest, CommandsOutsideTheTableDoNothing) {
  SplitInto(1);
  Show(0, VIEW_TYPE_KLINE, Find("600000", 0), true);
  for (int code : {0, 84, 200, -1}) commands_.ExecuteCommand(code);
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_TRUE(boxes_.Calls().empty());
  // The pane count is checked besides the logs, because a command could split the page without any
  // recorded view or box noticing.
  EXPECT_EQ(page_->PaneCount(), 1);
}

// Commands that name a view type act on an active view of that type only.
TEST_F(DispatcherTest, ViewCommandsGoToAnActiveViewOfTheirType) {
  SplitInto(3);
  const STKPTR stock = Find("600000", 0);
  TMultiViewChild *kline = Show(0, VIEW_TYPE_KLINE, stock);
  TMultiViewChild *intraday = Show(1, VIEW_TYPE_INTRADAY, stock);
  TMultiViewChild *news = Show(2, VIEW_TYPE_NEWS, STKPTR());
  // Menu actions are logged with the enum's integer value, so the expected strings need the casts.
  const intptr_t arbitrage = intptr_t(TChartMenuItem::Arbitrage), info = intptr_t(TChartMenuItem::InfoWindow);
  // The same code is tried under different active views: CMD_ARBITRAGE becomes a menu action on
  // the K-line view but is dropped on the intraday one. An empty list means the command is
  // ignored; the frame commands at the end work even with a news view active.
  struct Case {
    TMultiViewChild *active;
    int code;
    Calls calls;
  } cases[] = {
      {kline, CMD_TRADE_DETAILS, {V(TViewAction::ExecuteViewCommand, 28)}},
      {kline, CMD_INDICATOR_NEXT_ALT, {V(TViewAction::ExecuteViewCommand, 80)}},
      {kline, CMD_ARBITRAGE, {V(TViewAction::MenuItem, arbitrage)}},
      {intraday, CMD_PRICE_VOLUME_ALT, {V(TViewAction::ExecuteViewCommand, 31)}},
      {intraday, CMD_INDICATOR_PREV, {}},
      {intraday, CMD_ARBITRAGE, {}},
      {intraday, CMD_INFO_WINDOW, {V(TViewAction::MenuItem, info)}},
      {news, CMD_TRADE_DETAILS, {}},
      {news, CMD_SWITCH_CHART, {}},
      {news, CMD_FULL_SCREEN, {F(TFrameAction::FullScreen, 0)}},
      {news, CMD_EXTERNAL_TRADING, {F(TFrameAction::ExternalTrading, 2)}},
      {news, CMD_INFO_MINE, {"notify 19 2003"}},
  };
  for (const Case &c : cases) {
    page_->SetActiveChild(c.active);
    // Drops whatever was logged while showing or activating views, so the comparison below sees
    // this command's calls alone.
    TakeCalls();
    commands_.ExecuteCommand(c.code);
    EXPECT_EQ(TakeCalls(), c.calls) << c.code;
  }
}

TEST_F(DispatcherTest, TickAndMinuteCommandsOnlyChangeAnIntradayViewInTheOtherMode) {
  SplitInto(1);
  TMultiViewChild *intraday = Show(0, VIEW_TYPE_INTRADAY, Find("600000", 0), true);
  ASSERT_EQ(Active(), intraday);
  // Reads the flag afresh at every call, so each check sees the state after the latest command.
  const auto tick = [&] { return (intraday->m_attr.flags & kViewFlagTickMode) != 0; };
  intraday->m_attr.flags &= ~kViewFlagTickMode;
  commands_.ExecuteCommand(CMD_INTRADAY_CHART);
  EXPECT_FALSE(tick());
  commands_.ExecuteCommand(CMD_TICK_CHART);
  EXPECT_TRUE(tick());
  // A second press of the command for the mode already on must leave it on: these commands select
  // a mode, they don't toggle it.
  commands_.ExecuteCommand(CMD_TICK_CHART);
  EXPECT_TRUE(tick());
  commands_.ExecuteCommand(CMD_INTRADAY_CHART);
  EXPECT_FALSE(tick());
  // The same object is still in the pane, so the mode was switched in place and no new view was
  // made.
  EXPECT_EQ(page_->PaneAt(0), intraday);
}

TEST_F(DispatcherTest, ThePeriodCycleNeedsAShownEntry) {
  SplitInto(1);
  TMultiViewChild *kline = Show(0, VIEW_TYPE_KLINE, Find("600000", 0), true);
  // Period 4 is not a shown entry, and at this point no entry is, so the cycle has nowhere to go:
  // the user gets the message and then the dialog for setting the order.
  kline->m_attr.period = 4;
  commands_.ExecuteCommand(CMD_CYCLE_PERIOD);
  ASSERT_EQ(boxes_.Calls().size(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, "请先设定周期循环次序。  ");
  EXPECT_EQ(TakeCalls(), (Calls{F(TFrameAction::PeriodCycleDialog, 0)}));
  // With one shown entry every press comes back to it, both ways.
  PeriodCycle[9].shown = true;  // day
  commands_.ExecuteCommand(CMD_CYCLE_PERIOD);
  commands_.ExecuteCommand(CMD_CYCLE_PERIOD_BACK);
  EXPECT_EQ(TakeCalls(), (Calls{V(TViewAction::SetPeriod, 9), V(TViewAction::SetPeriod, 9)}));
  // Two shown: forward from 9 goes to 12, back from 9 to 12 as well.
  PeriodCycle[12].shown = true;
  // Sets the starting point by hand, so the step from 9 to 12 doesn't depend on what the recorded
  // SetPeriod calls did to the view.
  kline->m_attr.period = 9;
  commands_.ExecuteCommand(CMD_CYCLE_PERIOD);
  EXPECT_EQ(TakeCalls(), (Calls{V(TViewAction::SetPeriod, 12)}));
}

// From an intraday view in minute mode the cycle jumps to its first shown
// period: a K-line view comes into the active pane with it.
TEST_F(DispatcherTest, AnIntradayViewCyclesToTheFirstShownPeriodInAKLineView) {
  SplitInto(1);
  const STKPTR stock = Find("600036", 0);
  Show(0, VIEW_TYPE_INTRADAY, stock, true);
  // Two entries are shown so that "first" means something: 6 comes before 10 in the table and must
  // win.
  PeriodCycle[6].shown = PeriodCycle[10].shown = true;
  commands_.ExecuteCommand(CMD_CYCLE_PERIOD);
  // The pane has to be read again, since the intraday view that Show put there has been replaced.
  TMultiViewChild *now = page_->PaneAt(0);
  ASSERT_EQ(now->ViewType(), VIEW_TYPE_KLINE);
  EXPECT_EQ(now->m_attr.period, 6);
  EXPECT_TRUE(SameStock(now->m_attr.stock, stock));
}

TEST_F(DispatcherTest, MarketGroupsOpenAReportOnTheirBlock) {
  SplitInto(1);
  Show(0, VIEW_TYPE_KLINE, Find("600000", 0), true);
  commands_.ExecuteCommand(CMD_REPORT_SZ_A);
  TMultiViewChild *report = page_->PaneAt(0);
  ASSERT_EQ(report->ViewType(), VIEW_TYPE_REPORT);
  const int kinds = MarketAt(0)->m_info.kindCount;
  // The expected id is counted out: past one id per market, past the kinds of market 0, and then
  // one further, which lands on the second id after market 0's kinds.
  EXPECT_EQ(report->m_attr.currentBlock, uint32_t(MarketTable.marketCount + kinds + 1));
  // Must hold before the next line, where a count of 0 would index tabIds at -1.
  ASSERT_GE(report->m_attr.tabCount, 1);
  EXPECT_EQ(report->m_attr.tabIds[report->m_attr.tabCount - 1], report->m_attr.currentBlock);
}

TEST_F(DispatcherTest, UserStocksUseTheFirstUserBlock) {
  SplitInto(1);
  Show(0, VIEW_TYPE_NEWS, STKPTR(), true);
  // Taken before the command to show that it opens the block already there and doesn't create
  // another.
  const int blocks = BlockTable.blockCount;
  const BLOCK *mine = FindBlockByName("我的板块");
  ASSERT_NE(mine, nullptr);
  commands_.ExecuteCommand(CMD_USER_STOCKS);
  EXPECT_EQ(BlockTable.blockCount, blocks);
  TMultiViewChild *report = page_->PaneAt(0);
  ASSERT_EQ(report->ViewType(), VIEW_TYPE_REPORT);
  EXPECT_EQ(report->m_attr.currentBlock, uint32_t(mine->blockId));
}

// A chart opened from a report carries the report's rows, on its selected
// row; a view found for the next command takes the same list, which then
// has one reference per view.
TEST_F(DispatcherTest, AReportsRowsGoWithTheChartsItOpens) {
  // A report with a fixed answer: three rows with the middle one (position 1) selected, handed
  // over as a fresh list.
  struct Report : frame_test::RecordingView {
    using RecordingView::RecordingView;
    uint32_t MakeHandOverList(int32_t *position) override {
      const STKPTR rows[3] = {STKPTR(0, 0, 3), STKPTR(0, 0, 4), STKPTR(0, 0, 5)};
      *position = 1;
      return NewViewStockList(rows, 3);
    }
  };
  // Has to come before the Show of the report below, which then creates this class for
  // VIEW_TYPE_REPORT.
  RegisterViewClass(VIEW_TYPE_REPORT, [](TMultiViewMain *page, const VIEW_ATTR_13 *r, MVCDATA_12 *d,
                                         EArray<VIEW_ATTR_13> *h, PaneNode *n, int) -> TMultiViewChild * {
    return new Report(VIEW_TYPE_REPORT, page, r, d, h, n);
  });
  SplitInto(2);
  Show(0, VIEW_TYPE_REPORT, STKPTR(), true);
  TMultiViewChild *kline = Show(1, VIEW_TYPE_KLINE, Find("600000", 0));
  kline->m_linked = 1;
  // A baseline, because other lists may be alive already; the checks below look for exactly one
  // more.
  const int lists = LiveViewStockLists();
  commands_.ExecuteCommand(CMD_SWITCH_CHART);
  // The chart may land in either pane, so it is searched for by type.
  TMultiViewChild *intraday = nullptr;
  for (int i = 0; i < page_->PaneCount(); ++i)
    if (page_->PaneAt(i)->ViewType() == VIEW_TYPE_INTRADAY) intraday = page_->PaneAt(i);
  ASSERT_NE(intraday, nullptr);
  const ViewStockList *list = FindViewStockList(intraday->m_attr.HandOverList());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 3u);
  EXPECT_EQ(list->refCount, 1u);
  EXPECT_EQ(intraday->m_attr.HandOverPosition(), 1);
  EXPECT_EQ(LiveViewStockLists(), lists + 1);

  // With the intraday view active, the period command takes its list along to the K-line view.
  // Both then hold the same handle, so the count of references goes from 1 to 2 while the number
  // of live lists stays the same.
  page_->SetActiveChild(intraday);
  commands_.SetChartPeriod(8);
  EXPECT_EQ(kline->m_attr.HandOverList(), intraday->m_attr.HandOverList());
  EXPECT_EQ(list->refCount, 2u);
  EXPECT_EQ(LiveViewStockLists(), lists + 1);
}

// F10 from the ranking view opens the text view on the selected row of its
// current sub-ranking, with that sub-ranking's rows handed over; the
// view's own instrument (the index it was opened on) plays no part.
TEST_F(DispatcherTest, BaseInformationFromTheRankingIsForItsSelectedRow) {
  // Real ranking and text views are needed here, since the test casts to their classes and fills
  // the ranking's rows; both must be registered before a view of the type is made.
  RegisterRankingView();
  RegisterTextView();
  SplitInto(1);
  auto *ranking = dynamic_cast<TInteSort *>(Show(0, VIEW_TYPE_RANKING, Find("000001", 0), true));
  ASSERT_NE(ranking, nullptr);
  const STKPTR rows[3] = {Find("600000", 0), Find("600010", 0), Find("600028", 0)};
  for (const STKPTR &stock : rows) {
    ASSERT_FALSE(stock.IsNone());
    ISCI row{};
    row.stock = stock;
    ranking->Core().panels[4].rows.Add(row);
  }
  commands_.ExecuteCommand(CMD_F10_INFO);
  EXPECT_EQ(page_->FindView(VIEW_TYPE_TEXT, 1), nullptr) << "no row selected: nothing";

  // Selects row 1 of sub-ranking 4. The text view must then show 600010 (rows[1]) and not 000001,
  // on which the ranking was opened.
  ranking->Core().Press(4, 1);
  commands_.ExecuteCommand(CMD_F10_INFO);
  // Lets queued messages run before the text view is looked up.
  harness_.Pump();
  auto *text = dynamic_cast<TTextForm *>(page_->FindView(VIEW_TYPE_TEXT, 1));
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(SameStock(text->Stock(), rows[1]));
  const ViewStockList *list = FindViewStockList(text->m_attr.HandOverList());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 3u);
  EXPECT_TRUE(SameStock(list->items[2], rows[2]));
  EXPECT_EQ(text->m_attr.HandOverPosition(), 1);
}

}  // namespace

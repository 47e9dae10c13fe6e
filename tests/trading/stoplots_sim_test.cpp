// The lots a stop closes, on the real plug-in and the simulated broker with
// the automation wired as the main window wires it: a stop never closes
// more than the position holds as the fills heard say, also while the
// program asks its own lists again, and what the trader's resting close
// holds of a stop's lots stays armed until they are free.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "market/dataio5.h"
#include "market/merger.h"
#include "market/rights.h"
#include "platform/path.h"
#include "testing/quote_replay.h"
#include "tests/trading/copperstop_fixture.h"
#include "tests/trading/simdesk_fixture.h"
#include "trading/checklist.h"
#include "trading/deskautomation.h"
#include "trading/firingjournal.h"
#include "trading/manualorder.h"
#include "trading/orderpanel.h"
#include "trading/stopcolumns.h"
#include "trading/stoporders.h"
#include "trading/taskqueue.h"

namespace trading_test {
namespace {

constexpr int kPositionListCode = 6014;
constexpr int kMaxVolumeCode = 6044;  // the most lots an opening may have

// Six lots of cu2402 held long at 69000; the trader's order panel on it.
class StopLotsSimTest : public CopperStopSimTest {
 protected:
  // Logged in with the broker's positions listed, the automation bound and
  // armed; a stop closes at its own price once one price reaches it.
  void Prepare() {
    ASSERT_NO_FATAL_FAILURE(LogInToSimBroker());
    TradeCopper(STKPTR(1, 0, 0));
    data_.options.StopTrigger = 1;
    data_.options.StopLPrice = 3;
    AutomateWithColumns();
    ASSERT_TRUE(Refresh());
    ASSERT_EQ(data_.positions.GetCount(), 1);
    desk_.automationArmed = true;
    panel_ = std::make_unique<TOrderPanel>(data_);
    manual_ = std::make_unique<TManualOrder>(data_, *panel_, dispatch_->book, host_.window);
    panel_->Active().contract = "cu2402";
    panel_->Active().price = "70000";
  }
  // The automation built afresh and bound; the stop columns follow a
  // firing, as the trading window has them.
  void AutomateWithColumns() {
    Automate();
    automation_->hooks.updatePositionStopColumns = [this](int32_t position) {
      dispatch_->positionBook.updateStopColumns(data_.positions.GetData()[position]);
    };
  }
  // The trading timer's seconds until the condition holds.
  bool TimerUntil(const std::function<bool()> &condition, int seconds = 150) {
    for (int second = 0; second <= seconds; ++second) {
      if (!Until([&] { return dispatch_->refreshTag == 0 || condition(); })) return false;
      if (condition()) return true;
      clock_.Step(1000);
      dispatch_->ListsTimer();
    }
    return false;
  }
  // The stop's close call is taken by the broker, its answer lost, and
  // the closes of its shape's twin (and of othersHeld more lots) hold the
  // other lots: the stop's call and the twin cannot be told apart. The
  // trader sends the stop's own close again from the check list.
  void SendOwnFromTheCheckList(int othersHeld) {
    sim::SimBroker &broker = link_.Broker();
    constexpr int kOrderListCode = 6019;
    broker.LoseAnswer(1, sim::kErrLinkFailed);
    broker.Hold(kOrderListCode);
    Quote(68790);
    ASSERT_TRUE(broker.LoadScript("order 880001 cu2402 direction=1 offset=1 hedge=0 volume=2 price=68800"));
    if (othersHeld > 0)
      ASSERT_TRUE(broker.LoadScript("order 880001 cu2402 direction=1 offset=1 hedge=0 volume=" +
                                    std::to_string(othersHeld) + " price=70000"));
    ASSERT_TRUE(TimerUntil([&] { return broker.WaitHeld(1, 0); }));
    broker.Release(kOrderListCode);
    TAutomationCheckList &list = automation_->checkList;
    ASSERT_TRUE(Until([&] { return ListsDone() && !automation_->journal.Doubts().empty(); })) << Progress();
    list.Fill();
    const int row = list.UndecidedDoubtRow();
    ASSERT_GE(row, 0);
    ASSERT_TRUE(list.SendRowOwnOrder(row));
  }
  // The trader's refresh, its lists not awaited.
  void AskLists() {
    dispatch_->lastQueryTick = 0;
    dispatch_->XPButton4Click(true);
  }
  bool ListsDone() { return dispatch_->refreshTag == 0 && !dispatch_->positionBook.HoldsFills(); }
  bool Refresh() {
    AskLists();
    return Until([&] { return ListsDone() && data_.positions.GetCount() > 0; });
  }
  // A saved stop of the position at 68800 for the lots.
  void AddStop(int32_t lots) {
    ASSERT_TRUE(Held().AddStop(data_.positions, lots, 68800, 0, 0, 0, false, 0));
    SaveStopOrders(data_, nullptr, false);
    dispatch_->positionBook.FillPositionList();
  }
  // The trader's close of the lots at 70000, resting at the broker; its
  // reference.
  int CloseByHand(int lots) {
    const int32_t orders = data_.orders.GetCount();
    if (manual_->PlaceManualOrder(false, '1', lots) != 1) return 0;
    if (!Until([&] { return data_.orders.GetCount() == orders + 1 && Held().Frozen >= lots; })) return 0;
    return LatestOrderRef();
  }
  int LatestOrderRef() {
    int ref = 0;
    for (int32_t i = 0; i < data_.orders.GetCount(); ++i) ref = std::max(ref, atoi(data_.orders.GetData()[i].OrderRef));
    return ref;
  }
  // Serves the window as Until does, while the position list's (or
  // heldCode_'s) notifications wait: the list asked is under way for the
  // program, and the plug-in is free for the orders meanwhile.
  bool UntilListHeld(const std::function<bool()> &condition) {
    return testing_support::PumpUntil([&] {
      clock_.Advance(50);
      const auto &messages = trace_.Messages();
      for (; taken_ < messages.size(); ++taken_) {
        const auto &m = messages[taken_];
        if (m.message != WM_TRADE_NOTIFY) continue;
        if ((m.wParam & 0xFFFF) == heldCode_)
          heldList_.push_back(m);
        else
          dispatch_->HandleTradeNotify(m.wParam, m.lParam);
      }
      return condition();
    });
  }
  bool HeldListEnded() {
    for (const auto &m : heldList_)
      if (m.lParam == 0) return true;
    return false;
  }
  void ListComes() {
    for (const auto &m : heldList_) dispatch_->HandleTradeNotify(m.wParam, m.lParam);
    heldList_.clear();
  }
  void Quote(double last) { replay_.Apply(last, last - 10, last + 10); }
  const std::string &Progress() { return dispatch_->taskQueue.progress; }
  InvestorPosition_Lite &Held() { return data_.positions.GetData()[0]; }
  int32_t Lots() {
    int32_t lots = 0;
    for (int32_t i = 0; i < data_.positions.GetCount(); ++i) lots += data_.positions.GetData()[i].Volume;
    return lots;
  }
  std::string StopColumn() {
    const auto &rows = dispatch_->positionBook.rows.rows;
    return rows.empty() || rows[0].items.size() <= size_t(kPosStop) ? std::string() : rows[0].items[kPosStop];
  }

  std::unique_ptr<TOrderPanel> panel_;
  std::unique_ptr<TManualOrder> manual_;
  std::vector<testing_support::TracedMessage> heldList_;
  uint32_t heldCode_ = tb::TN_POSITIONS;
};

// A stop on all 6 lots; the trader's close of some of them fills, then a
// price goes through the stop. The fill heard while the program's position
// list is under way (the broker answering it once the fill was made), or
// learnt from the trade list asked before it (its push late), or heard once
// the position list came while the trade list asked after it is under way,
// acts as one heard between lists (the control): the stop closes only the
// lots left, nothing when none is left. The lists then count the fill
// once, not on top of the fill heard, nor does its late push. Where the
// trade list asked after the position list fails, or is refused as the
// plug-in is busy with another request, nothing tells whether that list
// counts the fill: the positions kept with the fill stay, and the price
// through the stop afterwards closes the lots the broker holds. The
// program asks the positions again by itself then, with no box; when those
// fail too (or find the plug-in busy) it says so with one box, the
// positions kept as they were, and the trading timer asks the lists again.
// When the fill's push is still to come as the trade list asked after the
// position list fails, no fill was heard: the list stands, counting the
// fill, and the push heard later would count it again on top of it; it
// waits for the lists the trading timer asks again, which count it once.
// Those failing are asked again, with no box. Where the fill is heard
// while the positions stand untold and the price comes before the lists
// are asked again, the list may count the fill or not: the stop's closes
// take every lot the broker leaves free either way (the lots the fill may
// have closed already go in a close of their own, which the broker takes
// where the list counts the fill and refuses for its volume where not),
// and the lists asked again show its closes holding what is left.
struct FillCase {
  const char *name;
  int closedByHand;
  bool listHeld;
  // The fill's push comes only after the lists: the program learns of it
  // from the trade list it asked before the positions.
  bool pushLate;
  // The fill comes after the position list, before the trade list asked
  // after it answers.
  bool tradesAfterHeld = false;
  // The trade list asked after the held position list fails ("fail") or
  // finds the plug-in busy ("busy"); the price comes once the lists are
  // done with.
  const char *tradesAfter = nullptr;
  // The trade list failed, the lists the program asks again fail too
  // ("fail") or find the plug-in busy ("busy").
  const char *positionsAgain = nullptr;
  // The boxes shown: one when the positions it asked again at once fail,
  // none for the lists the trading timer asks.
  size_t boxes = 0;
  // The fill's push held back while the position list is under way, and
  // let go once the lists are done with.
  bool pushHeldInList = false;
  // The broker's fail statements for the requests after the held position
  // list, instead of those tradesAfter and positionsAgain make.
  const char *faults = nullptr;
  // The trade list asked after the position list failed, the positions
  // stand untold, and the fill is heard before the lists are asked again:
  // its push held in the list ("pushed"), which counts it, or the fill
  // made only then ("made"), which the list does not count.
  const char *heardUntold = nullptr;
};

class StopAfterFillSimTest : public StopLotsSimTest, public testing::WithParamInterface<FillCase> {};

TEST_P(StopAfterFillSimTest, AStopClosesOnlyTheLotsTheFillsHeardLeave) {
  const FillCase c = GetParam();
  const bool busy = c.tradesAfter && strcmp(c.tradesAfter, "busy") == 0;
  const bool positionsBusy = c.positionsAgain && strcmp(c.positionsAgain, "busy") == 0;
  const bool madeUntold = c.heardUntold && strcmp(c.heardUntold, "made") == 0;
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const size_t boxesBefore = boxes_.Count();
  sim::SimBroker &broker = link_.Broker();
  ASSERT_NO_FATAL_FAILURE(AddStop(6));
  const int ref = CloseByHand(c.closedByHand);
  ASSERT_GT(ref, 0);
  const size_t ordersBefore = OrderLines().size();
  const int32_t trades = data_.trades.GetCount();
  const auto fillHeard = [&] {
    return data_.trades.GetCount() == trades + 1 && (data_.positions.GetCount() == 0 || Held().Frozen == 0);
  };
  if (c.tradesAfterHeld) {
    AskLists();
    ASSERT_TRUE(UntilListHeld([&] { return HeldListEnded(); }));
    // The position list came without the fill; the broker answered the
    // trade list asked after it before the fill, and its answer is on its
    // way while the fill is heard.
    heldCode_ = tb::TN_TRADES;
    ListComes();
    ASSERT_TRUE(UntilListHeld([&] { return HeldListEnded(); }));
    ASSERT_TRUE(broker.FillOrder(ref, c.closedByHand));
    ASSERT_TRUE(UntilListHeld(fillHeard));
  } else if (c.pushLate) {
    ASSERT_TRUE(broker.LoadScript("holdfills on"));
    ASSERT_TRUE(broker.FillOrder(ref, c.closedByHand));
    AskLists();
    ASSERT_TRUE(UntilListHeld([&] { return HeldListEnded() && fillHeard(); }));
  } else if (c.listHeld) {
    // The broker answers the position list once the fill is made: the
    // list counts it.
    broker.Hold(kPositionListCode);
    AskLists();
    ASSERT_TRUE(UntilListHeld([&] { return broker.WaitHeld(1, 0); }));
    if (c.pushHeldInList) ASSERT_TRUE(broker.LoadScript("holdfills on"));
    if (!madeUntold) ASSERT_TRUE(broker.FillOrder(ref, c.closedByHand));
    if (!c.pushHeldInList && !madeUntold) ASSERT_TRUE(UntilListHeld(fillHeard));
    broker.Release(kPositionListCode);
    ASSERT_TRUE(UntilListHeld([&] { return HeldListEnded(); }));
    if (busy) {
      // Another request of the session is under way at the broker.
      broker.Hold(kMaxVolumeCode);
      char code[] = "cu2402", exchange[] = "SHFE";
      ASSERT_EQ(TradePlugin.QueryMaxOrderVolume(code, exchange, 70000, '1', '0', '1'), 0);
      ASSERT_TRUE(broker.WaitHeld(1));
    } else if (c.faults) {
      ASSERT_TRUE(broker.LoadScript(c.faults));
    } else if (c.tradesAfter) {
      ASSERT_TRUE(broker.LoadScript(c.positionsAgain && !positionsBusy ? "fail 1 -100\nfail 2 -100" : "fail 1 -100"));
    }
    if (positionsBusy) {
      // The trade list's failure comes while another request of the
      // session is under way at the broker.
      heldCode_ = tb::TN_TRADES;
      ListComes();
      ASSERT_TRUE(UntilListHeld([&] { return !heldList_.empty(); }));
      broker.Hold(kMaxVolumeCode);
      char code[] = "cu2402", exchange[] = "SHFE";
      ASSERT_EQ(TradePlugin.QueryMaxOrderVolume(code, exchange, 70000, '1', '0', '1'), 0);
      ASSERT_TRUE(broker.WaitHeld(1));
    }
    if (c.heardUntold) {
      ListComes();
      ASSERT_TRUE(Until([&] { return dispatch_->positionBook.StandsUntold(); }));
      if (madeUntold) ASSERT_TRUE(broker.FillOrder(ref, c.closedByHand));
      else ASSERT_TRUE(broker.LoadScript("holdfills off"));
      ASSERT_TRUE(Until([&] { return data_.trades.GetCount() == trades + 1; }));
    } else if (c.tradesAfter) {
      ListComes();
      // A list nothing told of waits for the lists the timer asks again.
      ASSERT_TRUE(TimerUntil([&] { return ListsDone(); }));
      // The stop's close waits for no request of the session.
      if (busy || positionsBusy) broker.Release(kMaxVolumeCode);
    }
    if (c.pushHeldInList && !c.heardUntold) {
      ASSERT_TRUE(broker.LoadScript("holdfills off"));
      ASSERT_TRUE(Until(fillHeard));
    }
  } else {
    ASSERT_TRUE(broker.FillOrder(ref, c.closedByHand));
    ASSERT_TRUE(Until(fillHeard));
  }
  // A fill made after the untold list is held: the list stands.
  EXPECT_EQ(Lots(), madeUntold ? 6 : 6 - c.closedByHand);
  EXPECT_EQ(boxes_.Count(), boxesBefore + c.boxes);
  Quote(68790);
  const int32_t left = 6 - c.closedByHand;
  ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0; }));
  if (c.heardUntold) {
    // Whether the list counts the fill or not, the stop's closes take
    // every lot the broker leaves free, and no more than it holds.
    EXPECT_EQ(broker.ClosableLots("880001", "cu2402", true, 0), 0) << Progress();
    EXPECT_EQ(broker.HeldLots("880001", "cu2402", true), left);
    EXPECT_EQ(Progress().find("该持仓已失去此止损止盈"), std::string::npos) << Progress();
    ASSERT_TRUE(TimerUntil([&] { return ListsDone(); }));
    EXPECT_EQ(Lots(), left);
    EXPECT_EQ(Held().Frozen, left);
    EXPECT_EQ(broker.ClosableLots("880001", "cu2402", true, 0), 0);
    return;
  }
  const auto lines = OrderLines();
  ASSERT_EQ(lines.size(), ordersBefore + (left > 0 ? 1 : 0));
  if (left > 0) {
    EXPECT_EQ(lines.back()[1], "1");  // a sell
    EXPECT_EQ(lines.back()[2], "1");  // a close
    EXPECT_EQ(atoi(lines.back()[4].c_str()), left);
  }
  EXPECT_EQ(Progress().find("该持仓已失去此止损止盈"), std::string::npos) << Progress();
  ListComes();
  if (c.pushLate) ASSERT_TRUE(broker.LoadScript("holdfills off"));
  ASSERT_TRUE(Until([&] { return ListsDone(); }));
  EXPECT_EQ(Lots(), left);
  // The broker's own lists say the same.
  AskLists();
  ASSERT_TRUE(Until([&] { return ListsDone(); }));
  EXPECT_EQ(Lots(), left);
  if (left > 0) EXPECT_EQ(Held().Frozen, left);
}

INSTANTIATE_TEST_SUITE_P(Fills, StopAfterFillSimTest,
                         testing::Values(FillCase{"all6_listHeld", 6, true, false},
                                         FillCase{"all6_listHeld_pushLate", 6, true, true},
                                         FillCase{"all6_noList", 6, false, false},
                                         FillCase{"all6_tradesAfterHeld", 6, false, false, true},
                                         FillCase{"two_listHeld", 2, true, false},
                                         FillCase{"two_listHeld_pushLate", 2, true, true},
                                         FillCase{"two_noList", 2, false, false},
                                         FillCase{"two_tradesAfterHeld", 2, false, false, true},
                                         FillCase{"two_listHeld_tradesFail", 2, true, false, false, "fail"},
                                         // The plug-in's own box for a request while another is under way.
                                         FillCase{"two_listHeld_tradesBusy", 2, true, false, false, "busy", nullptr, 1},
                                         FillCase{"two_listHeld_tradesFail_positionsFail", 2, true, false, false, "fail",
                                                  "fail", 1},
                                         FillCase{"two_listHeld_tradesFail_positionsBusy", 2, true, false, false, "fail",
                                                  "busy", 1},
                                         // The fill's push comes after the lists.
                                         FillCase{"two_listHeld_pushHeld", 2, true, false, false, nullptr, nullptr, 0, true},
                                         FillCase{"two_listHeld_pushHeld_tradesFail", 2, true, false, false, "fail",
                                                  nullptr, 0, true},
                                         FillCase{"two_listHeld_pushHeld_tradesFail_positionsFail", 2, true, false, false,
                                                  "fail", "fail", 0, true},
                                         // The trade list asked after the positions lists the fill, those
                                         // asked again are not told by the next ones: the program gives up
                                         // with the positions kept.
                                         FillCase{"two_listHeld_pushHeld_tradesListIt_thenFail", 2, true, false, false,
                                                  "fail", nullptr, 1, true, "fail 3 -100\nfail 5 -100"},
                                         // The positions stand untold as the fill is heard, the price
                                         // through the stop before the lists are asked again.
                                         FillCase{"two_listHeld_pushHeld_tradesFail_pushedUntold", 2, true, false, false,
                                                  "fail", nullptr, 0, true, nullptr, "pushed"},
                                         FillCase{"two_listHeld_tradesFail_madeUntold", 2, true, false, false, "fail",
                                                  nullptr, 0, false, nullptr, "made"}),
                         [](const testing::TestParamInfo<FillCase> &info) { return std::string(info.param.name); });

// A position opened on another terminal comes only with the position list
// the program asks, no fill of it heard, and the trade list asked after
// that list fails or finds the plug-in busy. No fill was heard while the
// list was under way: the list stands as the broker gave it, the position
// shows at once and the stop its file holds arms, closing at its price.
// The control: the trader's own opening of the short lots fills while the
// list is under way; that fill may be in the list or not, so nothing
// of the list is taken (the lots added elsewhere wait), the positions kept
// count the fill once, and the lists are asked again (by the trading timer
// when the plug-in refused them as busy) until their answer shows all the
// broker holds.
struct ElsewhereCase {
  const char *name;
  // The short lots are the trader's own, their fill heard while the list
  // is under way; else they were opened elsewhere and come with the list
  // alone.
  bool fillHeard;
  // The trade list finds the plug-in busy; else the broker fails it.
  bool busy;
};

class ElsewhereSimTest : public StopLotsSimTest, public testing::WithParamInterface<ElsewhereCase> {
 protected:
  size_t PositionAsks() {
    size_t asks = 0;
    for (const std::string &line : link_.Broker().RecordedLines())
      if (line.find("|6014|") != std::string::npos) ++asks;
    return asks;
  }
  int32_t LotsOf(char direction) {
    int32_t lots = 0;
    for (int32_t i = 0; i < data_.positions.GetCount(); ++i)
      if (data_.positions.GetData()[i].PosiDirection == direction) lots += data_.positions.GetData()[i].Volume;
    return lots;
  }
  int StopsOf(char direction) {
    int stops = 0;
    for (int32_t i = 0; i < data_.positions.GetCount(); ++i)
      if (data_.positions.GetData()[i].PosiDirection == direction) stops += data_.positions.GetData()[i].StopCount();
    return stops;
  }
};

TEST_P(ElsewhereSimTest, APositionListStandsWhenNoFillWasHeardAndNoTradeListTells) {
  const ElsewhereCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  sim::SimBroker &broker = link_.Broker();
  // The short lots' stop at 69300, kept in their file from an earlier day.
  StopOrder stop{};
  stop.StopPrice = 69300;
  stop.Volume = 3;
  unsigned char record[kStopRecordSize];
  PutStopRecord(stop, record);
  std::string bytes("kvstop2", kStopFileMagicSize);
  bytes.append(reinterpret_cast<const char *>(record), sizeof record);
  ASSERT_TRUE(ReplaceFileBytes(StopFilePath(data_, "cu2402", '3', Held().HedgeFlag), bytes.data(), bytes.size()));
  // The control's fill: the trader's own opening of three short lots.
  int ref = 0;
  if (c.fillHeard) {
    const int32_t orders = data_.orders.GetCount();
    ASSERT_EQ(manual_->PlaceManualOrder(false, '0', 3), 1);
    ASSERT_TRUE(Until([&] { return data_.orders.GetCount() == orders + 1; }));
    ref = LatestOrderRef();
  }
  broker.Hold(kPositionListCode);
  AskLists();
  ASSERT_TRUE(UntilListHeld([&] { return broker.WaitHeld(1, 0); }));
  // Elsewhere, told by no fill: two long lots more, and (the case) three
  // short lots.
  ASSERT_TRUE(broker.LoadScript(std::string("position 880001 cu2402 long=8 short=") + (c.fillHeard ? "0" : "3") +
                                " price=69000 hedge=0"));
  if (c.fillHeard) {
    ASSERT_TRUE(broker.FillOrder(ref, 3));
    ASSERT_TRUE(UntilListHeld([&] { return LotsOf('3') == 3; }));
  }
  broker.Release(kPositionListCode);
  ASSERT_TRUE(UntilListHeld([&] { return HeldListEnded(); }));
  if (c.busy) {
    // Another request of the session is under way at the broker.
    broker.Hold(kMaxVolumeCode);
    char code[] = "cu2402", exchange[] = "SHFE";
    ASSERT_EQ(TradePlugin.QueryMaxOrderVolume(code, exchange, 70000, '1', '0', '1'), 0);
    ASSERT_TRUE(broker.WaitHeld(1));
  } else {
    ASSERT_TRUE(broker.LoadScript("fail 1 -100"));
  }
  // Positions asked again wait at the broker.
  broker.Hold(kPositionListCode);
  const size_t asks = PositionAsks();
  ListComes();
  ASSERT_TRUE(Until([&] { return dispatch_->book.lists.tradeWarningColour == RGB(255, 0, 0); }));
  if (!c.fillHeard) {
    EXPECT_EQ(LotsOf('2'), 8);
    EXPECT_EQ(LotsOf('3'), 3);
    EXPECT_EQ(StopsOf('3'), 1);
    if (c.busy) broker.Release(kMaxVolumeCode);
    const size_t ordersBefore = OrderLines().size();
    Quote(69310);
    ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0; }));
    const auto lines = OrderLines();
    EXPECT_EQ(lines.size(), ordersBefore + 1);
    if (lines.size() == ordersBefore + 1) {
      EXPECT_EQ(lines.back()[1], "0");  // a buy
      EXPECT_EQ(lines.back()[2], "1");  // a close
      EXPECT_EQ(atoi(lines.back()[4].c_str()), 3);
    }
  } else {
    // The fill once, nothing of the list.
    EXPECT_EQ(LotsOf('2'), 6);
    EXPECT_EQ(LotsOf('3'), 3);
    if (c.busy) {
      ASSERT_TRUE(Until([&] { return dispatch_->refreshTag == 0; }));
      broker.Release(kMaxVolumeCode);
    }
    ASSERT_TRUE(TimerUntil([&] { return PositionAsks() > asks; }, 30));
    EXPECT_EQ(LotsOf('2'), 6);
  }
  // The lists answered show what the broker holds.
  broker.Release(kPositionListCode);
  ASSERT_TRUE(TimerUntil([&] { return ListsDone() && PositionAsks() > asks && LotsOf('2') == 8; }, 30));
  EXPECT_EQ(LotsOf('2'), broker.HeldLots("880001", "cu2402", true));
  EXPECT_EQ(LotsOf('3'), broker.HeldLots("880001", "cu2402", false));
  // Fired, the stop is gone; else it stands.
  EXPECT_EQ(StopsOf('3'), c.fillHeard ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Elsewhere, ElsewhereSimTest,
                         testing::Values(ElsewhereCase{"noFill_tradesFail", false, false},
                                         ElsewhereCase{"noFill_tradesBusy", false, true},
                                         ElsewhereCase{"fillHeard_tradesFail", true, false},
                                         ElsewhereCase{"fillHeard_tradesBusy", true, true}),
                         [](const testing::TestParamInfo<ElsewhereCase> &info) { return std::string(info.param.name); });

// The trader's close holds lots of a position with a stop when a price
// goes through the stop: the free lots are sent (none when every lot is
// held), no box; the task page and the stop column say the rest of the
// stop is kept. More prices send and tell nothing more. The close
// cancelled, the column's word goes and the next price through the stop
// sends its close for the rest. The close filled instead, the lists asked
// again load the rest from its file with the column's word, as do lists
// that come after the positions were dropped (a login again); it goes
// with the position. The control: a stop whose lots are all free sends
// them all at once and keeps nothing.
struct HeldCase {
  const char *name;
  int stopLots;
  int closedByHand;
  bool cancelled;
};

class HeldLotsSimTest : public StopLotsSimTest, public testing::WithParamInterface<HeldCase> {};

TEST_P(HeldLotsSimTest, WhatACloseHoldsOfAStopStaysArmed) {
  const HeldCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  sim::SimBroker &broker = link_.Broker();
  ASSERT_NO_FATAL_FAILURE(AddStop(c.stopLots));
  const int ref = CloseByHand(c.closedByHand);
  ASSERT_GT(ref, 0);
  const int free = std::min(6 - c.closedByHand, c.stopLots), kept = c.stopLots - free;
  const size_t ordersBefore = OrderLines().size();
  Quote(68790);
  ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0 && Held().Frozen == c.closedByHand + free; }));
  auto lines = OrderLines();
  ASSERT_EQ(lines.size(), ordersBefore + (free > 0 ? 1 : 0));
  if (free > 0) EXPECT_EQ(atoi(lines.back()[4].c_str()), free);
  EXPECT_EQ(boxes_.Count(), 0u);
  EXPECT_EQ(Held().StopCount(), kept > 0 ? 1 : 0);
  EXPECT_EQ(Progress().find("该持仓已失去此止损止盈"), std::string::npos) << Progress();
  if (kept == 0) {
    EXPECT_EQ(StopColumn(), "");
    return;
  }
  EXPECT_NE(Progress().find(free > 0 ? "小于止损止盈数量" : "可用数量为0"), std::string::npos) << Progress();
  EXPECT_EQ(desk_.pageState, kPageTasks);
  EXPECT_EQ(StopColumn(), "68800.00/" + std::to_string(kept) + kStopHeldMark);
  const std::string told = Progress();
  Quote(68780);
  Quote(68790);
  ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0; }));
  EXPECT_EQ(OrderLines().size(), lines.size());
  EXPECT_EQ(Progress(), told);
  if (c.cancelled) {
    ASSERT_EQ(TradePlugin.OrderAction(dispatch_->book.OrderByRef(std::to_string(ref).c_str()), 0), 0);
    ASSERT_TRUE(Until([&] { return Held().Frozen == free; }));
    EXPECT_EQ(StopColumn().find(kStopHeldMark), std::string::npos) << StopColumn();
    Quote(68780);
    ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0; }));
    lines = OrderLines();
    ASSERT_EQ(lines.size(), ordersBefore + (free > 0 ? 2 : 1));
    EXPECT_EQ(atoi(lines.back()[4].c_str()), kept);
    EXPECT_EQ(Held().StopCount(), 0);
    return;
  }
  // The lists asked again load it from its file as they found it, and so
  // do lists that come after the positions were dropped.
  ASSERT_TRUE(Refresh());
  ASSERT_EQ(Held().StopCount(), 1);
  EXPECT_EQ(Held().Frozen, c.closedByHand + free);
  EXPECT_EQ(StopColumn(), "68800.00/" + std::to_string(kept) + kStopHeldMark);
  DropPositions(data_);
  ASSERT_TRUE(Refresh());
  ASSERT_EQ(Held().StopCount(), 1);
  EXPECT_EQ(StopColumn(), "68800.00/" + std::to_string(kept) + kStopHeldMark);
  Quote(68780);
  ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0; }));
  EXPECT_EQ(OrderLines().size(), lines.size());
  const std::string file =
      platform::ResolvePath(StopFilePath(data_, "cu2402", Held().PosiDirection, Held().HedgeFlag).c_str());
  ASSERT_TRUE(std::filesystem::exists(file));
  ASSERT_TRUE(broker.FillOrder(ref, c.closedByHand));
  if (free > 0) ASSERT_TRUE(broker.FillOrder(LatestOrderRef(), free));
  ASSERT_TRUE(Until([&] { return data_.positions.GetCount() == 0; }));
  AskLists();
  ASSERT_TRUE(Until([&] { return ListsDone(); }));
  EXPECT_EQ(data_.positions.GetCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(OrderLines().size(), lines.size());
}

INSTANTIATE_TEST_SUITE_P(TheClose, HeldLotsSimTest,
                         testing::Values(HeldCase{"all_cancelled", 6, 6, true}, HeldCase{"all_filled", 6, 6, false},
                                         HeldCase{"part_cancelled", 2, 5, true}, HeldCase{"part_filled", 2, 5, false},
                                         HeldCase{"free", 2, 4, true}),
                         [](const testing::TestParamInfo<HeldCase> &info) { return std::string(info.param.name); });

// A 2-lot stop at 68800 hit by 68790 while the trader's close holds all 6
// lots: its column says "冻结". The program ends and starts again, the
// market where it was; once the lists came, the check list's 确认 arms the
// stop, and its column says it is held at once, before any new price. The
// control: the close was cancelled before the program ended, the lots are
// free, and the column has no word.
struct RestartHeldCase {
  const char *name;
  bool cancelled;
  const char *column;
};

class RestartHeldSimTest : public StopLotsSimTest, public testing::WithParamInterface<RestartHeldCase> {};

TEST_P(RestartHeldSimTest, TheStopColumnSaysHeldOnceTheCheckListArmsTheStops) {
  const RestartHeldCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_NO_FATAL_FAILURE(AddStop(2));
  const int ref = CloseByHand(6);
  ASSERT_GT(ref, 0);
  Quote(68790);
  ASSERT_EQ(StopColumn(), std::string("68800.00/2") + kStopHeldMark);
  if (c.cancelled) {
    ASSERT_EQ(TradePlugin.OrderAction(dispatch_->book.OrderByRef(std::to_string(ref).c_str()), 0), 0);
    ASSERT_TRUE(Until([&] { return Held().Frozen == 0; }));
  }
  // The program ends as a crash ends it, and starts again: the quote it
  // finds is 68790, and the login's lists come on the check list.
  ReleaseAllStops(data_);
  data_.tasks.RemoveAll();
  automation_.reset();
  data_.ForgetAnsweredCalls();
  desk_.automationArmed = false;
  AutomateWithColumns();
  dispatch_->hooks.loggedIn();
  Quote(68790);
  desk_.pageState = kPageCheckList;
  clock_.Step(11000);
  ASSERT_TRUE(Refresh());
  ASSERT_EQ(Held().StopCount(), 1);
  ASSERT_EQ(Held().Frozen, c.cancelled ? 0 : 6);
  dispatch_->XPButton50Click();
  EXPECT_EQ(StopColumn(), c.column);
}

INSTANTIATE_TEST_SUITE_P(AfterARestart, RestartHeldSimTest,
                         testing::Values(RestartHeldCase{"held", false, "68800.00/2 冻结"},
                                         RestartHeldCase{"free", true, "68800.00/2"}),
                         [](const testing::TestParamInfo<RestartHeldCase> &info) {
                           return std::string(info.param.name);
                         });

// The trader's close of 4 of the 6 lots is answered by the broker, its
// order's return not heard yet, when a price goes through the 6-lot stop:
// the stop closes the 2 lots the broker leaves free, and nothing is refused
// or lost. The control: the same with the return heard first.
class UnbookedCloseSimTest : public StopLotsSimTest, public testing::WithParamInterface<bool> {};

TEST_P(UnbookedCloseSimTest, AStopCountsTheTradersCloseBeforeItsReturnIsHeard) {
  const bool returnHeard = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_NO_FATAL_FAILURE(AddStop(6));
  const int32_t orders = data_.orders.GetCount();
  const size_t ordersBefore = OrderLines().size();
  ASSERT_EQ(manual_->PlaceManualOrder(false, '1', 4), 1);
  ASSERT_EQ(OrderLines().size(), ordersBefore + 1);
  if (returnHeard) ASSERT_TRUE(Until([&] { return data_.orders.GetCount() == orders + 1 && Held().Frozen == 4; }));
  ASSERT_EQ(data_.orders.GetCount(), orders + (returnHeard ? 1 : 0));
  Quote(68790);
  ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0 && OrderLines().size() == ordersBefore + 2; }));
  const auto lines = OrderLines();
  EXPECT_EQ(lines.back()[1], "1");  // a sell
  EXPECT_EQ(lines.back()[2], "1");  // a close
  EXPECT_EQ(atoi(lines.back()[4].c_str()), 2);
  EXPECT_EQ(Progress().find("该持仓已失去此止损止盈"), std::string::npos) << Progress();
  EXPECT_EQ(Progress().find("错误"), std::string::npos) << Progress();
}

INSTANTIATE_TEST_SUITE_P(TheTradersClose, UnbookedCloseSimTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "returnHeard" : "answeredOnly");
                         });

// The trader's 2-lot close of the 6 lots fills at the broker, its push
// still to come, and the order list the trader's refresh brings shows it
// traded; a price goes through the 6-lot stop before the trade list asked
// after it is heard. The lots the close took are not free until its trade
// is heard, as the position holds them until then: the stop sends what
// the broker has free and nothing is refused. Either the stop fired first
// (4 lots sent while the close rested, 2 kept): nothing more; or one lot
// of the close filled first: 4 of the 6, the rest kept. The control: the
// fill's push heard before the lists (the stop then follows the 5 lots
// left).
struct TradedCloseCase {
  const char *name;
  bool stopFiredFirst;
  int filled;  // lots of the trader's close the broker fills
  bool pushHeard;
  int sent;  // lots the price sends
  int kept;  // lots the stop keeps
};

class TradedCloseSimTest : public StopLotsSimTest, public testing::WithParamInterface<TradedCloseCase> {};

TEST_P(TradedCloseSimTest, ACloseTheOrderListSaysTradedHoldsItsLotsUntilItsTradeIsHeard) {
  const TradedCloseCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  sim::SimBroker &broker = link_.Broker();
  ASSERT_NO_FATAL_FAILURE(AddStop(6));
  const int ref = CloseByHand(2);
  ASSERT_GT(ref, 0);
  int stopLots = 0;  // what the stop's closes at the broker ask for
  const auto stopCloses = [&] {
    int lots = 0;
    for (const auto &o : broker.Orders())
      if (o.ref != ref && o.offset != '0' && o.price == 68800) lots += o.Resting() ? o.volume : o.traded;
    return lots;
  };
  if (c.stopFiredFirst) {
    Quote(68790);
    ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0 && Held().Frozen == 6; }));
    stopLots = stopCloses();
    ASSERT_EQ(stopLots, 4);
  }
  if (!c.pushHeard) ASSERT_TRUE(broker.LoadScript("holdfills on"));
  const int32_t trades = data_.trades.GetCount();
  ASSERT_TRUE(broker.FillOrder(ref, c.filled));
  if (c.pushHeard) ASSERT_TRUE(Until([&] { return data_.trades.GetCount() == trades + 1; }));
  // The order list came; the trade list's answer is on its way.
  heldCode_ = tb::TN_TRADES;
  AskLists();
  ASSERT_TRUE(UntilListHeld([&] { return HeldListEnded(); }));
  const CKivoOrderField *close = dispatch_->book.OrderByRef(std::to_string(ref).c_str());
  ASSERT_NE(close, nullptr);
  ASSERT_EQ(close->VolumeTraded, c.filled);
  EXPECT_EQ(Lots(), c.pushHeard ? 6 - c.filled : 6);
  const size_t refusals = broker.Refusals().size();
  Quote(68780);
  ASSERT_TRUE(UntilListHeld([&] { return data_.tasks.GetCount() == 0; }));
  EXPECT_EQ(stopCloses(), stopLots + c.sent);
  EXPECT_EQ(broker.Refusals().size(), refusals);
  EXPECT_EQ(Progress().find("平仓数量超过可平仓数量"), std::string::npos) << Progress();
  ASSERT_EQ(Held().StopCount(), 1);
  EXPECT_EQ(StopColumn(), "68800.00/" + std::to_string(c.kept) + kStopHeldMark);
  // The lists and the push heard, the program's books are the broker's.
  ListComes();
  if (!c.pushHeard) ASSERT_TRUE(broker.LoadScript("holdfills off"));
  ASSERT_TRUE(Until([&] { return ListsDone(); }));
  EXPECT_EQ(Lots(), broker.HeldLots("880001", "cu2402", true));
  EXPECT_EQ(Held().Volume - Held().Frozen, broker.ClosableLots("880001", "cu2402", true));
}

INSTANTIATE_TEST_SUITE_P(TheTradersClose, TradedCloseSimTest,
                         testing::Values(TradedCloseCase{"stopFiredFirst_pushLate", true, 2, false, 0, 2},
                                         TradedCloseCase{"stopFiredFirst_pushHeard", true, 2, true, 0, 2},
                                         TradedCloseCase{"oneLotFilled_pushLate", false, 1, false, 4, 2},
                                         TradedCloseCase{"oneLotFilled_pushHeard", false, 1, true, 4, 1}),
                         [](const testing::TestParamInfo<TradedCloseCase> &info) { return std::string(info.param.name); });

// A stop's close the broker refuses for its volume: lots the program took
// for free are held by closes at the broker. The stop stays armed with the
// refused lots, marked held in its column and kept in its file; more
// prices send nothing until the lists asked again tell what the broker
// holds; a price then sends the free lots and keeps the rest, as a close
// the program knew of does at once (the control). The close went out by
// the stop engine: the trader's 4-lot close of the 6 was put in elsewhere,
// never pushed. The lists' end sends the free lots at once where the last
// price still stands beyond the stop (it may be the last for a while: a
// market locked at its limit); where the price went back meanwhile, the
// next price through it sends them.
// The lots of the entries a stop file holds.
int32_t FileLots(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int32_t lots = 0;
  for (size_t at = 8; at + kStopRecordSize <= bytes.size(); at += kStopRecordSize) {
    const auto *record = reinterpret_cast<const unsigned char *>(bytes.data() + at);
    TFiredStop fired{};
    if (!GetFiredStopRecord(record, fired)) lots += GetStopRecord(record, kStopRecordSize).Volume;
  }
  return lots;
}

// The order lists the trading timer asks after the refusal may fail every
// round: after three the program asks no more by itself, the stop stays
// held (a price sends nothing), the task page and a box tell the trader,
// and his refresh lets the next price send what is free. Lots opened today
// close with 平今, which the exchange refuses in words of its own.
struct RefusedCase {
  const char *name;
  enum Path { Engine, Known } path;
  int stopLots;
  int sentAfterLists;  // the free lots the next price sends
  bool listsFail = false;
  bool today = false;  // the 6 lots opened today, not held overnight
  bool back = false;   // the price back above the stop when the lists come
};

class RefusedCloseSimTest : public StopLotsSimTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedCloseSimTest, AStopWhoseCloseIsRefusedForItsVolumeStaysArmed) {
  const RefusedCase c = GetParam();
  sim::SimBroker &broker = link_.Broker();
  if (c.today)
    ASSERT_TRUE(broker.LoadScript("position 880001 cu2402 long=0 short=0 price=69000 hedge=0\n"
                                  "order 880001 cu2402 direction=0 offset=0 hedge=0 volume=6 price=69000 traded=6"));
  ASSERT_NO_FATAL_FAILURE(Prepare());
  if (c.today) ASSERT_EQ(Held().Attribute, 2);
  ASSERT_NO_FATAL_FAILURE(AddStop(c.stopLots));
  const int kept = c.stopLots - c.sentAfterLists;
  const std::string file =
      platform::ResolvePath(StopFilePath(data_, "cu2402", Held().PosiDirection, Held().HedgeFlag).c_str());
  if (c.path == RefusedCase::Known)
    ASSERT_GT(CloseByHand(4), 0);
  else
    ASSERT_TRUE(broker.LoadScript(std::string("order 880001 cu2402 direction=1 offset=") + (c.today ? "2" : "1") +
                                  " hedge=0 volume=4 price=70000"));
  Quote(68790);
  ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0; }));
  size_t sent = OrderLines().size();
  if (c.path != RefusedCase::Known) {
    EXPECT_EQ(atoi(OrderLines().back()[4].c_str()), c.stopLots);
    EXPECT_EQ(OrderLines().back()[2], c.today ? "2" : "1");  // 平今, or 平仓
    EXPECT_NE(Progress().find(c.today ? "平今数量超过可平今数量" : "平仓数量超过可平仓数量"), std::string::npos)
        << Progress();
    ASSERT_EQ(Held().StopCount(), 1);
    EXPECT_EQ(StopColumn(), "68800.00/" + std::to_string(c.stopLots) + kStopHeldMark);
    EXPECT_EQ(FileLots(file), c.stopLots);
    Quote(68780);
    ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0; }));
    EXPECT_EQ(OrderLines().size(), sent);
    if (c.listsFail) {
      ASSERT_TRUE(broker.LoadScript("fail 1 -100\nfail 2 -100\nfail 3 -100"));
      const auto orderLists = [&] {
        size_t n = 0;
        for (const std::string &line : broker.RecordedLines()) n += line.find("||6019||") != std::string::npos;
        return n;
      };
      const size_t asked = orderLists(), boxes = boxes_.Count();
      EXPECT_FALSE(TimerUntil([] { return false; }, 120));
      EXPECT_EQ(orderLists(), asked + 3);
      EXPECT_NE(Progress().find("重新查询持仓 3 次均未能完成，cu2402 的止损止盈仍然有效，暂被冻结"), std::string::npos)
          << Progress();
      EXPECT_EQ(boxes_.Count(), boxes + 1);
      EXPECT_EQ(StopColumn(), "68800.00/" + std::to_string(c.stopLots) + kStopHeldMark);
      EXPECT_EQ(FileLots(file), c.stopLots);
      Quote(68780);
      ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0; }));
      EXPECT_EQ(OrderLines().size(), sent);
      // The trader's refresh.
      AskLists();
    } else {
      // The trading timer asks the lists.
      dispatch_->ListsTimer();
    }
    if (c.back) Quote(69000);
    ASSERT_TRUE(Until([&] { return ListsDone() && Held().Frozen >= 4; }));
    ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0; }));
    // The last price beyond the stop: the lists' end sent what is free.
    if (!c.back && c.sentAfterLists > 0) ++sent;
    EXPECT_EQ(OrderLines().size(), sent);
    // A price through it sends what is still free.
    Quote(68790);
    ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0; }));
    if (c.back && c.sentAfterLists > 0) ++sent;
  }
  const auto lines = OrderLines();
  ASSERT_EQ(lines.size(), sent);
  if (c.sentAfterLists > 0) EXPECT_EQ(atoi(lines.back()[4].c_str()), c.sentAfterLists);
  EXPECT_EQ(Progress().find("该持仓已失去此止损止盈"), std::string::npos) << Progress();
  ASSERT_EQ(Held().StopCount(), 1);
  EXPECT_EQ(StopColumn(), "68800.00/" + std::to_string(kept) + kStopHeldMark);
  EXPECT_EQ(FileLots(file), kept);
  Quote(68780);
  ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0; }));
  EXPECT_EQ(OrderLines().size(), lines.size());
}

INSTANTIATE_TEST_SUITE_P(Paths, RefusedCloseSimTest,
                         testing::Values(RefusedCase{"engine_unpushed", RefusedCase::Engine, 6, 2},
                                         RefusedCase{"engine_unpushed_listsFail", RefusedCase::Engine, 6, 2, true},
                                         RefusedCase{"engine_known", RefusedCase::Known, 6, 2},
                                         RefusedCase{"engine_unpushed_today", RefusedCase::Engine, 6, 2, false, true},
                                         RefusedCase{"engine_unpushed_price_back", RefusedCase::Engine, 6, 2, false, false,
                                                     true}),
                         [](const testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

// A stop's close the program sends after the lists rather than on a price:
// at the login after the program ended while the close waited for the
// link (its lists on the check list, or "确认" after them), or by the
// trader's 另发此单 on the check list. Closes
// at the broker hold lots of the position: only the free lots go and none
// is refused; the rest of the stop stays armed, marked held in its column
// and kept in its file, the task page says so, and a price through it
// sends nothing more. The controls: every lot free, the whole close goes.
struct FreeLotsCase {
  const char *name;
  enum Path { Login, Confirm, SendOwn } path;
  int stopLots;
  int othersHeld;  // the lots the other closes at the broker hold
  int sent;
};

class FreeLotsSendSimTest : public StopLotsSimTest, public testing::WithParamInterface<FreeLotsCase> {
 protected:
  // The stop fires while the link is down, its close's call failing; the
  // program ends, and the trader's close of othersHeld lots is put in
  // elsewhere meanwhile. The program starts again and logs in: its lists
  // come as the login's chain asks them.
  void LogInAfterTheProgramEnded(bool confirm, int othersHeld) {
    sim::SimBroker &broker = link_.Broker();
    broker.SetConnectionStatus(6);
    ASSERT_TRUE(Until([&] { return desk_.connectionState < 0; }));
    broker.FailRequest(1, sim::kErrLinkFailed);
    Quote(68790);
    ASSERT_EQ(Held().StopCount(), 0);
    ASSERT_NE(Progress().find("等待: "), std::string::npos) << Progress();
    ReleaseAllStops(data_);
    data_.tasks.RemoveAll();
    automation_.reset();
    linesBefore = OrderLines().size();
    if (othersHeld > 0)
      ASSERT_TRUE(broker.LoadScript("order 880001 cu2402 direction=1 offset=1 hedge=0 volume=" +
                                    std::to_string(othersHeld) + " price=70000"));
    AutomateWithColumns();
    dispatch_->taskQueue.progress.clear();
    Quote(69000);
    desk_.automationArmed = false;
    broker.SetConnectionStatus(3);
    ASSERT_TRUE(Until([&] { return desk_.connectionState > 0 && ListsDone(); }));
    // The login's lists come on the check list, where a fired stop goes
    // on at once; or the lists came before and "确认" sends it.
    desk_.pageState = confirm ? kPageTrading : kPageCheckList;
    clock_.Step(11000);
    ASSERT_TRUE(Refresh());
    // The call the end cut short is judged by the lists the trading timer
    // asks once its seconds have passed: the broker never had it.
    ASSERT_TRUE(TimerUntil([&] { return automation_->journal.CutCallsWaiting().empty() && ListsDone(); }));
    if (confirm) {
      ASSERT_EQ(OrderLines().size(), linesBefore);
      dispatch_->XPButton50Click();
    }
  }
  size_t linesBefore = 0;
};

TEST_P(FreeLotsSendSimTest, AStopsCloseSentAfterTheListsSendsOnlyTheFreeLots) {
  const FreeLotsCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_NO_FATAL_FAILURE(AddStop(c.stopLots));
  const int kept = c.stopLots - c.sent;
  const std::string file =
      platform::ResolvePath(StopFilePath(data_, "cu2402", Held().PosiDirection, Held().HedgeFlag).c_str());
  size_t before = 0;
  if (c.path == FreeLotsCase::SendOwn) {
    before = OrderLines().size() + 1;  // the stop's own call, its answer lost
    ASSERT_NO_FATAL_FAILURE(SendOwnFromTheCheckList(c.othersHeld));
  } else {
    ASSERT_NO_FATAL_FAILURE(LogInAfterTheProgramEnded(c.path == FreeLotsCase::Confirm, c.othersHeld));
    before = linesBefore;
  }
  ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0; }));
  const auto lines = OrderLines();
  ASSERT_EQ(lines.size(), before + (c.sent > 0 ? 1 : 0)) << Progress();
  if (c.sent > 0) EXPECT_EQ(atoi(lines.back()[4].c_str()), c.sent);
  EXPECT_EQ(Progress().find("平仓数量超过可平仓数量"), std::string::npos) << Progress();
  EXPECT_EQ(Progress().find("该持仓已失去此止损止盈"), std::string::npos) << Progress();
  EXPECT_EQ(FileLots(file), kept);
  if (kept > 0) {
    ASSERT_EQ(Held().StopCount(), 1);
    EXPECT_EQ(StopColumn(), "68800.00/" + std::to_string(kept) + kStopHeldMark);
    EXPECT_NE(Progress().find(c.sent > 0 ? "小于止损止盈数量" : "可用数量为0"), std::string::npos) << Progress();
  } else {
    EXPECT_EQ(Held().StopCount(), 0);
  }
  // A price through the stop sends nothing more while the closes hold
  // the lots.
  desk_.automationArmed = true;
  Quote(68780);
  ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0; }));
  EXPECT_EQ(OrderLines().size(), lines.size());
  EXPECT_EQ(FileLots(file), kept);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FreeLotsSendSimTest,
    testing::Values(FreeLotsCase{"login_held", FreeLotsCase::Login, 6, 4, 2},
                    FreeLotsCase{"login_free", FreeLotsCase::Login, 6, 0, 6},
                    FreeLotsCase{"confirm_held", FreeLotsCase::Confirm, 6, 4, 2},
                    FreeLotsCase{"confirm_free", FreeLotsCase::Confirm, 6, 0, 6},
                    FreeLotsCase{"checkList_sendOwn_held", FreeLotsCase::SendOwn, 2, 2, 0},
                    FreeLotsCase{"checkList_sendOwn_free", FreeLotsCase::SendOwn, 2, 0, 2}),
    [](const testing::TestParamInfo<FreeLotsCase> &info) { return std::string(info.param.name); });

// Two stops of the 6 lots: 4 at 68800, 2 at 68700. A price through the
// first sends its 4-lot close; a price through the second, the first's
// order return not heard yet, sends the 2 lots left at once: the first's
// close counts once, not as a close on its way and again as one of the
// desk's answered closes. The control: the return heard between.
class SecondStopSimTest : public StopLotsSimTest, public testing::WithParamInterface<bool> {};

TEST_P(SecondStopSimTest, AStopsOwnCloseCountsOnceBeforeItsReturnIsHeard) {
  const bool returnHeard = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_TRUE(Held().AddStop(data_.positions, 4, 68800, 0, 0, 0, false, 0));
  ASSERT_TRUE(Held().AddStop(data_.positions, 2, 68700, 0, 0, 0, false, 0));
  SaveStopOrders(data_, nullptr, false);
  const int32_t orders = data_.orders.GetCount();
  const size_t ordersBefore = OrderLines().size();
  Quote(68790);
  ASSERT_EQ(OrderLines().size(), ordersBefore + 1);
  EXPECT_EQ(atoi(OrderLines().back()[4].c_str()), 4);
  if (returnHeard) ASSERT_TRUE(Until([&] { return data_.orders.GetCount() == orders + 1 && Held().Frozen == 4; }));
  ASSERT_EQ(data_.orders.GetCount(), orders + (returnHeard ? 1 : 0));
  Quote(68690);
  ASSERT_EQ(OrderLines().size(), ordersBefore + 2) << Progress();
  EXPECT_EQ(atoi(OrderLines().back()[4].c_str()), 2);
  EXPECT_EQ(Held().StopCount(), 0);
  EXPECT_EQ(StopColumn().find(kStopHeldMark), std::string::npos) << StopColumn();
  EXPECT_EQ(Progress().find("可用数量为0"), std::string::npos) << Progress();
}

INSTANTIATE_TEST_SUITE_P(TheFirstClose, SecondStopSimTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "returnHeard" : "answeredOnly");
                         });

}  // namespace
}  // namespace trading_test

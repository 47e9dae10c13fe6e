// The stop engine on replayed price paths: trailing steps, the N-tick
// confirmation, stop before take-profit, available volume and shared
// holders, the close order's price, the rights and the armed flag, the
// profit cells and the price-triggered condition orders.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/emem.h"
#include "core/netutil.h"
#include "platform/clock.h"
#include "platform/gdi.h"
#include "shell/framecore.h"
#include "testing/desk_ui_recorder.h"
#include "testing/image_capture.h"
#include "testing/quote_replay.h"
#include "testing/top_down_dib.h"
#include "tests/trading/journalbytes.h"
#include "tests/trading/stop_world.h"
#include "trading/checklist.h"
#include "trading/conditionorders.h"
#include "trading/deskautomation.h"
#include "trading/firingjournal.h"
#include "trading/orderbook.h"
#include "trading/stopengine.h"
#include "trading/tradelog.h"

namespace trading_test {
namespace {

class StopEngineTest : public StopWorld {
 protected:
  StopEngineTest() : conditions_(desk_, hooks_), engine_(desk_, hooks_, conditions_), replay_(STKPTR(1, 0, 0)) {
    hooks_.armed = [this] { return armed_; };
    hooks_.rights = [this] { return rights_; };
    hooks_.startOrderScripts = [this] { ++starts_; };
    hooks_.runOrderScripts = [this] { ++runs_; };
    hooks_.positionPageShown = [] { return true; };
    hooks_.profitCells = [this](int32_t row, const char *floating, const char *holding) {
      cells_[row] = std::string(floating) + "/" + holding;
    };
    engine_.tradeDate = [] { return 20240115; };
    conditions_.tradeDate = [] { return 20240115; };
    replay_.receiver = [this](STKPTR s, const REALQUOTE &q, const STKINFO &i) { engine_.CheckStopOrders(s, q, i); };
    replay_.Reset();
  }

  // One entry on a fresh position.
  InvestorPosition_Lite &Long(int32_t volume, double stop, double trailing = 0, double profit = 0,
                              double reference = 0) {
    InvestorPosition_Lite &p = AddPosition('2', volume);
    p.AddStop(desk_.positions, volume, stop, 0, profit, 0, 0, 0);
    p.Stops->First->Trailing = trailing;
    p.Stops->First->TrailReference = reference;
    return p;
  }
  // A buy-open order of M2401 when the last price is at or below 3500 for
  // the ticks.
  static ConditionOrder AtOrBelow3500(uint8_t ticks, int32_t volume) {
    ConditionOrder c;
    memset(static_cast<void *>(&c), 0, sizeof c);
    strcpy(c.InstrumentID, "M2401");
    c.Direction = '0';
    c.OffsetFlag = '0';
    c.HedgeFlag = '1';
    c.Ticks = ticks;
    c.TriggerKind = 1;
    c.PriceKind = 1;
    c.Volume = volume;
    c.TriggerPrice = 3500;
    c.Stock = STKPTR(1, 0, 0);
    return c;
  }
  void Clear() {
    ReleaseAllStops(desk_);
    desk_.positions.RemoveAll();
    desk_.tasks.RemoveAll();
  }
  const OrderScript &Task(int i) const { return desk_.tasks.GetData()[i]; }

  TAutomationHooks hooks_;
  TConditionOrders conditions_;
  TStopEngine engine_;
  TQuoteReplay replay_;
  bool armed_ = true;
  uint8_t rights_ = kRightStopOrders | kRightConditionOrders;
  int starts_ = 0, runs_ = 0;
  std::map<int32_t, std::string> cells_;
};

TEST_F(StopEngineTest, TrailingStopMovesInWholeStepsNeverBack) {
  desk_.options.StopTrigger = 1;
  InvestorPosition_Lite &p = Long(1, 3500, 10, 0, 3500);
  struct Step {
    double last, stop, reference;
  } path[] = {{3525, 3520, 3520}, {3529.9, 3520, 3520}};
  for (const Step &s : path) {
    replay_.Apply(s.last);
    SCOPED_TRACE(s.last);
    ASSERT_NE(p.Stops->First, nullptr);
    EXPECT_DOUBLE_EQ(p.Stops->First->StopPrice, s.stop);
    EXPECT_DOUBLE_EQ(p.Stops->First->TrailReference, s.reference);
  }
  // The moved stop is in the file.
  const std::string file = ReadBytes("stoporder/M240121.sto");
  ASSERT_EQ(file.size(), 8u + 56 + 8);
  EXPECT_DOUBLE_EQ(GetStopRecord(reinterpret_cast<const unsigned char *>(file.data()) + 8, 56).StopPrice, 3520);
  EXPECT_TRUE(desk_.tasks.IsEmpty());
  // 3530 moves it once more, onto the price itself, which hits it.
  replay_.Apply(3530);
  ASSERT_EQ(desk_.tasks.GetCount(), 1);
  EXPECT_NE(std::string(Task(0).Description).find("止损触发: 3530.000，浮动: 10.000"), std::string::npos);
}

// Steps are counted at once, not added one by one: a price right on a
// step takes it whatever the rounding of the sums, and a far jump over a
// fine distance (or a reference a damaged file left) costs one step.
TEST_F(StopEngineTest, TrailingStepsLandingOnThePriceAreTakenAtOnce) {
  desk_.options.StopTrigger = 1;
  struct Case {
    const char *name;
    char side;
    double stop, trailing, reference, last, wantStop, wantReference;
  } cases[] = {
      {"long, two steps of 0.05", '2', 3490, 0.05, 3500, 3500.1, 3490.1, 3500.1},
      {"long, three steps of 0.3 from 3500.2", '2', 3490, 0.3, 3500.2, 3501.1, 3490.9, 3501.1},
      {"short, two steps of 0.3", '3', 3510, 0.3, 3500, 3499.4, 3509.4, 3499.4},
      {"long, a hundred million steps of 0.001", '2', 3490, 0.001, 3500, 103500, 103490, 103500},
      {"short, a reference far above any price", '3', 3510, 1, 1e300, 3500, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    replay_.Reset();
    InvestorPosition_Lite &p = AddPosition(c.side, 1);
    p.AddStop(desk_.positions, 1, c.stop, 0, 0, 0, 0, 0);
    p.Stops->First->Trailing = c.trailing;
    p.Stops->First->TrailReference = c.reference;
    replay_.Apply(c.last);
    EXPECT_TRUE(desk_.tasks.IsEmpty());
    if (c.wantStop == 0) {
      // The step took the stop below any price: the entry can't fire.
      EXPECT_TRUE(!p.Stops->First || !PriceIsSet(p.Stops->First->StopPrice));
      continue;
    }
    ASSERT_NE(p.Stops->First, nullptr);
    EXPECT_NEAR(p.Stops->First->StopPrice, c.wantStop, 1e-7);
    EXPECT_NEAR(p.Stops->First->TrailReference, c.wantReference, 1e-7);
  }
}

TEST_F(StopEngineTest, AFirstTrailingRunOnlySetsTheReference) {
  InvestorPosition_Lite &p = Long(1, 3500, 10, 0, 0);
  replay_.Apply(3600);
  EXPECT_EQ(p.Stops->First->TrailReference, 3600);
  EXPECT_EQ(p.Stops->First->StopPrice, 3500);
}

TEST_F(StopEngineTest, StopsWaitForTheConfirmingPreviousPrices) {
  struct Case {
    const char *name;
    int trigger;
    std::vector<double> path;  // the last is the quote tested
    bool fires;
  } cases[] = {
      {"2: previous at the stop", 2, {3500, 3499}, true},
      {"2: previous above", 2, {3501, 3499}, false},
      {"2: previous unknown", 2, {3499}, false},
      {"1: previous not looked at", 1, {3600, 3499}, true},
      {"9 counts as 6: five previous needed", 9, {3490, 3490, 3490, 3490, 3490, 3499}, true},
      {"9: one of five above", 9, {3490, 3501, 3490, 3490, 3490, 3499}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    replay_.Reset();
    desk_.options.StopTrigger = c.trigger;
    // Set after the path's earlier quotes so that only the last one can hit.
    for (size_t i = 0; i + 1 < c.path.size(); ++i) replay_.Apply(c.path[i]);
    Long(1, 3500);
    replay_.Apply(c.path.back());
    EXPECT_EQ(desk_.tasks.GetCount(), c.fires ? 1 : 0);
  }
}

TEST_F(StopEngineTest, BidMethodFallsBackToTheLastPriceButTestsPreviousBids) {
  desk_.options.StopTriggerMethodL = 1;
  desk_.options.StopTrigger = 2;
  replay_.Apply(3510, 3499, 3511);  // previous bid 3499
  InvestorPosition_Lite &p = Long(1, 3500);
  replay_.Apply(3499, 0, 0);  // no bid: the last price stands in
  EXPECT_EQ(desk_.tasks.GetCount(), 1);
  (void)p;
  desk_.tasks.RemoveAll();
  replay_.Reset();
  replay_.Apply(3499, 3505, 3506);  // previous bid above the stop
  Long(1, 3500);
  replay_.Apply(3499, 0, 0);
  EXPECT_EQ(desk_.tasks.GetCount(), 0);
}

TEST_F(StopEngineTest, StopAndTakeProfitHitTogetherFireTheStopOnly) {
  desk_.options.StopTrigger = 1;
  InvestorPosition_Lite &p = Long(2, 3500, 0, 3400);
  replay_.Apply(3450);
  ASSERT_EQ(desk_.tasks.GetCount(), 1);
  EXPECT_NE(std::string(Task(0).Description).find("执行止损"), std::string::npos);
  EXPECT_EQ(p.Stops->First, nullptr);
}

TEST_F(StopEngineTest, CloseOrdersArePricedByTheOption) {
  struct Case {
    int option;
    uint8_t kind;
    double value;
    int32_t timeOut;
  } cases[] = {{1, 3, 0, -1}, {2, 6, 0, -1}, {3, 2, 3500.2, -1}, {0, 1, 0.6, 0}};
  desk_.options.StopTrigger = 1;
  desk_.options.PriceOffsetSSell = 3;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.option);
    desk_.options.StopLPrice = c.option;
    Clear();
    Long(1, 3500.3);
    replay_.Apply(3500);
    ASSERT_EQ(desk_.tasks.GetCount(), 1);
    EXPECT_EQ(Task(0).PriceKind, c.kind);
    EXPECT_NEAR(Task(0).PriceValue, c.value, 1e-9);
    EXPECT_EQ(Task(0).TimeOut, c.timeOut);
    EXPECT_EQ(Task(0).Direction, '1');
    EXPECT_EQ(Task(0).OffsetFlag, '1');
    EXPECT_EQ(Task(0).TaskKind, kTaskStop);
  }
}

TEST_F(StopEngineTest, AvailableVolumeLimitsTheCloseAndSharedHoldersSplitTheEntry) {
  desk_.options.StopTrigger = 1;
  // Not shared, 2 of 5 frozen: one task of 3; the 2 lots the closes hold
  // keep their stop, marked held.
  InvestorPosition_Lite &p = Long(5, 3500);
  p.Frozen = 2;
  replay_.Apply(3490);
  ASSERT_EQ(desk_.tasks.GetCount(), 1);
  EXPECT_EQ(Task(0).Volume, 3u);
  EXPECT_EQ(Volumes(p), std::vector<int32_t>{2});
  EXPECT_EQ(p.Stops->First->Held, 1u);

  // Shared by today's 3 and yesterday's 2: 3 close-today, then 2 close.
  Clear();
  AddPosition('2', 3, 2);
  AddPosition('2', 2, 1);
  desk_.positions.GetData()[0].AddStop(desk_.positions, 5, 3500, 0, 0, 0, 0, 0);
  replay_.Apply(3480);
  ASSERT_EQ(desk_.tasks.GetCount(), 2);
  EXPECT_EQ(Task(0).Volume, 3u);
  EXPECT_EQ(Task(0).OffsetFlag, '3');
  EXPECT_EQ(Task(1).Volume, 2u);
  EXPECT_EQ(Task(1).OffsetFlag, '1');
  EXPECT_EQ(desk_.positions.GetData()[0].Stops->First, nullptr);

  // Today's record has nothing available: the entry waits for the other.
  Clear();
  AddPosition('2', 3, 2).Frozen = 3;
  AddPosition('2', 2, 1);
  desk_.positions.GetData()[0].AddStop(desk_.positions, 5, 3500, 0, 0, 0, 0, 0);
  replay_.Apply(3470);
  ASSERT_EQ(desk_.tasks.GetCount(), 1);
  EXPECT_EQ(Task(0).Volume, 2u);
  EXPECT_EQ(Volumes(desk_.positions.GetData()[0]), std::vector<int32_t>{3});
}

TEST_F(StopEngineTest, TheQueueStartsWithStopRightsAloneAndNothingRunsUnarmed) {
  desk_.options.StopTrigger = 1;
  rights_ = kRightStopOrders;
  Long(1, 3500);
  replay_.Apply(3490);
  EXPECT_EQ(desk_.tasks.GetCount(), 1);
  EXPECT_EQ(starts_, 1);
  Long(1, 3500);
  replay_.Apply(3480);
  EXPECT_EQ(runs_, 1);  // the queue was not empty: continued

  desk_.tasks.RemoveAll();
  armed_ = false;
  InvestorPosition_Lite &p = Long(1, 3500, 10, 0, 3400);
  cells_.clear();
  replay_.Apply(3470);
  EXPECT_TRUE(desk_.tasks.IsEmpty());
  EXPECT_EQ(p.Stops->First->StopPrice, 3500);  // no trailing step
  EXPECT_FALSE(cells_.empty());                 // profit cells still refreshed
}

TEST_F(StopEngineTest, ProfitCellsFollowTheLastPrice) {
  armed_ = false;
  InvestorPosition_Lite &p = AddPosition('2', 2);
  p.OpenAverage = 3500;
  p.HoldingAverage = 3510;
  InvestorPosition_Lite &s = AddPosition('3', 1);
  s.OpenAverage = 3500;
  replay_.Apply(3520);
  EXPECT_EQ(cells_[0], "400/200");  // (3520-3500)*2*10
  EXPECT_EQ(cells_[1], "-200/");
  replay_.Reset();
  replay_.Apply(0);
  EXPECT_EQ(cells_[0], "/");
}

TEST_F(StopEngineTest, MovedStopsAreSortedAgainSoTheRestGoesWhereTheOrderSays) {
  desk_.options.StopTrigger = 1;
  InvestorPosition_Lite &p = AddPosition('2', 10);
  p.AddStop(desk_.positions, 1, 3490, 0, 0, 0, 0, 0);
  p.AddStop(desk_.positions, 1, 3480, 10, 0, 3480, 0, 0);
  p.SortStops();
  replay_.Apply(3505);  // the trailing stop moves to 3500, above 3490
  EXPECT_EQ(Stops(p), (std::vector<double>{3500, 3490}));
}

// A trailing stop that overtakes an entry behind the head: the file is
// written again in the new order.
TEST_F(StopEngineTest, AStopMovedPastAnEntryBehindTheHeadRewritesTheFile) {
  desk_.options.StopTrigger = 1;
  InvestorPosition_Lite &p = AddPosition('2', 10);
  p.AddStop(desk_.positions, 1, 3495, 0, 0, 0, 0, 0);
  p.AddStop(desk_.positions, 1, 3485, 0, 0, 0, 0, 0);
  p.AddStop(desk_.positions, 1, 3470, 5, 0, 3480, 0, 0);
  p.SortStops();
  SaveStopOrders(desk_, &p, false);
  replay_.Apply(3500);  // the trailing stop moves 20 to 3490, above 3485
  ASSERT_EQ(Stops(p), (std::vector<double>{3495, 3490, 3485}));
  std::string bytes;
  for (const auto &file : std::filesystem::directory_iterator(box_.Path("user/880001/stoporder"))) {
    std::ifstream in(file.path(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_EQ(bytes.size(), 8 + 3 * kStopRecordSize + 8);
  std::vector<double> stored;
  for (size_t at = 8; at + kStopRecordSize <= bytes.size(); at += kStopRecordSize)
    stored.push_back(GetStopRecord(reinterpret_cast<const unsigned char *>(bytes.data() + at), kStopRecordSize).StopPrice);
  EXPECT_EQ(stored, (std::vector<double>{3495, 3490, 3485}));
}

TEST_F(StopEngineTest, ThreeTickConditionOrderFiresOnlyWhenAllThreeAreAtOrBelow) {
  desk_.conditions.Add(AtOrBelow3500(3, 2));
  for (double last : {3500.0, 3501.0, 3499.0, 3498.0}) replay_.Apply(last);
  EXPECT_EQ(desk_.conditions.GetCount(), 1);  // 3501 two quotes back
  replay_.Apply(3497);
  EXPECT_EQ(desk_.conditions.GetCount(), 0);
  ASSERT_EQ(desk_.tasks.GetCount(), 1);
  EXPECT_EQ(Task(0).TaskKind, kTaskCondition);
  EXPECT_EQ(Task(0).Volume, 2u);
  EXPECT_STREQ(Task(0).Description, "条件单: M2401(最新价) <= 3500.00");
}


TEST_F(StopEngineTest, TheFramesQuoteFanOutRunsTheEngine) {
  TFrameReceivers receivers;
  receivers.checkStopOrders = [this](uint32_t stock, const REALQUOTE &quote, const STKINFO &info) {
    engine_.CheckStopOrders(STKPTR(stock), quote, info);
  };
  TFrameCore core(TFrameLinks{}, receivers);
  replay_.receiver = [&](STKPTR stock, const REALQUOTE &, const STKINFO &) {
    core.OnQuote(MFEVENTSLOT{stock.Word(), 0}, false);
  };
  desk_.options.StopTrigger = 2;
  Long(1, 3500);
  replay_.Apply(3500);
  EXPECT_TRUE(desk_.tasks.IsEmpty());
  core.OnQuote(MFEVENTSLOT{STKPTR(1, 0, 0).Word(), 0}, true);  // a head-only change is no quote
  replay_.Apply(3499);
  EXPECT_EQ(desk_.tasks.GetCount(), 1);
  EXPECT_EQ(starts_, 1);
}

// A picture of a replayed path: the price (blue), the trailing stop's
// steps (red) and the firing point (green).
TEST_F(StopEngineTest, ReplayPictureShowsTheStopStepsAndTheFiringPoint) {
  desk_.options.StopTrigger = 1;
  InvestorPosition_Lite &p = Long(1, 3490, 10, 0, 3500);
  const double path[] = {3500, 3505, 3512, 3518, 3525, 3523, 3528, 3532, 3536, 3531, 3527, 3524, 3519, 3515};
  std::vector<double> stops;
  int fired = -1;
  for (double last : path) {
    replay_.Apply(last);
    if (fired < 0 && !desk_.tasks.IsEmpty()) fired = int(stops.size());
    stops.push_back(p.Stops->First ? p.Stops->First->StopPrice : stops.back());
  }
  ASSERT_EQ(fired, 12);
  EXPECT_EQ(stops[4], 3510);
  EXPECT_EQ(stops[11], 3520);

  const int width = 600, height = 320;
  auto X = [](int i) { return 20 + i * 40; };
  auto Y = [](double price) { return int((3545 - price) * 5); };
  BITMAPINFO info = testing_support::TopDownDibInfo(width, height);
  void *bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255)), green = CreateSolidBrush(RGB(0, 160, 0));
  RECT all{0, 0, width, height};
  FillRect(dc, &all, white);
  HPEN blue = CreatePen(PS_SOLID, 2, RGB(0, 0, 255)), red = CreatePen(PS_SOLID, 2, RGB(220, 0, 0));
  SelectObject(dc, blue);
  MoveToEx(dc, X(0), Y(path[0]), nullptr);
  for (int i = 1; i < int(std::size(path)); ++i) LineTo(dc, X(i), Y(path[i]));
  SelectObject(dc, red);
  MoveToEx(dc, X(0), Y(stops[0]), nullptr);
  for (int i = 1; i < int(stops.size()); ++i) {
    LineTo(dc, X(i), Y(stops[i - 1]));
    LineTo(dc, X(i), Y(stops[i]));
  }
  RECT mark{X(fired) - 6, Y(path[fired]) - 6, X(fired) + 7, Y(path[fired]) + 7};
  FillRect(dc, &mark, green);
  SelectObject(dc, old);
  EXPECT_TRUE(testing_support::SaveDibPng(bitmap, testing_support::PicturePath("stop-replay.png")));
  EXPECT_EQ(testing_support::DibPixel(bitmap, X(fired), Y(path[fired])), RGB(0, 160, 0));
  EXPECT_EQ(testing_support::DibPixel(bitmap, (X(5) + X(6)) / 2, Y(3510)), RGB(220, 0, 0));  // the stop at 3510
  EXPECT_EQ(testing_support::DibPixel(bitmap, 5, 5), RGB(255, 255, 255));
  DeleteObject(blue);
  DeleteObject(red);
  DeleteObject(white);
  DeleteObject(green);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// ---- firing that survives a restart ----

// The price the runner's order call of a close is made at here.
constexpr double kCallPrice = 3495;

CKivoOrderField BrokerOrder(const OrderScript &task) {
  CKivoOrderField o{};
  o.LimitPrice = kCallPrice;
  memcpy(o.InstrumentID, task.InstrumentID, 7);
  o.Direction = task.Direction;
  o.OffsetFlag = task.OffsetFlag;
  o.HedgeFlag = task.HedgeFlag;
  o.VolumeTotal = int32_t(task.Volume);
  strcpy(o.OrderRef, "1001");
  return o;
}

// Stop holders and entries past the first StopAllocationsLeft are refused.
int StopAllocationsLeft = 0;
bool RefuseStopAllocations(int32_t size) {
  if (size != int32_t(sizeof(StopOrder)) && size != int32_t(sizeof(StopOrderPointer))) return false;
  return StopAllocationsLeft-- <= 0;
}

// The program clock's time of day shifted by seconds, as an order list
// gives it.
std::string ProgramTimeShifted(int seconds) {
  SYSTEMTIME now;
  GetProgramTime(&now);
  const int at = ((now.wHour * 3600 + now.wMinute * 60 + now.wSecond + seconds) % 86400 + 86400) % 86400;
  char text[16];
  snprintf(text, sizeof text, "%02d:%02d:%02d", at / 3600, at / 60 % 60, at % 60);
  return text;
}

class FiringRestartTest : public StopEngineTest {
 protected:
  enum Point { AfterIntent, AfterItemFile, BrokerStored, Returned };
  enum Item { Stop, TrailingStop, TakeProfit, PriceCondition };

  FiringRestartTest() { BindJournal(); }
  void BindJournal() {
    hooks_.journal = &journal_;
    journal_.saveConditionOrders = [this] { conditions_.SaveConditionOrders(); };
    journal_.tradeDate = [this] { return today_; };
    // As the desk's automation binds the dispatcher's order book.
    book_.onBrokerInsertTime = [this](const CKivoOrderField &order) { journal_.OnBrokerInsertTime(order); };
  }

  void Arm(Item item) {
    desk_.options.StopTrigger = 1;
    desk_.options.StopTriggerP = 1;
    desk_.options.StopTriggerMethodP = 0;
    InvestorPosition_Lite &p = AddPosition('2', 2);
    if (item == Stop) p.AddStop(desk_.positions, 2, 3500, 0, 0, 0, 0, 0);
    if (item == TrailingStop) p.AddStop(desk_.positions, 2, 3490, 10, 0, 3500, 0, 0);
    if (item == TakeProfit) p.AddStop(desk_.positions, 2, 0, 0, 3600, 0, 0, 0);
    SaveStopOrders(desk_, nullptr, false);
    if (item == PriceCondition) {
      desk_.conditions.Add(AtOrBelow3500(1, 1));
      conditions_.SaveConditionOrders();
    }
  }
  double Hitting(Item item) const { return item == TakeProfit ? 3600 : item == TrailingStop ? 3450 : 3495; }

  // No position, order or record: the journal read afresh, no price yet.
  void StartAfresh() {
    Clear();
    desk_.conditions.RemoveAll();
    desk_.orders.RemoveAll();
    std::filesystem::remove(AccountPath("firing.jnl"));
    journal_.Load();
    replay_.Reset();
  }

  // The item fires and the program ends at the point given.
  void FireThenCrash(Item item, Point point) {
    StartAfresh();
    Arm(item);
    const std::string stopFile = ReadBytes("stoporder/M240121.sto");
    const std::string conditionFile = ReadBytes("DEALLIST.SET");
    if (item == TrailingStop) replay_.Apply(3520);  // the stop trails to 3510
    const std::string trailedFile = ReadBytes("stoporder/M240121.sto");
    replay_.Apply(Hitting(item));
    ASSERT_EQ(desk_.tasks.GetCount(), 1);
    const OrderScript task = Task(0);
    ASSERT_GT(TaskIntent(task), 0);
    if (point == AfterIntent) {
      // The item's file was never rewritten.
      WriteBytes("stoporder/M240121.sto", item == TrailingStop ? trailedFile : stopFile);
      WriteBytes("DEALLIST.SET", conditionFile);
    }
    // The runner marks the order call before it makes it.
    if (point >= BrokerStored) journal_.OnTaskChange(task, TTaskChange::Sending, kCallPrice);
    if (point >= BrokerStored) desk_.orders.Add(BrokerOrder(task));
    if (point == Returned) journal_.OnOrderInsert(task, 0, "1001", "");
  }

  // The stops and queued tasks in memory are gone, the positions stay.
  void ForgetStopsAndTasks() {
    ReleaseAllStops(desk_);
    desk_.tasks.RemoveAll();
    for (int32_t i = 0; i < desk_.positions.GetCount(); ++i) desk_.positions.GetData()[i].Further = 0;
  }

  // A fixed 2-lot stop on a long M2401 of the day 20240115 fires and its
  // close, order 1001, rests at the broker; then the program crashes
  // (crash) or its runner ends the task and leaves the order to rest.
  // order: the close as the broker lists it.
  // heard: the order's status when its task ends ('a': not yet queued).
  void RestingCloseOf1001(bool crash, CKivoOrderField &order, char heard = '3') {
    Clear();
    desk_.orders.RemoveAll();
    std::filesystem::remove(AccountPath("firing.jnl"));
    journal_.Load();
    replay_.Reset();
    desk_.options.StopTrigger = 1;
    desk_.options.StopLPrice = 3;
    AddPosition('2', 2).AddStop(desk_.positions, 2, 3500, 0, 0, 0, 0, 0);
    SaveStopOrders(desk_, nullptr, false);
    replay_.Apply(3495);
    ASSERT_EQ(desk_.tasks.GetCount(), 1);
    journal_.OnTaskChange(Task(0), TTaskChange::Sending, kCallPrice);
    order = BrokerOrder(Task(0));
    order.OrderStatus[0] = '0';
    order.OrderStatus[1] = heard;
    desk_.orders.Add(order);
    journal_.OnOrderInsert(Task(0), 0, "1001", "");
    if (crash) {
      Restart(20240115);
    } else {
      strcpy(desk_.tasks.GetData()[0].OrderRef, "1001");
      journal_.OnTaskChange(Task(0), TTaskChange::Ended, 0);
      desk_.tasks.RemoveAll();
    }
  }

  // The program's memory is gone; the desk comes back from its files, the
  // broker's order list and the journal, and the login ends. read: the
  // journal is read first (false: the login has read it already).
  // The program's process ends: what its journal kept in memory only is
  // gone with it, and the next start reads the file afresh.
  void NewProcess() {
    journal_.~TFiringJournal();
    new (&journal_) TFiringJournal(desk_);
    BindJournal();
  }
  void Restart(int32_t tradeDate, bool read = true) {
    // The program comes back restartAfter_ seconds later and asks the
    // broker's order list, as the login's chain does; its answer comes
    // answerAfter_ seconds after the ask.
    clock_.Advance(uint64_t(restartAfter_) * 1000);
    desk_.orderListAskedTick = desk_.orderListHeldTick = GetTickCount();
    clock_.Advance(uint64_t(answerAfter_) * 1000);
    ForgetStopsAndTasks();
    desk_.conditions.RemoveAll();
    conditions_.LoadConditionOrders(tradeDate);
    LoadStopOrders(desk_, tradeDate);
    if (read) journal_.Load();
    journal_.Reconcile(tradeDate);
    // The login's end asks the broker for the trades of each day a stop's
    // close may have filled on.
    for (int32_t day : journal_.DaysToAsk()) journal_.LearnFates(day, brokerAnswers_ ? &dayTrades_ : nullptr);
    journal_.ResumeFiredStops();
    // What the journal keeps is a queued task's, an order that rests, or a
    // stop the trader decides on.
    std::vector<int32_t> undecided = journal_.Undecided();
    for (const TCutCallDoubt &doubt : journal_.Doubts()) undecided.push_back(doubt.number);
    for (int32_t number : journal_.CutCallsWaiting()) undecided.push_back(number);
    for (const FiringIntent &intent : journal_.Intents())
      if (intent.state != kIntentEnded && intent.state != kIntentUnfollowed &&
          std::find(undecided.begin(), undecided.end(), intent.number) == undecided.end())
        EXPECT_TRUE(Queued(intent.number)) << intent.number;
  }
  bool Queued(int32_t number) {
    for (int32_t i = 0; i < desk_.tasks.GetCount(); ++i)
      if (TaskIntent(Task(i)) == number) return true;
    return false;
  }
  // The close orders the broker has or the queue is still to send.
  int32_t OrdersAndSends() {
    int32_t n = desk_.orders.GetCount();
    for (int32_t i = 0; i < desk_.tasks.GetCount(); ++i) n += Task(i).OrderRef[0] == 0;
    return n;
  }

  // Replaces the journal by these records.
  // The firing's record written back with a fired volume of 0, as no make
  // writes it: damaged.
  void DamageFiredVolume() {
    FiringIntent intent = journal_.Intents()[0];
    intent.volume = 0;
    WriteJournal({intent});
  }
  void WriteJournal(const std::vector<FiringIntent> &intents) {
    std::string bytes("KVFJ01\0\0", 8);
    for (const FiringIntent &intent : intents) {
      unsigned char record[kIntentRecordSize];
      PutIntentRecord(intent, record);
      bytes.append(reinterpret_cast<const char *>(record), sizeof record);
    }
    WriteBytes("firing.jnl", bytes);
  }
  size_t LogLines(const char *text) {
    size_t lines = 0;
    for (const std::string &record : TradeLogRecords()) lines += record.find(text) != std::string::npos;
    return lines;
  }

  // An order return of the broker's: order 900 of the fired task's shape,
  // put in the seconds behind the program's clock (none: the return
  // carries no insert time), through the order book.
  void ReturnOf900(int behind, bool timed = true) {
    CKivoOrderField order = BrokerOrder(Task(0));
    strcpy(order.OrderRef, "900");
    order.OrderStatus[0] = '3';
    order.OrderStatus[1] = '3';
    if (timed) strcpy(order.InsertTime, ProgramTimeShifted(-behind).c_str());
    book_.OrderReturn(&order);
  }
  // The fired task's order call is answered as order 900, and its return
  // tells the broker's clock (behind the program's by the seconds).
  void AnswerCallAs900(int behind, bool timed = true) {
    journal_.OnTaskChange(Task(0), TTaskChange::Sending, kCallPrice);
    journal_.OnOrderInsert(Task(0), 0, "900", "");
    ReturnOf900(behind, timed);
  }

  TFiringJournal journal_{desk_};
  DeskHostRecorder host_;
  TOrderBook book_{desk_, host_};
  // The broker's trades of an earlier day, and whether it answers.
  std::vector<TDayTrade> dayTrades_;
  bool brokerAnswers_ = true;
  int32_t today_ = 20240115;
  // By default past the seconds in which a cut call's order is put in.
  int restartAfter_ = 61;
  int answerAfter_ = 0;
};

TEST_F(FiringRestartTest, EveryCrashPointEndsWithExactlyOneOrderPerItem) {
  for (Item item : {Stop, TrailingStop, TakeProfit, PriceCondition}) {
    for (Point point : {AfterIntent, AfterItemFile, BrokerStored, Returned}) {
      SCOPED_TRACE(testing::Message() << "item " << item << " point " << point);
      FireThenCrash(item, point);
      if (HasFatalFailure()) return;
      Restart(20240115);
      // Another quote at the level: a restored item fires again, a stop
      // that fired has its task back already.
      replay_.Apply(Hitting(item));
      EXPECT_EQ(OrdersAndSends(), 1);
    }
  }
}

// The trade log says what settling each item did, also when there was
// nothing left to put it back to.
TEST_F(FiringRestartTest, TheLogSaysWhatSettlingDid) {
  struct Case {
    Item item;
    Point point;
    bool gone;  // the stop's position or the condition's contract
    const char *said;
  } cases[] = {
      {Stop, AfterIntent, false, "sent now"},
      {Stop, AfterItemFile, false, "sent now"},
      {Stop, BrokerStored, false, "followed again"},
      {Stop, AfterItemFile, true, "dropped, no position"},
      {PriceCondition, AfterIntent, false, "still held"},
      {PriceCondition, AfterItemFile, false, "restored"},
      {PriceCondition, AfterItemFile, true, "dropped, no contract"},
  };
  BindLoggerLibrary();
  ASSERT_EQ(OpenTradeLog(desk_, 20240115), 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "item " << c.item << " point " << c.point << " gone " << c.gone);
    FireThenCrash(c.item, c.point);
    if (HasFatalFailure()) return;
    const std::vector<CContractInfo> contracts(desk_.contracts, desk_.contracts + desk_.contractCount);
    if (c.gone && c.item == Stop) {
      ReleaseAllStops(desk_);
      desk_.positions.RemoveAll();
    }
    if (c.gone && c.item == PriceCondition) desk_.SetContracts(nullptr, 0);
    Restart(20240115);
    if (c.gone) desk_.SetContracts(contracts.data(), int32_t(contracts.size()));
    std::string said;  // the journal's last line
    for (const std::string &record : TradeLogRecords())
      if (record.find("firing.jnl:") != std::string::npos) said = record;
    EXPECT_EQ(said.substr(said.size() - std::min(said.size(), strlen(c.said))), c.said) << said;
  }
  CloseTradeLog(desk_);
}

TEST_F(FiringRestartTest, AnUnsentConditionFromAnEarlierDayComesBackPaused) {
  Arm(PriceCondition);
  replay_.Apply(3495);
  ASSERT_EQ(desk_.tasks.GetCount(), 1);
  Restart(20240116);
  ASSERT_EQ(desk_.conditions.GetCount(), 1);
  EXPECT_EQ(desk_.conditions.GetData()[0].State & 0x01, 0x01);
}

// A 3-lot buy condition fires; its call fails with the link down and the
// order goes back in its list, paused, with what the call was to send. The
// list's file is written before the journal's; the process ends between
// the two. After the restart the order is in the list once, paused, with
// that volume: for the rest after a chase traded 1 lot, and for a first
// call at full volume. A crash before the rest's call was made brings the
// rest back, not what already traded.
TEST_F(FiringRestartTest, AConditionHeldBackAcrossACrashIsInItsListOnce) {
  struct Case {
    const char *name;
    int32_t traded;   // by the chase's first order, 1001
    bool heldBack;    // the call failed with the link down; else the crash cut it
    int32_t volume;   // of the one order in the list after the restart
    uint8_t paused;
  } cases[] = {
      {"first call at full volume", 0, true, 3, 0x01},
      {"the rest after 1 of 3 traded", 1, true, 2, 0x01},
      {"crash before the rest's call", 1, false, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    desk_.conditions.RemoveAll();
    desk_.orders.RemoveAll();
    std::filesystem::remove(AccountPath("firing.jnl"));
    journal_.Load();
    replay_.Reset();
    desk_.conditions.Add(AtOrBelow3500(1, 3));
    conditions_.SaveConditionOrders();
    replay_.Apply(3495);
    ASSERT_EQ(desk_.tasks.GetCount(), 1);
    OrderScript &task = desk_.tasks.GetData()[0];
    if (c.traded) {
      journal_.OnTaskChange(task, TTaskChange::Sending, kCallPrice);
      CKivoOrderField first = BrokerOrder(task);
      first.OrderStatus[1] = '5';
      first.VolumeTraded = c.traded;
      desk_.orders.Add(first);
      journal_.OnOrderInsert(task, 0, "1001", "");
      strcpy(task.OrderRef, "1001");
      journal_.OnTaskChange(task, TTaskChange::CancelAsked, 0);
      task.Volume = uint32_t(3 - c.traded);
      task.OrderRef[0] = 0;
      journal_.OnTaskChange(task, TTaskChange::Requeued, 0);
    }
    journal_.OnTaskChange(task, TTaskChange::Sending, kCallPrice);
    if (c.heldBack) {
      // The list's file is written; the process ends before the journal's
      // own write, which leaves its file as it was.
      std::string journalBefore;
      journal_.saveConditionOrders = [&] {
        conditions_.SaveConditionOrders();
        journalBefore = ReadBytes("firing.jnl");
      };
      journal_.OnTaskChange(task, TTaskChange::WaitsForLink, 0);
      journal_.saveConditionOrders = [this] { conditions_.SaveConditionOrders(); };
      ASSERT_EQ(desk_.conditions.GetCount(), 1);
      ASSERT_FALSE(journalBefore.empty());
      WriteBytes("firing.jnl", journalBefore);
    }
    Restart(20240115);
    ASSERT_EQ(desk_.conditions.GetCount(), 1);
    EXPECT_EQ(desk_.conditions.GetData()[0].Volume, c.volume);
    EXPECT_EQ(desk_.conditions.GetData()[0].State & 0x01, c.paused);
    EXPECT_TRUE(journal_.Intents().empty());
  }
}

// The terminal's own road: the position list's end reads the stop files
// through the desk's stop store, and what the journal kept is settled then.
TEST_F(FiringRestartTest, TheDesksPositionListEndSettlesWhatACrashLeft) {
  Arm(Stop);
  const std::string stopFile = ReadBytes("stoporder/M240121.sto");
  replay_.Apply(3495);
  ASSERT_EQ(desk_.tasks.GetCount(), 1);
  WriteBytes("stoporder/M240121.sto", stopFile);  // the crash came right after the intent
  ForgetStopsAndTasks();
  TStopStore *const fixtureStore = desk_.stopStore;
  {
    TDeskAutomation automation(desk_);
    ASSERT_EQ(desk_.stopStore, &automation.stops);
    EXPECT_FALSE(desk_.stopStore->LoadStopOrders(20240115));
    EXPECT_EQ(desk_.positions.GetData()[0].StopCount(), 0);
    int starts = 0;
    automation.hooks.startOrderScripts = [&starts] { ++starts; };
    automation.ResumeFiredStops();
    EXPECT_EQ(starts, 1);
  }
  desk_.stopStore = fixtureStore;
  // The unsent stop's task is back and the stop does not fire again.
  ASSERT_EQ(desk_.tasks.GetCount(), 1);
  EXPECT_STREQ(Task(0).Description, "对 M2401(买,投) 执行止损（止损触发: 3500.000，浮动: 0.000）");
  replay_.Apply(3495);
  EXPECT_EQ(desk_.tasks.GetCount(), 1);
}

// A position list whose stop files could not all be read for lack of
// memory settles the journal all the same: a sent stop that its file still
// held as it was before it fired would otherwise fire a second time.
TEST_F(FiringRestartTest, APositionListEndShortOfMemoryStillSettlesWhatACrashLeft) {
  Arm(Stop);
  AddPosition('2', 1, 0, "CU2405", STKPTR(1, 0, 1)).AddStop(desk_.positions, 1, 70000, 0, 0, 0, 0, 0);
  SaveStopOrders(desk_, nullptr, false);
  std::filesystem::create_directories(AccountPath("stoporder/M240121.sto.new/x"));
  replay_.Apply(3495);
  ASSERT_EQ(desk_.tasks.GetCount(), 1);
  desk_.orders.Add(BrokerOrder(Task(0)));
  journal_.OnOrderInsert(Task(0), 0, "1001", "");
  std::filesystem::remove_all(AccountPath("stoporder/M240121.sto.new"));
  ForgetStopsAndTasks();
  TStopStore *const fixtureStore = desk_.stopStore;
  {
    TDeskAutomation automation(desk_);
    StopAllocationsLeft = 2;  // M2401's holder and entry; CU2405's holder is refused
    SetMallocRefusal(RefuseStopAllocations);
    const bool shortOfMemory = desk_.stopStore->LoadStopOrders(20240115);
    SetMallocRefusal(nullptr);
    ASSERT_TRUE(shortOfMemory);
    ASSERT_EQ(desk_.positions.GetData()[1].StopCount(), 0);
    EXPECT_EQ(desk_.positions.GetData()[0].StopCount(), 0);
  }
  desk_.stopStore = fixtureStore;
  replay_.Apply(3495);
  EXPECT_EQ(desk_.orders.GetCount() + desk_.tasks.GetCount(), 1);
}

// A stop fired on an earlier day and never sent is armed again, not sent;
// one that memory can't take back stays in the journal and comes back
// with the next position list.
TEST_F(FiringRestartTest, AStopMemoryCannotTakeBackWaitsForTheNextList) {
  Arm(Stop);
  replay_.Apply(3495);
  ASSERT_EQ(desk_.tasks.GetCount(), 1);
  ForgetStopsAndTasks();
  LoadStopOrders(desk_, 20240116);
  journal_.Load();
  StopAllocationsLeft = 0;
  SetMallocRefusal(RefuseStopAllocations);
  journal_.Reconcile(20240116);
  SetMallocRefusal(nullptr);
  EXPECT_EQ(desk_.positions.GetData()[0].StopCount(), 0);
  ASSERT_EQ(journal_.Intents().size(), 1u);
  journal_.Load();  // kept on disk too
  ASSERT_EQ(journal_.Intents().size(), 1u);
  journal_.Reconcile(20240116);
  EXPECT_EQ(journal_.ResumeFiredStops(), 0);
  EXPECT_TRUE(journal_.Intents().empty());
  EXPECT_EQ(desk_.tasks.GetCount(), 0);
  replay_.Apply(3495);
  EXPECT_EQ(desk_.tasks.GetCount(), 1);
}

// The login settles a fired condition order's record: the trade log says
// "sent" only for a call the broker had, not for one it refused.
TEST_F(FiringRestartTest, TheLogSaysSentOnlyForACallTheBrokerHad) {
  struct Case {
    const char *name;
    bool accepted;
    const char *word;
  } cases[] = {
      {"accepted", true, "condition M2401 sent"},
      {"refused", false, "condition M2401 refused"},
  };
  BindLoggerLibrary();
  ASSERT_EQ(OpenTradeLog(desk_, 20240115), 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FireThenCrash(PriceCondition, AfterItemFile);
    if (HasFatalFailure()) return;
    const OrderScript task = Task(0);
    journal_.OnTaskChange(task, TTaskChange::Sending, kCallPrice);
    if (c.accepted) {
      desk_.orders.Add(BrokerOrder(task));
      journal_.OnOrderInsert(task, 0, "1001", "");
    } else {
      journal_.OnOrderInsert(task, 30001, "", "资金不足");
    }
    journal_.OnTaskChange(task, TTaskChange::Ended, 0);
    const size_t sent = LogLines("condition M2401 sent"), word = LogLines(c.word);
    Restart(today_);
    EXPECT_EQ(LogLines(c.word), word + 1);
    EXPECT_EQ(LogLines("condition M2401 sent"), sent + (c.accepted ? 1 : 0));
    EXPECT_EQ(desk_.conditions.GetCount(), 0);
  }
  CloseTradeLog(desk_);
}

TEST_F(FiringRestartTest, AnUnwritableJournalNeverStopsAFiring) {
  int told = 0;
  journal_.tellFailure = [&](const char *) { ++told; };
  std::filesystem::create_directories(AccountPath("firing.jnl.new/x"));  // the new file can't be made
  Arm(Stop);
  replay_.Apply(3495);
  Long(1, 3480);
  replay_.Apply(3470);
  EXPECT_EQ(desk_.tasks.GetCount(), 2);
  EXPECT_EQ(TaskIntent(Task(0)), 0);
  EXPECT_EQ(told, 1);
}

TEST_F(FiringRestartTest, AnUnwritableStopFileAfterAFiringDoesNotFireTwice) {
  Arm(Stop);
  std::filesystem::create_directories(AccountPath("stoporder/M240121.sto.new/x"));
  replay_.Apply(3495);
  ASSERT_EQ(desk_.tasks.GetCount(), 1);
  desk_.orders.Add(BrokerOrder(Task(0)));
  journal_.OnOrderInsert(Task(0), 0, "1001", "");
  std::filesystem::remove_all(AccountPath("stoporder/M240121.sto.new"));
  Restart(20240115);
  replay_.Apply(3495);
  EXPECT_EQ(OrdersAndSends(), 1);
}

TEST_F(FiringRestartTest, APositionRefreshLeavesAnIntentWhoseTaskStillWaits) {
  Arm(Stop);
  replay_.Apply(3495);
  ASSERT_EQ(desk_.tasks.GetCount(), 1);
  // The positions come again while the close task waits in the queue.
  LoadStopOrders(desk_, 20240115);
  journal_.Reconcile(20240115);
  EXPECT_EQ(journal_.Intents().size(), 1u);
  EXPECT_EQ(desk_.positions.GetData()[0].StopCount(), 0);  // not put back
  journal_.OnOrderInsert(Task(0), 0, "1001", "");
  EXPECT_EQ(journal_.Intents()[0].state, kIntentSent);
}

// At the login's end a stop whose close order was sent before the crash is
// decided by the order as the broker lists it: one still open is followed
// (cancelled after the time-out, the rest sent again), the rest of one the
// chase's cancel took is sent, anything else ends.
TEST_F(FiringRestartTest, ASentStopIsTakenUpByItsOrdersState) {
  struct Case {
    const char *name;
    char requestState, orderState;
    int32_t traded;
    bool cancelAsked;
    const char *followed;  // the task's order reference; "" a task to send
    uint32_t volume;       // the task's, 0 no task
    uint8_t cancelSent;
  } cases[] = {
      {"resting", '0', '3', 0, false, "1001", 2, 0},
      {"part filled", '0', '1', 1, false, "1001", 2, 0},
      {"resting, the cancel never reached the broker", '0', '3', 0, true, "1001", 2, 0},
      {"the broker working on the chase's cancel", '1', '3', 0, true, "1001", 2, 1},
      {"cancelled by the chase, one filled", '0', '5', 1, true, "", 1, 0},
      {"cancelled by the chase", '0', '5', 0, true, "", 2, 0},
      {"cancelled by the exchange", '0', '5', 0, false, nullptr, 0, 0},
      {"filled", '0', '0', 2, false, nullptr, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FireThenCrash(Stop, Returned);
    if (HasFatalFailure()) return;
    CKivoOrderField &order = desk_.orders.GetData()[0];
    order.OrderStatus[0] = c.requestState;
    order.OrderStatus[1] = c.orderState;
    order.VolumeTraded = c.traded;
    if (c.cancelAsked) journal_.OnTaskChange(Task(0), TTaskChange::CancelAsked, 0);
    Restart(20240115);
    ASSERT_EQ(desk_.tasks.GetCount(), c.volume ? 1 : 0);
    if (!c.volume) continue;
    EXPECT_STREQ(Task(0).OrderRef, c.followed);
    EXPECT_EQ(Task(0).Volume, c.volume);
    EXPECT_EQ(Task(0).CancelSent, c.cancelSent);
    EXPECT_EQ(Task(0).TimeOut, 0);  // the default pricing's: the chase's time-out option
    if (c.followed[0]) EXPECT_GT(Task(0).OrderLink, -1);
    // A second crash right away finds the same.
    Restart(20240115);
    ASSERT_EQ(desk_.tasks.GetCount(), 1);
    EXPECT_STREQ(Task(0).OrderRef, c.followed);
  }
}

// Two items alike fire on one quote: the first's order reaches the broker
// and its task is done, then the program ends before, in or after the
// second's order call. The second finds its own order or none, never the
// first's: each item ends with one order.
TEST_F(FiringRestartTest, TwoFiringsAlikeEachKeepTheirOwnOrder) {
  enum Second { NeverCalled, CallNeverArrived, CallArrived };
  for (bool stops : {true, false}) {
    for (Second second : {NeverCalled, CallNeverArrived, CallArrived}) {
      SCOPED_TRACE(testing::Message() << (stops ? "two stops" : "two conditions") << ", second " << second);
      Clear();
      desk_.conditions.RemoveAll();
      desk_.orders.RemoveAll();
      std::filesystem::remove(AccountPath("firing.jnl"));
      journal_.Load();
      replay_.Reset();
      desk_.options.StopTrigger = 1;
      // Fixed prices: each order is sent once and its task is done.
      desk_.options.StopLPrice = 3;
      if (stops) {
        InvestorPosition_Lite &p = AddPosition('2', 2);
        p.AddStop(desk_.positions, 1, 3500, 0, 0, 0, 0, 0);
        p.AddStop(desk_.positions, 1, 3498, 0, 0, 0, 0, 0);
        SaveStopOrders(desk_, nullptr, false);
      } else {
        ConditionOrder other = AtOrBelow3500(1, 1);
        other.TriggerPrice = 3499;
        desk_.conditions.Add(AtOrBelow3500(1, 1));
        desk_.conditions.Add(other);
        conditions_.SaveConditionOrders();
      }
      replay_.Apply(3495);
      ASSERT_EQ(desk_.tasks.GetCount(), 2);
      const OrderScript first = Task(0), later = Task(1);
      journal_.OnTaskChange(first, TTaskChange::Sending, kCallPrice);
      CKivoOrderField sent = BrokerOrder(first);
      desk_.orders.Add(sent);
      journal_.OnOrderInsert(first, 0, "1001", "");
      journal_.OnTaskChange(first, TTaskChange::Ended, 0);
      if (second != NeverCalled) journal_.OnTaskChange(later, TTaskChange::Sending, kCallPrice);
      if (second == CallArrived) {
        strcpy(sent.OrderRef, "1002");
        desk_.orders.Add(sent);
      }
      Restart(20240115);
      replay_.Apply(3495);
      EXPECT_EQ(OrdersAndSends(), 2);
      // The broker's second order is followed, not sent again.
      if (stops) EXPECT_EQ(desk_.tasks.GetCount(), second == CallArrived ? 0 : 1);
    }
  }
}

// The close's order call was cut short by a crash; today's order list then
// holds orders of the close's shape numbered above the call's mark. The
// call's own was put in within seconds of the mark on the broker's clock,
// which the journal learnt from the broker's returns before the call. One
// at another price is someone else's, and the close is sent; one the rule
// cannot tell (outside the call's seconds, or two, or before the mark on
// a clock not learnt) is the trader's to decide: nothing is sent or
// followed meanwhile.
TEST_F(FiringRestartTest, ACutCallIsClaimedByTheBrokersClock) {
  enum Outcome { Taken, Sent, Doubt };
  struct Case {
    const char *name;
    int brokerBehind;  // seconds; learnt from a return when known
    bool known;
    std::vector<std::pair<double, int>> orders;  // price, seconds after the mark on the broker's clock
    const char *insertTime;                      // instead of the first order's time, when given
    Outcome outcome;
  } cases[] = {
      {"its own order", 0, true, {{kCallPrice, 1}}, nullptr, Taken},
      {"its own, the broker's clock a little ahead, not learnt", -10, false, {{kCallPrice, 0}}, nullptr, Taken},
      // Read 10 s before the mark: the trader's, put in before the call
      // and not listed yet, as well as the call's own on a clock behind.
      {"its own, the broker's clock a little behind, not learnt", 10, false, {{kCallPrice, 0}}, nullptr, Doubt},
      {"its own, the broker's clock 45 s behind", 45, true, {{kCallPrice, 1}}, nullptr, Taken},
      {"its own, the broker's clock 300 s behind", 300, true, {{kCallPrice, 0}}, nullptr, Taken},
      {"the broker's clock 60 s behind, not learnt", 60, false, {{kCallPrice, 1}}, nullptr, Doubt},
      {"the broker's clock 60 s behind, not learnt, its shape by hand a minute later", 60, false,
       {{kCallPrice, 0}, {kCallPrice, 61}}, nullptr, Doubt},
      {"the broker's clock 60 s behind, learnt, its shape by hand a minute later", 60, true,
       {{kCallPrice, 0}, {kCallPrice, 61}}, nullptr, Taken},
      {"by hand at another price", 0, true, {{3600, 60}}, nullptr, Sent},
      {"by hand at its price while the terminal was down", 0, true, {{kCallPrice, 180}}, nullptr, Doubt},
      {"by hand at its price before the mark", 0, true, {{kCallPrice, -120}}, nullptr, Doubt},
      {"two of its shape in its seconds", 0, true, {{kCallPrice, 1}, {kCallPrice, 2}}, nullptr, Doubt},
      {"its price in the evening session before a day-session mark", 0, true, {{kCallPrice, 0}}, "21:05:00", Doubt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FireThenCrash(Stop, AfterItemFile);
    if (HasFatalFailure()) return;
    // The close's first call answered tells the broker's clock; the chase
    // sends again and the crash cuts that call.
    if (c.known) AnswerCallAs900(c.brokerBehind);
    journal_.OnTaskChange(Task(0), TTaskChange::Sending, kCallPrice);
    int number = 1001;
    for (const auto &[price, after] : c.orders) {
      CKivoOrderField order = BrokerOrder(Task(0));
      order.LimitPrice = price;
      snprintf(order.OrderRef, sizeof order.OrderRef, "%d", number++);
      strcpy(order.InsertTime, ProgramTimeShifted(after - c.brokerBehind).c_str());
      if (c.insertTime && number == 1002) strcpy(order.InsertTime, c.insertTime);
      desk_.orders.Add(order);
    }
    Restart(20240115);
    EXPECT_EQ(journal_.Doubts().size(), c.outcome == Doubt ? 1u : 0u);
    ASSERT_EQ(desk_.tasks.GetCount(), c.outcome == Doubt ? 0 : 1);
    if (c.outcome == Doubt) {
      EXPECT_EQ(journal_.Doubts()[0].orders.size(), c.orders.size());
      // Nothing fires meanwhile: the stop is used.
      replay_.Apply(3495);
      EXPECT_EQ(desk_.tasks.GetCount(), 0);
      continue;
    }
    EXPECT_STREQ(Task(0).OrderRef, c.outcome == Taken ? "1001" : "");
    EXPECT_EQ(Task(0).Volume, 2u);
  }
}

// A cut call's order is put in within its seconds of the mark. A login
// whose order list was asked before they passed may see only the trader's
// close of the call's shape, put in by hand a second after the mark: that
// list decides nothing, and nothing is taken, followed, sent or shown as
// decided meanwhile. The lists asked once the seconds have passed (on the
// broker's clock learnt at the mark, else with the allowance) show the
// call's own order, put in at 30 s, beside it: a doubt naming both; lists
// asked that never came count for nothing. A login after the seconds
// judges at once, however late the list's answer comes after its ask.
TEST_F(FiringRestartTest, ACutCallIsJudgedOnlyByAListAskedAfterItsSeconds) {
  struct Case {
    const char *name;
    bool known;       // the broker's clock learnt before the call
    int loginAfter;   // seconds from the mark to the login's order list
    int answerAfter;  // seconds from the list's ask to its answer
    int dueAfter;     // seconds from the answer until the lists are asked again (0: judged at once)
  } cases[] = {
      {"clock not learnt, the list asked at 27 s", false, 27, 0, 34},
      {"clock learnt, the list asked at 27 s", true, 27, 0, 9},
      {"the list asked at 27 s, its answer 2 s later", false, 27, 2, 32},
      {"the list asked at 61 s", false, 61, 0, 0},
      {"the list asked at 90 s, its answer 2 s later", false, 90, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FireThenCrash(Stop, AfterItemFile);
    if (HasFatalFailure()) return;
    if (c.known) AnswerCallAs900(0);
    journal_.OnTaskChange(Task(0), TTaskChange::Sending, kCallPrice);
    const int32_t number = TaskIntent(Task(0));
    CKivoOrderField hand = BrokerOrder(Task(0));
    hand.OrderStatus[1] = '3';
    strcpy(hand.InsertTime, ProgramTimeShifted(1).c_str());
    desk_.orders.Add(hand);
    CKivoOrderField own = hand;
    strcpy(own.OrderRef, "1002");
    strcpy(own.InsertTime, ProgramTimeShifted(30).c_str());
    if (c.dueAfter == 0) desk_.orders.Add(own);
    restartAfter_ = c.loginAfter;
    answerAfter_ = c.answerAfter;
    Restart(20240115);
    answerAfter_ = 0;
    if (c.dueAfter > 0) {
      EXPECT_EQ(journal_.CutCallsWaiting(), std::vector<int32_t>{number});
      EXPECT_TRUE(journal_.Doubts().empty());
      EXPECT_EQ(desk_.tasks.GetCount(), 0);
      // The stop stays used.
      replay_.Apply(3495);
      EXPECT_EQ(desk_.tasks.GetCount(), 0);
      // The check list names it, with nothing to choose or delete.
      TAutomationCheckList list(desk_, conditions_);
      list.journal = &journal_;
      list.Fill();
      ASSERT_EQ(list.rows.size(), 1u);
      EXPECT_EQ(list.rows[0].key.kind, kCheckCutCallWaiting);
      EXPECT_NE(list.rows[0].cells[kCheckColumnCondition].find("待查询委托后确定"), std::string::npos);
      EXPECT_FALSE(list.DeleteRow(0));
      // The call's own order arrives at 30 s; the lists are due once the
      // seconds have passed, and asked again then.
      desk_.orders.Add(own);
      clock_.Advance(uint64_t(c.dueAfter - 1) * 1000);
      EXPECT_FALSE(journal_.ListsDue());
      clock_.Advance(1000);
      EXPECT_TRUE(journal_.ListsDue());
      // The lists asked, their order list not come (it failed on its way):
      // still due.
      desk_.orderListAskedTick = GetTickCount();
      ++desk_.orderListsAsked;
      clock_.Advance(1000);
      EXPECT_TRUE(journal_.ListsDue());
      restartAfter_ = 0;
      Restart(20240115, false);
    }
    EXPECT_TRUE(journal_.CutCallsWaiting().empty());
    EXPECT_FALSE(journal_.ListsDue());
    ASSERT_EQ(journal_.Doubts().size(), 1u);
    EXPECT_EQ(journal_.Doubts()[0].orders, (std::vector<std::string>{"1001", "1002"}));
    EXPECT_EQ(desk_.tasks.GetCount(), 0);
  }
}

// The broker's clock is learnt only from the broker's own time of an order
// this login's call put in, and afresh at each login. The close's first
// call is answered, the chase's second call is cut by a crash, and the
// broker has only the cut call's own order: it is taken on any clock the
// journal rightly learnt or did not learn at all; a wrong offset would
// make it a doubt and leave the position without its close.
TEST_F(FiringRestartTest, TheBrokersClockIsLearntOnlyFromWhatTellsIt) {
  struct Case {
    const char *name;
    int behind;  // the broker's clock, seconds behind the program's
    std::function<void()> before;  // what the program heard before the cut call
  } cases[] = {
      {"its own call's answer, 60 s behind", 60, [this] { AnswerCallAs900(60); }},
      {"a late return of an order put in ten minutes before", 0, [this] { ReturnOf900(600); }},
      {"learnt at the login before, a server on time now", 0,
       [this] {
         AnswerCallAs900(60);
         // The next login (the task still queued: its intent waits).
         journal_.NewLogin();
         journal_.Reconcile(20240115);
       }},
      {"learnt, then the lists asked again within the login", 60,
       [this] {
         AnswerCallAs900(60);
         journal_.Reconcile(20240115);
       }},
      {"its own call's return without a time, then with the broker's, 60 s behind", 60,
       [this] {
         AnswerCallAs900(60, false);
         ReturnOf900(60);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FireThenCrash(Stop, AfterItemFile);
    if (HasFatalFailure()) return;
    // The day's insert times the order book kept are another day's.
    std::filesystem::remove(AccountPath("ordrtime.ini"));
    c.before();
    journal_.OnTaskChange(Task(0), TTaskChange::Sending, kCallPrice);
    CKivoOrderField own = BrokerOrder(Task(0));
    strcpy(own.InsertTime, ProgramTimeShifted(-c.behind).c_str());
    desk_.orders.Add(own);
    Restart(20240115);
    EXPECT_TRUE(journal_.Doubts().empty());
    ASSERT_EQ(desk_.tasks.GetCount(), 1);
    EXPECT_STREQ(Task(0).OrderRef, "1001");
  }
}

// A doubt's choice sends and follows nothing for a position that was
// closed meanwhile (from another terminal): the stop is dropped. Held, the
// choice goes on.
TEST_F(FiringRestartTest, ADoubtsChoiceSendsNothingForAPositionThatIsGone) {
  enum Choice { Follow, SendOwn };
  struct Case {
    Choice choice;
    bool held;
  } cases[] = {{Follow, true}, {SendOwn, true}, {Follow, false}, {SendOwn, false}};
  BindLoggerLibrary();
  ASSERT_EQ(OpenTradeLog(desk_, 20240115), 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.choice == Follow ? "its order taken" : "its own sent")
                                    << (c.held ? ", held" : ", gone"));
    FireThenCrash(Stop, AfterItemFile);
    if (HasFatalFailure()) return;
    journal_.OnTaskChange(Task(0), TTaskChange::Sending, kCallPrice);
    // Two orders of the call's shape in its seconds: the trader decides.
    for (const char *reference : {"1001", "1002"}) {
      CKivoOrderField order = BrokerOrder(Task(0));
      strcpy(order.OrderRef, reference);
      order.OrderStatus[1] = '3';
      strcpy(order.InsertTime, ProgramTimeShifted(1).c_str());
      desk_.orders.Add(order);
    }
    if (!c.held) desk_.positions.GetData()[0].Volume = 0;
    Restart(20240115);
    ASSERT_EQ(journal_.Doubts().size(), 1u);
    TAutomationCheckList list(desk_, conditions_);
    list.journal = &journal_;
    list.resumeFiredStops = [this] { journal_.ResumeFiredStops(); };
    list.Fill();
    ASSERT_EQ(list.rows.size(), 1u);
    const size_t dropped = LogLines("dropped, no position: nothing sent");
    EXPECT_TRUE(c.choice == Follow ? list.FollowRowOrder(0, "1002") : list.SendRowOwnOrder(0));
    EXPECT_TRUE(journal_.Doubts().empty());
    for (int restart = 0; restart < 2; ++restart) {
      if (restart) Restart(20240115);
      ASSERT_EQ(desk_.tasks.GetCount(), c.held ? 1 : 0);
      if (c.held) EXPECT_STREQ(Task(0).OrderRef, c.choice == Follow ? "1002" : "");
      if (!c.held) EXPECT_TRUE(journal_.Intents().empty());
    }
    EXPECT_EQ(LogLines("dropped, no position: nothing sent"), dropped + (c.held ? 0 : 1));
  }
  CloseTradeLog(desk_);
}

// The trader decides a cut call the rule could not: the order named is
// followed as the close, the stop's own close is sent, or the stop is
// deleted. Each holds across another crash.
TEST_F(FiringRestartTest, TheTraderDecidesACutCallsDoubt) {
  enum Choice { Follow, SendOwn, Delete };
  for (Choice choice : {Follow, SendOwn, Delete}) {
    SCOPED_TRACE(choice);
    FireThenCrash(Stop, AfterItemFile);
    if (HasFatalFailure()) return;
    journal_.OnTaskChange(Task(0), TTaskChange::Sending, kCallPrice);
    CKivoOrderField order = BrokerOrder(Task(0));
    order.OrderStatus[1] = '3';
    strcpy(order.InsertTime, ProgramTimeShifted(180).c_str());
    desk_.orders.Add(order);
    Restart(20240115);
    ASSERT_EQ(journal_.Doubts().size(), 1u);
    // The check list shows the stop with the order; the trader chooses.
    TAutomationCheckList list(desk_, conditions_);
    list.journal = &journal_;
    list.resumeFiredStops = [this] { journal_.ResumeFiredStops(); };
    list.Fill();
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(list.rows[0].key.kind, kCheckCutCall);
    EXPECT_NE(list.rows[0].cells[kCheckColumnCondition].find("委托1001"), std::string::npos);
    EXPECT_EQ(list.RowOrders(0), std::vector<std::string>{"1001"});
    EXPECT_FALSE(list.FollowRowOrder(0, "1002"));
    if (choice == Follow) EXPECT_TRUE(list.FollowRowOrder(0, "1001"));
    if (choice == SendOwn) EXPECT_TRUE(list.SendRowOwnOrder(0));
    if (choice == Delete) EXPECT_TRUE(list.DeleteRow(0));
    // A close that goes on is named as any fired stop's.
    ASSERT_EQ(list.rows.size(), choice == Delete ? 0u : 1u);
    if (choice != Delete) EXPECT_EQ(list.rows[0].key.kind, kCheckFiredStop);
    EXPECT_TRUE(journal_.Doubts().empty());
    for (int restart = 0; restart < 2; ++restart) {
      if (restart) Restart(20240115);
      ASSERT_EQ(desk_.tasks.GetCount(), choice == Delete ? 0 : 1);
      EXPECT_EQ(desk_.positions.GetData()[0].StopCount(), 0);
      if (choice != Delete) EXPECT_STREQ(Task(0).OrderRef, choice == Follow ? "1001" : "");
    }
  }
}

// The close's order call was cut short by a crash and the day's order list
// holds nothing of its shape, but the login's trade list names an order
// the list left out. A trade of the call's contract, side and offset since
// the call (less the allowance, on the broker's clock) may be the call's
// order, filled unheard: nothing is sent, the trader decides, and taking
// that order uses the stop up. Any other trade leaves the close to be sent.
TEST_F(FiringRestartTest, ACutCallsOrderTheListLeavesOutIsFoundByTheLoginsTrades) {
  struct Case {
    const char *name;
    const char *contract;
    char offset;
    int after;  // seconds after the mark on the broker's clock
    bool doubt;
  } cases[] = {
      {"its shape, traded since the call", "M2401", '1', 1, true},
      {"its shape, traded within the allowance before the call", "M2401", '1', -20, true},
      {"its shape, traded before the call", "M2401", '1', -120, false},
      {"an opening trade", "M2401", '0', 1, false},
      {"another contract's", "M2405", '1', 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FireThenCrash(Stop, AfterItemFile);
    if (HasFatalFailure()) return;
    journal_.OnTaskChange(Task(0), TTaskChange::Sending, kCallPrice);
    desk_.trades.RemoveAll();
    Trade_Lite trade{};
    strcpy(trade.InstrumentID, c.contract);
    trade.Direction = Task(0).Direction;
    trade.OffsetFlag = c.offset;
    trade.HedgeFlag = Task(0).HedgeFlag;
    strcpy(trade.OrderRef, "1001");
    strcpy(trade.TradeTime, ProgramTimeShifted(c.after).c_str());
    trade.Price = kCallPrice;
    trade.Volume = int32_t(Task(0).Volume);
    desk_.trades.Add(trade);
    Restart(20240115);
    ASSERT_EQ(journal_.Doubts().size(), c.doubt ? 1u : 0u);
    ASSERT_EQ(desk_.tasks.GetCount(), c.doubt ? 0 : 1);
    if (!c.doubt) {
      EXPECT_STREQ(Task(0).OrderRef, "");
      continue;
    }
    TAutomationCheckList list(desk_, conditions_);
    list.journal = &journal_;
    list.resumeFiredStops = [this] { journal_.ResumeFiredStops(); };
    list.Fill();
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_NE(list.rows[0].cells[kCheckColumnCondition].find("委托1001"), std::string::npos);
    EXPECT_TRUE(list.FollowRowOrder(0, "1001"));
    EXPECT_EQ(desk_.tasks.GetCount(), 0);
    replay_.Apply(3495);
    replay_.Apply(3495);
    EXPECT_EQ(desk_.tasks.GetCount(), 0);
    EXPECT_EQ(desk_.positions.GetData()[0].StopCount(), 0);
  }
  desk_.trades.RemoveAll();
}

// The order a damaged record names is that record's: a call a crash cut
// short does not take it though it has the call's shape, and sends its own
// close. With no record naming it, the call takes it.
TEST_F(FiringRestartTest, ACutCallTakesNoOrderADamagedRecordNames) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "a damaged record names 1001" : "no record names 1001");
    FireThenCrash(Stop, AfterItemFile);
    if (HasFatalFailure()) return;
    journal_.OnTaskChange(Task(0), TTaskChange::Sending, kCallPrice);
    desk_.orders.Add(BrokerOrder(Task(0)));
    std::vector<FiringIntent> records = {journal_.Intents()[0]};
    if (named) {
      FiringIntent damaged = records[0];
      damaged.number = records[0].number + 1;
      damaged.state = kIntentSent;
      damaged.volume = 0;  // a torn write
      strcpy(damaged.reference, "1001");
      records.push_back(damaged);
    }
    WriteJournal(records);
    Restart(20240115);
    ASSERT_EQ(desk_.tasks.GetCount(), 1);
    EXPECT_STREQ(Task(0).OrderRef, named ? "" : "1001");
    EXPECT_EQ(journal_.DamagedStops().size(), named ? 1u : 0u);
  }
}

// A condition order's call was cut short by a crash before it reached the
// broker. The next trading day's order list holds the trader's order of
// its shape at its price: the condition comes back paused, as any
// condition of an earlier day that was not sent. The same day its own
// order is taken.
TEST_F(FiringRestartTest, ACutCallOfAnEarlierDayTakesNoOrderOfTheNewDay) {
  for (const int32_t restartDay : {20240115, 20240116}) {
    SCOPED_TRACE(restartDay);
    FireThenCrash(PriceCondition, AfterItemFile);
    if (HasFatalFailure()) return;
    journal_.OnTaskChange(Task(0), TTaskChange::Sending, kCallPrice);
    desk_.orders.Add(BrokerOrder(Task(0)));
    today_ = restartDay;
    Restart(restartDay);
    today_ = 20240115;
    EXPECT_EQ(desk_.tasks.GetCount(), 0);
    if (restartDay == 20240115) {
      EXPECT_EQ(desk_.conditions.GetCount(), 0);
      continue;
    }
    ASSERT_EQ(desk_.conditions.GetCount(), 1);
    EXPECT_EQ(desk_.conditions.GetData()[0].State & 0x01, 0x01);
  }
}

// A stop's fired volume below 1 or above what the entry held, or a close
// volume outside the fired one, comes only from a damaged journal: the
// trade log says so and the stop stays as its file has it, firing on the
// next quote through it. A sound record takes the entry and sends its
// close. A firing that ended giving its lots back to its stop (held by
// closes at the broker) keeps none of them, or what it took beyond them:
// read back sound, it is no damaged stop for the trader to arm again
// beside the stop already armed with them.
TEST_F(FiringRestartTest, ADamagedFiredVolumeLeavesTheStopAsItIs) {
  struct Case {
    int32_t volume, orderVolume;
    bool damaged;
    uint8_t state = kIntentOpen;
  } cases[] = {
      {2, 2, false},
      {-3, 2, true},
      {INT32_MIN, 2, true},
      {0, 2, true},
      {3, 2, true},
      {2, 0, true},
      {2, -1, true},
      {2, 5, true},
      {0, 0, false, kIntentEnded},
      {1, 0, false, kIntentEnded},
      {-1, 0, true, kIntentEnded},
      {3, 0, true, kIntentEnded},
      {1, 2, true, kIntentEnded},
  };
  BindLoggerLibrary();
  ASSERT_EQ(OpenTradeLog(desk_, 20240115), 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "fired " << c.volume << ", close " << c.orderVolume << ", state "
                                    << int(c.state));
    const size_t toldBefore = LogLines("firing.jnl: damaged");
    FireThenCrash(Stop, AfterIntent);  // the stop file still holds the entry
    if (HasFatalFailure()) return;
    FiringIntent intent = journal_.Intents()[0];
    intent.volume = c.volume;
    intent.orderVolume = c.orderVolume;
    intent.state = c.state;
    WriteJournal({intent});
    Restart(20240115);
    EXPECT_EQ(LogLines("firing.jnl: damaged"), toldBefore + (c.damaged ? 1 : 0));
    const InvestorPosition_Lite &p = desk_.positions.GetData()[0];
    if (!c.damaged && c.state == kIntentEnded) {
      // Its stop armed once with what the firing gave back.
      EXPECT_EQ(desk_.tasks.GetCount(), 0);
      ASSERT_EQ(p.StopCount(), 1);
      EXPECT_EQ(p.Stops->First->Volume, 2 - c.volume);
      continue;
    }
    if (!c.damaged) {
      EXPECT_EQ(p.StopCount(), 0);
      ASSERT_EQ(desk_.tasks.GetCount(), 1);
      EXPECT_EQ(Task(0).Volume, 2u);
      continue;
    }
    EXPECT_EQ(desk_.tasks.GetCount(), 0);
    ASSERT_EQ(p.StopCount(), 1);
    EXPECT_EQ(p.Stops->First->Volume, 2);
    replay_.Apply(3495);
    ASSERT_EQ(desk_.tasks.GetCount(), 1);
    EXPECT_EQ(Task(0).Volume, 2u);
  }
  CloseTradeLog(desk_);
}

// The desk keeps the calls a firing made after its record has gone (its
// close filled, the journal emptied). A firing of a later start takes none
// of their numbers: that call's order would read as the new firing's own,
// and what it closed of the side never as another's.
TEST_F(FiringRestartTest, AFiringTakesNoNumberOfACallTheDeskKeeps) {
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "an earlier firing's call kept" : "none kept");
    if (kept) desk_.NoteAnsweredCall("80", "M2401", '1', '1', 2, 3495, 1);
    TFiringJournal journal(desk_);
    journal.tradeDate = [this] { return today_; };
    hooks_.journal = &journal;
    Clear();
    std::filesystem::remove(AccountPath("firing.jnl"));
    journal.Load();
    replay_.Reset();
    Arm(Stop);
    replay_.Apply(Hitting(Stop));
    ASSERT_EQ(desk_.tasks.GetCount(), 1);
    EXPECT_EQ(TaskIntent(Task(0)), kept ? 2 : 1);
    hooks_.journal = &journal_;
  }
}

// A damaged record of an earlier day is armed for what that day's closing
// trades left: today's closes of its side are none of its call's (the
// numbers start again each day), and cut nothing. The control: no close
// today.
TEST_F(FiringRestartTest, ADamagedRecordOfAnEarlierDayIsNotCutByTodaysCloses) {
  for (const bool closeToday : {false, true}) {
    SCOPED_TRACE(closeToday ? "a 1-lot close of its side today" : "no close today");
    // Its call went yesterday; the broker's lists of today hold none of it.
    FireThenCrash(Stop, BrokerStored);
    if (HasFatalFailure()) return;
    DamageFiredVolume();
    desk_.orders.RemoveAll();
    if (closeToday) {
      CKivoOrderField order = BrokerOrder(Task(0));
      order.VolumeTotal = 1;
      order.OrderStatus[1] = '3';
      strcpy(order.OrderRef, "7");
      desk_.orders.Add(order);
    }
    dayTrades_.clear();
    brokerAnswers_ = true;
    Restart(20240116);
    ASSERT_EQ(journal_.DamagedStops().size(), 1u);
    EXPECT_EQ(journal_.DamagedStopVolume(0), 2);
  }
}

// What a close of the trader's was heard to trade on a damaged record's
// day is no close of its call's, after a crash on the next day too: the
// broker's trades of that day name no order. Its 1 lot is armed again
// beside the stop's; the controls, that close never heard or its record
// torn, leave its lot to the trader. The stop's own close, heard to trade
// 1 lot, is never another's, its record's number torn to another too.
TEST_F(FiringRestartTest, ClosesHeardAsAnothersOnADamagedRecordsDayOutliveACrash) {
  const struct {
    const char *name;
    bool heard, torn;
    int32_t armed;
    bool own = false;
    bool overlong = false;  // bytes past any day's closes follow its records
    bool firstMake = false;  // written as the first make wrote it (no bound)
  } cases[] = {
      {"the trader's close heard", true, false, 2},
      {"the trader's close not heard", false, false, 1},
      {"its record torn", true, true, 1},
      {"the stop's own close heard, its record's number torn", false, false, 1, true},
      {"the file longer than any day's closes", true, false, 2, false, true},
      {"the file of the first make", true, false, 2, false, false, true},
  };
  BindLoggerLibrary();
  ASSERT_EQ(OpenTradeLog(desk_, 20240115), 1);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FireThenCrash(Stop, c.own ? Returned : BrokerStored);
    if (HasFatalFailure()) return;
    if (c.own) {
      CKivoOrderField order = BrokerOrder(Task(0));
      order.VolumeTraded = 1;
      order.OrderStatus[1] = '1';
      journal_.OnOrderReturn(order);
      std::string bytes = ReadBytes("firing.jnl");
      ASSERT_EQ(bytes.size(), 8 + kJournalStride);
      bytes[8] = 77;  // its number, its checksum left as it was
      WriteBytes("firing.jnl", bytes);
    }
    if (c.heard) {
      // The trader's 1-lot close from the panel, filled.
      desk_.NoteAnsweredCall("7", "M2401", '1', '1', 1, kCallPrice);
      CKivoOrderField order = BrokerOrder(Task(0));
      strcpy(order.OrderRef, "7");
      order.VolumeTotal = 1;
      order.VolumeTraded = 1;
      order.OrderStatus[1] = '0';
      journal_.OnOrderReturn(order);
    }
    if (!c.own) DamageFiredVolume();
    if (c.torn || c.overlong) {
      std::string heard = ReadBytes("heardcloses.dat");
      ASSERT_GT(heard.size(), 20u);
      if (c.torn) heard[20] ^= 0x10;
      if (c.overlong) heard.append(size_t(65536 * 48), '\x5A');
      WriteBytes("heardcloses.dat", heard);
    }
    if (c.firstMake) {
      const std::string heard = ReadBytes("heardcloses.dat");
      ASSERT_EQ(heard.size(), 8 + 48u);
      std::string first("KVHC01\0\0", 8);
      first.append(heard, 8, 40);
      const uint32_t sum = uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(first.data() + 8), 40));
      for (int i = 0; i < 4; ++i) first.push_back(char(sum >> (8 * i)));
      WriteBytes("heardcloses.dat", first);
    }
    desk_.orders.RemoveAll();
    dayTrades_ = {{"M2401", '1', false, 1}};
    brokerAnswers_ = true;
    const size_t told = LogLines("heardcloses.dat: unreadable records dropped: ");
    Restart(20240116);
    ASSERT_EQ(journal_.DamagedStops().size(), 1u);
    EXPECT_EQ(journal_.DamagedStopVolume(0), c.armed);
    EXPECT_EQ(LogLines("heardcloses.dat: unreadable records dropped: "), told + (c.torn || c.overlong ? 1 : 0));
    if (c.own) {
      // A start after the next crash reads the same witness of its number.
      Restart(20240116);
      ASSERT_EQ(journal_.DamagedStops().size(), 1u);
      EXPECT_EQ(journal_.DamagedStopVolume(0), c.armed);
    }
  }
  dayTrades_.clear();
  CloseTradeLog(desk_);
}

// A close placed on another terminal and heard before a stop fired is none
// of its call's: a crash that tears the stop's record (its number too) and
// a new day leave that close's lot to it, and the stop's 2 lots are armed
// again. Heard only after the stop fired, it may be the call's own order
// whose answer was lost: its lot is left to the trader. So too on the same
// day, where the broker's list holds that close and never the call's.
TEST_F(FiringRestartTest, AnotherTerminalsCloseHeardBeforeAStopFiredIsNoneOfItsCall) {
  for (const auto &[before, sameDay] : {std::pair{true, false}, {false, false}, {true, true}, {false, true}}) {
    SCOPED_TRACE(testing::Message() << (before ? "heard before the stop fired" : "heard after it fired")
                                    << (sameDay ? ", the same day" : ", the next day"));
    desk_.firedStops.clear();  // the earlier rows'
    std::filesystem::remove(AccountPath("stoporder/M240121.sto"));
    StartAfresh();
    Arm(Stop);
    journal_.Reconcile(today_);  // the login's lists
    CKivoOrderField elsewhere{};
    strcpy(elsewhere.InstrumentID, "M2401");
    elsewhere.Direction = '1';
    elsewhere.OffsetFlag = '1';
    elsewhere.HedgeFlag = '1';
    elsewhere.LimitPrice = 3505;
    strcpy(elsewhere.OrderRef, "7");
    elsewhere.VolumeTotal = 1;
    elsewhere.VolumeTraded = 1;
    elsewhere.OrderStatus[1] = '0';
    if (before) journal_.OnOrderReturn(elsewhere);
    replay_.Apply(Hitting(Stop));
    ASSERT_EQ(desk_.tasks.GetCount(), 1);
    journal_.OnTaskChange(Task(0), TTaskChange::Sending, kCallPrice);
    if (!before) journal_.OnOrderReturn(elsewhere);
    std::string bytes = ReadBytes("firing.jnl");
    ASSERT_EQ(bytes.size(), 8 + kJournalStride);
    bytes[8] = 77;  // its number, its checksum left as it was
    WriteBytes("firing.jnl", bytes);
    desk_.orders.RemoveAll();
    if (sameDay) desk_.orders.Add(elsewhere);
    dayTrades_ = {{"M2401", '1', false, 1}};
    brokerAnswers_ = true;
    Restart(sameDay ? 20240115 : 20240116);
    if (sameDay) {
      // The lists asked once its call's seconds have passed decide it.
      ASSERT_EQ(journal_.CutCallsWaiting().size(), 1u);
      clock_.Advance(62 * 1000);
      restartAfter_ = 0;
      Restart(20240115, false);
      restartAfter_ = 61;
      EXPECT_TRUE(journal_.CutCallsWaiting().empty());
    }
    ASSERT_EQ(journal_.DamagedStops().size(), 1u);
    EXPECT_TRUE(journal_.DamagedStops()[0].torn);
    EXPECT_EQ(journal_.DamagedStopVolume(0), before ? 2 : 1);
  }
  dayTrades_.clear();
}

// Records of the earlier make mark no call. An open-trigger record takes
// order 80 at the order list's end; a condition record of the same shape,
// settled with the positions, must not take 80 again: its order never
// went, and it is armed again. With an order 81 of that shape it takes 81.
TEST_F(FiringRestartTest, AnEarlierMakesRecordTakesNoOrderAnotherTookThisLogin) {
  for (const bool ownOrder : {false, true}) {
    SCOPED_TRACE(ownOrder ? "an order of its own" : "only the open-trigger's order");
    FireThenCrash(PriceCondition, AfterItemFile);
    if (HasFatalFailure()) return;
    FiringIntent condition = journal_.Intents()[0];
    condition.marked = false;
    FiringIntent pending = condition;
    pending.number = condition.number + 1;
    pending.kind = kFiringPending;
    pending.tradeDate = 0;
    pending.volume = 10000001;
    pending.priceKind = '2';
    pending.priceValue = kCallPrice;
    memset(pending.image, 0, sizeof pending.image);
    WriteJournal({pending, condition});
    CKivoOrderField order = BrokerOrder(Task(0));
    strcpy(order.OrderRef, "80");
    desk_.orders.Add(order);
    if (ownOrder) {
      strcpy(order.OrderRef, "81");
      desk_.orders.Add(order);
    }
    // The login's order list ends before its position list.
    journal_.Load();
    EXPECT_EQ(journal_.SettlePendingSends(), std::vector<std::string>{"10000001"});
    journal_.ForgetPendingIntents();
    Restart(20240115, false);
    EXPECT_EQ(desk_.conditions.GetCount(), ownOrder ? 0 : 1);
  }
}

// The chase's cancel of a close took its order; the rest is queued again
// at the login's end from a record of the earlier make, and the program
// ends before the rest goes. The next login sends the rest: the record
// was marked with the rest, so the cancelled order is not taken for it.
TEST_F(FiringRestartTest, TheRestOfAnEarlierMakesCancelledCloseIsSentAfterASecondCrash) {
  for (const bool earlierMake : {false, true}) {
    SCOPED_TRACE(earlierMake ? "a record of the earlier make" : "a record of this make");
    FireThenCrash(Stop, Returned);
    if (HasFatalFailure()) return;
    journal_.OnTaskChange(Task(0), TTaskChange::CancelAsked, 0);
    CKivoOrderField &order = desk_.orders.GetData()[0];
    order.OrderStatus[0] = '0';
    order.OrderStatus[1] = '5';
    FiringIntent intent = journal_.Intents()[0];
    intent.marked = !earlierMake;
    WriteJournal({intent});
    Restart(20240115);
    ASSERT_EQ(desk_.tasks.GetCount(), 1);
    EXPECT_STREQ(Task(0).OrderRef, "");
    Restart(20240115);  // the rest never went
    ASSERT_EQ(desk_.tasks.GetCount(), 1);
    EXPECT_STREQ(Task(0).OrderRef, "");
    EXPECT_EQ(Task(0).Volume, 2u);
  }
}

// A journal names one broker order in two records, or numbers a record 0:
// the file was damaged. The log says so, and the order is followed once.
TEST_F(FiringRestartTest, ADamagedJournalFollowsItsOrderOnce) {
  struct Case {
    const char *name;
    std::vector<int32_t> numbers;  // records naming order 1001
  } cases[] = {{"two records, one order", {1, 2}}, {"a record numbered 0", {0}}};
  BindLoggerLibrary();
  ASSERT_EQ(OpenTradeLog(desk_, 20240115), 1);
  auto damagedLines = [this] {
    size_t lines = 0;
    for (const std::string &record : TradeLogRecords()) lines += record.find("firing.jnl: damaged") != std::string::npos;
    return lines;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t toldBefore = damagedLines();
    FireThenCrash(Stop, Returned);
    if (HasFatalFailure()) return;
    FiringIntent intent = journal_.Intents()[0];
    std::string bytes("KVFJ01\0\0", 8);
    for (int32_t number : c.numbers) {
      intent.number = number;
      unsigned char record[kIntentRecordSize];
      PutIntentRecord(intent, record);
      bytes.append(reinterpret_cast<const char *>(record), sizeof record);
    }
    WriteBytes("firing.jnl", bytes);
    Restart(20240115);
    ASSERT_EQ(desk_.tasks.GetCount(), 1);
    EXPECT_STREQ(Task(0).OrderRef, "1001");
    EXPECT_GT(TaskIntent(Task(0)), 0);
    EXPECT_EQ(damagedLines(), toldBefore + 1);
  }
  CloseTradeLog(desk_);
}

// A journal the earlier make wrote marks no order call: its open intent
// may have been sent. It takes an order alike past those the broker held
// before, but none another intent names.
TEST_F(FiringRestartTest, AJournalOfTheEarlierMakeLosesNoFiring) {
  struct Case {
    const char *name;
    bool arrived;      // the broker has the open intent's order
    bool otherNamed;   // an ended intent names an order alike
    int32_t orders;    // orders and sends once restarted
  } cases[] = {
      {"its order arrived", true, false, 1},
      {"its order never arrived", false, false, 1},
      {"another intent's order alike", false, true, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FireThenCrash(Stop, AfterItemFile);
    if (HasFatalFailure()) return;
    FiringIntent open = journal_.Intents()[0];
    open.marked = false;
    std::string bytes("KVFJ01\0\0", 8);
    unsigned char record[kIntentRecordSize];
    if (c.otherNamed) {
      FiringIntent other = open;
      other.number = 7;
      other.state = kIntentEnded;
      strcpy(other.reference, "1001");
      PutIntentRecord(other, record);
      bytes.append(reinterpret_cast<const char *>(record), sizeof record);
      desk_.orders.Add(BrokerOrder(Task(0)));
    }
    if (c.arrived) desk_.orders.Add(BrokerOrder(Task(0)));
    PutIntentRecord(open, record);
    bytes.append(reinterpret_cast<const char *>(record), sizeof record);
    WriteBytes("firing.jnl", bytes);
    Restart(20240115);
    replay_.Apply(3495);
    EXPECT_EQ(OrdersAndSends(), c.orders);
  }
}

// The day ended with a fired stop's close order unfilled, the chase's
// cancel asked or not, or the order not chased at all: the exchange ended
// the order, and the next day's login arms the stop again for the volume
// it was to close. A stop valid for its day only has lapsed; one whose
// order was filled is done.
TEST_F(FiringRestartTest, AStopWhoseCloseTheDayEndedProtectsAgain) {
  struct Case {
    const char *name;
    bool cancelAsked;
    bool notChased;  // the task ended at the send
    bool filled;
    bool dayOnly;
    int32_t stops;  // stop entries once the next day's login is over
  } cases[] = {
      {"sent", false, false, false, false, 1},
      {"its cancel asked", true, false, false, false, 1},
      {"not chased", false, true, false, false, 1},
      {"not chased, filled later", false, true, true, false, 0},
      {"valid for its day", false, false, false, true, 0},
  };
  BindLoggerLibrary();
  ASSERT_EQ(OpenTradeLog(desk_, 20240116), 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    desk_.orders.RemoveAll();
    std::filesystem::remove(AccountPath("firing.jnl"));
    journal_.Load();
    replay_.Reset();
    desk_.options.StopTrigger = 1;
    InvestorPosition_Lite &p = AddPosition('2', 2);
    p.AddStop(desk_.positions, 2, 3500, 0, 0, 0, c.dayOnly ? 1 : 0, c.dayOnly ? 20240115 : 0);
    SaveStopOrders(desk_, nullptr, false);
    replay_.Apply(3495);
    ASSERT_EQ(desk_.tasks.GetCount(), 1);
    journal_.OnTaskChange(Task(0), TTaskChange::Sending, kCallPrice);
    journal_.OnOrderInsert(Task(0), 0, "1001", "");
    strcpy(desk_.tasks.GetData()[0].OrderRef, "1001");
    if (c.cancelAsked) journal_.OnTaskChange(Task(0), TTaskChange::CancelAsked, 0);
    if (c.notChased) journal_.OnTaskChange(Task(0), TTaskChange::Ended, 0);
    if (c.filled) {
      CKivoOrderField fill = BrokerOrder(Task(0));
      fill.OrderStatus[1] = '0';
      fill.VolumeTraded = 2;
      journal_.OnOrderReturn(fill);
    }
    // The next day's order list has none of the day before.
    desk_.orders.RemoveAll();
    Restart(20240116);
    EXPECT_EQ(desk_.tasks.GetCount(), 0);
    ASSERT_EQ(desk_.positions.GetData()[0].StopCount(), c.stops);
    if (c.stops) {
      EXPECT_EQ(desk_.positions.GetData()[0].Stops->First->Volume, 2);
      EXPECT_DOUBLE_EQ(desk_.positions.GetData()[0].Stops->First->StopPrice, 3500);
    }
    replay_.Apply(3495);
    EXPECT_EQ(desk_.tasks.GetCount(), c.stops);
    EXPECT_TRUE(journal_.Intents().size() == size_t(c.stops));
  }
  bool told = false;
  for (const std::string &record : TradeLogRecords("20240116.phl")) told = told || record.find("armed again") != std::string::npos;
  EXPECT_TRUE(told);
  CloseTradeLog(desk_);
}

// A stop's close at a fixed price is not chased. Resting when the program
// ended, the next login leaves it resting as a running program would, and
// the journal keeps it: the day's end arms the stop again, as without a
// crash; filled after the restart, the stop is done.
TEST_F(FiringRestartTest, AFixedCloseRestingAtACrashIsArmedAgainTheNextDay) {
  struct Case {
    const char *name;
    bool crash;
    bool filledLater;
    int32_t stops;  // stop entries once the next day's login is over
  } cases[] = {
      {"no crash", false, false, 1},
      {"a crash", true, false, 1},
      {"a crash, filled after the restart", true, true, 0},
  };
  BindLoggerLibrary();
  ASSERT_EQ(OpenTradeLog(desk_, 20240115), 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CKivoOrderField order{};
    ASSERT_NO_FATAL_FAILURE(RestingCloseOf1001(c.crash, order));
    EXPECT_EQ(desk_.tasks.GetCount(), 0);
    ASSERT_EQ(journal_.Intents().size(), 1u);
    EXPECT_EQ(journal_.Intents()[0].state, kIntentUnfollowed);
    replay_.Apply(3495);
    EXPECT_EQ(desk_.tasks.GetCount(), 0);  // the stop is used up while its close rests
    if (c.filledLater) {
      order.OrderStatus[1] = '0';
      order.VolumeTraded = 2;
      journal_.OnOrderReturn(order);
    }
    // The exchange ended the order with the day.
    desk_.orders.RemoveAll();
    Restart(20240116);
    EXPECT_EQ(desk_.positions.GetData()[0].StopCount(), c.stops);
    replay_.Apply(3495);
    EXPECT_EQ(desk_.tasks.GetCount(), c.stops);
  }
  size_t resting = 0;
  for (const std::string &record : TradeLogRecords()) resting += record.find("resting, not chased") != std::string::npos;
  EXPECT_EQ(resting, 2u);
  CloseTradeLog(desk_);
}

// A fixed close rests when the program ends (by a crash or a normal exit)
// and the trader logs in again the same trading day: the day's order list
// says what became of it. Filled, the stop is used up; cancelled, only what
// it did not trade comes back; still resting, it is kept. Not in the list,
// the login's trade list, which names each trade's order, decides: not the
// period trade query, which a broker may answer for settled days only
// (here it has nothing, or another order's closing trade of the day).
// Filled there, the stop is used up; short of that the order may still
// rest unlisted, and the trader decides before the stop is armed again.
TEST_F(FiringRestartTest, ASameDayLoginJudgesARestingCloseByTheDaysOrderList) {
  struct LoginTrade {
    const char *order;
    int32_t volume;
  };
  struct Case {
    const char *name;
    bool crash;
    bool listed;
    char status;
    int32_t traded;
    std::vector<LoginTrade> loginTrades;  // the login's trade list, M2401 closing sells
    int32_t stopVolume;  // the stop armed once the login is over, 0: none
    bool undecided;
  } cases[] = {
      {"still resting", true, true, '3', 0, {}, 0, false},
      {"filled while down, after a crash", true, true, '0', 2, {}, 0, false},
      {"filled while down, after an exit", false, true, '0', 2, {}, 0, false},
      {"cancelled with 1 of 2 traded", true, true, '5', 1, {}, 1, false},
      {"cancelled with none traded", false, true, '5', 0, {}, 2, false},
      {"not listed, no trade that day", true, false, 0, 0, {}, 0, true},
      {"not listed, its fill in the login's trades", true, false, 0, 0, {{"1001", 1}, {"1001", 1}}, 0, false},
      {"not listed, after an exit, its fill in the login's trades", false, false, 0, 0, {{"1001", 2}}, 0, false},
      {"not listed, another order's closing trade", true, false, 0, 0, {{"1002", 2}}, 0, true},
      {"not listed, 1 of its 2 lots traded", true, false, 0, 0, {{"1001", 1}}, 0, true},
  };
  BindLoggerLibrary();
  ASSERT_EQ(OpenTradeLog(desk_, 20240115), 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CKivoOrderField order{};
    ASSERT_NO_FATAL_FAILURE(RestingCloseOf1001(c.crash, order));
    // What the broker did while the program was down.
    desk_.orders.RemoveAll();
    if (c.listed) {
      order.OrderStatus[1] = c.status;
      order.VolumeTraded = c.traded;
      desk_.orders.Add(order);
    }
    desk_.trades.RemoveAll();
    dayTrades_.clear();
    for (const LoginTrade &t : c.loginTrades) {
      Trade_Lite trade{};
      strcpy(trade.InstrumentID, "M2401");
      trade.Direction = '1';
      trade.OffsetFlag = '1';
      trade.HedgeFlag = '1';
      strcpy(trade.OrderRef, t.order);
      trade.Price = kCallPrice;
      trade.Volume = t.volume;
      desk_.trades.Add(trade);
      // A broker that puts the day in its period answer lists the trade
      // there too, without its order.
      if (strcmp(t.order, "1001") != 0) dayTrades_.push_back({"M2401", '1', false, t.volume});
    }
    // The program ended: it starts again.
    NewProcess();
    Restart(20240115);
    EXPECT_EQ(desk_.tasks.GetCount(), 0);
    const InvestorPosition_Lite &p = desk_.positions.GetData()[0];
    EXPECT_EQ(p.StopCount(), c.stopVolume ? 1 : 0);
    if (c.stopVolume && p.StopCount() == 1) EXPECT_EQ(p.Stops->First->Volume, c.stopVolume);
    EXPECT_EQ(journal_.Undecided().size(), c.undecided ? 1u : 0u);
    // Two prices through the stop send a close only for a stop armed.
    replay_.Apply(3495);
    replay_.Apply(3495);
    EXPECT_EQ(desk_.tasks.GetCount(), c.stopVolume ? 1 : 0);
    if (c.stopVolume) EXPECT_EQ(Task(0).Volume, uint32_t(c.stopVolume));
  }
  dayTrades_.clear();
  desk_.trades.RemoveAll();
  CloseTradeLog(desk_);
}

// A stop's resting close cancelled while the terminal ran, known only from
// a list (its return held or lost): the cancel is the trader's, as one its
// return tells is, and ends the stop, also where the trader logged in again
// before the list came. A close never seen queued may have been refused
// rather than cancelled, and a run that did not see it resting (the program
// started again) cannot tell who cancelled it: both arm again what it did
// not trade.
TEST_F(FiringRestartTest, ACancelOfARestingCloseOnlyAListTellsEndsTheStopWhileTheTerminalRan) {
  struct Case {
    const char *name;
    char heard;    // the close's status when its task ended
    bool queued;   // a return said it queued after that
    int login;     // before the list came: 0 none, 1 a login again, 2 the program ended and started
    int32_t traded;
    int32_t stopVolume;  // armed after the list, 0: none
  } cases[] = {
      {"seen queued at its end, none traded", '3', false, 0, 0, 0},
      {"seen queued at its end, 1 of 2 traded", '3', false, 0, 1, 0},
      {"queued told by a return after its end", 'a', true, 0, 0, 0},
      {"never seen queued", 'a', false, 0, 0, 2},
      {"seen queued, then a login again", '3', false, 1, 0, 0},
      {"seen queued, then a restart", '3', false, 2, 0, 2},
  };
  BindLoggerLibrary();
  ASSERT_EQ(OpenTradeLog(desk_, 20240115), 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CKivoOrderField order{};
    ASSERT_NO_FATAL_FAILURE(RestingCloseOf1001(false, order, c.heard));
    if (c.queued) {
      order.OrderStatus[1] = '3';
      desk_.orders.GetData()[0] = order;
      journal_.OnOrderReturn(order);
    }
    // The trader cancels it; no return is heard, the list shows it.
    order.OrderStatus[1] = '5';
    order.VolumeTraded = c.traded;
    desk_.orders.GetData()[0] = order;
    if (c.login == 2) NewProcess();
    Restart(20240115, c.login != 0);
    const InvestorPosition_Lite &p = desk_.positions.GetData()[0];
    EXPECT_EQ(p.StopCount(), c.stopVolume ? 1 : 0);
    if (c.stopVolume && p.StopCount() == 1) EXPECT_EQ(p.Stops->First->Volume, c.stopVolume);
    replay_.Apply(3495);
    replay_.Apply(3495);
    EXPECT_EQ(desk_.tasks.GetCount(), c.stopVolume ? 1 : 0);
  }
  CloseTradeLog(desk_);
}

// A stop fired on an earlier day whose close reached the broker, which may
// have filled it while the program did not hear: armed again only when the
// broker's trades of that day show no closing trade of its contract and
// side. Otherwise the check list names it with its close; the trader keeps
// it ("确认") or deletes it.
TEST_F(FiringRestartTest, AStopOfAnEarlierDayIsArmedAgainOnlyWhenItsCloseIsKnownUnfilled) {
  struct Case {
    const char *name;
    std::vector<TDayTrade> trades;
    bool answered;
    bool armed;  // at once
  } cases[] = {
      {"no trade that day", {}, true, true},
      {"an opening sell, another contract's close, a closing buy",
       {{"M2401", '1', true, 1}, {"M2405", '1', false, 1}, {"M2401", '0', false, 1}}, true, true},
      {"a closing sell of the contract", {{"m2401", '1', false, 1}}, true, false},
      {"the broker did not answer", {}, false, false},
  };
  BindLoggerLibrary();
  ASSERT_EQ(OpenTradeLog(desk_, 20240116), 1);
  for (const Case &c : cases) {
    for (bool kept : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (kept ? ", kept" : ", deleted"));
      Clear();
      desk_.orders.RemoveAll();
      std::filesystem::remove(AccountPath("firing.jnl"));
      journal_.Load();
      replay_.Reset();
      desk_.options.StopTrigger = 1;
      AddPosition('2', 3).AddStop(desk_.positions, 1, 3500, 0, 0, 0, 0, 0);
      SaveStopOrders(desk_, nullptr, false);
      replay_.Apply(3495);
      ASSERT_EQ(desk_.tasks.GetCount(), 1);
      journal_.OnTaskChange(Task(0), TTaskChange::Sending, kCallPrice);
      journal_.OnOrderInsert(Task(0), 0, "1001", "");
      desk_.orders.RemoveAll();
      dayTrades_ = c.trades;
      brokerAnswers_ = c.answered;
      Restart(20240116);
      EXPECT_EQ(desk_.positions.GetData()[0].StopCount(), c.armed ? 1 : 0);
      EXPECT_EQ(journal_.Undecided().size(), c.armed ? 0u : 1u);
      if (!c.armed) {
        TAutomationCheckList list(desk_, conditions_);
        list.journal = &journal_;
        list.Fill();
        ASSERT_EQ(list.rows.size(), 1u);
        EXPECT_EQ(list.rows[0].key.kind, kCheckUndecidedStop);
        EXPECT_EQ(list.rows[0].cells[kCheckColumnVolume], "1");
        EXPECT_NE(list.rows[0].cells[kCheckColumnCondition].find("20240115日平仓单1001可能已成交"), std::string::npos)
            << list.rows[0].cells[kCheckColumnCondition];
        // Nothing fires until the trader decides.
        replay_.Apply(3495);
        EXPECT_EQ(desk_.tasks.GetCount(), 0);
        if (kept)
          journal_.ArmUndecided();
        else
          EXPECT_TRUE(list.DeleteRow(0));
        EXPECT_TRUE(journal_.Undecided().empty());
        EXPECT_EQ(desk_.positions.GetData()[0].StopCount(), kept ? 1 : 0);
      }
      EXPECT_TRUE(journal_.Intents().empty());
      // A crash right after changes nothing.
      Restart(20240116);
      EXPECT_TRUE(journal_.Undecided().empty());
      EXPECT_EQ(desk_.positions.GetData()[0].StopCount(), c.armed || kept ? 1 : 0);
    }
  }
  dayTrades_.clear();
  brokerAnswers_ = true;
  CloseTradeLog(desk_);
}

// Order references start again with each account: a fill this process
// heard of one account's close never counts for another account's close of
// the same reference. Account 880001's 2-lot close 1001 is heard to trade
// one lot; then the trader logs in with 880002 in the same process, whose
// own 2-lot stop fires and closes as 1001 too, unheard. The next day the
// broker cannot say what filled: the row the trader keeps shows, and arms,
// what 880002's close was to close. The control: the same account, where
// the fill heard is its own close's.
TEST_F(FiringRestartTest, AFillHeardOfOneAccountsCloseCountsForNoOtherAccount) {
  struct Case {
    const char *name;
    const char *account;  // of the second login
    const char *kept;     // the lots the row shows and 确认 arms
  } cases[] = {
      {"the same account", "880001", "1"},
      {"another account, its close of the same reference", "880002", "2"},
  };
  std::filesystem::create_directories(box_.Path("user/880002/stoporder"));
  // A 2-lot stop of the account logged in fires; its close, order 1001, is
  // not chased and may rest until the day ends.
  const auto fireToClose1001 = [this] {
    Clear();
    replay_.Reset();
    desk_.options.StopTrigger = 1;
    AddPosition('2', 2).AddStop(desk_.positions, 2, 3500, 0, 0, 0, 0, 0);
    SaveStopOrders(desk_, nullptr, false);
    replay_.Apply(3495);
    ASSERT_EQ(desk_.tasks.GetCount(), 1);
    journal_.OnTaskChange(Task(0), TTaskChange::Sending, kCallPrice);
    journal_.OnOrderInsert(Task(0), 0, "1001", "");
    strcpy(desk_.tasks.GetData()[0].OrderRef, "1001");
    journal_.OnTaskChange(Task(0), TTaskChange::Ended, 0);
  };
  brokerAnswers_ = false;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const char *account : {"880001", "880002"})
      std::filesystem::remove(box_.Path(std::string("user/") + account + "/firing.jnl"));
    desk_.SetAccount("880001");
    desk_.orders.RemoveAll();
    ASSERT_NO_FATAL_FAILURE(fireToClose1001());
    CKivoOrderField part = BrokerOrder(Task(0));
    part.OrderStatus[1] = '1';
    part.VolumeTraded = 1;
    journal_.OnOrderReturn(part);
    desk_.tasks.RemoveAll();
    if (strcmp(c.account, "880001") != 0) {
      // Its login reads its journal once the lists came.
      desk_.SetAccount(c.account);
      journal_.Reconcile(today_);
      ASSERT_NO_FATAL_FAILURE(fireToClose1001());
      desk_.tasks.RemoveAll();
    }
    // The next day's login in the same process: its order list has none
    // of the day before.
    desk_.orders.RemoveAll();
    Restart(20240116, false);
    ASSERT_EQ(journal_.Undecided().size(), 1u);
    TAutomationCheckList list(desk_, conditions_);
    list.journal = &journal_;
    list.Fill();
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(list.rows[0].cells[kCheckColumnVolume], c.kept);
    journal_.ArmUndecided();
    ASSERT_EQ(desk_.positions.GetData()[0].StopCount(), 1);
    EXPECT_EQ(std::to_string(desk_.positions.GetData()[0].Stops->First->Volume), c.kept);
  }
  brokerAnswers_ = true;
  desk_.SetAccount("880001");
}

// A mark keeps the broker's clock offset in the record's last text bytes,
// told by its stamp byte; a record stamped before the offset was kept reads
// those bytes as its text, with no offset known.
TEST(FiringRecord, TheBrokersClockOffsetIsKeptBesideTheMark) {
  FiringIntent intent;
  intent.number = 7;
  intent.stamped = true;
  intent.markTime = 36000;
  intent.clockKnown = true;
  intent.brokerOffset = -300;
  strcpy(intent.text, "refused");
  unsigned char bytes[kIntentRecordSize];
  PutIntentRecord(intent, bytes);
  const FiringIntent kept = GetIntentRecord(bytes);
  EXPECT_TRUE(kept.clockKnown);
  EXPECT_EQ(kept.brokerOffset, -300);
  EXPECT_EQ(kept.markTime, 36000);
  EXPECT_STREQ(kept.text, "refused");
  struct Case {
    unsigned char stamp;
    bool stamped;
  } cases[] = {{1, true}, {0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.stamp));
    // The earlier records' text ran over all 52 bytes.
    memset(bytes + 172, 'x', 51);
    bytes[223] = 0;
    bytes[243] = c.stamp;
    const FiringIntent earlier = GetIntentRecord(bytes);
    EXPECT_EQ(earlier.stamped, c.stamped);
    EXPECT_FALSE(earlier.clockKnown);
    EXPECT_EQ(earlier.brokerOffset, 0);
    EXPECT_EQ(std::string(earlier.text), std::string(47, 'x'));
  }
}

// The trade history the plug-in writes: what it says, and what leaves the
// fate unknown.
TEST(DayTrades, TheTradeHistoryFileIsReadOrKnownUnreadable) {
  const std::string path = (std::filesystem::temp_directory_path() / "kivo-daytrades.txt").string();
  const std::string head =
      "\r\n   日期      时间      合约  买卖  开平   成交价格  数量   手续费    投保  成交号\r\n\r\n";
  struct Case {
    const char *name;
    std::string text;  // nullptr-like: "<none>" for no file
    bool read;
    size_t trades;
  } cases[] = {
      {"no trade in the period", "\r\n 查询时段内无成交。", true, 0},
      {"two trades", head + " 20240115  09:31:02   M2401    卖  平仓     3500.0     1     5.00    投机    101\r\n"
                            " 20240115  09:32:02   M2401    买  开仓     3490.0     2     5.00    投机    102\r\n",
       true, 2},
      {"a line cut short", head + " 20240115  09:31:02   M2401\r\n", false, 0},
      {"an empty file", "", false, 0},
      {"no file", "<none>", false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    if (c.text != "<none>") std::ofstream(path, std::ios::binary) << c.text;
    std::vector<TDayTrade> trades;
    EXPECT_EQ(ReadDayTrades(path.c_str(), trades), c.read);
    if (c.read) EXPECT_EQ(trades.size(), c.trades);
    if (c.trades == 2) {
      EXPECT_EQ(trades[0].instrument, "M2401");
      EXPECT_EQ(trades[0].direction, '1');
      EXPECT_FALSE(trades[0].opens);
      EXPECT_EQ(trades[0].volume, 1);
      EXPECT_EQ(trades[1].direction, '0');
      EXPECT_TRUE(trades[1].opens);
      EXPECT_EQ(trades[1].volume, 2);
    }
  }
  std::filesystem::remove(path);
}

// The journal is replaced by a new file renamed over it: a crash in the
// middle of a write leaves a torn new file beside it, or a torn record at
// its tail, and the intents written whole are read all the same.
TEST_F(FiringRestartTest, ATornJournalWriteLosesNoFiring) {
  FireThenCrash(Stop, AfterItemFile);
  ASSERT_FALSE(HasFatalFailure());
  const std::string whole = ReadBytes("firing.jnl");
  ASSERT_EQ(whole.size(), 8 + kJournalStride);
  WriteBytes("firing.jnl.new", whole.substr(0, 100));
  WriteBytes("firing.jnl", whole + whole.substr(8, 60));
  Restart(20240115);
  ASSERT_EQ(desk_.tasks.GetCount(), 1);
  EXPECT_EQ(Task(0).OrderRef[0], 0);  // to be sent once
  // The rewrite took the new file's place and is whole.
  EXPECT_FALSE(std::filesystem::exists(AccountPath("firing.jnl.new")));
  EXPECT_EQ(ReadBytes("firing.jnl").size(), 8 + kJournalStride);
}

}  // namespace
}  // namespace trading_test

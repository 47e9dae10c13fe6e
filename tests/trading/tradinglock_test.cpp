// The locked trading window and the automation: the lock (the command and
// the idle lock) ends what a dialog holds back, so that a position's stops
// and a condition order fire while the trader is away, and the trader is
// told after unlocking; its page says how many doubts wait.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <QImage>

#include "classlib/forms.h"
#include "market/dataio5.h"
#include "market/merger.h"
#include "market/rights.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/winuser.h"
#include "platform/path.h"
#include "testing/quote_replay.h"
#include "testing/view_harness.h"
#include "tests/trading/tradedesk_fixture.h"
#include "trading/conditiondialog.h"
#include "trading/conditionpage.h"
#include "trading/deskautomation.h"
#include "trading/dispatcher.h"
#include "trading/firingjournal.h"
#include "trading/listcommands.h"
#include "trading/pluginapi.h"
#include "trading/stopdialog.h"
#include "trading/stoporders.h"
#include "trading/taskqueue.h"
#include "trading/tradingwindow.h"

namespace trading_test {
namespace {

using market_fixture::AddKind;
using market_fixture::MakeMarket;
using market_fixture::MakeStock;
using market_fixture::MakeStockEx;

// A logged-in trading window over a main window, its automation bound as
// the main window binds it, and copper (cu2405, tick 10) quoted on the
// futures market.
class TradingLockTest : public TradingDeskTest {
 protected:
  // The login page filled and sent, on to the trading page.
  void LogIn() {
    FillLogin();
    window_->LoginPageChanged();
    desk_.XPButton5Click();
    desk_.SetupTradingPanel(1);
    desk_.pageState = kPageTrading;
    window_->Layout();
  }
  // The trader's two ways to the lock: 锁定, and a minute without input
  // with AutoLockSystem=1.
  struct LockWay {
    const char *name;
    std::function<void()> lock;
  };
  std::vector<LockWay> LockWays() {
    return {{"command", [this] { window_->XPButtonCmdLock->Click(); }},
            {"idle", [this] {
               data_.options.AutoLockSystem = 1;
               desk_.NoteInput(GetTickCount());
               harness_.Clock().Advance(61000);
               desk_.TradingIdle(GetTickCount());
             }}};
  }
  TradingLockTest() : replay_(STKPTR(1, 0, 0)) {
    MKINFO sh = MakeMarket("SH", "shd", 1, 4);
    AddKind(sh, "A股", {{570, 690}, {780, 900}}, 540, 960);
    MKINFO dl = MakeMarket("DL", "dlf", 2, 4);
    AddKind(dl, "期货", {{540, 690}, {810, 900}}, 480, 960);
    box_.WriteMarketInfo({sh, dl});
    box_.WriteTable(sh, "nametbl", std::vector<STKINFO>{MakeStock(0, 0, "600000", "浦发")});
    box_.WriteTable(dl, "nametbl", std::vector<STKINFO>{MakeStock(1, 0, "CU05", "沪铜")});
    box_.WriteTable(dl, "nametble", std::vector<STKINFOEX>{MakeStockEx("cu2405")});
    io_ = std::make_unique<TDataIO>(nullptr);
    CMarketMerger::Instance()->LoadDefault();
    std::filesystem::create_directories(box_.Path("user/880001/stoporder"));

    form_ = new TForm(nullptr);
    form_->SetClientSize(1000, 700);
    panel_ = new TOwnerDrawPanel(form_);
    panel_->SetParent(form_);
    panel_->SetAlign(alBottom);
    panel_->SetHeight(300);
    window_ = std::make_unique<TTradingWindow>(panel_, desk_);
    form_->Show();
    dispatch_ = std::make_unique<TTradeDispatcher>(desk_, host_);
    window_->ConnectDispatcher(*dispatch_);
    desk_.SetupTradingPanel(0);
    LogIn();
    commands_ = std::make_unique<TListCommands>(desk_, *dispatch_);
    window_->ShowListArea(*commands_);
    automation_ = std::make_unique<TDeskAutomation>(data_);
    automation_->Bind(dispatch_->hooks);
    automation_->hooks.armed = [] { return true; };
    automation_->hooks.rights = [] { return uint8_t(kRightStopOrders | kRightConditionOrders); };
    automation_->engine.tradeDate = [] { return 20240115; };
    automation_->conditions.tradeDate = [] { return 20240115; };
    window_->ConnectAutomation(*automation_, *commands_);
    contract_ = CopperContract("cu2405", STKPTR(1, 0, 0));
    data_.SetContracts(&contract_, 1);
    replay_.receiver = [this](STKPTR s, const REALQUOTE &q, const STKINFO &i) {
      automation_->engine.CheckStopOrders(s, q, i);
    };
    replay_.Reset();
    replay_.Apply(69100);
    harness_.Pump();
  }
  ~TradingLockTest() override {
    ReleaseAllStops(data_);
    window_.reset();
    automation_.reset();
    commands_.reset();
    dispatch_.reset();
    delete form_;
    data_.SetContracts(nullptr, 0);
    CMarketMerger::FreeInstance();
  }

  // Two lots of cu2405 held long, stopped at 69000.
  void HoldWithStop() {
    InvestorPosition_Lite p{};
    strcpy(p.InstrumentID, "cu2405");
    p.PosiDirection = '2';
    p.HedgeFlag = '1';
    p.Volume = 2;
    p.OpenAverage = p.HoldingAverage = 69100;
    p.Stock = contract_.Stock;
    data_.positions.Add(p);
    ASSERT_TRUE(data_.positions.GetData()[0].AddStop(data_.positions, 2, 69000, 0, 0, 0, 0, 0));
  }
  // One lot of cu2405 sold to open once the last price is at or below
  // 69000.
  void SellBelow69000() {
    ConditionOrder c;
    memset(static_cast<void *>(&c), 0, sizeof c);
    strcpy(c.InstrumentID, "cu2405");
    c.Direction = '1';
    c.OffsetFlag = '0';
    c.HedgeFlag = '1';
    c.Ticks = 1;
    c.TriggerKind = 1;
    c.TriggerPrice = 69000;
    c.PriceKind = 1;
    c.Volume = 1;
    c.Stock = contract_.Stock;
    data_.conditions.Add(c);
  }
  // The two prices through the stop and the trigger.
  void PricesThrough() {
    replay_.Apply(68990);
    replay_.Apply(68980);
  }
  void Unlock() {
    desk_.login.password = "111111";
    window_->LoginPageChanged();
    desk_.XPButton5Click();
  }

  testing_support::ViewHarness harness_;
  std::unique_ptr<TDataIO> io_;
  TForm *form_;
  TOwnerDrawPanel *panel_;
  std::unique_ptr<TTradingWindow> window_;
  std::unique_ptr<TTradeDispatcher> dispatch_;
  std::unique_ptr<TListCommands> commands_;
  std::unique_ptr<TDeskAutomation> automation_;
  CContractInfo contract_{};
  TQuoteReplay replay_;
};

// The stop dialog and a condition order's "修改" hold their automation
// back while open. The lock, by its command or idle, closes the dialog as
// "取消" would: the prices through the stop (or the trigger) that come
// behind the lock fire it once, what was typed is not kept, even by a
// "保存" or OK that comes before the close, and the trader is told after
// unlocking. The control: open without a lock, the dialog still holds them
// back until it is cancelled.
enum class TLockWay { None, Command, Idle };
struct TLockCase {
  const char *name;
  bool stopDialog;  // else a condition order's "修改"
  TLockWay lock;
};

class DialogUnderLockTest : public TradingLockTest, public testing::WithParamInterface<TLockCase> {
 protected:
  void Lock(TLockWay way) {
    if (way == TLockWay::Command) window_->XPButtonCmdLock->Click();
    if (way != TLockWay::Idle) return;
    data_.options.AutoLockSystem = 1;
    desk_.NoteInput(GetTickCount());
    harness_.Clock().Advance(61000);
    desk_.TradingIdle(GetTickCount());
  }
};

TEST_P(DialogUnderLockTest, TheLockEndsWhatTheDialogHoldsBack) {
  const TLockCase &c = GetParam();
  const bool locks = c.lock != TLockWay::None;
  int closes = 0, firedWhileOpen = -1;
  bool kept = true;
  if (c.stopDialog) {
    ASSERT_NO_FATAL_FAILURE(HoldWithStop());
    window_->runStopDialog = [&](TStopDialogModel &model) {
      model.close = [&] { ++closes; };
      model.lastPrice = [] { return 69100.0; };
      model.FinishEdit(0, kStopColumnStop, "68500");
      Lock(c.lock);
      PricesThrough();
      firedWhileOpen = data_.tasks.GetCount();
      // "保存" pressed before the close arrives.
      if (locks) kept = !model.Save();
    };
    commands_->setStopOrderForPosition(0);
    for (const StopOrder *e = data_.positions.GetData()[0].Stops->First; e; e = e->Next)
      EXPECT_NE(e->StopPrice, 68500) << "the dialog's copy was kept";
  } else {
    SellBelow69000();
    TConditionPage &page = *window_->conditionPage;
    window_->runConditionDialog = [&](TConditionDialogModel &model) {
      model.close = [&] { ++closes; };
      Lock(c.lock);
      PricesThrough();
      firedWhileOpen = data_.tasks.GetCount();
      return locks ? (kept = model.Ok()) : false;
    };
    page.Fill(0);
    page.selected = {0};
    page.Modify();
  }
  EXPECT_EQ(firedWhileOpen, locks ? 1 : 0);
  EXPECT_EQ(closes, locks ? 1 : 0);
  if (locks) EXPECT_FALSE(kept);
  EXPECT_EQ(desk_.locked, locks);
  if (locks) {
    EXPECT_EQ(boxes_.Count(), 0u);
    Unlock();
    ASSERT_FALSE(desk_.locked);
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_NE(boxes_.Calls().back().text.find(c.stopDialog ? "“止损止盈设置”已关闭" : "条件单的修改已关闭"),
              std::string::npos)
        << boxes_.Calls().back().text;
    // Told once.
    desk_.OnTradeLockClick();
    Unlock();
    EXPECT_EQ(boxes_.Count(), 1u);
  } else {
    // Cancelled: the next prices fire it.
    PricesThrough();
    EXPECT_EQ(data_.tasks.GetCount(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, DialogUnderLockTest,
                         testing::Values(TLockCase{"StopDialog_Command", true, TLockWay::Command},
                                         TLockCase{"StopDialog_Idle", true, TLockWay::Idle},
                                         TLockCase{"StopDialog_NoLock", true, TLockWay::None},
                                         TLockCase{"Modify_Command", false, TLockWay::Command},
                                         TLockCase{"Modify_Idle", false, TLockWay::Idle},
                                         TLockCase{"Modify_NoLock", false, TLockWay::None}),
                         [](const testing::TestParamInfo<TLockCase> &info) { return std::string(info.param.name); });

// The lock's page and the doubts on the check list: a close call of a stop
// lost while the broker lists orders of its shape, the lists asked again
// come.
// The lock's page asks for the trading password only: the verification
// picture goes with the rest of the second factor, by 锁定 and by the idle
// lock, and a wrong password keeps it gone. The control: the login page
// that 关闭 brings shows the picture again.
TEST_F(TradingLockTest, TheLockPageShowsNoVerificationPicture) {
  // The picture's place on the page as drawn: the pixels that stand out of
  // the page's ground (the digits of a shown code).
  const auto ink = [this](const std::string &name) {
    const QImage page = harness_.Render(window_->Panel11);
    harness_.SavePng(page, "lockpage_verify_" + name);
    const QRgb ground = page.pixel(0, page.height() - 1);
    const TControl &p = *window_->PanelVerify;
    int count = 0;
    for (int y = p.Top(); y < p.Top() + p.Height(); ++y)
      for (int x = p.Left(); x < p.Left() + p.Width(); ++x)
        count += std::abs(qGray(page.pixel(x, y)) - qGray(ground)) > 48;
    return count;
  };
  const std::vector<LockWay> ways = LockWays();
  for (const auto &way : ways) {
    SCOPED_TRACE(way.name);
    way.lock();
    harness_.Pump();
    ASSERT_TRUE(desk_.locked);
    ASSERT_EQ(desk_.pageState, kPageLogin);
    EXPECT_EQ(ink(std::string(way.name) + "_locked"), 0);
    desk_.login.password = "222222";
    window_->LoginPageChanged();
    desk_.XPButton5Click();
    harness_.Pump();
    ASSERT_EQ(desk_.login.message, "交易密码错误。");
    EXPECT_EQ(ink(std::string(way.name) + "_refused"), 0);
    // 关闭 at the lock's page: no question, a fresh login page.
    window_->XPButtonCmdClose->Click();
    harness_.Pump();
    ASSERT_FALSE(desk_.locked);
    EXPECT_GT(ink(std::string(way.name) + "_login"), 0);
    LogIn();
    data_.options.AutoLockSystem = 0;
  }
}

// A sell closing 1 lot at 69000 (or volume at price), resting, as the
// broker lists it.
CKivoOrderField CloseOfTheLostShape(const char *reference, int volume = 1, double price = 69000) {
  CKivoOrderField order{};
  strcpy(order.OrderRef, reference);
  strcpy(order.InstrumentID, "cu2405");
  strcpy(order.ExchangeID, "SHFE");
  order.Direction = order.OffsetFlag = order.HedgeFlag = '1';
  order.OrderStatus[0] = '0';
  order.OrderStatus[1] = '3';
  order.LimitPrice = price;
  order.VolumeTotal = volume;
  memcpy(order.InsertTime, "10:00:00", 8);
  return order;
}

class LockPageDoubtsTest : public TradingLockTest {
 protected:
  LockPageDoubtsTest() {
    automation_->BindQueue(dispatch_->taskQueue);
    journalFile_ = platform::ResolvePath(automation_->journal.Path().c_str());
  }
  ~LockPageDoubtsTest() override { ForgetAll(); }
  // The trader on that page, then locked (锁定) or not.
  void OnPage(int page, bool locked) {
    desk_.pageState = page;
    window_->Layout();
    if (locked) window_->XPButtonCmdLock->Click();
  }
  // What a case left, gone, the journal read afresh.
  void ForgetAll() {
    ReleaseAllStops(data_);
    data_.tasks.RemoveAll();
    data_.orders.RemoveAll();
    data_.positions.RemoveAll();
    std::filesystem::remove(journalFile_);
    automation_->journal.Load();
  }
  // A 1-lot stop of the long position fired at 69000, its close call sent
  // and lost; the broker lists two sell closes of its shape (references
  // own and other), which the lists asked again bring.
  void LoseACloseCall(const char *own, const char *other) {
    ASSERT_NO_FATAL_FAILURE(LoseTheCloseCall());
    ListTwoClosesOfItsShape(own, other);
  }
  // The 1-lot stop fired and its close call lost.
  void LoseTheCloseCall() {
    if (data_.positions.GetCount() == 0) data_.positions.Add(LongCopperPosition(2, 69100, contract_.Stock));
    OrderScript task = CopperStopCloseTask(69000);
    FiringIntent intent;
    intent.kind = kFiringStop;
    strcpy(intent.code, "cu2405");
    strcpy(intent.instrument, "cu2405");
    intent.posDirection = '2';
    intent.posHedge = '1';
    intent.attribute = 1;
    intent.volume = intent.orderVolume = 1;
    intent.tradeDate = 20240115;
    intent.direction = intent.offset = intent.hedge = '1';
    intent.priceKind = 2, intent.priceValue = 69000, intent.timeOut = -1;
    StopOrder stop{};
    stop.Volume = 1;
    stop.StopPrice = 69000;
    PutStopRecord(stop, intent.image);
    TaskIntent(task) = automation_->journal.Record(intent, task);
    ASSERT_GT(TaskIntent(task), 0);
    ASSERT_TRUE(automation_->journal.OnTaskChange(task, TTaskChange::Sending, 69000));
    ASSERT_TRUE(automation_->journal.OnTaskChange(task, TTaskChange::CallLost, 0));
  }
  // The broker lists two sell closes of the lost call's shape (references
  // own and other; 1 lot at 69000 unless told), which the lists asked again
  // bring: as their answers when the program asked them (asked), else put
  // where they land.
  void ListTwoClosesOfItsShape(const char *own, const char *other, bool asked = false, int volume = 1,
                               double price = 69000) {
    SYSTEMTIME now;
    GetProgramTime(&now);
    char time[16];
    snprintf(time, sizeof time, "%02u:%02u:%02u", unsigned(now.wHour) % 24u, unsigned(now.wMinute) % 60u,
             unsigned(now.wSecond) % 60u);
    std::vector<CKivoOrderField> closes;
    for (const char *reference : {own, other}) {
      CKivoOrderField order = CloseOfTheLostShape(reference, volume, price);
      memcpy(order.InsertTime, time, 8);
      closes.push_back(order);
    }
    if (asked) {
      for (const CKivoOrderField &order : closes) {
        std::vector<char> block(tb::kResultBlockSize);
        memcpy(block.data(), &order, sizeof order);
        dispatch_->HandleTradeNotify(tb::TN_ORDERS, LPARAM(block.data()));
      }
      dispatch_->HandleTradeNotify(tb::TN_ORDERS, 0);
      dispatch_->HandleTradeNotify(tb::TN_TRADES, 0);
      tb::TB_POSITION held{};
      strcpy(held.InstrumentID, "cu2405");
      held.PosiDirection = '2';
      held.HedgeFlag = '1';
      held.Volume = 2;
      std::vector<char> position(tb::kResultBlockSize);
      memcpy(position.data(), &held, sizeof held);
      dispatch_->HandleTradeNotify(tb::TN_POSITIONS, LPARAM(position.data()));
      dispatch_->HandleTradeNotify(tb::TN_POSITIONS, 0);
      if (dispatch_->positionBook.HoldsFills()) dispatch_->HandleTradeNotify(tb::TN_TRADES, 0);
      harness_.Pump();
      return;
    }
    for (const CKivoOrderField &order : closes) data_.orders.Add(order);
    harness_.Clock().Advance(62000);
    data_.orderListHeld = ++data_.orderListsAsked;
    data_.orderListHeldTick = GetTickCount();
    dispatch_->positionBook.PositionListEnd(20240115);
    dispatch_->hooks.resumeFiredStops();
    harness_.Pump();
  }
  // The lock's page below its message and notice lines, as shown: where
  // nothing else of the page stands.
  QImage BelowTheNotice(const std::string &name) {
    const QImage page = harness_.Render(window_->Panel11);
    harness_.SavePng(page, "lockpage_" + name);
    const int top = window_->Label27->Top() + window_->Label27->Height();
    return page.copy(0, top, page.width(), page.height() - top);
  }
  // Pixels that stand out of the page's plain ground.
  static int Ink(const QImage &part) {
    const QRgb ground = part.pixel(0, part.height() - 1);
    int ink = 0;
    for (int y = 0; y < part.height(); ++y)
      for (int x = 0; x < part.width(); ++x) ink += std::abs(qGray(part.pixel(x, y)) - qGray(ground)) > 48;
    return ink;
  }
  std::string journalFile_;
};

// Locked (by 锁定 or idle), the page says that doubts wait, in a line below
// its notice, and its count follows the doubts found behind the lock; once
// the doubts are decided after the unlock, the next lock says nothing. A
// doubt left undecided before the lock is counted as well. Out of sight of
// nothing, no box comes. The control: no doubt, no line.
TEST_F(LockPageDoubtsTest, TheLockPageCountsTheDoubtsThatWait) {
  const std::vector<LockWay> ways = LockWays();
  enum When { Never, BehindTheLock, BeforeTheLock };
  for (const auto &way : ways)
    for (const When when : {Never, BehindTheLock, BeforeTheLock}) {
      const std::string name = std::string(way.name) + (when == Never           ? "_nodoubt"
                                                        : when == BehindTheLock ? "_behind"
                                                                                : "_before");
      SCOPED_TRACE(name);
      desk_.automationArmed = true;
      desk_.pageState = kPagePositions;
      window_->Layout();
      if (when == BeforeTheLock) {
        ASSERT_NO_FATAL_FAILURE(LoseACloseCall("1001", "1002"));
        ASSERT_EQ(automation_->journal.Doubts().size(), 1u);
      }
      way.lock();
      harness_.Pump();
      ASSERT_TRUE(desk_.locked);
      const QImage first = BelowTheNotice(name + "_1");
      EXPECT_EQ(Ink(first) > 0, when == BeforeTheLock) << Ink(first);
      if (when == BehindTheLock) {
        ASSERT_NO_FATAL_FAILURE(LoseACloseCall("1001", "1002"));
        ASSERT_EQ(automation_->journal.Doubts().size(), 1u);
        const QImage one = BelowTheNotice(name + "_2");
        EXPECT_GT(Ink(one), 0);
        // A second doubt: the count changes.
        ASSERT_NO_FATAL_FAILURE(LoseACloseCall("1003", "1004"));
        ASSERT_EQ(automation_->journal.Doubts().size(), 2u);
        const QImage two = BelowTheNotice(name + "_3");
        EXPECT_GT(Ink(two), 0);
        EXPECT_NE(one, two);
      }
      EXPECT_EQ(boxes_.Count(), 0u);
      EXPECT_EQ(desk_.pageState, kPageLogin);
      Unlock();
      ASSERT_FALSE(desk_.locked);
      const bool doubts = when != Never;
      EXPECT_EQ(desk_.pageState, doubts ? kPageTradingCheckList : kPageTrading);
      // Decided on the list after the unlock: the next lock has no line.
      for (int row; (row = automation_->checkList.UndecidedDoubtRow()) >= 0;)
        ASSERT_TRUE(automation_->checkList.DeleteRow(row));
      EXPECT_TRUE(automation_->journal.Doubts().empty());
      way.lock();
      harness_.Pump();
      ASSERT_TRUE(desk_.locked);
      EXPECT_EQ(Ink(BelowTheNotice(name + "_4")), 0);
      Unlock();
      ForgetAll();
      boxes_.Clear();
    }
}

// Behind the lock the program asks again, once the call's seconds have
// passed, the lists that decide a lost close call, as it does on a trading
// page, and without waiting on them: the doubt is found and counted while
// the trader is away. The control: the same call lost on a trading page.
TEST_F(LockPageDoubtsTest, TheListsALostCallWaitsForAreAskedBehindTheLock) {
  static std::vector<int> orderLists;
  const auto queries = std::make_tuple(TradePlugin.QueryOrder, TradePlugin.QueryTrade, TradePlugin.QueryInvestorPosition);
  TradePlugin.QueryOrder = [](int wait) { return orderLists.push_back(wait), 0; };
  TradePlugin.QueryTrade = [](char *, char *, int) { return 0; };
  TradePlugin.QueryInvestorPosition = [](int) { return 0; };
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "trading");
    orderLists.clear();
    desk_.automationArmed = true;
    OnPage(kPagePositions, locked);
    ASSERT_NO_FATAL_FAILURE(LoseTheCloseCall());
    for (int second = 0; orderLists.empty() && second < 120; ++second) {
      harness_.Clock().Advance(1000);
      commands_->OnTradeTimer();
    }
    ASSERT_EQ(orderLists.size(), 1u);
    EXPECT_EQ(orderLists[0], 0);
    ListTwoClosesOfItsShape("1001", "1002", true);
    EXPECT_EQ(automation_->journal.Doubts().size(), 1u);
    EXPECT_EQ(desk_.locked, locked);
    if (locked) {
      EXPECT_EQ(desk_.pageState, kPageLogin);
      EXPECT_GT(Ink(BelowTheNotice("lists_behind_the_lock")), 0);
      Unlock();
    }
    for (int row; (row = automation_->checkList.UndecidedDoubtRow()) >= 0;)
      ASSERT_TRUE(automation_->checkList.DeleteRow(row));
    ForgetAll();
    boxes_.Clear();
  }
  std::tie(TradePlugin.QueryOrder, TradePlugin.QueryTrade, TradePlugin.QueryInvestorPosition) = queries;
}

// What the desk tells by itself behind the lock (a list asked by the
// trading timer or the automation that fails, the condition-order file
// that cannot be written as an order fires, the broker's system notice) is
// told after the unlock, with no box over the lock's page; on a trading
// page (the control) its box comes at once.
TEST_F(LockPageDoubtsTest, WhatTheDeskTellsByItselfBehindTheLockIsToldAfterTheUnlock) {
  // A folder where the condition-order file's new copy is made.
  const std::string blocked = platform::ResolvePath(data_.AccountFile("DEALLIST.SET.new").c_str());
  std::filesystem::create_directories(blocked);
  struct TCause {
    const char *name;
    const char *text;
    std::function<void()> come;
    int page = kPagePositions;
  };
  const std::vector<TCause> causes = {
      {"position list", "查询持仓失败 (7)",
       [this] {
         const auto query = TradePlugin.QueryInvestorPosition;
         TradePlugin.QueryInvestorPosition = [](int) { return 7; };
         dispatch_->OnPositionRefreshClick();
         harness_.Pump();
         TradePlugin.QueryInvestorPosition = query;
       },
       kPageOrders},
      {"condition file", "写文件失败，条件单无法保存",
       [this] {
         replay_.Apply(69100);
         SellBelow69000();
         PricesThrough();
         harness_.Pump();
         EXPECT_EQ(data_.conditions.GetCount(), 0);
       }},
      {"system notice", "交易所将于今晚进行系统测试",
       [this] {
         std::vector<char> block(tb::kResultBlockSize);
         strcpy(block.data(), "交易所将于今晚进行系统测试。");
         dispatch_->HandleTradeNotify(tb::TN_SYSTEM_NOTICE, LPARAM(block.data()));
       }},
  };
  for (const TCause &cause : causes)
    for (const bool locked : {false, true}) {
      SCOPED_TRACE(std::string(cause.name) + (locked ? ", locked" : ", trading"));
      const auto told = [&] {
        for (const auto &box : boxes_.Calls())
          if (box.text.find(cause.text) != std::string::npos) return true;
        return false;
      };
      OnPage(cause.page, locked);
      harness_.Pump();
      boxes_.Clear();
      cause.come();
      harness_.Pump();
      EXPECT_EQ(told(), !locked);
      ForgetAll();
      if (!locked) continue;
      EXPECT_EQ(GetFocus(), window_->XPEdit5->Handle());
      Unlock();
      harness_.Pump();
      EXPECT_FALSE(desk_.locked);
      EXPECT_TRUE(told());
    }
  std::filesystem::remove(blocked);
}

// A link that drops and comes back behind the lock is the session's: the
// drop is recorded and the return asks the lists again, as on a trading
// page (the control), with no box over the lock's page.
TEST_F(LockPageDoubtsTest, ALinkDroppedBehindTheLockIsKeptAndItsReturnAsksTheLists) {
  static int orderLists;
  const auto queries = std::make_tuple(TradePlugin.QueryOrder, TradePlugin.QueryTrade, TradePlugin.QueryInvestorPosition);
  TradePlugin.QueryOrder = [](int) { return ++orderLists, 0; };
  TradePlugin.QueryTrade = [](char *, char *, int) { return 0; };
  TradePlugin.QueryInvestorPosition = [](int) { return 0; };
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "trading");
    OnPage(kPagePositions, locked);
    boxes_.Clear();
    const int drops = data_.linkDrops;
    dispatch_->HandleTradeNotify(tb::TN_CONNECTION_STATE, LPARAM(-1));
    EXPECT_LT(desk_.connectionState, 0);
    EXPECT_EQ(data_.linkDrops, drops + 1);
    orderLists = 0;
    dispatch_->HandleTradeNotify(tb::TN_CONNECTION_STATE, LPARAM(1));
    EXPECT_GE(desk_.connectionState, 0);
    EXPECT_EQ(orderLists, 1);
    EXPECT_EQ(boxes_.Calls().size(), locked ? 0u : 1u);
    // The lists asked end, empty.
    for (uint32_t list : {tb::TN_ORDERS, tb::TN_TRADES, tb::TN_POSITIONS, tb::TN_TRADES})
      dispatch_->HandleTradeNotify(list, 0);
    harness_.Pump();
    if (locked) Unlock();
  }
  std::tie(TradePlugin.QueryOrder, TradePlugin.QueryTrade, TradePlugin.QueryInvestorPosition) = queries;
}

// What the task page has for the trader while the lock's page shows (a
// condition order the broker refused, a stop's close refused, a close call
// lost whose lists then cannot tell whether the broker has it) comes up at
// the unlock, over the trading page, with its 确定, as it comes at once
// when unlocked (the control); meanwhile nothing shows over the lock's
// page, which says in a line below its notice that the task page waits.
// 确定 goes back to the trading page, or to the doubt's list. Told once:
// the next lock's page has no such line, and its unlock shows the trading
// page.
struct TCallAnswer {
  int result = 0;
  const char *text = "";
  int volume = 0;
  double price = 0;
  int orderLists = 0;
};
TCallAnswer CallAnswer;

TEST_F(LockPageDoubtsTest, WhatTheTaskPageHasBehindTheLockComesAtTheUnlock) {
  const auto plugin = std::make_tuple(TradePlugin.OrderInsert, TradePlugin.QueryOrder, TradePlugin.QueryTrade,
                                      TradePlugin.QueryInvestorPosition);
  TradePlugin.OrderInsert = [](char *, char *, double price, int volume, char, char, char, char *, char *text) {
    CallAnswer.volume = volume;
    CallAnswer.price = price;
    strcpy(text, CallAnswer.text);
    return CallAnswer.result;
  };
  TradePlugin.QueryOrder = [](int) { return ++CallAnswer.orderLists, 0; };
  TradePlugin.QueryTrade = [](char *, char *, int) { return 0; };
  TradePlugin.QueryInvestorPosition = [](int) { return 0; };
  struct TKind {
    const char *name;
    bool stop;  // a stop's close, else a condition order's open
    int result;
    const char *text;
    const char *line;  // what the page says of it
    bool doubt;        // the lists come and cannot tell
  };
  const TKind kinds[] = {
      {"condition refused", false, 1200, "委托价格超出涨跌停板范围", "任务无法完成。委托价格超出涨跌停板范围", false},
      {"stop close refused", true, 1200, "资金不足", "该持仓已失去此止损止盈", false},
      {"close call in doubt", true, int(tb::kCallFailed), "网络通讯失败", "请在检查列表中决定", true},
  };
  std::vector<LockWay> ways = LockWays();
  ways.insert(ways.begin(), LockWay{"unlocked", nullptr});
  TTaskQueue &tasks = dispatch_->taskQueue;
  for (const TKind &kind : kinds)
    for (const LockWay &way : ways) {
      const std::string name = std::string(kind.name) + ", " + way.name;
      SCOPED_TRACE(name);
      CallAnswer = TCallAnswer{kind.result, kind.text};
      desk_.automationArmed = true;
      replay_.Apply(69100);
      OnPage(kPagePositions, false);
      if (way.lock) way.lock();
      harness_.Pump();
      ASSERT_EQ(desk_.locked, way.lock != nullptr);
      boxes_.Clear();
      if (kind.stop) {
        ASSERT_NO_FATAL_FAILURE(HoldWithStop());
      } else {
        SellBelow69000();
      }
      // Through the stop and the trigger, with a book to price against.
      replay_.Apply(68990, 68980, 69000);
      replay_.Apply(68980, 68970, 68990);
      harness_.Pump();
      ASSERT_GT(CallAnswer.volume, 0);
      // Unlocked, the run's page is up at once.
      if (!way.lock) EXPECT_EQ(desk_.pageState, kPageTasks);
      if (kind.doubt) {
        // The lists asked once the call's seconds have passed bring two
        // closes of its shape.
        for (int second = 0; CallAnswer.orderLists == 0 && second < 120; ++second) {
          harness_.Clock().Advance(1000);
          commands_->OnTradeTimer();
        }
        ASSERT_EQ(CallAnswer.orderLists, 1);
        ListTwoClosesOfItsShape("1001", "1002", true, CallAnswer.volume, CallAnswer.price);
        ASSERT_EQ(automation_->journal.Doubts().size(), 1u);
      }
      EXPECT_NE(tasks.progress.find(kind.line), std::string::npos) << tasks.progress;
      EXPECT_EQ(boxes_.Count(), 0u);
      if (way.lock) {
        EXPECT_TRUE(desk_.locked);
        EXPECT_EQ(desk_.ShownPage(), kPageLogin);
        EXPECT_TRUE(window_->Panel11->Visible());
        EXPECT_FALSE(window_->Panel13->Visible());
        EXPECT_EQ(GetFocus(), window_->XPEdit5->Handle());
        EXPECT_GT(Ink(BelowTheNotice(name)), 0);
        EXPECT_NE(window_->LabelLockDoubts->Caption().find("任务页有信息待查看"), std::string::npos)
            << window_->LabelLockDoubts->Caption();
        Unlock();
        harness_.Pump();
        ASSERT_FALSE(desk_.locked);
        EXPECT_EQ(desk_.pageState, kPageTasks);
      } else if (!kind.doubt) {
        EXPECT_EQ(desk_.pageState, kPageTasks);
      }
      if (desk_.pageState == kPageTasks) {
        EXPECT_TRUE(window_->Panel13->Visible());
        EXPECT_EQ(tasks.buttonCaption, "确定");
        EXPECT_EQ(window_->XPButton19->Caption(), "确定");
        EXPECT_NE(tasks.progress.find(kind.line), std::string::npos) << tasks.progress;
        window_->XPButton19->Click();
        harness_.Pump();
      }
      EXPECT_EQ(desk_.pageState, kind.doubt ? kPageTradingCheckList : way.lock ? kPageTrading : kPagePositions);
      for (int row; (row = automation_->checkList.UndecidedDoubtRow()) >= 0;)
        ASSERT_TRUE(automation_->checkList.DeleteRow(row));
      if (way.lock) {
        way.lock();
        harness_.Pump();
        ASSERT_TRUE(desk_.locked);
        EXPECT_EQ(Ink(BelowTheNotice(name + "_again")), 0);
        Unlock();
        harness_.Pump();
        EXPECT_EQ(desk_.pageState, kPageTrading);
      }
      data_.options.AutoLockSystem = 0;
      ForgetAll();
      boxes_.Clear();
    }
  std::tie(TradePlugin.OrderInsert, TradePlugin.QueryOrder, TradePlugin.QueryTrade,
           TradePlugin.QueryInvestorPosition) = plugin;
}

// A run that starts behind the lock after one whose failure waits there
// keeps that failure on the page: the unlock shows both, the order of the
// second run sent.
TEST_F(LockPageDoubtsTest, ARunBehindTheLockKeepsTheFailureThatWaits) {
  const auto insert = TradePlugin.OrderInsert;
  TradePlugin.OrderInsert = [](char *, char *, double, int, char, char, char, char *orderRef, char *text) {
    strcpy(text, CallAnswer.text);
    if (CallAnswer.result == 0) strcpy(orderRef, "3001");
    return CallAnswer.result;
  };
  TTaskQueue &tasks = dispatch_->taskQueue;
  desk_.automationArmed = true;
  OnPage(kPagePositions, true);
  for (const TCallAnswer answer : {TCallAnswer{1200, "委托价格超出涨跌停板范围"}, TCallAnswer{0, ""}}) {
    CallAnswer = answer;
    replay_.Apply(69100, 69090, 69110);
    SellBelow69000();
    replay_.Apply(68990, 68980, 69000);
    replay_.Apply(68980, 68970, 68990);
    harness_.Pump();
  }
  EXPECT_EQ(desk_.ShownPage(), kPageLogin);
  EXPECT_TRUE(window_->LabelLockDoubts->Visible());
  Unlock();
  harness_.Pump();
  ASSERT_FALSE(desk_.locked);
  EXPECT_EQ(desk_.pageState, kPageTasks);
  EXPECT_NE(tasks.progress.find("委托价格超出涨跌停板范围"), std::string::npos) << tasks.progress;
  EXPECT_NE(tasks.progress.find("委托号-3001"), std::string::npos) << tasks.progress;
  TradePlugin.OrderInsert = insert;
}

// The broker of a login by itself: the plug-in's calls of the chain,
// answered by posting their notifications to the main window as the
// plug-in does. The new day's order list brings the two closes of a lost
// call's shape, the position list the long copper position.
struct TNewDayBroker {
  HWND window = nullptr;
  int initResult = 0;
  bool listsCloses = false;
  std::vector<std::string> logins;
  std::vector<std::string> sent;
};
TNewDayBroker NewDayBroker;

char *NewDayBlock(const void *data, size_t size) {
  char *block = new char[tb::kResultBlockSize]();
  memcpy(block, data, size);
  return block;
}
void NewDayPost(uint32_t code, const char *block = nullptr) {
  PostMessageA(NewDayBroker.window, WM_TRADE_NOTIFY, code, LPARAM(block));
}
void InstallNewDayBroker() {
  TradePlugin.TradeInitialize = [](HWND, UINT, int, char *account, char *password, char *, char *) {
    NewDayBroker.logins.push_back(std::string(account) + " " + password);
    if (NewDayBroker.initResult != 0) return NewDayBroker.initResult;
    tb::TB_LOGIN login{};
    login.Flags[0] = '1';
    login.Flags[1] = '0';
    NewDayPost(tb::TN_LOGIN_DONE, NewDayBlock(&login, sizeof login));
    return 0;
  };
  TradePlugin.GetInvestor = [](char *name, char *id, char *password) {
    if (name) strcpy(name, "张三");
    if (id) strcpy(id, "880001");
    if (password) strcpy(password, "111111");
  };
  TradePlugin.TraderDllFree = [](void *block) { delete[] static_cast<char *>(block); };
  TradePlugin.QueryBrokerNotice = [] { return NewDayPost(tb::TN_BROKER_NOTICE | tb::TN_TEXT_FLAG), 0; };
  TradePlugin.QueryContract = [] {
    tb::TB_CONTRACT c{};
    strcpy(c.InstrumentID, "cu2405");
    strcpy(c.ExchangeID, "SHFE");
    c.Attribute = 10;
    c.PriceTick = 10;
    c.Valid = 1;
    NewDayPost(tb::TN_CONTRACT, NewDayBlock(&c, sizeof c));
    NewDayPost(tb::TN_CONTRACT);
    return 0;
  };
  TradePlugin.QueryOrder = [](int) {
    for (const char *reference : {"1001", "1002"}) {
      if (!NewDayBroker.listsCloses) break;
      const CKivoOrderField order = CloseOfTheLostShape(reference);
      NewDayPost(tb::TN_ORDERS, NewDayBlock(&order, sizeof order));
    }
    NewDayPost(tb::TN_ORDERS);
    return 0;
  };
  TradePlugin.QueryTrade = [](char *, char *, int) { return NewDayPost(tb::TN_TRADES), 0; };
  TradePlugin.OrderInsert = [](char *contract, char *, double price, int volume, char direction, char offset, char,
                               char *orderRef, char *) {
    char line[64];
    snprintf(line, sizeof line, "%s %c%c %d@%.0f", contract, direction, offset, volume, price);
    NewDayBroker.sent.push_back(line);
    strcpy(orderRef, "2001");
    return 0;
  };
  TradePlugin.QueryInvestorPosition = [](int) {
    tb::TB_POSITION held{};
    strcpy(held.InstrumentID, "cu2405");
    held.PosiDirection = '2';
    held.HedgeFlag = '1';
    held.Volume = 2;
    NewDayPost(tb::TN_POSITIONS, NewDayBlock(&held, sizeof held));
    NewDayPost(tb::TN_POSITIONS);
    return 0;
  };
}

// The broker starts a new trading day: the session logs in again by
// itself, on a trading page and behind the lock's page alike. Behind the
// lock the page stays, locked, with the keyboard in its password field and
// no box over it; the stops the login arms fire there, a doubt the login
// keeps waits on its check list (the page counts it), a login that fails
// leaves its line for after the unlock, where the trader can log in. The
// unlocked rows are the controls: what the trader then finds is what the
// locked rows find after the unlock.
class NewDayBehindLockTest : public LockPageDoubtsTest {
 protected:
  NewDayBehindLockTest() {
    NewDayBroker = TNewDayBroker{};
    NewDayBroker.window = host_.window;
    desk_.bind = [] {
      InstallFakePlugin();
      InstallNewDayBroker();
      return true;
    };
    InstallNewDayBroker();
    // As the main window arms them.
    automation_->hooks.armed = [this] { return desk_.automationArmed; };
  }
  // Every notification posted reaches the dispatcher, as the main window
  // routes them.
  void Deliver() {
    for (int round = 0; round < 50; ++round) {
      MSG msg;
      bool any = false;
      while (PeekMessageA(&msg, host_.window, WM_TRADE_NOTIFY, WM_TRADE_NOTIFY, PM_REMOVE)) {
        dispatch_->HandleTradeNotify(msg.wParam, msg.lParam);
        any = true;
      }
      harness_.Pump();
      if (!any) return;
    }
  }
  // Two prices through the stop, with a book to close against.
  void BookThrough() {
    replay_.Apply(68990, 68980, 69000);
    replay_.Apply(68980, 68970, 68990);
    harness_.Pump();
  }
  // A box was shown with that text.
  static constexpr const char *kDecided = "查询委托后，检查列表中待决定的中断委托已有结果";
  static constexpr const char *kTorn = "自动下单记录已损坏，一条记录无法读出";
  bool Told(const char *text) {
    for (const auto &box : boxes_.Calls())
      if (box.text.find(text) != std::string::npos) return true;
    return false;
  }
  bool LockPageShown() {
    return window_->Panel11->Visible() && !window_->Panel13->Visible() && window_->XPButton5->Caption() == "解锁" &&
           desk_.login.message == "交易已锁定，请输入交易密码解锁。";
  }
};

// A doubt the new day's lists keep (the broker lists two closes of its
// shape) or decide (none of its shape); a journal record the login finds
// torn past reading (the trader is told, by a box, and the record waits
// on the check list for him).
enum class TNewDayCase { NoDoubt, Doubt, Decided, Fails, Torn };
struct TNewDayRow {
  const char *name;
  bool locked;
  TNewDayCase kind;
};

class NewDayRowsTest : public NewDayBehindLockTest, public testing::WithParamInterface<TNewDayRow> {};

TEST_P(NewDayRowsTest, TheSessionLogsInAgainByItself) {
  const TNewDayRow &c = GetParam();
  const bool fails = c.kind == TNewDayCase::Fails, doubt = c.kind == TNewDayCase::Doubt,
             decided = c.kind == TNewDayCase::Decided, torn = c.kind == TNewDayCase::Torn;
  desk_.automationArmed = true;
  ASSERT_NO_FATAL_FAILURE(HoldWithStop());
  // Kept in its file, as the stop dialog keeps it: the login reads it.
  ASSERT_FALSE(SaveStopOrders(data_, nullptr, false));
  data_.positions.MarkChanged();
  if (doubt || decided) {
    ASSERT_NO_FATAL_FAILURE(LoseACloseCall("1001", "1002"));
    ASSERT_EQ(automation_->journal.Doubts().size(), 1u);
    NewDayBroker.listsCloses = doubt;
  }
  if (fails) NewDayBroker.initResult = 0x7FFFFFFB;
  if (torn) {
    // A record the crash left with its number alone.
    std::string bytes("KVFJ01\0\0", 8);
    std::string record(kIntentRecordSize, '\0');
    record[0] = 5;
    std::ofstream(platform::ResolvePath(automation_->journal.Path().c_str()), std::ios::binary | std::ios::trunc)
        << bytes + record;
  }
  desk_.pageState = kPagePositions;
  window_->Layout();
  if (c.locked) {
    window_->XPButtonCmdLock->Click();
    harness_.Pump();
    ASSERT_EQ(GetFocus(), window_->XPEdit5->Handle());
    // The trader has begun to type his password.
    window_->XPEdit5->SetText("11");
  }
  boxes_.Clear();
  dispatch_->HandleTradeNotify(tb::TN_EXCHANGE_STATUS, 0);
  Deliver();
  EXPECT_EQ(NewDayBroker.logins, std::vector<std::string>{"880001 111111"});
  // The stop of the long position is armed on the new session unless the
  // trader has something to decide first.
  const bool armed = !fails && !doubt && !torn;
  EXPECT_EQ(desk_.automationArmed, armed);
  // A doubt the lists decided as not sent: its lot goes out again at its
  // price, beside the stop's other lot.
  const std::vector<std::string> close =
      decided ? std::vector<std::string>{"cu2405 11 1@69000", "cu2405 11 1@68970"}
              : std::vector<std::string>{"cu2405 11 2@68970"};
  const int found = fails ? kPageLogin : doubt || torn ? kPageCheckList : kPageTrading;
  if (c.locked) {
    EXPECT_TRUE(desk_.locked);
    EXPECT_TRUE(LockPageShown()) << desk_.login.message;
    EXPECT_EQ(GetFocus(), window_->XPEdit5->Handle());
    EXPECT_EQ(window_->XPEdit5->Text(), "11");
    EXPECT_EQ(window_->LabelLockDoubts->Visible(), doubt);
    // The stop the login armed fires behind the lock.
    BookThrough();
    EXPECT_EQ(NewDayBroker.sent, armed ? close : std::vector<std::string>{});
    EXPECT_TRUE(LockPageShown());
    EXPECT_EQ(boxes_.Count(), 0u);
    EXPECT_TRUE(automation_->journal.Doubts().empty() != doubt);
    // Only the trading password unlocks.
    desk_.login.password = "222222";
    window_->LoginPageChanged();
    desk_.XPButton5Click();
    EXPECT_TRUE(desk_.locked);
    Unlock();
    harness_.Pump();
    EXPECT_FALSE(desk_.locked);
    EXPECT_EQ(desk_.pageState, armed ? kPageTrading : found);
    EXPECT_EQ(Told(kDecided), decided);
    EXPECT_EQ(Told(kTorn), torn);
  } else {
    EXPECT_EQ(Told(kDecided), decided);
    EXPECT_EQ(Told(kTorn), torn);
    EXPECT_EQ(desk_.pageState, found);
    BookThrough();
    EXPECT_EQ(NewDayBroker.sent, armed ? close : std::vector<std::string>{});
  }
  if (fails) {
    // The trader logs in from the page the failure left.
    EXPECT_EQ(desk_.login.message, "登录失败，交易初始化失败。");
    EXPECT_TRUE(desk_.login.loginEnabled && desk_.login.passwordEnabled);
    EXPECT_EQ(window_->XPButton5->Caption(), "登录");
    EXPECT_TRUE(window_->Panel11->Visible());
    EXPECT_EQ(boxes_.Count(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NewDayRowsTest,
    testing::Values(TNewDayRow{"Trading_NoDoubt", false, TNewDayCase::NoDoubt},
                    TNewDayRow{"Trading_Doubt", false, TNewDayCase::Doubt},
                    TNewDayRow{"Trading_Decided", false, TNewDayCase::Decided},
                    TNewDayRow{"Trading_Fails", false, TNewDayCase::Fails},
                    TNewDayRow{"Trading_Torn", false, TNewDayCase::Torn},
                    TNewDayRow{"Locked_NoDoubt", true, TNewDayCase::NoDoubt},
                    TNewDayRow{"Locked_Doubt", true, TNewDayCase::Doubt},
                    TNewDayRow{"Locked_Decided", true, TNewDayCase::Decided},
                    TNewDayRow{"Locked_Fails", true, TNewDayCase::Fails},
                    TNewDayRow{"Locked_Torn", true, TNewDayCase::Torn}),
    [](const testing::TestParamInfo<TNewDayRow> &info) { return std::string(info.param.name); });

// The window the trader floated stays where he had it through a login by
// itself behind the lock, whether the login goes through, ends on a doubt
// the trader decides, or fails.
class NewDayFloatingTest : public NewDayBehindLockTest, public testing::WithParamInterface<TNewDayCase> {};

TEST_P(NewDayFloatingTest, AFloatingWindowStaysWhereTheTraderHadIt) {
  if (GetParam() == TNewDayCase::Fails) NewDayBroker.initResult = 0x7FFFFFFB;
  if (GetParam() == TNewDayCase::Doubt) {
    desk_.automationArmed = true;
    ASSERT_NO_FATAL_FAILURE(HoldWithStop());
    ASSERT_NO_FATAL_FAILURE(LoseACloseCall("1001", "1002"));
    NewDayBroker.listsCloses = true;
  }
  const auto place = [this] {
    return std::vector<int>{panel_->Left(), panel_->Top(), panel_->Width(), panel_->Height()};
  };
  window_->XPButtonCmdFloat->Click();
  harness_.Pump();
  ASSERT_FALSE(window_->Docked());
  const std::vector<int> floated = place();
  window_->XPButtonCmdLock->Click();
  harness_.Pump();
  dispatch_->HandleTradeNotify(tb::TN_EXCHANGE_STATUS, 0);
  Deliver();
  ASSERT_EQ(NewDayBroker.logins.size(), 1u);
  EXPECT_TRUE(LockPageShown());
  EXPECT_FALSE(window_->Docked());
  EXPECT_EQ(place(), floated);
  Unlock();
  harness_.Pump();
  EXPECT_EQ(desk_.pageState, GetParam() == TNewDayCase::Fails   ? kPageLogin
                             : GetParam() == TNewDayCase::Doubt ? kPageCheckList
                                                                : kPageTrading);
  EXPECT_FALSE(window_->Docked());
  EXPECT_EQ(place(), floated);
}

INSTANTIATE_TEST_SUITE_P(Logins, NewDayFloatingTest,
                         testing::Values(TNewDayCase::NoDoubt, TNewDayCase::Doubt, TNewDayCase::Fails),
                         [](const testing::TestParamInfo<TNewDayCase> &info) {
                           return info.param == TNewDayCase::Fails   ? "Fails"
                                  : info.param == TNewDayCase::Doubt ? "Doubt"
                                                                     : "LogsIn";
                         });

}  // namespace
}  // namespace trading_test

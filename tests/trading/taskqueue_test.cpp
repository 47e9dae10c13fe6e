#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/profile.h"
#include "tests/trading/orderdesk_fixture.h"
#include "trading/conditionorders.h"
#include "trading/deskautomation.h"
#include "trading/firingjournal.h"
#include "trading/ordergate.h"
#include "trading/taskqueue.h"

namespace trading_test {
namespace {

class TaskQueueTest : public OrderDeskTest {
 protected:
  TaskQueueTest() {
    SetQuote(1, 3499, 3501, 3500);
    trading_.pageState = kPageTrading;
  }
  void AddTask(char direction, char offset, uint32_t volume, uint8_t kind = kTaskQuick, uint8_t wait = 0,
               uint8_t priceKind = kTaskPriceOffsetTicks, const char *code = "CU2405") {
    OrderScript t{};
    strncpy(t.InstrumentID, code, 7);
    snprintf(t.Description, sizeof t.Description, "task %c%c%u", direction, offset, volume);
    t.Direction = direction;
    t.OffsetFlag = offset;
    t.HedgeFlag = '1';
    t.Volume = volume;
    t.TaskKind = kind;
    t.WaitForPrevious = wait;
    t.PriceKind = priceKind;
    t.OrderLink = -1;
    desk_.tasks.Add(t);
  }
  TTaskQueue &queue() { return dispatch_.taskQueue; }
  bool Shows(const char *text) const { return dispatch_.taskQueue.progress.find(text) != std::string::npos; }
  void Seconds(int s) {
    clock_.Advance(uint64_t(s) * 1000);
    queue().CheckTaskTimeouts();
  }
};

TEST_F(TaskQueueTest, TimeOutCancelsAndTheRestIsSentAgain) {
  std::vector<int> outcomes;
  queue().onOrderInsert = [&](const TTaskInsert &insert) { outcomes.push_back(insert.result); };
  AddTask('0', '0', 5);
  queue().StartOrderScripts();
  EXPECT_EQ(trading_.pageState, kPageTasks);
  EXPECT_EQ(queue().buttonCaption, "中止");
  ASSERT_EQ(Orders.sent.size(), 1u);
  EXPECT_DOUBLE_EQ(Orders.sent[0].price, 3501);
  PushOrder(Order("100", "CU2405", '0', '0', 5, 0, '3'));
  Seconds(4);
  EXPECT_TRUE(Orders.cancels.empty());
  Seconds(1);
  EXPECT_EQ(Orders.cancels, std::vector<std::string>{"100"});
  EXPECT_TRUE(Shows("5 秒内未全部成交，撤单。"));
  PushOrder(Order("100", "CU2405", '0', '0', 5, 2, '5'));
  ASSERT_EQ(Orders.sent.size(), 2u);
  EXPECT_EQ(Orders.sent[1].volume, 3);
  EXPECT_EQ(outcomes, (std::vector<int>{0, 0}));
  PushOrder(Order("101", "CU2405", '0', '0', 3, 3, '0'));
  EXPECT_TRUE(desk_.tasks.IsEmpty());
  EXPECT_EQ(trading_.pageState, kPageTrading);  // back from the task page
}

// A stop's chase whose cancel went through at the broker, the program not
// hearing so: its return lost on its way (it never comes), or an answer
// saying the cancel failed (the call failed in the library after it
// reached the broker). The lists tell the order cancelled: the rest is sent
// again as the cancelled return would have it, once, and the return heard
// late sends nothing more.
TEST_F(TaskQueueTest, AChasedCancelTheListsToldSendsTheRestAgain) {
  for (const char *failed : {"", "未连接到交易服务器"}) {
    SCOPED_TRACE(failed);
    Orders.sent.clear();
    Orders.cancels.clear();
    desk_.orders.RemoveAll();
    AddTask('1', '1', 3, kTaskStop, 0, kTaskPriceOppositePlus);
    desk_.tasks.GetData()[0].TimeOut = 5;
    queue().StartOrderScripts();
    ASSERT_EQ(Orders.sent.size(), 1u);
    const std::string ref = std::to_string(Orders.nextRef - 1);
    PushOrder(Order(ref.c_str(), "CU2405", '1', '1', 3, 0, '3'));
    Seconds(5);
    ASSERT_EQ(Orders.cancels, std::vector<std::string>{ref});
    if (*failed) {
      char block[tb::kResultBlockSize] = {};
      strcpy(block, ref.c_str());
      strcpy(block + tb::kActionErrorTextOffset, failed);
      EXPECT_TRUE(queue().OnTaskCancelResult(block));
      EXPECT_EQ(desk_.tasks.GetCount(), 1);
    }
    // The order list, asked meanwhile, has it cancelled after 1 lot traded.
    const CKivoOrderField listed = Order(ref.c_str(), "CU2405", '1', '1', 3, 1, '5');
    desk_.orders.RemoveAll();
    dispatch_.book.OrderListRecord(listed);
    Seconds(1);
    ASSERT_EQ(Orders.sent.size(), 2u);
    EXPECT_EQ(Orders.sent[1].volume, 2);
    PushOrder(listed);
    EXPECT_EQ(Orders.sent.size(), 2u);
    ASSERT_EQ(desk_.tasks.GetCount(), 1);
    EXPECT_STRNE(desk_.tasks.GetData()[0].OrderRef, ref.c_str());
    queue().EndAll();
    desk_.tasks.RemoveAll();
  }
}

TEST_F(TaskQueueTest, ReverseWhoseCloseIsRefusedDropsItsOpen) {
  AddTask('1', '1', 2);
  AddTask('1', '0', 2, kTaskQuick, 1);
  Orders.answers.push_back({1, "超过可平仓数量"});
  queue().StartOrderScripts();
  EXPECT_EQ(Orders.sent.size(), 1u);
  EXPECT_TRUE(desk_.tasks.IsEmpty());
  EXPECT_TRUE(Shows("由于前一任务未能完成，[task 102]已被撤销。"));
  EXPECT_TRUE(Shows("所有任务均已结束，其中 1 个任务失败。"));
  EXPECT_EQ(queue().buttonCaption, "确定");
  EXPECT_EQ(trading_.pageState, kPageTasks);
}

TEST_F(TaskQueueTest, ReverseWhoseCloseFillsSendsItsOpenAtOnce) {
  AddTask('1', '1', 2);
  AddTask('1', '0', 2, kTaskQuick, 1);
  queue().StartOrderScripts();
  ASSERT_EQ(Orders.sent.size(), 1u);
  PushOrder(Order("100", "CU2405", '1', '1', 2, 2, '0'));
  ASSERT_EQ(Orders.sent.size(), 2u);
  EXPECT_EQ(Orders.sent[1].offset, '0');
}

TEST_F(TaskQueueTest, StopSellingAtTheLowerLimitGoesOutAtTheAskAndStays) {
  desk_.options.ActionOnLimitS = true;
  SetQuote(1, 0, 3500);
  AddTask('1', '1', 1, kTaskStop);
  queue().StartOrderScripts();
  ASSERT_EQ(Orders.sent.size(), 1u);
  EXPECT_DOUBLE_EQ(Orders.sent[0].price, 3500);
  EXPECT_TRUE(desk_.tasks.IsEmpty());
  Seconds(30);
  EXPECT_TRUE(Orders.cancels.empty());
}

TEST_F(TaskQueueTest, ClosedExchangeKeepsConditionTasksButFailsQuickOnes) {
  struct Case {
    uint8_t kind;
    bool kept;
  } cases[] = {{kTaskCondition, true}, {kTaskQuick, false}};
  for (const Case &c : cases) {
    desk_.orders.RemoveAll();
    AddTask('0', '0', 1, c.kind);
    Orders.answers.push_back({1, "不是交易时间"});
    queue().StartOrderScripts();
    EXPECT_TRUE(desk_.tasks.IsEmpty());
    EXPECT_EQ(desk_.orders.GetCount(), c.kept ? 1 : 0);
    EXPECT_EQ(queue().buttonCaption, c.kept ? "确认" : "确定");
    if (c.kept) EXPECT_EQ(desk_.orders.GetData()[0].OrderStatus[1], 'p');
  }
}

// A stop's close (or a fired condition order's) priced from a quote that
// has no price for it yet: no quote since the program started (a close sent
// again after a crash), or the book's side empty. It waits for a quote and
// goes at its price; no quote within the wait, it fails as a missing price
// does, and a stop is armed again for its lots rather than lost. The
// automation is wired to the queue as the main window wires it.
TEST_F(TaskQueueTest, AStopsCloseWithoutAQuoteWaitsForOneAndIsNeverLost) {
  struct Case {
    const char *name;
    uint8_t kind;
    bool quoted;     // a quote comes within the wait
    bool rearmed;    // the stop is in its position's list again
  } cases[] = {
      {"stop, quote comes", kTaskStop, true, false},
      {"stop, no quote", kTaskStop, false, true},
      {"condition, quote comes", kTaskCondition, true, false},
  };
  TDeskAutomation automation(desk_);
  automation.Bind(dispatch_.hooks);
  automation.BindQueue(dispatch_.taskQueue);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseAllStops(desk_);
    desk_.positions.RemoveAll();
    Orders.sent.clear();
    desk_.positions.Add(Position("CU2405", '2', 2, 3500));
    SetQuote(1, 0, 0);  // nothing quoted yet
    // A 2-lot stop at 3490 of the long fired: its close sells at the bid,
    // chased after 5 seconds.
    StopOrder stop{};
    stop.Volume = 2;
    stop.StopPrice = 3490;
    FiringIntent intent;
    intent.kind = c.kind == kTaskStop ? kFiringStop : kFiringCondition;
    strcpy(intent.code, "CU2405");
    intent.posDirection = '2';
    intent.posHedge = '1';
    intent.volume = 2;
    intent.tradeDate = 20240115;
    PutStopRecord(stop, intent.image);
    AddTask('1', '1', 2, c.kind, 0, kTaskPriceOppositePlus);
    OrderScript &task = desk_.tasks.GetData()[0];
    task.TimeOut = 5;
    TaskIntent(task) = automation.journal.Record(intent, task);
    ASSERT_GT(TaskIntent(task), 0);
    queue().StartOrderScripts();
    EXPECT_TRUE(Orders.sent.empty());
    EXPECT_EQ(desk_.tasks.GetCount(), 1);
    EXPECT_TRUE(Shows("等待: 没有买盘，[task 112]待收到行情后发出。")) << queue().progress;
    Seconds(10);
    EXPECT_TRUE(Orders.sent.empty());
    if (c.quoted) SetQuote(1, 3479, 3481, 3480);
    Seconds(c.quoted ? 1 : 10);
    ASSERT_EQ(Orders.sent.size(), c.quoted ? 1u : 0u);
    EXPECT_FALSE(Shows("等待: ")) << queue().progress;
    const InvestorPosition_Lite &p = desk_.positions.GetData()[0];
    EXPECT_EQ(p.Stops && p.Stops->First && p.Stops->First->StopPrice == 3490 && p.Stops->First->Volume == 2, c.rearmed);
    if (c.quoted) {
      EXPECT_DOUBLE_EQ(Orders.sent[0].price, 3479);
      EXPECT_EQ(Orders.sent[0].volume, 2);
      ASSERT_EQ(desk_.tasks.GetCount(), 1);  // chased as any close priced by the quote
      queue().EndAll();
      desk_.tasks.RemoveAll();
    } else {
      EXPECT_TRUE(Shows("错误: 没有买盘，任务无法完成。"));
      EXPECT_TRUE(desk_.tasks.IsEmpty());
    }
  }
  ReleaseAllStops(desk_);
}

// A stop's close whose call failed is given up only when the broker
// refused it: a call the broker library failed (the plug-in's kCallFailed,
// whatever the library's own code was, or no session) waits, for the
// reconnection when the link is known down, else for the lists asked once
// the call's seconds have passed. Only the broker's answer (its code of any
// sign, or one without a code) is a refusal, and tells the trader that the
// position has lost that stop. A condition order's call failed in the
// library with the link up waits for the lists alike; with the link known
// down it is held back, paused; refused, it fails.
TEST_F(TaskQueueTest, AFailedCloseIsGivenUpOnlyWhenTheBrokerRefusedIt) {
  enum Told { Refused, LinkDown, Unknown, Held };
  struct Case {
    const char *name;
    uint8_t kind;
    int result;
    int32_t link;  // the desk's connection state
    Told told;
  } cases[] = {
      {"broker refuses", kTaskStop, 30001, 1, Refused},
      {"broker refuses without a code", kTaskStop, -1, 1, Refused},
      {"broker refuses with a negative code", kTaskStop, -100, 1, Refused},
      {"broker refuses with a small positive code", kTaskStop, 5, 1, Refused},
      {"library failed, link up", kTaskStop, int(tb::kCallFailed), 1, Unknown},
      {"library failed, link not reported yet", kTaskStop, int(tb::kCallFailed), 0, Unknown},
      {"library failed, link known down", kTaskStop, int(tb::kCallFailed), -1, LinkDown},
      {"broker refuses, link known down", kTaskStop, -4, -2, LinkDown},
      {"no session", kTaskStop, int(tb::kNoSession), 1, LinkDown},
      {"condition, broker refuses", kTaskCondition, 30001, 1, Refused},
      {"condition, broker refuses with a negative code", kTaskCondition, -5, 1, Refused},
      {"condition, library failed, link up", kTaskCondition, int(tb::kCallFailed), 1, Unknown},
      {"condition, library failed, link known down", kTaskCondition, int(tb::kCallFailed), -1, Held},
  };
  std::vector<TTaskChange> changes;
  queue().onTaskChange = [&](const OrderScript &, TTaskChange change, double) {
    changes.push_back(change);
    return true;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    changes.clear();
    queue().progress.clear();
    trading_.connectionState = c.link;
    AddTask('1', '1', 1, c.kind);
    TaskIntent(desk_.tasks.GetData()[0]) = 7;
    Orders.answers.push_back({c.result, "链路错误"});
    queue().StartOrderScripts();
    EXPECT_TRUE(desk_.tasks.IsEmpty());
    const bool waits = c.told != Refused;
    EXPECT_EQ(std::count(changes.begin(), changes.end(), TTaskChange::WaitsForLink),
              c.told == LinkDown || c.told == Held ? 1 : 0);
    EXPECT_EQ(std::count(changes.begin(), changes.end(), TTaskChange::CallLost), c.told == Unknown ? 1 : 0);
    EXPECT_EQ(Shows("错误: 任务无法完成。链路错误"), !waits);
    EXPECT_EQ(Shows("该持仓已失去此止损止盈"), !waits && c.kind == kTaskStop) << queue().progress;
    EXPECT_EQ(Shows("等待: 交易连接中断"), c.told == LinkDown);
    EXPECT_EQ(Shows("交易连接中断，条件单未发出，已暂停"), c.told == Held);
    EXPECT_EQ(Shows("下单结果不明，未收到下单应答"), c.told == Unknown);
    // The library's text of a lost call speaks of a link that is up.
    EXPECT_EQ(Shows("链路错误"), c.told != Unknown) << queue().progress;
    queue().EndAll();
  }
}

// The lists asked again for a waiting call failed: the line says the list
// did not come, and speaks of the link only when it is known down.
TEST_F(TaskQueueTest, AFailedListAskedAgainSpeaksOfTheLinkOnlyWhenItIsDown) {
  const struct {
    int32_t link;  // the desk's connection state
    const char *line;
  } cases[] = {
      {1, "警告: 查询委托未能完成，未收到查询结果，稍后再次查询。"},
      {0, "警告: 查询委托未能完成，未收到查询结果，稍后再次查询。"},
      {-1, "警告: 查询委托未能完成，交易连接中断，待连接恢复后再次查询。"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.link);
    queue().progress.clear();
    trading_.connectionState = c.link;
    queue().ListsFailed();
    EXPECT_TRUE(Shows(c.line)) << queue().progress;
    EXPECT_EQ(Shows("连接"), c.link < 0) << queue().progress;
  }
}

// What the lists asked again tell of a call that waited takes its waiting
// line's place on the task page at once, with the order the broker has;
// the run's closing line counts the calls still waiting. A call the lists
// did not settle keeps its line (the control). Two lists failed on their
// way first: the page's lines stand in the order of their times, what
// became of the call and the closing line after the warnings.
TEST_F(TaskQueueTest, AWaitingLineGivesWayToWhatBecameOfTheCall) {
  struct Case {
    const char *name;
    uint8_t kind;
    bool settled;
    TWaitOutcome outcome;
    const char *shown;
    const char *closing;
  } cases[] = {
      {"not settled", kTaskStop, false, TWaitOutcome::Filled, "等待: 下单结果不明",
       "其中 1 个任务待查询委托后确定是否发出。"},
      {"filled", kTaskStop, true, TWaitOutcome::Filled, "完成: 查询委托得知[task 111]已下单，委托号-1002，已全部成交。",
       "所有任务均已结束。"},
      {"resting", kTaskStop, true, TWaitOutcome::Resting, "完成: 查询委托得知[task 111]已下单（不保证成交），委托号-1002。",
       "所有任务均已结束。"},
      {"cancelled", kTaskStop, true, TWaitOutcome::Cancelled, "委托 1002 已撤销，该持仓已失去此止损止盈",
       "其中 1 个任务失败。"},
      {"condition cancelled", kTaskCondition, true, TWaitOutcome::Cancelled, "委托 1002 已撤销，任务无法完成。",
       "其中 1 个任务失败。"},
      {"condition paused", kTaskCondition, true, TWaitOutcome::Paused, "交易连接中断，条件单未发出，已暂停。[task 111]",
       "其中 1 个任务失败。"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    queue().progress.clear();
    trading_.connectionState = 1;
    AddTask('1', '1', 1, c.kind);
    TaskIntent(desk_.tasks.GetData()[0]) = 7;
    Orders.answers.push_back({int(tb::kCallFailed), "链路错误"});
    queue().StartOrderScripts();
    ASSERT_TRUE(Shows("等待: 下单结果不明")) << queue().progress;
    for (int failed = 0; failed < 2; ++failed) {
      Seconds(10);
      queue().ListsFailed();
    }
    Seconds(10);
    if (c.settled) queue().SettleWaiting(7, c.outcome, "1002");
    // Each line's time stamp "<YYYY-MM-DD HH:MM:SS.mmm>", in the page's order.
    std::vector<std::string> stamps;
    for (size_t at = queue().progress.find('<'); at != std::string::npos; at = queue().progress.find('<', at + 1))
      stamps.push_back(queue().progress.substr(at, 25));
    EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end())) << queue().progress;
    EXPECT_EQ(Shows("等待: "), !c.settled) << queue().progress;
    EXPECT_TRUE(Shows(c.shown)) << queue().progress;
    EXPECT_TRUE(Shows(c.closing)) << queue().progress;
    EXPECT_EQ(Shows("个任务待查询委托"), !c.settled) << queue().progress;
    queue().EndAll();
  }
}

// The run's closing line says what each call still waiting waits for: a
// call lost with the link up waits for the lists, not for the link; one
// that failed for the link, for the link; both, each counted.
TEST_F(TaskQueueTest, TheClosingLineSaysWhatTheWaitingCallsWaitFor) {
  struct Case {
    const char *name;
    std::vector<int> results;  // one task each, with the link up
    const char *closing;
  } cases[] = {
      {"lost", {int(tb::kCallFailed)}, "所有任务均已结束，其中 1 个任务待查询委托后确定是否发出。"},
      {"no session", {int(tb::kNoSession)}, "所有任务均已结束，其中 1 个任务等待交易连接恢复后发出。"},
      {"both", {int(tb::kCallFailed), int(tb::kNoSession), int(tb::kCallFailed)},
       "所有任务均已结束，其中 1 个任务等待交易连接恢复后发出，2 个任务待查询委托后确定是否发出。"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    queue().progress.clear();
    trading_.connectionState = 1;
    for (size_t i = 0; i < c.results.size(); ++i) {
      AddTask('1', '1', 1, kTaskStop);
      TaskIntent(desk_.tasks.GetData()[i]) = int32_t(7 + i);
      Orders.answers.push_back({c.results[i], "链路错误"});
    }
    queue().StartOrderScripts();
    EXPECT_TRUE(desk_.tasks.IsEmpty());
    EXPECT_TRUE(Shows(c.closing)) << queue().progress;
    EXPECT_EQ(queue().buttonCaption, "确定");
    queue().EndAll();
  }
}

TEST_F(TaskQueueTest, OrderWithoutABrokerNumberOrWithoutAnyReturnFailsAtTwentySeconds) {
  for (const bool returned : {true, false}) {
    AddTask('0', '0', 1);
    queue().StartOrderScripts();
    if (returned) {
      CKivoOrderField o = Order(Orders.sent.size() == 1 ? "100" : "101", "CU2405", '0', '0', 1, 0, '3');
      o.CancelText120[0] = 0;
      PushOrder(o);
    }
    Seconds(5);
    EXPECT_TRUE(Shows("异常: 5 秒内未全部成交，但委托号为空，无法撤单。"));
    Seconds(14);
    EXPECT_EQ(desk_.tasks.GetCount(), 1);
    Seconds(1);
    EXPECT_TRUE(desk_.tasks.IsEmpty());
    EXPECT_TRUE(Shows("错误: 由于委托号为空，20 秒内未能撤单。"));
    EXPECT_TRUE(Orders.cancels.empty());
  }
}

TEST_F(TaskQueueTest, OpeningConditionTaskWritesItsStopsForTheTrade) {
  Orders.nextRef = 123;
  AddTask('0', '0', 1, kTaskCondition);
  OrderScript &t = desk_.tasks.GetData()[0];
  t.StopPrice = 3480, t.Trailing = 5, t.ProfitPrice = 3550;
  queue().StartOrderScripts();
  char value[64] = {};
  GetPrivateProfileStringA("Order", "123", "", value, sizeof value, desk_.AccountFile("scriptorder.ini").c_str());
  EXPECT_STREQ(value, "3480.000,5.000,3550.000");
}

TEST_F(TaskQueueTest, UnknownOrTicklessContractOrMissingPriceFails) {
  desk_.FindContract("M2401")->PriceTick = 0;
  AddTask('0', '0', 1, kTaskQuick, 0, kTaskPriceOffsetTicks, "M2401");
  AddTask('0', '0', 1, kTaskQuick, 0, kTaskPriceOffsetTicks, "XX999");
  AddTask('0', '0', 1, kTaskQuick, 0, kTaskPriceLimitUp);
  queue().StartOrderScripts();
  EXPECT_TRUE(Orders.sent.empty());
  EXPECT_TRUE(Shows("错误: 合约不可交易，[task 001]无法完成。"));
  EXPECT_TRUE(Shows("错误: 涨停价为 0，任务无法完成。"));
  EXPECT_TRUE(Shows("所有任务均已结束，其中 3 个任务失败。"));
}

// A limit price that the stored value, the offsets or the quote take to 0
// or below would reach the broker as a market order: the task fails like a
// refused one and nothing is sent.
TEST_F(TaskQueueTest, PriceNotAboveZeroFailsTheTaskAndSendsNothing) {
  struct Case {
    const char *name;
    uint8_t kind, priceKind;
    double value;
    int stopOffset;
    const char *shown;
  } cases[] = {
      {"condition at a stored fixed price 0", kTaskCondition, kTaskPriceFixed, 0, 0, "下单价格无效（0.000）"},
      {"stop close of a long 4000 ticks under a bid of 3499", kTaskStop, kTaskPriceOffsetTicks, 0, 4000,
       "下单价格无效（-501.000）"},
      {"condition at the last price less 4000", kTaskCondition, kTaskPriceLastPlus, 4000, 0,
       "下单价格无效（-500.000）"},
      {"fixed price of a ten-thousandth", kTaskQuick, kTaskPriceFixed, 0.0001, 0, "下单价格无效（0.000）"},
  };
  std::vector<int> outcomes;
  queue().onOrderInsert = [&](const TTaskInsert &insert) { outcomes.push_back(insert.result); };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    queue().progress.clear();
    outcomes.clear();
    desk_.options.PriceOffsetS = c.stopOffset;
    AddTask('1', '1', 1, c.kind, 0, c.priceKind);
    desk_.tasks.GetData()[0].PriceValue = c.value;
    queue().StartOrderScripts();
    EXPECT_TRUE(Orders.sent.empty());
    EXPECT_TRUE(desk_.tasks.IsEmpty());
    EXPECT_TRUE(Shows(c.shown)) << queue().progress;
    EXPECT_TRUE(Shows("所有任务均已结束，其中 1 个任务失败。"));
    EXPECT_EQ(outcomes, std::vector<int>{kOrderGateRefused});
    const std::vector<std::string> records = LogRecords();
    bool logged = false;
    for (const std::string &r : records) logged |= r.rfind("3015|0|", 0) == 0 && r.find(c.shown) != std::string::npos;
    EXPECT_TRUE(logged);
  }
  // The same stop with a bid that keeps the price above 0 goes out.
  SetQuote(1, 4001, 4003, 4002);
  desk_.options.PriceOffsetS = 4000;
  AddTask('1', '1', 1, kTaskStop);
  queue().StartOrderScripts();
  ASSERT_EQ(Orders.sent.size(), 1u);
  EXPECT_DOUBLE_EQ(Orders.sent[0].price, 1);
}

// OrderInsert serves the GUI thread's messages while it waits: a run
// started from one of them (the one-second timer, an order return) sends
// no task the outer run is sending or has still to send.
TEST_F(TaskQueueTest, ARunInsideAnInsertSendsNoTaskTwice) {
  AddTask('0', '0', 1);
  AddTask('1', '0', 2);
  int nested = 0;
  Orders.duringInsert = [&] {
    if (nested++ < 3) queue().RunOrderScripts();
  };
  queue().StartOrderScripts();
  ASSERT_EQ(Orders.sent.size(), 2u);
  EXPECT_EQ(Orders.sent[0].volume, 1);
  EXPECT_EQ(Orders.sent[1].volume, 2);
  EXPECT_EQ(nested, 2);
}

TEST_F(TaskQueueTest, FailedCancelOfATaskIsTakenByTheQueue) {
  AddTask('0', '0', 1);
  queue().StartOrderScripts();
  PushOrder(Order("100", "CU2405", '0', '0', 1, 0, '3'));
  Seconds(5);
  char block[tb::kResultBlockSize] = {};
  strcpy(block, "100");
  strcpy(block + tb::kActionErrorTextOffset, "委托已全部成交，不可撤单");
  EXPECT_TRUE(queue().OnTaskCancelResult(block));
  EXPECT_EQ(desk_.tasks.GetCount(), 1);
  strcpy(block + tb::kActionErrorTextOffset, "撤单被拒绝");
  EXPECT_TRUE(queue().OnTaskCancelResult(block));
  EXPECT_TRUE(desk_.tasks.IsEmpty());
  strcpy(block, "999");
  EXPECT_FALSE(queue().OnTaskCancelResult(block));
}


// The program's own cancel of an order that filled before the broker
// answered it (a task's chase, a late order's cancel): the task page says
// the order filled, and the broker's refusal brings no box over the
// trader's work; it is logged. The trader's own cancel of a filled order
// (the control) is told in the box as before.
TEST_F(TaskQueueTest, TheProgramsOwnCancelOfAnOrderFilledFirstBringsNoBox) {
  enum Whose { Chase, LateOrder, Trader };
  const struct Case {
    const char *name;
    Whose whose;
    const char *ref;
    const char *told;  // on the task page; none for the trader's cancel
  } cases[] = {
      {"a task's chase", Chase, "100", "委托 100 已全部成交。"},
      {"a late order's cancel", LateOrder, "200", "迟到的委托 200 撤单前已成交 1 手"},
      {"the trader's cancel", Trader, "300", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.Clear();
    if (c.whose == Chase) {
      AddTask('0', '0', 1);
      queue().StartOrderScripts();
      PushOrder(Order(c.ref, "CU2405", '0', '0', 1, 0, '3'));
      Seconds(5);
      ASSERT_FALSE(Orders.cancels.empty());
      EXPECT_EQ(Orders.cancels.back(), c.ref);
      PushOrder(Order(c.ref, "CU2405", '0', '0', 1, 1, '0'));
      EXPECT_TRUE(desk_.tasks.IsEmpty());
    } else if (c.whose == LateOrder) {
      queue().LateOrderCancel(Order(c.ref, "CU2405", '1', '1', 1, 0, '3'));
      ASSERT_FALSE(Orders.cancels.empty());
      EXPECT_EQ(Orders.cancels.back(), c.ref);
      queue().LateOrderEnded(Order(c.ref, "CU2405", '1', '1', 1, 1, '0'));
    }
    if (c.told) EXPECT_TRUE(Shows(c.told)) << queue().progress;
    const size_t boxes = boxes_.Count();
    char block[tb::kResultBlockSize] = {};
    strcpy(block, c.ref);
    strcpy(block + tb::kActionErrorTextOffset, "委托已全部成交，不可撤单");
    Notify(tb::TN_ORDER_ACTION_RESULT | tb::TN_TEXT_FLAG, LPARAM(Broker.Block(block, sizeof block)));
    EXPECT_EQ(LogRecords().back().rfind("3014|1|", 0), 0u);
    EXPECT_NE(LogRecords().back().find("委托已全部成交，不可撤单"), std::string::npos);
    EXPECT_EQ(boxes_.Count(), boxes + (c.told ? 0u : 1u));
    if (!c.told && boxes_.Count() > boxes) EXPECT_EQ(boxes_.Calls().back().text, "委托已全部成交，不可撤单");
  }
}

// A late order's cancel that failed (the call, or an answer that is not
// the broker's word that the order is done) may never have reached the
// broker: once the lists show the order still resting it is cancelled
// again, a few times before the trader is asked to. One the lists show
// cancelled or filled (the control) is not cancelled again.
TEST_F(TaskQueueTest, ALateOrdersFailedCancelGoesAgainWhileTheListsShowItResting) {
  enum How { CallFails, AnswerFails };
  const struct Case {
    const char *name;
    How how;
    char listed;  // the order's status as the lists show it next
    size_t cancels;  // cancels sent in all, three lists later
  } cases[] = {
      {"the call fails, it rests", CallFails, '3', 3},
      {"the answer is a failure, it rests", AnswerFails, '3', 3},
      {"the call fails, the lists show it cancelled", CallFails, '5', 1},
      {"the answer is a failure, the lists show it filled", AnswerFails, '0', 1},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ref = std::to_string(500 + n++);
    Orders.cancels.clear();
    queue().progress.clear();
    PushOrder(Order(ref.c_str(), "CU2405", '1', '1', 1, 0, '3'));
    const auto failOnce = [&] {
      if (c.how == CallFails) return;
      char block[tb::kResultBlockSize] = {};
      strcpy(block, ref.c_str());
      strcpy(block + tb::kActionErrorTextOffset, "与交易服务器的连接中断");
      EXPECT_TRUE(queue().OnTaskCancelResult(block));
    };
    Orders.cancelResult = c.how == CallFails ? -3 : 0;
    queue().LateOrderCancel(Order(ref.c_str(), "CU2405", '1', '1', 1, 0, '3'));
    failOnce();
    EXPECT_TRUE(Shows("查询委托后再次撤单")) << queue().progress;
    // The trading timer asks the lists for it.
    EXPECT_TRUE(queue().LateCancelsDue());
    PushOrder(Order(ref.c_str(), "CU2405", '1', '1', 1, c.listed == '0' ? 1 : 0, c.listed));
    for (int lists = 0; lists < 3; ++lists) {
      const size_t before = Orders.cancels.size();
      queue().RetryLateCancels();
      if (Orders.cancels.size() > before) failOnce();
    }
    EXPECT_EQ(Orders.cancels.size(), c.cancels);
    for (const std::string &sent : Orders.cancels) EXPECT_EQ(sent, ref);
    EXPECT_EQ(Shows("请自行撤单"), c.cancels == 3) << queue().progress;
    EXPECT_FALSE(queue().LateCancelsDue());
  }
  Orders.cancelResult = 0;
}

// Order-price kinds 0 and 4 are never made; a stored one goes out like
// kind 1: the opposite price with the order's own tick offset, not the last
// price nor the options' ticks.
TEST_F(TaskQueueTest, StoredConditionPriceKindsZeroAndFourGoOutAtTheOppositePrice) {
  desk_.options.PriceOffset = 5;
  TAutomationHooks hooks;
  TConditionOrders conditions(desk_, hooks);
  for (int8_t kind : {0, 1, 4}) {
    SCOPED_TRACE(int(kind));
    ConditionOrder c{};
    strcpy(c.InstrumentID, "CU2405");
    c.Direction = '0';
    c.OffsetFlag = '1';
    c.HedgeFlag = '1';
    c.TriggerKind = -1;
    c.PriceKind = kind;
    c.TickOffset = 2;
    c.CancelAfter = -1;
    c.Volume = 1;
    desk_.conditions.Add(c);
    ASSERT_TRUE(conditions.FireConditionOrder(0, nullptr));
    Orders.sent.clear();
    queue().StartOrderScripts();
    ASSERT_EQ(Orders.sent.size(), 1u);
    EXPECT_DOUBLE_EQ(Orders.sent[0].price, 3501 + 2);
  }
}

}  // namespace
}  // namespace trading_test

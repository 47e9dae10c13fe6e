// The program's own order calls on the real plug-in and the simulated
// broker, with the automation wired as the main window wires it: a call is
// the program's own only among the orders of its trading day (the broker
// numbers them again each day), and a file of them that cannot be written
// is told to the trader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/trading/copperstop_fixture.h"
#include "trading/manualorder.h"
#include "trading/orderpanel.h"
#include "trading/stoporders.h"
#include "trading/tradingoptions.h"

namespace trading_test {
namespace {

class OwnCallsSimTest : public CopperStopSimTest {
 protected:
  // Logged in with the broker's positions listed; the automation bound and
  // armed.
  void Prepare() {
    ASSERT_NO_FATAL_FAILURE(LogInToSimBroker());
    TradeCopper(STKPTR(1, 0, 0));
    data_.options.StopTrigger = 1;
    data_.options.StopLPrice = 3;  // the close at the stop's price, not chased
    Automate();
    ASSERT_TRUE(Refresh());
    ASSERT_EQ(data_.positions.GetCount(), 1);
    desk_.automationArmed = true;
  }
  bool Refresh() {
    dispatch_->XPButton4Click(true);
    return Until([&] { return dispatch_->refreshTag == 0 && data_.positions.GetCount() > 0; });
  }
  // The trading timer's seconds, the program's loop served between them,
  // until the condition holds.
  bool TimerUntil(const std::function<bool()> &condition, int seconds = 200) {
    for (int second = 0; second <= seconds; ++second) {
      if (!Until([&] { return dispatch_->refreshTag == 0 || condition(); })) return false;
      if (condition()) return true;
      clock_.Step(1000);
      dispatch_->ListsTimer();
    }
    return false;
  }
  void Quote(double last) { replay_.Apply(last, last - 10, last + 10); }
  int Resting() { return link_.Broker().RestingOrders("cu2402"); }
  const std::string &Progress() { return dispatch_->taskQueue.progress; }
  InvestorPosition_Lite &Held() { return data_.positions.GetData()[0]; }
  size_t Cancels() {
    size_t n = 0;
    for (const std::string &line : link_.Broker().RecordedLines()) n += line.find("|6022|") != std::string::npos;
    return n;
  }
  // The trader's 1-lot sell close of cu2402 at 68800 by hand on the order
  // panel: its reference.
  std::string CloseByHand() {
    TOrderPanel panel(data_);
    TManualOrder manual(data_, panel, dispatch_->book, host_.window);
    panel.Active().contract = "cu2402";
    panel.Active().price = "68800";
    panel.Active().volume = '1';
    const int32_t orders = data_.orders.GetCount();
    if (manual.PlaceManualOrder(false, '1', 0) != 1 || !Until([&] { return data_.orders.GetCount() > orders; }))
      return {};
    uint64_t newest = 0;
    for (int32_t i = 0; i < data_.orders.GetCount(); ++i)
      newest = std::max<uint64_t>(newest, strtoull(data_.orders.GetData()[i].OrderRef, nullptr, 10));
    return std::to_string(newest);
  }
  // The trader has the order told as a late call's cancelled from its row
  // on the check list.
  bool CancelLateOrderOnList(const char *reference) {
    TAutomationCheckList &list = automation_->checkList;
    list.Fill();
    const auto row = std::find_if(list.rows.begin(), list.rows.end(),
                                  [](const TCheckListRow &r) { return r.key.kind == kCheckLateOrder; });
    return row != list.rows.end() && list.FollowRowOrder(int(row - list.rows.begin()), reference);
  }
  size_t Logins() {
    size_t count = 0;
    for (const std::string &line : link_.Broker().RecordedLines()) count += line.find("||6011|") != std::string::npos;
    return count;
  }
  // The broker starts a new trading day, its login answer telling the day
  // or not (`told`), and the program logs in again by itself; the broker's
  // script `then` runs as the day begins, before the login.
  void NewDay(bool told, const std::string &then = "") {
    WriteTradingOptions(data_.options, data_.AccountFile("Consign.ini").c_str());
    ASSERT_TRUE(link_.Broker().LoadScript(told ? "logindate -" : "logindate 00000000"));
    const size_t before = Logins();
    ASSERT_TRUE(link_.Broker().LoadScript(then.empty() ? std::string("reinit") : "reinit\n" + then));
    ASSERT_TRUE(Until(
        [&] {
          const int s = desk_.pageState;
          if (s == kPageLoggedIn || s == kPageNoteApproved || s == kPageNoticeRead || s == kPageStatement)
            desk_.XPButton19Click();
          return Logins() > before && (s == kPageTrading || s == kPageCheckList) && dispatch_->refreshTag == 0;
        },
        60000));
    desk_.automationArmed = true;
    ASSERT_EQ(PluginTradeDate() != 0, told);
  }
};

// Yesterday the trader closed two lots by hand (orders 1001 and 1002 of
// that day, the program's own calls). Today a stop's close call fails while
// the broker takes it late: the program sends the close again (today's
// 1001) and watches for the late one, which the broker puts in as today's
// 1002. A login that tells no trading day does not make yesterday's calls
// today's: the late order is found and put to the trader, as it is after a
// login that tells the day (the control); his choice cancels it.
TEST_F(OwnCallsSimTest, YesterdaysOwnCallsDoNotHideTodaysLateOrderOfTheirNumber) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  sim::SimBroker &broker = link_.Broker();
  for (const bool told : {true, false}) {
    SCOPED_TRACE(told ? "today's login tells the day" : "today's login tells no day");
    // Yesterday: numbered from the start.
    ASSERT_NO_FATAL_FAILURE(NewDay(true));
    EXPECT_EQ(CloseByHand(), "1001");
    EXPECT_EQ(CloseByHand(), "1002");
    ASSERT_TRUE(data_.AnsweredCall("1002"));
    ASSERT_NO_FATAL_FAILURE(NewDay(told));
    ASSERT_EQ(Resting(), 0);
    ASSERT_TRUE(Held().AddStop(data_.positions, 1, 68800, 0, 0, 0, false, 0));
    SaveStopOrders(data_, nullptr, false);
    const size_t cancelsBefore = Cancels(), progressFrom = Progress().size();
    ASSERT_TRUE(broker.LoadScript("late 1 -5 150"));
    const DWORD called = GetTickCount();
    Quote(68790);
    ASSERT_TRUE(TimerUntil([&] { return data_.tasks.GetCount() == 0 && Resting() == 1; })) << Progress();
    // The broker's time for the late one comes.
    ASSERT_TRUE(TimerUntil([&] { return GetTickCount() - called > 151000; }));
    ASSERT_TRUE(Until([&] { return Progress().find("委托 1002 [", progressFrom) != std::string::npos; })) << Progress();
    // Put to the trader, never cancelled unasked: his choice cancels it.
    EXPECT_EQ(Cancels(), cancelsBefore);
    ASSERT_TRUE(CancelLateOrderOnList("1002"));
    EXPECT_TRUE(Until([&] { return Progress().find("迟到的委托 1002 已撤单", progressFrom) != std::string::npos; }))
        << Progress();
    EXPECT_EQ(Cancels(), cancelsBefore + 1);
    EXPECT_EQ(Resting(), 1);
    // The close sent again fills; the next case starts from what is held.
    ASSERT_TRUE(broker.LoadScript("autofill on\nprice cu2402 69000"));
    ASSERT_TRUE(Until([&] { return Resting() == 0; }));
    ASSERT_TRUE(broker.LoadScript("autofill off"));
    ASSERT_TRUE(Refresh());
    Quote(69000);
    dispatch_->taskQueue.progress.clear();
  }
}

// A stop's close call the broker takes late: the close goes again (1001)
// and the late order (1002) comes at +150 s; its cancel fails in the
// library, and the day ends before the lists are asked again. The new
// day's orders are numbered from the start: the trader's resting orders
// 1001 and 1002, placed elsewhere before the login, are not the program's,
// and no cancel goes to them, whether the new day's login tells its day or
// not (then the trader is told to cancel the late order himself, should it
// still rest). The broker's books judge: no cancel request on the new day,
// both orders resting. The control: the same day goes on, and the failed
// cancel goes again once the lists show the late order resting.
TEST_F(OwnCallsSimTest, AFailedLateCancelGoesToNoOrderOfTheNextDayOfItsNumber) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  sim::SimBroker &broker = link_.Broker();
  const struct Case {
    const char *name;
    bool newDay, told;
  } cases[] = {
      {"a new day the login tells", true, true},
      {"a new day the login does not tell", true, false},
      {"the same day goes on", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(NewDay(true));
    ASSERT_EQ(Resting(), 0);
    ASSERT_TRUE(Held().AddStop(data_.positions, 1, 68800, 0, 0, 0, false, 0));
    SaveStopOrders(data_, nullptr, false);
    ASSERT_TRUE(broker.LoadScript("late 1 -5 150\nfail 1 -100 6022"));
    const size_t cancelsBefore = Cancels();
    Quote(68790);
    ASSERT_TRUE(TimerUntil([&] { return data_.tasks.GetCount() == 0 && Resting() == 1; })) << Progress();
    // The late order is put to the trader; he has it cancelled.
    ASSERT_TRUE(TimerUntil([&] { return Progress().find("委托 1002 [") != std::string::npos; })) << Progress();
    ASSERT_EQ(Cancels(), cancelsBefore);
    ASSERT_TRUE(CancelLateOrderOnList("1002"));
    ASSERT_TRUE(TimerUntil([&] { return Progress().find("迟到的委托 1002 撤单出错") != std::string::npos; }))
        << Progress();
    EXPECT_NE(Progress().find("查询委托后再次撤单"), std::string::npos) << Progress();
    ASSERT_EQ(Cancels(), cancelsBefore + 1);
    // The close sent again fills; the late order rests.
    ASSERT_TRUE(broker.LoadScript("fill 1001 1"));
    ASSERT_TRUE(Until([&] { return Resting() == 1; }));
    const size_t cancelsThen = Cancels();
    if (c.newDay) {
      ASSERT_NO_FATAL_FAILURE(NewDay(c.told, "order 880001 cu2402 direction=0 offset=0 hedge=0 volume=1 price=60000\n"
                                             "order 880001 cu2402 direction=0 offset=0 hedge=0 volume=1 price=60010"));
      ASSERT_TRUE(Refresh());
      // The trading timer's lists, a few rounds.
      TimerUntil([] { return false; }, 30);
      EXPECT_EQ(Cancels(), cancelsThen);
      EXPECT_EQ(Resting(), 2);
      EXPECT_EQ(Progress().find("请自行撤单") != std::string::npos, !c.told) << Progress();
    } else {
      EXPECT_TRUE(TimerUntil([&] { return Cancels() > cancelsThen && Resting() == 0; }, 30)) << Progress();
      EXPECT_EQ(Cancels(), cancelsThen + 1);
    }
    dispatch_->taskQueue.progress.clear();
  }
}

// The trader's order calls while the file of the program's calls cannot be
// written: one box tells him, whatever the calls that meet it, and the
// calls stay known to the session; the first call once it can be written
// again brings them all to the file, where a start finds them. The
// control: a writable file tells nothing.
TEST_F(OwnCallsSimTest, ACallsFileThatCannotBeWrittenIsToldOnce) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const std::string file = box_.Path("user/880001/owncalls.dat");
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "blocked" : "writable");
    if (blocked) {
      std::filesystem::remove(file);
      std::filesystem::create_directories(file + "/x");
    }
    boxes_.Clear();
    const std::string first = CloseByHand(), second = CloseByHand();
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    ASSERT_TRUE(Until([] { return true; }));
    size_t told = 0;
    for (const auto &call : boxes_.Calls()) told += call.text.find("委托的记录无法保存") != std::string::npos;
    EXPECT_EQ(told, blocked ? 1u : 0u);
    EXPECT_TRUE(data_.AnsweredCall(first.c_str()));
    EXPECT_TRUE(data_.AnsweredCall(second.c_str()));
    if (blocked) std::filesystem::remove_all(file);
    const std::string third = CloseByHand();
    ASSERT_FALSE(third.empty());
    data_.ForgetAnsweredCalls();
    for (const std::string &reference : {first, second, third})
      EXPECT_TRUE(data_.AnsweredCall(reference.c_str())) << reference;
  }
}

// A start finds the file of the program's calls damaged: its last record
// torn (the disk full as it was appended), or the file empty (a power cut
// before the disk took it). The trader is told once, by the box that tells
// a damaged stop file, at the login's positions; the refresh after tells
// nothing. The control: a whole file tells nothing.
TEST_F(OwnCallsSimTest, ADamagedCallsFileIsToldOnceAtTheStart) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const std::string file = box_.Path("user/880001/owncalls.dat");
  const struct Case {
    const char *name;
    uintmax_t keep;  // of the file's bytes; all of them: whole
    const char *told;
  } cases[] = {
      {"whole", UINTMAX_MAX, nullptr},
      {"its last record torn", 8 + 60 + 30, "其中1条记录无法读取"},
      {"empty", 0, "无法读取"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    data_.ForgetAnsweredCalls();
    ASSERT_FALSE(CloseByHand().empty());
    ASSERT_FALSE(CloseByHand().empty());
    ASSERT_EQ(std::filesystem::file_size(file), 8 + 2 * 60u);
    if (c.keep != UINTMAX_MAX) std::filesystem::resize_file(file, c.keep);
    data_.ForgetAnsweredCalls();
    for (int refresh = 0; refresh < 2; ++refresh) {
      boxes_.Clear();
      clock_.Step(11000);  // the refreshes' least spacing
      ASSERT_TRUE(Refresh());
      ASSERT_TRUE(Until([] { return true; }));
      size_t told = 0;
      for (const auto &call : boxes_.Calls())
        told += call.text.find("本程序所下委托的记录文件已损坏") != std::string::npos &&
                (!c.told || call.text.find(c.told) != std::string::npos);
      EXPECT_EQ(told, refresh == 0 && c.told ? 1u : 0u) << "refresh " << refresh;
    }
  }
}

}  // namespace
}  // namespace trading_test

// Fired stops and condition orders on the real plug-in and the simulated
// broker, with the automation wired as the main window wires it: a
// condition order whose order call cannot be marked in the firing journal
// is not sent and stays, paused; a stop that fires while the trading link
// is down waits and sends its close once the reconnection asked the lists
// again, while a condition order comes back paused; a failed call with the
// link up is a refusal; a journal that cannot be written holds no firing
// behind its box, nor does a box shown while the program's loop waits.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "classlib/forms.h"
#include "market/dataio5.h"
#include "market/merger.h"
#include "market/rights.h"
#include "platform/path.h"
#include "testing/quote_replay.h"
#include "testing/settle.h"
#include "tests/trading/copperstop_fixture.h"
#include "tests/trading/journalbytes.h"
#include "tests/trading/simdesk_fixture.h"
#include "trading/conditionorders.h"
#include "trading/deskautomation.h"
#include "trading/manualorder.h"
#include "trading/orderpanel.h"
#include "trading/stopdialog.h"
#include "trading/stopdialogform.h"
#include "trading/stoporders.h"
#include "trading/taskqueue.h"
#include "trading/tradingoptions.h"

namespace trading_test {
namespace {

class FiringSendsSimTest : public CopperStopSimTest {
 protected:
  // The program ends as a crash ends it: its stops, tasks and automation
  // gone from memory, the journal's file as it was last written.
  void EndProgram() {
    ReleaseAllStops(data_);
    data_.tasks.RemoveAll();
    automation_.reset();
  }
  // The program ends as its close call is under way; the tail of that
  // call's record (the one still sending) is torn to zeros, its checksum
  // written anew: a record no make writes, its mark unreadable.
  void EndTearingTheCallsTail() {
    const std::string path = platform::ResolvePath(automation_->journal.Path().c_str());
    EndProgram();
    std::string bytes = FileBytes(path);
    size_t at = 8;
    while (at + kJournalStride <= bytes.size() &&
           GetIntentRecord(reinterpret_cast<const unsigned char *>(bytes.data() + at)).state != kIntentSending)
      at += kJournalStride;
    ASSERT_LE(at + kJournalStride, bytes.size());
    memset(bytes.data() + at + 128, 0, kIntentRecordSize - 128);
    Reseal(bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  // The next request (a close's call) is taken by the broker the seconds
  // later, the call failing meanwhile, or lost before the broker.
  void CutNextCall(bool late, unsigned seconds) {
    if (late)
      ASSERT_TRUE(link_.Broker().LoadScript("late 1 -5 " + std::to_string(seconds)));
    else
      link_.Broker().FailRequest(1, sim::kErrLinkFailed);
  }
  // The closes still resting fill, for the next case of a table.
  void LetRestingClosesGo() {
    ASSERT_TRUE(link_.Broker().LoadScript("autofill on"));
    ASSERT_TRUE(link_.Broker().LoadScript("price cu2402 69000"));
    ASSERT_TRUE(Until([&] { return Resting() == 0; }));
    ASSERT_TRUE(Refresh());
    dispatch_->taskQueue.progress.clear();
    Quote(69000);
  }
  static std::string FileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Prepared; a 1-lot stop at 68800 fired by 68790, its close resting at
  // the broker (chased, its time-out far off): that close's reference.
  void FireToARestingClose(std::string &close) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    data_.options.StopLPrice = 0;
    data_.options.TimeOutS = 600;
    ASSERT_TRUE(Held().AddStop(data_.positions, 1, 68800, 0, 0, 0, false, 0));
    SaveStopOrders(data_, nullptr, false);
    Quote(68790);
    ASSERT_TRUE(Until([&] {
      return Resting() == 1 && data_.tasks.GetCount() == 1 && data_.tasks.GetData()[0].OrderRef[0];
    }));
    close = data_.tasks.GetData()[0].OrderRef;
  }
  // Logged in with the broker's positions listed; the automation bound to
  // the dispatcher and its queue as the main window binds them, and armed.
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
  // The trading timer's seconds, the program's loop served between them
  // (a refresh under way answers first), until the condition holds; false
  // when it did not within the seconds.
  bool TimerUntil(const std::function<bool()> &condition, int seconds = 150) {
    for (int second = 0; second <= seconds; ++second) {
      if (!Until([&] { return dispatch_->refreshTag == 0 || condition(); })) return false;
      if (condition()) return true;
      clock_.Step(1000);
      dispatch_->ListsTimer();
    }
    return false;
  }
  // The user's refresh: orders, trades and positions asked again.
  bool Refresh() {
    dispatch_->XPButton4Click(true);
    return Until([&] { return dispatch_->refreshTag == 0 && data_.positions.GetCount() > 0; });
  }
  void Quote(double last) { replay_.Apply(last, last - 10, last + 10); }
  // A quote as the quote connection's message brings it to the main
  // window: its price in wParam.
  static constexpr UINT kQuoteMessage = WM_USER + 700;
  // The program's own loop, its boxes shown, not recorded, with the main
  // window's part: trade notifications go to the dispatcher, a quote
  // message to the stop engine; then each message is handed to `heard`. A
  // quote at `price` starts it, and it runs until `over`.
  void RunTheProgramsLoop(WPARAM price, const bool &over, std::function<void(UINT message, WPARAM wParam)> heard) {
    static FiringSendsSimTest *test;
    static std::function<void(UINT, WPARAM)> *hook;
    test = this;
    hook = &heard;
    trace_.SetHandler(host_.window, [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      if (message == WM_TRADE_NOTIFY) test->dispatch_->HandleTradeNotify(wParam, lParam);
      if (message == kQuoteMessage) test->Quote(double(wParam));
      (*hook)(message, wParam);
      return message == kQuoteMessage ? 0 : DefWindowProcA(hwnd, message, wParam, lParam);
    });
    // Outside the loop boxes are recorded again, and Until hands the
    // notifications over.
    struct Wired {
      explicit Wired(FiringSendsSimTest &t) : test(t), recorder(platform::SetMessageBoxHandler({})) {}
      ~Wired() {
        platform::SetMessageBoxHandler(recorder);
        test.trace_.SetHandler(test.host_.window, nullptr);
      }
      FiringSendsSimTest &test;
      platform::MessageBoxHandler recorder;
    };
    PostMessageA(host_.window, kQuoteMessage, price, 0);
    const Wired wired(*this);
    while (!over) Application()->HandleMessage();
  }
  // The link breaks and the desk hears of it.
  void DropLink() {
    link_.Broker().SetConnectionStatus(6);
    ASSERT_TRUE(Until([&] { return desk_.connectionState < 0; }));
  }
  // A 1-lot sell close of cu2402 at 68800 once the price is at or below it.
  void AddCondition() {
    ConditionOrder c{};
    strcpy(c.InstrumentID, "cu2402");
    c.Direction = '1';
    c.OffsetFlag = '1';
    c.HedgeFlag = '1';
    c.Ticks = 1;
    c.TriggerKind = 1;
    c.TriggerPrice = 68800;
    c.PriceKind = 2;
    c.FixedPrice = 68800;
    c.Volume = 1;
    c.Stock = STKPTR(1, 0, 0);
    data_.conditions.Add(c);
    automation_->conditions.SaveConditionOrders();
  }
  // A saved 1-lot stop at 68800 of the position, or the condition order.
  void AddStopOrCondition(bool stop) {
    if (!stop) return AddCondition();
    ASSERT_TRUE(Held().AddStop(data_.positions, 1, 68800, 0, 0, 0, false, 0));
    SaveStopOrders(data_, nullptr, false);
  }
  size_t Occurrences(const std::string &text) {
    size_t n = 0;
    for (size_t at = Progress().find(text); at != std::string::npos; at = Progress().find(text, at + 1)) ++n;
    return n;
  }
  int Resting() { return link_.Broker().RestingOrders("cu2402"); }
  // The copper orders the program's order list shows resting.
  int ListedResting() {
    int n = 0;
    for (int32_t i = 0; i < data_.orders.GetCount(); ++i) {
      const CKivoOrderField &o = data_.orders.GetData()[i];
      const char status = o.OrderStatus[1];
      n += strncmp(o.InstrumentID, "cu2402", 6) == 0 && (status == '1' || status == '3' || status == 'a');
    }
    return n;
  }
  const std::string &Progress() { return dispatch_->taskQueue.progress; }
  InvestorPosition_Lite &Held() { return data_.positions.GetData()[0]; }

  // An order list asked after listsBefore came, and every call that waited
  // for it was decided: nothing is under way and no line waits.
  bool CallsSettled(uint32_t listsBefore) {
    return data_.orderListHeld > listsBefore && dispatch_->refreshTag == 0 && data_.tasks.GetCount() == 0 &&
           Progress().find("等待: ") == std::string::npos;
  }
  // The orders the check list puts to the trader as only guessed to be a
  // late call's; and his choice on the first: cancelled as the call's
  // duplicate (true), or kept. False when no such row is shown.
  std::vector<std::string> LateOrderRows() {
    automation_->checkList.Fill();
    std::vector<std::string> orders;
    for (size_t i = 0; i < automation_->checkList.rows.size(); ++i)
      if (automation_->checkList.rows[i].key.kind == kCheckLateOrder)
        for (const std::string &reference : automation_->checkList.RowOrders(int(i))) orders.push_back(reference);
    return orders;
  }
  bool DecideLateOrder(bool cancel) {
    TAutomationCheckList &list = automation_->checkList;
    list.Fill();
    for (size_t i = 0; i < list.rows.size(); ++i) {
      if (list.rows[i].key.kind != kCheckLateOrder) continue;
      const std::vector<std::string> orders = list.RowOrders(int(i));
      if (orders.empty()) return false;
      return cancel ? list.FollowRowOrder(int(i), orders.front()) : list.DeleteRow(int(i));
    }
    return false;
  }
  size_t BrokerLines(const char *code) {
    size_t n = 0;
    for (const std::string &line : link_.Broker().RecordedLines()) n += line.find(code) != std::string::npos;
    return n;
  }
  // The trader's 1-lot sell close of cu2402 at 68800 by hand, on the order
  // panel, with the offset the stop's closes go with: its reference.
  std::string CloseByHand(char offset) {
    TOrderPanel panel(data_);
    TManualOrder manual(data_, panel, dispatch_->book, host_.window);
    panel.Active().contract = "cu2402";
    panel.Active().price = "68800";
    panel.Active().volume = '1';
    const int32_t orders = data_.orders.GetCount();
    if (manual.PlaceManualOrder(false, offset, 0) != 1 || !Until([&] { return data_.orders.GetCount() > orders; }))
      return {};
    uint64_t newest = 0;
    for (int32_t i = 0; i < data_.orders.GetCount(); ++i)
      newest = std::max<uint64_t>(newest, strtoull(data_.orders.GetData()[i].OrderRef, nullptr, 10));
    return std::to_string(newest);
  }
  // The offset the newest close of the journal's records went with.
  char StopsCloseOffset() {
    const FiringIntent *last = nullptr;
    for (const FiringIntent &intent : automation_->journal.Intents())
      if (!last || intent.number > last->number) last = &intent;
    return last ? last->offset : 0;
  }
  // The trading link logs in again, or the program starts again (the
  // journal and the desk's file of its calls read afresh, its memory of
  // them gone) and logs in, or the trader logs in again through the
  // plug-in and the broker's answer tells no trading day.
  enum Between { SameLogin, NextLogin, Restart, LoginTellingNoDay };
  void LogInAgain(Between between) {
    if (between == Restart) {
      EndProgram();
      data_.ForgetAnsweredCalls();
      Automate();
    }
    if (between == LoginTellingNoDay) {
      ASSERT_NO_FATAL_FAILURE(LogInThroughThePlugIn("00000000"));
      ASSERT_EQ(PluginTradeDate(), 0);
    } else if (between != SameLogin) {
      dispatch_->hooks.loggedIn();
    }
    // The lists asked anew, past the seconds a refresh waits after the
    // last one.
    clock_.Step(11000);
    const uint32_t held = data_.orderListHeld;
    ASSERT_TRUE(Refresh());
    ASSERT_GT(data_.orderListHeld, held);
  }

  // The logins the broker took.
  size_t Logins() {
    size_t count = 0;
    for (const std::string &line : link_.Broker().RecordedLines()) count += line.find("||6011|") != std::string::npos;
    return count;
  }
  // Serves the login chain the program is in (确认 wherever it waits)
  // until the broker took one more login than `before` and the login's
  // lists came.
  void ServeLoginChain(size_t before) {
    ASSERT_TRUE(Until(
        [&] {
          const int s = desk_.pageState;
          if (s == kPageLoggedIn || s == kPageNoteApproved || s == kPageNoticeRead || s == kPageStatement)
            desk_.XPButton19Click();
          return Logins() > before && (s == kPageTrading || s == kPageCheckList) && dispatch_->refreshTag == 0;
        },
        60000));
  }
  // The trader's options as the option dialog saves them: a login reads
  // them from the account's file.
  void SaveOptions() { WriteTradingOptions(data_.options, data_.AccountFile("Consign.ini").c_str()); }
  // The trader logs out and in again on the login page, the broker's
  // login answer telling the trading day `day`.
  void LogInThroughThePlugIn(const char *day) {
    SaveOptions();
    ASSERT_TRUE(link_.Broker().LoadScript(std::string("logindate ") + day));
    const size_t before = Logins();
    TradePlugin.TradeFinalize();
    desk_.SetupTradingPanel(0);
    FillLogin();
    desk_.XPButton5Click();
    ASSERT_NO_FATAL_FAILURE(ServeLoginChain(before));
    ASSERT_TRUE(link_.Broker().LoadScript("logindate -"));
  }

  // The lots the position's closes at the broker closed or may still
  // close: filled or resting, of a cancelled one what it traded.
  int32_t Committed() {
    int32_t lots = 0;
    for (int32_t i = 0; i < data_.orders.GetCount(); ++i) {
      const CKivoOrderField &o = data_.orders.GetData()[i];
      if (o.Direction != '1' || o.OffsetFlag == '0' || o.OrderStatus[1] == 'p') continue;
      lots += o.OrderStatus[1] == '5' ? o.VolumeTraded : o.VolumeTotal;
    }
    return lots;
  }
  int32_t Armed() {
    int32_t lots = 0;
    for (const StopOrder *e = Held().Stops ? Held().Stops->First : nullptr; e; e = e->Next) lots += e->Volume;
    return lots;
  }
  // While the program is down: what the broker does is not heard.
  bool Unheard(const std::function<bool()> &condition) {
    const bool came = testing_support::PumpUntil([&] {
      clock_.Advance(50);
      return condition();
    });
    taken_ = trace_.Messages().size();
    return came;
  }
  // The login after a crash, on the check list, with its lists; copper
  // quoted above the stops.
  void LogInAgain() {
    Automate();
    Quote(69000);
    desk_.automationArmed = false;
    desk_.pageState = kPageCheckList;
    dispatch_->lastQueryTick = 0;
    ASSERT_TRUE(Refresh());
  }
  // The journal's only record of a firing (watches for a late order beside
  // it stay as they are), torn by `tear` as the program left it.
  void TearRecord(const std::string &path, const std::function<void(unsigned char *record)> &tear) {
    std::string bytes = FileBytes(path);
    ASSERT_GE(bytes.size(), 8 + kJournalStride);
    ASSERT_EQ((bytes.size() - 8) % kJournalStride, 0u);
    size_t firing = 0;
    for (size_t at = 8; at < bytes.size(); at += kJournalStride)
      if (uint8_t(bytes[at + 4]) != kFiringLateCall) {
        ASSERT_EQ(firing, 0u);
        firing = at;
      }
    ASSERT_NE(firing, 0u);
    tear(reinterpret_cast<unsigned char *>(bytes.data() + firing));
    // Read as whole: what it holds tells the damage.
    Reseal(bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  static void Put32(unsigned char *record, size_t offset, int32_t value) { memcpy(record + offset, &value, sizeof value); }
};

// A 1-lot stop at 68800 fires and its close's call fails without the
// broker's refusal: the stop is not used up for nothing. With the link
// known down the close waits (the task page says so) and goes once the link
// is back and the lists were asked again. A call the library lost while the
// link is up waits for the lists the trading timer asks once the call's
// seconds have passed: the broker lacks the order
// (the call failed before it, also when the drop is heard only after), and
// the close goes once; the broker has it (its answer lost), and nothing more
// goes. The same quote then sends nothing more. A call the library failed
// is no refusal, whatever its code (negative, positive, its generic network
// failure, -1 that a broker's answer without a code reads as too): it waits
// for the lists alike, and the broker's books end with one close. Only a
// call the broker refused ends the stop with its message and tells the
// trader the position lost that stop. With the link up all along the close
// goes at once.
TEST_F(FiringSendsSimTest, AStopFiredWhileTheLinkIsDownSendsItsCloseOnceTheLinkIsBack) {
  struct Case {
    const char *name;
    bool linkDrops;       // before the firing
    const char *refusal;  // the exchange refuses orders with this text
    int libraryFailure;   // the broker library fails the call with this code
    bool answerLost;      // the broker does the call, the library loses its answer (-5)
    bool dropsAfter;      // the drop is heard after the failed call, then the link is back
    bool waits;
    int restingAtEnd;
    const char *told;     // on the task page
    const char *settled;  // in the waiting line's place once the lists came
  } cases[] = {
      {"broker refuses", false, "SHFE 交易所拒绝", 0, false, false, false, 0, "该持仓已失去此止损止盈", nullptr},
      {"link drops", true, nullptr, 0, false, false, true, 1, "待连接恢复后发出", "查询委托未见此单，[对 cu2402"},
      {"link up", false, nullptr, 0, false, false, false, 1, nullptr, nullptr},
      {"bad request, link up", false, nullptr, sim::kErrBadRequest, false, false, true, 1, "下单结果不明",
       "查询委托未见此单，[对 cu2402"},
      {"network failure, link up", false, nullptr, -100, false, false, true, 1, "下单结果不明",
       "查询委托未见此单，[对 cu2402"},
      {"library code -1, link up", false, nullptr, -1, false, false, true, 1, "下单结果不明",
       "查询委托未见此单，[对 cu2402"},
      {"library code 5, link up", false, nullptr, 5, false, false, true, 1, "下单结果不明",
       "查询委托未见此单，[对 cu2402"},
      {"library code 30001, link up", false, nullptr, 30001, false, false, true, 1, "下单结果不明",
       "查询委托未见此单，[对 cu2402"},
      {"call lost before the broker, link up", false, nullptr, sim::kErrLinkFailed, false, false, true, 1,
       "下单结果不明", "查询委托未见此单，[对 cu2402"},
      {"call lost, the drop heard after", false, nullptr, sim::kErrLinkFailed, false, true, true, 1, "下单结果不明",
       "查询委托未见此单，[对 cu2402"},
      {"answer lost, the broker has the order", false, nullptr, 0, true, false, true, 1, "下单结果不明",
       "已下单（不保证成交），委托号-"},
  };
  // Lots for every close the cases leave resting.
  ASSERT_TRUE(link_.Broker().LoadScript("position 880001 cu2402 long=12 short=0 price=69000 hedge=0"));
  ASSERT_NO_FATAL_FAILURE(Prepare());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Held().AddStop(data_.positions, 1, 68800, 0, 0, 0, false, 0));
    SaveStopOrders(data_, nullptr, false);
    const int restingBefore = Resting();
    const uint32_t listsBefore = data_.orderListsAsked;
    sim::SimBroker &broker = link_.Broker();
    if (c.refusal) ASSERT_TRUE(broker.LoadScript(std::string("refuse ") + c.refusal));
    if (c.linkDrops) {
      ASSERT_NO_FATAL_FAILURE(DropLink());
      broker.FailRequest(1, sim::kErrLinkFailed);
    }
    if (c.libraryFailure) broker.FailRequest(1, c.libraryFailure);
    if (c.answerLost) broker.LoseAnswer(1, sim::kErrLinkFailed);
    Quote(68790);
    EXPECT_EQ(Held().StopCount(), 0);
    EXPECT_EQ(data_.tasks.GetCount(), 0);
    EXPECT_EQ(Progress().find("等待: ") != std::string::npos, c.waits) << Progress();
    if (c.told) EXPECT_NE(Progress().find(c.told), std::string::npos) << Progress();
    EXPECT_EQ(Progress().find("止损止盈平仓单被拒绝") != std::string::npos, c.refusal != nullptr) << Progress();
    if (c.dropsAfter) {
      broker.SetConnectionStatus(6);
      ASSERT_TRUE(Until([&] { return desk_.connectionState < 0; }));
      broker.SetConnectionStatus(3);
    }
    if (c.linkDrops) {
      EXPECT_EQ(Resting(), restingBefore);
      ASSERT_TRUE(Until([&] { return desk_.connectionState < 0; }));
      broker.SetConnectionStatus(3);
    }
    if (c.waits) {
      // The lists are asked again (by the reconnection, or by the timer);
      // the close goes at their end when the broker lacks it.
      ASSERT_TRUE(TimerUntil([&] {
        return desk_.connectionState > 0 && data_.orderListHeld > listsBefore && dispatch_->refreshTag == 0 &&
               data_.positions.GetCount() > 0 && data_.tasks.GetCount() == 0 &&
               Progress().find("等待: ") == std::string::npos;
      })) << Progress();
      EXPECT_EQ(Resting(), restingBefore + 1);
      // The page says at once what became of it: no line waits any more.
      EXPECT_EQ(Progress().find("等待: "), std::string::npos) << Progress();
      EXPECT_EQ(Progress().find("个任务等待"), std::string::npos) << Progress();
      EXPECT_NE(Progress().find(c.settled), std::string::npos) << Progress();
    } else {
      ASSERT_TRUE(Refresh());
    }
    if (c.refusal) ASSERT_TRUE(broker.LoadScript("refuse SHFE"));
    Quote(68790);
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Resting(), restingBefore + c.restingAtEnd);
    EXPECT_EQ(Held().StopCount(), 0);
    EXPECT_EQ(data_.tasks.GetCount(), 0);
    dispatch_->taskQueue.progress.clear();
    Quote(69000);
  }
}

// A price condition fires while the journal cannot write its order call's
// mark (its new file cannot be made, from right after the intent was
// written, or from before): no order reaches the broker, and the condition
// order is in the list again, paused, with a box and a line on the task
// page. After a restart on those files nothing sends it. With the journal
// writable the order goes once.
TEST_F(FiringSendsSimTest, AConditionOrderWhoseCallCannotBeMarkedIsNotSent) {
  enum Block { None, AfterIntent, Before };
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const std::string blocker = box_.Path("user/880001/firing.jnl.new/x");
  Block block = None;
  automation_->journal.onRecorded = [&](int32_t) {
    if (block == AfterIntent) std::filesystem::create_directories(blocker);
  };
  for (Block b : {None, AfterIntent, Before}) {
    block = b;
    SCOPED_TRACE(testing::Message() << "block " << block);
    if (block == Before) std::filesystem::create_directories(blocker);
    ConditionOrder c{};
    strcpy(c.InstrumentID, "cu2402");
    c.Direction = '1';
    c.OffsetFlag = '1';
    c.HedgeFlag = '1';
    c.Ticks = 1;
    c.TriggerKind = 1;  // at or below
    c.TriggerPrice = 68800;
    c.PriceKind = 2;
    c.FixedPrice = 68800;
    c.Volume = 1;
    c.Stock = STKPTR(1, 0, 0);
    data_.conditions.Add(c);
    automation_->conditions.SaveConditionOrders();
    boxes_.Clear();
    dispatch_->taskQueue.progress.clear();
    const int restingBefore = Resting();

    Quote(68790);
    ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0; }));
    const int sent = block == None ? 1 : 0;
    EXPECT_EQ(Resting(), restingBefore + sent);
    ASSERT_EQ(data_.conditions.GetCount(), 1 - sent);
    if (block != None) {
      EXPECT_EQ(data_.conditions.GetData()[0].State & 0x01, 1);
      EXPECT_EQ(data_.conditions.GetData()[0].Volume, 1);
      bool told = false;
      for (const auto &call : boxes_.Calls()) told = told || call.text.find("条件单未发出，已暂停") != std::string::npos;
      EXPECT_TRUE(told);
    }
    EXPECT_EQ(Progress().find("条件单未发出，已暂停") != std::string::npos, block == AfterIntent) << Progress();
    Quote(69000);
    Quote(68790);
    EXPECT_EQ(Resting(), restingBefore + sent);

    // The process ends here; the next one reads the files the first left.
    std::filesystem::remove_all(box_.Path("user/880001/firing.jnl.new"));
    data_.conditions.RemoveAll();
    automation_->conditions.LoadConditionOrders(20240115);
    automation_->journal.Load();
    automation_->journal.Reconcile(20240115);
    ASSERT_EQ(data_.conditions.GetCount(), 1 - sent);
    if (block != None) EXPECT_EQ(data_.conditions.GetData()[0].State & 0x01, 1);
    Quote(69000);
    Quote(68790);
    EXPECT_EQ(Resting(), restingBefore + sent);
    data_.conditions.RemoveAll();
    automation_->conditions.SaveConditionOrders();
    Quote(69000);
  }
}

// A stop fires and the broker fills its close at once. The call's answer
// heard (the control), the task page tells the close done. The answer lost
// for a stop on the whole position: the lists asked again find its order
// filled and the position gone, and the task page says so in the waiting
// line's place; nothing more is sent.
TEST_F(FiringSendsSimTest, ALostCloseThatFilledThePositionIsToldOnTheTaskPage) {
  struct Case {
    const char *name;
    bool answerLost;
    const char *told;
    size_t orders;
  } cases[] = {
      {"answer heard, one lot", false, "完成: 下单完毕，委托号-", 1},
      {"answer lost, the whole position", true, "完成: 查询委托得知[对 cu2402", 2},
  };
  ASSERT_NO_FATAL_FAILURE(Prepare());
  sim::SimBroker &broker = link_.Broker();
  ASSERT_TRUE(broker.LoadScript("autofill on"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Held().AddStop(data_.positions, c.answerLost ? Held().Volume : 1, 68800, 0, 0, 0, false, 0));
    SaveStopOrders(data_, nullptr, false);
    const uint32_t listsBefore = data_.orderListsAsked;
    if (c.answerLost) broker.LoseAnswer(1, sim::kErrLinkFailed);
    Quote(68790);
    if (c.answerLost)
      ASSERT_TRUE(TimerUntil([&] {
        return data_.orderListHeld > listsBefore && dispatch_->refreshTag == 0 && data_.tasks.GetCount() == 0 &&
               Progress().find("等待: ") == std::string::npos;
      })) << Progress();
    // The broker's own lists say the same.
    const uint32_t asked = data_.orderListsAsked;
    dispatch_->lastQueryTick = 0;
    dispatch_->XPButton4Click(true);
    ASSERT_TRUE(Until([&] { return data_.orderListHeld > asked && dispatch_->refreshTag == 0; }));
    EXPECT_EQ(data_.positions.GetCount(), c.answerLost ? 0 : 1);
    EXPECT_NE(Progress().find(c.told), std::string::npos) << Progress();
    EXPECT_EQ(Progress().find("个任务等待"), std::string::npos) << Progress();
    EXPECT_EQ(OrderLines().size(), c.orders);
    dispatch_->taskQueue.progress.clear();
    Quote(69000);
  }
}

// A condition order's call that fails without the broker's refusal while
// the link is up waits for the lists asked again: the broker lacks its
// order, it goes once; has it (the answer lost), it is followed and nothing
// more goes; the link heard down before the lists came, one the broker
// lacks is back in its list, paused, as in an outage, and one it has is
// still followed. The waiting line gives way to what became of it. A
// refusal (the control) ends it: nothing goes, nothing comes back.
TEST_F(FiringSendsSimTest, AConditionOrderWhoseCallWasLostIsDecidedByTheLists) {
  struct Case {
    const char *name;
    int libraryFailure;
    bool answerLost;
    bool downBeforeLists;
    const char *refusal;
    int sent;
    bool paused;
    const char *told;
  } cases[] = {
      {"call lost before the broker", sim::kErrLinkFailed, false, false, nullptr, 1, false, "查询委托未见此单，[条件单: cu2402"},
      {"answer lost, the broker has the order", 0, true, false, nullptr, 1, false, "已下单（不保证成交），委托号-"},
      {"call lost, the link down before the lists", sim::kErrLinkFailed, false, true, nullptr, 0, true,
       "交易连接中断，条件单未发出，已暂停。[条件单: cu2402"},
      {"answer lost, the link down before the lists", 0, true, true, nullptr, 1, false, "已下单（不保证成交），委托号-"},
      {"broker refuses", 0, false, false, "SHFE 交易所拒绝", 0, false, "任务无法完成。交易所拒绝"},
  };
  ASSERT_NO_FATAL_FAILURE(Prepare());
  sim::SimBroker &broker = link_.Broker();
  constexpr int kOrderList = 6019;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    AddCondition();
    const int restingBefore = Resting();
    const uint32_t listsBefore = data_.orderListsAsked;
    if (c.refusal) ASSERT_TRUE(broker.LoadScript(std::string("refuse ") + c.refusal));
    if (c.libraryFailure) broker.FailRequest(1, c.libraryFailure);
    if (c.answerLost) broker.LoseAnswer(1, sim::kErrLinkFailed);
    if (c.downBeforeLists) broker.Hold(kOrderList);
    Quote(68790);
    ASSERT_EQ(data_.conditions.GetCount(), 0);
    if (c.downBeforeLists) {
      // The lists the timer asks wait at the broker until the drop is heard.
      ASSERT_TRUE(TimerUntil([&] { return data_.orderListsAsked > listsBefore; }));
      ASSERT_TRUE(broker.WaitHeld(1));
      ASSERT_NO_FATAL_FAILURE(DropLink());
      broker.Release(kOrderList);
      ASSERT_TRUE(Until([&] { return data_.orderListHeld > listsBefore; }));
      broker.SetConnectionStatus(3);
    }
    if (!c.refusal)
      ASSERT_TRUE(TimerUntil([&] {
        return desk_.connectionState >= 0 && data_.orderListHeld > listsBefore && dispatch_->refreshTag == 0 &&
               data_.positions.GetCount() > 0 && data_.tasks.GetCount() == 0 &&
               Progress().find("等待: ") == std::string::npos;
      })) << Progress();
    EXPECT_EQ(Resting(), restingBefore + c.sent);
    ASSERT_EQ(data_.conditions.GetCount(), c.paused ? 1 : 0);
    if (c.paused) EXPECT_EQ(data_.conditions.GetData()[0].State & 0x01, 1);
    EXPECT_NE(Progress().find(c.told), std::string::npos) << Progress();
    // Nothing more goes, with the price still through it.
    Quote(69000);
    Quote(68790);
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Resting(), restingBefore + c.sent);
    if (c.refusal) ASSERT_TRUE(broker.LoadScript("refuse SHFE"));
    data_.conditions.RemoveAll();
    automation_->conditions.SaveConditionOrders();
    dispatch_->taskQueue.progress.clear();
    Quote(69000);
  }
}

// Two stops fire in two walks while the link is down: the task page keeps
// both waiting lines and counts both, until the reconnection sends both
// closes and their lines go. One stop alone is the control.
TEST_F(FiringSendsSimTest, TheTaskPageKeepsEveryWaitingCloseUntilItIsSent) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  for (int stops : {1, 2}) {
    SCOPED_TRACE(testing::Message() << stops << " stops");
    ASSERT_TRUE(Held().AddStop(data_.positions, 1, 68800, 0, 0, 0, false, 0));
    if (stops == 2) ASSERT_TRUE(Held().AddStop(data_.positions, 1, 68700, 0, 0, 0, false, 0));
    SaveStopOrders(data_, nullptr, false);
    const int restingBefore = Resting();
    ASSERT_NO_FATAL_FAILURE(DropLink());
    link_.Broker().FailRequest(1, sim::kErrLinkFailed);
    Quote(68790);
    if (stops == 2) {
      link_.Broker().FailRequest(1, sim::kErrLinkFailed);
      Quote(68690);
    }
    EXPECT_EQ(Occurrences("待连接恢复后发出。"), size_t(stops)) << Progress();
    EXPECT_NE(Progress().find("其中 " + std::to_string(stops) + " 个任务等待"), std::string::npos) << Progress();
    link_.Broker().SetConnectionStatus(3);
    ASSERT_TRUE(Until([&] { return Resting() == restingBefore + stops && data_.tasks.GetCount() == 0; }));
    EXPECT_EQ(Occurrences("待连接恢复后发出。"), 0u) << Progress();
    dispatch_->taskQueue.progress.clear();
    Quote(69000);
  }
}

// A condition order that fires while the link is down comes back in its
// list, paused, with a line on the task page; nothing reaches the broker,
// and the reconnection sends nothing. With the link up it goes once.
TEST_F(FiringSendsSimTest, AConditionOrderFiredWhileTheLinkIsDownComesBackPaused) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  for (bool down : {false, true}) {
    SCOPED_TRACE(down ? "link down" : "link up");
    AddCondition();
    const int restingBefore = Resting();
    if (down) {
      ASSERT_NO_FATAL_FAILURE(DropLink());
      link_.Broker().FailRequest(1, sim::kErrLinkFailed);
    }
    Quote(68790);
    ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0; }));
    ASSERT_EQ(data_.conditions.GetCount(), down ? 1 : 0);
    if (down) {
      EXPECT_EQ(data_.conditions.GetData()[0].State & 0x01, 1);
      EXPECT_EQ(data_.conditions.GetData()[0].Volume, 1);
      EXPECT_NE(Progress().find("交易连接中断，条件单未发出，已暂停"), std::string::npos) << Progress();
      link_.Broker().SetConnectionStatus(3);
      ASSERT_TRUE(Until([&] { return desk_.connectionState > 0 && dispatch_->refreshTag == 0; }));
      // Its file holds it paused too.
      data_.conditions.RemoveAll();
      automation_->conditions.LoadConditionOrders(20240115);
      ASSERT_EQ(data_.conditions.GetCount(), 1);
      EXPECT_EQ(data_.conditions.GetData()[0].State & 0x01, 1);
    }
    Quote(68790);
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Resting(), restingBefore + (down ? 0 : 1));
    data_.conditions.RemoveAll();
    automation_->conditions.SaveConditionOrders();
    dispatch_->taskQueue.progress.clear();
    Quote(69000);
  }
}

// With the journal's new file blocked, prices through a stop send its close
// before any box is up: the box comes once the loop runs, and no firing
// waits for its answer. A condition order of that walk is paused alike,
// its box posted. Without the block no box comes at all.
TEST_F(FiringSendsSimTest, AJournalThatCannotBeWrittenHoldsNoFiringBehindItsBox) {
  struct Case {
    const char *name;
    bool stop;  // else a condition order
    bool blocked;
    int sent;
    const char *box;
  } cases[] = {
      {"stop, journal writable", true, false, 1, nullptr},
      {"stop, journal blocked", true, true, 1, "写文件失败，自动下单记录无法保存。"},
      {"condition, journal blocked", false, true, 0, "自动下单记录无法保存，条件单未发出，已暂停。"},
  };
  ASSERT_NO_FATAL_FAILURE(Prepare());
  const std::string blocker = box_.Path("user/880001/firing.jnl.new/x");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(AddStopOrCondition(c.stop));
    if (c.blocked) std::filesystem::create_directories(blocker);
    boxes_.Clear();
    const int restingBefore = Resting();
    Quote(68790);
    EXPECT_EQ(Resting(), restingBefore + c.sent);
    EXPECT_EQ(boxes_.Count(), 0u);
    ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0; }));
    bool told = false;
    for (const auto &call : boxes_.Calls()) told = told || (c.box && call.text.find(c.box) != std::string::npos);
    EXPECT_EQ(told, c.box != nullptr);
    std::filesystem::remove_all(box_.Path("user/880001/firing.jnl.new"));
    ASSERT_TRUE(Refresh());
    data_.conditions.RemoveAll();
    automation_->conditions.SaveConditionOrders();
    dispatch_->taskQueue.progress.clear();
    Quote(69000);
  }
}

// The program's own loop with a real box up: the queue goes on under it.
// A first stop's close goes and the journal's box comes up (posted, so
// the loop's wait shows it); while it is up a second stop's price arrives
// as the program's messages do, its close reaches the broker, and the
// broker's fill of the first close is heard. Both stops meet the same
// failure and bring one box. The control: a box a message's handler shows
// (the daily link box) holds nothing either.
TEST_F(FiringSendsSimTest, ABoxUpHoldsNoFiringNorTheBrokersReturns) {
  struct Case {
    const char *name;
    bool journalBlocked;  // else a handler shows a box of its own
  } cases[] = {
      {"the journal's box, shown by the loop's wait", true},
      {"a box a handler shows", false},
  };
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_TRUE(Until([] { return true; }));
  constexpr UINT kDone = WM_USER + 701;
  auto shownBox = []() -> QMessageBox * {
    for (QWidget *widget : QApplication::topLevelWidgets())
      if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) return box;
    return nullptr;
  };
  const std::string blocker = box_.Path("user/880001/firing.jnl.new/x");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (double stop : {68800.0, 68700.0}) ASSERT_TRUE(Held().AddStop(data_.positions, 1, stop, 0, 0, 0, false, 0));
    SaveStopOrders(data_, nullptr, false);
    if (c.journalBlocked) std::filesystem::create_directories(blocker);
    const bool handlerBox = !c.journalBlocked;
    bool done = false;
    const size_t linesBefore = OrderLines().size();
    const int tradesBefore = data_.trades.GetCount();
    struct Seen {
      std::vector<QMessageBox *> boxes;
      bool secondSent = false, fillHeard = false, filling = false, over = false;
    } seen;
    // Time passes for the plug-in's threads; what the trader sees is
    // looked at while the box is up, and the box answered once both came.
    // A box that holds the queue, or one that never comes, ends the case
    // after the wait for what must come (a hang fails, not blocks): a slow
    // machine may take long to bring the box and what comes under it.
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      clock_.Step(50);
      QMessageBox *box = shownBox();
      if (!box) {
        if (!seen.boxes.empty() && !seen.over) PostMessageA(host_.window, kDone, 0, 0);
        seen.over = !seen.boxes.empty();
        return;
      }
      if (std::find(seen.boxes.begin(), seen.boxes.end(), box) == seen.boxes.end()) {
        seen.boxes.push_back(box);
        if (seen.boxes.size() == 1) PostMessageA(host_.window, kQuoteMessage, 68690, 0);
      }
      // The broker fills the first close once the desk has heard of it.
      for (int i = 0; i < data_.orders.GetCount() && !seen.filling; ++i) {
        const CKivoOrderField &o = data_.orders.GetData()[i];
        if (o.LimitPrice == 68800 && o.OrderStatus[1] != '0')
          seen.filling = link_.Broker().FillOrder(atoi(o.OrderRef), 1);
      }
      seen.secondSent = OrderLines().size() == linesBefore + 2;
      seen.fillHeard = data_.trades.GetCount() > tradesBefore;
      if (seen.secondSent && seen.fillHeard) box->buttons().front()->click();
    });
    watch.start();
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
      if (QMessageBox *box = shownBox())
        box->buttons().front()->click();
      else
        PostMessageA(host_.window, kDone, 0, 0);
    });
    guard.start(testing_support::kEventWaitMs);
    RunTheProgramsLoop(68790, done, [&](UINT message, WPARAM wParam) {
      if (message == kDone) done = true;
      if (message == kQuoteMessage && handlerBox && wParam == 68790)
        MessageBoxA(nullptr, "交易服务器连接已中断。", "提示", MB_OK);
    });
    watch.stop();
    guard.stop();
    EXPECT_TRUE(seen.secondSent);
    EXPECT_TRUE(seen.fillHeard);
    EXPECT_EQ(seen.boxes.size(), 1u);
    std::filesystem::remove_all(box_.Path("user/880001/firing.jnl.new"));
    taken_ = trace_.Messages().size();
    ASSERT_TRUE(Refresh());
    Quote(69000);
  }
}

// The journal's box as the program brings it up: posted by the first
// stop's failure, shown by the PeekMessage of the program's loop, while
// the plug-in's returns to that close wait in the queue (the machine was
// slow: they came before the loop looked again, and the look took their
// wake-up). Two prices through a second stop then come from another thread,
// as the quote connection's do: the second close goes within a second of
// the platform clock, the box still up, and once. The box is answered by
// the test once it saw the close, or after that second.
TEST_F(FiringSendsSimTest, TwoPricesThroughAStopSendItsCloseUnderTheJournalsBox) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_TRUE(Until([] { return true; }));
  for (double stop : {68800.0, 68700.0}) ASSERT_TRUE(Held().AddStop(data_.positions, 1, stop, 0, 0, 0, false, 0));
  SaveStopOrders(data_, nullptr, false);
  std::filesystem::create_directories(box_.Path("user/880001/firing.jnl.new/x"));
  const size_t linesBefore = OrderLines().size();

  std::vector<QMessageBox *> boxes;
  bool pricesCame = false, secondSent = false, over = false;
  uint64_t movedMs = 0;
  int turnsWithoutBox = 0;
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QMessageBox *box = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
      if (auto *shown = qobject_cast<QMessageBox *>(widget); shown && shown->isVisible()) box = shown;
    if (!box) {
      // No box at all ends the loop too.
      if (boxes.empty() && ++turnsWithoutBox < 200) return;
      over = true;
      PostMessageA(host_.window, WM_NULL, 0, 0);
      return;
    }
    if (std::find(boxes.begin(), boxes.end(), box) == boxes.end()) boxes.push_back(box);
    if (!pricesCame) {
      std::thread([this] {
        PostMessageA(host_.window, kQuoteMessage, 68690, 0);
        PostMessageA(host_.window, kQuoteMessage, 68680, 0);
      }).join();
      pricesCame = true;
      return;
    }
    secondSent = OrderLines().size() >= linesBefore + 2;
    if (!secondSent && movedMs < 1000) {
      clock_.Step(50);  // the plug-in's threads wait on the platform clock
      movedMs += 50;
      testing_support::WaitForOtherThreadsToBlock();
      return;
    }
    box->buttons().front()->click();
  });
  watch.start();
  RunTheProgramsLoop(68790, over, [](UINT message, WPARAM) {
    if (message == kQuoteMessage) testing_support::WaitForOtherThreadsToBlock();
  });
  watch.stop();
  EXPECT_TRUE(pricesCame);
  EXPECT_TRUE(secondSent);
  EXPECT_EQ(boxes.size(), 1u);
  ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0; }));
  const auto lines = OrderLines();
  ASSERT_EQ(lines.size(), linesBefore + 2);
  EXPECT_EQ(lines[linesBefore][0], "cu2402");
  EXPECT_EQ(lines[linesBefore + 1][0], "cu2402");
  std::filesystem::remove_all(box_.Path("user/880001/firing.jnl.new"));
}

// A 2-lot stop's close call is cut short by a crash: the journal marked
// the call, the broker held it. The login after the crash asks the order
// list 27 s after the mark, when the broker holds only the trader's close
// of the call's shape, put in by hand a second after the mark; the call's
// own order comes at 30 s. That list decides nothing: the check list names
// the call waiting, and nothing is taken, cancelled or sent. The trading
// timer asks the lists again once the call's seconds (with the allowance
// of a clock not learnt) have passed, not before, and they make it a doubt
// naming both. The broker took no cancel and no third close. An order list
// the timer asked that fails on its way (the parameter: how many times)
// decides nothing and brings no box: the task page says so, and the timer
// asks again until one comes.
class CutCallSimTest : public FiringSendsSimTest, public testing::WithParamInterface<int> {};

TEST_P(CutCallSimTest, ACutCallWaitsForTheListsAskedAfterItsSeconds) {
  const int listFailures = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_TRUE(Held().AddStop(data_.positions, 2, 68800, 0, 0, 0, false, 0));
  SaveStopOrders(data_, nullptr, false);
  // The stop fires; the runner marks its order call and the program ends
  // inside it.
  automation_->hooks.startOrderScripts = [] {};
  automation_->hooks.runOrderScripts = [] {};
  Quote(68790);
  ASSERT_EQ(data_.tasks.GetCount(), 1);
  const OrderScript task = data_.tasks.GetData()[0];
  ASSERT_TRUE(automation_->journal.OnTaskChange(task, TTaskChange::Sending, 68800));
  const DWORD marked = GetTickCount();
  EndProgram();
  char shape[160];
  snprintf(shape, sizeof shape, "order 880001 cu2402 direction=%c offset=%c hedge=0 volume=2 price=68800",
           task.Direction, task.OffsetFlag);
  clock_.Step(1000);
  ASSERT_TRUE(link_.Broker().LoadScript(shape));
  // The program comes back on the check list and asks the lists at 27 s.
  clock_.Step(26000);
  Automate();
  desk_.automationArmed = false;
  desk_.pageState = kPageCheckList;
  ASSERT_TRUE(Refresh());
  TFiringJournal &journal = automation_->journal;
  ASSERT_EQ(journal.CutCallsWaiting().size(), 1u);
  EXPECT_TRUE(journal.Doubts().empty());
  EXPECT_TRUE(dispatch_->hooks.undecidedStops());
  automation_->checkList.Fill();
  ASSERT_FALSE(automation_->checkList.rows.empty());
  EXPECT_EQ(automation_->checkList.rows[0].key.kind, kCheckCutCallWaiting);
  EXPECT_EQ(data_.tasks.GetCount(), 0);
  EXPECT_EQ(Held().StopCount(), 0);
  // The broker puts the call's own order in at 30 s.
  clock_.Step(3000);
  ASSERT_TRUE(link_.Broker().LoadScript(shape));
  // The trading timer's seconds.
  for (int i = 1; i <= listFailures; ++i) link_.Broker().FailRequest(i, sim::kErrLinkFailed);
  boxes_.Clear();
  dispatch_->taskQueue.progress.clear();
  const uint32_t asked = data_.orderListsAsked;
  while (data_.orderListsAsked == asked && GetTickCount() - marked < 70000) {
    clock_.Step(1000);
    dispatch_->ListsTimer();
  }
  const DWORD after = GetTickCount() - marked;
  EXPECT_GE(after, 60000u);
  EXPECT_LE(after, 63000u);
  ASSERT_TRUE(Until([&] { return dispatch_->refreshTag == 0; }));
  if (listFailures > 0) {
    EXPECT_EQ(journal.CutCallsWaiting().size(), 1u);
    EXPECT_TRUE(journal.Doubts().empty());
    EXPECT_EQ(Occurrences("警告: 查询委托未能完成"), 1u) << Progress();
    // Asked again, no sooner than the trader may ask them, until they come.
    ASSERT_TRUE(TimerUntil([&] { return journal.CutCallsWaiting().empty(); }, 120));
    EXPECT_EQ(data_.orderListsAsked, asked + uint32_t(listFailures) + 1);
    EXPECT_EQ(Occurrences("警告: 查询委托未能完成"), size_t(listFailures)) << Progress();
  }
  ASSERT_TRUE(Until([&] { return dispatch_->refreshTag == 0 && data_.positions.GetCount() > 0; }));
  EXPECT_EQ(boxes_.Count(), 0u);
  EXPECT_TRUE(journal.CutCallsWaiting().empty());
  ASSERT_EQ(journal.Doubts().size(), 1u);
  EXPECT_EQ(journal.Doubts()[0].orders.size(), 2u);
  EXPECT_EQ(automation_->checkList.UndecidedDoubtRow(), 0);
  EXPECT_EQ(data_.tasks.GetCount(), 0);
  EXPECT_EQ(BrokerLines("||6022||"), 0u);
  EXPECT_EQ(Resting(), 2);
}

INSTANTIATE_TEST_SUITE_P(ListFailures, CutCallSimTest, testing::Values(0, 1, 2));

// A 1-lot stop's close is sent and rests at the broker, chased (its
// time-out far off); the program ends and the journal's record is torn as
// a torn write leaves it: its second half zeros (the close's reference,
// volume and price gone), its kind and its state "sent" kept. The next
// login's lists hold the close: the record is a doubt naming it, no stop is
// armed beside it, and the trader's choice does what it says: the resting
// close taken for it sends nothing, the stop's own close goes once,
// deleting sends nothing; a price through the stop after "确认" sends
// nothing more. The control: the torn state says the close was never sent:
// the stop is listed as the record had it and armed on "确认", and the price
// through it sends its close.
enum class TornChoice { Follow, SendOwn, Delete, NotSent };
class TornRecordSimTest : public FiringSendsSimTest, public testing::WithParamInterface<TornChoice> {};

TEST_P(TornRecordSimTest, ATornRecordWhoseCloseIsOutIsADoubtNotAStopArmedBesideIt) {
  const TornChoice choice = GetParam();
  std::string close;
  ASSERT_NO_FATAL_FAILURE(FireToARestingClose(close));
  const std::string path = platform::ResolvePath(automation_->journal.Path().c_str());
  // The program ends; the record is torn.
  EndProgram();
  std::string bytes = FileBytes(path);
  ASSERT_EQ(bytes.size(), 8 + kJournalStride);
  ASSERT_EQ(uint8_t(bytes[8 + 5]), kIntentSent);
  std::fill(bytes.begin() + 8 + 128, bytes.begin() + 8 + kIntentRecordSize, '\0');
  if (choice == TornChoice::NotSent) bytes[8 + 5] = char(kIntentOpen);
  Reseal(bytes);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

  // The login after it, on the check list.
  Automate();
  desk_.automationArmed = false;
  desk_.pageState = kPageCheckList;
  dispatch_->lastQueryTick = 0;
  ASSERT_TRUE(Refresh());
  Quote(69000);
  TFiringJournal &journal = automation_->journal;
  TAutomationCheckList &list = automation_->checkList;
  list.Fill();
  ASSERT_EQ(list.rows.size(), 1u);
  if (choice == TornChoice::NotSent) {
    EXPECT_TRUE(journal.Doubts().empty());
    EXPECT_EQ(list.rows[0].key.kind, kCheckDamagedStop);
  } else {
    ASSERT_EQ(list.UndecidedDoubtRow(), 0);
    EXPECT_EQ(list.rows[0].cells[kCheckColumnContract], "cu2402");
    EXPECT_EQ(list.rows[0].cells[kCheckColumnVolume], "1");
    EXPECT_EQ(list.rows[0].cells[kCheckColumnCondition].rfind("自动下单记录损坏，委托" + close + "可能是它的平仓单", 0), 0u)
        << list.rows[0].cells[kCheckColumnCondition];
    EXPECT_EQ(list.RowOrders(0), std::vector<std::string>{close});
    if (choice == TornChoice::Follow) EXPECT_TRUE(list.FollowRowOrder(0, close));
    if (choice == TornChoice::SendOwn) EXPECT_TRUE(list.SendRowOwnOrder(0));
    if (choice == TornChoice::Delete) EXPECT_TRUE(list.DeleteRow(0));
    EXPECT_TRUE(journal.Doubts().empty());
    EXPECT_TRUE(journal.DamagedStops().empty());
  }
  const int sent = choice == TornChoice::SendOwn ? 1 : 0;
  ASSERT_TRUE(Until([&] { return Resting() == 1 + sent; }));
  // The trader's choice names the close: followed by the stop's task.
  if (choice == TornChoice::Follow) {
    ASSERT_EQ(data_.tasks.GetCount(), 1);
    EXPECT_EQ(data_.tasks.GetData()[0].OrderRef, close);
  }
  dispatch_->XPButton50Click();
  EXPECT_EQ(Held().StopCount(), choice == TornChoice::NotSent ? 1 : 0);
  Quote(68790);
  const int afterPrice = choice == TornChoice::NotSent ? 2 : 1 + sent;
  ASSERT_TRUE(Until([&] { return Resting() == afterPrice; }));
  Quote(69000);
  Quote(68790);
  dispatch_->lastQueryTick = 0;
  ASSERT_TRUE(Refresh());
  EXPECT_EQ(Resting(), afterPrice);
  EXPECT_EQ(BrokerLines("||6022||"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Choices, TornRecordSimTest,
                         testing::Values(TornChoice::Follow, TornChoice::SendOwn, TornChoice::Delete,
                                         TornChoice::NotSent));

// A torn record of any shape. A 2-lot stop at 68800 fires and its close
// rests at the broker (or its call is lost before the broker, or taken and
// put in 20 s later); while the program is down the close fills,
// part-fills or is cancelled unheard, and the journal's record is torn:
// one field or several as a torn write or a damaged disk leaves them (the
// kind byte or the position's key too: the rest of the record still names
// the stop and its close's position). The next login puts the record to
// the trader on the check list with what it still knows (the side, the
// stop's price) and the close the broker has, named or offered (also where
// a changed digit leaves a sound-looking reference naming an order the day's
// lists never had: the close it names unknown, the stop is not armed again
// beside the closes of its side); a record
// whose close call may have been under way (sending, or a state no make
// writes) that names no close of the list offers the close of its shape
// resting already, and arms nothing until the lists asked after the
// call's seconds, so that a close put in within them is offered too; then the trader takes what is offered (or "确认" a row that offers nothing), has the stop's own
// close sent, or deletes it, and prices go through the stop twice. Every
// row: never more armed than the stop held less what its closes closed or
// may close, the armed volume what the row showed, never a second close
// for the firing but the one the trader had sent. A row a sound write
// could make (a lost call's record without its reference or day, or with
// both volumes alike) reads as no damage: it is judged as any cut call,
// and by money the same.
enum TornField : unsigned {
  kTornReference = 1,
  kTornCloseVolume = 2,
  kTornMark = 4,
  kTornFired = 8,
  kTornDay = 16,
  kTornEarlierDay = 32,
  kTornState = 64,
  kTornTail = 128,
  kTornKind = 256,
  kTornPositionKey = 512,
  kTornFiredToOne = 1024,  // a likely number, less than fired
  kTornCloseToOne = 2048,
  kTornReferenceDigit = 4096,  // a digit changed: it names an order the broker never had
  kTornDayBytes = 8192,        // noise in the day's middle bytes: no date
  kTornMarkDay = 16384,
};
enum class TornClose { Absent, Resting, PartFilled, Filled, Cancelled, CancelledPartFilled, Late };
enum class TornPick { Take, SendOwn, Delete };
struct TornShape {
  const char *name;
  unsigned fields;
};
const TornShape kTornShapes[] = {
    {"reference", kTornReference},
    {"close volume", kTornCloseVolume},
    {"mark", kTornMark},
    {"fired volume", kTornFired},
    {"fired volume and reference", kTornFired | kTornReference},
    {"day and reference", kTornDay | kTornReference},
    {"day, mark and reference", kTornDay | kTornMark | kTornReference},
    {"an earlier day, fired volume and reference", kTornEarlierDay | kTornFired | kTornReference},
    {"state", kTornState},
    {"state and reference", kTornState | kTornReference},
    {"tail", kTornTail},
    {"tail and fired volume", kTornTail | kTornFired},
    {"kind", kTornKind},
    {"position key", kTornPositionKey},
    {"position key and state", kTornPositionKey | kTornState},
    {"fired volume to 1 and reference", kTornFiredToOne | kTornReference},
    {"both volumes to 1 and reference", kTornFiredToOne | kTornCloseToOne | kTornReference},
    {"a digit of the reference", kTornReferenceDigit},
    {"the day's bytes", kTornDayBytes},
    {"the day's bytes and the mark's day", kTornDayBytes | kTornMarkDay},
};
void PrintTo(const TornShape &shape, std::ostream *out) { *out << shape.name; }
class TornShapeSimTest : public FiringSendsSimTest,
                         public testing::WithParamInterface<std::tuple<TornShape, TornClose, TornPick>> {};

TEST_P(TornShapeSimTest, ATornRecordNeverArmsOrSendsMoreThanItsStopHeld) {
  const auto [shape, at, pick] = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  data_.options.StopLPrice = 0;
  data_.options.TimeOutS = 600;
  ASSERT_TRUE(Held().AddStop(data_.positions, 2, 68800, 0, 0, 0, false, 0));
  SaveStopOrders(data_, nullptr, false);
  sim::SimBroker &broker = link_.Broker();
  std::string close;
  const bool sending = at == TornClose::Absent || at == TornClose::Late;
  if (sending) {
    if (at == TornClose::Absent)
      broker.FailRequest(1, sim::kErrLinkFailed);
    else
      ASSERT_TRUE(broker.LoadScript("late 1 -5 20"));
    Quote(68790);
    ASSERT_EQ(Held().StopCount(), 0);
  } else {
    Quote(68790);
    ASSERT_TRUE(Until([&] {
      return Resting() == 1 && data_.tasks.GetCount() == 1 && data_.tasks.GetData()[0].OrderRef[0];
    }));
    close = data_.tasks.GetData()[0].OrderRef;
  }
  const std::string path = platform::ResolvePath(automation_->journal.Path().c_str());
  // The program ends; the broker goes on unheard.
  EndProgram();
  if (at == TornClose::PartFilled || at == TornClose::CancelledPartFilled)
    ASSERT_TRUE(broker.FillOrder(atoi(close.c_str()), 1));
  if (at == TornClose::Filled) ASSERT_TRUE(broker.FillOrder(atoi(close.c_str()), 2));
  if (at == TornClose::Cancelled || at == TornClose::CancelledPartFilled) {
    ASSERT_EQ(TradePlugin.OrderAction(dispatch_->book.OrderByRef(close.c_str()), 0), 0);
    ASSERT_TRUE(Unheard([&] { return Resting() == 0; }));
  }
  ASSERT_TRUE(Unheard([] { return true; }));
  const size_t ordersBefore = BrokerLines("||6021||");

  // The record torn.
  std::string bytes = FileBytes(path);
  ASSERT_EQ(bytes.size(), 8 + kJournalStride);
  unsigned char *record = reinterpret_cast<unsigned char *>(bytes.data() + 8);
  const FiringIntent written = GetIntentRecord(record);
  ASSERT_EQ(written.state, sending ? kIntentSending : kIntentSent);
  ASSERT_EQ(written.volume, 2);
  ASSERT_EQ(written.tradeDate, 20240115);
  auto put32 = [&](size_t offset, int32_t value) { memcpy(record + offset, &value, sizeof value); };
  if (shape.fields & kTornReference) memset(record + 156, 0, 16);
  if (shape.fields & kTornReferenceDigit) record[156] = '9';
  if (shape.fields & kTornCloseVolume) put32(140, 0);
  if (shape.fields & kTornMark) {
    record[243] = 2;           // stamped, with the broker's clock
    put32(220, 0x40000000);    // its offset
    put32(232, -7);            // its time
    put32(252, 0);             // its day
  }
  if (shape.fields & kTornFired) put32(120, 0);
  if (shape.fields & kTornFiredToOne) put32(120, 1);
  if (shape.fields & kTornCloseToOne) put32(140, 1);
  if (shape.fields & kTornDay) put32(124, 0);
  if (shape.fields & kTornDayBytes) record[125] = 0xA5, record[126] = 0x5A;
  if (shape.fields & kTornMarkDay) put32(252, 0);
  if (shape.fields & kTornEarlierDay) {
    put32(124, 20240112);
    put32(252, 20240112);
  }
  if (shape.fields & kTornState) record[5] = 0xEE;
  if (shape.fields & kTornTail) memset(record + 128, 0, kIntentRecordSize - 128);
  if (shape.fields & kTornKind) record[4] = 0xEE;
  if (shape.fields & kTornPositionKey) memset(record + 6, 0, 10);
  Reseal(bytes);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

  // The login after it, on the check list.
  Automate();
  desk_.automationArmed = false;
  desk_.pageState = kPageCheckList;
  dispatch_->lastQueryTick = 0;
  ASSERT_TRUE(Refresh());
  Quote(69000);
  TFiringJournal &journal = automation_->journal;
  TAutomationCheckList &list = automation_->checkList;
  // A call lost names no order, and its day is the mark's too: torn there
  // alone, or with both volumes alike, it is a record a make writes, judged
  // as any cut call by the lists asked after its seconds and by money like
  // the rest. A day that is no date is the mark's: with the mark's day
  // whole, the record is sound.
  const unsigned sound =
      shape.fields & ~unsigned(kTornReference | kTornReferenceDigit | kTornDay | kTornEarlierDay | kTornDayBytes);
  const bool damaged = sending ? !(sound == 0 || sound == (kTornFiredToOne | kTornCloseToOne))
                               : shape.fields != kTornDayBytes;
  // The row the trader decides on (none: -1), the orders it offers.
  int row = 0;
  std::vector<std::string> offered;
  int32_t shown = 0;
  if (!damaged) {
    EXPECT_TRUE(journal.DamagedStops().empty());
    ASSERT_TRUE(TimerUntil([&] { return journal.CutCallsWaiting().empty() && dispatch_->refreshTag == 0; }));
    // A close the lists had sent has its answer.
    ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0 || data_.tasks.GetData()[0].OrderRef[0]; }));
    list.Fill();
    row = list.UndecidedDoubtRow();
    if (row >= 0) offered = list.RowOrders(row);
  } else {
    ASSERT_EQ(journal.DamagedStops().size(), 1u);
    const bool earlier = (shape.fields & kTornEarlierDay) != 0;
    const bool named = !close.empty() && (shape.fields & (kTornReference | kTornReferenceDigit | kTornTail)) == 0;
    const bool waits = !earlier && !named && (sending || (shape.fields & kTornState));
    EXPECT_EQ(!journal.CutCallsWaiting().empty(), waits);
    if (waits) {
      list.Fill();
      ASSERT_EQ(list.rows.size(), 1u);
      // A close of its shape resting already is offered while the call's
      // seconds run; else the lists asked after them are awaited.
      if (at == TornClose::Resting || at == TornClose::PartFilled) {
        EXPECT_EQ(list.RowOrders(0), std::vector<std::string>{close});
      } else {
        EXPECT_NE(list.rows[0].cells[kCheckColumnCondition].find("平仓单待查询委托后确定"), std::string::npos)
            << list.rows[0].cells[kCheckColumnCondition];
        EXPECT_EQ(list.rows[0].cells[kCheckColumnVolume], "0");
        EXPECT_TRUE(list.RowOrders(0).empty());
      }
      ASSERT_TRUE(TimerUntil([&] { return journal.CutCallsWaiting().empty() && dispatch_->refreshTag == 0; }));
    }
    // The broker has put the call's order in.
    if (at == TornClose::Late) ASSERT_TRUE(TimerUntil([&] { return Resting() == 1 && dispatch_->refreshTag == 0; }));
    list.Fill();
    ASSERT_EQ(list.rows.size(), 1u);
    const TCheckListRow &shownRow = list.rows[0];
    const std::string said = shownRow.cells[kCheckColumnCondition];
    // The trader told: what the record still knows, and its close.
    EXPECT_EQ(said.rfind("自动下单记录损坏", 0), 0u) << said;
    EXPECT_NE(said.find("多头"), std::string::npos) << said;
    EXPECT_NE(said.find("止损: 68800"), std::string::npos) << said;
    offered = list.RowOrders(0);
    EXPECT_EQ(!offered.empty(), list.UndecidedDoubtRow() == 0);
    if (earlier) {
      // Today's orders are not an earlier day's: its close may have filled.
      EXPECT_TRUE(offered.empty());
      EXPECT_NE(said.find("20240112日平仓单可能已成交"), std::string::npos) << said;
      EXPECT_EQ(shownRow.cells[kCheckColumnVolume], "0");
    } else if (at == TornClose::Late) {
      // The close put in within the call's seconds.
      EXPECT_EQ(offered.size(), 1u) << said;
    } else if (!close.empty()) {
      EXPECT_TRUE(std::find(offered.begin(), offered.end(), close) != offered.end() ||
                  said.find("委托" + close) != std::string::npos)
          << said;
    } else {
      EXPECT_TRUE(offered.empty()) << said;
    }
    shown = atoi(shownRow.cells[kCheckColumnVolume].c_str());
    EXPECT_LE(shown, 2);
  }
  const bool doubt = !offered.empty();
  const size_t ordersDecided = BrokerLines("||6021||");

  const int32_t committedBefore = Committed();
  bool ownSent = false;
  const bool deleted = pick == TornPick::Delete && row >= 0;
  switch (pick) {
    case TornPick::Take:
      if (doubt) EXPECT_TRUE(list.FollowRowOrder(row, offered.front()));
      break;
    case TornPick::SendOwn:
      if (row >= 0) EXPECT_EQ(list.SendRowOwnOrder(row), doubt);
      ownSent = doubt;
      break;
    case TornPick::Delete:
      if (row >= 0) EXPECT_TRUE(list.DeleteRow(row));
      break;
  }
  EXPECT_TRUE(journal.Doubts().empty());
  ASSERT_TRUE(Until([&] { return BrokerLines("||6021||") == ordersDecided + (ownSent ? 1 : 0); }));
  dispatch_->XPButton50Click();
  ASSERT_NE(desk_.pageState, kPageCheckList);
  EXPECT_TRUE(journal.DamagedStops().empty());
  // Armed: what the row showed, no more than the stop held less what its
  // closes closed or may close.
  const int32_t armed = Armed();
  if (!doubt && damaged) EXPECT_EQ(armed, deleted ? 0 : shown);
  if (!ownSent) EXPECT_LE(armed + committedBefore, 2);
  // Prices through the stop, twice, then the lists asked again.
  Quote(68790);
  Quote(69000);
  Quote(68790);
  dispatch_->lastQueryTick = 0;
  ASSERT_TRUE(Refresh());
  const size_t sent = BrokerLines("||6021||") - ordersBefore;
  EXPECT_LE(sent, 1u);
  if (deleted) EXPECT_EQ(sent, 0u);
  if (ownSent)
    EXPECT_LE(Committed(), committedBefore + 2);
  else
    EXPECT_LE(Committed(), 2);
  EXPECT_EQ(BrokerLines("||6022||"), at == TornClose::Cancelled || at == TornClose::CancelledPartFilled ? 1u : 0u);
}

// A torn record whose close call may be under way, its mark torn with the
// rest of its tail: the trader confirms the login's check list while it
// waits the call's seconds. Nothing is armed for it meanwhile, nor sent
// with the price through the stop. Once the lists asked after the seconds
// come: the close the broker put in within them brings the check list up
// as a doubt offering it (with the day's other closes of its side); with
// none (the call never reached the broker)
// the stop the trader kept is armed, and the price through it sends one
// close.
TEST_F(FiringSendsSimTest, ATornRecordConfirmedWhileItsCallMayBeUnderWayIsDecidedByTheListsAfterIt) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  data_.options.StopLPrice = 0;
  data_.options.TimeOutS = 600;
  sim::SimBroker &broker = link_.Broker();
  for (const bool late : {false, true}) {
    SCOPED_TRACE(late ? "put in within its seconds" : "never had");
    ASSERT_TRUE(broker.LoadScript("autofill off"));
    int shown = 0;
    ASSERT_TRUE(Held().AddStop(data_.positions, 2, 68800, 0, 0, 0, false, 0));
    SaveStopOrders(data_, nullptr, false);
    ASSERT_NO_FATAL_FAILURE(CutNextCall(late, 20));
    Quote(68790);
    ASSERT_EQ(Held().StopCount(), 0);
    // The program ends; its record's tail is torn.
    ASSERT_NO_FATAL_FAILURE(EndTearingTheCallsTail());
    const size_t ordersBefore = BrokerLines("||6021||");

    // The login after it: the trader confirms while the record waits.
    Automate();
    automation_->hooks.showCheckList = [&] { ++shown; };
    TFiringJournal &journal = automation_->journal;
    desk_.automationArmed = false;
    desk_.pageState = kPageCheckList;
    dispatch_->lastQueryTick = 0;
    ASSERT_TRUE(Refresh());
    ASSERT_EQ(journal.DamagedStops().size(), 1u);
    ASSERT_FALSE(journal.CutCallsWaiting().empty());
    dispatch_->XPButton50Click();
    EXPECT_EQ(Held().StopCount(), 0);
    Quote(69000);
    Quote(68790);
    EXPECT_EQ(BrokerLines("||6021||"), ordersBefore);
    ASSERT_TRUE(TimerUntil([&] { return journal.CutCallsWaiting().empty() && dispatch_->refreshTag == 0; }));
    if (late) {
      EXPECT_EQ(shown, 1);
      ASSERT_EQ(journal.Doubts().size(), 1u);
      // Among the closes of the day it offers, the one resting now.
      const std::vector<std::string> &offered = journal.Doubts()[0].orders;
      EXPECT_TRUE(std::any_of(offered.begin(), offered.end(), [&](const std::string &reference) {
        const CKivoOrderField *o = dispatch_->book.OrderByRef(reference.c_str());
        return o && o->OrderStatus[1] != '0' && o->OrderStatus[1] != '5';
      }));
      EXPECT_EQ(Held().StopCount(), 0);
    } else {
      EXPECT_EQ(shown, 0);
      EXPECT_TRUE(journal.DamagedStops().empty());
      ASSERT_EQ(Held().StopCount(), 1);
      EXPECT_EQ(Held().Stops->First->Volume, 2);
    }
    // The price through the stop: the doubt sends nothing, the stop armed
    // again its one close.
    Quote(69000);
    Quote(68790);
    const size_t sent = ordersBefore + (late ? 0u : 1u);
    ASSERT_TRUE(Until([&] { return BrokerLines("||6021||") == sent && Resting() == 1; }));
    dispatch_->lastQueryTick = 0;
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(BrokerLines("||6021||"), sent);
    // The next case starts afresh.
    if (late) journal.DropDoubt(journal.Doubts()[0].number);
    data_.tasks.RemoveAll();
    ASSERT_TRUE(broker.LoadScript("autofill on"));
    ASSERT_TRUE(broker.LoadScript("price cu2402 69000"));
    ASSERT_TRUE(Until([&] { return Resting() == 0; }));
    ASSERT_TRUE(Refresh());
    dispatch_->taskQueue.progress.clear();
  }
}

// A torn record's mark says nothing: each close of its side that day may be
// its call, and what those closed or may close is not armed again. A close
// of more lots than the stop held is no call of its: placed elsewhere as
// the stop fired (not heard before it), part-filled and resting, it
// neither holds back the row's lots nor is offered as its close (a close
// of the stop's lots is offered: the control).
class TornBiggerCloseSimTest : public FiringSendsSimTest, public testing::WithParamInterface<int> {};

TEST_P(TornBiggerCloseSimTest, ATornRecordTakesNoCloseBiggerThanItsStopForItsCall) {
  const int elsewhere = GetParam();
  const bool bigger = elsewhere > 2;
  {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    data_.options.StopLPrice = 0;
    data_.options.TimeOutS = 600;
    sim::SimBroker &broker = link_.Broker();
    const std::string placed = "order 880001 cu2402 direction=1 offset=1 hedge=0 volume=" +
                               std::to_string(elsewhere) + " price=70000 traded=1";
    ASSERT_TRUE(Held().AddStop(data_.positions, 2, 68800, 0, 0, 0, false, 0));
    SaveStopOrders(data_, nullptr, false);
    ASSERT_NO_FATAL_FAILURE(CutNextCall(false, 20));
    Quote(68790);
    ASSERT_EQ(Held().StopCount(), 0);
    ASSERT_TRUE(broker.LoadScript(placed));
    // The program ends; its record's tail is torn.
    ASSERT_NO_FATAL_FAILURE(EndTearingTheCallsTail());
    const size_t ordersBefore = BrokerLines("||6021||");

    // The login after it, its lists asked after the call's seconds.
    Automate();
    TFiringJournal &journal = automation_->journal;
    TAutomationCheckList &list = automation_->checkList;
    desk_.automationArmed = false;
    desk_.pageState = kPageCheckList;
    dispatch_->lastQueryTick = 0;
    ASSERT_TRUE(Refresh());
    ASSERT_EQ(journal.DamagedStops().size(), 1u);
    ASSERT_TRUE(TimerUntil([&] { return journal.CutCallsWaiting().empty() && dispatch_->refreshTag == 0; }));
    list.Fill();
    ASSERT_EQ(list.rows.size(), 1u);
    if (!bigger) {
      EXPECT_EQ(list.RowOrders(0).size(), 1u);
      EXPECT_EQ(list.UndecidedDoubtRow(), 0);
      return;
    }
    EXPECT_TRUE(list.RowOrders(0).empty());
    EXPECT_EQ(list.rows[0].cells[kCheckColumnVolume], "2");
    dispatch_->XPButton50Click();
    ASSERT_NE(desk_.pageState, kPageCheckList);
    EXPECT_EQ(Armed(), 2);
    Quote(69000);
    Quote(68790);
    ASSERT_TRUE(Until([&] { return BrokerLines("||6021||") == ordersBefore + 1 && Resting() == 2; }));
  }
}

INSTANTIATE_TEST_SUITE_P(ClosesElsewhere, TornBiggerCloseSimTest, testing::Values(3, 2),
                         [](const testing::TestParamInfo<int> &info) {
                           return "lots" + std::to_string(info.param);
                         });

std::string TornCaseName(const testing::TestParamInfo<std::tuple<TornShape, TornClose, TornPick>> &info) {
  std::string name = std::get<0>(info.param).name;
  for (char &c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  static const char *const closes[] = {"Absent",    "Resting",   "PartFilled", "Filled",
                                       "Cancelled", "CancelledPartFilled", "Late"};
  static const char *const picks[] = {"Take", "SendOwn", "Delete"};
  return name + "_" + closes[int(std::get<1>(info.param))] + "_" + picks[int(std::get<2>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Shapes, TornShapeSimTest,
                         testing::Combine(testing::ValuesIn(kTornShapes),
                                          testing::Values(TornClose::Absent, TornClose::Resting, TornClose::PartFilled,
                                                          TornClose::Filled, TornClose::Cancelled,
                                                          TornClose::CancelledPartFilled, TornClose::Late),
                                          testing::Values(TornPick::Take, TornPick::SendOwn, TornPick::Delete)),
                         TornCaseName);

// A 2-lot stop's close is chased: 1 lot of it trades and the chase's
// cancel takes the rest. The program ends as the rest is to go again (its
// record "to be sent", with the first call's mark), or once the rest rests
// at the broker as a second order. The record's fired volume is torn (and,
// with the rest to go, its day set earlier): its row says a call went, and
// "确认" arms no more than what the chase's orders left of the stop; the
// price through it then closes that. The control: the record sound, the
// rest sent or followed at the login's end. Either way the stop's 2 lots
// are closed once.
struct ChaseCase {
  const char *name;
  bool resent;  // the rest rests at the broker, else it is still to go
  bool torn;
};
void PrintTo(const ChaseCase &c, std::ostream *out) { *out << c.name; }
class TornChaseSimTest : public FiringSendsSimTest, public testing::WithParamInterface<ChaseCase> {};

TEST_P(TornChaseSimTest, ATornRecordArmsNoLotItsChaseClosed) {
  const ChaseCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  data_.options.StopLPrice = 0;
  data_.options.TimeOutS = 5;
  data_.options.ReInputOrderS = 1;
  ASSERT_TRUE(Held().AddStop(data_.positions, 2, 68800, 0, 0, 0, false, 0));
  SaveStopOrders(data_, nullptr, false);
  Quote(68790);
  ASSERT_TRUE(Until([&] {
    return Resting() == 1 && data_.tasks.GetCount() == 1 && data_.tasks.GetData()[0].OrderRef[0];
  }));
  const std::string first = data_.tasks.GetData()[0].OrderRef;
  ASSERT_TRUE(link_.Broker().FillOrder(atoi(first.c_str()), 1));
  ASSERT_TRUE(Until([&] {
    const CKivoOrderField *o = dispatch_->book.OrderByRef(first.c_str());
    return o && o->VolumeTraded == 1;
  }));
  const std::string path = platform::ResolvePath(automation_->journal.Path().c_str());
  if (c.resent) {
    clock_.Step(6000);
    dispatch_->taskQueue.CheckTaskTimeouts();
    ASSERT_TRUE(Until([&] {
      return Resting() == 1 && data_.tasks.GetCount() == 1 && data_.tasks.GetData()[0].OrderRef[0] &&
             first != data_.tasks.GetData()[0].OrderRef;
    }));
    EndProgram();
  } else {
    // The chase's cancel goes through as the program ends.
    clock_.Step(6000);
    dispatch_->taskQueue.CheckTaskTimeouts();
    EndProgram();
    ASSERT_TRUE(Unheard([&] { return Resting() == 0; }));
  }
  ASSERT_TRUE(Unheard([] { return true; }));
  ASSERT_NO_FATAL_FAILURE(TearRecord(path, [&](unsigned char *record) {
    if (!c.resent) {
      // As the chase wrote it on its cancel's return: the rest of 1 lot to
      // go, no order named, the first call's mark kept.
      ASSERT_EQ(record[5], kIntentCancelling);
      record[5] = kIntentOpen;
      memset(record + 156, 0, 16);
      Put32(record, 140, 1);
    }
    if (!c.torn) return;
    Put32(record, 120, 0);
    if (!c.resent) {
      Put32(record, 124, 20240112);
      Put32(record, 252, 20240112);
    }
  }));

  ASSERT_NO_FATAL_FAILURE(LogInAgain());
  TFiringJournal &journal = automation_->journal;
  ASSERT_EQ(journal.DamagedStops().size(), c.torn ? 1u : 0u);
  // The broker asked what closed on the record's day, as the login's end
  // asks it.
  if (!journal.DaysToAsk().empty()) {
    ASSERT_TRUE(dispatch_->hooks.askStopFates(true));
    dispatch_->fatesAsked = true;
    ASSERT_TRUE(Until([&] { return !dispatch_->fatesAsked; }));
    EXPECT_TRUE(journal.DaysToAsk().empty());
  }
  TAutomationCheckList &list = automation_->checkList;
  list.Fill();
  if (c.torn) {
    ASSERT_EQ(list.rows.size(), 1u);
    const std::string &said = list.rows[0].cells[kCheckColumnCondition];
    EXPECT_EQ(said.find("未发出"), std::string::npos) << said;
    EXPECT_EQ(list.rows[0].cells[kCheckColumnVolume], c.resent ? "0" : "1") << said;
  }
  dispatch_->XPButton50Click();
  EXPECT_EQ(Armed(), c.torn && !c.resent ? 1 : 0);
  Quote(69000);
  Quote(68790);
  Quote(69000);
  Quote(68790);
  ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0 || data_.tasks.GetData()[0].OrderRef[0]; }));
  dispatch_->lastQueryTick = 0;
  ASSERT_TRUE(Refresh());
  EXPECT_EQ(Committed(), 2);
  EXPECT_EQ(Resting(), 1);
}

INSTANTIATE_TEST_SUITE_P(Chases, TornChaseSimTest,
                         testing::Values(ChaseCase{"rest_to_go_torn", false, true},
                                         ChaseCase{"rest_resting_torn", true, true},
                                         ChaseCase{"rest_to_go_sound", false, false},
                                         ChaseCase{"rest_resting_sound", true, false}),
                         [](const testing::TestParamInfo<ChaseCase> &info) { return std::string(info.param.name); });

// A 2-lot stop fires while an older 1-lot close of the position rests (put
// in from elsewhere); the program ends and the stop's record is torn in its
// state and reference. Its close may be out: the check list offers the
// closes numbered above its mark, which holds: the stop's own, not the
// older one. Its mark's day torn too, the older close, heard before the
// stop fired, is still none of its call's; the control: the older close
// not heard before, every close of its side that may be it is offered.
struct TornMarkCase {
  const char *name;
  bool markTorn, heardBefore;
};
class TornMarkSimTest : public FiringSendsSimTest, public testing::WithParamInterface<TornMarkCase> {};

TEST_P(TornMarkSimTest, ATornRecordsIntactMarkOffersOnlyTheClosesAfterIt) {
  const TornMarkCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  data_.options.StopLPrice = 0;
  data_.options.TimeOutS = 600;
  ASSERT_TRUE(link_.Broker().LoadScript("order 880001 cu2402 direction=1 offset=1 hedge=0 volume=1 price=69500"));
  ASSERT_EQ(Resting(), 1);
  if (c.heardBefore) {
    dispatch_->lastQueryTick = 0;
    ASSERT_TRUE(Refresh());
    ASSERT_EQ(data_.orders.GetCount(), 1);
  }
  ASSERT_TRUE(Held().AddStop(data_.positions, 2, 68800, 0, 0, 0, false, 0));
  SaveStopOrders(data_, nullptr, false);
  Quote(68790);
  ASSERT_TRUE(Until([&] {
    return Resting() == 2 && data_.tasks.GetCount() == 1 && data_.tasks.GetData()[0].OrderRef[0];
  }));
  const std::string close = data_.tasks.GetData()[0].OrderRef;
  const std::string path = platform::ResolvePath(automation_->journal.Path().c_str());
  EndProgram();
  ASSERT_NO_FATAL_FAILURE(TearRecord(path, [&](unsigned char *record) {
    record[5] = 0xEE;
    memset(record + 156, 0, 16);
    if (c.markTorn) Put32(record, 252, 0);
  }));
  ASSERT_NO_FATAL_FAILURE(LogInAgain());
  TFiringJournal &journal = automation_->journal;
  ASSERT_TRUE(TimerUntil([&] { return journal.CutCallsWaiting().empty() && dispatch_->refreshTag == 0; }));
  std::string older;
  for (int32_t i = 0; i < data_.orders.GetCount(); ++i)
    if (data_.orders.GetData()[i].OrderRef != close) older = data_.orders.GetData()[i].OrderRef;
  ASSERT_FALSE(older.empty());
  ASSERT_EQ(journal.Doubts().size(), 1u);
  std::vector<std::string> offered = journal.Doubts()[0].orders;
  std::sort(offered.begin(), offered.end());
  std::vector<std::string> expected{close};
  if (c.markTorn && !c.heardBefore) expected.push_back(older);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(offered, expected);
}

INSTANTIATE_TEST_SUITE_P(Marks, TornMarkSimTest,
                         testing::Values(TornMarkCase{"its_mark_whole", false, true},
                                         TornMarkCase{"its_mark_torn", true, true},
                                         TornMarkCase{"its_mark_torn_the_older_close_unheard", true, false}),
                         [](const testing::TestParamInfo<TornMarkCase> &info) { return std::string(info.param.name); });

// A 1-lot stop's close call, or a condition order's, is taken by the
// broker and put in 20 s later, the call failing meanwhile; the program
// ends before the lists and the call's mark is torn where a sound write
// leaves no trace: its day to a number that is no date, or its order
// number above every order of the day. The login's lists asked after the
// call's seconds hold the call's order. A day that is no date tells none:
// the firing's is the call's, and the rest of the mark takes the order as
// a whole mark does. A mark number no sound write leaves bounds nothing:
// the check list offers that order, nothing is armed or sent beside it,
// and the trader taking it sends nothing. Either way prices through the
// trigger after "确认" send nothing. A condition order's record whose
// call names another side than its order's is damaged: its order is left
// as it is, neither sent again nor back in the list. So is one whose stamp
// byte no longer says the mark is stamped, 0 beside its day or a value no
// make writes (read as an earlier make's, the login's lists, asked before
// the broker put the order in, would judge the call never had and fire it
// again); the order comes after those lists, and a stop's record so torn
// offers it on the check list. The control: the mark whole, the rule takes
// the order for the call by itself.
struct CutMarkCase {
  const char *name;
  bool stop;
  bool dayTorn, numberTorn;
  bool sideTorn = false;
  int stamp = -1;  // the stamp byte as the tear left it (-1: whole)
};
void PrintTo(const CutMarkCase &c, std::ostream *out) { *out << c.name; }
class CutMarkSimTest : public FiringSendsSimTest, public testing::WithParamInterface<CutMarkCase> {};

TEST_P(CutMarkSimTest, ACutCallsTornMarkTakesNothingAndSendsNothingBesideItsOrder) {
  const CutMarkCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_NO_FATAL_FAILURE(AddStopOrCondition(c.stop));
  ASSERT_NO_FATAL_FAILURE(CutNextCall(true, 20));
  Quote(68790);
  ASSERT_EQ(Armed() + data_.conditions.GetCount(), 0);
  const std::string path = platform::ResolvePath(automation_->journal.Path().c_str());
  EndProgram();
  const bool stampTorn = c.stamp >= 0;
  if (!stampTorn) ASSERT_TRUE(Unheard([&] { return Resting() == 1; }));
  ASSERT_NO_FATAL_FAILURE(TearRecord(path, [&](unsigned char *record) {
    ASSERT_EQ(record[5], kIntentSending);
    if (c.dayTorn) Put32(record, 252, 24488236);
    if (c.numberTorn) record[251] = 0x5a;
    if (c.sideTorn) record[136] ^= 1;  // '1' to '0': a buy
    if (stampTorn) record[243] = uint8_t(c.stamp);
  }));
  const size_t ordersBefore = BrokerLines("||6021||");

  ASSERT_NO_FATAL_FAILURE(LogInAgain());
  if (stampTorn) {
    ASSERT_EQ(Resting(), 0);
    ASSERT_TRUE(Unheard([&] { return Resting() == 1; }));
  }
  TFiringJournal &journal = automation_->journal;
  ASSERT_TRUE(TimerUntil([&] { return journal.CutCallsWaiting().empty() && dispatch_->refreshTag == 0; }));
  ASSERT_EQ(data_.orders.GetCount(), 1);
  const std::string order = data_.orders.GetData()[0].OrderRef;
  TAutomationCheckList &list = automation_->checkList;
  list.Fill();
  if (c.numberTorn || (c.stop && stampTorn)) {
    ASSERT_EQ(journal.Doubts().size(), 1u);
    EXPECT_EQ(journal.Doubts()[0].orders, std::vector<std::string>{order});
    const int row = list.UndecidedDoubtRow();
    ASSERT_GE(row, 0);
    EXPECT_TRUE(list.FollowRowOrder(row, order));
  } else {
    EXPECT_TRUE(journal.Doubts().empty());
  }
  EXPECT_TRUE(journal.Doubts().empty());
  dispatch_->XPButton50Click();
  EXPECT_EQ(Armed() + data_.conditions.GetCount(), 0);
  Quote(69000);
  Quote(68790);
  dispatch_->lastQueryTick = 0;
  ASSERT_TRUE(Refresh());
  EXPECT_EQ(BrokerLines("||6021||"), ordersBefore);
  EXPECT_EQ(BrokerLines("||6022||"), 0u);
  EXPECT_EQ(Resting(), 1);
}

INSTANTIATE_TEST_SUITE_P(Marks, CutMarkSimTest,
                         testing::Values(CutMarkCase{"stop_mark_whole", true, false, false},
                                         CutMarkCase{"stop_day_torn", true, true, false},
                                         CutMarkCase{"stop_number_torn", true, false, true},
                                         CutMarkCase{"condition_mark_whole", false, false, false},
                                         CutMarkCase{"condition_day_torn", false, true, false},
                                         CutMarkCase{"condition_number_torn", false, false, true},
                                         CutMarkCase{"condition_day_and_number_torn", false, true, true},
                                         CutMarkCase{"condition_side_torn", false, false, false, true},
                                         CutMarkCase{"stop_stamp_torn", true, false, false, false, 0},
                                         CutMarkCase{"condition_stamp_torn", false, false, false, false, 0},
                                         CutMarkCase{"condition_stamp_foreign", false, false, false, false, 0x5a}),
                         [](const testing::TestParamInfo<CutMarkCase> &info) { return std::string(info.param.name); });

// A 1-lot stop's close call is lost before the broker and the program
// ends; its record is torn before the next start. Torn from its kind byte
// on, nothing it still reads says what fired: the trader is told to check
// his stops, and the record stays on the check list, across another
// start, as the stop its position's file kept as fired, until he
// confirms it: then armed, the price through it sends its close once. The
// control: its kind byte alone torn, the rest reads as the stop's, kept
// for the check list untold.
class UnreadableRecordSimTest : public FiringSendsSimTest, public testing::WithParamInterface<bool> {};

TEST_P(UnreadableRecordSimTest, ARecordTornPastReadingIsToldToTheTrader) {
  const bool wiped = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_NO_FATAL_FAILURE(AddStopOrCondition(true));
  ASSERT_NO_FATAL_FAILURE(CutNextCall(false, 0));
  Quote(68790);
  ASSERT_EQ(Armed(), 0);
  const std::string path = platform::ResolvePath(automation_->journal.Path().c_str());
  EndProgram();
  ASSERT_NO_FATAL_FAILURE(TearRecord(path, [&](unsigned char *record) {
    if (wiped)
      memset(record + 4, 0, kIntentRecordSize - 4);
    else
      record[4] = 0xEE;
  }));
  boxes_.Clear();
  const size_t ordersBefore = BrokerLines("||6021||");
  ASSERT_NO_FATAL_FAILURE(LogInAgain());
  ASSERT_TRUE(TimerUntil([&] { return dispatch_->refreshTag == 0; }));
  bool told = false;
  for (const auto &call : boxes_.Calls())
    told = told || call.text.find("自动下单记录已损坏，一条记录无法读出") != std::string::npos;
  EXPECT_EQ(told, wiped);
  ASSERT_EQ(automation_->journal.DamagedStops().size(), 1u);
  EXPECT_EQ(Armed(), 0);
  EXPECT_EQ(BrokerLines("||6021||"), ordersBefore);
  if (!wiped) return;
  const std::string torn = FileBytes(path);
  EndProgram();
  ASSERT_NO_FATAL_FAILURE(LogInAgain());
  ASSERT_TRUE(TimerUntil(
      [&] { return automation_->journal.CutCallsWaiting().empty() && dispatch_->refreshTag == 0; }));
  ASSERT_EQ(automation_->journal.DamagedStops().size(), 1u);
  EXPECT_EQ(FileBytes(path), torn);
  dispatch_->XPButton50Click();
  EXPECT_TRUE(automation_->journal.DamagedStops().empty());
  EXPECT_EQ(Armed(), 1);
  Quote(69000);
  Quote(68790);
  ASSERT_TRUE(Until([&] { return Resting() == 1; }));
  EXPECT_EQ(Armed(), 0);
  EXPECT_EQ(BrokerLines("||6021||"), ordersBefore + 1);
  EXPECT_EQ(FileBytes(path).find(torn.substr(8)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Tears, UnreadableRecordSimTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "torn_from_its_kind_on" : "its_kind_byte_alone");
                         });

// A 2-lot stop at 68800 fires by 68790 and the program ends before its
// close call is answered (the call lost before the broker); a crash tears
// the journal's record of the firing, its checksum failing: past reading
// (from its kind on, or from its number on), or torn in its stop's price.
// The stop left the position's file as it fired, yet the file kept it as
// fired: after the start the stop is on the check list as the trader set
// it, nothing armed or sent by itself while its call may still become an
// order, and once the lists asked after the call's seconds show none and
// the trader confirms, the price through the stop sends its 2-lot close,
// once. The control: the record reads, the lists send the close by
// themselves, and the price through the stop sends nothing more.
struct FiredStopTear {
  const char *name;
  size_t from;     // the record's first torn byte
  std::string bytes;  // what the tear left there; empty: the record reads
};
class FiredStopTearSimTest : public FiringSendsSimTest, public testing::WithParamInterface<FiredStopTear> {};

TEST_P(FiredStopTearSimTest, AFiredStopWhoseRecordIsTornComesBackFromItsFile) {
  const FiredStopTear &tear = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_TRUE(Held().AddStop(data_.positions, 2, 68800, 0, 0, 0, false, 0));
  SaveStopOrders(data_, nullptr, false);
  ASSERT_NO_FATAL_FAILURE(CutNextCall(false, 0));
  Quote(68790);
  ASSERT_EQ(Armed(), 0);
  const std::string path = platform::ResolvePath(automation_->journal.Path().c_str());
  EndProgram();
  if (!tear.bytes.empty()) {
    std::string bytes = FileBytes(path);
    ASSERT_EQ(bytes.size(), 8 + kJournalStride);
    bytes.replace(8 + tear.from, tear.bytes.size(), tear.bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  const size_t closesBefore = BrokerLines("||6021||");
  const size_t stopClosesBefore = BrokerLines("|2|68800.000|");
  ASSERT_NO_FATAL_FAILURE(LogInAgain());
  TFiringJournal &journal = automation_->journal;
  // Through the stop before the lists decided its call: nothing goes.
  Quote(68790);
  Quote(69000);
  EXPECT_EQ(BrokerLines("||6021||"), closesBefore);
  EXPECT_EQ(Armed(), 0);
  ASSERT_TRUE(TimerUntil([&] { return journal.CutCallsWaiting().empty() && dispatch_->refreshTag == 0; }));
  dispatch_->XPButton50Click();
  EXPECT_TRUE(journal.DamagedStops().empty());
  for (int round = 0; round < 2; ++round) {
    Quote(69000);
    Quote(68790);
    ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0 || Resting() > 0; }));
  }
  dispatch_->lastQueryTick = 0;
  ASSERT_TRUE(Refresh());
  EXPECT_EQ(BrokerLines("||6021||"), closesBefore + 1);
  EXPECT_EQ(BrokerLines("|2|68800.000|"), stopClosesBefore + 1);
  EXPECT_EQ(Resting(), 1);
  EXPECT_EQ(Armed(), 0);
}

INSTANTIATE_TEST_SUITE_P(Tears, FiredStopTearSimTest,
                         testing::Values(FiredStopTear{"past_reading", 4, std::string(kIntentRecordSize - 4, '\0')},
                                         FiredStopTear{"past_reading_its_number_too", 0,
                                                       std::string(kIntentRecordSize, '\0')},
                                         FiredStopTear{"its_price_torn", 34, "\x5a\xa5\x3c\xc3"},
                                         FiredStopTear{"read_whole", 0, ""}),
                         [](const testing::TestParamInfo<FiredStopTear> &info) { return std::string(info.param.name); });

// A record whose kind byte is torn (its state byte too, in the second
// case) is a damaged stop's; its close call was lost before the broker.
// The trader confirms the check list while the record waits the call's
// seconds, and the journal is written: the file keeps the record's bytes
// as the damage left them. The program ends before the lists decide; the
// next login finds it damaged again, and once the lists asked after the
// call's seconds show no order of it, nothing is sent by itself. The
// control: "确认" then decides it: armed as the row shows it, it leaves the
// file, where only the watch for its call's order, which the broker may
// still put in, stays (with its copy).
TEST_F(FiringSendsSimTest, ATornKindStaysTornOnDiskUntilTheTraderDecides) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  data_.options.StopLPrice = 0;
  data_.options.TimeOutS = 600;
  for (const bool stateToo : {false, true}) {
    SCOPED_TRACE(stateToo ? "kind and state torn" : "kind torn");
    ASSERT_TRUE(Held().AddStop(data_.positions, 2, 68800, 0, 0, 0, false, 0));
    SaveStopOrders(data_, nullptr, false);
    ASSERT_NO_FATAL_FAILURE(CutNextCall(false, 0));
    Quote(68790);
    ASSERT_EQ(Held().StopCount(), 0);
    const std::string path = platform::ResolvePath(automation_->journal.Path().c_str());
    EndProgram();
    ASSERT_NO_FATAL_FAILURE(TearRecord(path, [&](unsigned char *record) {
      ASSERT_EQ(record[5], kIntentSending);
      record[4] = 0xEE;
      if (stateToo) record[5] = 0xEE;
    }));
    const std::string torn = FileBytes(path);
    const size_t ordersBefore = BrokerLines("||6021||");

    ASSERT_NO_FATAL_FAILURE(LogInAgain());
    ASSERT_EQ(automation_->journal.DamagedStops().size(), 1u);
    ASSERT_FALSE(automation_->journal.CutCallsWaiting().empty());
    dispatch_->XPButton50Click();
    ASSERT_EQ(automation_->journal.DamagedStops().size(), 1u);
    EXPECT_EQ(FileBytes(path), torn);
    EndProgram();

    ASSERT_NO_FATAL_FAILURE(LogInAgain());
    TFiringJournal &journal = automation_->journal;
    ASSERT_EQ(journal.DamagedStops().size(), 1u);
    ASSERT_TRUE(TimerUntil([&] { return journal.CutCallsWaiting().empty() && dispatch_->refreshTag == 0; }));
    Quote(69000);
    Quote(68790);
    EXPECT_EQ(BrokerLines("||6021||"), ordersBefore);
    EXPECT_EQ(FileBytes(path), torn);
    dispatch_->XPButton50Click();
    EXPECT_TRUE(journal.DamagedStops().empty());
    EXPECT_EQ(Armed(), 2);
    ASSERT_FALSE(journal.LateCalls().empty());
    const std::string left = FileBytes(path);
    ASSERT_EQ(left.size(), 8 + 2 * journal.LateCalls().size() * kJournalStride);
    for (size_t at = 8; at < left.size(); at += kJournalStride) EXPECT_EQ(uint8_t(left[at + 4]), kFiringLateCall);
    // The next case starts afresh.
    ReleaseAllStops(data_);
    SaveStopOrders(data_, nullptr, false);
  }
}

// A stop's close call is lost with the link up, its request failing
// before the broker: the task page says the call waits for the lists, not
// for the link. The trading timer asks the lists once the call's seconds
// have passed; an order list that fails on its way (the plug-in's own
// failure) brings no box: the task page says so, and the lists are asked
// again until they come, when the close goes once. The control: the
// order list comes at once. A refresh the trader asks that fails still
// shows its box.
TEST_F(FiringSendsSimTest, ALostCallAsksTheListsAgainUntilTheyCome) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  sim::SimBroker &broker = link_.Broker();
  for (int listFailures : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << listFailures << " order lists fail");
    ASSERT_TRUE(Held().AddStop(data_.positions, 1, 68800, 0, 0, 0, false, 0));
    SaveStopOrders(data_, nullptr, false);
    const int restingBefore = Resting();
    const uint32_t asked = data_.orderListsAsked;
    boxes_.Clear();
    // The close's call, then each order list asked again.
    for (int i = 1; i <= listFailures + 1; ++i) broker.FailRequest(i, sim::kErrLinkFailed);
    Quote(68790);
    EXPECT_EQ(Held().StopCount(), 0);
    EXPECT_NE(Progress().find("等待: 下单结果不明"), std::string::npos) << Progress();
    EXPECT_NE(Progress().find("其中 1 个任务待查询委托后确定是否发出。"), std::string::npos) << Progress();
    EXPECT_EQ(Progress().find("交易连接恢复"), std::string::npos) << Progress();
    ASSERT_TRUE(TimerUntil([&] { return Occurrences("警告: 查询委托未能完成") == size_t(listFailures); }));
    // The link is up all along: the lines say what was lost, not the
    // library's word of a broken link.
    EXPECT_EQ(Progress().find("连接"), std::string::npos) << Progress();
    ASSERT_TRUE(TimerUntil([&] { return Resting() > restingBefore && data_.tasks.GetCount() == 0; }));
    EXPECT_EQ(data_.orderListsAsked, asked + uint32_t(listFailures) + 1);
    EXPECT_EQ(boxes_.Count(), 0u);
    EXPECT_EQ(Progress().find("等待: "), std::string::npos) << Progress();
    // Nothing more goes, and the lists are not asked again.
    EXPECT_FALSE(TimerUntil([&] { return Resting() > restingBefore + 1; }, 60));
    EXPECT_EQ(data_.orderListsAsked, asked + uint32_t(listFailures) + 1);
    dispatch_->taskQueue.progress.clear();
    Quote(69000);
  }
  // The trader's own refresh that fails is told in a box.
  boxes_.Clear();
  broker.FailRequest(1, sim::kErrLinkFailed);
  dispatch_->lastQueryTick = 0;
  dispatch_->XPButton4Click(true);
  ASSERT_TRUE(Until([&] { return dispatch_->refreshTag == 0; }));
  EXPECT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(Occurrences("警告: 查询委托未能完成"), 0u) << Progress();
}

// Two 1-lot stops on the position; the first one's close call is lost with
// the link up, and the order list the trading timer then asks for it fails
// on its way. The position and its other stop stay armed meanwhile: a price
// through the second stop sends its close at once. The control: the list
// comes (the first close goes), and the second close rests at the broker
// too.
TEST_F(FiringSendsSimTest, AListAskedAgainThatFailsLeavesThePositionsStopsArmed) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  sim::SimBroker &broker = link_.Broker();
  for (const bool listFails : {true, false}) {
    SCOPED_TRACE(listFails ? "the order list fails" : "the order list comes");
    ASSERT_TRUE(Held().AddStop(data_.positions, 1, 68800, 0, 0, 0, false, 0));
    ASSERT_TRUE(Held().AddStop(data_.positions, 1, 68700, 0, 0, 0, false, 0));
    SaveStopOrders(data_, nullptr, false);
    const int restingBefore = Resting();
    broker.FailRequest(1, sim::kErrLinkFailed);
    if (listFails) broker.FailRequest(2, sim::kErrLinkFailed);
    Quote(68790);
    ASSERT_EQ(Held().StopCount(), 1);
    ASSERT_TRUE(TimerUntil([&] {
      return listFails ? Occurrences("警告: 查询委托未能完成") == 1
                       : Resting() == restingBefore + 1 && data_.tasks.GetCount() == 0;
    })) << Progress();
    const int resting = Resting();
    ASSERT_EQ(data_.positions.GetCount(), 1);
    EXPECT_EQ(Held().StopCount(), 1);
    Quote(68690);
    EXPECT_TRUE(Until([&] { return Resting() == resting + 1; })) << Progress();
    // The first close goes once a list came.
    ASSERT_TRUE(TimerUntil([&] {
      return Resting() == restingBefore + 2 && data_.tasks.GetCount() == 0 &&
             Progress().find("等待: ") == std::string::npos;
    })) << Progress();
    EXPECT_EQ(Held().StopCount(), 0);
    dispatch_->taskQueue.progress.clear();
    Quote(69000);
  }
}

// The trader has the stop dialog open on the position while the trading
// timer asks the lists again for a lost call: the dialog stays open until
// the trader closes it. The trader's own refresh closes it (the control).
TEST_F(FiringSendsSimTest, TheListsTheProgramAsksLeaveTheTradersStopDialogOpen) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  for (const bool trader : {false, true}) {
    SCOPED_TRACE(trader ? "the trader's refresh" : "the lists asked for a lost call");
    ASSERT_TRUE(Held().AddStop(data_.positions, 1, 68800, 0, 0, 0, false, 0));
    SaveStopOrders(data_, nullptr, false);
    link_.Broker().FailRequest(1, sim::kErrLinkFailed);
    Quote(68790);
    ASSERT_NE(Progress().find("等待: 下单结果不明"), std::string::npos) << Progress();
    const uint32_t held = data_.orderListHeld;
    // The program's loop under the dialog: its seconds pass, the trading
    // timer ticks, the notifications are handled.
    int steps = 0, cameAt = 0;
    bool closedByTrader = false;
    QTimer loop;
    QObject::connect(&loop, &QTimer::timeout, [&] {
      Deliver();
      if (++steps % 20 == 0) dispatch_->ListsTimer();
      if (trader && steps == 1) {
        dispatch_->lastQueryTick = 0;
        dispatch_->XPButton4Click(true);
      }
      if (!cameAt && data_.orderListHeld > held && dispatch_->refreshTag == 0) cameAt = steps;
      if ((cameAt && steps == cameAt + 20) || steps == 2000) {
        closedByTrader = true;
        CloseOpenStopDialog();
      }
    });
    TStopDialogRun run;
    run.runModal = [&](TStopDialogModel &model) {
      loop.start(0);
      RunStopDialog(model, nullptr);
      loop.stop();
    };
    SetStopOrderForPosition(data_, &Held(), run);
    EXPECT_EQ(closedByTrader, !trader);
    if (!trader) EXPECT_GT(cameAt, 0);
    ASSERT_TRUE(TimerUntil([&] {
      return data_.tasks.GetCount() == 0 && Progress().find("等待: ") == std::string::npos;
    })) << Progress();
    dispatch_->taskQueue.progress.clear();
    Quote(69000);
  }
}

// A call lost with the link up waits its seconds before a list decides it,
// as one a crash cut short does: the broker may put its order in late. It
// takes the call and puts the order in 20 s later: the lists asked once
// the seconds have passed show it, and it is followed; no second close,
// nor a second condition order, goes. The control: the call lost before
// the broker, the order goes once after the seconds.
TEST_F(FiringSendsSimTest, ALostCallWaitsItsSecondsForAnOrderPutInLate) {
  struct Case {
    const char *name;
    bool stop;  // else a condition order
    bool late;  // the broker puts the order in 20 s later, else never had it
    const char *told;
  } cases[] = {
      {"stop, put in late", true, true, "已下单（不保证成交），委托号-"},
      {"stop, never had", true, false, "查询委托未见此单，[对 cu2402"},
      {"condition, put in late", false, true, "已下单（不保证成交），委托号-"},
      {"condition, never had", false, false, "查询委托未见此单，[条件单: cu2402"},
  };
  ASSERT_NO_FATAL_FAILURE(Prepare());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(AddStopOrCondition(c.stop));
    const int restingBefore = Resting();
    const uint32_t listsBefore = data_.orderListHeld;
    ASSERT_NO_FATAL_FAILURE(CutNextCall(c.late, 20));
    const DWORD lost = GetTickCount();
    Quote(68790);
    EXPECT_NE(Progress().find("等待: 下单结果不明"), std::string::npos) << Progress();
    // Nothing decides it before its seconds, the order put in meanwhile.
    EXPECT_FALSE(TimerUntil([&] { return data_.orderListHeld > listsBefore; }, 30));
    EXPECT_EQ(Resting(), restingBefore + (c.late ? 1 : 0));
    ASSERT_TRUE(TimerUntil([&] { return CallsSettled(listsBefore); })) << Progress();
    EXPECT_GE(GetTickCount() - lost, 31000u);
    EXPECT_NE(Progress().find(c.told), std::string::npos) << Progress();
    EXPECT_EQ(Resting(), restingBefore + 1);
    EXPECT_EQ(data_.conditions.GetCount(), 0);
    // Nothing more goes, with the price still through it.
    Quote(69000);
    Quote(68790);
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Resting(), restingBefore + 1);
    dispatch_->taskQueue.progress.clear();
    Quote(69000);
  }
}

// The broker takes a stop's close call and puts its order in 150 s later,
// long after the call's seconds: the lists asked after them lack it, and
// the close goes again. An order of the call's shape then comes, which no
// answer names: it may be the call's own, or another's. It is put to the
// trader at once (the task page, a check list row), never cancelled
// unasked; his choice to cancel it as the program's second close cancels
// it once. Found by its return, or by the lists of a later start whose
// journal was read afresh (the close sent again filled meanwhile, its
// record gone); filled on arrival, the page says it is his to see to. The
// control: put in within the seconds (20 s), it is found by the lists and
// followed, nothing sent again and nothing cancelled.
TEST_F(FiringSendsSimTest, ACloseCallPutInAfterItsSecondsIsPutToTheTraderNeverCancelledUnasked) {
  struct Case {
    const char *name;
    int seconds;     // the broker puts the call's order in so late
    bool restart;    // the close sent again fills, then a start reads the journal afresh
    bool fills;      // the late order fills as it comes
    const char *told;
  } cases[] = {
      {"within its seconds", 20, false, false, nullptr},
      {"late, found by its return", 150, false, false, "迟到的委托 %s 已撤单，未成交"},
      {"late, found by a later start's lists", 150, true, false, "迟到的委托 %s 已撤单，未成交"},
      {"late, filled as it came", 150, false, true, "委托 %s ["},
  };
  ASSERT_NO_FATAL_FAILURE(Prepare());
  sim::SimBroker &broker = link_.Broker();
  const auto cancels = [&] { return BrokerLines("|6022|"); };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(broker.LoadScript("autofill off"));
    ASSERT_NO_FATAL_FAILURE(AddStopOrCondition(true));
    const int restingBefore = Resting();
    ASSERT_TRUE(Refresh());
    const int32_t heldBefore = Held().Volume;
    const size_t ordersBefore = OrderLines().size(), cancelsBefore = cancels();
    const uint32_t listsBefore = data_.orderListHeld;
    ASSERT_TRUE(broker.LoadScript("late 1 -5 " + std::to_string(c.seconds)));
    const DWORD called = GetTickCount();
    Quote(68790);
    ASSERT_TRUE(TimerUntil([&] { return CallsSettled(listsBefore); })) << Progress();
    const bool late = c.seconds > 60;
    EXPECT_EQ(OrderLines().size(), ordersBefore + (late ? 2u : 1u));
    EXPECT_EQ(Resting(), restingBefore + 1);
    if (c.restart) {
      // The close sent again fills; the program starts again.
      const FiringIntent *resent = nullptr;
      for (const FiringIntent &intent : automation_->journal.Intents())
        if (!resent || intent.number > resent->number) resent = &intent;
      ASSERT_NE(resent, nullptr);
      const std::string reference = resent->reference;
      ASSERT_TRUE(broker.FillOrder(atoi(reference.c_str()), 1));
      ASSERT_TRUE(Until([&] {
        const CKivoOrderField *filled = dispatch_->book.OrderByRef(reference.c_str());
        return filled && filled->OrderStatus[1] == '0';
      }));
      ASSERT_TRUE(Refresh());
      Automate();
      ASSERT_TRUE(Refresh());
    }
    if (c.fills) ASSERT_TRUE(broker.LoadScript("autofill on"));
    // The broker puts the call's order in; the program hears its return.
    const size_t progressFrom = Progress().size();
    const auto toldAfter = [&](const char *text) { return Progress().find(text, progressFrom) != std::string::npos; };
    // The broker's time for it comes, and the broker does it.
    ASSERT_TRUE(TimerUntil([&] { return GetTickCount() - called > DWORD(c.seconds + 1) * 1000; }, 200));
    Resting();
    if (c.told) {
      ASSERT_TRUE(Until([&] { return toldAfter("可能是下单结果不明"); })) << Progress();
      // The order the broker put in late, as the page names it.
      const size_t at = Progress().find("警告: 委托 ", progressFrom);
      ASSERT_NE(at, std::string::npos) << Progress();
      const std::string reference = Progress().substr(at + strlen("警告: 委托 "), 4);
      char told[200];
      snprintf(told, sizeof told, c.told, reference.c_str());
      // Nothing is cancelled unasked.
      ASSERT_TRUE(Refresh());
      EXPECT_EQ(cancels(), cancelsBefore);
      if (c.fills) {
        EXPECT_TRUE(toldAfter(told)) << Progress();
        EXPECT_TRUE(toldAfter("由您处理")) << Progress();
        EXPECT_TRUE(LateOrderRows().empty());
      } else {
        // The trader has it cancelled as the call's: cancelled once.
        EXPECT_EQ(LateOrderRows(), std::vector<std::string>{reference});
        ASSERT_TRUE(DecideLateOrder(true));
        ASSERT_TRUE(Until([&] { return toldAfter(told); })) << Progress();
        EXPECT_EQ(cancels(), cancelsBefore + 1);
        EXPECT_TRUE(LateOrderRows().empty());
      }
    } else {
      ASSERT_TRUE(Refresh());
      EXPECT_FALSE(toldAfter("迟到")) << Progress();
      EXPECT_EQ(cancels(), cancelsBefore);
    }
    // No close rests beyond the one the stop sent, and nothing more goes.
    EXPECT_EQ(OrderLines().size(), ordersBefore + (late ? 2u : 1u));
    EXPECT_EQ(Resting(), restingBefore + (c.restart || c.fills ? 0 : 1));
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Held().Volume, heldBefore - (c.restart ? 1 : 0) - (c.fills ? 2 : 0));
    EXPECT_LE(cancels(), cancelsBefore + (c.told ? 1u : 0u));
    ASSERT_NO_FATAL_FAILURE(LetRestingClosesGo());
  }
}

// A stop's close call lost before the broker is judged never had by the
// lists asked after its seconds, and the close goes again. Another
// terminal's close of the call's shape at the stop's price is only guessed
// to be the call's late original, within the window the broker may still
// take the call late or after it: it is put to the trader at once on the
// check list, and never cancelled unasked, also hours later; he keeps it.
// The control: one at another price is told as nothing.
TEST_F(FiringSendsSimTest, ALateCallsWatchTakesOnlyAnOrderItsCallCouldStillMake) {
  struct Case {
    const char *name;
    int after;  // seconds after the call, the close elsewhere put in
    int price;
    bool told;
  } cases[] = {
      {"within the window", 100, 68800, true},
      {"within the window, another price", 100, 68810, false},
      {"after the window", TFiringJournal::kLateCallSeconds + 60, 68800, true},
      {"two hours later", 7200, 68800, true},
  };
  // Lots for every close the cases leave resting.
  ASSERT_TRUE(link_.Broker().LoadScript("position 880001 cu2402 long=12 short=0 price=69000 hedge=0"));
  ASSERT_NO_FATAL_FAILURE(Prepare());
  sim::SimBroker &broker = link_.Broker();
  const auto cancels = [&] { return BrokerLines("|6022|"); };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(broker.LoadScript("autofill off"));
    ASSERT_NO_FATAL_FAILURE(AddStopOrCondition(true));
    const int restingBefore = Resting();
    const size_t cancelsBefore = cancels();
    const uint32_t listsBefore = data_.orderListHeld;
    ASSERT_NO_FATAL_FAILURE(CutNextCall(false, 0));
    const DWORD called = GetTickCount();
    Quote(68790);
    ASSERT_TRUE(TimerUntil([&] { return CallsSettled(listsBefore); })) << Progress();
    ASSERT_EQ(Resting(), restingBefore + 1);  // the close sent again
    // The trading timer runs, asking what it asks, until the close
    // elsewhere is put in.
    const auto passed = [&] { return GetTickCount() - called >= DWORD(c.after) * 1000; };
    if (c.after > 1000) {
      ASSERT_TRUE(TimerUntil([&] { return GetTickCount() - called >= 1000 * 1000u; }, 1100));
      clock_.Step(DWORD(c.after - 1000) * 1000);
    }
    ASSERT_TRUE(TimerUntil(passed, c.after + 10));
    ASSERT_TRUE(broker.LoadScript("order 880001 cu2402 direction=1 offset=1 hedge=0 volume=1 price=" +
                                  std::to_string(c.price)));
    ASSERT_TRUE(Refresh());
    const auto cancelled = [&] { return cancels() > cancelsBefore; };
    EXPECT_FALSE(TimerUntil(cancelled, 5));
    EXPECT_EQ(LateOrderRows().size(), c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_NE(Progress().find(c.after > TFiringJournal::kLateCallSeconds ? "在等待时间过后受理" : "迟到受理"),
                std::string::npos)
          << Progress();
      ASSERT_TRUE(DecideLateOrder(false));  // kept: his
    }
    ASSERT_TRUE(Refresh());
    EXPECT_TRUE(LateOrderRows().empty());
    EXPECT_EQ(cancels(), cancelsBefore);
    EXPECT_EQ(Resting(), restingBefore + 2);
    ASSERT_NO_FATAL_FAILURE(LetRestingClosesGo());
  }
}

// A stop's close call the broker takes 150 s late is judged never had by
// the lists asked after its seconds, and the close goes again; the call's
// watch is written. The program ends as a crash ends it, and the crash
// tears the watch's record (its checksum failing). The next start keeps
// the torn record before the trader, and the call's own record, still
// read whole, gives the watch again: the late order, when it comes, is
// put to the trader at once, never left resting untold beside the close
// sent again; his choice cancels it. The control: the watch's record whole.
TEST_F(FiringSendsSimTest, ATornWatchStillWatchesForItsCallsLateOrder) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  sim::SimBroker &broker = link_.Broker();
  const auto cancels = [&] { return BrokerLines("|6022|"); };
  for (const bool torn : {true, false}) {
    SCOPED_TRACE(torn ? "the watch torn" : "the watch whole");
    ASSERT_TRUE(broker.LoadScript("autofill off"));
    ASSERT_NO_FATAL_FAILURE(AddStopOrCondition(true));
    const int restingBefore = Resting();
    const size_t cancelsBefore = cancels();
    const uint32_t listsBefore = data_.orderListHeld;
    ASSERT_TRUE(broker.LoadScript("late 1 -5 150"));
    const DWORD called = GetTickCount();
    Quote(68790);
    ASSERT_TRUE(TimerUntil([&] { return CallsSettled(listsBefore); })) << Progress();
    ASSERT_EQ(Resting(), restingBefore + 1);  // the close sent again
    ASSERT_FALSE(automation_->journal.LateCalls().empty());
    const std::string path = platform::ResolvePath(automation_->journal.Path().c_str());
    EndProgram();
    std::string bytes = FileBytes(path);
    // The newest watch is this call's.
    size_t watch = 0;
    for (size_t at = 8; at + kJournalStride <= bytes.size(); at += kJournalStride)
      if (uint8_t(bytes[at + 4]) == kFiringLateCall) watch = at;
    ASSERT_NE(watch, 0u);
    if (torn) bytes[watch + 180] = char(bytes[watch + 180] ^ 0x5A);  // in its text: the checksum fails
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_NO_FATAL_FAILURE(LogInAgain());
    dispatch_->XPButton50Click();  // 确认
    // The broker's time for the call comes, and it puts the order in.
    ASSERT_TRUE(TimerUntil([&] { return GetTickCount() - called > 151 * 1000u; }, 200));
    ASSERT_TRUE(Refresh());
    // Told at once, nothing cancelled unasked; the trader has it cancelled.
    ASSERT_TRUE(TimerUntil([&] { return !LateOrderRows().empty(); }, 10)) << Progress();
    EXPECT_EQ(cancels(), cancelsBefore);
    ASSERT_TRUE(DecideLateOrder(true));
    const auto cancelled = [&] { return cancels() > cancelsBefore; };
    ASSERT_TRUE(Until(cancelled)) << Progress();
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(cancels(), cancelsBefore + 1);
    EXPECT_EQ(Resting(), restingBefore + 1);
    ASSERT_NO_FATAL_FAILURE(LetRestingClosesGo());
  }
}

// The broker's clock, 60 s behind the program's, is learnt from the return
// of a stop's close this login sent; a second stop's close call is marked
// with it, also after the trader's refresh of the lists or a reconnection
// asked them again (the control: nothing asked between). A new login learns
// it afresh.
TEST_F(FiringSendsSimTest, TheBrokersClockLearntInALoginOutlastsItsListsAskedAgain) {
  enum Between { NothingAsked, TradersRefresh, Reconnected, NextLogin };
  // Lots for every close the cases leave resting.
  ASSERT_TRUE(link_.Broker().LoadScript("position 880001 cu2402 long=12 short=0 price=69000 hedge=0"));
  ASSERT_NO_FATAL_FAILURE(Prepare());
  sim::SimBroker &broker = link_.Broker();
  ASSERT_TRUE(broker.LoadScript("clock -60"));
  TFiringJournal &journal = automation_->journal;
  // A 1-lot stop fires; its close rests at the broker and its return comes.
  const auto fire = [&]() -> const FiringIntent * {
    if (!Held().AddStop(data_.positions, 1, 68800, 0, 0, 0, false, 0)) return nullptr;
    SaveStopOrders(data_, nullptr, false);
    const int resting = Resting();
    const int32_t orders = data_.orders.GetCount();
    Quote(68790);
    if (!Until([&] { return data_.tasks.GetCount() == 0 && Resting() == resting + 1 && data_.orders.GetCount() > orders; }))
      return nullptr;
    Quote(69000);
    const FiringIntent *last = nullptr;
    for (const FiringIntent &intent : journal.Intents())
      if (!last || intent.number > last->number) last = &intent;
    return last;
  };
  for (Between between : {NothingAsked, TradersRefresh, Reconnected, NextLogin}) {
    SCOPED_TRACE(between);
    ASSERT_NE(fire(), nullptr);
    const uint32_t asked = data_.orderListsAsked;
    if (between == TradersRefresh) ASSERT_TRUE(Refresh());
    if (between == Reconnected) {
      ASSERT_NO_FATAL_FAILURE(DropLink());
      broker.SetConnectionStatus(3);
      ASSERT_TRUE(Until([&] {
        return desk_.connectionState > 0 && data_.orderListHeld > asked && dispatch_->refreshTag == 0 &&
               data_.positions.GetCount() > 0;
      }));
    }
    if (between == NextLogin) dispatch_->hooks.loggedIn();
    const FiringIntent *second = fire();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->clockKnown, between != NextLogin);
    if (between != NextLogin) EXPECT_EQ(second->brokerOffset, -60);
  }
}

// A close call lost with the link up (the broker has it as 1001) while a
// close of its shape was put in by hand (1002) before the lists asked
// again came: the lists cannot tell which is the call's. The trader is told
// at once: the task page's waiting line says so and the check list comes
// up with the doubt; nothing is sent or followed meanwhile, quotes through
// the stop send nothing. The trader's choice acts at once, as after a
// login: 1002 taken for the call sends nothing, the stop's own close is
// sent once, deleting sends nothing. Without the hand close (the control)
// the lists find 1001 and no doubt comes up.
TEST_F(FiringSendsSimTest, ADoubtFoundWhileTradingIsToldAndDecidedAtOnce) {
  enum Choice { Follow, SendOwn, Delete, NoDoubt };
  struct Case {
    Choice choice;
    int sent;  // closes the broker takes from the choice on
  } cases[] = {{Follow, 0}, {SendOwn, 1}, {Delete, 0}, {NoDoubt, 0}};
  ASSERT_TRUE(link_.Broker().LoadScript("position 880001 cu2402 long=12 short=0 price=69000 hedge=0"));
  ASSERT_NO_FATAL_FAILURE(Prepare());
  sim::SimBroker &broker = link_.Broker();
  constexpr int kOrderList = 6019;
  int shown = 0;
  automation_->hooks.showCheckList = [&] { ++shown; };
  TFiringJournal &journal = automation_->journal;
  TAutomationCheckList &list = automation_->checkList;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.choice);
    shown = 0;
    dispatch_->taskQueue.progress.clear();
    ASSERT_TRUE(Held().AddStop(data_.positions, 1, 68800, 0, 0, 0, false, 0));
    SaveStopOrders(data_, nullptr, false);
    const uint32_t listsBefore = data_.orderListsAsked;
    const int restingBefore = Resting();
    broker.LoseAnswer(1, sim::kErrLinkFailed);
    broker.Hold(kOrderList);
    Quote(68790);
    // The trader's close goes in within the call's seconds; the lists are
    // asked once they have passed.
    if (c.choice != NoDoubt)
      ASSERT_TRUE(broker.LoadScript("order 880001 cu2402 direction=1 offset=1 hedge=0 volume=1 price=68800"));
    ASSERT_TRUE(TimerUntil([&] { return broker.WaitHeld(1, 0); }));
    broker.Release(kOrderList);
    ASSERT_TRUE(Until([&] {
      return data_.orderListHeld > listsBefore && dispatch_->refreshTag == 0 && data_.positions.GetCount() > 0 &&
             Progress().find("等待: ") == std::string::npos;
    })) << Progress();
    const int resting = Resting();
    EXPECT_EQ(resting, restingBefore + (c.choice == NoDoubt ? 1 : 2));
    if (c.choice == NoDoubt) {
      EXPECT_TRUE(journal.Doubts().empty());
      EXPECT_EQ(shown, 0);
      EXPECT_NE(Progress().find("已下单（不保证成交），委托号-"), std::string::npos) << Progress();
    } else {
      ASSERT_EQ(journal.Doubts().size(), 1u);
      EXPECT_EQ(shown, 1);
      EXPECT_NE(Progress().find("待定: "), std::string::npos) << Progress();
      EXPECT_NE(Progress().find("请在检查列表中决定"), std::string::npos) << Progress();
      EXPECT_EQ(Progress().find("个任务等待"), std::string::npos) << Progress();
      // Nothing goes for it meanwhile, through the price or another refresh.
      Quote(69000);
      Quote(68790);
      ASSERT_TRUE(Refresh());
      EXPECT_EQ(Resting(), resting);
      EXPECT_EQ(data_.tasks.GetCount(), 0);
      EXPECT_EQ(Held().StopCount(), 0);
      EXPECT_EQ(shown, 1);
      list.Fill();
      const int row = list.UndecidedDoubtRow();
      ASSERT_GE(row, 0);
      const std::vector<std::string> orders = list.RowOrders(row);
      ASSERT_EQ(orders.size(), 2u);
      if (c.choice == Follow) EXPECT_TRUE(list.FollowRowOrder(row, orders[1]));
      if (c.choice == SendOwn) EXPECT_TRUE(list.SendRowOwnOrder(row));
      if (c.choice == Delete) EXPECT_TRUE(list.DeleteRow(row));
      EXPECT_TRUE(journal.Doubts().empty());
      ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0; }));
    }
    EXPECT_EQ(Resting(), resting + c.sent);
    // Nothing more goes once decided, nor with the price through it again.
    Quote(69000);
    Quote(68790);
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(Resting(), resting + c.sent);
    EXPECT_TRUE(journal.Doubts().empty());
    Quote(69000);
  }
}

// The broker takes a close call and puts its order in 150 s later, while
// two closes of its shape were put in by hand within the call's seconds:
// the lists asked after them cannot tell which is the call's, and the
// trader has the stop's own close sent again (另发此单). The call's order,
// when it comes, may be the program's own second close, though no answer
// names it: it is put to the trader at once, never cancelled unasked, and
// his choice cancels it; filled as it came, the page says it is his. The
// two orders the trader was shown are left alone. The control: the call
// never reached the broker; nothing is told or cancelled.
TEST_F(FiringSendsSimTest, ACallPutInLateAfterItsDoubtWasSentAgainIsPutToTheTrader) {
  struct Case {
    const char *name;
    bool late;   // the broker puts the call's order in 150 s later, else never had it
    bool fills;  // the late order fills as it comes
    const char *told;
  } cases[] = {
      {"put in late", true, false, "迟到的委托 %s 已撤单，未成交"},
      {"put in late, filled as it came", true, true, "由您处理"},
      {"never had", false, false, nullptr},
  };
  ASSERT_TRUE(link_.Broker().LoadScript("position 880001 cu2402 long=12 short=0 price=69000 hedge=0"));
  ASSERT_NO_FATAL_FAILURE(Prepare());
  sim::SimBroker &broker = link_.Broker();
  TFiringJournal &journal = automation_->journal;
  TAutomationCheckList &list = automation_->checkList;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(broker.LoadScript("autofill off"));
    ASSERT_TRUE(Held().AddStop(data_.positions, 1, 68800, 0, 0, 0, false, 0));
    SaveStopOrders(data_, nullptr, false);
    ASSERT_TRUE(Refresh());
    const int32_t heldBefore = Held().Volume;
    const int restingBefore = Resting();
    const size_t ordersBefore = OrderLines().size(), cancelsBefore = BrokerLines("|6022|");
    ASSERT_NO_FATAL_FAILURE(CutNextCall(c.late, 150));
    const DWORD called = GetTickCount();
    Quote(68790);
    for (int hand = 0; hand < 2; ++hand)
      ASSERT_TRUE(broker.LoadScript("order 880001 cu2402 direction=1 offset=1 hedge=0 volume=1 price=68800"));
    ASSERT_TRUE(TimerUntil([&] { return journal.Doubts().size() == 1 && dispatch_->refreshTag == 0; })) << Progress();
    list.Fill();
    const int row = list.UndecidedDoubtRow();
    ASSERT_GE(row, 0);
    const std::vector<std::string> shown = list.RowOrders(row);
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_TRUE(list.SendRowOwnOrder(row));
    ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0 && Resting() == restingBefore + 3; })) << Progress();
    if (c.fills) ASSERT_TRUE(broker.LoadScript("autofill on"));
    // The broker's time for the call comes.
    const size_t progressFrom = Progress().size();
    const auto toldAfter = [&](const char *text) { return Progress().find(text, progressFrom) != std::string::npos; };
    ASSERT_TRUE(TimerUntil([&] { return GetTickCount() - called > 151000u; }, 200));
    ASSERT_TRUE(Refresh());
    if (c.told) {
      ASSERT_TRUE(Until([&] { return toldAfter("可能是下单结果不明"); })) << Progress();
      const size_t at = Progress().find("警告: 委托 ", progressFrom);
      ASSERT_NE(at, std::string::npos) << Progress();
      EXPECT_NE(Progress().find("选择另发此单", at), std::string::npos) << Progress();
      const std::string reference = Progress().substr(at + strlen("警告: 委托 "), 4);
      EXPECT_EQ(std::find(shown.begin(), shown.end(), reference), shown.end()) << reference;
      char told[200];
      snprintf(told, sizeof told, c.told, reference.c_str());
      // Nothing cancelled unasked; the trader has it cancelled.
      ASSERT_TRUE(Refresh());
      EXPECT_EQ(BrokerLines("|6022|"), cancelsBefore);
      if (!c.fills) {
        ASSERT_TRUE(DecideLateOrder(true));
        ASSERT_TRUE(Until([&] { return toldAfter(told); })) << Progress();
        EXPECT_EQ(BrokerLines("|6022|"), cancelsBefore + 1);
      } else {
        EXPECT_TRUE(toldAfter(told)) << Progress();
      }
    } else {
      EXPECT_FALSE(toldAfter("迟到")) << Progress();
    }
    EXPECT_LE(BrokerLines("|6022|"), cancelsBefore + (c.told ? 1u : 0u));
    // The call and the close sent again, nothing more.
    EXPECT_EQ(OrderLines().size(), ordersBefore + 2);
    ASSERT_TRUE(Refresh());
    if (c.fills) {
      EXPECT_EQ(Held().Volume, heldBefore - 4);
    } else {
      EXPECT_EQ(Resting(), restingBefore + 3);
      EXPECT_EQ(Held().Volume, heldBefore);
    }
    ASSERT_NO_FATAL_FAILURE(LetRestingClosesGo());
  }
}

// A stop's close call the broker takes 90 s late, long after its seconds:
// the lists asked after them lack it, and its close is due to go again.
// Where a close placed elsewhere held every other lot then, nothing goes
// again ("可用数量为0"): the stop's lots are armed again, held. That close
// is cancelled, the price stays above the stop, and the call's own order
// comes: it is the stop's own close, heard late. Nothing is cancelled and
// no duplicate is told; the stop is used up, resting or filled as it came,
// and a later price through it sends nothing more. The controls: nothing
// held the lots, so the close went again and the call's order may be the
// program's duplicate: put to the trader, cancelled by his choice; or the
// close went again for fewer lots than the call, and the call's order is
// cancelled so with the rest of the stop still armed; filled as it came
// (with the close sent again), before he could decide, what it traded is
// his, and the stop keeps the lot it armed again. A close sent again that the broker
// refused for its volume (the close placed elsewhere came after the lists)
// went nowhere either: the call's order is the stop's own.
TEST_F(FiringSendsSimTest, ALateCloseOfAStopWhoseCloseNeverWentAgainIsTheStopsOwn) {
  struct Case {
    const char *name;
    int held;      // lots long
    int stop;      // lots of the stop
    int hold;      // lots a close placed elsewhere holds when the close is due again
    bool refused;  // placed while the close sent again is on its way: refused
    bool fills;    // the late order fills as it comes
    bool own;      // it is the stop's own close
    int armed;     // the stop's lots armed in the end
    int orders;    // close orders the program sent
  } cases[] = {
      {"nothing went again, the late close rests", 2, 1, 2, false, false, true, 0, 1},
      {"nothing went again, the late close fills", 2, 1, 2, false, true, true, 0, 1},
      {"went again, refused for its volume", 2, 1, 2, true, false, true, 0, 2},
      {"went again", 2, 1, 0, false, false, false, 0, 2},
      {"went again for fewer lots", 3, 2, 2, false, false, false, 1, 2},
      {"went again for fewer lots, the late close fills", 4, 2, 3, false, true, false, 1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(link_.Broker().LoadScript("position 880001 cu2402 long=" + std::to_string(c.held) +
                                          " short=0 price=69000 hedge=0"));
    if (!dispatch_) ASSERT_NO_FATAL_FAILURE(Prepare());
    sim::SimBroker &broker = link_.Broker();
    ASSERT_TRUE(broker.LoadScript("autofill off"));
    dispatch_->lastQueryTick = 0;
    ASSERT_TRUE(Refresh());
    ASSERT_EQ(Held().Volume, c.held);
    ASSERT_TRUE(Held().AddStop(data_.positions, c.stop, 68800, 0, 0, 0, false, 0));
    SaveStopOrders(data_, nullptr, false);
    dispatch_->taskQueue.progress.clear();
    const size_t ordersBefore = OrderLines().size(), cancelsBefore = BrokerLines("|6022|");
    const uint32_t listsBefore = data_.orderListHeld;
    ASSERT_TRUE(broker.LoadScript("late 1 -5 90"));
    const DWORD called = GetTickCount();
    Quote(68790);
    Quote(69000);
    const std::string elsewhere =
        "order 880001 cu2402 direction=1 offset=1 hedge=0 volume=" + std::to_string(c.hold) + " price=69500";
    std::thread refusing;
    if (c.refused) {
      // The order call blocks the program while the broker holds it.
      broker.Hold(6021);
      refusing = std::thread([&broker, &elsewhere] {
        if (broker.WaitHeld(1)) broker.LoadScript(elsewhere);
        broker.Release(6021);
      });
    } else if (c.hold > 0) {
      ASSERT_TRUE(broker.LoadScript(elsewhere));
    }
    const bool settled = TimerUntil([&] { return CallsSettled(listsBefore); });
    if (refusing.joinable()) refusing.join();
    ASSERT_TRUE(settled) << Progress();
    if (c.refused) EXPECT_NE(Progress().find("平仓数量超过可平仓数量"), std::string::npos) << Progress();
    // The call, and its close again for the lots free then.
    ASSERT_EQ(OrderLines().size(), ordersBefore + (c.refused || c.held > c.hold ? 2u : 1u));
    // The close placed elsewhere is cancelled: its lots are free again.
    if (c.hold > 0) {
      // The trader's refresh, whatever lists the program asked just before.
      dispatch_->lastQueryTick = 0;
      ASSERT_TRUE(Refresh());
      const CKivoOrderField *elsewhere = nullptr;
      for (int32_t i = 0; i < data_.orders.GetCount(); ++i)
        if (data_.orders.GetData()[i].LimitPrice == 69500) elsewhere = &data_.orders.GetData()[i];
      ASSERT_NE(elsewhere, nullptr);
      ASSERT_EQ(TradePlugin.OrderAction(elsewhere, 0), 0);
      ASSERT_TRUE(Until([&] { return Resting() == (c.held > c.hold ? 1 : 0); }));
    }
    if (c.fills) ASSERT_TRUE(broker.LoadScript("autofill on"));
    // The broker's time for the call comes, and the broker does it.
    ASSERT_TRUE(TimerUntil([&] { return GetTickCount() - called > 91000u; }, 200));
    Resting();
    ASSERT_TRUE(Until([&] { return Progress().find("由交易系统迟到受理") != std::string::npos; })) << Progress();
    ASSERT_TRUE(Refresh());
    const size_t cancelsOfTheHold = c.hold > 0 ? 1 : 0;
    if (c.own) {
      EXPECT_NE(Progress().find("此单即其平仓委托，不撤单"), std::string::npos) << Progress();
      EXPECT_EQ(Progress().find("现撤单"), std::string::npos) << Progress();
      EXPECT_EQ(Progress().find("多平"), std::string::npos) << Progress();
      EXPECT_EQ(BrokerLines("|6022|"), cancelsBefore + cancelsOfTheHold);
    } else if (c.fills) {
      // Filled as it came, before the trader could decide: his.
      EXPECT_NE(Progress().find("由您处理"), std::string::npos) << Progress();
      EXPECT_EQ(BrokerLines("|6022|"), cancelsBefore + cancelsOfTheHold);
    } else {
      // Put to the trader, never cancelled unasked; he has it cancelled.
      EXPECT_NE(Progress().find("请在检查列表中选择撤单或保留"), std::string::npos) << Progress();
      EXPECT_EQ(BrokerLines("|6022|"), cancelsBefore + cancelsOfTheHold);
      ASSERT_TRUE(DecideLateOrder(true));
      // The broker hears the cancel after the choice.
      EXPECT_TRUE(Until([&] { return BrokerLines("|6022|") == cancelsBefore + cancelsOfTheHold + 1; }))
          << BrokerLines("|6022|");
    }
    EXPECT_EQ(Armed(), c.armed);
    // Filled as they came: the late close, and the close sent again beside
    // it.
    const int resent = c.own ? 0 : std::min(c.stop, c.held - c.hold);
    EXPECT_EQ(Held().Volume, c.held - (c.fills ? c.stop + resent : 0));
    if (c.fills && !c.own) {
      // What the late order closed before the trader could decide is his:
      // the stop keeps the lot it armed again, until he deletes it.
      Held().Stops->FreeEntries();
      SaveStopOrders(data_, nullptr, false);
      ASSERT_NO_FATAL_FAILURE(LetRestingClosesGo());
      continue;
    }
    // A price through the stop again sends no more than what is armed,
    // once the program has heard what became of the orders the broker has
    // (the late order's cancel, whose return may come after the broker
    // took the call) and no list is under way: lots the program still
    // takes for resting are not free, and a stop whose lots are not free is
    // held, not sent.
    ASSERT_TRUE(broker.LoadScript("autofill off"));
    ASSERT_TRUE(Until([&] {
      return data_.orderCallsUnderWay == 0 && dispatch_->refreshTag == 0 && ListedResting() == Resting();
    }))
        << ListedResting() << " resting in the program's list, " << Resting() << " at the broker";
    Quote(68790);
    ASSERT_TRUE(Until([&] { return data_.tasks.GetCount() == 0; }));
    EXPECT_EQ(OrderLines().size(), ordersBefore + size_t(c.orders) + (c.armed > 0 ? 1 : 0));
    ASSERT_NO_FATAL_FAILURE(LetRestingClosesGo());
  }
}

// A stop's close call the broker takes 150 s late goes again once the lists
// asked after its seconds lack it; the trader then closes a lot by hand at
// the stop's price, the call's shape. The trader's close is the program's
// own for the trading day: with the lists asked again in the same login
// (the control), after the trading link logged in again, and after a start
// that read the journal afresh, it is kept; the call's own order, put in
// at 151 s, is the one put to him, and cancelled by his choice. The close
// sent again and the trader's rest, nothing else.
TEST_F(FiringSendsSimTest, TheTradersOwnCloseIsNeverTakenForALateCallsOrder) {
  ASSERT_TRUE(link_.Broker().LoadScript("position 880001 cu2402 long=12 short=0 price=69000 hedge=0"));
  ASSERT_NO_FATAL_FAILURE(Prepare());
  sim::SimBroker &broker = link_.Broker();
  for (Between between : {SameLogin, NextLogin, Restart}) {
    SCOPED_TRACE(between);
    ASSERT_TRUE(broker.LoadScript("autofill off"));
    ASSERT_NO_FATAL_FAILURE(AddStopOrCondition(true));
    ASSERT_TRUE(Refresh());
    const int restingBefore = Resting();
    const size_t ordersBefore = OrderLines().size(), cancelsBefore = BrokerLines("|6022|");
    const uint32_t listsBefore = data_.orderListHeld;
    ASSERT_TRUE(broker.LoadScript("late 1 -5 150"));
    const DWORD called = GetTickCount();
    Quote(68790);
    ASSERT_TRUE(TimerUntil([&] { return CallsSettled(listsBefore); })) << Progress();
    ASSERT_EQ(Resting(), restingBefore + 1);
    const std::string traders = CloseByHand(StopsCloseOffset());
    ASSERT_FALSE(traders.empty());
    ASSERT_TRUE(Until([&] { return Resting() == restingBefore + 2; }));
    ASSERT_NO_FATAL_FAILURE(LogInAgain(between));
    const size_t progressFrom = Progress().size();
    const auto toldAfter = [&](const char *text) { return Progress().find(text, progressFrom) != std::string::npos; };
    // The call's own order comes.
    ASSERT_TRUE(TimerUntil([&] { return GetTickCount() - called > 151000u; }, 200));
    ASSERT_TRUE(Until([&] { return toldAfter("可能是下单结果不明"); })) << Progress();
    const size_t at = Progress().find("警告: 委托 ", progressFrom);
    ASSERT_NE(at, std::string::npos) << Progress();
    EXPECT_NE(Progress().substr(at + strlen("警告: 委托 "), traders.size()), traders) << Progress();
    ASSERT_TRUE(Refresh());
    // Put to the trader, never cancelled unasked; he has it cancelled.
    EXPECT_EQ(BrokerLines("|6022|"), cancelsBefore);
    ASSERT_TRUE(DecideLateOrder(true));
    ASSERT_TRUE(Until([&] { return BrokerLines("|6022|") == cancelsBefore + 1 && Resting() == restingBefore + 2; }));
    ASSERT_TRUE(Refresh());
    const CKivoOrderField *kept = dispatch_->book.OrderByRef(traders.c_str());
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept->OrderStatus[1], '5');
    EXPECT_EQ(Resting(), restingBefore + 2);
    EXPECT_EQ(BrokerLines("|6022|"), cancelsBefore + 1);
    // The call, the close sent again and the trader's.
    EXPECT_EQ(OrderLines().size(), ordersBefore + 3);
    ASSERT_NO_FATAL_FAILURE(LetRestingClosesGo());
  }
}

// A close call lost with the link up (the broker has it) while another
// terminal put in a close of its shape: a doubt. The trader then closes a
// lot by hand at the call's price, and another terminal puts in one more.
// The lists asked again in the same login, after the trading link logged
// in again, after the program started again on its files, or after a
// login whose answer told no trading day (not known to be another day),
// offer the other terminals' closes and never the trader's own.
TEST_F(FiringSendsSimTest, ADoubtNeverOffersTheTradersOwnClose) {
  ASSERT_TRUE(link_.Broker().LoadScript("position 880001 cu2402 long=20 short=0 price=69000 hedge=0"));
  ASSERT_NO_FATAL_FAILURE(Prepare());
  sim::SimBroker &broker = link_.Broker();
  constexpr char kOthers[] = "order 880001 cu2402 direction=1 offset=1 hedge=0 volume=1 price=68800";
  // A start builds the journal anew.
  const auto journalOf = [this]() -> TFiringJournal & { return automation_->journal; };
  for (Between between : {SameLogin, NextLogin, Restart, LoginTellingNoDay}) {
    SCOPED_TRACE(between);
    ASSERT_TRUE(Held().AddStop(data_.positions, 1, 68800, 0, 0, 0, false, 0));
    SaveStopOrders(data_, nullptr, false);
    broker.LoseAnswer(1, sim::kErrLinkFailed);
    Quote(68790);
    ASSERT_TRUE(broker.LoadScript(kOthers));
    ASSERT_TRUE(TimerUntil([&] { return journalOf().Doubts().size() == 1 && dispatch_->refreshTag == 0; })) << Progress();
    const std::vector<std::string> first = journalOf().Doubts()[0].orders;
    ASSERT_EQ(first.size(), 2u);
    const char offset = journalOf().DoubtRecord(journalOf().Doubts()[0].number)->offset;
    const std::string traders = CloseByHand(offset);
    ASSERT_FALSE(traders.empty());
    ASSERT_TRUE(broker.LoadScript(kOthers));
    ASSERT_NO_FATAL_FAILURE(LogInAgain(between));
    ASSERT_EQ(journalOf().Doubts().size(), 1u);
    const std::vector<std::string> offered = journalOf().Doubts()[0].orders;
    EXPECT_EQ(std::find(offered.begin(), offered.end(), traders), offered.end()) << traders;
    // Every other terminal's close is offered, also the one put in since.
    for (const std::string &reference : first)
      EXPECT_NE(std::find(offered.begin(), offered.end(), reference), offered.end()) << reference;
    EXPECT_EQ(offered.size(), 3u);
    TAutomationCheckList &list = automation_->checkList;
    list.Fill();
    const int row = list.UndecidedDoubtRow();
    ASSERT_GE(row, 0);
    EXPECT_EQ(list.rows[size_t(row)].cells[kCheckColumnCondition].find(traders), std::string::npos);
    ASSERT_TRUE(list.DeleteRow(row));
    ASSERT_NO_FATAL_FAILURE(LetRestingClosesGo());
  }
}

// The program's own calls of the day outlast every login of that day: the
// trader's close by hand in a login that told the trading day is known as
// such after a login whose answer tells no trading day (the day is not
// known to be another), also after a start that reads them from the
// account's file. The control: the broker starts a new trading day and the
// program logs in again by itself: they are forgotten, in memory and on
// disk.
TEST_F(FiringSendsSimTest, OnlyANewTradingDayForgetsTheDaysOwnCalls) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  for (const bool newDay : {false, true}) {
    SCOPED_TRACE(newDay ? "a new trading day" : "a login telling no day");
    // The trader's close in a login that told the day.
    ASSERT_NO_FATAL_FAILURE(LogInThroughThePlugIn("-"));
    ASSERT_NE(PluginTradeDate(), 0);
    const std::string traders = CloseByHand('1');
    ASSERT_FALSE(traders.empty());
    ASSERT_TRUE(data_.AnsweredCall(traders.c_str()));
    if (newDay) {
      const size_t before = Logins();
      SaveOptions();
      ASSERT_TRUE(link_.Broker().LoadScript("reinit"));
      ASSERT_NO_FATAL_FAILURE(ServeLoginChain(before));
      ASSERT_NE(PluginTradeDate(), 0);
    } else {
      ASSERT_NO_FATAL_FAILURE(LogInThroughThePlugIn("00000000"));
      ASSERT_EQ(PluginTradeDate(), 0);
    }
    EXPECT_EQ(data_.AnsweredCall(traders.c_str()), !newDay);
    data_.ForgetAnsweredCalls();
    EXPECT_EQ(data_.AnsweredCall(traders.c_str()), !newDay);
  }
}

// A stop's close rests at the broker (chased, its time-out far off); then
// the trader closes a lot by hand, or another terminal puts in a close
// (the control). The program ends and the journal's record is torn (its
// second half zeros: the close's reference gone, its state "sent" kept).
// After the start, the desk's calls read afresh from its file, the record
// is a doubt offering the closes of its side it may be: its own close and
// the other terminal's, never the trader's.
class DamagedDoubtSimTest : public FiringSendsSimTest, public testing::WithParamInterface<bool> {};

TEST_P(DamagedDoubtSimTest, ADamagedRecordsDoubtNeverOffersTheTradersOwnClose) {
  const bool byHand = GetParam();
  std::string close;
  ASSERT_NO_FATAL_FAILURE(FireToARestingClose(close));
  std::string traders;
  if (byHand)
    traders = CloseByHand(StopsCloseOffset());
  else
    ASSERT_TRUE(link_.Broker().LoadScript("order 880001 cu2402 direction=1 offset=1 hedge=0 volume=1 price=68800"));
  ASSERT_TRUE(Until([&] { return Resting() == 2; }));
  if (byHand) ASSERT_FALSE(traders.empty());
  const std::string path = platform::ResolvePath(automation_->journal.Path().c_str());
  EndProgram();
  data_.ForgetAnsweredCalls();
  ASSERT_NO_FATAL_FAILURE(TearRecord(path, [](unsigned char *record) {
    ASSERT_EQ(record[5], kIntentSent);
    memset(record + 128, 0, kIntentRecordSize - 128);
  }));
  ASSERT_NO_FATAL_FAILURE(LogInAgain());
  TFiringJournal &journal = automation_->journal;
  TAutomationCheckList &list = automation_->checkList;
  ASSERT_EQ(journal.DamagedStops().size(), 1u);
  list.Fill();
  const int row = list.UndecidedDoubtRow();
  ASSERT_GE(row, 0);
  const std::vector<std::string> offered = list.RowOrders(row);
  EXPECT_NE(std::find(offered.begin(), offered.end(), close), offered.end()) << close;
  if (byHand) {
    EXPECT_EQ(offered, std::vector<std::string>{close});
    EXPECT_EQ(list.rows[size_t(row)].cells[kCheckColumnCondition].find(traders), std::string::npos);
  } else {
    EXPECT_EQ(offered.size(), 2u);
  }
  ASSERT_TRUE(list.DeleteRow(row));
  EXPECT_EQ(Resting(), 2);
}

INSTANTIATE_TEST_SUITE_P(Closes, DamagedDoubtSimTest, testing::Bool());

// Two 1-lot stops fire: the first one's close call is lost before the
// broker, the second one's close rests (chased, its time-out far off). The
// program ends, and the journal's last record is torn in its number alone,
// to the first record's. Each record keeps its own stop after the start:
// the first one's close, never had by the broker, goes once the lists
// asked after its seconds tell so, beside the second one's resting close;
// both lots are closed or protected, neither twice. The control: the
// record whole.
class TornNumberSimTest : public FiringSendsSimTest, public testing::WithParamInterface<bool> {};

TEST_P(TornNumberSimTest, ARecordWhoseNumberATearMadeAnothersTakesNotItsPlace) {
  const bool torn = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  data_.options.StopLPrice = 0;
  data_.options.TimeOutS = 600;
  ASSERT_TRUE(Held().AddStop(data_.positions, 1, 68800, 0, 0, 0, false, 0));
  ASSERT_TRUE(Held().AddStop(data_.positions, 1, 68700, 0, 0, 0, false, 0));
  SaveStopOrders(data_, nullptr, false);
  ASSERT_NO_FATAL_FAILURE(CutNextCall(false, 0));
  Quote(68790);
  ASSERT_EQ(Held().StopCount(), 1);
  Quote(68690);
  ASSERT_TRUE(Until([&] {
    for (int32_t i = 0; i < data_.tasks.GetCount(); ++i)
      if (data_.tasks.GetData()[i].OrderRef[0]) return Resting() == 1;
    return false;
  }));
  const std::string path = platform::ResolvePath(automation_->journal.Path().c_str());
  EndProgram();
  std::string bytes = FileBytes(path);
  ASSERT_EQ(bytes.size(), 8 + 2 * kJournalStride);
  const FiringIntent first = GetIntentRecord(reinterpret_cast<const unsigned char *>(bytes.data() + 8));
  unsigned char *last = reinterpret_cast<unsigned char *>(bytes.data() + 8 + kJournalStride);
  ASSERT_EQ(last[5], kIntentSent);
  if (torn) Put32(last, 0, first.number);
  Reseal(bytes);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

  ASSERT_NO_FATAL_FAILURE(LogInAgain());
  TFiringJournal &journal = automation_->journal;
  ASSERT_TRUE(TimerUntil([&] { return journal.CutCallsWaiting().empty() && dispatch_->refreshTag == 0; }));
  dispatch_->XPButton50Click();
  // The closes the program goes on with have their orders.
  const auto sent = [&] {
    for (int32_t i = 0; i < data_.tasks.GetCount(); ++i)
      if (!data_.tasks.GetData()[i].OrderRef[0]) return false;
    return true;
  };
  ASSERT_TRUE(Until(sent));
  EXPECT_EQ(Resting() + Armed(), 2);
  Quote(69000);
  Quote(68690);
  ASSERT_TRUE(Until(sent));
  EXPECT_EQ(Resting(), 2);
}

INSTANTIATE_TEST_SUITE_P(Tears, TornNumberSimTest, testing::Bool());

// A stop's close rests at the broker and the program ends; its record is
// torn (its close's contract gone, and more). Where what is left of the
// record cannot name its position (its contract one the table does not
// know), or its stop's expiry reads as no day, the stop may still protect
// lots: its row stays on the check list through every restart, the record
// kept on disk as it was read, until the trader's 确认 decides it, sending
// nothing. A key that names a position the account does not hold, or an
// expiry of a day gone, lets the record go by itself (the controls).
struct TornKeyCase {
  const char *name;
  const char *code;  // the position's contract as the damage left it
  char side;
  int32_t expiry;
  bool kept;
};
void PrintTo(const TornKeyCase &c, std::ostream *out) { *out << c.name; }
class TornKeySimTest : public FiringSendsSimTest, public testing::WithParamInterface<TornKeyCase> {};

TEST_P(TornKeySimTest, ADamagedRecordLeavesTheCheckListOnlyByWhatItStillReads) {
  const TornKeyCase &c = GetParam();
  std::string close;
  ASSERT_NO_FATAL_FAILURE(FireToARestingClose(close));
  const std::string path = platform::ResolvePath(automation_->journal.Path().c_str());
  EndProgram();
  ASSERT_NO_FATAL_FAILURE(TearRecord(path, [&c](unsigned char *record) {
    memset(record + 6, 0, 8);
    memcpy(record + 6, c.code, strlen(c.code));
    record[14] = uint8_t(c.side);
    memset(record + 128, 0, 8);       // the close's contract
    Put32(record, 16 + 48, c.expiry);  // the stop's expiry
  }));
  const std::string torn = FileBytes(path);
  const size_t ordersBefore = BrokerLines("||6021||");
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    if (start > 0) EndProgram();
    ASSERT_NO_FATAL_FAILURE(LogInAgain());
    TFiringJournal &journal = automation_->journal;
    TAutomationCheckList &list = automation_->checkList;
    EXPECT_EQ(journal.DamagedStops().size(), c.kept ? 1u : 0u);
    list.Fill();
    const size_t rows = size_t(std::count_if(list.rows.begin(), list.rows.end(), [](const TCheckListRow &row) {
      return row.key.kind == kCheckDamagedStop;
    }));
    EXPECT_EQ(rows, c.kept ? 1u : 0u);
    if (c.kept) EXPECT_EQ(FileBytes(path), torn);
  }
  dispatch_->XPButton50Click();
  EXPECT_TRUE(automation_->journal.DamagedStops().empty());
  Quote(68790);
  EXPECT_EQ(BrokerLines("||6021||"), ordersBefore);
  EXPECT_EQ(Resting(), 1);
}

const TornKeyCase kTornKeyCases[] = {
    {"a contract the table does not know", "cu24", '2', 0, true},
    {"an expiry that is no day", "cu2402", '2', 0x00EE0000, true},
    {"a side the account does not hold", "cu2402", '3', 0, false},
    {"an expiry of a day gone", "cu2402", '2', 20240112, false},
};
INSTANTIATE_TEST_SUITE_P(Keys, TornKeySimTest, testing::ValuesIn(kTornKeyCases),
                         [](const testing::TestParamInfo<TornKeyCase> &info) {
                           std::string name = info.param.name;
                           for (char &ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
}  // namespace trading_test

// The crash probe of automatic orders: a headless desk with its stop engine,
// condition orders, firing journal, dispatcher and task queue wired as the
// main window wires them, logged in through the trading plug-in to the
// simulator program on 127.0.0.1, arms one item and fires it; at the named
// point the process kills itself with SIGKILL, leaving its files as they
// are. Run again with "restart" on the same folder, it comes back from the
// files and the broker's order list, reconciles, ends the login (the stops
// a crash cut short take up their orders), and repeats the item's trigger
// once.
//
//   firing_probe ROOT PORT ITEM POINT
//     ITEM   stop | trailing | profit | price | time | open | pending |
//            twostops | twoprices | listedstop | fixedstop | hand
//            (hand: another terminal of the account puts in one order of
//            M2401 and ends; POINT is DIRECTION,OFFSET,PRICE,VOLUME, or
//            with ",EXCHANGE,CONTRACT" another contract's)
//            (pending: three open-trigger orders sent in one walk, the
//            first two alike but for the price; twostops: two stops of
//            the position, one lot each, fire on one quote, their close
//            orders alike but for the price, which is fixed; twoprices:
//            two price conditions alike but for the trigger fire on one
//            quote; listedstop: a stop, and a condition order far from
//            the market that the login's check list shows; fixedstop: a
//            stop whose close order is priced fixed, never chased)
//     POINT  armed     the item is armed, nothing fired yet
//            intent    the intent is written, the item not yet consumed
//            itemfile  the item's file is rewritten, the task queued
//            stored    inside the order call, once ROOT/exit appears (the
//                      test makes it while the broker holds its answer)
//            cut       inside the first order call, before the broker;
//                      the call's price is on the output
//            answered  the order call has returned, the desk noted its
//                      answer, the journal does not know it yet
//            returned  the order call has returned and the journal knows
//            walk1     pending only: the walk's intents are written, the
//                      first order not yet sent
//            between   pending only: the first order answered, the process
//                      ends in the second order call, before the broker
//            walk2     pending only: the broker took the second order,
//                      the process ends before it hears so
//            walk3     pending only: two orders answered, the third not
//                      yet sent
//            second    twostops and twoprices: the first order is sent
//                      and its task done, the second order call not made
//            restart   the second run; listedstop: the login ends on the
//                      check list, which is left unanswered. A call cut
//                      short that waits for the lists asked after its
//                      seconds makes ROOT/waiting; the probe's tick count
//                      then moves past those seconds and the lists are
//                      asked again
//            restartlate  as restart, the lists asked again only once
//                      ROOT/lists appears (the test makes it once the
//                      broker took the held call)
//            sameday   a later run on the same trading day: as restart,
//                      but the login ends through the check list's step,
//                      whose list is left unanswered
//            newday    a later run on the broker's next trading day (a
//                      session that logged in again by itself): the login
//                      ends through the check list's step, which asks the
//                      broker's trades of the day before when a stop's
//                      close may have filled; a check list is left
//                      unanswered
//            stop only, the chase of the close order (time-out 1 s, the
//            rest sent again), in its first round:
//            cancelwritten  the journal knows the cancel is asked, the
//                      broker does not
//            cancelsent  the broker took the cancel, the process ends
//                      before it hears so (once ROOT/exit appears)
//            requeued  the cancelled order's rest is journalled to go
//                      again, not yet sent
//            resent    the broker took the rest's order, the process ends
//                      before it hears so
//            chased    the round is over: the new order is followed
//            restartchase  a later run: as restart, then one round of the
//                      chase, ending at its end
//            unmarked  price only: the journal's new file cannot be made
//                      from right after the intent was written (the order
//                      call's mark is not written); the process ends once
//                      the trigger's queue has run. The restart's output
//                      names the condition orders left and the paused ones
//            status6   no crash: with the close task waiting for its fill
//                      the link breaks (ROOT/broken is made when the probe
//                      hears so) and comes back; the lists are asked again,
//                      the journal reconciled and the trigger repeated
//
// Ends killed by SIGKILL at the point; exit code 0 when the run ended (its
// findings on the output), 1 when the set-up failed (the reason on the
// error output).
#include <QApplication>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "core/datetime.h"
#include "market/dataio5.h"
#include "market/merger.h"
#include "market/rights.h"
#include "platform/clock.h"
#include "platform/iphlpapi.h"
#include "platform/messages.h"
#include "platform/winuser.h"
#include "plugin/session.h"
#include "plugin/tradebridge.h"
#include "plugin/tradeapi.h"
#include "testing/desk_ui_recorder.h"
#include "testing/market_fixture_min.h"
#include "testing/plugin_session.h"
#include "testing/quote_replay.h"
#include "trading/checklist.h"
#include "trading/deskautomation.h"
#include "trading/deskdata.h"
#include "trading/dispatcher.h"
#include "trading/orderbook.h"
#include "trading/pendingorders.h"
#include "trading/pluginapi.h"
#include "trading/stoporders.h"
#include "trading/taskqueue.h"
#include "trading/tradedesk.h"

namespace {

using market_fixture::AddKind;
using market_fixture::MakeMarket;
using market_fixture::MakeStock;
using market_fixture::MakeStockEx;

// The trading day: the login's, as the broker gives it.
int32_t ProbeTradeDate = 20240115;

std::string ProbeRoot, ProbeItem, ProbePoint;
int ProbeOrderCalls = 0;
// The chase's first round is under way: its points count from here.
bool ProbeChasing = false;

[[noreturn]] void ProbeCrash() {
  std::fflush(stdout);
  kill(getpid(), SIGKILL);
  for (;;) pause();
}

// The real clock, whose tick count the probe moves on to let a task's
// time-out pass. The plug-in's threads read it while the probe moves it.
class ProbeClock : public platform::ClockSource {
 public:
  uint64_t TickMs() override { return platform::ClockSource::TickMs() + skew; }
  void Advance(uint64_t ms) {
    skew += ms;
    platform::ClockMoved();
  }

 private:
  std::atomic<uint64_t> skew{0};
};

int ProbeFail(const char *why) {
  std::fprintf(stderr, "firing_probe: %s\n", why);
  std::fflush(stderr);
  std::_Exit(1);
}

// Ends the process once ROOT/exit appears (the test makes it when the
// broker has what it waits for), taking no return meanwhile.
[[noreturn]] void ProbeCrashOnMark() {
  const std::filesystem::path mark = std::filesystem::path(ProbeRoot) / "exit";
  for (;;) {
    if (std::filesystem::exists(mark)) ProbeCrash();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The plug-in's order call; at "stored" the process ends while the call
// waits for the broker's held answer.
int ProbeOrderInsert(char *contract, char *exchange, double price, int volume, char direction, char offset,
                     char hedge, char *orderRef, char *errorText) {
  ++ProbeOrderCalls;
  if (ProbePoint == "cut") std::printf("cut %.3f ", price);
  if ((ProbePoint == "walk1" && ProbeOrderCalls == 1) || (ProbePoint == "walk3" && ProbeOrderCalls == 3) ||
      (ProbePoint == "cut" && ProbeOrderCalls == 1) ||
      (ProbePoint == "between" && ProbeOrderCalls == 2) ||
      (ProbePoint == "second" && ProbeOrderCalls == 2))
    ProbeCrash();
  if ((ProbePoint == "walk2" && ProbeOrderCalls == 2) || (ProbePoint == "resent" && ProbeChasing)) {
    ::OrderInsert(contract, exchange, price, volume, direction, offset, hedge, orderRef, errorText);
    ProbeCrash();
  }
  if (ProbePoint == "stored") {
    std::thread([] { ProbeCrashOnMark(); }).detach();
  }
  return ::OrderInsert(contract, exchange, price, volume, direction, offset, hedge, orderRef, errorText);
}

// The plug-in's cancel; at "cancelsent" the process ends once the broker
// took the cancel, before any return of it is taken.
int ProbeOrderAction(const CKivoOrderField *order, int remark) {
  const int result = ::OrderAction(order, remark);
  if (ProbePoint == "cancelsent") ProbeCrashOnMark();
  return result;
}

HWND ProbeWindow() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "FiringProbeNotify";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "FiringProbeNotify", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// Today's orders the broker holds, into the desk's array; the list's ask
// counted as the dispatcher counts it.
bool ProbeLoadOrders(TTradeDesk &data, HWND window) {
  const DWORD asked = GetTickCount() == 0 ? 1 : GetTickCount();
  data.orderListAskedTick = asked;
  ++data.orderListsAsked;
  if (::QueryOrder(1) != 0) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    MSG msg;
    if (!PeekMessageA(&msg, window, WM_TRADE_NOTIFY, WM_TRADE_NOTIFY, PM_REMOVE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if ((msg.wParam & 0xFFFF) != tb::TN_ORDERS) continue;  // pushed returns: not needed here
    if ((msg.wParam >> 16) != 0) return false;
    if (!msg.lParam) {
      data.orderListHeld = data.orderListsAsked;
      data.orderListHeldTick = asked;
      return true;
    }
    data.orders.Add(*reinterpret_cast<const CKivoOrderField *>(msg.lParam));
    ::TraderDllFree(reinterpret_cast<void *>(msg.lParam));
  }
  return false;
}

// Today's trades the broker holds, through the dispatcher's trade list as
// the login asks it after the orders.
bool ProbeLoadTrades(TTradeDispatcher &dispatcher, HWND window) {
  dispatcher.XPButton20Click();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    MSG msg;
    if (!PeekMessageA(&msg, window, WM_TRADE_NOTIFY, WM_TRADE_NOTIFY, PM_REMOVE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if ((msg.wParam & 0xFFFF) != tb::TN_TRADES) continue;  // pushed returns: not needed here
    if ((msg.wParam >> 16) != 0) return false;
    dispatcher.HandleTradeNotify(msg.wParam, msg.lParam);
    if (!msg.lParam) return true;
  }
  return false;
}

// Hands the order, cancel and trade returns to the dispatcher, as the main
// window does, until the condition holds.
bool ProbePump(HWND window, TTradeDispatcher &dispatcher, const std::function<bool()> &condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    MSG msg;
    if (!PeekMessageA(&msg, window, WM_TRADE_NOTIFY, WM_TRADE_NOTIFY, PM_REMOVE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    const uint32_t code = msg.wParam & 0xFFFF;
    if (code == tb::TN_ORDER_RETURN || code == tb::TN_ORDER_ACTION_RESULT || code == 6 || code == 22 ||
        code == tb::TN_QUERY_REPORT)
      dispatcher.HandleTradeNotify(msg.wParam, msg.lParam);
  }
  return true;
}

// The close task follows an order other than `before`, whose pushed state
// brought the broker's number a cancel needs.
bool ProbeFollowing(const TTradeDesk &data, TOrderBook &book, const std::string &before) {
  if (data.tasks.GetCount() != 1) return false;
  const OrderScript &task = data.tasks.GetData()[0];
  const CKivoOrderField *order = task.OrderRef[0] ? book.OrderByRef(task.OrderRef) : nullptr;
  return order && before != task.OrderRef && task.OrderLink >= 0 && order->CancelText120[0];
}

// One round of the chase: the time-out passes, the task cancels its order
// and, once the broker's cancel comes back, sends the rest, whose return
// ends the round.
bool ProbeChaseRound(HWND window, TTradeDispatcher &dispatcher, TTradeDesk &data, ProbeClock &clock) {
  if (!ProbePump(window, dispatcher, [&] { return ProbeFollowing(data, dispatcher.book, ""); })) return false;
  const std::string before = data.tasks.GetData()[0].OrderRef;
  ProbeChasing = true;
  clock.Advance(1100);
  dispatcher.taskQueue.CheckTaskTimeouts();
  return ProbePump(window, dispatcher, [&] { return ProbeFollowing(data, dispatcher.book, before); });
}

// Waits for the link state the plug-in reports (-1 broken, 1 connected).
bool ProbeAwaitLink(HWND window, LPARAM state) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    MSG msg;
    if (!PeekMessageA(&msg, window, WM_TRADE_NOTIFY, WM_TRADE_NOTIFY, PM_REMOVE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if ((msg.wParam & 0xFFFF) == tb::TN_CONNECTION_STATE && msg.lParam == state) return true;
  }
  return false;
}

ConditionOrder ProbeCondition(int8_t kind) {
  ConditionOrder c;
  memset(static_cast<void *>(&c), 0, sizeof c);
  strcpy(c.InstrumentID, "M2401");
  c.Direction = '0';
  c.OffsetFlag = '0';
  c.HedgeFlag = '1';
  c.Ticks = 1;
  c.TriggerKind = kind;
  c.PriceKind = 1;
  c.Volume = 1;
  c.TriggerPrice = 3500;
  if (kind == 3) {
    SYSTEMTIME now;
    GetProgramTime(&now);
    const CTime32 at(now);
    memcpy(static_cast<void *>(&c.TriggerPrice), &at, sizeof at);
  }
  c.Stock = STKPTR(1, 0, 0);
  return c;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) return ProbeFail("usage: firing_probe ROOT PORT ITEM POINT");
  ProbeRoot = argv[1];
  const int port = atoi(argv[2]);
  ProbeItem = argv[3];
  ProbePoint = argv[4];
  const bool newDay = ProbePoint == "newday";
  const bool sameDay = ProbePoint == "sameday";
  const bool restart = ProbePoint == "restart" || ProbePoint == "restartlate" || newDay || sameDay;
  bool waited = false;
  if (newDay) ProbeTradeDate = 20240116;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  platform::InitGuiThread();
  ProbeClock clock;
  platform::SetClockSource(&clock);
  platform::SetFixedAdapters({{"eth0", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}});

  // The market: a stock market, then the day futures market (1) with
  // M2401 as its stock 0.
  market_fixture::MarketSandbox box(ProbeRoot);
  MKINFO sh = MakeMarket("SH", "shd", 1, 4);
  AddKind(sh, "A股", {{570, 690}, {780, 900}}, 540, 960);
  MKINFO dl = MakeMarket("DL", "dlf", 2, 4);
  AddKind(dl, "期货", {{540, 690}, {810, 900}}, 480, 960);
  box.WriteMarketInfo({sh, dl});
  box.WriteTable(sh, "nametbl", std::vector<STKINFO>{MakeStock(0, 0, "600000", "浦发")});
  box.WriteTable(dl, "nametbl", std::vector<STKINFO>{MakeStock(1, 0, "M01", "豆粕")});
  box.WriteTable(dl, "nametble", std::vector<STKINFOEX>{MakeStockEx("M2401")});
  TDataIO io(nullptr);
  CMarketMerger::Instance()->LoadDefault();
  std::filesystem::create_directories(box.Path("user/880001/stoporder"));

  TTradeDesk data;
  data.SetAccount("880001");
  data.serverMinute = [] { return 2 * 60; };
  data.options.StopTrigger = 1;
  data.options.StopTriggerP = 1;
  data.options.StopTriggerMethodP = 0;
  // A stop's close order is chased: cancelled after 1 s, the rest sent again.
  data.options.TimeOutS = 1;
  data.options.ReInputOrderS = true;
  CContractInfo m{};
  strcpy(m.InstrumentID, "M2401");
  strcpy(m.ExchangeID, "DCE");
  m.PriceTick = 0.2;
  m.VolumeMultiple = 10;
  m.DefaultOpenVolume = 1;
  m.Stock = STKPTR(1, 0, 0);
  data.SetContracts(&m, 1);
  InvestorPosition_Lite held{};
  memset(static_cast<void *>(&held), 0, sizeof held);
  strcpy(held.InstrumentID, "M2401");
  held.PosiDirection = '2';
  held.HedgeFlag = '1';
  held.Volume = 2;
  held.OpenAverage = 3500;
  held.Stock = STKPTR(1, 0, 0);
  data.positions.Add(held);

  DeskUiRecorder ui;
  DeskHostRecorder host;
  TTradingDesk desk(data, host, ui);
  TTradeDispatcher dispatcher(desk, host);
  TTaskQueue &queue = dispatcher.taskQueue;
  TDeskAutomation automation(data);
  automation.Bind(dispatcher.hooks);
  automation.BindQueue(queue);
  automation.BindBook(dispatcher.book);
  dispatcher.pending.journal = &automation.journal;
  // Armed by the login's end, as in the program; the first run is past it.
  automation.hooks.armed = [&desk] { return desk.automationArmed; };
  desk.automationArmed = !restart && ProbePoint != "restartchase";
  automation.hooks.rights = [] { return uint8_t(kRightStopOrders | kRightConditionOrders); };
  automation.engine.tradeDate = [] { return ProbeTradeDate; };
  automation.conditions.tradeDate = [] { return ProbeTradeDate; };
  automation.journal.tellFailure = [](const char *text) { std::fprintf(stderr, "firing_probe: %s\n", text); };
  automation.journal.onRecorded = [&box](int32_t) {
    if (ProbePoint == "intent") ProbeCrash();
    if (ProbePoint == "unmarked") std::filesystem::create_directories(box.Path("user/880001/firing.jnl.new/x"));
  };
  automation.hooks.startOrderScripts = [&queue] {
    if (ProbePoint == "itemfile") ProbeCrash();
    queue.StartOrderScripts();
  };
  automation.hooks.runOrderScripts = [&queue] {
    if (ProbePoint == "itemfile") ProbeCrash();
    queue.RunOrderScripts();
  };
  queue.onOrderInsert = [&automation](const TTaskInsert &sent) {
    if (ProbePoint == "answered") ProbeCrash();
    automation.OnOrderInsert(*sent.task, sent.result, sent.orderRef, sent.text);
    if (ProbePoint == "returned") ProbeCrash();
  };
  queue.onTaskChange = [&automation](const OrderScript &task, TTaskChange change, double price) {
    const bool written = automation.OnTaskChange(task, change, price);
    if ((ProbePoint == "cancelwritten" && change == TTaskChange::CancelAsked) ||
        (ProbePoint == "requeued" && change == TTaskChange::Requeued))
      ProbeCrash();
    return written;
  };

  HWND window = ProbeWindow();
  auto session = testing_support::OpenSimSession(window, port);
  if (!session) return ProbeFail("no session with the broker");
  memset(static_cast<void *>(&TradePlugin), 0, sizeof TradePlugin);
  TradePlugin.GetTraderDllVersion = ::GetTraderDllVersion;
  TradePlugin.OrderInsert = ProbeOrderInsert;
  TradePlugin.OrderAction = ProbeOrderAction;
  TradePlugin.QueryTrade = ::QueryTrade;
  TradePlugin.GetTradeDate = ::GetTradeDate;
  if (const int32_t day = PluginTradeDate()) ProbeTradeDate = day;
  if (ProbeItem == "hand") {
    // Another terminal of the account puts in one order of M2401 (or of
    // the contract named).
    char direction = 0, offset = 0;
    double price = 0;
    int volume = 0;
    char contract[32] = "M2401", exchange[16] = "DCE", reference[16] = {}, text[256] = {};
    const int fields = std::sscanf(ProbePoint.c_str(), "%c,%c,%lf,%d,%15[^,],%31s", &direction, &offset, &price,
                                   &volume, exchange, contract);
    if (fields != 4 && fields != 6) return ProbeFail("hand: DIRECTION,OFFSET,PRICE,VOLUME[,EXCHANGE,CONTRACT]");
    const int result = ::OrderInsert(contract, exchange, price, volume, direction, offset, '1', reference, text);
    std::printf("hand %i %s\n", result, reference);
    std::fflush(stdout);
    std::_Exit(result == 0 ? 0 : 1);
  }

  TQuoteReplay replay(STKPTR(1, 0, 0));
  replay.receiver = [&automation](STKPTR s, const REALQUOTE &q, const STKINFO &i) {
    automation.engine.CheckStopOrders(s, q, i);
  };
  replay.Reset();
  auto quote = [&replay](double last) { replay.Apply(last, last - 0.2, last + 0.2); };
  const bool twoStops = ProbeItem == "twostops", twoPrices = ProbeItem == "twoprices";
  const bool listedStop = ProbeItem == "listedstop";
  const bool fixedStop = ProbeItem == "fixedstop";
  const bool stopItem =
      ProbeItem == "stop" || ProbeItem == "trailing" || ProbeItem == "profit" || twoStops || listedStop || fixedStop;
  // Two stops' close orders at fixed prices: sent once, never chased.
  if (twoStops || fixedStop) data.options.StopLPrice = 3;
  const bool pendingItem = ProbeItem == "pending";
  TPendingOrders &pending = dispatcher.pending;
  pending.armed = [] { return true; };
  const bool restartChase = ProbePoint == "restartchase";

  if (restart || restartChase) {
    // The program comes back: the broker's orders, the condition orders,
    // the complete position list with its stops and the journal.
    // The quotes come before the login ends; nothing is armed yet.
    quote(ProbeItem == "profit" ? 3600 : ProbeItem == "trailing" ? 3450 : 3495);
    if (!ProbeLoadOrders(data, window)) return ProbeFail("no order list");
    if (!ProbeLoadTrades(dispatcher, window)) return ProbeFail("no trade list");
    automation.conditions.LoadConditionOrders(ProbeTradeDate);
    automation.PositionsComplete(ProbeTradeDate);
    if (pendingItem) pending.Load(true);
    // The login's end: the stops the crash cut short take up their orders.
    if (newDay || sameDay) {
      // The session logged in again by itself; the chain's last step asks
      // the broker what the day before did with the fired stop's close.
      // The same day's login is the trader's own.
      desk.autoRelogin = newDay ? 1 : 0;
      desk.pageState = kPageTradesLoaded;
      dispatcher.HandleTradeNotify(tb::TN_WITHDRAW_LIMIT | tb::TN_TEXT_FLAG, 0);
      if (!ProbePump(window, dispatcher, [&] { return !dispatcher.fatesAsked; }))
        return ProbeFail("the trades of the day before never came");
      std::printf("checklist %i undecided %zu stops %i ", int(desk.pageState == kPageCheckList),
                  automation.journal.Undecided().size(), int(data.positions.GetData()[0].StopCount()));
    } else if (listedStop) {
      // Through the chain's last step, which shows the check list.
      desk.pageState = kPageTradesLoaded;
      dispatcher.HandleTradeNotify(tb::TN_WITHDRAW_LIMIT | tb::TN_TEXT_FLAG, 0);
      int fired = 0;
      for (const TCheckListRow &row : automation.checkList.rows) fired += row.key.kind == kCheckFiredStop;
      std::printf("checklist %i fired %i ", int(desk.pageState == kPageCheckList), fired);
    } else {
      dispatcher.XPButton50Click();
    }
    // A call cut short whose seconds had not passed when the order list
    // was asked waits for the lists asked after them: the probe's tick
    // count moves past them (with ROOT/lists, once the test made it), the
    // trading timer finds them due, and the lists are asked again.
    waited = !automation.journal.CutCallsWaiting().empty();
    if (waited) {
      std::ofstream(std::filesystem::path(ProbeRoot) / "waiting") << "";
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (ProbePoint == "restartlate" && !std::filesystem::exists(std::filesystem::path(ProbeRoot) / "lists")) {
        if (std::chrono::steady_clock::now() > until) return ProbeFail("no lists mark");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      clock.Advance(62000);
      if (!dispatcher.hooks.listsDue || !dispatcher.hooks.listsDue()) return ProbeFail("the lists never due");
      data.orders.RemoveAll();
      if (!ProbeLoadOrders(data, window)) return ProbeFail("no order list");
      automation.PositionsComplete(ProbeTradeDate);
      if (dispatcher.hooks.resumeFiredStops) dispatcher.hooks.resumeFiredStops();
    }
    std::printf("resumed %i ", int(data.tasks.GetCount()));
    if (!ProbePump(window, dispatcher, [&] {
          return data.tasks.GetCount() == 0 || ProbeFollowing(data, dispatcher.book, "");
        }))
      return ProbeFail("the resumed task never got its order");
    if (restartChase) {
      if (!ProbeChaseRound(window, dispatcher, data, clock)) return ProbeFail("the chase went no round");
      ProbeCrash();
    }
  } else {
    InvestorPosition_Lite &p = data.positions.GetData()[0];
    if (ProbePoint == "status6") data.options.TimeOutS = 30;  // the task waits for its fill
    if (ProbeItem == "stop" || listedStop || fixedStop) p.AddStop(data.positions, 2, 3500, 0, 0, 0, 0, 0);
    if (twoStops) {
      p.AddStop(data.positions, 1, 3500, 0, 0, 0, 0, 0);
      p.AddStop(data.positions, 1, 3498, 0, 0, 0, 0, 0);
    }
    if (ProbeItem == "trailing") p.AddStop(data.positions, 2, 3490, 10, 0, 3500, 0, 0);
    if (ProbeItem == "profit") p.AddStop(data.positions, 2, 0, 0, 3600, 0, 0, 0);
    if (stopItem) SaveStopOrders(data, nullptr, false);
    if (pendingItem) {
      const double prices[] = {3500, 3499.8, 3499.6};
      for (int i = 0; i < 3; ++i)
        data.orders.Add(MakePendingOrder(data, "DCE", "M2401", '0', '0', '1', prices[i], i < 2 ? 1 : 2));
      if (!SavePendingOrders(data, nullptr)) return ProbeFail("no Pending.dat");
    } else if (twoPrices) {
      ConditionOrder second = ProbeCondition(1);
      second.TriggerPrice = 3499;
      data.conditions.Add(ProbeCondition(1));
      data.conditions.Add(second);
      automation.conditions.SaveConditionOrders();
    } else if (listedStop) {
      ConditionOrder far = ProbeCondition(0);
      far.TriggerPrice = 9000;  // a buy once the market reaches 9000
      data.conditions.Add(far);
      automation.conditions.SaveConditionOrders();
    } else if (!stopItem) {
      data.conditions.Add(ProbeCondition(ProbeItem == "price" ? 1 : ProbeItem == "time" ? 3 : 2));
      automation.conditions.SaveConditionOrders();
    }
    if (ProbeItem == "trailing") quote(3520);  // the stop trails to 3510
    if (ProbePoint == "armed") ProbeCrash();
  }

  // The item's trigger; open-trigger orders go when the login is confirmed.
  if (pendingItem) {
    if (!restart) pending.Execute(nullptr);
    std::printf("pending %i ", int(HasPendingOrders(data)));
  }
  if (ProbeItem == "stop" || ProbeItem == "price" || twoStops || twoPrices || listedStop || fixedStop) quote(3495);
  if (ProbeItem == "trailing") quote(3450);
  if (ProbeItem == "profit") quote(3600);
  if (ProbeItem == "time" || ProbeItem == "open") {
    quote(3500);  // a book to price the order from
    if (ProbeItem == "time") {
      // Due now by the program clock: the set-up before (the login, the
      // lists) may take longer than the minute a time trigger is looked
      // back for on a loaded machine.
      if (!restart && data.conditions.GetCount() == 1) {
        SYSTEMTIME now;
        GetProgramTime(&now);
        const CTime32 at(now);
        memcpy(static_cast<void *>(&data.conditions.GetData()[0].TriggerPrice), &at, sizeof at);
        automation.conditions.SaveConditionOrders();
      }
      automation.conditions.CheckTimeConditionOrders();
    }
    if (ProbeItem == "open") automation.conditions.TriggerOpenConditionOrders("DCE");
  }
  if (ProbePoint == "unmarked") ProbeCrash();
  if (ProbePoint == "status6") {
    if (data.tasks.GetCount() != 1 || !data.tasks.GetData()[0].OrderRef[0])
      return ProbeFail("the close task is not waiting for its fill");
    if (!ProbeAwaitLink(window, -1)) return ProbeFail("the link never broke");
    std::ofstream(std::filesystem::path(ProbeRoot) / "broken") << "";
    if (!ProbeAwaitLink(window, 1)) return ProbeFail("the link never came back");
    // The reconnection's refresh: orders, then the complete position list.
    data.orders.RemoveAll();
    if (!ProbeLoadOrders(data, window)) return ProbeFail("no order list");
    automation.PositionsComplete(ProbeTradeDate);
    quote(3495);
    std::printf("stops %i ", int(data.positions.GetData()[0].StopCount()));
  } else if (!restart) {
    if (ProbeItem == "stop" && !ProbeChaseRound(window, dispatcher, data, clock)) {
      const OrderScript *task = data.tasks.GetCount() ? data.tasks.GetData() : nullptr;
      std::fprintf(stderr, "tasks %i ref %s link %i orders %i progress %s\n", int(data.tasks.GetCount()),
                   task ? task->OrderRef : "", task ? task->OrderLink : 0, int(data.orders.GetCount()),
                   queue.progress.c_str());
      return ProbeFail("the chase went no round");
    }
    if (ProbePoint == "chased") ProbeCrash();
    return ProbeFail("the item did not fire");
  }

  int paused = 0;
  for (int32_t i = 0; i < data.conditions.GetCount(); ++i) paused += data.conditions.GetData()[i].State & 0x01;
  std::printf("tasks %i intents %zu\n", int(data.tasks.GetCount()), automation.journal.Intents().size());
  std::printf("conditions %i paused %i\n", int(data.conditions.GetCount()), paused);
  std::string doubted;
  for (const TCutCallDoubt &doubt : automation.journal.Doubts())
    for (const std::string &reference : doubt.orders) doubted += " " + reference;
  std::printf("waited %i doubts %zu%s\n", int(waited), automation.journal.Doubts().size(), doubted.c_str());
  std::fflush(stdout);
  // Nothing else to tear down: the broker keeps what it got.
  std::_Exit(0);
}

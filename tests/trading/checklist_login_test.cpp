// The after-login check list in the trading window, with the desk's
// automation and the firing journal as the main window builds them: what a
// login lists (damaged records, cut calls, closes already out), what its
// "确认" arms, and the doubts found while trading, decided on the list by
// the mouse and by keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "market/dataio5.h"
#include "platform/clock.h"
#include "platform/menu.h"
#include "platform/msgbox.h"
#include "platform/path.h"
#include "platform/winuser.h"
#include "tests/trading/journalbytes.h"
#include "tests/trading/tradingwindow_fixture.h"
#include "trading/automationpages.h"
#include "trading/checklist.h"
#include "trading/conditiondialog.h"
#include "trading/deskautomation.h"
#include "trading/firingjournal.h"
#include "trading/formparts.h"
#include "trading/listcommands.h"
#include "trading/listforms.h"
#include "trading/manualorder.h"
#include "trading/orderentry.h"
#include "trading/orderpanel.h"
#include "trading/stoporders.h"
#include "trading/taskqueue.h"
#include "trading/tradekeys.h"

namespace trading_test {
namespace {

// The record of a close call cut short at its mark (sent, its answer never
// heard), on a broker's clock known then: price, day and time of the mark.
void MarkCutShort(FiringIntent &intent, double price, int32_t day, int32_t time) {
  intent.state = kIntentSending;
  memset(intent.reference, 0, sizeof intent.reference);
  intent.sendMark = 1000;
  intent.stamped = intent.clockKnown = true;
  intent.markPrice = price;
  intent.markDay = day;
  intent.markTime = time;
}

// The automation as the main window builds it, with one long copper
// position of 2 lots bought yesterday, no stop loaded yet.
class CheckListLoginTest : public WindowDispatchTest {
 protected:
  // A 2-lot stop's close call cut short at its mark, now on a broker's
  // clock known at the time, written to the journal with the stop saved.
  FiringIntent WriteCutCall() {
    StopOrder stop{};
    stop.Volume = 2;
    stop.StopPrice = 77500;
    FiringIntent intent = Fired(20240115, 2);
    PutStopRecord(stop, intent.image);
    SYSTEMTIME now;
    GetProgramTime(&now);
    MarkCutShort(intent, 77490, 20240115, now.wHour * 3600 + now.wMinute * 60 + now.wSecond);
    WriteJournal(intent);
    SaveStopOrders(data(), nullptr, false);
    return intent;
  }
  CheckListLoginTest() : automation(desk_.Data()), commands(desk_, dispatch) {
    window_->ShowListArea(commands);
    automation.Bind(dispatch.hooks);
    automation.BindQueue(dispatch.taskQueue);
    window_->ConnectAutomation(automation, commands);
    contract = Copper(STKPTR(1, 0, 0));
    data().SetContracts(&contract, 1);
    journalFile = platform::ResolvePath(automation.journal.Path().c_str());
    // The account's folder, with the stop files' folder its first login
    // copied.
    stopFolder = std::filesystem::path(journalFile).parent_path() / "stoporder";
    std::filesystem::create_directories(stopFolder);
  }
  ~CheckListLoginTest() override {
    ForgetAll();
    data().SetContracts(nullptr, 0);
  }
  // What a case left, gone: the tasks, the orders, the stops with their
  // files, the positions and the journal, read afresh. The next case of a
  // table starts as the first did.
  void ForgetAll() {
    ReleaseAllStops(data());
    data().tasks.RemoveAll();
    data().orders.RemoveAll();
    data().positions.RemoveAll();
    for (const auto &file : std::filesystem::directory_iterator(stopFolder)) std::filesystem::remove(file.path());
    std::filesystem::remove(journalFile);
    automation.journal.Load();
  }
  TTradeDesk &data() { return desk_.Data(); }
  InvestorPosition_Lite &Position() {
    if (data().positions.GetCount() == 0) data().positions.Add(LongCopperPosition(2, 77780, contract.Stock));
    return data().positions.GetData()[0];
  }
  // A stop of the position fired: its record as the journal writes it.
  FiringIntent Fired(int32_t tradeDate, int32_t volume) {
    FiringIntent intent;
    intent.number = 1;
    intent.kind = kFiringStop;
    intent.state = kIntentSent;
    strcpy(intent.code, "cu2405");
    strcpy(intent.instrument, "cu2405");
    intent.posDirection = '2';
    intent.posHedge = '1';
    intent.attribute = 1;
    intent.volume = volume;
    intent.orderVolume = 2;
    intent.tradeDate = tradeDate;
    intent.direction = intent.offset = '1';
    intent.hedge = '1';
    intent.priceKind = 1;
    strcpy(intent.reference, "1001");
    return intent;
  }
  void WriteJournal(const FiringIntent &intent) {
    std::string bytes("KVFJ01\0\0", 8);
    unsigned char record[kIntentRecordSize];
    PutIntentRecord(intent, record);
    bytes.append(reinterpret_cast<const char *>(record), sizeof record);
    std::ofstream(journalFile, std::ios::binary) << bytes;
  }
  // A start of the program and a login up to the end of its chain: the
  // journal read, the position list's end loading the stops, then the
  // chain's last answer.
  void LogIn(int32_t tradeDate) {
    ReleaseAllStops(data());
    dispatch.hooks.loggedIn();
    automation.journal.Load();
    desk_.automationArmed = false;
    dispatch.positionBook.PositionListEnd(tradeDate);
    window_->listArea->ShowPositions();
    desk_.pageState = kPageTradesLoaded;
    dispatch.HandleTradeNotify(tb::TN_WITHDRAW_LIMIT | tb::TN_TEXT_FLAG, 0);
  }
  TListItems *Rows() { return window_->checkListPanel->XPListView5->Items(); }
  std::string Condition(int row) { return Rows()->Item(row)->SubItems()->Strings(kCheckColumnCondition - 1); }
  std::string Volume(int row) { return Rows()->Item(row)->SubItems()->Strings(kCheckColumnVolume - 1); }
  // A sell closing 1 lot of the position at 77500, as the broker lists it.
  CKivoOrderField Close(const char *reference, char status) {
    CKivoOrderField order{};
    strcpy(order.OrderRef, reference);
    strcpy(order.InstrumentID, "cu2405");
    strcpy(order.ExchangeID, "SHFE");
    order.Direction = order.OffsetFlag = order.HedgeFlag = '1';
    order.OrderStatus[0] = '0';
    order.OrderStatus[1] = status;
    order.LimitPrice = 77500;
    order.VolumeTotal = 1;
    order.VolumeTraded = status == '0' ? 1 : 0;
    return order;
  }
  // Runs press with the program's own message box (no recorder): the
  // box's caption and text, answered with the key (Enter, or a button's
  // letter) as it shows, or empty when none came.
  QString WithTheBoxShown(const std::function<void()> &press, Qt::Key answer = Qt::Key_Return,
                          const QString &typed = "\r") {
    const platform::MessageBoxHandler recorder = platform::SetMessageBoxHandler({});
    QString seen;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      poll.stop();
      seen = box->windowTitle() + "|" + box->text();
      for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent key(type, answer, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(box, &key);
      }
    });
    poll.start();
    press();
    poll.stop();
    platform::SetMessageBoxHandler(recorder);
    return seen;
  }
  // Clicks "确认" with the program's own message box, answered with Enter.
  QString ConfirmWithTheBoxShown() {
    return WithTheBoxShown([this] { window_->checkListPanel->XPButton50->Click(); });
  }

  // A 1-lot stop at price fired while trading: its close's task, the
  // intent recorded (none when it could not be).
  // stopPrice: the stop's own level when it is not the close's price.
  OrderScript FireStop(double price, double stopPrice = 0) {
    OrderScript task = CopperStopCloseTask(price);
    FiringIntent intent = Fired(20240115, 1);
    intent.state = kIntentOpen;
    intent.orderVolume = 1;
    memset(intent.reference, 0, sizeof intent.reference);
    // Sent anew, the close goes at its price (the desk has no quote to
    // price it from).
    intent.priceKind = 2, intent.priceValue = price, intent.timeOut = -1;
    StopOrder stop{};
    stop.Volume = 1;
    stop.StopPrice = stopPrice ? stopPrice : price;
    PutStopRecord(stop, intent.image);
    TaskIntent(task) = automation.journal.Record(intent, task);
    return task;
  }
  // Such a stop's close call marked, then lost. The orders of its shape
  // the broker lists, put in as the call went (the call's own first). The
  // intent's number.
  int32_t LoseCloseCall(double price, const std::vector<const char *> &orders, double stopPrice = 0) {
    const OrderScript task = FireStop(price, stopPrice);
    if (TaskIntent(task) <= 0 || !automation.journal.OnTaskChange(task, TTaskChange::Sending, price) ||
        !automation.journal.OnTaskChange(task, TTaskChange::CallLost, 0))
      return 0;
    SYSTEMTIME now;
    GetProgramTime(&now);
    char time[16];
    snprintf(time, sizeof time, "%02u:%02u:%02u", unsigned(now.wHour) % 24u, unsigned(now.wMinute) % 60u,
             unsigned(now.wSecond) % 60u);
    for (const char *reference : orders) {
      CKivoOrderField order = Close(reference, '3');
      order.LimitPrice = price;
      memcpy(order.InsertTime, time, 8);
      data().orders.Add(order);
    }
    return TaskIntent(task);
  }
  // The position list's answer: the long cu2405 held (none when 0), and
  // its end.
  void ListPositions(int volume) {
    if (volume > 0) {
      tb::TB_POSITION held{};
      strcpy(held.InstrumentID, "cu2405");
      held.PosiDirection = '2';
      held.HedgeFlag = '1';
      held.Volume = volume;
      std::vector<char> position(tb::kResultBlockSize);
      memcpy(position.data(), &held, sizeof held);
      dispatch.HandleTradeNotify(tb::TN_POSITIONS, LPARAM(position.data()));
    }
    dispatch.HandleTradeNotify(tb::TN_POSITIONS, 0);
    // Past the login the trade list asked after the positions answers too:
    // no trade came between, and the list replaces the positions kept.
    if (dispatch.positionBook.HoldsFills()) dispatch.HandleTradeNotify(tb::TN_TRADES, 0);
  }
  // The lists asked again once the calls' seconds have passed come (the
  // broker's clock unknown).
  void ListsCome() {
    harness_.Clock().Advance(62000);
    data().orderListHeld = ++data().orderListsAsked;
    data().orderListHeldTick = GetTickCount();
    dispatch.positionBook.PositionListEnd(20240115);
    dispatch.hooks.resumeFiredStops();
    harness_.Pump();
  }
  // Trading on the position page: a 1-lot stop fired and its close's call
  // was lost with the link up; the call's order (1001) went in as the call
  // went, with a hand close of its shape (1002) beside it or alone. The
  // lists asked once the call's seconds have passed (unless not listed)
  // follow 1001, or make the call a doubt, which brings the check list up.
  void LoseACloseCall(bool handClose, bool listed = true) {
    Position();
    desk_.pageState = kPagePositions;
    desk_.automationArmed = true;
    window_->Layout();
    if (!listed) {
      const OrderScript task = FireStop(77500);
      ASSERT_GT(TaskIntent(task), 0);
      ASSERT_TRUE(automation.journal.OnTaskChange(task, TTaskChange::Sending, 77500));
      ASSERT_TRUE(automation.journal.OnTaskChange(task, TTaskChange::CallLost, 0));
      return;
    }
    ASSERT_GT(LoseCloseCall(77500, handClose ? std::vector<const char *>{"1001", "1002"}
                                             : std::vector<const char *>{"1001"}),
              0);
    ListsCome();
  }
  TDeskAutomation automation;
  TListCommands commands;
  CContractInfo contract;
  std::string journalFile;
  std::filesystem::path stopFolder;
};

// A damaged record (a fired volume of none, or above what the stop held)
// after the stop file was rewritten without its stop: the login ends on the
// check list with the stop as the record had it and nothing sent. "确认"
// arms it as shown, "删除" leaves it out, and the next login asks no more.
// A damaged record whose stop the file still holds lists that stop once.
TEST_F(CheckListLoginTest, ADamagedRecordsStopWaitsOnTheCheckListForTheTrader) {
  struct Case {
    const char *name;
    int32_t fired;
    bool fileHoldsStop, kept;
  } cases[] = {
      {"fired none, kept", 0, false, true},
      {"fired 3 of 2, deleted", 3, false, false},
      {"fired none, the stop file holds the stop", 0, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    InvestorPosition_Lite &p = Position();
    ASSERT_TRUE(p.AddStop(data().positions, 2, 77500, 0, 0, 0, false, 0));
    FiringIntent intent = Fired(20240116, c.fired);
    PutStopRecord(*p.Stops->First, intent.image);
    if (!c.fileHoldsStop) p.Stops->FreeEntries();
    SaveStopOrders(data(), nullptr, false);
    WriteJournal(intent);

    LogIn(20240116);
    EXPECT_EQ(data().tasks.GetCount(), 0);
    ASSERT_EQ(desk_.pageState, kPageCheckList);
    ASSERT_EQ(Rows()->Count(), 1);
    EXPECT_EQ(Rows()->Item(0)->Caption(), "止损止盈");
    EXPECT_EQ(Rows()->Item(0)->SubItems()->Strings(kCheckColumnVolume - 1), "2");
    EXPECT_NE(Condition(0).find("止损: 77500"), std::string::npos) << Condition(0);
    EXPECT_EQ(Condition(0).rfind("自动下单记录损坏", 0) == 0, !c.fileHoldsStop) << Condition(0);
    // The program ends before the trader decides: the next start asks again.
    LogIn(20240116);
    ASSERT_EQ(Rows()->Count(), 1);
    EXPECT_EQ(Condition(0).rfind("自动下单记录损坏", 0) == 0, !c.fileHoldsStop) << Condition(0);
    if (!c.kept) {
      // A click in "操作", where the row's whole text has put it.
      TXPListView *list = window_->checkListPanel->XPListView5;
      int action = 10 - list->ScrollX();
      for (int column = 0; column < kCheckColumnAction; ++column) action += list->Columns()->Items(column)->Width();
      window_->checkListPanel->XPListView5MouseDown(action, list->HeaderHeight() + 2);
      EXPECT_EQ(Rows()->Count(), 0);
    }
    window_->checkListPanel->XPButton50->Click();
    EXPECT_EQ(desk_.pageState, kPageTrading);
    EXPECT_EQ(data().tasks.GetCount(), 0);
    const std::string shown = c.kept ? "77500" : "";
    EXPECT_EQ(window_->listArea->XPListView3->Items()->Item(0)->SubItems()->Strings(kPosStop).substr(0, shown.size()),
              shown);
    for (int login = 0; login < 2; ++login) {
      ASSERT_EQ(data().positions.GetData()[0].StopCount(), c.kept ? 1 : 0) << login;
      if (c.kept) EXPECT_EQ(data().positions.GetData()[0].Stops->First->Volume, 2);
      if (login == 0) LogIn(20240116);
    }
    // The next login lists the kept stop as its file has it, once.
    ASSERT_EQ(Rows()->Count(), c.kept ? 1 : 0);
    if (c.kept) EXPECT_EQ(Condition(0).rfind("止损: 77500", 0), 0u) << Condition(0);
    ForgetAll();
  }
}

// A damaged record (its fired volume torn to 0) of a 1-lot stop of the
// 2-lot position whose close, order 1016, is at the broker: the row names
// 1016 and what became of it, shows and "确认" arms only the lots 1016
// leaves, and a close still resting is followed from then on: no stop
// stands beside it, and a later login that finds it cancelled untraded
// arms its lot again. A record naming no order arms its stop as shown, cut
// to what the position holds (its damaged stop volume shown as armed)
// when it says its close was never sent.
TEST_F(CheckListLoginTest, ADamagedRecordsRowNamesItsCloseAndConfirmArmsWhatItLeaves) {
  struct Case {
    const char *name;
    const char *reference;
    char status;
    int32_t held;
    int32_t stopVolume;
    const char *named;
    int32_t armed;
  } cases[] = {
      {"its close rests", "1016", '3', 2, 1, "自动下单记录损坏 委托1016未成交", 0},
      {"its close filled", "1016", '0', 1, 1, "自动下单记录损坏 委托1016已成交", 0},
      {"its close cancelled untraded", "1016", '5', 2, 1, "自动下单记录损坏 委托1016已撤单", 1},
      {"a record naming no order", "", '3', 2, 1, "自动下单记录损坏 (多头 20240116日 未发出)  止损: 77500", 1},
      {"a record naming no order, its stop above the position", "", '3', 2, 16386,
       "自动下单记录损坏 (多头 20240116日 未发出)  止损: 77500", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Position().Volume = c.held;
    StopOrder stop{};
    stop.Volume = c.stopVolume;
    stop.StopPrice = 77500;
    FiringIntent intent = Fired(20240116, 0);
    intent.orderVolume = 1;
    strcpy(intent.reference, c.reference);
    // One naming no order says its close was never sent: the close beside
    // it is another's.
    if (!c.reference[0]) intent.state = kIntentOpen;
    PutStopRecord(stop, intent.image);
    WriteJournal(intent);
    SaveStopOrders(data(), nullptr, false);
    data().orders.Add(Close("1016", c.status));

    LogIn(20240116);
    ASSERT_EQ(desk_.pageState, kPageCheckList);
    ASSERT_EQ(Rows()->Count(), 1);
    EXPECT_EQ(Condition(0).rfind(c.named, 0), 0u) << Condition(0);
    EXPECT_EQ(Volume(0), std::to_string(c.armed));
    window_->checkListPanel->XPButton50->Click();
    ASSERT_EQ(desk_.pageState, kPageTrading);
    EXPECT_EQ(data().tasks.GetCount(), 0);
    const InvestorPosition_Lite &p = data().positions.GetData()[0];
    ASSERT_EQ(p.StopCount(), c.armed ? 1 : 0);
    if (c.armed) EXPECT_EQ(p.Stops->First->Volume, c.armed);
    EXPECT_EQ(window_->listArea->XPListView3->Items()->Item(0)->SubItems()->Strings(kPosStop).rfind("77500", 0) == 0,
              c.armed > 0);
    const bool follows = c.status == '3' && c.reference[0];
    ASSERT_EQ(automation.journal.Intents().size(), follows ? 1u : 0u);
    EXPECT_TRUE(automation.journal.DamagedStops().empty());
    if (follows) {
      EXPECT_STREQ(automation.journal.Intents()[0].reference, "1016");
      // Cancelled untraded while the program was down: its lot is the
      // stop's again, with nothing left to decide.
      data().orders.GetData()[0].OrderStatus[1] = '5';
      LogIn(20240116);
      ASSERT_EQ(data().positions.GetData()[0].StopCount(), 1);
      EXPECT_EQ(data().positions.GetData()[0].Stops->First->Volume, 1);
      EXPECT_TRUE(automation.journal.Intents().empty());
      ASSERT_EQ(Rows()->Count(), 1);
      EXPECT_EQ(Condition(0).rfind("止损: 77500", 0), 0u) << Condition(0);
    }
    window_->checkListPanel->XPButton51Click();
    ForgetAll();
  }
}

// A 3-lot stop of the 4-lot position fired for 2 of them, its last lot
// left in its file; the record, its close never sent, is damaged (its
// close volume torn, or its fired volume too). "确认" arms what fired beside
// the lot the file kept: 3 in all, what the stop held. The control: a stop
// that fired whole, its file holding none of it, arms all 3 again.
TEST_F(CheckListLoginTest, ConfirmArmsWhatFiredBesideTheStopsRestInItsFile) {
  struct Case {
    const char *name;
    int32_t fired, rest;
  } cases[] = {
      {"fired 2 of 3", 2, 1},
      {"its fired volume torn", 0, 1},
      {"fired whole", 3, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    InvestorPosition_Lite &p = Position();
    p.Volume = 4;
    ASSERT_TRUE(p.AddStop(data().positions, 3, 77500, 0, 0, 0, false, 0));
    FiringIntent intent = Fired(20240116, c.fired);
    intent.state = kIntentOpen;
    intent.orderVolume = 0;  // torn
    memset(intent.reference, 0, sizeof intent.reference);
    PutStopRecord(*p.Stops->First, intent.image);
    if (c.rest > 0)
      p.Stops->First->Volume = c.rest;
    else
      p.Stops->FreeEntries();
    SaveStopOrders(data(), nullptr, false);
    WriteJournal(intent);

    LogIn(20240116);
    ASSERT_EQ(desk_.pageState, kPageCheckList);
    window_->checkListPanel->XPButton50->Click();
    ASSERT_EQ(desk_.pageState, kPageTrading);
    int32_t armed = 0;
    for (const StopOrder *e = data().positions.GetData()[0].Stops->First; e; e = e->Next) armed += e->Volume;
    EXPECT_EQ(armed, 3);
    EXPECT_EQ(data().tasks.GetCount(), 0);
    ForgetAll();
  }
}

// Records a crash tore past reading (their bytes anything at all) stay on
// the check list for the trader to delete, shown as what they can be: no
// contract the desk does not know, no price off the ticks of the one it
// does, never a number the tear made up. The control: a torn record whose
// contract and stop still read shows them.
TEST_F(CheckListLoginTest, ARecordPastReadingShowsNothingItsTearMadeUp) {
  Position();
  std::string bytes("KVFJ02\0\0", 8);
  uint32_t noise = 20240115;
  for (int i = 0; i < 3; ++i)
    for (size_t b = 0; b < trading_test::kJournalStride; ++b)
      bytes.push_back(char((noise = noise * 1103515245u + 12345u) >> 16));
  FiringIntent torn = Fired(20240115, 1);
  torn.number = 7;
  StopOrder stop{};
  stop.Volume = 1;
  stop.StopPrice = 77300;
  PutStopRecord(stop, torn.image);
  unsigned char record[trading_test::kJournalStride] = {};
  PutIntentRecord(torn, record);  // its checksum left 0: torn
  bytes.append(reinterpret_cast<const char *>(record), sizeof record);
  std::ofstream(journalFile, std::ios::binary) << bytes;
  SaveStopOrders(data(), nullptr, false);
  LogIn(20240115);
  const TAutomationCheckList &list = automation.checkList;
  const std::vector<FiringIntent> &damaged = automation.journal.DamagedStops();
  size_t pastReading = 0, read = 0;
  for (const TCheckListRow &row : list.rows) {
    if (row.key.kind != kCheckDamagedStop) continue;
    ASSERT_LT(size_t(row.key.index), damaged.size());
    const std::string &condition = row.cells[kCheckColumnCondition];
    SCOPED_TRACE(row.cells[kCheckColumnContract] + " " + condition);
    if (damaged[size_t(row.key.index)].unreadable) {
      ++pastReading;
      EXPECT_EQ(row.cells[kCheckColumnContract], "无法读出");
      EXPECT_EQ(condition.find_first_of("0123456789"), std::string::npos);
    } else {
      ++read;
      EXPECT_EQ(row.cells[kCheckColumnContract], "cu2405");
      EXPECT_NE(condition.find("止损: 77300"), std::string::npos);
    }
  }
  EXPECT_EQ(pastReading, 3u);
  EXPECT_EQ(read, 1u);
}

// Two damaged records of 1-lot stops (their references torn, their closes
// sent) and one close of their shape at the broker, 1002: both offer it
// until the trader takes it for the first; the second then no longer
// offers it nor takes it, and is shown and armed as a record with no close
// out. The control: a second close, 1003, beside it: the second record
// offers that one alone.
TEST_F(CheckListLoginTest, AnOrderTakenForOneTornRecordIsNoOtherRecordsClose) {
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "1003 beside it" : "1002 alone");
    Position();
    std::string bytes("KVFJ01\0\0", 8);
    for (int32_t number : {1, 2}) {
      StopOrder stop{};
      stop.Volume = 1;
      stop.StopPrice = number == 1 ? 77500 : 77400;
      FiringIntent intent = Fired(20240116, 1);
      intent.number = number;
      intent.orderVolume = 1;
      memset(intent.reference, 0, sizeof intent.reference);
      PutStopRecord(stop, intent.image);
      unsigned char record[kIntentRecordSize];
      PutIntentRecord(intent, record);
      bytes.append(reinterpret_cast<const char *>(record), sizeof record);
    }
    std::ofstream(journalFile, std::ios::binary) << bytes;
    SaveStopOrders(data(), nullptr, false);
    data().orders.Add(Close("1002", '3'));
    if (second) data().orders.Add(Close("1003", '3'));

    LogIn(20240116);
    TAutomationCheckList &list = automation.checkList;
    ASSERT_EQ(list.rows.size(), 2u);
    const std::vector<std::string> both = second ? std::vector<std::string>{"1002", "1003"}
                                                 : std::vector<std::string>{"1002"};
    EXPECT_EQ(list.RowOrders(0), both);
    EXPECT_EQ(list.RowOrders(1), both);
    const int32_t taker = list.rows[0].key.index;
    ASSERT_TRUE(list.FollowRowOrder(0, "1002"));
    // The other record's row, wherever the refill put it.
    int other = -1;
    for (size_t i = 0; i < list.rows.size(); ++i)
      if (list.rows[i].key.kind != kCheckSeparator && list.rows[i].key.index != taker &&
          list.rows[i].key.sub != taker)
        other = int(i);
    ASSERT_GE(other, 0);
    EXPECT_FALSE(list.FollowRowOrder(other, "1002"));
    if (second) {
      EXPECT_EQ(list.RowOrders(other), std::vector<std::string>{"1003"});
    } else {
      EXPECT_TRUE(list.RowOrders(other).empty());
      EXPECT_EQ(list.rows[size_t(other)].key.kind, kCheckDamagedStop);
      EXPECT_EQ(list.rows[size_t(other)].cells[kCheckColumnVolume], "1");
    }
    // 1002 is followed once.
    int32_t following = 0;
    for (const FiringIntent &intent : automation.journal.Intents())
      following += strcmp(intent.reference, "1002") == 0;
    EXPECT_EQ(following, 1);
    ForgetAll();
  }
}

// A damaged record (its close sent, its reference torn) waits on the check
// list when a 1-lot stop's close call is lost while trading, its order
// 1001 put in as the call went. The lists asked after the call's seconds
// give 1001 to the call: the damaged record does not offer it. The
// control: no call lost, 1001 a close of its shape no record took: the
// record offers it.
TEST_F(CheckListLoginTest, ATornRecordOffersNoOrderALostCallTook) {
  for (const bool lost : {true, false}) {
    SCOPED_TRACE(lost ? "a call lost" : "no call lost");
    Position();
    StopOrder stop{};
    stop.Volume = 1;
    stop.StopPrice = 77300;
    FiringIntent torn = Fired(20240115, 1);
    torn.number = 40;
    torn.orderVolume = 1;
    memset(torn.reference, 0, sizeof torn.reference);
    PutStopRecord(stop, torn.image);
    WriteJournal(torn);
    SaveStopOrders(data(), nullptr, false);
    LogIn(20240115);
    ASSERT_EQ(automation.journal.DamagedStops().size(), 1u);
    ASSERT_TRUE(automation.journal.Doubts().empty());
    int32_t call = 0;
    if (lost) {
      call = LoseCloseCall(77500, {"1001"});
      ASSERT_GT(call, 0);
    } else {
      data().orders.Add(Close("1001", '3'));
    }
    ListsCome();
    const FiringIntent *taker = nullptr;
    for (const FiringIntent &intent : automation.journal.Intents())
      if (intent.number == call) taker = &intent;
    bool offered = false;
    for (const TCutCallDoubt &doubt : automation.journal.Doubts())
      offered = offered || (doubt.number == 40 && !doubt.orders.empty());
    EXPECT_EQ(offered, !lost);
    if (lost) {
      ASSERT_NE(taker, nullptr);
      EXPECT_STREQ(taker->reference, "1001");
    }
    ForgetAll();
  }
}

// A damaged record whose fired volume and reference are torn offers its
// close 1002, resting; the trader takes it, and the program ends before it
// fills. The next login follows 1002 again as the stop's close: the record
// the choice made whole is sound. The control: a record whose fired volume
// was not torn.
TEST_F(CheckListLoginTest, ATornRecordsCloseTheTraderTookIsFollowedAfterTheNextCrash) {
  for (const int32_t fired : {0, 1}) {
    SCOPED_TRACE(fired ? "its fired volume whole" : "its fired volume torn");
    Position();
    StopOrder stop{};
    stop.Volume = 1;
    stop.StopPrice = 77500;
    FiringIntent intent = Fired(20240116, fired);
    intent.orderVolume = 1;
    memset(intent.reference, 0, sizeof intent.reference);
    PutStopRecord(stop, intent.image);
    WriteJournal(intent);
    SaveStopOrders(data(), nullptr, false);
    data().orders.Add(Close("1002", '3'));
    LogIn(20240116);
    ASSERT_EQ(automation.checkList.RowOrders(0), std::vector<std::string>{"1002"});
    ASSERT_TRUE(automation.checkList.FollowRowOrder(0, "1002"));
    ASSERT_EQ(data().tasks.GetCount(), 1);
    // The program ends.
    data().tasks.RemoveAll();
    LogIn(20240116);
    EXPECT_TRUE(automation.journal.DamagedStops().empty());
    ASSERT_EQ(data().tasks.GetCount(), 1);
    EXPECT_STREQ(data().tasks.GetData()[0].OrderRef, "1002");
    EXPECT_EQ(data().tasks.GetData()[0].Volume, 1u);
    EXPECT_EQ(data().positions.GetData()[0].StopCount(), 0);
    ForgetAll();
  }
}

// A cut call's doubt at a login keeps nothing from trading: "确认" (the
// default button) arms what the list arms, without a box, and leaves the
// doubt, undecided, on the list shown while trading, its row selected and
// the order panel beside it, as a doubt found while trading: the
// navigation leaves it with the doubt line on the page, F7 brings it back.
// There the trader chooses the order, the stop's own close or its deletion
// from the row's menu, and "确认" goes to trading. A call whose order the
// rule takes (the control) leaves nothing to decide: "确认" goes to trading
// at once.
TEST_F(CheckListLoginTest, ConfirmAtALoginLeavesACutCallsDoubtOnTheTradingList) {
  enum Choice { NoDoubt, Follow, SendOwn, Delete };
  data().options.TimeOutS = 10;
  // The broker takes every close sent as order 1002.
  static int sent;
  const auto orderInsert = TradePlugin.OrderInsert;
  TradePlugin.OrderInsert = [](char *, char *, double, int, char, char, char, char *orderRef, char *) {
    strcpy(orderRef, "1002");
    return ++sent, 0;
  };
  for (Choice choice : {NoDoubt, Follow, SendOwn, Delete}) {
    SCOPED_TRACE(choice);
    sent = 0;
    // Beside the order of its shape the broker holds 2 free lots: the
    // stop's own close sent anew takes them.
    Position().Volume = choice == SendOwn ? 4 : 2;
    StopOrder stop{};
    stop.Volume = 2;
    stop.StopPrice = 77500;
    // The close's order call was under way when the program ended.
    FiringIntent intent = Fired(20240116, 2);
    PutStopRecord(stop, intent.image);
    // Sent anew, the close goes at its fixed price (the desk has no quote
    // to price it from).
    if (choice == SendOwn) intent.priceKind = 2, intent.priceValue = 77490, intent.timeOut = -1;
    // Made a minute before the login, whose order list is asked once the
    // call's seconds have passed.
    SYSTEMTIME now;
    GetProgramTime(&now);
    MarkCutShort(intent, 77490, 20240116, (now.wHour * 3600 + now.wMinute * 60 + now.wSecond + 86400 - 61) % 86400);
    WriteJournal(intent);
    SaveStopOrders(data(), nullptr, false);
    // An order of the call's shape, put in at once, or three minutes on.
    CKivoOrderField order = Close("1001", '3');
    order.LimitPrice = 77490;
    order.VolumeTotal = 2;
    const int at = (intent.markTime + (choice == NoDoubt ? 1 : 180)) % 86400;
    char time[16];
    snprintf(time, sizeof time, "%02d:%02d:%02d", at / 3600 % 24, at / 60 % 60, at % 60);
    memcpy(order.InsertTime, time, 8);
    data().orders.Add(order);

    LogIn(20240116);
    ASSERT_EQ(desk_.pageState, kPageCheckList);
    ASSERT_EQ(Rows()->Count(), 1);
    TCheckListPanel &panel = *window_->checkListPanel;
    const bool doubt = choice != NoDoubt;
    if (doubt) EXPECT_NE(Condition(0).find("委托1001可能是它"), std::string::npos) << Condition(0);
    panel.XPListView5->SetItemIndex(-1);
    const QString box = ConfirmWithTheBoxShown();
    EXPECT_EQ(box, QString()) << box.toStdString();
    EXPECT_TRUE(desk_.automationArmed);
    // Nothing is sent or followed for the doubt meanwhile.
    EXPECT_EQ(data().tasks.GetCount(), doubt ? 0 : 1);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(automation.journal.Doubts().size(), doubt ? 1u : 0u);
    EXPECT_EQ(desk_.pageState, doubt ? kPageTradingCheckList : kPageTrading);
    EXPECT_TRUE(window_->Panel1012->Visible());
    EXPECT_EQ(window_->Panel21->Visible(), doubt);
    if (doubt) {
      ASSERT_EQ(Rows()->Count(), 1);
      EXPECT_EQ(panel.XPListView5->ItemIndex(), 0);
      EXPECT_EQ(GetFocus(), panel.XPListView5->Handle());
      EXPECT_FALSE(window_->XPButtonDoubt->Visible());
      window_->Keys().ChangeNode(3);
      EXPECT_EQ(desk_.pageState, kPagePositions);
      EXPECT_TRUE(window_->XPButtonDoubt->Visible());
      ASSERT_TRUE(window_->Keys().BackToDoubt());
      EXPECT_EQ(desk_.pageState, kPageTradingCheckList);
      EXPECT_EQ(panel.XPListView5->ItemIndex(), 0);
      // The row's menu: the order, the stop's own close, separator, delete.
      ASSERT_TRUE(panel.FillCutCallMenu(0));
      if (choice == Delete) boxes_.QueueAnswer(IDYES);
      panel.cutCallMenu->Items()->Items(choice == Follow ? 0 : choice == SendOwn ? 1 : 3)->Click();
      EXPECT_TRUE(automation.journal.Doubts().empty());
      panel.XPButton50->Click();
    } else {
      EXPECT_FALSE(window_->Keys().BackToDoubt());
    }
    EXPECT_GE(desk_.pageState, kPageTrading);
    EXPECT_FALSE(window_->Panel21->Visible());
    EXPECT_FALSE(window_->XPButtonDoubt->Visible());
    // The close goes on, following 1001 or sent anew once, unless deleted.
    EXPECT_EQ(sent, choice == SendOwn ? 1 : 0);
    if (choice == Delete) EXPECT_EQ(data().tasks.GetCount(), 0);
    if (choice == NoDoubt || choice == Follow) {
      ASSERT_EQ(data().tasks.GetCount(), 1);
      EXPECT_STREQ(data().tasks.GetData()[0].OrderRef, "1001");
    }
    ForgetAll();
  }
  TradePlugin.OrderInsert = orderInsert;
}

// A login whose order list was asked before a cut call's seconds had
// passed: the list holds only the trader's close of the call's shape. The
// check list names the call waiting, with nothing to choose, and "确认"
// says so in a box and arms nothing. The trading timer asks the lists
// again once the seconds have passed, not before; their end shows the
// call's own order beside the trader's as a doubt on the check list.
TEST_F(CheckListLoginTest, ConfirmWaitsWhileACutCallWaitsForTheListsAfterItsSeconds) {
  static int orderLists;
  orderLists = 0;
  const auto queries = std::make_tuple(TradePlugin.QueryOrder, TradePlugin.QueryTrade, TradePlugin.QueryInvestorPosition);
  TradePlugin.QueryOrder = [](int) { return ++orderLists, 0; };
  TradePlugin.QueryTrade = [](char *, char *, int) { return 0; };
  TradePlugin.QueryInvestorPosition = [](int) { return 0; };
  // The day the plug-in gives, as the lists asked again take it.
  Position();
  const FiringIntent intent = WriteCutCall();
  // The trader's close, a second after the mark; the call's own at 30 s.
  CKivoOrderField hand = Close("1001", '3'), own = Close("1002", '3');
  for (CKivoOrderField *order : {&hand, &own}) {
    order->LimitPrice = 77490;
    order->VolumeTotal = 2;
    const int at = (intent.markTime + (order == &hand ? 1 : 30)) % 86400;
    char time[16];
    snprintf(time, sizeof time, "%02d:%02d:%02d", at / 3600 % 24, at / 60 % 60, at % 60);
    memcpy(order->InsertTime, time, 8);
  }
  data().orders.Add(hand);

  LogIn(20240115);
  ASSERT_EQ(desk_.pageState, kPageCheckList);
  ASSERT_EQ(Rows()->Count(), 1);
  EXPECT_NE(Condition(0).find("待查询委托后确定"), std::string::npos) << Condition(0);
  const QString box = ConfirmWithTheBoxShown();
  EXPECT_TRUE(box.startsWith(QString::fromUtf16(u"提示|中断的委托正在查询确定"))) << box.toStdString();
  EXPECT_EQ(desk_.pageState, kPageCheckList);
  EXPECT_FALSE(desk_.automationArmed);
  EXPECT_EQ(data().tasks.GetCount(), 0);

  // The call's seconds on a clock known at the mark, and a second more.
  int second = 0;
  while (orderLists == 0 && second < 60) {
    harness_.Clock().Advance(1000);
    ++second;
    commands.OnTradeTimer();
  }
  EXPECT_EQ(second, 36);
  ASSERT_EQ(orderLists, 1);
  // The lists' answers: both orders, no trade, the position.
  for (const CKivoOrderField *order : {&hand, &own}) {
    std::vector<char> block(tb::kResultBlockSize);
    memcpy(block.data(), order, sizeof *order);
    dispatch.HandleTradeNotify(tb::TN_ORDERS, LPARAM(block.data()));
  }
  dispatch.HandleTradeNotify(tb::TN_ORDERS, 0);
  dispatch.HandleTradeNotify(tb::TN_TRADES, 0);
  ListPositions(2);
  ASSERT_EQ(Rows()->Count(), 1);
  EXPECT_NE(Condition(0).find("委托1001,1002可能是它"), std::string::npos) << Condition(0);
  EXPECT_EQ(desk_.pageState, kPageCheckList);
  EXPECT_FALSE(desk_.automationArmed);
  EXPECT_EQ(data().tasks.GetCount(), 0);
  std::tie(TradePlugin.QueryOrder, TradePlugin.QueryTrade, TradePlugin.QueryInvestorPosition) = queries;
}

// A login whose order list was asked before a cut call's seconds had
// passed lists the call waiting. The lists the trading timer asks once the
// seconds passed find the call's own order, 1002: its row stays on the
// list and says what became of it, in the waiting text's place: filled,
// the position closed by it; resting, followed again. "确认" then arms at
// once.
TEST_F(CheckListLoginTest, AWaitingRowTheListsSettleSaysWhatBecameOfIt) {
  struct Case {
    const char *name;
    char status;
    int32_t heldAfter;
    const char *said;
  } cases[] = {
      {"its close filled the position", '0', 0, "平仓单中断，查询委托得知已下单，委托号-1002，已全部成交"},
      {"its close rests", '3', 2, "平仓单中断，查询委托得知已下单，委托号-1002"},
  };
  static int orderLists;
  const auto queries = std::make_tuple(TradePlugin.QueryOrder, TradePlugin.QueryTrade, TradePlugin.QueryInvestorPosition);
  TradePlugin.QueryOrder = [](int) { return ++orderLists, 0; };
  TradePlugin.QueryTrade = [](char *, char *, int) { return 0; };
  TradePlugin.QueryInvestorPosition = [](int) { return 0; };
  data().options.TimeOutS = 10;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    orderLists = 0;
    Position();
    const FiringIntent intent = WriteCutCall();
    CKivoOrderField own = Close("1002", c.status);
    own.LimitPrice = 77490;
    own.VolumeTotal = 2;
    own.VolumeTraded = c.status == '0' ? 2 : 0;
    const int at = (intent.markTime + 2) % 86400;
    char time[16];
    snprintf(time, sizeof time, "%02d:%02d:%02d", at / 3600 % 24, at / 60 % 60, at % 60);
    memcpy(own.InsertTime, time, 8);

    LogIn(20240115);
    ASSERT_EQ(desk_.pageState, kPageCheckList);
    ASSERT_EQ(Rows()->Count(), 1);
    EXPECT_NE(Condition(0).find("待查询委托后确定"), std::string::npos) << Condition(0);
    for (int second = 0; orderLists == 0 && second < 90; ++second) {
      harness_.Clock().Advance(1000);
      commands.OnTradeTimer();
    }
    ASSERT_EQ(orderLists, 1);
    std::vector<char> block(tb::kResultBlockSize);
    memcpy(block.data(), &own, sizeof own);
    dispatch.HandleTradeNotify(tb::TN_ORDERS, LPARAM(block.data()));
    dispatch.HandleTradeNotify(tb::TN_ORDERS, 0);
    dispatch.HandleTradeNotify(tb::TN_TRADES, 0);
    ListPositions(c.heldAfter);
    // A trade list asked after the positions (their end may ask one) ends
    // the lists.
    if (dispatch.refreshTag == 1) dispatch.HandleTradeNotify(tb::TN_TRADES, 0);
    EXPECT_EQ(desk_.pageState, kPageCheckList);
    bool told = false;
    for (int row = 0; row < Rows()->Count(); ++row) told = told || Condition(row).rfind(c.said, 0) == 0;
    EXPECT_TRUE(told) << (Rows()->Count() ? Condition(0) : std::string("no row"));
    const size_t boxes = boxes_.Count();
    window_->checkListPanel->XPButton50->Click();
    EXPECT_EQ(boxes_.Count(), boxes);
    EXPECT_EQ(desk_.pageState, kPageTrading);
    EXPECT_TRUE(desk_.automationArmed);
    ForgetAll();
  }
  std::tie(TradePlugin.QueryOrder, TradePlugin.QueryTrade, TradePlugin.QueryInvestorPosition) = queries;
}

// A stop's close call cut short a minute before the login, so that the
// login's lists judge it at once: the broker never had it, and its close
// goes out before "确认"; or the broker has it, and it is followed. The
// check list says what became of the call either way, as it says it of a
// call that waited for the lists; also where the crash left nothing to do
// (the broker filled the close and the position is gone, or never had it
// and the position was closed elsewhere) and nothing else is on the list:
// it comes up to say so. The control: a close whose call was answered,
// found resting, gets no such row.
TEST_F(CheckListLoginTest, ACutCallTheLoginJudgesIsToldOnTheCheckList) {
  struct Case {
    const char *name;
    bool cut, brokerHas;
    bool filled;  // the broker's order filled, the position gone
    bool gone;    // the position is gone, nothing else on the list
    const char *said;  // the row's start, none for the control
    int sent;
  } cases[] = {
      {"the broker never had it", true, false, false, false, "平仓单中断，查询委托未见此单，现在发出", 1},
      {"the broker has it", true, true, false, false, "平仓单中断，查询委托得知已下单（不保证成交），委托号-1001", 0},
      {"the broker has it filled", true, true, true, true, "平仓单中断，查询委托得知已下单，委托号-1001，已全部成交", 0},
      {"never had, the position gone", true, false, false, true, "平仓单中断，查询委托未见此单，该持仓已平，不再发出", 0},
      {"a call answered", false, true, false, false, nullptr, 0},
  };
  static int sent;
  const auto orderInsert = TradePlugin.OrderInsert;
  TradePlugin.OrderInsert = [](char *, char *, double, int, char, char, char, char *orderRef, char *) {
    strcpy(orderRef, "1002");
    return ++sent, 0;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sent = 0;
    // A take-profit armed beside it: the list waits for "确认".
    if (!c.gone) ASSERT_TRUE(Position().AddStop(data().positions, 2, 0, 0, 78000, 0, false, 0));
    StopOrder stop{};
    stop.Volume = 2;
    stop.StopPrice = 77500;
    FiringIntent intent = Fired(20240116, 2);
    PutStopRecord(stop, intent.image);
    // At its fixed price, not chased.
    intent.priceKind = 2, intent.priceValue = 77490, intent.timeOut = -1;
    SYSTEMTIME now;
    GetProgramTime(&now);
    const int32_t mark = (now.wHour * 3600 + now.wMinute * 60 + now.wSecond + 86400 - 61) % 86400;
    if (c.cut) MarkCutShort(intent, 77490, 20240116, mark);
    WriteJournal(intent);
    SaveStopOrders(data(), nullptr, false);
    if (c.brokerHas) {
      CKivoOrderField order = Close("1001", c.filled ? '0' : '3');
      order.LimitPrice = 77490;
      order.VolumeTotal = 2;
      if (c.filled) order.VolumeTraded = 2;
      char time[16];
      snprintf(time, sizeof time, "%02d:%02d:%02d", (mark + 1) / 3600 % 24, (mark + 1) / 60 % 60, (mark + 1) % 60);
      memcpy(order.InsertTime, time, 8);
      data().orders.Add(order);
    }

    LogIn(20240116);
    ASSERT_EQ(desk_.pageState, kPageCheckList);
    EXPECT_EQ(sent, c.sent);
    int told = 0, cut = 0;
    for (int row = 0; row < Rows()->Count(); ++row) {
      told += c.said && Condition(row).rfind(c.said, 0) == 0;
      cut += Condition(row).find("中断") != std::string::npos;
    }
    EXPECT_EQ(told, c.said ? 1 : 0);
    EXPECT_EQ(cut, c.said ? 1 : 0);
    window_->checkListPanel->XPButton50->Click();
    EXPECT_EQ(desk_.pageState, kPageTrading);
    ForgetAll();
  }
  TradePlugin.OrderInsert = orderInsert;
}

// Every close the login sends or follows before "确认" is a row naming the
// order it is now: a close a crash left unsent (the firing written, the
// call not made) goes, and its row says so with its order number, also
// once it filled; a close the lists found (1001, judged at once) or one the
// journal names, chased in the ordinary seconds (1001 cancelled and sent
// again as 1002), names 1002, and says when it filled. Without a chase or
// a fill (the control of each) the row names what it named first. A cut
// call the lists judged the broker never had goes again (1002); an order
// of its shape put in late (1003) is cancelled by the trader's choice, and
// the row says so.
TEST_F(CheckListLoginTest, ARowOfACloseTheLoginSentNamesTheOrderItIsNow) {
  enum Kind { NeverSent, CutCallFollowed, Followed, CutCallNeverHad };
  struct Case {
    const char *name;
    Kind close;
    bool chased, filled;
    const char *said;  // the row's condition starts so
  } cases[] = {
      {"never sent, goes", NeverSent, false, false, "平仓单已下单，委托号-1002  "},
      {"never sent, goes and fills", NeverSent, false, true, "平仓单已下单，委托号-1002，已全部成交  "},
      {"cut call found, rests", CutCallFollowed, false, false, "平仓单中断，查询委托得知已下单，委托号-1001  "},
      {"cut call found, chased", CutCallFollowed, true, false,
       "平仓单中断，查询委托得知已下单，委托号-1001，撤单后重发，委托号-1002  "},
      {"cut call found, chased and filled", CutCallFollowed, true, true,
       "平仓单中断，查询委托得知已下单，委托号-1001，撤单后重发，委托号-1002，已全部成交  "},
      {"followed, rests", Followed, false, false, "平仓单已下单，委托号-1001  "},
      {"followed, chased and filled", Followed, true, true, "平仓单已下单，委托号-1002，已全部成交  "},
      {"cut call never had, sent again", CutCallNeverHad, false, false,
       "平仓单中断，查询委托未见此单，现在发出，委托号-1002  "},
      {"cut call never had, its order put in late", CutCallNeverHad, true, false,
       "平仓单中断，查询委托未见此单，现在发出，委托号-1002，迟到受理的原委托1003已撤单  "},
  };
  static int sent;
  static size_t cancels;
  const auto plugin = std::make_tuple(TradePlugin.OrderInsert, TradePlugin.OrderAction);
  TradePlugin.OrderInsert = [](char *, char *, double, int, char, char, char, char *orderRef, char *) {
    snprintf(orderRef, 16, "%d", 1002 + sent++);
    return 0;
  };
  TradePlugin.OrderAction = [](const CKivoOrderField *, int) { return ++cancels, 0; };
  // Copper quoted on a futures market: a close sent again is priced from
  // its quote.
  MKINFO dl = market_fixture::MakeMarket("DL", "dlf", 2, 4);
  market_fixture::AddKind(dl, "期货", {{540, 690}, {810, 900}}, 480, 960);
  MKINFO sh = market_fixture::MakeMarket("SH", "shd", 1, 4);
  market_fixture::AddKind(sh, "A股", {{570, 690}, {780, 900}}, 540, 960);
  box_.WriteMarketInfo({sh, dl});
  box_.WriteTable(sh, "nametbl", std::vector<STKINFO>{market_fixture::MakeStock(0, 0, "600000", "浦发")});
  box_.WriteTable(dl, "nametbl", std::vector<STKINFO>{market_fixture::MakeStock(1, 0, "CU02", "沪铜")});
  const TDataIO io(nullptr);
  ASSERT_NE(MarketAt(1), nullptr);
  REALQUOTE &quote = MarketAt(1)->m_quotes[0];
  quote.bid[0].price = 77490 * 1000;
  quote.ask[0].price = 77500 * 1000;
  quote.last = 77490 * 1000;
  data().options.TimeOutS = 5;
  const auto deliver = [&](const char *reference, char status) {
    CKivoOrderField order = Close(reference, status);
    order.LimitPrice = 77490;
    order.VolumeTotal = 2;
    order.VolumeTraded = status == '0' ? 2 : 0;
    strcpy(order.CancelText120, "1");  // what a cancel of it names
    std::vector<char> block(tb::kResultBlockSize);
    memcpy(block.data(), &order, sizeof order);
    dispatch.HandleTradeNotify(tb::TN_ORDER_RETURN, LPARAM(block.data()));
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sent = 0;
    Position();
    StopOrder stop{};
    stop.Volume = 2;
    stop.StopPrice = 77500;
    FiringIntent intent = Fired(20240116, 2);
    PutStopRecord(stop, intent.image);
    SYSTEMTIME now;
    GetProgramTime(&now);
    const int32_t mark = (now.wHour * 3600 + now.wMinute * 60 + now.wSecond + 86400 - 61) % 86400;
    if (c.close == NeverSent) {
      intent.state = kIntentOpen;
      memset(intent.reference, 0, sizeof intent.reference);
    }
    if (c.close == CutCallFollowed || c.close == CutCallNeverHad) MarkCutShort(intent, 77490, 20240116, mark);
    WriteJournal(intent);
    SaveStopOrders(data(), nullptr, false);
    if (c.close == CutCallFollowed || c.close == Followed) {
      CKivoOrderField order = Close("1001", '3');
      order.LimitPrice = 77490;
      order.VolumeTotal = 2;
      char time[16];
      snprintf(time, sizeof time, "%02d:%02d:%02d", (mark + 1) / 3600 % 24, (mark + 1) / 60 % 60, (mark + 1) % 60);
      memcpy(order.InsertTime, time, 8);
      strcpy(order.CancelText120, "1");
      data().orders.Add(order);
    }

    LogIn(20240116);
    ASSERT_EQ(desk_.pageState, kPageCheckList);
    EXPECT_EQ(sent, c.close == NeverSent || c.close == CutCallNeverHad ? 1 : 0);
    if (c.chased && c.close == CutCallNeverHad) {
      // The broker puts an order of the call's shape in now: no answer
      // names it, so it is put to the trader, never cancelled unasked; his
      // choice cancels it, and the cancel goes through.
      const size_t cancelsBefore = cancels;
      deliver("1003", '3');
      EXPECT_EQ(cancels, cancelsBefore);
      TAutomationCheckList &list = automation.checkList;
      list.Fill();
      const auto late = std::find_if(list.rows.begin(), list.rows.end(),
                                     [](const TCheckListRow &row) { return row.key.kind == kCheckLateOrder; });
      ASSERT_NE(late, list.rows.end());
      ASSERT_TRUE(list.FollowRowOrder(int(late - list.rows.begin()), "1003"));
      EXPECT_EQ(cancels, cancelsBefore + 1);
      deliver("1003", '5');
    } else if (c.chased) {
      // The ordinary chase: cancelled after its seconds, sent again.
      deliver("1001", '3');
      for (int second = 0; sent == 0 && second < 10; ++second) {
        harness_.Clock().Advance(1000);
        commands.OnTradeTimer();
        if (data().tasks.GetCount() == 1 && data().tasks.GetData()[0].CancelSent) deliver("1001", '5');
      }
      ASSERT_EQ(sent, 1) << dispatch.taskQueue.progress;
    }
    if (c.filled) deliver("1002", '0');
    ASSERT_EQ(desk_.pageState, kPageCheckList);
    ASSERT_EQ(Rows()->Count(), 1);
    EXPECT_EQ(Condition(0).rfind(c.said, 0), 0u) << Condition(0);
    window_->checkListPanel->XPButton50->Click();
    ForgetAll();
  }
  std::tie(TradePlugin.OrderInsert, TradePlugin.OrderAction) = plugin;
}

// A login's cut call waits for the lists asked after its seconds; those
// the trading timer asks fail on their way. The row and "确认"'s box say
// until then that the lists are being asked and how long it takes; once a
// list failed, that it failed and is asked again. The lists that come then
// say what became of the call in the row's place.
TEST_F(CheckListLoginTest, AWaitingRowAndConfirmsBoxSayTheListsFailed) {
  static int orderLists, failures;
  orderLists = 0;
  failures = 1;
  const auto queries = std::make_tuple(TradePlugin.QueryOrder, TradePlugin.QueryTrade, TradePlugin.QueryInvestorPosition);
  TradePlugin.QueryOrder = [](int) { return ++orderLists <= failures ? -1 : 0; };
  TradePlugin.QueryTrade = [](char *, char *, int) { return 0; };
  TradePlugin.QueryInvestorPosition = [](int) { return 0; };
  data().options.TimeOutS = 10;
  Position();
  const FiringIntent intent = WriteCutCall();
  LogIn(20240115);
  ASSERT_EQ(Rows()->Count(), 1);
  EXPECT_EQ(Condition(0).rfind("平仓单中断，待查询委托后确定", 0), 0u) << Condition(0);
  QString box = ConfirmWithTheBoxShown();
  EXPECT_TRUE(box.startsWith(QString::fromUtf16(u"提示|中断的委托正在查询确定，约一分钟内完成"))) << box.toStdString();
  // The trading timer asks the lists once the seconds passed; they fail.
  for (int second = 0; orderLists == 0 && second < 90; ++second) {
    harness_.Clock().Advance(1000);
    commands.OnTradeTimer();
  }
  ASSERT_EQ(orderLists, 1);
  EXPECT_EQ(boxes_.Count(), 0u);
  ASSERT_EQ(Rows()->Count(), 1);
  EXPECT_EQ(Condition(0).rfind("平仓单中断，查询委托未能完成，稍后再次查询", 0), 0u) << Condition(0);
  box = ConfirmWithTheBoxShown();
  EXPECT_TRUE(box.startsWith(QString::fromUtf16(u"提示|中断的委托尚待查询确定：查询委托未能完成，稍后再次查询")))
      << box.toStdString();
  EXPECT_EQ(desk_.pageState, kPageCheckList);
  EXPECT_FALSE(desk_.automationArmed);
  // Asked again, the lists come: the call's own order rests.
  for (int second = 0; orderLists == 1 && second < 90; ++second) {
    harness_.Clock().Advance(1000);
    commands.OnTradeTimer();
  }
  ASSERT_EQ(orderLists, 2);
  CKivoOrderField own = Close("1002", '3');
  own.LimitPrice = 77490;
  own.VolumeTotal = 2;
  const int at = (intent.markTime + 2) % 86400;
  char time[16];
  snprintf(time, sizeof time, "%02d:%02d:%02d", at / 3600 % 24, at / 60 % 60, at % 60);
  memcpy(own.InsertTime, time, 8);
  std::vector<char> block(tb::kResultBlockSize);
  memcpy(block.data(), &own, sizeof own);
  dispatch.HandleTradeNotify(tb::TN_ORDERS, LPARAM(block.data()));
  dispatch.HandleTradeNotify(tb::TN_ORDERS, 0);
  dispatch.HandleTradeNotify(tb::TN_TRADES, 0);
  ListPositions(2);
  if (dispatch.refreshTag == 1) dispatch.HandleTradeNotify(tb::TN_TRADES, 0);
  bool told = false;
  for (int row = 0; row < Rows()->Count(); ++row)
    told = told || Condition(row).rfind("平仓单中断，查询委托得知已下单，委托号-1002", 0) == 0;
  EXPECT_TRUE(told) << (Rows()->Count() ? Condition(0) : std::string("no row"));
  std::tie(TradePlugin.QueryOrder, TradePlugin.QueryTrade, TradePlugin.QueryInvestorPosition) = queries;
}

// A close call lost while trading (answer lost) beside the trader's close
// of its shape is a doubt once the lists asked again came: the check list
// comes up on a page of its own beside the command strip, the doubt's row
// selected; "确认" says in a box that it waits for the trader. Deleted from
// its row, "确认" goes back to the page the trader was on, the automation
// armed throughout. Without the trader's close (the control) the lists
// take the call's order and nothing comes up.
TEST_F(CheckListLoginTest, ADoubtFoundWhileTradingBringsTheCheckListUp) {
  for (const bool handClose : {true, false}) {
    SCOPED_TRACE(handClose ? "a hand close of its shape" : "its own order alone");
    ASSERT_NO_FATAL_FAILURE(LoseACloseCall(handClose));
    TCheckListPanel &panel = *window_->checkListPanel;
    if (!handClose) {
      EXPECT_EQ(desk_.pageState, kPagePositions);
      EXPECT_TRUE(automation.journal.Doubts().empty());
    } else {
      ASSERT_EQ(desk_.pageState, kPageTradingCheckList);
      EXPECT_TRUE(window_->Panel21->Visible());
      EXPECT_TRUE(window_->PanelCmdBtn->Visible());
      EXPECT_FALSE(window_->Panel4->Visible());
      ASSERT_EQ(Rows()->Count(), 1);
      EXPECT_EQ(panel.XPListView5->ItemIndex(), 0);
      EXPECT_NE(Condition(0).find("委托1001,1002可能是它"), std::string::npos) << Condition(0);
      const QString box = ConfirmWithTheBoxShown();
      // The keys that open the row's menu, not only the mouse.
      EXPECT_EQ(box, QString::fromUtf16(u"提示|中断的委托尚待决定：请右键点击选中的一行（或按Shift+F10、菜单键），"
                                        u"选择“认定委托…为此单”、“另发此单”或“删除”，然后再点击“确认”。  "))
          << box.toStdString();
      EXPECT_EQ(desk_.pageState, kPageTradingCheckList);
      ASSERT_TRUE(panel.FillCutCallMenu(0));
      boxes_.QueueAnswer(IDYES);
      panel.cutCallMenu->Items()->Items(4)->Click();
      EXPECT_TRUE(automation.journal.Doubts().empty());
      EXPECT_EQ(Rows()->Count(), 0);
      panel.XPButton50->Click();
      EXPECT_EQ(desk_.pageState, kPagePositions);
      EXPECT_FALSE(window_->Panel21->Visible());
    }
    EXPECT_TRUE(desk_.automationArmed);
    EXPECT_EQ(data().tasks.GetCount(), 0);
    ForgetAll();
  }
}

// A doubt's list stays in sight until the trader decided it: what the
// program does by itself gives it back with the doubt's row selected.
// Another stop's close run on the task page over it (answered at once, or
// refused and the page left with "确定"), the window locked from the
// command strip and unlocked (on the list, or on that run's page); an order
// from the quick-deal bar, whose option shows the trading page after an
// order, leaves it (or the run's page over it) where it is, as does a new
// condition order. The trader's own navigation (a key, or the tabs on the
// run's page) goes where it asks, told nothing, with the doubt line on that
// page, and F7 brings the list back; the line's click does so from the
// run's page. Without a doubt (the control) the task
// page goes back to the page it took, the unlock to the trading page, the
// key and the tab to their page, the order to the trading page and the
// condition order to its page, and no line shows.
TEST_F(CheckListLoginTest, ADoubtsListComesBackUntilItIsDecided) {
  enum Way {
    TaskAnswered,
    TaskRefused,
    LockAndUnlock,
    NavigationKey,
    KeyOnTheRunsPage,
    TabOnTheRunsPage,
    LockOnTheRunsPage,
    BarOrder,
    BarOrderOnTheRunsPage,
    LineOnTheRunsPage,
    NewConditionOrder
  };
  const struct Case {
    Way way;
    bool doubt;
    int page;  // where the window ends
    int back;  // where "确认" on the decided list goes
  } cases[] = {
      {TaskAnswered, true, kPageTradingCheckList, kPagePositions},
      {TaskAnswered, false, kPagePositions, 0},
      {TaskRefused, true, kPageTradingCheckList, kPagePositions},
      {TaskRefused, false, kPagePositions, 0},
      {LockAndUnlock, true, kPageTradingCheckList, kPageTrading},
      {LockAndUnlock, false, kPageTrading, 0},
      {NavigationKey, true, kPageTrading, kPageTrading},
      {NavigationKey, false, kPageTrading, 0},
      {KeyOnTheRunsPage, true, kPageOrders, kPageOrders},
      {KeyOnTheRunsPage, false, kPageOrders, 0},
      {TabOnTheRunsPage, true, kPageOrders, kPageOrders},
      {TabOnTheRunsPage, false, kPageOrders, 0},
      {LockOnTheRunsPage, true, kPageTradingCheckList, kPageTrading},
      {LockOnTheRunsPage, false, kPageTrading, 0},
      {BarOrder, true, kPageTradingCheckList, kPagePositions},
      {BarOrder, false, kPageTrading, 0},
      {BarOrderOnTheRunsPage, true, kPageTradingCheckList, kPagePositions},
      {BarOrderOnTheRunsPage, false, kPageTrading, 0},
      {LineOnTheRunsPage, true, kPageTradingCheckList, kPageTrading},
      {LineOnTheRunsPage, false, kPagePositions, 0},
      {NewConditionOrder, true, kPageTradingCheckList, kPagePositions},
      {NewConditionOrder, false, kPageConditions, 0},
  };
  static bool refused;
  static int inserts;
  const auto orderInsert = TradePlugin.OrderInsert;
  TradePlugin.OrderInsert = [](char *, char *, double, int, char, char, char, char *orderRef, char *text) {
    ++inserts;
    strcpy(refused ? text : orderRef, refused ? "资金不足" : "1003");
    return refused ? -1 : 0;
  };
  // The quick-deal bar as the main window builds it, its option on.
  TOrderPanel orderPanel(data());
  TManualOrder manual(data(), orderPanel, dispatch.book, host_.window);
  TOrderEntry entry(desk_, orderPanel, manual);
  data().options.ExpressOrder = true;
  data().options.ResetUI = true;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "way " << c.way << (c.doubt ? ", over a doubt" : ", no doubt"));
    ASSERT_NO_FATAL_FAILURE(LoseACloseCall(c.doubt));
    ASSERT_EQ(desk_.pageState, c.doubt ? kPageTradingCheckList : kPagePositions);
    const size_t boxes = boxes_.Count();
    const bool onTheRunsPage = c.way == KeyOnTheRunsPage || c.way == TabOnTheRunsPage ||
                               c.way == LockOnTheRunsPage || c.way == BarOrderOnTheRunsPage ||
                               c.way == LineOnTheRunsPage;
    if (c.way == TaskAnswered || c.way == TaskRefused || onTheRunsPage) {
      refused = c.way != TaskAnswered;
      OrderScript close{};
      strcpy(close.InstrumentID, "cu2405");
      strcpy(close.Description, "对 cu2405(买,投) 执行止损");
      close.Direction = close.OffsetFlag = close.HedgeFlag = '1';
      close.Volume = 1;
      close.PriceKind = kTaskPriceFixed;
      close.PriceValue = 77400;
      close.OrderLink = -1;
      data().tasks.Add(close);
      dispatch.taskQueue.StartOrderScripts();
      if (refused) {
        EXPECT_EQ(desk_.pageState, kPageTasks);
        EXPECT_EQ(window_->XPButton19->Caption(), "确定");
      }
      refused = false;
    }
    if (c.way == LockAndUnlock || c.way == LockOnTheRunsPage) {
      window_->XPButtonCmdLock->Click();
      EXPECT_EQ(desk_.pageState, kPageLogin);
      FillLogin();
      desk_.keptPassword = "111111";
      window_->LoginPageChanged();
      window_->XPButton5->Click();
      EXPECT_FALSE(desk_.locked);
    }
    // The doubt line stands on the run's page too, and leads to the list.
    if (c.way == LineOnTheRunsPage) {
      EXPECT_EQ(window_->XPButtonDoubt->Visible(), c.doubt);
      window_->XPButtonDoubt->Click();
    }
    if (c.way == NavigationKey) window_->Keys().ChangeNode(0);
    if (c.way == KeyOnTheRunsPage) window_->Keys().ChangeNode(1);
    if (c.way == TabOnTheRunsPage) {
      window_->XPTabControl1->SetTabIndex(1);
      window_->XPTabControl1->OnChange(window_->XPTabControl1);
    }
    if (c.way == BarOrder || c.way == BarOrderOnTheRunsPage) {
      entry.bar.contract = "cu2405";
      entry.bar.price = "77400";
      entry.bar.volume = '1';  // one character: a literal here trips a false GCC warning
      inserts = 0;
      entry.XPButton42Click(0);
      EXPECT_EQ(inserts, 1);
    }
    // A condition order from the order panels shows its page once saved.
    if (c.way == NewConditionOrder) window_->ConditionDialogRun().showConditionPage();
    // The trader leaves the run's page where it still shows.
    if (desk_.pageState == kPageTasks) window_->XPButton19->Click();
    harness_.Pump();
    EXPECT_EQ(desk_.pageState, c.page);
    const bool listed = c.page == kPageTradingCheckList;
    EXPECT_EQ(window_->Panel21->Visible(), listed);
    // The line stands on any other page while the doubt waits.
    EXPECT_EQ(window_->XPButtonDoubt->Visible(), c.doubt && !listed);
    EXPECT_EQ(boxes_.Count(), boxes);
    if (c.doubt) {
      if (!listed) {
        ASSERT_TRUE(window_->Keys().BackToDoubt());
        EXPECT_EQ(desk_.pageState, kPageTradingCheckList);
        EXPECT_FALSE(window_->XPButtonDoubt->Visible());
      }
      TAutomationCheckList &list = automation.checkList;
      const int row = list.UndecidedDoubtRow();
      ASSERT_GE(row, 0);
      EXPECT_EQ(window_->checkListPanel->XPListView5->ItemIndex(), row);
      // Decided, "确认" goes back to the page the list came over (the
      // unlock's is the trading page).
      EXPECT_TRUE(list.DeleteRow(row));
      window_->checkListPanel->XPButton50->Click();
      EXPECT_EQ(desk_.pageState, c.back);
      EXPECT_FALSE(window_->XPButtonDoubt->Visible());
    } else {
      EXPECT_FALSE(window_->Keys().BackToDoubt());
      EXPECT_EQ(desk_.pageState, c.page);
    }
    ForgetAll();
  }
  TradePlugin.OrderInsert = orderInsert;
}

// A doubt's list comes up in the lists' place: in every layout the order
// panel stays on screen beside it (the keyboard block, the quick order
// panel), with the navigation and the command strip; the lists go.
TEST_F(CheckListLoginTest, EveryLayoutKeepsItsOrderPanelWhileADoubtWaits) {
  const struct Case {
    int layout;
    bool docked;
  } cases[] = {{kLayoutNormal, true}, {kLayoutKeyboard, true}, {kLayoutQuick, true}, {kLayoutKeyboard, false},
               {kLayoutQuick, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << (c.docked ? " docked" : " floating"));
    data().options.Layout = c.layout;
    if (!c.docked) Float(900, kFloatMinHeight);
    TControl *panel = c.layout == kLayoutKeyboard ? window_->Panel12
                      : c.layout == kLayoutQuick  ? window_->PanelF22
                                                  : window_->Panel1012;
    desk_.pageState = kPagePositions;
    window_->Layout();
    harness_.Pump();
    const int height = panel->Height();
    ASSERT_NO_FATAL_FAILURE(LoseACloseCall(true));
    ASSERT_EQ(desk_.pageState, kPageTradingCheckList);
    harness_.Pump();
    EXPECT_GE(panel->Height(), height);
    EXPECT_TRUE(panel->Visible());
    EXPECT_TRUE(window_->Panel21->Visible());
    EXPECT_FALSE(window_->Panel4->Visible());
    EXPECT_TRUE(window_->PanelCmdBtn->Visible());
    EXPECT_TRUE((c.docked ? static_cast<TControl *>(window_->XPTreeView1) : window_->XPTabControl1)->Visible());
    // Side by side or one above the other, never over each other.
    const TRect a = panel->BoundsRect(), b = window_->Panel21->BoundsRect();
    EXPECT_TRUE(a.Right <= b.Left || b.Right <= a.Left || a.Bottom <= b.Top || b.Bottom <= a.Top);
    // On another page the doubt line takes none of the panel's room.
    window_->Keys().ChangeNode(3);
    harness_.Pump();
    ASSERT_TRUE(window_->XPButtonDoubt->Visible());
    EXPECT_GE(panel->Height(), height);
    const TRect line = window_->XPButtonDoubt->BoundsRect(), shown = panel->BoundsRect();
    EXPECT_TRUE(shown.Bottom <= line.Top);
    ASSERT_TRUE(window_->Keys().BackToDoubt());
    EXPECT_TRUE(automation.checkList.DeleteRow(automation.checkList.UndecidedDoubtRow()));
    window_->checkListPanel->XPButton50->Click();
    EXPECT_EQ(desk_.pageState, kPagePositions);
    EXPECT_TRUE(panel->Visible());
    if (!c.docked) desk_.OnTradeFloatClick(true);
    ForgetAll();
  }
  data().options.Layout = kLayoutNormal;
}

// Lists asked later (a new login after the broker restarted without the
// orders that made the call a doubt) decide the doubt by themselves: the
// main window says what became of it, and the doubt line goes. Lists that
// still show those orders (the control) keep the doubt and tell nothing.
TEST_F(CheckListLoginTest, ADoubtTheNextListsDecideIsToldOnScreen) {
  for (const bool restarted : {true, false}) {
    SCOPED_TRACE(restarted ? "the orders gone" : "the orders still listed");
    ASSERT_NO_FATAL_FAILURE(LoseACloseCall(true));
    ASSERT_EQ(automation.journal.Doubts().size(), 1u);
    window_->Keys().ChangeNode(3);
    ASSERT_EQ(desk_.pageState, kPagePositions);
    EXPECT_TRUE(window_->XPButtonDoubt->Visible());
    boxes_.Clear();
    if (restarted) data().orders.RemoveAll();
    ListsCome();
    harness_.Pump();
    EXPECT_EQ(automation.journal.Doubts().size(), restarted ? 0u : 1u);
    EXPECT_EQ(window_->XPButtonDoubt->Visible(), !restarted);
    if (restarted) {
      ASSERT_EQ(boxes_.Count(), 1u);
      EXPECT_EQ(boxes_.Calls()[0].text, "查询委托后，检查列表中待决定的中断委托已有结果：\r\n[止损止盈 cu2405] "
                                        "查询委托已能确定：跟踪其委托，或现在发出。  ");
    } else {
      EXPECT_EQ(boxes_.Count(), 0u);
      EXPECT_TRUE(automation.checkList.DeleteRow(automation.checkList.UndecidedDoubtRow()));
    }
    ForgetAll();
  }
}

// Behind the lock, by its button or by the idle time, only the password
// changes the page: the navigation (a key, the tabs), a doubt found
// meanwhile, a saved condition order's page, a run on the task page (its
// order refused) and the window hidden and shown again leave the login
// page where it is, the window locked. The unlock then shows the run's
// page with its failure, whose 确定 gives the doubt's list, its row
// selected; without a doubt (the control) the trading page.
TEST_F(CheckListLoginTest, TheLockHoldsThePageUntilThePassword) {
  for (const bool idle : {false, true})
  for (const bool doubt : {true, false}) {
    SCOPED_TRACE(testing::Message() << (idle ? "idle-locked, " : "locked, ")
                                    << (doubt ? "a doubt found while locked" : "no doubt"));
    Position();
    desk_.pageState = kPagePositions;
    desk_.automationArmed = true;
    window_->Layout();
    if (idle) {
      data().options.AutoLockSystem = 1;
      desk_.NoteInput(GetTickCount());
      harness_.Clock().Advance(60000);
      desk_.TradingIdle(GetTickCount());
      data().options.AutoLockSystem = 0;
    } else {
      window_->XPButtonCmdLock->Click();
    }
    ASSERT_TRUE(desk_.locked);
    window_->Keys().ChangeNode(1);
    window_->XPTabControl1->SetTabIndex(2);
    window_->XPTabControl1->OnChange(window_->XPTabControl1);
    ASSERT_GT(LoseCloseCall(77500, doubt ? std::vector<const char *>{"1001", "1002"} : std::vector<const char *>{"1001"}),
              0);
    ListsCome();
    EXPECT_EQ(automation.journal.Doubts().size(), doubt ? 1u : 0u);
    window_->ShowConditionPage();
    OrderScript close{};
    strcpy(close.InstrumentID, "cu2405");
    strcpy(close.Description, "对 cu2405(买,投) 执行止损");
    close.Direction = close.OffsetFlag = close.HedgeFlag = '1';
    close.Volume = 1;
    close.PriceKind = kTaskPriceFixed;
    close.PriceValue = 77400;
    close.OrderLink = -1;
    data().tasks.Add(close);
    dispatch.taskQueue.StartOrderScripts();
    harness_.Pump();
    window_->NoteKeyboardAsHidden();
    panel_->Hide();
    panel_->Show();
    window_->Layout();
    window_->GiveKeyboardBack();
    harness_.Pump();
    EXPECT_EQ(desk_.pageState, kPageLogin);
    EXPECT_TRUE(desk_.locked);
    EXPECT_TRUE(window_->Panel11->Visible());
    EXPECT_FALSE(window_->Panel21->Visible());
    EXPECT_FALSE(window_->XPButtonDoubt->Visible());
    EXPECT_FALSE(window_->Keys().BackToDoubt());
    FillLogin();
    desk_.keptPassword = "111111";
    window_->LoginPageChanged();
    window_->XPButton5->Click();
    EXPECT_FALSE(desk_.locked);
    EXPECT_EQ(desk_.pageState, kPageTasks);
    EXPECT_EQ(dispatch.taskQueue.buttonCaption, "确定");
    window_->XPButton19->Click();
    EXPECT_EQ(desk_.pageState, doubt ? kPageTradingCheckList : kPageTrading);
    if (doubt) {
      const int row = automation.checkList.UndecidedDoubtRow();
      ASSERT_GE(row, 0);
      EXPECT_EQ(window_->checkListPanel->XPListView5->ItemIndex(), row);
      EXPECT_TRUE(automation.checkList.DeleteRow(row));
    }
    ForgetAll();
  }
}

// A doubt found while the trading window is out of sight puts its list on
// the window and shows the window no more than a task run does, but the
// main window tells the trader at once, once; shown again as the main
// window shows it (the trading key, its button), the window shows the list,
// the doubt's row selected and the keyboard on the list whatever field had
// it as the window went, in either order layout. A doubt the trader had
// left for another page before hiding the window (navigated) comes back
// the same way. Without a doubt (the control) nothing is told and the
// window comes back on the page it went on, the keyboard on the field that
// had it.
TEST_F(CheckListLoginTest, ADoubtFoundWhileTheWindowIsHiddenIsWhatShowsAsItComesBack) {
  const struct Case {
    bool doubt;
    int layout;
    bool leftBeforeHiding;  // found while shown, the list left, then hidden
  } cases[] = {{true, kLayoutNormal, false},
               {true, kLayoutKeyboard, false},
               {true, kLayoutNormal, true},
               {false, kLayoutNormal, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << (c.doubt ? ", a doubt" : ", no doubt")
                                    << (c.leftBeforeHiding ? ", left before hiding" : ""));
    data().options.Layout = c.layout;
    desk_.pageState = kPagePositions;
    window_->Layout();
    harness_.Pump();
    boxes_.Clear();
    if (c.leftBeforeHiding) {
      ASSERT_NO_FATAL_FAILURE(LoseACloseCall(c.doubt));
      ASSERT_EQ(desk_.pageState, kPageTradingCheckList);
      window_->Keys().ChangeNode(3);
      ASSERT_EQ(desk_.pageState, kPagePositions);
      EXPECT_TRUE(window_->XPButtonDoubt->Visible());
    }
    // A field in sight on every trading page has the keyboard.
    TWinControl *field = window_->XPButtonCmdLock;
    field->SetFocus();
    ASSERT_EQ(GetFocus(), field->Handle());
    // As the main window hides it.
    window_->NoteKeyboardAsHidden();
    panel_->Hide();
    const size_t asked = host_.calls.size();
    if (!c.leftBeforeHiding) ASSERT_NO_FATAL_FAILURE(LoseACloseCall(c.doubt));
    harness_.Pump();
    const bool told = c.doubt && !c.leftBeforeHiding;
    EXPECT_EQ(desk_.pageState, told ? kPageTradingCheckList : kPagePositions);
    EXPECT_FALSE(panel_->Visible());
    EXPECT_EQ(host_.calls.size(), asked);
    ASSERT_EQ(boxes_.Count(), told ? 1u : 0u);
    if (told)
      EXPECT_EQ(boxes_.Calls()[0].text,
                "检查列表中有 1 笔中断的委托待决定：无法确定其委托是否已经发出。\r\n请显示交易窗口，在检查列表中决定。  ");
    // The list filled again while still hidden tells nothing more.
    dispatch.hooks.fillAutomationCheckList();
    if (told) automation.hooks.showCheckList();
    harness_.Pump();
    EXPECT_EQ(boxes_.Count(), told ? 1u : 0u);
    // As the main window shows it again.
    panel_->Show();
    window_->Layout();
    window_->GiveKeyboardBack();
    harness_.Pump();
    EXPECT_EQ(window_->Panel21->Visible(), c.doubt);
    TXPListView *list = window_->checkListPanel->XPListView5;
    EXPECT_EQ(GetFocus(), c.doubt ? list->Handle() : field->Handle());
    if (c.doubt) {
      const int row = automation.checkList.UndecidedDoubtRow();
      ASSERT_GE(row, 0);
      EXPECT_EQ(list->ItemIndex(), row);
      EXPECT_TRUE(automation.checkList.DeleteRow(row));
      window_->checkListPanel->XPButton50->Click();
      EXPECT_EQ(desk_.pageState, kPagePositions);
    }
    ForgetAll();
  }
  data().options.Layout = kLayoutNormal;
}

// The question before trading closes says what closing leaves undone: a
// close call still waiting for the lists, a doubt still to decide, and
// that the armed stops stop working; with none of these (the control) it
// asks as it always did. The main window's question before the program
// ends says the same.
TEST_F(CheckListLoginTest, TheCloseQuestionSaysWhatClosingLeavesUndone) {
  enum State { Nothing, StopArmed, Doubt, CallWaiting };
  const struct Case {
    State state;
    const char *note;
  } cases[] = {
      {Nothing, ""},
      {StopArmed, "\r\n\r\n关闭后，已设置的止损止盈及条件单将停止工作。  "},
      {Doubt, "\r\n\r\n尚有 1 笔中断的委托待决定（见检查列表）。  "},
      // Last: nothing here settles the call.
      {CallWaiting, "\r\n\r\n尚有 1 笔委托的下单结果不明，待查询委托后确定。  "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.state);
    desk_.pageState = kPagePositions;
    desk_.automationArmed = true;
    if (c.state == StopArmed) ASSERT_TRUE(Position().AddStop(data().positions, 1, 77500, 0, 0, 0, false, 0));
    if (c.state == CallWaiting || c.state == Doubt) ASSERT_NO_FATAL_FAILURE(LoseACloseCall(true, c.state == Doubt));
    boxes_.QueueAnswer(IDNO);
    desk_.OnTradeCloseClick(TCloseSender::CmdClose);
    ASSERT_FALSE(boxes_.Calls().empty());
    EXPECT_EQ(boxes_.Calls().back().text, std::string("关闭交易系统？  ") + c.note);
    std::string exit = c.note;
    if (const size_t at = exit.find("关闭后"); at != std::string::npos) exit.replace(at, strlen("关闭"), "退出");
    EXPECT_EQ(desk_.CloseQuestion("退出kivo终端？  ", "退出"), "退出kivo终端？  " + exit);
    EXPECT_TRUE(desk_.automationArmed);
    if (c.state == Doubt) EXPECT_TRUE(automation.checkList.DeleteRow(automation.checkList.UndecidedDoubtRow()));
    ForgetAll();
  }
}

// "全部删除" on the check list brought up while trading for a doubt takes
// only what the list shows, and asks first: "否" deletes nothing, "是" the
// doubt, while another stop armed on the position and a condition order
// stay armed. On the login's list (the control) it takes every item, with
// no question.
TEST_F(CheckListLoginTest, DeleteAllWhileTradingTakesOnlyTheListsOwnRows) {
  TCheckListPanel &panel = *window_->checkListPanel;
  ASSERT_TRUE(Position().AddStop(data().positions, 1, 77000, 0, 0, 0, false, 0));
  SaveStopOrders(data(), nullptr, false);
  ConditionOrder condition{};
  strcpy(condition.InstrumentID, "cu2405");
  condition.Direction = condition.OffsetFlag = condition.HedgeFlag = '1';
  condition.TriggerPrice = condition.FixedPrice = 78000;
  condition.PriceKind = 2;
  condition.Volume = 1;
  condition.Stock = contract.Stock;
  data().conditions.Add(condition);
  desk_.pageState = kPagePositions;
  desk_.automationArmed = true;
  window_->Layout();
  ASSERT_GT(LoseCloseCall(77500, {"1001", "1002"}), 0);
  ListsCome();
  ASSERT_EQ(desk_.pageState, kPageTradingCheckList);
  ASSERT_EQ(Rows()->Count(), 1);
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "yes" : "no");
    boxes_.Clear();
    boxes_.QueueAnswer(answer);
    panel.XPButton51Click();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Calls()[0].text,
              "删除列表中全部 1 项待决定的中断委托？删除后不再为它们下单，也不再跟踪委托。  ");
    EXPECT_EQ(automation.journal.Doubts().size(), answer == IDYES ? 0u : 1u);
    EXPECT_EQ(Rows()->Count(), answer == IDYES ? 0 : 1);
    EXPECT_EQ(Position().StopCount(), 1);
    EXPECT_EQ(data().conditions.GetCount(), 1);
  }
  EXPECT_EQ(data().tasks.GetCount(), 0);
  panel.XPButton50->Click();
  EXPECT_EQ(desk_.pageState, kPagePositions);

  LogIn(20240115);
  ASSERT_EQ(desk_.pageState, kPageCheckList);
  ASSERT_GE(Rows()->Count(), 3);
  boxes_.Clear();
  panel.XPButton51Click();
  EXPECT_EQ(boxes_.Count(), 0u);
  EXPECT_EQ(Rows()->Count(), 0);
  EXPECT_EQ(Position().StopCount(), 0);
  EXPECT_EQ(data().conditions.GetCount(), 0);
}

// "全部删除" while trading deletes the rows its question counted, as they
// showed then: a doubt that comes while the question is up stays on the
// list, undecided, and the trader is told; its close is still to be
// decided. With nothing coming meanwhile (the control) the doubt asked
// about goes and nothing more is said.
TEST_F(CheckListLoginTest, DeleteAllTakesOnlyTheRowsItAskedAbout) {
  Position().Volume = 3;
  desk_.pageState = kPagePositions;
  desk_.automationArmed = true;
  window_->Layout();
  for (const bool another : {false, true}) {
    SCOPED_TRACE(another ? "a doubt comes while the question is up" : "nothing comes meanwhile");
    const int32_t first = LoseCloseCall(77500, {"1001", "1002"});
    ASSERT_GT(first, 0);
    ListsCome();
    ASSERT_EQ(desk_.pageState, kPageTradingCheckList);
    ASSERT_EQ(Rows()->Count(), 1);
    int32_t second = 0;
    std::vector<std::string> asked;
    const platform::MessageBoxHandler recorder =
        platform::SetMessageBoxHandler([&](const platform::MessageBoxCall &call) {
          asked.push_back(call.text);
          if (asked.size() > 1) return IDOK;
          if (another) {
            second = LoseCloseCall(77400, {"1003", "1004"});
            ListsCome();
          }
          return IDYES;
        });
    window_->checkListPanel->XPButton51Click();
    platform::SetMessageBoxHandler(recorder);
    ASSERT_GE(asked.size(), 1u);
    EXPECT_EQ(asked[0], "删除列表中全部 1 项待决定的中断委托？删除后不再为它们下单，也不再跟踪委托。  ");
    if (!another) {
      EXPECT_EQ(asked.size(), 1u);
      EXPECT_TRUE(automation.journal.Doubts().empty());
      EXPECT_EQ(Rows()->Count(), 0);
    } else {
      ASSERT_GT(second, first);
      ASSERT_EQ(asked.size(), 2u);
      EXPECT_EQ(asked[1], "询问期间列表有了新的项或改变了的项，它们没有删除。请查看列表。  ");
      ASSERT_EQ(automation.journal.Doubts().size(), 1u);
      EXPECT_EQ(automation.journal.Doubts()[0].number, second);
      ASSERT_EQ(Rows()->Count(), 1);
      EXPECT_NE(Condition(0).find("委托1003,1004可能是它"), std::string::npos) << Condition(0);
      EXPECT_EQ(window_->checkListPanel->XPListView5->ItemIndex(), 0);
      EXPECT_TRUE(automation.checkList.DeleteRow(0));
    }
    EXPECT_EQ(data().tasks.GetCount(), 0);
    window_->checkListPanel->XPButton50->Click();
    EXPECT_EQ(desk_.pageState, kPagePositions);
    ForgetAll();
    Position().Volume = 3;
  }
}

// One doubt's "删除" while trading, by its cell or its menu, asks first:
// "否" keeps it, "是" deletes it. The list's heading says what a doubt's
// row takes and that a deletion asks. On the login's list (the control) a
// stop's cell deletes it at once, under the login's heading.
TEST_F(CheckListLoginTest, ADoubtsDeleteWhileTradingAsksFirst) {
  TCheckListPanel &panel = *window_->checkListPanel;
  TXPListView *list = panel.XPListView5;
  const auto clickCell = [&] {
    // Beside the order panel the list may be narrower than its columns:
    // the trader scrolls the cell into sight first.
    int action = 0;
    for (int column = 0; column < kCheckColumnAction; ++column) action += list->Columns()->Items(column)->Width();
    list->Scroll(action - list->ScrollX(), 0);
    panel.XPListView5MouseDown(action - list->ScrollX() + 10, list->HeaderHeight() + 2);
  };
  const auto chooseFromMenu = [&] {
    ASSERT_TRUE(panel.FillCutCallMenu(0));
    TMenuItem *items = panel.cutCallMenu->Items();
    ASSERT_EQ(items->Items(items->Count() - 1)->Caption, "删除    (&D)");
    items->Items(items->Count() - 1)->Click();
  };
  const struct Case {
    const char *name;
    std::function<void()> press;
    int answer;
  } cases[] = {
      {"the cell, no", clickCell, IDNO},
      {"the cell, yes", clickCell, IDYES},
      {"the menu, no", chooseFromMenu, IDNO},
      {"the menu, yes", chooseFromMenu, IDYES},
  };
  Position().Volume = 3;
  desk_.pageState = kPagePositions;
  desk_.automationArmed = true;
  window_->Layout();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(LoseCloseCall(77500, {"1001", "1002"}), 0);
    ListsCome();
    ASSERT_EQ(desk_.pageState, kPageTradingCheckList);
    ASSERT_EQ(Rows()->Count(), 1);
    EXPECT_NE(panel.Label47->Caption().find("Shift+F10"), std::string::npos) << panel.Label47->Caption();
    EXPECT_EQ(panel.Label47->Caption().find("点击其右侧的“删除”即可"), std::string::npos) << panel.Label47->Caption();
    boxes_.Clear();
    boxes_.QueueAnswer(c.answer);
    c.press();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Calls()[0].text, "删除这一项待决定的中断委托？删除后不再为它下单，也不再跟踪委托。  ");
    EXPECT_EQ(automation.journal.Doubts().size(), c.answer == IDYES ? 0u : 1u);
    EXPECT_EQ(Rows()->Count(), c.answer == IDYES ? 0 : 1);
    if (c.answer != IDYES) EXPECT_TRUE(automation.checkList.DeleteRow(0));
    EXPECT_EQ(data().tasks.GetCount(), 0);
    panel.XPButton50->Click();
    EXPECT_EQ(desk_.pageState, kPagePositions);
    ForgetAll();
    Position().Volume = 3;
  }
  // The row decided another way while the question is up: nothing is
  // deleted, and the trader is told.
  {
    SCOPED_TRACE("the row gone under the question");
    const int32_t number = LoseCloseCall(77500, {"1001", "1002"});
    ASSERT_GT(number, 0);
    ListsCome();
    ASSERT_EQ(Rows()->Count(), 1);
    std::vector<std::string> asked;
    const platform::MessageBoxHandler recorder =
        platform::SetMessageBoxHandler([&](const platform::MessageBoxCall &call) {
          asked.push_back(call.text);
          if (asked.size() == 1) {
            automation.checkList.FollowRowOrder(0, "1001");
            window_->checkListPanel->ShowRows();
          }
          return asked.size() == 1 ? IDYES : IDOK;
        });
    clickCell();
    platform::SetMessageBoxHandler(recorder);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], "询问期间，这一行已经改变，没有删除。请查看列表后重新选择。  ");
    EXPECT_TRUE(automation.journal.Doubts().empty());
    ForgetAll();
    Position().Volume = 3;
  }

  ASSERT_TRUE(Position().AddStop(data().positions, 1, 77000, 0, 0, 0, false, 0));
  SaveStopOrders(data(), nullptr, false);
  LogIn(20240115);
  ASSERT_EQ(desk_.pageState, kPageCheckList);
  ASSERT_EQ(Rows()->Count(), 1);
  EXPECT_NE(panel.Label47->Caption().find("点击其右侧的“删除”即可"), std::string::npos) << panel.Label47->Caption();
  boxes_.Clear();
  clickCell();
  EXPECT_EQ(boxes_.Count(), 0u);
  EXPECT_EQ(Rows()->Count(), 0);
  EXPECT_EQ(Position().StopCount(), 0);
}

// A doubt's deletion is never the default: Enter on either question
// ("删除" of its row, "全部删除") keeps the doubt; "是" by its letter
// deletes it. The list left with nothing to decide (deleted, or its order
// chosen) says so and that "确认" goes back; a doubt kept (the control)
// keeps the heading that asks for a decision.
TEST_F(CheckListLoginTest, EnterOnADeleteQuestionKeepsTheDoubt) {
  TCheckListPanel &panel = *window_->checkListPanel;
  const auto deleteRow = [&] {
    ASSERT_TRUE(panel.FillCutCallMenu(0));
    TMenuItem *items = panel.cutCallMenu->Items();
    items->Items(items->Count() - 1)->Click();
  };
  const auto deleteAll = [&] { panel.XPButton51Click(); };
  const auto follow = [&] {
    EXPECT_TRUE(automation.checkList.FollowRowOrder(0, "1001"));
    panel.ShowRows();
  };
  const struct Case {
    const char *name;
    std::function<void()> press;
    Qt::Key answer;
    const char16_t *asked;  // the question's start, none for a choice that asks none
    bool decided;
  } cases[] = {
      {"删除, Enter", deleteRow, Qt::Key_Return, u"确认|删除这一项", false},
      {"删除, Y", deleteRow, Qt::Key_Y, u"确认|删除这一项", true},
      {"全部删除, Enter", deleteAll, Qt::Key_Return, u"确认|删除列表中全部 1 项", false},
      {"全部删除, Y", deleteAll, Qt::Key_Y, u"确认|删除列表中全部 1 项", true},
      {"its order chosen", follow, Qt::Key_Return, nullptr, true},
  };
  Position().Volume = 3;
  desk_.automationArmed = true;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    desk_.pageState = kPagePositions;
    window_->Layout();
    ASSERT_GT(LoseCloseCall(77500, {"1001", "1002"}), 0);
    ListsCome();
    ASSERT_EQ(desk_.pageState, kPageTradingCheckList);
    ASSERT_EQ(Rows()->Count(), 1);
    const std::string asking = panel.Label47->Caption();
    EXPECT_EQ(asking.rfind("中断的委托待您决定", 0), 0u) << asking;
    const QString seen = WithTheBoxShown(c.press, c.answer, c.answer == Qt::Key_Y ? "y" : "\r");
    if (c.asked)
      EXPECT_TRUE(seen.startsWith(QString::fromUtf16(c.asked))) << seen.toStdString();
    else
      EXPECT_EQ(seen, QString()) << seen.toStdString();
    EXPECT_EQ(automation.journal.Doubts().size(), c.decided ? 0u : 1u);
    EXPECT_EQ(panel.Label47->Caption(),
              c.decided ? std::string("没有待您决定的中断委托。请点击“确认”按钮返回交易。") : asking);
    EXPECT_EQ(data().tasks.GetCount(), 0);
    if (!c.decided) EXPECT_TRUE(automation.checkList.DeleteRow(automation.checkList.UndecidedDoubtRow()));
    panel.XPButton50->Click();
    EXPECT_EQ(desk_.pageState, kPagePositions);
    ForgetAll();
    Position().Volume = 3;
  }
}

// The keyboard after the list's questions and choices. "关闭" or the
// list's "退出" answered "否" gives it back to the doubt's list, not to
// the button (on the position page, the control, to the order panel as
// before). A menu choice that starts a run ("另发此单") gives it to the
// run's page over the list, its log, where Enter stops nothing; one that
// starts none (认定委托…, the control) leaves it with the list's "确认".
TEST_F(CheckListLoginTest, TheKeyboardAfterTheListsQuestionsAndChoices) {
  // The broker refuses the close a choice sends: its run's page stays
  // with the refusal until the trader leaves it.
  static int inserts;
  const auto orderInsert = TradePlugin.OrderInsert;
  TradePlugin.OrderInsert = [](char *, char *, double, int, char, char, char, char *, char *text) {
    ++inserts;
    strcpy(text, "资金不足");
    return -1;
  };
  Position().Volume = 3;
  desk_.automationArmed = true;
  TCheckListPanel &panel = *window_->checkListPanel;
  TXPListView *list = panel.XPListView5;
  const struct {
    const char *name;
    TXPButton *button;
    bool doubt;
  } closes[] = {
      {"关闭 on the doubt's list", window_->XPButtonCmdClose, true},
      {"退出 on the doubt's list", panel.XPButton52, true},
      {"关闭 on the position page", window_->XPButtonCmdClose, false},
  };
  for (const auto &c : closes) {
    SCOPED_TRACE(c.name);
    desk_.pageState = kPagePositions;
    window_->Layout();
    if (c.doubt) {
      ASSERT_GT(LoseCloseCall(77500, {"1001", "1002"}), 0);
      ListsCome();
      ASSERT_EQ(desk_.pageState, kPageTradingCheckList);
    }
    // The button has the keyboard as its click gives it.
    c.button->SetFocus();
    ASSERT_EQ(GetFocus(), c.button->Handle());
    boxes_.Clear();
    boxes_.QueueAnswer(IDNO);
    c.button->Click();
    harness_.Pump();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(GetFocus(), c.doubt ? list->Handle() : window_->Panel1012->Handle());
    if (c.doubt) {
      EXPECT_EQ(list->ItemIndex(), automation.checkList.UndecidedDoubtRow());
      EXPECT_TRUE(automation.checkList.DeleteRow(0));
      panel.XPButton50->Click();
    }
    EXPECT_EQ(desk_.pageState, kPagePositions);
    ForgetAll();
    Position().Volume = 3;
  }

  const struct {
    const char *name;
    int downs;  // to the choice in the menu
    bool run;
  } choices[] = {{"另发此单", 3, true}, {"认定委托1001为此单", 1, false}};
  for (const auto &c : choices) {
    SCOPED_TRACE(c.name);
    desk_.pageState = kPagePositions;
    window_->Layout();
    ASSERT_GT(LoseCloseCall(77500, {"1001", "1002"}), 0);
    ListsCome();
    ASSERT_EQ(desk_.pageState, kPageTradingCheckList);
    ASSERT_EQ(GetFocus(), list->Handle());
    inserts = 0;
    harness_.PostKey(VK_APPS);
    harness_.Soon([&] {
      for (int i = 0; i < c.downs; ++i) harness_.PostKey(VK_DOWN);
      harness_.PostKey(VK_RETURN);
      harness_.Soon([] { EndMenu(); });
    });
    harness_.Pump();
    EXPECT_TRUE(automation.journal.Doubts().empty());
    EXPECT_EQ(inserts, c.run ? 1 : 0);
    EXPECT_EQ(desk_.pageState, c.run ? kPageTasks : kPageTradingCheckList);
    EXPECT_EQ(GetFocus(), c.run ? window_->XPRichEdit1->Handle() : panel.XPButton50->Handle());
    data().tasks.RemoveAll();
    desk_.pageState = kPagePositions;
    window_->Layout();
    ForgetAll();
    Position().Volume = 3;
  }
  TradePlugin.OrderInsert = orderInsert;
}

// A choice on a doubt's menu acts on the doubt of the row it was opened
// on. Another stop fires while the menu is open and the list is filled
// again with its close's row on top: "另发此单" sends the second doubt's
// own close, and the first doubt, now in the row the menu was opened on,
// stays undecided. A choice for a row that went meanwhile does nothing,
// and the trader is told.
TEST_F(CheckListLoginTest, ADoubtsMenuActsOnTheRowItWasOpenedOn) {
  static std::vector<double> sent;
  sent.clear();
  const auto orderInsert = TradePlugin.OrderInsert;
  TradePlugin.OrderInsert = [](char *, char *, double price, int, char, char, char, char *orderRef, char *) {
    sent.push_back(price);
    snprintf(orderRef, 13, "%d", 2000 + int(sent.size()));
    return 0;
  };
  data().options.TimeOutS = 10;
  // Lots free beside the closes listed and the calls that may be out: the
  // stop's own close sent anew takes one.
  Position().Volume = 7;
  desk_.pageState = kPagePositions;
  desk_.automationArmed = true;
  window_->Layout();
  const int32_t first = LoseCloseCall(77500, {"1001", "1002"});
  ASSERT_GT(LoseCloseCall(77400, {"1003", "1004"}), first);
  ListsCome();
  ASSERT_EQ(desk_.pageState, kPageTradingCheckList);
  ASSERT_EQ(Rows()->Count(), 2);
  TCheckListPanel &panel = *window_->checkListPanel;
  ASSERT_TRUE(panel.FillCutCallMenu(1));
  const OrderScript fired = FireStop(77300);
  ASSERT_GT(TaskIntent(fired), 0);
  data().tasks.Add(fired);
  dispatch.hooks.fillAutomationCheckList();
  ASSERT_EQ(Rows()->Count(), 3);
  ASSERT_EQ(panel.cutCallMenu->Items()->Items(2)->Caption, "另发此单");
  panel.cutCallMenu->Items()->Items(2)->Click();
  ASSERT_EQ(automation.journal.Doubts().size(), 1u);
  EXPECT_EQ(automation.journal.Doubts()[0].number, first);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 77400.0), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 77500.0), 0);

  const int row = automation.checkList.UndecidedDoubtRow();
  ASSERT_GE(row, 0);
  ASSERT_TRUE(panel.FillCutCallMenu(row));
  ASSERT_TRUE(automation.journal.DropDoubt(first));
  dispatch.hooks.fillAutomationCheckList();
  boxes_.Clear();
  const size_t before = sent.size();
  panel.cutCallMenu->Items()->Items(2)->Click();
  EXPECT_EQ(sent.size(), before);
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, "菜单打开后，这一行已经改变，所选的操作没有执行。请查看列表后重新选择。  ");
  TradePlugin.OrderInsert = orderInsert;
}

// Two calls of one shape cut short, three orders of that shape at the
// broker: each doubt offers all three. An order taken for one doubt is
// offered by no other (before, the other row kept it and choosing it did
// nothing); the other's own choice among the rest is taken.
TEST_F(CheckListLoginTest, AnOrderTakenForOneDoubtIsOfferedByNoOther) {
  data().options.TimeOutS = 10;
  Position().Volume = 3;
  desk_.pageState = kPagePositions;
  desk_.automationArmed = true;
  window_->Layout();
  // Another stop's close went at the same price, before the orders came.
  const int32_t first = LoseCloseCall(77500, {}, 77510);
  const int32_t second = LoseCloseCall(77500, {"1001", "1002", "1003"});
  ASSERT_GT(second, first);
  ListsCome();
  ASSERT_EQ(Rows()->Count(), 2);
  TAutomationCheckList &list = automation.checkList;
  const auto rowOf = [&](int32_t number) {
    for (size_t row = 0; row < list.rows.size(); ++row)
      if (list.rows[row].key.index == number) return int(row);
    return -1;
  };
  using Orders = std::vector<std::string>;
  for (const int32_t call : {first, second}) EXPECT_EQ(list.RowOrders(rowOf(call)), (Orders{"1001", "1002", "1003"}));
  ASSERT_TRUE(list.FollowRowOrder(rowOf(first), "1001"));
  ASSERT_GE(rowOf(second), 0);
  EXPECT_EQ(list.RowOrders(rowOf(second)), (Orders{"1002", "1003"}));
  EXPECT_EQ(list.rows[size_t(rowOf(second))].cells[kCheckColumnCondition].find("1001"), std::string::npos);
  TCheckListPanel &panel = *window_->checkListPanel;
  ASSERT_TRUE(panel.FillCutCallMenu(rowOf(second)));
  EXPECT_EQ(panel.cutCallMenu->Items()->Items(0)->Caption, "认定委托1002为此单");
  EXPECT_FALSE(list.FollowRowOrder(rowOf(second), "1001"));
  EXPECT_TRUE(list.FollowRowOrder(rowOf(second), "1003"));
  EXPECT_TRUE(automation.journal.Doubts().empty());
}

// A doubt is decided by keys: on its selected row the menu key or
// Shift+F10 opens the row's menu, the arrows and Enter choose, and the
// keyboard stays in the check list: on the next doubt's row while one is
// left, then on "确认", where Enter goes back to trading. A choice made by
// mouse (the control) leaves the keyboard there too.
TEST_F(CheckListLoginTest, ADoubtIsDecidedByKeys) {
  Position().Volume = 3;
  desk_.pageState = kPagePositions;
  desk_.automationArmed = true;
  window_->Layout();
  ASSERT_GT(LoseCloseCall(77500, {"1001", "1002"}), 0);
  ASSERT_GT(LoseCloseCall(77400, {"1003", "1004"}), 0);
  ASSERT_GT(LoseCloseCall(77300, {"1005", "1006"}), 0);
  ListsCome();
  ASSERT_EQ(desk_.pageState, kPageTradingCheckList);
  TCheckListPanel &panel = *window_->checkListPanel;
  TXPListView *list = panel.XPListView5;
  const struct {
    const char *name;
    std::function<void()> open, choose;
  } ways[] = {
      {"the menu key", [&] { harness_.PostKey(VK_APPS); }, [&] {
         harness_.PostKey(VK_DOWN);
         harness_.PostKey(VK_RETURN);
       }},
      {"Shift+F10", [&] { harness_.PostKey(VK_F10, TShiftState(ssShift)); }, [&] {
         harness_.PostKey(VK_DOWN);
         harness_.PostKey(VK_RETURN);
       }},
      {"the mouse",
       [&] {
         const TRect shown = list->Items()->Item(list->ItemIndex())->DisplayRect(LVIR_BOUNDS);
         harness_.PostClick(list->Handle(), 30, (shown.Top + shown.Bottom) / 2, mbRight);
       },
       [&] { harness_.PostClick(GetCapture(), 20, 12); }},
  };
  for (const auto &way : ways) {
    SCOPED_TRACE(way.name);
    ASSERT_EQ(GetFocus(), list->Handle());
    ASSERT_EQ(list->ItemIndex(), automation.checkList.UndecidedDoubtRow());
    const size_t doubts = automation.journal.Doubts().size();
    // The key or the click queued, then the choice: it runs inside the
    // menu's loop.
    way.open();
    harness_.Soon([&] {
      way.choose();
      harness_.Soon([] { EndMenu(); });
    });
    harness_.Pump();
    EXPECT_EQ(automation.journal.Doubts().size(), doubts - 1);
    EXPECT_EQ(GetFocus(), doubts > 1 ? list->Handle() : panel.XPButton50->Handle());
  }
  harness_.Key(VK_RETURN);
  EXPECT_EQ(desk_.pageState, kPagePositions);
}

// A row's menu offers "删除" only where the row's item can be deleted: a
// cut call waiting for its list has none to offer, a stop's row has it
// (the control).
TEST_F(CheckListLoginTest, ARowMenuOffersDeleteOnlyWhereTheRowHasIt) {
  ASSERT_TRUE(Position().AddStop(data().positions, 1, 77000, 0, 0, 0, false, 0));
  WriteCutCall();
  LogIn(20240115);
  ASSERT_EQ(desk_.pageState, kPageCheckList);
  TCheckListPanel &panel = *window_->checkListPanel;
  ASSERT_EQ(Rows()->Count(), 3);
  for (int row : {0, 2}) {
    const bool stop = row == 2;
    SCOPED_TRACE(stop ? "a stop's row" : "a call waiting for its list");
    EXPECT_NE(Condition(row).find(stop ? "止损: 77000" : "待查询委托后确定"), std::string::npos) << Condition(row);
    panel.XPListView5->SetFocus();
    panel.XPListView5->SetItemIndex(row);
    harness_.PostKey(VK_APPS);
    bool shown = false;
    harness_.Soon([&] {
      shown = IsWindowVisible(FindWindowA("#32768", nullptr));
      EndMenu();
    });
    harness_.Pump();
    EXPECT_TRUE(shown);
    EXPECT_EQ(panel.checkMenu->Items()->Items(0)->Visible, stop);
    EXPECT_TRUE(panel.checkMenu->Items()->Items(2)->Visible);
  }
}

// The check list fits the pane the trading window gives it, at the docked
// window's least height too: the list ends inside the pane (its bottom
// edge drawn above the pane's bottom) with the buttons beside it. A row
// whose text is wider than the list shows whole: the condition column is
// as wide as its text, and where the list is narrower a scroll bar along
// its bottom, inside the pane, brings the row's "删除" (drawn in blue) into
// sight when its thumb is dragged to the end.
TEST_F(CheckListLoginTest, TheCheckListFitsItsPane) {
  InvestorPosition_Lite &p = Position();
  // A damaged record's stop: its row is wider than the list's own width.
  StopOrder stop{};
  stop.Volume = 1;
  stop.StopPrice = 77500;
  stop.Trailing = 20;
  stop.ProfitPrice = 78500;
  FiringIntent intent = Fired(20240116, 0);
  PutStopRecord(stop, intent.image);
  WriteJournal(intent);
  for (int n = 0; n < 2; ++n) ASSERT_TRUE(p.AddStop(data().positions, 1, 77400 - 10 * n, 0, 0, 0, false, 0));
  SaveStopOrders(data(), nullptr, false);
  LogIn(20240116);
  ASSERT_EQ(desk_.pageState, kPageCheckList);
  TXPListView *list = window_->checkListPanel->XPListView5;
  // As wide as its widest condition, the list would end at 560 pixels.
  const int whole = ListColumnWidthFor(list, Condition(0).c_str());
  int needed = 0;
  for (int column = 0; column < kCheckColumns; ++column)
    needed += column == kCheckColumnCondition ? whole : list->Columns()->Items(column)->Width();
  ASSERT_GT(needed, 560);
  const int least = DockedMinHeight(0, kPageCheckList, TTradingSizes{});
  struct Case {
    int width, height;
    bool bar;  // the columns wider than the list
  } cases[] = {{1600, 300, false}, {1000, 300, false}, {1000, least, false}, {640, 300, true}, {640, least, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    form_->SetClientWidth(c.width);
    panel_->SetHeight(c.height);
    list->Scroll(-10000, -10000);
    QImage shot = Shot();
    harness_.SavePng(shot, "check-list-" + std::to_string(c.width) + "x" + std::to_string(c.height));
    ASSERT_EQ(shot.height(), c.height);
    const TRect pane = window_->Panel21->BoundsRect();
    ASSERT_LE(pane.Bottom, c.height);
    const int listLeft = pane.Left + window_->checkListPanel->Left() + list->Left();
    const int listTop = pane.Top + window_->checkListPanel->Top() + list->Top();
    const int listBottom = listTop + list->Height();
    EXPECT_LE(listBottom, pane.Bottom);
    // The list's bottom edge: a line of neither the rows' white nor grey.
    const auto plain = [](QRgb pixel) { return pixel == qRgb(255, 255, 255) || pixel == qRgb(245, 245, 245); };
    int edge = 0;
    for (int x = listLeft + 20; x < listLeft + 220; ++x) edge += !plain(shot.pixel(x, std::min(listBottom, c.height) - 1));
    EXPECT_EQ(edge, 200);
    EXPECT_GE(list->Columns()->Items(kCheckColumnCondition)->Width(), whole);
    // The scroll bar: a strip above the bottom edge, of neither colour either.
    int strip = 0;
    for (int x = listLeft + 40; x < listLeft + 60; ++x) strip += !plain(shot.pixel(x, listBottom - 9));
    EXPECT_EQ(strip == 20, c.bar);
    // The first row's "删除", inside the list and the pane.
    const auto blue = [&] {
      int count = 0;
      const int rowTop = listTop + list->HeaderHeight();
      for (int y = rowTop; y < rowTop + list->RowHeight() && y < c.height; ++y)
        for (int x = listLeft; x < std::min(listLeft + list->Width(), pane.Right); ++x)
          count += shot.pixel(x, y) == qRgb(0, 0, 255);
      return count;
    };
    if (c.bar) {
      EXPECT_EQ(blue(), 0);
      TScrollBar *bar = list->HorzScrollBar();
      ASSERT_NE(bar, nullptr);
      const TRect thumb = bar->ThumbRect();
      const int x = thumb.Left + thumb.Width() / 2, y = thumb.Top + thumb.Height() / 2;
      harness_.MouseDown(bar->Handle(), x, y);
      harness_.MouseMove(bar->Handle(), bar->Width(), y, MK_LBUTTON);
      harness_.MouseUp(bar->Handle(), bar->Width(), y);
      shot = Shot();
      harness_.SavePng(shot, "check-list-" + std::to_string(c.width) + "x" + std::to_string(c.height) + "-scrolled");
    }
    EXPECT_GT(blue(), 10);
    EXPECT_GE(window_->checkListPanel->XPButton50->Left(), list->Left() + list->Width());
    EXPECT_LE(window_->checkListPanel->XPButton50->Left() + window_->checkListPanel->XPButton50->Width(),
              pane.Right - pane.Left);
  }
  window_->checkListPanel->XPButton51Click();
}

// A stop fired today whose close still rests at the broker is the only
// automation: its close is followed again at once, and the login ends on
// the check list that names it. When its close filled while the program
// was down, nothing is left to show and trading starts armed.
TEST_F(CheckListLoginTest, AResumedCloseAloneStillShowsTheCheckList) {
  data().options.TimeOutS = 10;
  for (const char status : {'3', '0'}) {
    SCOPED_TRACE(status == '0' ? "its close filled" : "its close rests");
    Position();
    StopOrder stop{};
    stop.Volume = 2;
    stop.StopPrice = 77500;
    FiringIntent intent = Fired(20240116, 2);
    PutStopRecord(stop, intent.image);
    WriteJournal(intent);
    CKivoOrderField order{};
    strcpy(order.OrderRef, "1001");
    strcpy(order.InstrumentID, "cu2405");
    strcpy(order.ExchangeID, "SHFE");
    order.Direction = order.OffsetFlag = order.HedgeFlag = '1';
    order.OrderStatus[0] = '0';
    order.OrderStatus[1] = status;
    order.VolumeTotal = 2;
    order.VolumeTraded = status == '0' ? 2 : 0;
    data().orders.Add(order);

    LogIn(20240116);
    if (status == '0') {
      EXPECT_EQ(data().tasks.GetCount(), 0);
      EXPECT_EQ(desk_.pageState, kPageTrading);
      EXPECT_TRUE(desk_.automationArmed);
      continue;
    }
    ASSERT_EQ(data().tasks.GetCount(), 1);
    EXPECT_STREQ(data().tasks.GetData()[0].OrderRef, "1001");
    EXPECT_EQ(desk_.pageState, kPageCheckList);
    EXPECT_FALSE(desk_.automationArmed);
    ASSERT_EQ(Rows()->Count(), 1);
    EXPECT_EQ(Rows()->Item(0)->Caption(), "已触发");
    ForgetAll();
  }
}

// A stop of an earlier day whose close may have filled: the check list
// names that close by its reference, or, for an order call a crash cut
// short (no reference), by the time and price the journal wrote before
// the call; the row shows all of it, not its start cut by the column.
TEST_F(CheckListLoginTest, AnEarlierDaysCloseIsNamedOnTheCheckList) {
  static int asked;
  const auto queryTrade = TradePlugin.QueryTrade;
  TradePlugin.QueryTrade = [](char *, char *, int) { return ++asked, 0; };
  struct Case {
    const char *name;
    bool cut, stamped;
    std::string named;
  } cases[] = {
      {"a call answered", false, false, "1001"},
      {"a cut call", true, true, "(10:31:05 价格77490"},
      {"a cut call of a journal that stamped no mark", true, false, "(编号未知)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Position();
    StopOrder stop{};
    stop.Volume = 2;
    stop.StopPrice = 77500;
    FiringIntent intent = Fired(20240115, 2);
    PutStopRecord(stop, intent.image);
    if (c.cut) {
      intent.state = kIntentSending;
      memset(intent.reference, 0, sizeof intent.reference);
      intent.stamped = c.stamped;
      intent.markPrice = 77490;
      intent.markTime = 10 * 3600 + 31 * 60 + 5;
      intent.markDay = 20240115;
    }
    WriteJournal(intent);
    asked = 0;
    LogIn(20240116);
    EXPECT_EQ(asked, 1);
    // That day's trades hold a closing sell of the contract.
    box_.WriteText("prog/Trade.txt",
                   "\r\n   日期      时间      合约  买卖  开平   成交价格  数量   手续费    投保  成交号\r\n\r\n"
                   " 20240115  10:31:06  cu2405    卖  平仓    77490.0     2     5.00    投机      7\r\n");
    std::vector<char> report = Block("Trade.txt");
    dispatch.HandleTradeNotify(tb::TN_QUERY_REPORT, LPARAM(report.data()));
    ASSERT_EQ(desk_.pageState, kPageCheckList);
    ASSERT_EQ(Rows()->Count(), 1);
    EXPECT_EQ(Condition(0).rfind("20240115日平仓单" + c.named, 0), 0u) << Condition(0);
    EXPECT_NE(Condition(0).find("可能已成交"), std::string::npos) << Condition(0);
    EXPECT_EQ(data().tasks.GetCount(), 0);
    // The row shows its whole text: scrolled to its end, a change of its
    // last character is seen (a cut text ends in the same dots either way).
    TXPListView *list = window_->checkListPanel->XPListView5;
    SendMessageA(list->Handle(), WM_HSCROLL, SB_BOTTOM, 0);
    const QImage whole = harness_.Render(list);
    std::string changed = Condition(0);
    changed[changed.find_last_not_of(' ')] = '8';
    Rows()->Item(0)->SubItems()->Put(kCheckColumnCondition - 1, changed);
    list->Invalidate();
    EXPECT_NE(harness_.Render(list), whole);
    window_->checkListPanel->XPButton51Click();
    ForgetAll();
  }
  TradePlugin.QueryTrade = queryTrade;
}

// A damaged record of the day before (its fired volume and reference
// torn, its close sent) of a 2-lot stop of the 2-lot position: today's
// order list cannot show its close, so the login asks the broker for that
// day's trades, and the row says what they tell and arms only what no
// closing trade of the contract and side that day may have closed. The
// control: a day without a closing trade arms the stop's 2 lots.
TEST_F(CheckListLoginTest, AnEarlierDaysTornRecordArmsWhatThatDaysTradesLeave) {
  static int asked;
  const auto queryTrade = TradePlugin.QueryTrade;
  TradePlugin.QueryTrade = [](char *, char *, int) { return ++asked, 0; };
  const char *const head = "\r\n   日期      时间      合约  买卖  开平   成交价格  数量   手续费    投保  成交号\r\n\r\n";
  struct Case {
    const char *name;
    std::string trades;  // empty: the broker did not say
    const char *said;
    int32_t armed;
  } cases[] = {
      {"its close filled", std::string(head) + " 20240115  10:31:06  cu2405    卖  平仓    77490.0     2     5.00    投机      7\r\n",
       "自动下单记录损坏 20240115日平仓单可能已成交", 0},
      {"a lot closed", std::string(head) + " 20240115  10:31:06  cu2405    卖  平仓    77490.0     1     5.00    投机      7\r\n",
       "自动下单记录损坏 20240115日平仓单可能已成交", 1},
      {"the broker did not say", "", "自动下单记录损坏 20240115日平仓单可能已成交", 0},
      {"no closing trade", "\r\n查询时段内无成交\r\n", "自动下单记录损坏 20240115日平仓单未成交", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Position();
    StopOrder stop{};
    stop.Volume = 2;
    stop.StopPrice = 77500;
    FiringIntent intent = Fired(20240115, 0);
    intent.orderVolume = 0;
    memset(intent.reference, 0, sizeof intent.reference);
    PutStopRecord(stop, intent.image);
    WriteJournal(intent);
    SaveStopOrders(data(), nullptr, false);
    asked = 0;
    LogIn(20240116);
    EXPECT_EQ(asked, 1);
    if (c.trades.empty()) {
      dispatch.HandleTradeNotify(tb::TN_QUERY_REPORT, 0);
    } else {
      box_.WriteText("prog/Trade.txt", c.trades);
      std::vector<char> report = Block("Trade.txt");
      dispatch.HandleTradeNotify(tb::TN_QUERY_REPORT, LPARAM(report.data()));
    }
    ASSERT_EQ(desk_.pageState, kPageCheckList);
    ASSERT_EQ(Rows()->Count(), 1);
    EXPECT_EQ(Condition(0).rfind(c.said, 0), 0u) << Condition(0);
    EXPECT_EQ(Volume(0), std::to_string(c.armed));
    window_->checkListPanel->XPButton50->Click();
    ASSERT_EQ(desk_.pageState, kPageTrading);
    EXPECT_EQ(data().tasks.GetCount(), 0);
    const InvestorPosition_Lite &p = data().positions.GetData()[0];
    ASSERT_EQ(p.StopCount(), c.armed ? 1 : 0);
    if (c.armed) EXPECT_EQ(p.Stops->First->Volume, c.armed);
    EXPECT_TRUE(automation.journal.DamagedStops().empty());
    ForgetAll();
  }
  TradePlugin.QueryTrade = queryTrade;
}


}  // namespace
}  // namespace trading_test

#include "trading/deskautomation.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "market/rights.h"
#include "platform/msgbox.h"
#include "trading/deskdata.h"
#include "trading/dispatcher.h"
#include "trading/orderbook.h"
#include "trading/pluginapi.h"
#include "trading/stopdialog.h"
#include "trading/stopdialogform.h"
#include "trading/taskqueue.h"

TDeskAutomation::TDeskAutomation(TTradeDesk &desk)
    : stops(desk), journal(desk), conditions(desk, hooks), engine(desk, hooks, conditions), checkList(desk, conditions), desk_(desk) {
  hooks.journal = &journal;
  journal.armed = [this] { return hooks.Armed(); };
  hooks.rights = [] { return UserRights[kFeatureOrderByte]; };
  journal.saveConditionOrders = [this] {
    conditions.SaveConditionOrders();
    conditions.RefillShownPage();
  };
  desk.stopStore = &stops;
  desk.journal = &journal;
  checkList.journal = &journal;
  checkList.resumeFiredStops = [this] { ResumeFiredStops(); };
  // The journal's file is read before its first use (and again for another
  // account); what a crash left is settled once the stops are back.
  stops.loaded = [this](int32_t tradeDate) { journal.Reconcile(tradeDate); };
  stops.damaged = [this](const std::string &text) { TellTrader(text, "错误"); };
  hooks.stopDialogPosition = [] { return StopDialogPausedPosition(); };
}

TDeskAutomation::~TDeskAutomation() {
  if (desk_.stopStore == &stops) desk_.stopStore = nullptr;
  if (desk_.journal == &journal) desk_.journal = nullptr;
}

void TDeskAutomation::PositionsComplete(int32_t tradeDate) { stops.LoadStopOrders(tradeDate); }

void TDeskAutomation::OnOrderInsert(const OrderScript &task, int result, const char *reference, const char *text) {
  journal.OnOrderInsert(task, result, reference, text);
  RefillCloses();
}

bool TDeskAutomation::OnTaskChange(const OrderScript &task, TTaskChange change, double price) {
  const bool written = journal.OnTaskChange(task, change, price);
  RefillCloses();
  return written;
}

void TDeskAutomation::TellTrader(const std::string &text, const char *caption) const {
  if (hooks.tellTrader)
    hooks.tellTrader(text, caption);
  else
    PostMessageBoxA(desk_.owner, text.c_str(), caption, MB_ICONWARNING | MB_TOPMOST);
}

void TDeskAutomation::RefillCloses() {
  if (!checkList.NamesCloses()) return;
  if (dispatch_ && dispatch_->fillAutomationCheckList)
    dispatch_->fillAutomationCheckList();
  else
    checkList.Fill();
}

bool TDeskAutomation::AskStopFates(bool loginsEnd) {
  for (int32_t day : journal.DaysToAsk(loginsEnd)) {
    char date[16];
    snprintf(date, sizeof date, "%08d", int(day));
    if (TradePlugin.QueryTrade && TradePlugin.QueryTrade(date, date, 1) == 0) {
      fatesDay_ = day;
      return true;
    }
    journal.LearnFates(day, nullptr);
  }
  return false;
}

void TDeskAutomation::StopFates(const char *path) {
  std::vector<TDayTrade> trades;
  const bool known = path && ReadDayTrades(path, trades);
  journal.LearnFates(fatesDay_, known ? &trades : nullptr);
  fatesDay_ = 0;
  // Asked by lists outside a login's end (armed meanwhile): the stops the
  // answer armed again show in their column, and one it leaves to the
  // trader brings the check list up. A login's end does both itself.
  if (!hooks.Armed()) return;
  engine.MarkHeldStops();
  if (hooks.updatePositionStopColumns)
    for (int32_t i = 0; i < desk_.positions.GetCount(); ++i) hooks.updatePositionStopColumns(i);
  if (!journal.Undecided().empty() && hooks.showCheckList) hooks.showCheckList();
}

void TDeskAutomation::TakeLateOrders() {
  if (!queue_) return;
  const TFiringJournal::TLateOrders late = journal.TakeLateOrders();
  bool stopsChanged = false, told = false;
  for (const TFiringJournal::TLateOrder &found : late.found) {
    if (found.own)
      queue_->LateOrderIsTheStops(found.order);
    else
      queue_->LateOrderFound(found.order, found.chosen, found.after);
    stopsChanged = stopsChanged || found.own;
    told = told || (!found.own && found.order.OrderStatus[1] != '0');
  }
  for (const TFiringJournal::TLateEnded &ended : late.ended) {
    queue_->LateOrderEnded(ended.order, ended.offStop, ended.undecided);
    stopsChanged = stopsChanged || ended.offStop > 0;
  }
  // An order told waits for the trader's choice on the check list; one
  // that ended undecided leaves it.
  const bool left = std::any_of(late.ended.begin(), late.ended.end(),
                                [](const TFiringJournal::TLateEnded &ended) { return ended.undecided; });
  if (told && hooks.showCheckList)
    hooks.showCheckList();
  else if (left && dispatch_ && dispatch_->fillAutomationCheckList)
    dispatch_->fillAutomationCheckList();
  // The lots the late close took left their stop: its column says so.
  if (stopsChanged && hooks.updatePositionStopColumns)
    for (int32_t i = 0; i < desk_.positions.GetCount(); ++i) hooks.updatePositionStopColumns(i);
}

void TDeskAutomation::ResumeFiredStops() {
  // The lists came: an order a late call put in meanwhile is taken back
  // first, and one whose cancel failed is cancelled again.
  TakeLateOrders();
  if (queue_) queue_->RetryLateCancels();
  const std::vector<TFiringJournal::TRefusedStop> told = journal.PositionsCame();
  const bool idle = desk_.tasks.IsEmpty();
  const int32_t queued = journal.ResumeFiredStops();
  // The task page says at once what became of every call that waited; a
  // doubt brings the check list up, where the trader decides it.
  bool doubt = false;
  for (const TSettledCall &call : journal.TakeSettledCalls()) {
    if (queue_) queue_->SettleWaiting(call.number, call.outcome, call.reference);
    checkList.NoteSettled(call.number, call.outcome, call.reference);
    doubt = doubt || call.outcome == TWaitOutcome::Doubt;
  }
  if (doubt && hooks.showCheckList) hooks.showCheckList();
  // Doubts the lists decided by themselves (a new login) are told, each
  // with what became of it, and go from the list.
  if (const std::vector<std::string> redecided = journal.TakeRedecidedDoubts(); !redecided.empty()) {
    std::string text = "查询委托后，检查列表中待决定的中断委托已有结果：";
    for (const std::string &line : redecided) text += "\r\n" + line;
    text += "  ";
    TellTrader(text, "提示");
    if (!doubt && dispatch_ && dispatch_->fillAutomationCheckList) dispatch_->fillAutomationCheckList();
  }
  if (queued > 0 && idle && hooks.startOrderScripts)
    hooks.startOrderScripts();
  else if (queued > 0 && hooks.runOrderScripts)
    hooks.runOrderScripts();
  // What closes hold of a stop sent from here is told as the engine tells
  // it, once its close is on its way; the stop column shows the word.
  const std::vector<TFiringJournal::THeldBack> held = journal.TakeHeldBack();
  for (const TFiringJournal::THeldBack &h : held)
    if (hooks.stopHeld) hooks.stopHeld(h.description.c_str(), h.sent, h.kept);
  if (!held.empty() && hooks.updatePositionStopColumns)
    for (int32_t i = 0; i < desk_.positions.GetCount(); ++i) hooks.updatePositionStopColumns(i);
  // Armed (the check list's 确认, a login by itself, the lists asked
  // again), a stop the last price stands beyond while closes hold its lots
  // is marked so now: its column says it before the next price. A stop
  // whose close was refused for its volume fires now what the lists show
  // free, where the last price still stands beyond it: that price may be
  // the last for a while (a market locked at its limit).
  if (!hooks.Armed()) return;
  engine.MarkHeldStops([&told](const InvestorPosition_Lite &p) {
    return std::any_of(told.begin(), told.end(), [&p](const TFiringJournal::TRefusedStop &r) {
      return r.direction == p.PosiDirection && r.hedge == p.HedgeFlag &&
             strncasecmp(r.code, p.InstrumentID, sizeof r.code) == 0;
    });
  });
}

void TDeskAutomation::BindQueue(TTaskQueue &queue) {
  queue_ = &queue;
  checkList.cancelLateOrder = [&queue](const CKivoOrderField &order) { queue.LateOrderCancel(order); };
  hooks.startOrderScripts = [&queue] { queue.StartOrderScripts(); };
  hooks.runOrderScripts = [&queue] { queue.RunOrderScripts(); };
  queue.onOrderInsert = [this](const TTaskInsert &sent) {
    OnOrderInsert(*sent.task, sent.result, sent.orderRef, sent.text);
    TakeLateOrders();
  };
  queue.onTaskChange = [this](const OrderScript &task, TTaskChange change, double price) {
    return OnTaskChange(task, change, price);
  };
  queue.onOrderReturn = [this](const CKivoOrderField &order) {
    journal.OnOrderReturn(order);
    TakeLateOrders();
    RefillCloses();
  };
  // A stop armed again shows in its position's columns.
  const auto showStops = [this](const OrderScript &task) {
    if (hooks.updatePositionStopColumns)
      for (int32_t i = 0; i < desk_.positions.GetCount(); ++i) {
        const InvestorPosition_Lite &p = desk_.positions.GetData()[i];
        if (p.HedgeFlag == task.HedgeFlag && p.PosiDirection == (task.Direction == '1' ? '2' : '3') &&
            strncasecmp(p.InstrumentID, task.InstrumentID, sizeof p.InstrumentID) == 0)
          hooks.updatePositionStopColumns(i);
      }
    return true;
  };
  queue.keepRefusedStop = [this, showStops](const OrderScript &task) {
    return journal.KeepRefusedStop(TaskIntent(task)) && showStops(task);
  };
  queue.rearmUnpricedStop = [this, showStops](const OrderScript &task) {
    return journal.RearmUnpricedStop(TaskIntent(task)) && showStops(task);
  };
  hooks.stopHeld = [&queue](const char *description, int32_t sent, int32_t kept) {
    queue.StopHeld(description, sent, kept);
  };
}

void TDeskAutomation::BindBook(TOrderBook &book) {
  book.onBrokerInsertTime = [this](const CKivoOrderField &order) { journal.OnBrokerInsertTime(order); };
}

void TDeskAutomation::Bind(TDispatchHooks &dispatch) {
  dispatch_ = &dispatch;
  dispatch.loadConditionOrders = [this](int tradeDate) { conditions.LoadConditionOrders(tradeDate); };
  dispatch.triggerOpenConditionOrders = [this](const char *exchange) { conditions.TriggerOpenConditionOrders(exchange); };
  dispatch.hasArmedAutomation = [this] { return conditions.HasArmedAutomation(); };
  dispatch.fillAutomationCheckList = [this] { checkList.Fill(); };
  dispatch.closeStopDialog = [] { CloseOpenStopDialog(); };
  dispatch.resumeFiredStops = [this] { ResumeFiredStops(); };
  dispatch.stopLotsUnseen = [this](const InvestorPosition_Lite &p) {
    // A position whose stop's close was refused has no lot known to be
    // free until the lists asked after the refusal tell: its stop stays
    // marked held meanwhile.
    if (journal.AwaitsPositions(p)) return p.Volume;
    return journal.StopLotsUnseen(p, engine.tradeDate ? engine.tradeDate() : 0);
  };
  dispatch.listsFiredStops = [this] { return checkList.ListsFiredStops(); };
  dispatch.askStopFates = [this](bool loginsEnd) { return AskStopFates(loginsEnd); };
  dispatch.stopFates = [this](const char *path) { StopFates(path); };
  dispatch.undecidedStops = [this] {
    return !journal.Undecided().empty() || !journal.DamagedStops().empty() || journal.AnyDoubt() ||
           !journal.CutCallsWaiting().empty();
  };
  // A stop whose close was refused for its volume waits for them too,
  // asked no more than three rounds that fail.
  // A late order's failed cancel goes again once the lists show it resting.
  dispatch.listsDue = [this] {
    return journal.ListsDue() || journal.RefusedStopsDue() || (queue_ && queue_->LateCancelsDue());
  };
  dispatch.listsFailed = [this] {
    journal.ListsFailed();
    // The stop stays armed and held; the trader's refresh (or any list
    // that comes) lets it close what is free.
    for (const std::string &code : journal.RefusedListsFailed()) {
      if (queue_) queue_->RefusedStopUnasked(code);
      const std::string text = "重新查询持仓 " + std::to_string(TFiringJournal::kRefusedRounds) + " 次均未能完成，" + code +
                               " 的止损止盈仍然有效，暂被冻结，不会自动平仓。\r\n请稍后点击“刷新”：查得委托和持仓后，有可用数量时再次平仓。  ";
      TellTrader(text, "警告");
    }
    if (!journal.CutCallsWaiting().empty() && dispatch_->fillAutomationCheckList) dispatch_->fillAutomationCheckList();
  };
  dispatch.loggedIn = [this] {
    journal.NewLogin();
    const int32_t day = journal.tradeDate ? journal.tradeDate() : 0;
    desk_.NewLogin(day);
    if (queue_) queue_->NewLogin(day);
    checkList.ForgetSettled();
  };
  dispatch.armUndecidedStops = [this] {
    journal.ArmUndecided();
    checkList.ForgetSettled();
  };
}

std::string TDeskAutomation::CloseNote(bool armed, const char *verb) const {
  std::string note;
  char line[160];
  if (const size_t waiting = journal.CallsAwaitingLists()) {
    snprintf(line, sizeof line, "尚有 %zu 笔委托的下单结果不明，待查询委托后确定。  \r\n", waiting);
    note += line;
  }
  if (const size_t doubts = journal.Doubts().size()) {
    snprintf(line, sizeof line, "尚有 %zu 笔中断的委托待决定（见检查列表）。  \r\n", doubts);
    note += line;
  }
  if (armed && conditions.HasArmedAutomation()) {
    snprintf(line, sizeof line, "%s后，已设置的止损止盈及条件单将停止工作。  \r\n", verb);
    note += line;
  }
  if (note.empty()) return note;
  note.resize(note.size() - 2);
  return "\r\n\r\n" + note;
}

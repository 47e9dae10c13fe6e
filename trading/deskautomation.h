// The desk's automation in one place: the stop store the bookkeeping
// calls, the firing journal, the condition orders and the stop engine,
// sharing one set of window hooks. The main window owns one per desk.
#pragma once

#include <cstdint>
#include <string>

#include "trading/automation.h"
#include "trading/checklist.h"
#include "trading/conditionorders.h"
#include "trading/firingjournal.h"
#include "trading/stopengine.h"
#include "trading/stoporders.h"
#include "trading/taskqueue.h"

class TTradeDesk;
class TTaskQueue;
class TOrderBook;
struct TDispatchHooks;

class TDeskAutomation {
 public:
  // Becomes the desk's stop store; the rights come from the quote login's
  // feature rights.
  explicit TDeskAutomation(TTradeDesk &desk);
  ~TDeskAutomation();
  TDeskAutomation(const TDeskAutomation &) = delete;
  TDeskAutomation &operator=(const TDeskAutomation &) = delete;

  TAutomationHooks hooks;
  TDeskStopStore stops;
  TFiringJournal journal;
  TConditionOrders conditions;
  TStopEngine engine;
  // The after-login check list over the desk's arrays.
  TAutomationCheckList checkList;

  // After a position list known to be complete: the stop files, then the
  // journal's open intents against the orders the broker holds. The desk's
  // own position list end comes here through the stop store.
  void PositionsComplete(int32_t tradeDate);
  // The task runner's observer: the plug-in's order call returned for the
  // task (result 0: sent with reference; else refused with text).
  void OnOrderInsert(const OrderScript &task, int result, const char *reference, const char *text);
  // The task runner's other steps: journalled; a fired stop's task that
  // ends leaves the check list while it is shown. False when the journal
  // could not write the step.
  bool OnTaskChange(const OrderScript &task, TTaskChange change, double price);
  // The stops a crash cut short or left with a resting close order get
  // their close tasks back (see TFiringJournal::ResumeFiredStops), and the
  // queue runs them; the task page's lines of the calls that waited for
  // the lists say what became of them. The login's end, and the end of
  // the lists asked again.
  void ResumeFiredStops();
  // The orders late calls put in since (see TFiringJournal::TakeLateOrders)
  // are cancelled through the queue, whose page tells what became of them.
  // After every order call's answer and order return, and with the lists.
  void TakeLateOrders();
  // The login's end (or lists outside it, for the stops they judged): asks
  // the broker for the trades of the next day whose stops' closes may have
  // filled unheard; true when its answer (a trade history report) is
  // awaited. A day the plug-in cannot be asked about leaves its stops to
  // the trader.
  bool AskStopFates(bool loginsEnd);
  // The answer: the report's path, null when the broker did not answer.
  void StopFates(const char *path);
  // The dispatcher's condition-order hooks and the login's end.
  void Bind(TDispatchHooks &dispatch);
  // Automatic orders go out through the queue, and every step of a task
  // that a firing made is journalled, with the fills of the stop orders
  // the queue no longer follows.
  void BindQueue(TTaskQueue &queue);
  // The broker's own times of the orders this login's calls put in tell
  // the journal the broker's clock.
  void BindBook(TOrderBook &book);
  // What ending the session leaves undone, for the question that asks
  // first (its verb names the command: "关闭", "退出"): the order calls
  // still waiting for the lists, the interrupted ones the trader is still
  // to decide, and, armed, that the stops and condition orders stop
  // working. Empty when there is none of these.
  std::string CloseNote(bool armed, const char *verb) const;

 private:
  TTradeDesk &desk_;
  // The dispatcher's hooks Bind filled: the check list is refilled through
  // them, as the login's end fills it.
  TDispatchHooks *dispatch_ = nullptr;
  // The check list names closes the login sent or follows: it is filled
  // again as their orders change (a send's answer, a chase's step, a
  // return).
  void RefillCloses();
  // Through the hook, else a posted box.
  void TellTrader(const std::string &text, const char *caption) const;
  // The day whose trades were asked.
  int32_t fatesDay_ = 0;
  // The queue BindQueue bound: its page's waiting lines are settled.
  TTaskQueue *queue_ = nullptr;
};
